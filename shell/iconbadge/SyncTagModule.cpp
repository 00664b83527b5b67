/*
 * Registers the overlay handlers and exposes the library's COM entry points. Registration turns
 * each handler's description into a registry script and runs the scripts one by one, with the
 * library's own path filled in for a placeholder. Requests for class objects pass straight to the
 * overlay code, and the unload question is answered from the lock count that handlers and
 * factories keep on the single module object.
 */
#include "shell/iconbadge/SyncTagModule.h"

#include "shell/iconbadge/SyncOverlays.h"

#include "platform/shellabi/Registrar.h"
#include "platform/shellabi/ShellHandles.h"

#include <QString>

#include <dlfcn.h>

#define ICONBADGE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Holds no keys of its own; it only takes its place as the first step of registering and the last
// of unregistering.
const char *const kModuleScript = "HKCR\n{\n}\n";

/// The registry script of one handler class.
std::string classScript(const OverlayDescription &overlay)
{
    const std::string clsid = ShellAbi::guidToString(overlay.clsid);
    const std::string name = overlay.className;
    // %MODULE% is filled in from the replacements in options(). The overlay key is quoted because
    // its name begins with blanks. NoRemove marks parent keys shared with other software,
    // ForceRemove the keys that belong to this handler.
    return "HKCR\n{\n"
           "  NoRemove CLSID\n  {\n"
           "    ForceRemove " + clsid + " = s '" + name + " Class'\n    {\n"
           "      ForceRemove Programmable\n"
           "      InprocServer32 = s '%MODULE%'\n      {\n"
           "        val ThreadingModel = s 'Apartment'\n      }\n"
           "      TypeLib = s '" + ShellAbi::guidToString(CSyncTagModule::libid) + "'\n"
           "      Version = s '1.0'\n"
           "    }\n  }\n}\n"
           "HKLM\n{\n"
           "  NoRemove SOFTWARE\n  {\n  NoRemove Microsoft\n  {\n  NoRemove Windows\n  {\n"
           "  NoRemove CurrentVersion\n  {\n  NoRemove Explorer\n  {\n  NoRemove ShellIconOverlayIdentifiers\n  {\n"
           "    ForceRemove '" + overlay.overlayKey + "' = s '" + clsid + "'\n"
           "  }\n  }\n  }\n  }\n  }\n  }\n}\n";
}

ShellAbi::RegistrarOptions options(bool perUser)
{
    ShellAbi::RegistrarOptions result;
    result.perUser = perUser;
    result.replacements["APPID"] = ShellAbi::guidToString(CSyncTagModule::appid);
    result.replacements["MODULE"] = CSyncTagModule::modulePath();
    return result;
}

// The type library is not used on this platform: its steps succeed without writing anything.
HRESULT registerTypeLib() { return S_OK; }
HRESULT unregisterTypeLib() { return S_OK; }

} // namespace

CSyncTagModule &CSyncTagModule::instance()
{
    static CSyncTagModule module;
    return module;
}

std::string CSyncTagModule::modulePath()
{
    // Looks up the address of this very function, which gives the file of this library and not
    // that of the program that loaded it.
    Dl_info info {};
    if (!dladdr(reinterpret_cast<void *>(&CSyncTagModule::modulePath), &info) || !info.dli_fname)
        return {};
    return info.dli_fname;
}

// A failure leaves the earlier steps written; DllInstall() undoes them itself.
HRESULT CSyncTagModule::registerServer(bool perUser)
{
    const ShellAbi::RegistrarOptions opts = options(perUser);
    HRESULT hr = ShellAbi::runRegistryScript(kModuleScript, true, opts);
    for (int i = 0; i < 6 && SUCCEEDED(hr); ++i)
        hr = ShellAbi::runRegistryScript(classScript(*overlayDescriptions()[i]), true, opts);
    if (SUCCEEDED(hr))
        hr = registerTypeLib();
    return hr;
}

HRESULT CSyncTagModule::unregisterServer(bool perUser)
{
    // Every step runs, so that undoing a partial install removes all it can; the first failure
    // is the result.
    const ShellAbi::RegistrarOptions opts = options(perUser);
    HRESULT result = S_OK;
    // The script has already run when its result arrives here, so an earlier failure skips
    // nothing. If the scripts for 4 and 2 both fail, the result is that of 4.
    auto step = [&result](HRESULT hr) {
        if (SUCCEEDED(result) && FAILED(hr))
            result = hr;
    };
    for (int i = 5; i >= 0; --i)
        step(ShellAbi::runRegistryScript(classScript(*overlayDescriptions()[i]), false, opts));
    step(unregisterTypeLib());
    step(ShellAbi::runRegistryScript(kModuleScript, false, opts));
    return result;
}

ICONBADGE_EXPORT HRESULT DllCanUnloadNow()
{
    return CSyncTagModule::instance().lockCount() == 0 ? S_OK : S_FALSE;
}

ICONBADGE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void **object)
{
    return getOverlayClassObject(clsid, riid, object);
}

ICONBADGE_EXPORT HRESULT DllRegisterServer()
{
    return CSyncTagModule::instance().registerServer(false);
}

ICONBADGE_EXPORT HRESULT DllUnregisterServer()
{
    return CSyncTagModule::instance().unregisterServer(false);
}

ICONBADGE_EXPORT HRESULT DllInstall(BOOL install, LPCWSTR commandLine)
{
    // Case does not matter, so "USER" counts as well. A null or different command line selects the
    // registration that is not per user.
    const bool perUser =
        commandLine && QString::fromStdU16String(commandLine).compare(QStringLiteral("user"), Qt::CaseInsensitive) == 0;
    CSyncTagModule &module = CSyncTagModule::instance();
    if (!install)
        return module.unregisterServer(perUser);
    const HRESULT hr = module.registerServer(perUser);
    // The result of the undo is dropped, so that the caller learns why the installation failed.
    if (FAILED(hr))
        module.unregisterServer(perUser);
    return hr;
}
