/*
 * Declares the COM object that the shell creates for a context menu, with the factory that creates
 * it. Both use one module-wide counter: the object through its constructor and destructor, the
 * factory through the lock type given as its template argument. State gathered by Initialize()
 * stays in the object for the later menu and command calls.
 */
#pragma once

// The context-menu handler object and its class factory.

#include "shell/ctxmenu/MainProcessBridge.h"
#include "shell/ctxmenu/MenuBuilder.h"

#include "platform/shellabi/ComBase.h"

#include <QStringList>

#include <atomic>
#include <memory>

/// Objects and server locks alive in the module.
std::atomic<long> &contextMenuObjectCount();

/// Counts objects in contextMenuObjectCount().
struct ContextMenuModuleLock
{
    static void lock() { ++contextMenuObjectCount(); }
    static void unlock() { --contextMenuObjectCount(); }
};

class FileContextMenuExt : public ShellAbi::RefCounted<IShellExtInit, IContextMenu>
{
public:
    FileContextMenuExt();

    HRESULT QueryInterface(REFIID riid, void **object) override;

    HRESULT Initialize(PCIDLIST_ABSOLUTE folder, IDataObject *data, HKEY programIdKey) override;

    HRESULT QueryContextMenu(HMENU menu, UINT index, UINT firstCommand, UINT lastCommand, UINT flags) override;
    HRESULT InvokeCommand(CMINVOKECOMMANDINFO *info) override;
    HRESULT GetCommandString(UINT_PTR command, UINT type, UINT *reserved, LPSTR name, UINT size) override;

protected:
    ~FileContextMenuExt() override;

private:
    QStringList m_selectedFiles;
    // Number of items in the selection; it can be larger than m_selectedFiles.size(), which leaves
    // out unreadable names.
    int m_fileCount = 0;
    // Must stay declared before m_menuBuilderFactory, which keeps a pointer to it: members are
    // destroyed in reverse order.
    MainProcessBridge m_bridge;
    std::unique_ptr<MenuBuilderFactory> m_menuBuilderFactory;
};

class ClassFactory : public ShellAbi::ClassFactoryOf<FileContextMenuExt, ContextMenuModuleLock>
{
};
