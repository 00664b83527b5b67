#pragma once

// The context-menu handler object and its class factory.

#include "shell/ctxmenu/MainProcessBridge.h"
#include "shell/ctxmenu/MenuBuilder.h"

#include "platform/shellabi/ShellAbi.h"

#include <QStringList>

#include <atomic>
#include <memory>

/// Objects and server locks alive in the module.
std::atomic<long> &contextMenuObjectCount();

class FileContextMenuExt : public IShellExtInit, public IContextMenu
{
public:
    FileContextMenuExt();
    virtual ~FileContextMenuExt();

    HRESULT QueryInterface(REFIID riid, void **object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Initialize(PCIDLIST_ABSOLUTE folder, IDataObject *data, HKEY programIdKey) override;

    HRESULT QueryContextMenu(HMENU menu, UINT index, UINT firstCommand, UINT lastCommand, UINT flags) override;
    HRESULT InvokeCommand(CMINVOKECOMMANDINFO *info) override;
    HRESULT GetCommandString(UINT_PTR command, UINT type, UINT *reserved, LPSTR name, UINT size) override;

private:
    std::atomic<ULONG> m_refCount {1};
    QStringList m_selectedFiles;
    int m_fileCount = 0;
    MainProcessBridge m_bridge;
    std::unique_ptr<MenuBuilderFactory> m_menuBuilderFactory;
};

class ClassFactory : public IClassFactory
{
public:
    ClassFactory();
    virtual ~ClassFactory();

    HRESULT QueryInterface(REFIID riid, void **object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateInstance(IUnknown *outer, REFIID riid, void **object) override;
    HRESULT LockServer(BOOL lock) override;

private:
    std::atomic<ULONG> m_refCount {1};
};
