#pragma once

// Minimal COM-style binary interface of the file-manager extensions: reference-counted interfaces
// with a fixed vtable layout (no virtual destructors), class factories, the icon-overlay and
// context-menu interfaces and the types they pass. Both the extension libraries and their hosts
// are built against this header; the layout must not change between them.

#include <cstdint>
#include <cstring>

using HRESULT = int32_t;
using ULONG = uint32_t;
using UINT = uint32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using BOOL = int32_t;
using LONG = int32_t;
using WCHAR = char16_t;
using LPWSTR = WCHAR *;
using LPCWSTR = const WCHAR *;
using LPSTR = char *;
using LPCSTR = const char *;
using UINT_PTR = uintptr_t;
using INT_PTR = intptr_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);

inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }
/// An errno value as a failure result (facility Win32).
inline HRESULT hresultFromErrno(int error)
{
    return error == 0 ? S_OK : static_cast<HRESULT>((static_cast<uint32_t>(error) & 0xFFFFu) | 0x80070000u);
}

struct GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID &;
using REFCLSID = const GUID &;

inline bool operator==(const GUID &a, const GUID &b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID &a, const GUID &b) { return !(a == b); }

// Interface identifiers (the well-known values of these interfaces).
constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IShellIconOverlayIdentifier = {0x0C6C4200, 0xC589, 0x11D0, {0x99, 0x9A, 0x00, 0xC0, 0x4F, 0xD6, 0x55, 0xE1}};
constexpr IID IID_IShellExtInit = {0x000214E8, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IContextMenu = {0x000214E4, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown
{
    virtual HRESULT QueryInterface(REFIID riid, void **object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

struct IClassFactory : IUnknown
{
    virtual HRESULT CreateInstance(IUnknown *outer, REFIID riid, void **object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};

/// Automation base of the overlay classes' dual interfaces; nothing here is automated.
struct IDispatch : IUnknown
{
    virtual HRESULT GetTypeInfoCount(UINT *count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, DWORD locale, void **typeInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPWSTR *names, UINT count, DWORD locale, LONG *ids) = 0;
    virtual HRESULT Invoke(LONG id, REFIID riid, DWORD locale, WORD flags, void *params, void *result,
                           void *exception, UINT *argError) = 0;
};

constexpr DWORD ISIOI_ICONFILE = 0x1;
constexpr DWORD ISIOI_ICONINDEX = 0x2;

struct IShellIconOverlayIdentifier : IUnknown
{
    virtual HRESULT IsMemberOf(LPCWSTR path, DWORD attributes) = 0;
    virtual HRESULT GetOverlayInfo(LPWSTR iconFile, int size, int *index, DWORD *flags) = 0;
    virtual HRESULT GetPriority(int *priority) = 0;
};

// Data transfer: only what the context menu reads from a selection.
using CLIPFORMAT = uint16_t;
constexpr CLIPFORMAT CF_HDROP = 15;
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD TYMED_HGLOBAL = 1;

struct GlobalBlock;
using HGLOBAL = GlobalBlock *;
using HDROP = HGLOBAL;

struct FORMATETC
{
    CLIPFORMAT cfFormat;
    void *ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};

struct STGMEDIUM
{
    DWORD tymed;
    HGLOBAL hGlobal;
    IUnknown *pUnkForRelease;
};

struct IDataObject : IUnknown
{
    virtual HRESULT GetData(FORMATETC *format, STGMEDIUM *medium) = 0;
};

/// Registry key handle of Initialize (unused by the extensions).
using HKEY = void *;
struct ITEMIDLIST;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST *;

struct IShellExtInit : IUnknown
{
    virtual HRESULT Initialize(PCIDLIST_ABSOLUTE folder, IDataObject *data, HKEY programIdKey) = 0;
};

// Menus are recorded by MenuRecorder (MenuRecorder.h); bitmaps are entries of its handle table.
struct MenuRecorder;
using HMENU = MenuRecorder *;
struct BitmapEntry;
using HBITMAP = BitmapEntry *;

constexpr UINT CMF_NORMAL = 0x0;
constexpr UINT CMF_DEFAULTONLY = 0x1;

constexpr UINT GCS_VERBA = 0x0;
constexpr UINT GCS_HELPTEXTA = 0x1;
constexpr UINT GCS_VALIDATEA = 0x2;
constexpr UINT GCS_VERBW = 0x4;
constexpr UINT GCS_HELPTEXTW = 0x5;
constexpr UINT GCS_VALIDATEW = 0x6;
constexpr UINT GCS_UNICODE = 0x4;

struct CMINVOKECOMMANDINFO
{
    DWORD cbSize;
    DWORD fMask;
    void *hwnd;
    LPCSTR lpVerb; // a command offset in its low word when the high bits are zero
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    DWORD dwHotKey;
    void *hIcon;
};

inline bool IS_INTRESOURCE(const void *p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }
inline WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
inline HRESULT MAKE_HRESULT_SUCCESS(uint16_t code) { return static_cast<HRESULT>(code); }

struct IContextMenu : IUnknown
{
    virtual HRESULT QueryContextMenu(HMENU menu, UINT index, UINT firstCommand, UINT lastCommand, UINT flags) = 0;
    virtual HRESULT InvokeCommand(CMINVOKECOMMANDINFO *info) = 0;
    virtual HRESULT GetCommandString(UINT_PTR command, UINT type, UINT *reserved, LPSTR name, UINT size) = 0;
};

// Entry points every extension library exports.
extern "C" {
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID riid, void **object);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
using DllInstallFn = HRESULT (*)(BOOL install, LPCWSTR commandLine);
}
