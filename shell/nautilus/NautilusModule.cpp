// Entry points Nautilus looks up when it loads the extension.

#include "shell/nautilus/SyncNautilusExtension.h"

#include <gio/gio.h>
extern "C" { // the module entry points are declared without C linkage
#include <nautilus-extension.h>
}

#define NAUTILUS_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
GType g_types[1];
}

NAUTILUS_MODULE_EXPORT void nautilus_module_initialize(GTypeModule *module)
{
    sync_nautilus_extension_register_type(module);
    g_types[0] = sync_nautilus_extension_get_type();
}

NAUTILUS_MODULE_EXPORT void nautilus_module_shutdown(void)
{
    sync_nautilus_extension_shutdown();
}

NAUTILUS_MODULE_EXPORT void nautilus_module_list_types(const GType **types, int *count)
{
    *types = g_types;
    *count = 1;
}
