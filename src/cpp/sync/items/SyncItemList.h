#pragma once

// Path-keyed lists of owned items, iterating in ascending byte order of the paths; every lookup
// is logarithmic. The lists own their items and delete them with themselves; pointers handed out
// stay valid while the item is in the list.

#include "sync/items/SyncPathView.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Sync {

namespace detail {

/// The path a SyncItemList orders an item by: T::pathParts() where T has it (a path held below a
/// shared root, seen without being made whole), else T::pathView().
template <class T>
auto listPath(const T &item, int) -> decltype(item.pathParts())
{
    return item.pathParts();
}
template <class T>
std::string_view listPath(const T &item, long)
{
    return item.pathView();
}

} // namespace detail

/*
 * One owned item per path. Used for local items and cache items, which a pass holds by the
 * hundred thousand: the list keeps no copy of a path but orders the items by their own
 * (detail::listPath), so an item's path must not change while it is in the list. Items added since
 * the last read are sorted in at the next read; a list being read is therefore not to be shared
 * between threads until it has been read once.
 */
template <class T>
class SyncItemList
{
    using Items = std::vector<std::unique_ptr<T>>;

public:
    /// The type of an item's path as the list sees it: std::string_view or SyncPathView.
    using Path = decltype(detail::listPath(std::declval<const T &>(), 0));

    /// What iteration shows of one item: its path and the item.
    struct Entry
    {
        Path first;
        const std::unique_ptr<T> &second;
    };

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Entry;

        struct Arrow
        {
            Entry entry;
            const Entry *operator->() const { return &entry; }
        };

        const_iterator() = default;
        explicit const_iterator(typename Items::const_iterator it) : m_it(it) {}
        Entry operator*() const { return {pathOf(**m_it), *m_it}; }
        Arrow operator->() const { return {**this}; }
        const_iterator &operator++()
        {
            ++m_it;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++m_it;
            return old;
        }
        bool operator==(const const_iterator &other) const { return m_it == other.m_it; }
        bool operator!=(const const_iterator &other) const { return m_it != other.m_it; }

    private:
        typename Items::const_iterator m_it;
    };

    SyncItemList() = default;
    SyncItemList(SyncItemList &&) noexcept = default;
    SyncItemList &operator=(SyncItemList &&) noexcept = default;
    SyncItemList(const SyncItemList &) = delete;
    SyncItemList &operator=(const SyncItemList &) = delete;

    /// Stores the item under its own path; an item already there is deleted. A null item is
    /// ignored.
    void add(std::unique_ptr<T> item)
    {
        if (item)
            m_items.push_back(std::move(item));
    }

    /// The item stored under exactly that path, or null.
    T *get(const Path &path) const
    {
        const auto it = find(path);
        return it == items().end() || pathOf(**it) != path ? nullptr : it->get();
    }
    T *getItem(const Path &path) const { return get(path); }

    /// All items, in ascending path order (not owning).
    std::vector<T *> getAllItems() const
    {
        std::vector<T *> out;
        out.reserve(items().size());
        for (const auto &item : items())
            out.push_back(item.get());
        return out;
    }
    /// The items whose matched flag is not set, in ascending path order.
    std::vector<T *> getUnmatchedItems() const
    {
        std::vector<T *> out;
        for (const auto &item : items()) {
            if (!item->isMatched())
                out.push_back(item.get());
        }
        return out;
    }

    /// Hands the items for which pred(const T &) is true to the caller, in ascending path order;
    /// the others stay.
    template <class Pred>
    std::vector<std::unique_ptr<T>> extractIf(Pred pred)
    {
        items();
        std::vector<std::unique_ptr<T>> taken;
        auto out = m_items.begin();
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            if (pred(static_cast<const T &>(**it)))
                taken.push_back(std::move(*it));
            else if (out++ != it)
                *std::prev(out) = std::move(*it);
        }
        m_items.erase(out, m_items.end());
        m_sorted = m_items.size();
        return taken;
    }

    /// Moves every item of other in, in other's order; an item stored under an equal path is
    /// deleted and replaced by the moved one. other is left empty.
    void merge(SyncItemList &other)
    {
        if (&other == this)
            return;
        other.items();
        if (m_items.empty()) {
            m_items.swap(other.m_items);
            m_sorted = m_items.size();   // other's items were read, so in order
        } else {
            for (auto &item : other.m_items)
                m_items.push_back(std::move(item));
            other.m_items.clear();
        }
        other.m_sorted = 0;
    }
    void merge(SyncItemList &&other) { merge(other); }

    /// The first entry whose path is not below key in byte order.
    const_iterator lowerBound(const Path &key) const { return const_iterator(find(key)); }

    std::size_t size() const { return items().size(); }
    bool empty() const { return m_items.empty(); }
    void clear()
    {
        m_items.clear();
        m_sorted = 0;
    }
    const_iterator begin() const { return const_iterator(items().begin()); }
    const_iterator end() const { return const_iterator(items().end()); }

private:
    static Path pathOf(const T &item) { return detail::listPath(item, 0); }
    static bool less(const std::unique_ptr<T> &a, const std::unique_ptr<T> &b)
    {
        return pathOf(*a) < pathOf(*b);
    }

    typename Items::const_iterator find(const Path &path) const
    {
        const Items &all = items();
        return std::lower_bound(all.begin(), all.end(), path,
                                [](const std::unique_ptr<T> &item, const Path &key) {
                                    return pathOf(*item) < key;
                                });
    }

    /// The items in path order, one per path: what was added since the last read is sorted in,
    /// and of equal paths the one added last stays.
    const Items &items() const
    {
        if (m_sorted == m_items.size())
            return m_items;
        const auto middle = m_items.begin() + static_cast<std::ptrdiff_t>(m_sorted);
        // Lists are often filled in order (a store's read, a merge of lists): no sort then.
        if (!std::is_sorted(middle, m_items.end(), less))
            std::stable_sort(middle, m_items.end(), less);
        // Only what lies from the first path the new items reach can move or repeat: a read
        // after each add costs what was added, not the whole list.
        auto from = middle == m_items.begin() ? middle : std::prev(middle);
        if (middle != m_items.begin() && less(*middle, *std::prev(middle))) {
            from = std::lower_bound(m_items.begin(), middle, *middle, less);
            std::inplace_merge(from, middle, m_items.end(), less);
        }
        // Equal paths lie together in the order they were added: keep the last of each run.
        auto out = from;
        for (auto it = from; it != m_items.end(); ++it) {
            const auto next = std::next(it);
            if (next != m_items.end() && pathOf(**next) == pathOf(**it))
                continue;
            if (out != it)
                *out = std::move(*it);
            ++out;
        }
        m_items.erase(out, m_items.end());
        m_sorted = m_items.size();
        return m_items;
    }

    mutable Items m_items;
    mutable std::size_t m_sorted = 0;   // m_items[0, m_sorted) is in order, one per path
};

/*
 * A key of a SyncItemMultiList: a path split after its last "/" into the folder part, which the
 * keys of one folder share, and the name. Compares, and converts to text, as the whole path.
 * Valid while the arena that stored it (or one that adopted its blocks) lives.
 */
class SyncKey
{
public:
    SyncKey() = default;

    /// The path up to and including its last "/"; "" for a key without one.
    std::string_view folder() const
    {
        const char *folder = folderRecord();
        return folder ? std::string_view(folder + sizeof(uint32_t), readSize(folder)) : std::string_view();
    }
    /// The rest of the path after folder().
    std::string_view name() const
    {
        return m_record ? std::string_view(m_record + kNameOffset, readSize(m_record + sizeof(char *)))
                        : std::string_view();
    }
    std::size_t size() const { return folder().size() + name().size(); }
    bool empty() const { return size() == 0; }
    std::string str() const
    {
        std::string out(folder());
        out.append(name());
        return out;
    }
    explicit operator std::string() const { return str(); }

    /// The key as the two parts it is kept in.
    SyncPathView view() const { return SyncPathView(folder(), name()); }

    /// As std::string_view::compare with the whole path.
    int compare(std::string_view other) const { return view().compare(other); }
    int compare(const SyncKey &other) const
    {
        if (m_record && other.m_record && folderRecord() == other.folderRecord())
            return name().compare(other.name());
        return view().compare(other.view());
    }
    /// As std::string_view::compare(pos, count, other) with the whole path.
    int compare(std::size_t pos, std::size_t count, std::string_view other) const
    {
        return view().compare(pos, count, other);
    }

    friend bool operator==(const SyncKey &a, std::string_view b) { return a.compare(b) == 0; }
    friend bool operator!=(const SyncKey &a, std::string_view b) { return a.compare(b) != 0; }
    friend bool operator==(std::string_view a, const SyncKey &b) { return b.compare(a) == 0; }
    friend bool operator!=(std::string_view a, const SyncKey &b) { return b.compare(a) != 0; }
    friend bool operator==(const SyncKey &a, const SyncKey &b) { return a.compare(b) == 0; }
    friend bool operator<(const SyncKey &a, const SyncKey &b) { return a.compare(b) < 0; }
    friend std::ostream &operator<<(std::ostream &out, const SyncKey &key)
    {
        return out << key.folder() << key.name();
    }

private:
    friend class SyncKeyArena;
    // A record: the folder record's address (null: no folder part), the name's size (32 bits)
    // and its bytes; a folder record: the folder's size (32 bits) and its bytes. Unaligned.
    static constexpr std::size_t kNameOffset = sizeof(char *) + sizeof(uint32_t);

    explicit SyncKey(const char *record) : m_record(record) {}
    const char *folderRecord() const
    {
        const char *folder = nullptr;
        if (m_record)
            std::memcpy(&folder, m_record, sizeof(folder));
        return folder;
    }
    static uint32_t readSize(const char *at)
    {
        uint32_t size;
        std::memcpy(&size, at, sizeof(size));
        return size;
    }
    const char *m_record = nullptr;   // null: ""
};

/*
 * The keys of one path-keyed list, packed one after the other in blocks that live as long as the
 * list. A key costs its name and a folder record shared with the keys of the same folder stored
 * shortly before (a first pass lists a folder's items together), not a string and a heap block
 * of its own. Keys are never freed one by one; a list keyed anew starts a fresh arena.
 */
class SyncKeyArena
{
public:
    SyncKeyArena() = default;
    SyncKeyArena(SyncKeyArena &&other) noexcept { swap(other); }
    SyncKeyArena &operator=(SyncKeyArena &&other) noexcept
    {
        SyncKeyArena old(std::move(other));
        swap(old);
        return *this;
    }
    SyncKeyArena(const SyncKeyArena &) = delete;
    SyncKeyArena &operator=(const SyncKeyArena &) = delete;

    /// A copy of key that stays valid while the arena (or one that adopted it) lives.
    SyncKey store(std::string_view key)
    {
        const std::size_t slash = key.rfind('/');
        if (slash == std::string_view::npos)
            return store(std::string_view(), key);
        return store(key.substr(0, slash + 1), key.substr(slash + 1));
    }
    SyncKey store(const SyncKey &key) { return store(key.folder(), key.name()); }

    /// Takes other's blocks over, so that the keys stored there stay valid; other is left empty.
    void adopt(SyncKeyArena &other)
    {
        for (auto &block : other.m_blocks)
            m_blocks.push_back(std::move(block));
        other = SyncKeyArena();
    }
    void swap(SyncKeyArena &other) noexcept
    {
        m_blocks.swap(other.m_blocks);
        std::swap(m_free, other.m_free);
        std::swap(m_left, other.m_left);
        std::swap(m_next, other.m_next);
        m_folders.swap(other.m_folders);
    }

private:
    static constexpr std::size_t kMaxBlock = 64 * 1024;
    static constexpr std::size_t kFolderCache = 16;   // recent folder records, by hash

    SyncKey store(std::string_view folder, std::string_view name)
    {
        if (folder.empty() && name.empty())
            return SyncKey();
        const char *folderRecord = folder.empty() ? nullptr : folderRecordOf(folder);
        char *record = allocate(SyncKey::kNameOffset + name.size());
        const auto size = static_cast<uint32_t>(name.size());
        std::memcpy(record, &folderRecord, sizeof(folderRecord));
        std::memcpy(record + sizeof(folderRecord), &size, sizeof(size));
        std::copy(name.begin(), name.end(), record + SyncKey::kNameOffset);
        return SyncKey(record);
    }

    /// The record of folder: one stored recently under the same hash, else a new one.
    const char *folderRecordOf(std::string_view folder)
    {
        if (!m_folders)
            m_folders = std::make_unique<std::array<const char *, kFolderCache>>();
        const char *&cached = (*m_folders)[std::hash<std::string_view>()(folder) % kFolderCache];
        if (cached && SyncKey::readSize(cached) == folder.size()
            && std::equal(folder.begin(), folder.end(), cached + sizeof(uint32_t)))
            return cached;
        char *record = allocate(sizeof(uint32_t) + folder.size());
        const auto size = static_cast<uint32_t>(folder.size());
        std::memcpy(record, &size, sizeof(size));
        std::copy(folder.begin(), folder.end(), record + sizeof(size));
        cached = record;
        return record;
    }

    char *allocate(std::size_t bytes)
    {
        if (bytes > m_left) {
            // Small lists (a handler's few changes) stay small; large ones take big blocks.
            m_next = std::min<std::size_t>(m_next * 2, kMaxBlock);
            const std::size_t size = std::max(m_next, bytes);
            m_blocks.push_back(std::make_unique<char[]>(size));
            m_free = m_blocks.back().get();
            m_left = size;
        }
        char *at = m_free;
        m_free += bytes;
        m_left -= bytes;
        return at;
    }

    std::vector<std::unique_ptr<char[]>> m_blocks;
    char *m_free = nullptr;      // next free byte of the last block
    std::size_t m_left = 0;      // free bytes there
    std::size_t m_next = 128;    // the size of the next block, doubled up to kMaxBlock
    std::unique_ptr<std::array<const char *, kFolderCache>> m_folders;   // in this arena's blocks
};

/*
 * Owned items keyed by path, several per path; equal keys keep insertion order. Used for remote
 * items and change items, which a first pass holds by the hundred thousand. A key is the path
 * the item had when it was stored (or the one given) and stays so until the list is keyed anew,
 * whatever happens to the item's path meanwhile.
 *
 * The items lie in one vector with their keys, the keys' bytes in an arena of the list. Items
 * stored since the last read are sorted in at the next read. Taking or erasing an item leaves a
 * hole that iteration skips, so that every other iterator stays valid; storing an item (add,
 * merge, rekeyBelow) invalidates the iterators, and a list being read is not to be shared
 * between threads until it has been read once.
 */
template <class T>
class SyncItemMultiList
{
    struct Slot
    {
        SyncKey key;                // in m_keys
        std::unique_ptr<T> item;    // null: taken or erased
    };
    using Slots = std::vector<Slot>;

public:
    /// What iteration shows of one item: its key and the item.
    struct Entry
    {
        SyncKey first;
        const std::unique_ptr<T> &second;
    };

    /// Visits the stored items in key order; never rests on a hole.
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Entry;

        struct Arrow
        {
            Entry entry;
            const Entry *operator->() const { return &entry; }
        };

        const_iterator() = default;
        Entry operator*() const { return {m_at->key, m_at->item}; }
        Arrow operator->() const { return {**this}; }
        const_iterator &operator++()
        {
            ++m_at;
            skipHoles();
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator &other) const { return m_at == other.m_at; }
        bool operator!=(const const_iterator &other) const { return m_at != other.m_at; }

    private:
        friend class SyncItemMultiList;
        const_iterator(const Slot *at, const Slot *end) : m_at(at), m_end(end) { skipHoles(); }
        void skipHoles()
        {
            while (m_at != m_end && !m_at->item)
                ++m_at;
        }

        const Slot *m_at = nullptr;
        const Slot *m_end = nullptr;
    };

    SyncItemMultiList() = default;
    SyncItemMultiList(SyncItemMultiList &&other) noexcept { swap(other); }
    SyncItemMultiList &operator=(SyncItemMultiList &&other) noexcept
    {
        SyncItemMultiList old(std::move(other));
        swap(old);
        return *this;
    }
    SyncItemMultiList(const SyncItemMultiList &) = delete;
    SyncItemMultiList &operator=(const SyncItemMultiList &) = delete;

    /// Stores the item under path, after the items already there. A null item is ignored.
    void add(std::string_view path, std::unique_ptr<T> item)
    {
        if (!item)
            return;
        makeRoom();
        m_slots.push_back(Slot{m_keys.store(path), std::move(item)});
        ++m_live;
    }
    void add(const SyncKey &key, std::unique_ptr<T> item)
    {
        if (!item)
            return;
        makeRoom();
        m_slots.push_back(Slot{m_keys.store(key), std::move(item)});
        ++m_live;
    }
    /// Stores the item under its current getPath().
    void add(std::unique_ptr<T> item)
    {
        if (item) {
            const std::string path = item->getPath();
            add(path, std::move(item));
        }
    }

    /// Room for count items in all without another allocation: for a caller that knows how many
    /// it stores.
    void reserve(std::size_t count) { m_slots.reserve(count); }

    /// The items stored under exactly that key, in insertion order (not owning).
    std::vector<T *> getItems(std::string_view path) const
    {
        std::vector<T *> out;
        for (auto it = lowerBound(path); it != end() && it->first == path; ++it)
            out.push_back(it->second.get());
        return out;
    }
    /// All items in ascending key order (not owning).
    std::vector<T *> getAllItems() const
    {
        std::vector<T *> out;
        out.reserve(m_live);
        for (const auto &entry : *this)
            out.push_back(entry.second.get());
        return out;
    }
    /// The entries whose key lies strictly inside folder (keys beginning with folder + "/"; a
    /// trailing "/" on folder does not count), as one contiguous range in key order. Two
    /// logarithmic lookups; "a/b c" and "a/bc" are not inside "a/b".
    std::pair<const_iterator, const_iterator> getRangeBelow(const std::string &folder) const
    {
        std::string prefix = folder;
        while (!prefix.empty() && prefix.back() == '/')
            prefix.pop_back();
        prefix.push_back('/');
        std::string end = prefix;
        end.back() = '/' + 1;   // the first key after every key that begins with prefix
        return {lowerBound(prefix), lowerBound(end)};
    }

    /// The items whose processed flag is clear, in ascending key order (not owning).
    std::vector<T *> getUnprocessedItems() const
    {
        std::vector<T *> out;
        for (const auto &entry : *this) {
            if (!entry.second->isProcessed())
                out.push_back(entry.second.get());
        }
        return out;
    }
    /// Clears every item's processed flag and stores every item again under its current
    /// getPath(); items that end up under one key keep their previous relative order.
    void rekeyByPath()
    {
        sortedSlots();
        SyncKeyArena keys;
        Slots rekeyed;
        rekeyed.reserve(m_live);
        for (Slot &slot : m_slots) {
            if (!slot.item)
                continue;
            slot.item->setProcessed(false);
            rekeyed.push_back(Slot{keys.store(slot.item->getPath()), std::move(slot.item)});
        }
        m_slots.swap(rekeyed);
        m_keys = std::move(keys);
        m_sorted = 0;
        m_head = 0;
    }

    /// Deletes the items for which pred(const T &) is true; returns how many.
    template <class Pred>
    std::size_t eraseIf(Pred pred)
    {
        std::size_t erased = 0;
        for (Slot &slot : sortedSlots()) {
            if (slot.item && pred(static_cast<const T &>(*slot.item))) {
                slot.item.reset();
                --m_live;
                ++erased;
            }
        }
        return erased;
    }

    /// Moves the entries for which pred(const T &) is true into a list of their own, in order.
    template <class Pred>
    SyncItemMultiList extractIf(Pred pred)
    {
        SyncItemMultiList taken;
        for (Slot &slot : sortedSlots()) {
            if (slot.item && pred(static_cast<const T &>(*slot.item))) {
                taken.add(slot.key, std::move(slot.item));
                --m_live;
            }
        }
        return taken;
    }

    /// Stores the entries below folder (as getRangeBelow) again under their items' current
    /// getPath(), after the entries already under that key; processed flags are kept.
    void rekeyBelow(const std::string &folder)
    {
        const auto range = getRangeBelow(folder);
        std::vector<std::unique_ptr<T>> items;
        for (auto it = range.first; it != range.second; ++it)
            items.push_back(std::move(slotAt(it).item));
        m_live -= items.size();
        for (auto &item : items)
            add(std::move(item));
    }

    /// Moves every entry of other in under its key, duplicates kept, after the entries already
    /// stored under that key; other is left empty.
    void merge(SyncItemMultiList &other)
    {
        if (&other == this)
            return;
        if (m_live == 0) {
            SyncItemMultiList taken(std::move(other));
            swap(taken);
            return;
        }
        // The keys stay where they are: their blocks change hands with the items.
        m_keys.adopt(other.m_keys);
        makeRoom(other.m_live);
        for (Slot &slot : other.sortedSlots()) {
            if (slot.item)
                m_slots.push_back(std::move(slot));
        }
        m_live += other.m_live;
        other.clear();
    }
    void merge(SyncItemMultiList &&other) { merge(other); }

    /// Removes the entry at it and hands its item to the caller; it is invalid afterwards, every
    /// other iterator stays valid.
    std::unique_ptr<T> take(const_iterator it)
    {
        Slot &slot = slotAt(it);
        --m_live;
        const std::size_t index = static_cast<std::size_t>(&slot - m_slots.data());
        if (index == m_head) {
            // Taking from the front one by one keeps begin() cheap.
            ++m_head;
            while (m_head < m_sorted && !m_slots[m_head].item)
                ++m_head;
        }
        return std::move(slot.item);
    }

    /// The first entry whose key is not below key in byte order.
    const_iterator lowerBound(std::string_view key) const
    {
        const Slots &all = sortedSlots();
        const auto at = std::lower_bound(all.begin() + static_cast<std::ptrdiff_t>(m_head),
                                         all.end(), key,
                                         [](const Slot &slot, std::string_view wanted) {
                                             return slot.key.compare(wanted) < 0;
                                         });
        return iteratorAt(static_cast<std::size_t>(at - all.begin()));
    }

    std::size_t size() const { return m_live; }
    bool empty() const { return m_live == 0; }
    void clear()
    {
        m_slots = Slots();
        m_keys = SyncKeyArena();
        m_live = 0;
        m_sorted = 0;
        m_head = 0;
    }
    const_iterator begin() const
    {
        sortedSlots();
        return iteratorAt(m_head);
    }
    const_iterator end() const { return iteratorAt(sortedSlots().size()); }

    void swap(SyncItemMultiList &other) noexcept
    {
        m_slots.swap(other.m_slots);
        m_keys.swap(other.m_keys);
        std::swap(m_live, other.m_live);
        std::swap(m_sorted, other.m_sorted);
        std::swap(m_head, other.m_head);
    }

private:
    /// Room for count more slots, growing by a quarter at least, not by doubling: a first pass's
    /// lists hold a slot per item of the tree, and a doubled vector would leave up to half of it
    /// unused.
    void makeRoom(std::size_t count = 1)
    {
        const std::size_t needed = m_slots.size() + count;
        if (needed > m_slots.capacity())
            m_slots.reserve(std::max(needed, m_slots.size() + m_slots.size() / 4 + 16));
    }

    const_iterator iteratorAt(std::size_t index) const
    {
        const Slot *base = m_slots.data();
        return const_iterator(base + index, base + m_slots.size());
    }
    Slot &slotAt(const_iterator it) { return m_slots[static_cast<std::size_t>(it.m_at - m_slots.data())]; }

    /// The slots in key order: what was stored since the last read is sorted in after the equal
    /// keys already there, and the holes are dropped. Without anything stored since, nothing
    /// moves, so that reading never invalidates an iterator.
    Slots &sortedSlots() const
    {
        if (m_sorted == m_slots.size())
            return m_slots;
        const auto less = [](const Slot &a, const Slot &b) { return a.key.compare(b.key) < 0; };
        const auto middle = m_slots.begin() + static_cast<std::ptrdiff_t>(m_sorted);
        // Changes are often stored in key order (a scan's new items), each followed by a read:
        // then nothing before them moves and the read costs what was stored.
        if (!std::is_sorted(middle, m_slots.end(), less))
            std::stable_sort(middle, m_slots.end(), less);
        if (middle != m_slots.begin() && less(*middle, *std::prev(middle))) {
            const auto from = std::upper_bound(m_slots.begin(), middle, *middle, less);
            m_head = std::min(m_head, static_cast<std::size_t>(from - m_slots.begin()));
            std::inplace_merge(from, middle, m_slots.end(), less);
        }
        // Holes go once they are a quarter of the slots, not on every read.
        const std::size_t holes = m_slots.size() - m_live;
        if (holes > 0 && holes * 4 >= m_slots.size()) {
            m_slots.erase(std::remove_if(m_slots.begin(), m_slots.end(),
                                         [](const Slot &slot) { return !slot.item; }),
                          m_slots.end());
            m_head = 0;
        }
        m_sorted = m_slots.size();
        return m_slots;
    }

    mutable Slots m_slots;
    SyncKeyArena m_keys;
    std::size_t m_live = 0;            // items stored, holes not counted
    mutable std::size_t m_sorted = 0;  // m_slots[0, m_sorted) is in key order
    mutable std::size_t m_head = 0;    // every slot before it is a hole
};

} // namespace Sync
