#pragma once

// File-manager adapter for Nautilus: the sync state of each local file as an emblem (from the
// sync-tag service) and the context-menu commands of the desktop application, chosen and
// carried out by the same badge client, menu decisions and bridge as the other extension.

#include "external/badgestate/SyncStatusInfo.h"

#include <glib-object.h>

G_BEGIN_DECLS

GType sync_nautilus_extension_get_type(void);
void sync_nautilus_extension_register_type(GTypeModule *module);

G_END_DECLS

/// The emblem shown for a state; null for none.
const char *emblemForState(BadgeState state);
