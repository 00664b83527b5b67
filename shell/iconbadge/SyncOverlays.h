#pragma once

// The six overlay handlers. Each answers for one sync state of a path, asked from badgestate.

#include "platform/shellabi/ComBase.h"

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

/// A handler: holds the module while alive, keeps no other state.
template <class Dual>
class CSyncOverlay : public ShellAbi::RefCounted<Dual, IShellIconOverlayIdentifier>
{
public:
    static const OverlayDescription &description();
    static const IID dualIid;

    CSyncOverlay();

    HRESULT QueryInterface(REFIID riid, void **object) override;

    HRESULT GetTypeInfoCount(UINT *count) override;
    HRESULT GetTypeInfo(UINT, DWORD, void **typeInfo) override;
    HRESULT GetIDsOfNames(REFIID, LPWSTR *, UINT, DWORD, LONG *) override { return E_NOTIMPL; }
    HRESULT Invoke(LONG, REFIID, DWORD, WORD, void *, void *, void *, UINT *) override { return E_NOTIMPL; }

    HRESULT IsMemberOf(LPCWSTR path, DWORD attributes) override;
    HRESULT GetOverlayInfo(LPWSTR iconFile, int size, int *index, DWORD *flags) override;
    HRESULT GetPriority(int *priority) override;

protected:
    ~CSyncOverlay() override;
};

using CSyncOverlayInSync = CSyncOverlay<ISyncOverlayInSync>;
using CSyncOverlayInProgress = CSyncOverlay<ISyncOverlayInProgress>;
using CSyncOverlayError = CSyncOverlay<ISyncOverlayError>;
using CSyncOverlayExcluded = CSyncOverlay<ISyncOverlayExcluded>;
using CSyncOverlayInSyncShared = CSyncOverlay<ISyncOverlayInSyncShared>;
using CSyncOverlayAvValidating = CSyncOverlay<ISyncOverlayAvValidating>;

/// The class factory for one of the six CLSIDs; CLASS_E_CLASSNOTAVAILABLE for any other.
HRESULT getOverlayClassObject(REFCLSID clsid, REFIID riid, void **object);
/// The six descriptions in icon-index order.
const OverlayDescription *const *overlayDescriptions();
