#pragma once

// File-manager adapter for Nautilus: the sync state of each local file as an emblem (from the
// sync-tag service) and the context-menu commands of the desktop application, chosen and
// carried out by the same badge client, menu decisions and bridge as the other extension. It
// subscribes to the service's change announcements and has Nautilus ask again about a file
// whose state changed (every shown file when the application comes or goes).

#include "external/badgestate/SyncStatusInfo.h"

#include <glib-object.h>

G_BEGIN_DECLS

GType sync_nautilus_extension_get_type(void);
void sync_nautilus_extension_register_type(GTypeModule *module);
/// Ends the subscription and forgets the shown files (module shutdown).
void sync_nautilus_extension_shutdown(void);

G_END_DECLS

/// The emblem shown for a state; null for none. The theme's emblem where it has a fitting one,
/// else one of the brand's own (installed into the hicolor theme).
const char *emblemForState(BadgeState state);
