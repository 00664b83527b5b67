#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace Nembrik {

/// Lock type whose operations do nothing: an entry is used by one thread at a time.
struct FakeMutex
{
    void lock() {}
    void unlock() {}
    bool try_lock() { return true; }
};

/// A store entry: a bag of named fields in three independent maps (text, int32, int64), each
/// ordered by key. Which map a field lives in is fixed by the field's definition; setting a key in
/// one map leaves the others untouched. Absent values read as "" (text) or -1 (int32, int64).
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
        const auto it = m_strings.find(key);
        return it == m_strings.end() ? std::string() : it->second;
    }
    void setStringProperty(const std::string &key, const std::string &value)
    {
        std::lock_guard<Mutex> guard(m_lock);
        m_strings[key] = value;
    }

    /// The stored text value, or null when the text map has no such key. Valid until the key
    /// is set again or the entry is destroyed.
    const std::string *findStringProperty(const std::string &key) const
    {
        std::lock_guard<Mutex> guard(m_lock);
        const auto it = m_strings.find(key);
        return it == m_strings.end() ? nullptr : &it->second;
    }

    /// The stored int32 or int64 value, or null when that map has no such key.
    const int32_t *findIntProperty(const std::string &key) const
    {
        std::lock_guard<Mutex> guard(m_lock);
        const auto it = m_ints.find(key);
        return it == m_ints.end() ? nullptr : &it->second;
    }
    const int64_t *findInt64Property(const std::string &key) const
    {
        std::lock_guard<Mutex> guard(m_lock);
        const auto it = m_int64s.find(key);
        return it == m_int64s.end() ? nullptr : &it->second;
    }

    int32_t getIntProperty(const std::string &key) const
    {
        std::lock_guard<Mutex> guard(m_lock);
        const auto it = m_ints.find(key);
        return it == m_ints.end() ? -1 : it->second;
    }
    void setIntProperty(const std::string &key, int32_t value)
    {
        std::lock_guard<Mutex> guard(m_lock);
        m_ints[key] = value;
    }

    int64_t getInt64Property(const std::string &key) const
    {
        std::lock_guard<Mutex> guard(m_lock);
        const auto it = m_int64s.find(key);
        return it == m_int64s.end() ? -1 : it->second;
    }
    void setInt64Property(const std::string &key, int64_t value)
    {
        std::lock_guard<Mutex> guard(m_lock);
        m_int64s[key] = value;
    }

    /// True when any of the three maps holds the key.
    bool hasProperty(const std::string &key) const
    {
        std::lock_guard<Mutex> guard(m_lock);
        return m_strings.count(key) || m_ints.count(key) || m_int64s.count(key);
    }

protected:
    DVStoreEntryTmpl(const DVStoreEntryTmpl &) = default;
    DVStoreEntryTmpl &operator=(const DVStoreEntryTmpl &) = default;

    std::map<std::string, std::string> m_strings;
    std::map<std::string, int32_t> m_ints;
    std::map<std::string, int64_t> m_int64s;

private:
    mutable Mutex m_lock;
};

/// The entry type every store reads and writes.
using DVStoreEntry = DVStoreEntryTmpl<FakeMutex>;

} // namespace Nembrik
