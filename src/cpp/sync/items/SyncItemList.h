#pragma once

// Path-keyed lists of owned items. Keys are absolute paths compared byte by byte, so the lists
// iterate in ascending path order; every lookup is logarithmic. The lists own their items and
// delete them with themselves; pointers handed out stay valid while the item is in the list.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Sync {

/// One owned item per path. Used for local items and cache items.
template <class T>
class SyncItemList
{
public:
    using Map = std::map<std::string, std::unique_ptr<T>>;
    using const_iterator = typename Map::const_iterator;

    SyncItemList() = default;
    SyncItemList(SyncItemList &&) noexcept = default;
    SyncItemList &operator=(SyncItemList &&) noexcept = default;
    SyncItemList(const SyncItemList &) = delete;
    SyncItemList &operator=(const SyncItemList &) = delete;

    /// Stores the item under path; an item already there is deleted. A null item is ignored.
    void add(std::string path, std::unique_ptr<T> item)
    {
        if (item)
            m_items.insert_or_assign(std::move(path), std::move(item));
    }
    /// Stores the item under its own getPath().
    void add(std::unique_ptr<T> item)
    {
        if (item) {
            std::string path = item->getPath();
            add(std::move(path), std::move(item));
        }
    }

    /// The item stored under exactly that path, or null.
    T *get(const std::string &path) const
    {
        const auto it = m_items.find(path);
        return it == m_items.end() ? nullptr : it->second.get();
    }
    T *getItem(const std::string &path) const { return get(path); }

    /// All items, in ascending path order (not owning).
    std::vector<T *> getAllItems() const
    {
        std::vector<T *> out;
        out.reserve(m_items.size());
        for (const auto &entry : m_items)
            out.push_back(entry.second.get());
        return out;
    }
    /// The items whose matched flag is not set, in ascending path order.
    std::vector<T *> getUnmatchedItems() const
    {
        std::vector<T *> out;
        for (const auto &entry : m_items) {
            if (!entry.second->isMatched())
                out.push_back(entry.second.get());
        }
        return out;
    }

    /// Moves every item of other in, in other's order; an item stored under an equal path is
    /// deleted and replaced by the moved one. other is left empty.
    void merge(SyncItemList &other)
    {
        if (&other == this)
            return;
        if (m_items.empty()) {
            m_items.swap(other.m_items);
            return;
        }
        // The nodes change hands: no key or node is copied.
        while (!other.m_items.empty()) {
            auto node = other.m_items.extract(other.m_items.begin());
            const auto it = m_items.find(node.key());
            if (it != m_items.end())
                it->second = std::move(node.mapped());
            else
                m_items.insert(std::move(node));
        }
    }
    void merge(SyncItemList &&other) { merge(other); }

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
