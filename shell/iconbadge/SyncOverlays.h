#pragma once

// The six overlay handlers. Each answers for one sync state of a path, asked from badgestate.

#include "platform/shellabi/ShellAbi.h"

#include <atomic>
#include <string>

class SyncStatusInfo;

struct OverlayDescription
{
    const char *className; // without the leading C
    CLSID clsid;
    const char *overlayKey; // the registry key name, two leading blanks included
    int iconIndex;
    int priority;
    bool (SyncStatusInfo::*question)(const std::u16string &) const;
};

// The handlers' dual interfaces: automation shells without methods of their own.
struct ISyncOverlayInSync : IDispatch {};
struct ISyncOverlayInProgress : IDispatch {};
struct ISyncOverlayError : IDispatch {};
struct ISyncOverlayExcluded : IDispatch {};
struct ISyncOverlayInSyncShared : IDispatch {};
struct ISyncOverlayAvValidating : IDispatch {};

/// A handler: reference counted, holds the module while alive, keeps no other state.
template <class Dual>
class CSyncOverlay : public Dual, public IShellIconOverlayIdentifier
{
public:
    static const OverlayDescription &description();
    static const IID dualIid;

    CSyncOverlay();
    virtual ~CSyncOverlay();

    HRESULT QueryInterface(REFIID riid, void **object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetTypeInfoCount(UINT *count) override;
    HRESULT GetTypeInfo(UINT, DWORD, void **typeInfo) override;
    HRESULT GetIDsOfNames(REFIID, LPWSTR *, UINT, DWORD, LONG *) override { return E_NOTIMPL; }
    HRESULT Invoke(LONG, REFIID, DWORD, WORD, void *, void *, void *, UINT *) override { return E_NOTIMPL; }

    HRESULT IsMemberOf(LPCWSTR path, DWORD attributes) override;
    HRESULT GetOverlayInfo(LPWSTR iconFile, int size, int *index, DWORD *flags) override;
    HRESULT GetPriority(int *priority) override;

private:
    std::atomic<ULONG> m_refCount {1};
};

using CSyncOverlayInSync = CSyncOverlay<ISyncOverlayInSync>;
using CSyncOverlayInProgress = CSyncOverlay<ISyncOverlayInProgress>;
using CSyncOverlayError = CSyncOverlay<ISyncOverlayError>;
using CSyncOverlayExcluded = CSyncOverlay<ISyncOverlayExcluded>;
using CSyncOverlayInSyncShared = CSyncOverlay<ISyncOverlayInSyncShared>;
using CSyncOverlayAvValidating = CSyncOverlay<ISyncOverlayAvValidating>;

/// The factory of one handler class.
template <class Overlay>
class OverlayClassFactory : public IClassFactory
{
public:
    OverlayClassFactory();
    virtual ~OverlayClassFactory();

    HRESULT QueryInterface(REFIID riid, void **object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateInstance(IUnknown *outer, REFIID riid, void **object) override;
    HRESULT LockServer(BOOL lock) override;

private:
    std::atomic<ULONG> m_refCount {1};
};

/// The class factory for one of the six CLSIDs; CLASS_E_CLASSNOTAVAILABLE for any other.
HRESULT getOverlayClassObject(REFCLSID clsid, REFIID riid, void **object);
/// The six descriptions in icon-index order.
const OverlayDescription *const *overlayDescriptions();
