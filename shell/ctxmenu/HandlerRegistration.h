#pragma once

// Registry keys of the context-menu handler, written into the classes tree of a hive.

#include "platform/shellabi/ShellAbi.h"

#include <string>

namespace Nembrik {
class RegistryStore;
}

/// {37313BFB-6628-48AB-B299-FA995B09F311}
extern const CLSID CLSID_FileContextMenuExt;

/// The class key with its in-process server, then the handler keys of "*" and "Folder", below
/// "Software\Classes" of the store. The first failure is the result.
HRESULT registerContextMenuHandler(Nembrik::RegistryStore &store, const std::string &modulePath);
/// Removes the three trees; the first failure is the result (a missing key is no failure).
HRESULT unregisterContextMenuHandler(Nembrik::RegistryStore &store);
