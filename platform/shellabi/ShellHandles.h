#pragma once

// Stand-ins for the window-system objects the extensions hand to their host: menus (recorded
// item by item), bitmaps (a handle table), movable global memory and the file list of a
// selection (a DROPFILES block of wide names).

#include "platform/shellabi/ShellAbi.h"

#include <memory>
#include <string>
#include <vector>

constexpr UINT MIIM_STATE = 0x001;
constexpr UINT MIIM_ID = 0x002;
constexpr UINT MIIM_SUBMENU = 0x004;
constexpr UINT MIIM_TYPE = 0x010;
constexpr UINT MIIM_STRING = 0x040;
constexpr UINT MIIM_BITMAP = 0x080;
constexpr UINT MIIM_FTYPE = 0x100;
constexpr UINT MFT_STRING = 0x000;
constexpr UINT MFT_SEPARATOR = 0x800;
constexpr UINT MFS_ENABLED = 0x000;

struct MENUITEMINFOW
{
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpItem;
    LPWSTR dwTypeData;
    UINT cch;
};

/// One inserted item as the host sees it.
struct MenuItemRecord
{
    UINT mask = 0;
    bool separator = false;
    UINT id = 0;
    std::u16string text;
    HBITMAP bitmap = nullptr;
    std::unique_ptr<MenuRecorder> submenu; // owned by the item, as a menu owns its popups
};

struct MenuRecorder
{
    std::vector<MenuItemRecord> items;
};

struct DROPFILES
{
    DWORD pFiles; // offset of the first name
    LONG x;
    LONG y;
    BOOL fNC;
    BOOL fWide;
};

namespace ShellAbi {

HMENU CreatePopupMenu();
HMENU CreateMenu();
/// Frees a menu that no other menu owns, with its popups.
BOOL DestroyMenu(HMENU menu);
/// By position only: a position past the end appends. The menu takes over hSubMenu.
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW *info);

/// Edge of the small icon (SM_CXSMICON, SM_CYSMICON).
int smallIconSize();
/// A bitmap of the given size, live until deleteBitmap.
HBITMAP loadBitmap(int width, int height);
void deleteBitmap(HBITMAP bitmap);
bool isLiveBitmap(HBITMAP bitmap);

HGLOBAL GlobalAlloc(std::size_t bytes);
/// Null when the block is null or marked unlockable.
void *GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
void GlobalFree(HGLOBAL block);
/// Marks a block so that GlobalLock fails (for hosts that test that path).
void setGlobalLockRefused(HGLOBAL block, bool refused);
/// Frees the medium's memory unless pUnkForRelease owns it (then releases that).
void ReleaseStgMedium(STGMEDIUM *medium);

/// A DROPFILES block of wide names, each NUL-terminated, the list ending with an empty name.
HGLOBAL makeDropFiles(const std::vector<std::u16string> &paths);
/// index 0xFFFFFFFF: the number of names. buffer null: the length of name index without its
/// NUL. Otherwise copies at most size-1 characters and a NUL; returns the characters copied.
/// A block too short for its header, of narrow names or with names at an odd offset holds no
/// names; names end at the block's last whole character even without their NUL.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size);

/// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string guidToString(const GUID &guid);

} // namespace ShellAbi
