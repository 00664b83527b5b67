#pragma once

#include <cassert>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace Nembrik {

/// An ordered list of entry pointers. A new list owns its entries and deletes every non-null one
/// when it is destroyed or cleared. A consumer that takes the entries over either moves them out
/// with takeAll()/take() or sets the not-owning flag, after which the list leaves them alone.
template <class T>
class ItemsList
{
public:
    ItemsList() = default;
    explicit ItemsList(bool notOwning) : m_notOwning(notOwning) {}
    virtual ~ItemsList() { deleteOwned(); }

    ItemsList(const ItemsList &) = delete;
    ItemsList &operator=(const ItemsList &) = delete;
    ItemsList(ItemsList &&other) noexcept
        : m_items(std::move(other.m_items)), m_notOwning(other.m_notOwning)
    {
        other.m_items.clear();
    }
    ItemsList &operator=(ItemsList &&other) noexcept
    {
        if (this != &other) {
            deleteOwned();
            m_items = std::move(other.m_items);
            m_notOwning = other.m_notOwning;
            other.m_items.clear();
        }
        return *this;
    }

    /// Appends an entry that the list takes over. Only for owning lists.
    void push_back(std::unique_ptr<T> item)
    {
        assert(!m_notOwning);
        m_items.push_back(item.release());
    }
    /// Appends a pointer as it stands: owned by the list unless the not-owning flag is set.
    void push_back(T *item) { m_items.push_back(item); }

    bool isNotOwning() const { return m_notOwning; }
    void setNotOwning(bool notOwning) { m_notOwning = notOwning; }

    std::size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    T *operator[](std::size_t i) const { return m_items[i]; }
    T *at(std::size_t i) const { return m_items.at(i); }
    const std::vector<T *> &items() const { return m_items; }
    typename std::vector<T *>::const_iterator begin() const { return m_items.begin(); }
    typename std::vector<T *>::const_iterator end() const { return m_items.end(); }

    /// Hands entry i over to the caller; its slot becomes null. Only for owning lists.
    std::unique_ptr<T> take(std::size_t i)
    {
        assert(!m_notOwning);
        return std::unique_ptr<T>(std::exchange(m_items.at(i), nullptr));
    }
    /// Hands every entry over to the caller (null slots included) and empties the list. Only for
    /// owning lists.
    std::vector<std::unique_ptr<T>> takeAll()
    {
        assert(!m_notOwning);
        std::vector<std::unique_ptr<T>> out;
        out.reserve(m_items.size());
        for (T *item : m_items)
            out.emplace_back(item);
        m_items.clear();
        return out;
    }
    /// Empties the list, deleting the entries unless the not-owning flag is set.
    void clear()
    {
        deleteOwned();
        m_items.clear();
    }

private:
    void deleteOwned()
    {
        if (m_notOwning)
            return;
        for (T *item : m_items)
            delete item;
    }

    std::vector<T *> m_items;
    bool m_notOwning = false;   // true: the entries belong to someone else
};

} // namespace Nembrik
