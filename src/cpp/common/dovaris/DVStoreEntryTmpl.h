#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

/// The value list a field lives in: text, int32 or int64.
enum class FieldType : uint8_t { Text = 0, Int32 = 1, Int64 = 2 };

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

/*
 * The fixed fields of an entry class: each has a name, a value type and a slot of its own in the
 * entry, so a row of a store costs its values and not a (name, value) pair per column. Built once
 * per class (a static of the class) and never freed. At most 47 fields; names are unique.
 *
 * One text field may be rooted (an item's local path): a value of it that lies below a shared
 * root (utils/SharedRoots.h) is held without the root, which every read adds again.
 */
class DVEntryLayout
{
public:
    struct Field
    {
        const std::string *name;   // interned
        FieldType type;
        uint16_t slot;             // text: index among the texts; number: byte offset
    };

    /// rootedField: the name of a text field among fields to hold below the shared roots, or null.
    DVEntryLayout(std::initializer_list<std::pair<const char *, FieldType>> fields,
                  const char *rootedField = nullptr);
    DVEntryLayout(const DVEntryLayout &) = delete;
    DVEntryLayout &operator=(const DVEntryLayout &) = delete;

    /// The index of the field with that name and type, or -1.
    int find(const std::string &name, FieldType type) const;
    std::size_t size() const { return m_fields.size(); }
    const Field &field(std::size_t index) const { return m_fields[index]; }
    /// Field indices in name order.
    const std::vector<uint8_t> &byName() const { return m_byName; }
    std::size_t texts() const { return m_texts; }
    /// Bytes of the number slots (int64 slots first, then int32 ones), unpadded.
    std::size_t numberBytes() const { return m_numberBytes; }
    /// The index of the rooted text field, or -1.
    int rootedField() const { return m_rootedField; }

private:
    std::vector<Field> m_fields;
    std::vector<uint8_t> m_byName;
    std::size_t m_texts = 0;
    std::size_t m_numberBytes = 0;
    int m_rootedField = -1;
};

/*
 * The values of one entry. The fields of the layout live in one block: the number slots, the
 * end offset of each text (16 bits while the texts take less than 64 KiB, else 32), then the
 * bytes of all texts one after the other; a bit per field says whether it is set. A pass holds
 * one entry per cache row, so the block keeps no header of its own: its capacity is what the
 * allocator gave. Every other field (an entry without layout, a name the layout lacks, or a
 * layout name set with another value type) is a (name, value) pair in one of three lists kept
 * only when needed. Either way each value type has its own names: setting a name in one type
 * leaves the others untouched.
 *
 * The layout's rooted field, set to a path strictly below a shared root ("<root>/..."), holds
 * only what follows "<root>/" and the root's number; the reads that give a copy add the root
 * again, those that give a view (findText, layoutText) first give the field its whole value back,
 * so that even a const entry is not to be read from two threads at once.
 */
class DVEntryFields
{
public:
    explicit DVEntryFields(const DVEntryLayout *layout = nullptr) : m_layout(layout) {}
    DVEntryFields(const DVEntryFields &other);
    DVEntryFields &operator=(const DVEntryFields &other);
    ~DVEntryFields();

    const DVEntryLayout *layout() const { return m_layout; }

    /// The text value as a copy, or none when the entry has no such text field.
    std::optional<std::string> getText(const std::string &name) const;
    /// The value as a view, valid until a field is set or the entry is destroyed.
    std::optional<std::string_view> findText(const std::string &name) const;
    std::optional<int32_t> findInt32(const std::string &name) const;
    std::optional<int64_t> findInt64(const std::string &name) const;
    void setText(const std::string &name, std::string_view value);
    void setInt32(const std::string &name, int32_t value);
    void setInt64(const std::string &name, int64_t value);
    bool has(const std::string &name) const;

    /// As the setters, for a name that internFieldName gave (the store's row reading).
    void setText(const std::string *interned, std::string_view value);
    void setInt32(const std::string *interned, int32_t value);
    void setInt64(const std::string *interned, int64_t value);

    /// One value of a row for loadRow: field is a layout index; text for a text field, number
    /// for a number field.
    struct RowValue
    {
        int field;
        std::string_view text;
        int64_t number;
    };
    /// Sets the layout fields of values at once (one allocation, with room for spare more text
    /// bytes); other fields keep their values.
    void loadRow(const RowValue *values, std::size_t count, std::size_t spare = 0);
    /// The value of a text field of the layout by its index (DVEntryLayout::find), "" when unset:
    /// for reads too frequent to search the field by name.
    std::string_view layoutText(int index) const
    {
        if (!isSet(index))
            return std::string_view();
        if (index == m_layout->rootedField() && rootOf() != 0)
            holdWhole();
        return textAt(index);
    }

    /// The value of a text field of the layout (as layoutText) in the two parts it is held in:
    /// its shared root followed by "/", or "", and the rest; the view of neither rewrites the
    /// entry. Valid until a field is set or the entry is destroyed.
    std::pair<std::string_view, std::string_view> layoutTextParts(int index) const;

    /// Eight bits an entry class may keep for itself; 0 in a new entry and in a copy.
    uint8_t tag() const { return static_cast<uint8_t>((m_present & kTagMask) >> kTagShift); }
    void setTag(uint8_t tag) { m_present = (m_present & ~kTagMask) | (uint64_t(tag) << kTagShift); }

    /// Calls visit(name, value) for every text field, or for every number field of type, in
    /// name order.
    template <class Visit>
    void forEachText(Visit visit) const;
    template <class Visit>
    void forEachNumber(FieldType type, Visit visit) const;

private:
    struct Extra
    {
        DVStoreFieldList<std::string> texts;
        DVStoreFieldList<int32_t> ints;
        DVStoreFieldList<int64_t> int64s;
    };

    // m_present: bits 0-46 the layout fields set, 47-54 the shared root of the rooted field
    // (its number plus one; 0: held whole), 55-62 the tag, 63 32-bit text ends.
    static constexpr int kRootShift = 47;
    static constexpr uint64_t kRootMask = uint64_t(0xFF) << kRootShift;
    static constexpr int kTagShift = 55;
    static constexpr uint64_t kTagMask = uint64_t(0xFF) << kTagShift;
    static constexpr uint64_t kWideEnds = uint64_t(1) << 63;

    bool isSet(int index) const { return index >= 0 && (m_present >> index) & 1u; }
    uint8_t rootOf() const { return static_cast<uint8_t>((m_present & kRootMask) >> kRootShift); }
    void setRoot(uint8_t root) const
    {
        m_present = (m_present & ~kRootMask) | (uint64_t(root) << kRootShift);
    }
    /// The rooted field's value with its root, whichever form it is held in.
    std::string wholeRootedText() const;
    /// Gives the rooted field its whole value back in the block.
    void holdWhole() const;
    bool wideEnds() const { return (m_present & kWideEnds) != 0; }
    int findLayout(const std::string &name, FieldType type) const
    {
        return m_layout ? m_layout->find(name, type) : -1;
    }
    int findLayout(const std::string *interned, FieldType type) const;
    Extra &extra();

    /// The bytes held for a text field (below its root for a rooted value).
    std::string_view textAt(int index) const;
    int64_t numberAt(int index) const;
    /// Sets a text field; a rooted field's value below a shared root is held below it.
    void setTextAt(int index, std::string_view value);
    /// Stores the bytes of a text field as they are.
    void storeTextAt(int index, std::string_view value) const;
    void setNumberAt(int index, int64_t value);
    /// The block with room for textBytes bytes of text; values kept.
    void reserveText(std::size_t textBytes) const;
    std::size_t textBytes() const;
    /// The end offset of text slot (relative to the first text byte).
    uint32_t endAt(std::size_t slot) const;
    void setEndAt(std::size_t slot, uint32_t end) const;
    std::size_t headerBytes() const { return headerSize(*m_layout, wideEnds()); }
    char *textBase() const { return m_block + headerBytes(); }
    static std::size_t headerSize(const DVEntryLayout &layout, bool wide)
    {
        return layout.numberBytes() + layout.texts() * (wide ? sizeof(uint32_t) : sizeof(uint16_t));
    }

    // A view read of a rooted field rewrites the block and the root bits, hence mutable.
    const DVEntryLayout *m_layout;
    mutable uint64_t m_present = 0;   // fields set, root, tag, kWideEnds (above)
    mutable char *m_block = nullptr;  // numbers, text ends, texts
    std::unique_ptr<Extra> m_extra;
};

/// A store entry: a bag of named fields of three value types (text, int32, int64). Which type a
/// field has is fixed by the field's definition; setting a name in one type leaves the others
/// untouched. Absent values read as "" (text) or -1 (int32, int64). Entry classes with a layout
/// keep its fields in slots of their own (see DVEntryFields).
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
        return m_fields.getText(key).value_or(std::string());
    }
    void setStringProperty(const std::string &key, const std::string &value)
    {
        std::lock_guard<Mutex> guard(m_lock);
        m_fields.setText(key, value);
    }

    /// The stored text value, or none when the entry has no such text field. The view is valid
    /// until a property of the entry is set or the entry is destroyed.
    std::optional<std::string_view> findStringProperty(const std::string &key) const
    {
        std::lock_guard<Mutex> guard(m_lock);
        return m_fields.findText(key);
    }
    /// The stored int32 or int64 value, or none when the entry has no such field of that type.
    std::optional<int32_t> findIntProperty(const std::string &key) const
    {
        std::lock_guard<Mutex> guard(m_lock);
        return m_fields.findInt32(key);
    }
    std::optional<int64_t> findInt64Property(const std::string &key) const
    {
        std::lock_guard<Mutex> guard(m_lock);
        return m_fields.findInt64(key);
    }

    int32_t getIntProperty(const std::string &key) const
    {
        std::lock_guard<Mutex> guard(m_lock);
        return m_fields.findInt32(key).value_or(-1);
    }
    void setIntProperty(const std::string &key, int32_t value)
    {
        std::lock_guard<Mutex> guard(m_lock);
        m_fields.setInt32(key, value);
    }

    int64_t getInt64Property(const std::string &key) const
    {
        std::lock_guard<Mutex> guard(m_lock);
        return m_fields.findInt64(key).value_or(-1);
    }
    void setInt64Property(const std::string &key, int64_t value)
    {
        std::lock_guard<Mutex> guard(m_lock);
        m_fields.setInt64(key, value);
    }

    /// True when the entry holds the key with any value type.
    bool hasProperty(const std::string &key) const
    {
        std::lock_guard<Mutex> guard(m_lock);
        return m_fields.has(key);
    }

    /// For the stores' row reading: the layout, the setters by interned name and the setter of
    /// a whole row of layout fields.
    const DVEntryLayout *getLayout() const { return m_fields.layout(); }
    void setStringField(const std::string *name, const char *text, std::size_t size)
    {
        std::lock_guard<Mutex> guard(m_lock);
        m_fields.setText(name, std::string_view(text, size));
    }
    void setIntField(const std::string *name, int32_t value)
    {
        std::lock_guard<Mutex> guard(m_lock);
        m_fields.setInt32(name, value);
    }
    void setInt64Field(const std::string *name, int64_t value)
    {
        std::lock_guard<Mutex> guard(m_lock);
        m_fields.setInt64(name, value);
    }
    void loadRow(const DVEntryFields::RowValue *values, std::size_t count, std::size_t spare = 0)
    {
        std::lock_guard<Mutex> guard(m_lock);
        m_fields.loadRow(values, count, spare);
    }
    /// See DVEntryFields::layoutText; index must be a text field of getLayout().
    std::string_view layoutText(int index) const
    {
        std::lock_guard<Mutex> guard(m_lock);
        return m_fields.layoutText(index);
    }
    /// See DVEntryFields::layoutTextParts.
    std::pair<std::string_view, std::string_view> layoutTextParts(int index) const
    {
        std::lock_guard<Mutex> guard(m_lock);
        return m_fields.layoutTextParts(index);
    }

protected:
    /// An entry whose layout fields keep slots of their own; layout outlives the entry.
    explicit DVStoreEntryTmpl(const DVEntryLayout *layout) : m_fields(layout) {}
    DVStoreEntryTmpl(const DVStoreEntryTmpl &) = default;
    DVStoreEntryTmpl &operator=(const DVStoreEntryTmpl &) = default;

    /// Calls visit(name, value) for every field of one value type, in name order.
    template <class Visit>
    void forEachText(Visit visit) const { m_fields.forEachText(visit); }
    template <class Visit>
    void forEachNumber(FieldType type, Visit visit) const { m_fields.forEachNumber(type, visit); }

    /// See DVEntryFields::tag.
    uint8_t fieldsTag() const { return m_fields.tag(); }
    void setFieldsTag(uint8_t tag) { m_fields.setTag(tag); }

private:
    DVEntryFields m_fields;
    [[no_unique_address]] mutable Mutex m_lock;   // FakeMutex takes no room
};

/// The entry type every store reads and writes.
using DVStoreEntry = DVStoreEntryTmpl<FakeMutex>;

// ---- DVEntryFields reads (inline: the lists of a pass order their items by a text field) ---

inline uint32_t DVEntryFields::endAt(std::size_t slot) const
{
    const char *at = m_block + m_layout->numberBytes();
    if (wideEnds()) {
        uint32_t end;
        std::memcpy(&end, at + slot * sizeof(end), sizeof(end));
        return end;
    }
    uint16_t end;
    std::memcpy(&end, at + slot * sizeof(end), sizeof(end));
    return end;
}

inline std::string_view DVEntryFields::textAt(int index) const
{
    const std::size_t slot = m_layout->field(index).slot;
    const uint32_t start = slot ? endAt(slot - 1) : 0;
    return std::string_view(textBase() + start, endAt(slot) - start);
}

// ---- DVEntryFields visits -------------------------------------------------------------------

template <class Visit>
void DVEntryFields::forEachText(Visit visit) const
{
    // Layout fields and extra fields merged by name; a name is in one of them only.
    std::vector<std::pair<const std::string *, std::string_view>> fields;
    std::string rooted;
    if (m_layout)
        for (const uint8_t index : m_layout->byName()) {
            if (m_layout->field(index).type != FieldType::Text || !isSet(index))
                continue;
            if (index == m_layout->rootedField() && rootOf() != 0) {
                rooted = wholeRootedText();
                fields.emplace_back(m_layout->field(index).name, rooted);
            } else {
                fields.emplace_back(m_layout->field(index).name, textAt(index));
            }
        }
    const std::size_t fromLayout = fields.size();
    if (m_extra)
        for (const auto &field : m_extra->texts)
            fields.emplace_back(field.first, field.second);
    std::inplace_merge(fields.begin(), fields.begin() + fromLayout, fields.end(),
                       [](const auto &a, const auto &b) { return *a.first < *b.first; });
    for (const auto &field : fields)
        visit(*field.first, field.second);
}

template <class Visit>
void DVEntryFields::forEachNumber(FieldType type, Visit visit) const
{
    std::vector<std::pair<const std::string *, int64_t>> fields;
    if (m_layout)
        for (const uint8_t index : m_layout->byName())
            if (m_layout->field(index).type == type && isSet(index))
                fields.emplace_back(m_layout->field(index).name, numberAt(index));
    const std::size_t fromLayout = fields.size();
    if (m_extra && type == FieldType::Int32)
        for (const auto &field : m_extra->ints)
            fields.emplace_back(field.first, field.second);
    if (m_extra && type == FieldType::Int64)
        for (const auto &field : m_extra->int64s)
            fields.emplace_back(field.first, field.second);
    std::inplace_merge(fields.begin(), fields.begin() + fromLayout, fields.end(),
                       [](const auto &a, const auto &b) { return *a.first < *b.first; });
    for (const auto &field : fields)
        visit(*field.first, field.second);
}

} // namespace Nembrik
