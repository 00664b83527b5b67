/*
 * Turns a menu choice into native menu items. MediaMenuBuilderFactory asks chooseMenu() for the
 * kind of menu and returns the matching builder, whose buildMenu() then inserts one command, a
 * submenu or nothing. Item ids are the menu's first id plus a MainProcessBridge command offset,
 * the same offset that executeCommand() later receives. Items with an icon share one bitmap.
 */
#include "shell/ctxmenu/MenuBuilder.h"

#include "shell/ctxmenu/MainProcessBridge.h"

#include "platform/shellabi/ShellHandles.h"

namespace {

struct ModuleBitmap
{
    HBITMAP handle = ShellAbi::loadBitmap(ShellAbi::smallIconSize(), ShellAbi::smallIconSize());
    ~ModuleBitmap() { ShellAbi::deleteBitmap(handle); }
};

// dwTypeData points into text, so the caller's string has to live until the item is inserted. The
// callers keep it in a local variable for that reason.
MENUITEMINFOW itemInfo(UINT mask, UINT id, std::u16string &text)
{
    MENUITEMINFOW info {};
    info.cbSize = sizeof info;
    info.fMask = mask;
    info.fType = MFT_STRING;
    info.fState = MFS_ENABLED;
    info.wID = id;
    info.dwTypeData = text.data();
    info.cch = static_cast<UINT>(text.size());
    return info;
}

} // namespace

HBITMAP moduleMenuBitmap()
{
    static ModuleBitmap bitmap;
    return bitmap.handle;
}

MenuBuilder::MenuBuilder() : m_bitmap(moduleMenuBitmap()) {}

bool MenuBuilder::addSeparator(HMENU menu, UINT position)
{
    MENUITEMINFOW info {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_TYPE;
    info.fType = MFT_SEPARATOR;
    // The 1 makes position a zero-based index instead of a command id.
    return ShellAbi::InsertMenuItemW(menu, position, 1, &info) != 0;
}

bool MenuBuilder::addMenuItem(HMENU menu, UINT position, UINT id, const QString &text)
{
    std::u16string wideText = text.toStdU16String();
    MENUITEMINFOW info = itemInfo(MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_BITMAP | MIIM_FTYPE, id, wideText);
    info.hbmpItem = m_bitmap;
    return ShellAbi::InsertMenuItemW(menu, position, 1, &info) != 0;
}

bool MenuBuilder::addSubmenu(HMENU menu, UINT position, UINT id, const QString &text, HMENU submenu)
{
    std::u16string wideText = text.toStdU16String();
    MENUITEMINFOW info =
        itemInfo(MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_BITMAP | MIIM_FTYPE | MIIM_SUBMENU, id, wideText);
    info.hbmpItem = m_bitmap;
    info.hSubMenu = submenu;
    return ShellAbi::InsertMenuItemW(menu, position, 1, &info) != 0;
}

bool MenuBuilder::addSubmenuItem(HMENU submenu, UINT position, UINT id, const QString &text)
{
    std::u16string wideText = text.toStdU16String();
    MENUITEMINFOW info = itemInfo(MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_FTYPE, id, wideText);
    return ShellAbi::InsertMenuItemW(submenu, position, 1, &info) != 0;
}

bool MenuBuilder::buildSubmenu(HMENU menu, UINT position, UINT firstId, const MenuChoice &choice)
{
    const std::vector<int> commands = menuCommands(choice);
    // Nothing to show counts as success. An example is a file with hasLink set but linkAllowed
    // false: chooseMenu() gives File, and menuCommands() gives no command for it.
    if (commands.empty())
        return true;
    HMENU submenu = ShellAbi::CreatePopupMenu();
    UINT next = 0;
    // next moves on only after a successful insertion, so the items stay at consecutive positions.
    for (int command : commands)
        if (addSubmenuItem(submenu, next, firstId + command, commandText(command)))
            ++next;
    // For position 3, the separator goes to 3, the submenu to 4 and the closing separator to 5.
    addSeparator(menu, position);
    const bool inserted =
        addSubmenu(menu, position + 1, firstId + MainProcessBridge::SubmenuCommand, commandText(0), submenu);
    // Once inserted, the submenu belongs to the parent menu, which destroys it; otherwise it has
    // to be destroyed here.
    if (inserted)
        addSeparator(menu, position + 2);
    else
        ShellAbi::DestroyMenu(submenu);
    return inserted;
}

bool MenuBuilder::buildSingleItem(HMENU menu, UINT position, UINT firstId, int command)
{
    addSeparator(menu, position);
    const bool inserted = addMenuItem(menu, position + 1, firstId + command, commandText(command));
    if (inserted)
        addSeparator(menu, position + 2);
    return inserted;
}

bool MediaFolderMenu::buildMenu(HMENU menu, UINT position, UINT firstId)
{
    return buildSubmenu(menu, position, firstId, {MenuKind::Folder, m_options});
}

bool MediaFileMenu::buildMenu(HMENU menu, UINT position, UINT firstId)
{
    return buildSubmenu(menu, position, firstId, {MenuKind::File, m_options});
}

bool PrivateFileMenu::buildMenu(HMENU menu, UINT position, UINT firstId)
{
    return buildSingleItem(menu, position, firstId, MainProcessBridge::MoveToCommand);
}

bool StartMainAppMenu::buildMenu(HMENU menu, UINT position, UINT firstId)
{
    return buildSingleItem(menu, position, firstId, MainProcessBridge::StartCommand);
}

std::unique_ptr<MenuBuilder> MediaMenuBuilderFactory::createMenuBuilder(const QString &firstPath, int count)
{
    // This can contact the tools service several times, so the choice is made once and its options
    // are copied into the builder.
    const MenuChoice choice = chooseMenu(*m_bridge, firstPath, count);
    switch (choice.kind) {
    case MenuKind::Start:
        return std::make_unique<StartMainAppMenu>();
    case MenuKind::MoveTo:
        return std::make_unique<PrivateFileMenu>();
    case MenuKind::Folder:
        return std::make_unique<MediaFolderMenu>(choice.options);
    case MenuKind::File:
        return std::make_unique<MediaFileMenu>(choice.options);
    case MenuKind::Empty:
        break;
    }
    // Empty gets a builder that inserts nothing, so the caller can use the result without a null
    // check.
    return std::make_unique<EmptyMenu>();
}
