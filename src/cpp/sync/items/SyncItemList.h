#pragma once

// Path-keyed lists of owned items, iterating in ascending byte order of the paths; every lookup
// is logarithmic. The lists own their items and delete them with themselves; pointers handed out
// stay valid while the item is in the list.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Sync {

/*
 * One owned item per path. Used for local items and cache items, which a pass holds by the
 * hundred thousand: the list keeps no copy of a path but orders the items by their own
 * (T::pathView()), so an item's path must not change while it is in the list. Items added since
 * the last read are sorted in at the next read; a list being read is therefore not to be shared
 * between threads until it has been read once.
 */
template <class T>
class SyncItemList
{
    using Items = std::vector<std::unique_ptr<T>>;

public:
    /// What iteration shows of one item: its path and the item.
    struct Entry
    {
        std::string_view first;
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
        Entry operator*() const { return {(*m_it)->pathView(), *m_it}; }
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
    T *get(std::string_view path) const
    {
        const auto it = find(path);
        return it == items().end() || (*it)->pathView() != path ? nullptr : it->get();
    }
    T *getItem(std::string_view path) const { return get(path); }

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

    /// Moves every item of other in, in other's order; an item stored under an equal path is
    /// deleted and replaced by the moved one. other is left empty.
    void merge(SyncItemList &other)
    {
        if (&other == this)
            return;
        other.items();
        if (m_items.empty()) {
            m_items.swap(other.m_items);
            return;
        }
        for (auto &item : other.m_items)
            m_items.push_back(std::move(item));
        other.m_items.clear();
    }
    void merge(SyncItemList &&other) { merge(other); }

    /// The first entry whose path is not below key in byte order.
    const_iterator lowerBound(std::string_view key) const { return const_iterator(find(key)); }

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
    static bool less(const std::unique_ptr<T> &a, const std::unique_ptr<T> &b)
    {
        return a->pathView() < b->pathView();
    }

    typename Items::const_iterator find(std::string_view path) const
    {
        const Items &all = items();
        return std::lower_bound(all.begin(), all.end(), path,
                                [](const std::unique_ptr<T> &item, std::string_view key) {
                                    return item->pathView() < key;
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
        if (middle != m_items.begin() && less(*middle, *std::prev(middle)))
            std::inplace_merge(m_items.begin(), middle, m_items.end(), less);
        // Equal paths lie together in the order they were added: keep the last of each run.
        auto out = m_items.begin();
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            const auto next = std::next(it);
            if (next != m_items.end() && (*next)->pathView() == (*it)->pathView())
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

/// Owned items keyed by path, several per path; equal keys keep insertion order. Used for
/// remote items and change items.
template <class T>
class SyncItemMultiList
{
public:
    using Map = std::multimap<std::string, std::unique_ptr<T>>;
    using const_iterator = typename Map::const_iterator;

    SyncItemMultiList() = default;
    SyncItemMultiList(SyncItemMultiList &&) noexcept = default;
    SyncItemMultiList &operator=(SyncItemMultiList &&) noexcept = default;
    SyncItemMultiList(const SyncItemMultiList &) = delete;
    SyncItemMultiList &operator=(const SyncItemMultiList &) = delete;

    /// Stores the item under path, after the items already there. A null item is ignored.
    void add(std::string path, std::unique_ptr<T> item)
    {
        if (item)
            m_items.emplace(std::move(path), std::move(item));
    }
    /// Stores the item under its current getPath().
    void add(std::unique_ptr<T> item)
    {
        if (item) {
            std::string path = item->getPath();
            add(std::move(path), std::move(item));
        }
    }

    /// The items stored under exactly that key, in insertion order (not owning).
    std::vector<T *> getItems(const std::string &path) const
    {
        std::vector<T *> out;
        const auto range = m_items.equal_range(path);
        for (auto it = range.first; it != range.second; ++it)
            out.push_back(it->second.get());
        return out;
    }
    /// All items in ascending key order (not owning).
    std::vector<T *> getAllItems() const
    {
        std::vector<T *> out;
        out.reserve(m_items.size());
        for (const auto &entry : m_items)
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
        return {m_items.lower_bound(prefix), m_items.lower_bound(end)};
    }

    /// The items whose processed flag is clear, in ascending key order (not owning).
    std::vector<T *> getUnprocessedItems() const
    {
        std::vector<T *> out;
        for (const auto &entry : m_items) {
            if (!entry.second->isProcessed())
                out.push_back(entry.second.get());
        }
        return out;
    }
    /// Clears every item's processed flag and stores every item again under its current
    /// getPath(); items that end up under one key keep their previous relative order.
    void rekeyByPath()
    {
        Map rekeyed;
        for (auto &entry : m_items) {
            entry.second->setProcessed(false);
            std::string path = entry.second->getPath();
            rekeyed.emplace(std::move(path), std::move(entry.second));
        }
        m_items.swap(rekeyed);
    }

    /// Deletes the items for which pred(const T &) is true; returns how many.
    template <class Pred>
    std::size_t eraseIf(Pred pred)
    {
        std::size_t erased = 0;
        for (auto it = m_items.begin(); it != m_items.end();) {
            if (pred(static_cast<const T &>(*it->second))) {
                it = m_items.erase(it);
                ++erased;
            } else {
                ++it;
            }
        }
        return erased;
    }

    /// Moves the entries for which pred(const T &) is true into a list of their own, in order.
    template <class Pred>
    SyncItemMultiList extractIf(Pred pred)
    {
        SyncItemMultiList taken;
        for (auto it = m_items.begin(); it != m_items.end();) {
            const auto current = it++;
            if (pred(static_cast<const T &>(*current->second)))
                taken.m_items.insert(m_items.extract(current));
        }
        return taken;
    }

    /// Stores the entries below folder (as getRangeBelow) again under their items' current
    /// getPath(), after the entries already under that key; processed flags are kept.
    void rekeyBelow(const std::string &folder)
    {
        const auto range = getRangeBelow(folder);
        std::vector<typename Map::node_type> nodes;
        for (auto it = range.first; it != range.second;)
            nodes.push_back(m_items.extract(it++));
        for (auto &node : nodes) {
            node.key() = node.mapped()->getPath();
            m_items.insert(std::move(node));
        }
    }

    /// Moves every entry of other in under its key, duplicates kept, after the entries already
    /// stored under that key; other is left empty.
    void merge(SyncItemMultiList &other)
    {
        if (&other == this)
            return;
        if (m_items.empty()) {
            m_items.swap(other.m_items);
            return;
        }
        // The nodes change hands; an inserted node goes after the equal keys already there.
        while (!other.m_items.empty())
            m_items.insert(other.m_items.extract(other.m_items.begin()));
    }
    void merge(SyncItemMultiList &&other) { merge(other); }

    /// Removes the entry at it and hands its item to the caller; it is invalid afterwards, every
    /// other iterator stays valid.
    std::unique_ptr<T> take(const_iterator it) { return std::move(m_items.extract(it).mapped()); }

    /// The first entry whose key is not below key in byte order.
    const_iterator lowerBound(const std::string &key) const { return m_items.lower_bound(key); }

    std::size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    void clear() { m_items.clear(); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }

private:
    Map m_items;
};

} // namespace Sync
