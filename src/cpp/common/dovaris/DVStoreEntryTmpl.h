#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Nembrik {

/// Lock type whose operations do nothing: an entry is used by one thread at a time.
struct FakeMutex
{
    void lock() {}
    void unlock() {}
    bool try_lock() { return true; }
};

/// The one copy of a field name for the whole process (names are never freed), so entries keep
/// a pointer per field instead of a string. Thread-safe.
const std::string *internFieldName(const std::string &name);

/// Fields of one value type: (name, value) pairs in one vector, ordered by name.
template <class T>
class DVStoreFieldList
{
public:
    using Field = std::pair<const std::string *, T>;
    using const_iterator = typename std::vector<Field>::const_iterator;

    const T *find(const std::string &name) const
    {
        const auto it = lowerBound(name);
        return it != m_fields.end() && *it->first == name ? &it->second : nullptr;
    }
    bool contains(const std::string &name) const { return find(name) != nullptr; }

    /// Sets the value of name; a name not yet present is interned and inserted in order.
    template <class V>
    void set(const std::string &name, V &&value)
    {
        auto it = lowerBound(name);
        if (it != m_fields.end() && *it->first == name)
            it->second = std::forward<V>(value);
        else
            m_fields.emplace(it, internFieldName(name), std::forward<V>(value));
    }
    /// As set, for a name that internFieldName gave; appending in name order costs one compare.
    template <class V>
    void set(const std::string *interned, V &&value)
    {
        if (m_fields.empty() || *m_fields.back().first < *interned) {
            m_fields.emplace_back(interned, std::forward<V>(value));
            return;
        }
        auto it = lowerBound(*interned);
        if (it != m_fields.end() && it->first == interned)
            it->second = std::forward<V>(value);
        else
            m_fields.emplace(it, interned, std::forward<V>(value));
    }

    void reserve(std::size_t count) { m_fields.reserve(count); }
    std::size_t size() const { return m_fields.size(); }
    const_iterator begin() const { return m_fields.begin(); }
    const_iterator end() const { return m_fields.end(); }

private:
    typename std::vector<Field>::iterator lowerBound(const std::string &name)
    {
        return std::lower_bound(m_fields.begin(), m_fields.end(), name,
                                [](const Field &field, const std::string &key) {
                                    return *field.first < key;
                                });
    }
    typename std::vector<Field>::const_iterator lowerBound(const std::string &name) const
    {
        return const_cast<DVStoreFieldList *>(this)->lowerBound(name);
    }

    std::vector<Field> m_fields;
};

/// A store entry: a bag of named fields in three independent lists (text, int32, int64), each
/// ordered by name. Which list a field lives in is fixed by the field's definition; setting a
/// name in one list leaves the others untouched. Absent values read as "" (text) or -1 (int32,
/// int64). The fields of an entry sit in three vectors, and the names are shared by all entries,
/// so reading a row costs a few allocations rather than one per field.
template <class Mutex>
class DVStoreEntryTmpl
{
public:
    DVStoreEntryTmpl() = default;
    virtual ~DVStoreEntryTmpl() = default;

    /// A new entry of the same dynamic type with copies of all fields, owned by the caller.
    virtual DVStoreEntryTmpl *clone() const { return new DVStoreEntryTmpl(*this); }

    std::string getStringProperty(const std::string &key) const
    {
        std::lock_guard<Mutex> guard(m_lock);
        const std::string *value = m_strings.find(key);
        return value ? *value : std::string();
    }
    void setStringProperty(const std::string &key, const std::string &value)
    {
        std::lock_guard<Mutex> guard(m_lock);
        m_strings.set(key, value);
    }
    void setStringProperty(const std::string &key, std::string &&value)
    {
        std::lock_guard<Mutex> guard(m_lock);
        m_strings.set(key, std::move(value));
    }

    /// The stored text value, or null when the text list has no such key. Valid until a
    /// property of the entry is set or the entry is destroyed.
    const std::string *findStringProperty(const std::string &key) const
    {
        std::lock_guard<Mutex> guard(m_lock);
        return m_strings.find(key);
    }

    /// The stored int32 or int64 value, or null when that list has no such key; valid as for
    /// findStringProperty.
    const int32_t *findIntProperty(const std::string &key) const
    {
        std::lock_guard<Mutex> guard(m_lock);
        return m_ints.find(key);
    }
    const int64_t *findInt64Property(const std::string &key) const
    {
        std::lock_guard<Mutex> guard(m_lock);
        return m_int64s.find(key);
    }

    int32_t getIntProperty(const std::string &key) const
    {
        std::lock_guard<Mutex> guard(m_lock);
        const int32_t *value = m_ints.find(key);
        return value ? *value : -1;
    }
    void setIntProperty(const std::string &key, int32_t value)
    {
        std::lock_guard<Mutex> guard(m_lock);
        m_ints.set(key, value);
    }

    int64_t getInt64Property(const std::string &key) const
    {
        std::lock_guard<Mutex> guard(m_lock);
        const int64_t *value = m_int64s.find(key);
        return value ? *value : -1;
    }
    void setInt64Property(const std::string &key, int64_t value)
    {
        std::lock_guard<Mutex> guard(m_lock);
        m_int64s.set(key, value);
    }

    /// True when any of the three lists holds the key.
    bool hasProperty(const std::string &key) const
    {
        std::lock_guard<Mutex> guard(m_lock);
        return m_strings.contains(key) || m_ints.contains(key) || m_int64s.contains(key);
    }

    /// Setters for the stores' row reading: name from internFieldName, rows read in name order.
    void setStringField(const std::string *name, const char *text, std::size_t size)
    {
        std::lock_guard<Mutex> guard(m_lock);
        m_strings.set(name, std::string(text, size));
    }
    void setIntField(const std::string *name, int32_t value)
    {
        std::lock_guard<Mutex> guard(m_lock);
        m_ints.set(name, value);
    }
    void setInt64Field(const std::string *name, int64_t value)
    {
        std::lock_guard<Mutex> guard(m_lock);
        m_int64s.set(name, value);
    }
    void reserveFields(std::size_t texts, std::size_t ints, std::size_t int64s)
    {
        std::lock_guard<Mutex> guard(m_lock);
        m_strings.reserve(texts);
        m_ints.reserve(ints);
        m_int64s.reserve(int64s);
    }

protected:
    DVStoreEntryTmpl(const DVStoreEntryTmpl &) = default;
    DVStoreEntryTmpl &operator=(const DVStoreEntryTmpl &) = default;

    DVStoreFieldList<std::string> m_strings;
    DVStoreFieldList<int32_t> m_ints;
    DVStoreFieldList<int64_t> m_int64s;

private:
    mutable Mutex m_lock;
};

/// The entry type every store reads and writes.
using DVStoreEntry = DVStoreEntryTmpl<FakeMutex>;

} // namespace Nembrik
