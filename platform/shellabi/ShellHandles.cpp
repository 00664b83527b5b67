/*
 * Backs the opaque menu, bitmap and memory handles with plain heap objects, so what an extension
 * hands over can be examined afterwards. A menu owns its items and through them its popups, so
 * freeing the top one frees the whole tree. Bitmaps are registered in one process-wide set guarded
 * by a mutex, while menus and memory blocks have no locking here. makeDropFiles builds the block
 * of names that DragQueryFileW walks, and ReleaseStgMedium disposes of a block handed over in a
 * medium.
 */
#include "platform/shellabi/ShellHandles.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>

struct BitmapEntry
{
    int width;
    int height;
};

struct GlobalBlock
{
    // Sized once by GlobalAlloc and not resized after that, so pointers from GlobalLock stay valid
    // until the block is freed.
    std::vector<unsigned char> bytes;
    bool lockRefused = false;
    int locks = 0;
};

namespace ShellAbi {
namespace {

std::mutex &bitmapMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Callers must hold bitmapMutex() while they use the returned set.
std::set<HBITMAP> &liveBitmaps()
{
    static std::set<HBITMAP> bitmaps;
    return bitmaps;
}

} // namespace

HMENU CreatePopupMenu() { return new MenuRecorder; }
HMENU CreateMenu() { return new MenuRecorder; }

BOOL DestroyMenu(HMENU menu)
{
    if (!menu)
        return 0;
    delete menu;
    return 1;
}

// A refused call returns 0 before anything is taken over, so hSubMenu then still belongs to the
// caller.
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW *info)
{
    if (!menu || !info || !byPosition || info->cbSize != sizeof(MENUITEMINFOW))
        return 0;
    MenuItemRecord record;
    record.mask = info->fMask;
    record.separator = (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) && (info->fType & MFT_SEPARATOR);
    if (info->fMask & MIIM_ID)
        record.id = info->wID;
    if ((info->fMask & MIIM_STRING) && info->dwTypeData)
        record.text = info->dwTypeData;
    if (info->fMask & MIIM_BITMAP)
        record.bitmap = info->hbmpItem;
    // From here the item deletes the popup; passing the same handle to DestroyMenu or to a second
    // item would delete it twice.
    if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu)
        record.submenu.reset(info->hSubMenu);
    // With 3 items, item 1 inserts before the second one, while item 0xFFFFFFFF is cut to 3 and
    // appends.
    const std::size_t position = std::min<std::size_t>(item, menu->items.size());
    menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(position), std::move(record));
    return 1;
}

int smallIconSize() { return 16; }

HBITMAP loadBitmap(int width, int height)
{
    auto *bitmap = new BitmapEntry {width, height};
    std::lock_guard<std::mutex> lock(bitmapMutex());
    liveBitmaps().insert(bitmap);
    return bitmap;
}

void deleteBitmap(HBITMAP bitmap)
{
    std::lock_guard<std::mutex> lock(bitmapMutex());
    // erase() finds nothing for null or for a handle already deleted, so such a call has no
    // effect.
    if (liveBitmaps().erase(bitmap))
        delete bitmap;
}

bool isLiveBitmap(HBITMAP bitmap)
{
    std::lock_guard<std::mutex> lock(bitmapMutex());
    return bitmap && liveBitmaps().count(bitmap) != 0;
}

HGLOBAL GlobalAlloc(std::size_t bytes)
{
    auto *block = new GlobalBlock;
    block->bytes.assign(bytes, 0);
    return block;
}

void *GlobalLock(HGLOBAL block)
{
    if (!block || block->lockRefused)
        return nullptr;
    ++block->locks;
    return block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL block)
{
    if (!block || block->locks == 0)
        return 0;
    // Non-zero while locks remain: after two GlobalLock calls the first unlock returns 1 and the
    // second 0.
    return --block->locks > 0;
}

void GlobalFree(HGLOBAL block) { delete block; }

void setGlobalLockRefused(HGLOBAL block, bool refused)
{
    if (block)
        block->lockRefused = refused;
}

void ReleaseStgMedium(STGMEDIUM *medium)
{
    if (!medium)
        return;
    if (medium->pUnkForRelease)
        medium->pUnkForRelease->Release();
    else if (medium->tymed == TYMED_HGLOBAL)
        GlobalFree(medium->hGlobal);
    // Clearing both handles makes a second release of the same medium harmless, since deleting
    // null does nothing.
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}

HGLOBAL makeDropFiles(const std::vector<std::u16string> &paths)
{
    // Starts at 1 for the empty name that ends the list: "/a" and "/bc" need 1 + 3 + 4 = 8
    // characters.
    std::size_t chars = 1;
    for (const std::u16string &path : paths)
        chars += path.size() + 1;
    HGLOBAL block = GlobalAlloc(sizeof(DROPFILES) + chars * sizeof(WCHAR));
    auto *header = reinterpret_cast<DROPFILES *>(block->bytes.data());
    header->pFiles = sizeof(DROPFILES);
    header->fWide = 1;
    auto *names = reinterpret_cast<WCHAR *>(block->bytes.data() + sizeof(DROPFILES));
    for (const std::u16string &path : paths) {
        std::copy(path.begin(), path.end(), names);
        names += path.size() + 1; // the block is zeroed: the NUL is there
    }
    return block;
}

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size)
{
    if (!drop || drop->bytes.size() < sizeof(DROPFILES))
        return 0;
    const auto *header = reinterpret_cast<const DROPFILES *>(drop->bytes.data());
    // The names are whole, aligned WCHARs: an odd offset is refused and an odd last byte ignored.
    if (!header->fWide || header->pFiles > drop->bytes.size() || header->pFiles % alignof(WCHAR) != 0)
        return 0;
    const std::size_t chars = (drop->bytes.size() - header->pFiles) / sizeof(WCHAR);
    const auto *cursor = reinterpret_cast<const WCHAR *>(drop->bytes.data() + header->pFiles);
    const auto *end = cursor + chars;
    UINT current = 0;
    // An empty name ends the list, so whatever follows it is not counted.
    while (cursor < end && *cursor) {
        const WCHAR *name = cursor;
        while (cursor < end && *cursor)
            ++cursor;
        const UINT length = static_cast<UINT>(cursor - name);
        if (index == current) {
            if (!buffer)
                return length;
            if (size == 0)
                return 0;
            // One place is kept for the NUL: a 5-character name with size 4 yields 3 characters
            // and returns 3.
            const UINT copied = std::min(length, size - 1);
            std::copy(name, name + copied, buffer);
            buffer[copied] = 0;
            return copied;
        }
        ++cursor;
        ++current;
    }
    return index == 0xFFFFFFFFu ? current : 0;
}

std::string guidToString(const GUID &guid)
{
    // The text takes 38 characters and a NUL.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

} // namespace ShellAbi
