/*
 * Takes the file selection handed over by the shell, puts matching commands into its context menu
 * and passes the chosen one on to the desktop application. Initialize() has to run first, as it
 * fills the path list and the item count. QueryContextMenu() gives these to the builder factory,
 * and InvokeCommand() sends the same paths through the bridge. Commands are offsets from
 * firstCommand, numbered as in MainProcessBridge::Command.
 */
#include "shell/ctxmenu/FileContextMenuExt.h"

#include "platform/shellabi/ShellHandles.h"

#include <algorithm>
#include <vector>

std::atomic<long> &contextMenuObjectCount()
{
    static std::atomic<long> count {0};
    return count;
}

FileContextMenuExt::FileContextMenuExt() : m_menuBuilderFactory(std::make_unique<MediaMenuBuilderFactory>(&m_bridge))
{
    ContextMenuModuleLock::lock();
}

FileContextMenuExt::~FileContextMenuExt()
{
    ContextMenuModuleLock::unlock();
}

HRESULT FileContextMenuExt::QueryInterface(REFIID riid, void **object)
{
    return ShellAbi::queryInterfaceTable({{&IID_IShellExtInit, static_cast<IShellExtInit *>(this)},
                                          {&IID_IContextMenu, static_cast<IContextMenu *>(this)}},
                                         riid, object);
}

HRESULT FileContextMenuExt::Initialize(PCIDLIST_ABSOLUTE, IDataObject *data, HKEY)
{
    if (!data)
        return E_INVALIDARG;
    FORMATETC format {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium {};
    if (FAILED(data->GetData(&format, &medium)))
        return E_FAIL;
    // The lock checks that the block is usable; DragQueryFileW takes the handle, not the locked
    // pointer. From here on the medium has to be released on every way out.
    if (!ShellAbi::GlobalLock(medium.hGlobal)) {
        ShellAbi::ReleaseStgMedium(&medium);
        return E_FAIL;
    }
    HDROP drop = medium.hGlobal;
    const UINT count = ShellAbi::DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    QStringList paths;
    for (UINT i = 0; i < count; ++i) {
        const UINT length = ShellAbi::DragQueryFileW(drop, i, nullptr, 0);
        // length leaves out the terminating null, hence the extra element.
        std::vector<WCHAR> buffer(length + 1, 0);
        // An unreadable name is left out: an empty path would stand for no item at all.
        if (length == 0 || ShellAbi::DragQueryFileW(drop, i, buffer.data(), length + 1) == 0)
            continue;
        paths << QString::fromUtf16(buffer.data());
    }
    // The count includes names skipped above: two items with one unreadable give a count of 2 and
    // one path, so chooseMenu() still sees a multiple selection.
    m_fileCount = static_cast<int>(count);
    m_selectedFiles = paths;
    ShellAbi::GlobalUnlock(medium.hGlobal);
    ShellAbi::ReleaseStgMedium(&medium);
    return S_OK;
}

HRESULT FileContextMenuExt::QueryContextMenu(HMENU menu, UINT index, UINT firstCommand, UINT, UINT flags)
{
    if (flags & CMF_DEFAULTONLY)
        return S_OK;
    std::unique_ptr<MenuBuilder> builder =
        m_menuBuilderFactory->createMenuBuilder(m_selectedFiles.value(0), m_fileCount);
    builder->buildMenu(menu, index, firstCommand);
    // The shell expects the highest offset plus one: 4 + 1 = 5, which reserves offsets 0 to 4
    // whichever items were inserted.
    return MAKE_HRESULT_SUCCESS(MainProcessBridge::MakePrivateCommand + 1);
}

HRESULT FileContextMenuExt::InvokeCommand(CMINVOKECOMMANDINFO *info)
{
    // A verb passed as a string is refused; the code below handles numeric offsets.
    if (!info || !IS_INTRESOURCE(info->lpVerb))
        return E_FAIL;
    const int command = LOWORD(reinterpret_cast<uintptr_t>(info->lpVerb));
    // A command that did not reach the application is no success.
    return m_bridge.executeCommand(command, m_selectedFiles) ? S_OK : E_FAIL;
}

HRESULT FileContextMenuExt::GetCommandString(UINT_PTR, UINT type, UINT *, LPSTR name, UINT size)
{
    if (type == GCS_VALIDATEA || type == GCS_VALIDATEW)
        return S_OK;
    if (!name || size == 0)
        return E_INVALIDARG;
    const QString text = QString::fromUtf8(kDisplayName);
    if (type & GCS_UNICODE) {
        const std::u16string wideText = text.toStdU16String();
        auto *buffer = reinterpret_cast<WCHAR *>(name);
        // size counts characters including the terminator: for size 8 and a ten-character name, 7
        // are copied and buffer[7] becomes 0.
        const std::size_t copied = std::min<std::size_t>(wideText.size(), size - 1);
        std::copy(wideText.begin(), wideText.begin() + static_cast<std::ptrdiff_t>(copied), buffer);
        buffer[copied] = 0;
    } else {
        const QByteArray narrow = text.toUtf8();
        const std::size_t copied = std::min<std::size_t>(static_cast<std::size_t>(narrow.size()), size - 1);
        std::copy(narrow.begin(), narrow.begin() + static_cast<std::ptrdiff_t>(copied), name);
        name[copied] = 0;
    }
    return S_OK;
}

