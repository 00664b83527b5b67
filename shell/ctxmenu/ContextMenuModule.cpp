// Entry points of the context-menu module.

#include "shell/ctxmenu/FileContextMenuExt.h"
#include "shell/ctxmenu/HandlerRegistration.h"

#include "platform/registry/RegistryStore.h"

#include <dlfcn.h>

#include <string>

#define CTXMENU_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string modulePath()
{
    // dladdr() maps this function's own address to the shared object that contains it, so the
    // result is the path of this module and not of the program that loaded it. An empty result
    // makes registerContextMenuHandler() fail before it writes anything.
    Dl_info info {};
    if (!dladdr(reinterpret_cast<void *>(&modulePath), &info) || !info.dli_fname)
        return {};
    return info.dli_fname;
}

Nembrik::RegistryStore &classesHive()
{
    // Registration goes to the machine-wide hive, while MainProcessBridge reads the current
    // user's.
    return Nembrik::RegistryStore::forHive(Nembrik::RegistryHive::LocalMachine);
}

} // namespace

CTXMENU_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void **object)
{
    if (object && clsid != CLSID_FileContextMenuExt) {
        *object = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return ShellAbi::createAndQuery<ClassFactory>(riid, object);
}

CTXMENU_EXPORT HRESULT DllCanUnloadNow()
{
    // S_FALSE keeps the module loaded while the count is above zero.
    return contextMenuObjectCount() > 0 ? S_FALSE : S_OK;
}

CTXMENU_EXPORT HRESULT DllRegisterServer()
{
    return registerContextMenuHandler(classesHive(), modulePath());
}

CTXMENU_EXPORT HRESULT DllUnregisterServer()
{
    return unregisterContextMenuHandler(classesHive());
}
