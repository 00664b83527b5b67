#pragma once

// Building blocks of the extensions' objects: one reference count for all interfaces of an
// object, interface lookup from a table, and a class factory.

#include "platform/shellabi/ShellAbi.h"

#include <atomic>
#include <initializer_list>
#include <new>

namespace ShellAbi {

struct InterfaceEntry
{
    const IID *iid;
    IUnknown *pointer;
};

/// The pointer of the entry whose iid matches, AddRef'ed; IID_IUnknown gives the first entry.
inline HRESULT queryInterfaceTable(std::initializer_list<InterfaceEntry> entries, REFIID riid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    IUnknown *found = nullptr;
    if (riid == IID_IUnknown && entries.size() > 0)
        found = entries.begin()->pointer;
    for (const InterfaceEntry &entry : entries)
        if (!found && *entry.iid == riid)
            found = entry.pointer;
    if (!found)
        return E_NOINTERFACE;
    found->AddRef();
    *object = found;
    return S_OK;
}

/// AddRef and Release of every interface of the object; the count starts at 1 and the last
/// Release deletes it. (The interfaces themselves have no destructor slot.)
template <class... Interfaces>
class RefCounted : public Interfaces...
{
public:
    ULONG AddRef() override { return ++m_refCount; }
    ULONG Release() override
    {
        const ULONG left = --m_refCount;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~RefCounted() = default;

private:
    std::atomic<ULONG> m_refCount {1};
};

/// A new T asked for riid and released once, so the caller holds the only reference.
template <class T>
HRESULT createAndQuery(REFIID riid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    T *created = new (std::nothrow) T;
    if (!created)
        return E_OUTOFMEMORY;
    const HRESULT hr = created->QueryInterface(riid, object);
    created->Release();
    return hr;
}

/// Factory of Object. Module::lock() and Module::unlock() count it, and the server locks, in
/// the module's lock count. Aggregation is refused.
template <class Object, class Module>
class ClassFactoryOf : public RefCounted<IClassFactory>
{
public:
    ClassFactoryOf() { Module::lock(); }

    HRESULT QueryInterface(REFIID riid, void **object) override
    {
        return queryInterfaceTable({{&IID_IClassFactory, static_cast<IClassFactory *>(this)}}, riid, object);
    }
    HRESULT CreateInstance(IUnknown *outer, REFIID riid, void **object) override
    {
        if (object)
            *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return createAndQuery<Object>(riid, object);
    }
    HRESULT LockServer(BOOL lock) override
    {
        if (lock)
            Module::lock();
        else
            Module::unlock();
        return S_OK;
    }

protected:
    ~ClassFactoryOf() override { Module::unlock(); }
};

} // namespace ShellAbi
