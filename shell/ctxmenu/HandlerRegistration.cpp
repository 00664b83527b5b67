/*
 * Writes and removes the registry entries through which the shell finds the handler: a class key
 * that names the module file, and one handler key per file type. Both operations build their keys
 * with the same helpers, so removal looks for what registration wrote. The store comes from the
 * caller.
 */
#include "shell/ctxmenu/HandlerRegistration.h"

#include "platform/registry/RegistryStore.h"
#include "platform/shellabi/ShellHandles.h"

#include "brand/BrandNames.h"

#include <cerrno>

const CLSID CLSID_FileContextMenuExt = {0x37313BFB, 0x6628, 0x48AB, {0xB2, 0x99, 0xFA, 0x99, 0x5B, 0x09, 0xF3, 0x11}};

namespace {

const char *const kClassesRoot = "Software\\Classes\\";
const char *const kFileTypes[] = {"*", "Folder"};

std::string classKey()
{
    return std::string(kClassesRoot) + "CLSID\\" + ShellAbi::guidToString(CLSID_FileContextMenuExt);
}

std::string handlerKey(const char *fileType)
{
    return std::string(kClassesRoot) + fileType + "\\shellex\\ContextMenuHandlers\\" +
           ShellAbi::guidToString(CLSID_FileContextMenuExt);
}

HRESULT setValue(Nembrik::RegistryStore &store, const std::string &key, const std::string &name, const std::string &data)
{
    return store.setValue(key, name, data) ? S_OK : E_FAIL;
}

} // namespace

HRESULT registerContextMenuHandler(Nembrik::RegistryStore &store, const std::string &modulePath)
{
    if (modulePath.empty())
        return E_FAIL;
    HRESULT hr = setValue(store, classKey(), "", BRAND_CONTEXT_MENU_CLASS " Class");
    if (SUCCEEDED(hr))
        hr = setValue(store, classKey() + "\\InprocServer32", "", modulePath);
    if (SUCCEEDED(hr))
        hr = setValue(store, classKey() + "\\InprocServer32", "ThreadingModel", "Apartment");
    // After a failure the remaining writes are skipped and hr keeps that error; keys already
    // written stay.
    for (const char *fileType : kFileTypes)
        if (SUCCEEDED(hr))
            hr = setValue(store, handlerKey(fileType), "", BRAND_CONTEXT_MENU_CLASS);
    return hr;
}

HRESULT unregisterContextMenuHandler(Nembrik::RegistryStore &store)
{
    HRESULT result = S_OK;
    // A type added to kFileTypes needs its key here too. Deleting the class tree takes
    // InprocServer32 with it.
    for (const std::string &key : {classKey(), handlerKey("*"), handlerKey("Folder")}) {
        const int error = store.deleteTree(key);
        // Removal goes on after an error, so one key that cannot be deleted does not keep the
        // others in place.
        if (error != 0 && error != ENOENT && SUCCEEDED(result))
            result = hresultFromErrno(error);
    }
    return result;
}
