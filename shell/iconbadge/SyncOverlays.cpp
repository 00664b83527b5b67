/*
 * Answers the shell's questions about sync badges: whether a path carries one, which icon shows it
 * and how it ranks against others. One class template serves all the handlers, which differ only
 * in the description and interface id specialised for each. A class-object request compares the
 * CLSID with those descriptions and asks for a factory of the matching class. Handlers and
 * factories share the module's lock count, which keeps the library loaded while a handler lives.
 */
#include "shell/iconbadge/SyncOverlays.h"

#include "shell/iconbadge/SyncTagModule.h"

#include "external/badgestate/SyncStatusInfo.h"

#include "brand/BrandNames.h"

#include <QString>

#include <algorithm>
#include <new>

namespace {

struct ModuleLock
{
    static void lock() { CSyncTagModule::instance().lock(); }
    static void unlock() { CSyncTagModule::instance().unlock(); }
};

} // namespace

// Specialises the two members that tell one handler from another; this has to come before any code
// that would instantiate them. The description is a function-local static, so its address stays
// valid and overlayDescriptions() can keep pointers to it.
#define SYNC_OVERLAY(Dual, name, clsidValue, key, index, prio, questionName, iid)                                   \
    template <>                                                                                                    \
    const OverlayDescription &CSyncOverlay<Dual>::description()                                                    \
    {                                                                                                              \
        static const OverlayDescription value {name, clsidValue, key, index, prio, &SyncStatusInfo::questionName}; \
        return value;                                                                                              \
    }                                                                                                              \
    template <>                                                                                                    \
    const IID CSyncOverlay<Dual>::dualIid = iid;

// The parentheses around each GUID are needed because the preprocessor splits arguments at commas
// even inside braces. Key number, icon index and priority are independent: this handler has 002, 0
// and 2, the error handler 000, 2 and 0.
SYNC_OVERLAY(ISyncOverlayInSync, "SyncOverlayInSync",
             (GUID {0xD42E89D2, 0x10A6, 0x48E2, {0xBB, 0xB9, 0x5A, 0x51, 0xE5, 0x0C, 0xA5, 0xC4}}),
             "  002_" BRAND_OVERLAY_PREFIX "SyncOverlayInSync", 0, 2, isSynced,
             (GUID {0x6E1C0A01, 0x2B4D, 0x4C11, {0x9A, 0x01, 0x5B, 0x7C, 0x21, 0x00, 0x00, 0x01}}))
SYNC_OVERLAY(ISyncOverlayInProgress, "SyncOverlayInProgress",
             (GUID {0x5589CB01, 0xB5AD, 0x4762, {0xA7, 0x01, 0x97, 0x54, 0x3F, 0xF7, 0x66, 0x3E}}),
             "  001_" BRAND_OVERLAY_PREFIX "SyncOverlayInProgress", 1, 1, isInProgress,
             (GUID {0x6E1C0A01, 0x2B4D, 0x4C11, {0x9A, 0x01, 0x5B, 0x7C, 0x21, 0x00, 0x00, 0x02}}))
SYNC_OVERLAY(ISyncOverlayError, "SyncOverlayError",
             (GUID {0x42ED31EF, 0x8E24, 0x4B3B, {0xAF, 0x22, 0x99, 0xC4, 0x81, 0x92, 0x57, 0x2E}}),
             "  000_" BRAND_OVERLAY_PREFIX "SyncOverlayError", 2, 0, hasError,
             (GUID {0x6E1C0A01, 0x2B4D, 0x4C11, {0x9A, 0x01, 0x5B, 0x7C, 0x21, 0x00, 0x00, 0x03}}))
SYNC_OVERLAY(ISyncOverlayExcluded, "SyncOverlayExcluded",
             (GUID {0xD5F66377, 0x1D2D, 0x4AD2, {0x82, 0x70, 0x5F, 0x07, 0x96, 0x65, 0x05, 0xE3}}),
             "  003_" BRAND_OVERLAY_PREFIX "SyncOverlayExcluded", 3, 10, isExcluded,
             (GUID {0x6E1C0A01, 0x2B4D, 0x4C11, {0x9A, 0x01, 0x5B, 0x7C, 0x21, 0x00, 0x00, 0x04}}))
SYNC_OVERLAY(ISyncOverlayInSyncShared, "SyncOverlayInSyncShared",
             (GUID {0xDFB41DBE, 0x10C6, 0x47C7, {0x84, 0xE8, 0x3B, 0x06, 0x28, 0x61, 0xFB, 0x2A}}),
             "  004_" BRAND_OVERLAY_PREFIX "SyncOverlayInSyncShared", 4, 2, isShared,
             (GUID {0x6E1C0A01, 0x2B4D, 0x4C11, {0x9A, 0x01, 0x5B, 0x7C, 0x21, 0x00, 0x00, 0x05}}))
SYNC_OVERLAY(ISyncOverlayAvValidating, "SyncOverlayAvValidating",
             (GUID {0x7A720A1D, 0x913B, 0x403B, {0x88, 0xCE, 0x18, 0xDE, 0x58, 0x0E, 0x2F, 0x7F}}),
             "  005_" BRAND_OVERLAY_PREFIX "SyncOverlayAvValidating", 5, 2, isAvValidating,
             (GUID {0x6E1C0A01, 0x2B4D, 0x4C11, {0x9A, 0x01, 0x5B, 0x7C, 0x21, 0x00, 0x00, 0x06}}))

template <class Dual>
CSyncOverlay<Dual>::CSyncOverlay()
{
    CSyncTagModule::instance().lock();
}

template <class Dual>
CSyncOverlay<Dual>::~CSyncOverlay()
{
    CSyncTagModule::instance().unlock();
}

template <class Dual>
HRESULT CSyncOverlay<Dual>::QueryInterface(REFIID riid, void **object)
{
    // The two bases sit at different addresses in the object, so each cast picks the one whose
    // method table fits the IID. IDispatch and the dual IID share a base, since the dual interface
    // adds no methods.
    return ShellAbi::queryInterfaceTable({{&IID_IShellIconOverlayIdentifier, static_cast<IShellIconOverlayIdentifier *>(this)},
                                          {&IID_IDispatch, static_cast<Dual *>(this)},
                                          {&dualIid, static_cast<Dual *>(this)}},
                                         riid, object);
}

template <class Dual>
HRESULT CSyncOverlay<Dual>::GetTypeInfoCount(UINT *count)
{
    // Zero says that there is no type information, which fits GetTypeInfo() refusing each request.
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

template <class Dual>
HRESULT CSyncOverlay<Dual>::GetTypeInfo(UINT, DWORD, void **typeInfo)
{
    if (typeInfo)
        *typeInfo = nullptr;
    return E_NOTIMPL;
}

template <class Dual>
HRESULT CSyncOverlay<Dual>::IsMemberOf(LPCWSTR path, DWORD)
{
    if (!path)
        return S_FALSE;
    const SyncStatusInfo info(BRAND_ORGANISATION, BRAND_APPLICATION, BRAND_ASCII_NAME);
    // A call binds tighter than .*, hence the inner parentheses. For the error handler this line
    // calls info.hasError(path).
    return (info.*description().question)(std::u16string(path)) ? S_OK : S_FALSE;
}

template <class Dual>
HRESULT CSyncOverlay<Dual>::GetOverlayInfo(LPWSTR iconFile, int size, int *index, DWORD *flags)
{
    if (!iconFile || !index || !flags)
        return E_POINTER;
    // Converted to UTF-16 before measuring, because size counts wide characters. The terminator
    // needs a place too: a path of 40 units fails with a size of 40 and fits with 41.
    const std::u16string path = QString::fromStdString(CSyncTagModule::modulePath()).toStdU16String();
    // An empty or cut path would name the wrong icon file.
    if (path.empty() || size <= 0 || path.size() >= static_cast<std::size_t>(size))
        return E_FAIL;
    std::copy(path.begin(), path.end(), iconFile);
    iconFile[path.size()] = 0;
    *index = description().iconIndex;
    *flags = ISIOI_ICONFILE | ISIOI_ICONINDEX;
    return S_OK;
}

template <class Dual>
HRESULT CSyncOverlay<Dual>::GetPriority(int *priority)
{
    // The shell prefers lower numbers, so the error badge (0) goes before progress (1), and
    // excluded (10) comes last.
    if (!priority)
        return E_POINTER;
    *priority = description().priority;
    return S_OK;
}

namespace {

// True means that the CLSID was this class's, even if the creation failed; hr then holds the
// failure. Otherwise hr and object stay untouched.
template <class Overlay>
bool tryClass(REFCLSID clsid, REFIID riid, void **object, HRESULT &hr)
{
    if (clsid != Overlay::description().clsid)
        return false;
    hr = ShellAbi::createAndQuery<ShellAbi::ClassFactoryOf<Overlay, ModuleLock>>(riid, object);
    return true;
}

} // namespace

HRESULT getOverlayClassObject(REFCLSID clsid, REFIID riid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    HRESULT hr = CLASS_E_CLASSNOTAVAILABLE;
    // The chain stops at the first matching class. Its own value is not needed, since hr carries
    // the result and keeps CLASS_E_CLASSNOTAVAILABLE when nothing matches.
    tryClass<CSyncOverlayInSync>(clsid, riid, object, hr) || tryClass<CSyncOverlayInProgress>(clsid, riid, object, hr) ||
        tryClass<CSyncOverlayError>(clsid, riid, object, hr) || tryClass<CSyncOverlayExcluded>(clsid, riid, object, hr) ||
        tryClass<CSyncOverlayInSyncShared>(clsid, riid, object, hr) ||
        tryClass<CSyncOverlayAvValidating>(clsid, riid, object, hr);
    return hr;
}

const OverlayDescription *const *overlayDescriptions()
{
    // The position equals the icon index. The returned pointer carries no length and the
    // registration loops count to six, so a new handler means changing those loops too.
    static const OverlayDescription *const all[] = {
        &CSyncOverlayInSync::description(),       &CSyncOverlayInProgress::description(),
        &CSyncOverlayError::description(),        &CSyncOverlayExcluded::description(),
        &CSyncOverlayInSyncShared::description(), &CSyncOverlayAvValidating::description()};
    return all;
}

// The template's members are defined in this source file, so other sources need these
// instantiations to link against.
template class CSyncOverlay<ISyncOverlayInSync>;
template class CSyncOverlay<ISyncOverlayInProgress>;
template class CSyncOverlay<ISyncOverlayError>;
template class CSyncOverlay<ISyncOverlayExcluded>;
template class CSyncOverlay<ISyncOverlayInSyncShared>;
template class CSyncOverlay<ISyncOverlayAvValidating>;
