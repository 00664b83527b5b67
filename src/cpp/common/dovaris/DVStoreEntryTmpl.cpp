/*
 * Keeps an entry's named values in one packed heap block, addressed through a layout that gives a
 * name and type a fixed index and slot. Setters look the name up in the layout and write into the
 * block, or put the value in the extra lists when the layout has no match; reads take the same
 * path. Writes to the block go through reserveText or loadRow, which own its size and the width of
 * its text ends. The presence word must stay in step with the block, since it holds both that
 * width and the root number of the rooted field.
 */
#include "dovaris/DVStoreEntryTmpl.h"

#include "utils/SharedRoots.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <unordered_set>

namespace Nembrik {

// The set keeps its strings in nodes, so a returned pointer stays valid when later names make it
// rehash. A name already present yields the pointer given the first time.
const std::string *internFieldName(const std::string &name)
{
    static std::mutex lock;
    static auto *names = new std::unordered_set<std::string>();   // outlives every entry
    std::lock_guard<std::mutex> guard(lock);
    return &*names->insert(name).first;
}

// ---- layout ---------------------------------------------------------------------------------

DVEntryLayout::DVEntryLayout(std::initializer_list<std::pair<const char *, FieldType>> fields,
                             const char *rootedField)
{
    // The index of a field is also its bit in the presence word, where the root number starts at
    // bit 47.
    assert(fields.size() <= 47);
    std::size_t int64s = 0;
    for (const auto &field : fields)
        int64s += field.second == FieldType::Int64;
    // Int32 slots start after the last int64 slot, so the int64s are counted first. With two int64
    // fields and one int32 field the offsets are 0, 8 and 16, and the number part takes 20 bytes.
    std::size_t nextInt64 = 0;
    std::size_t nextInt32 = int64s * sizeof(int64_t);
    for (const auto &field : fields) {
        Field entry{internFieldName(field.first), field.second, 0};
        switch (field.second) {
        case FieldType::Text: entry.slot = static_cast<uint16_t>(m_texts++); break;
        case FieldType::Int64:
            entry.slot = static_cast<uint16_t>(nextInt64);
            nextInt64 += sizeof(int64_t);
            break;
        case FieldType::Int32:
            entry.slot = static_cast<uint16_t>(nextInt32);
            nextInt32 += sizeof(int32_t);
            break;
        }
        m_fields.push_back(entry);
    }
    m_numberBytes = nextInt32;
    // Field indices keep the declaration order, which callers and presence bits rely on; only this
    // side list is sorted, for the binary search in find and the visits in name order.
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        m_byName.push_back(static_cast<uint8_t>(i));
    std::sort(m_byName.begin(), m_byName.end(),
              [this](uint8_t a, uint8_t b) { return *m_fields[a].name < *m_fields[b].name; });
    if (rootedField != nullptr) {
        m_rootedField = find(rootedField, FieldType::Text);
        assert(m_rootedField >= 0);
    }
}

// Names are unique in a layout, so the one candidate decides. A name declared with another type
// gives -1, which sends the value to the extra lists.
int DVEntryLayout::find(const std::string &name, FieldType type) const
{
    const auto it = std::lower_bound(m_byName.begin(), m_byName.end(), name,
                                     [this](uint8_t index, const std::string &key) {
                                         return *m_fields[index].name < key;
                                     });
    if (it == m_byName.end() || *m_fields[*it].name != name || m_fields[*it].type != type)
        return -1;
    return *it;
}

// ---- fields ---------------------------------------------------------------------------------

// The block: the number slots, one end offset per text (relative to the first text byte;
// uint16 below kNarrowLimit text bytes, else uint32), the text bytes. All accesses are memcpy,
// so nothing in the block needs alignment.
namespace {

// The largest end offset 16 bits can hold: 65535 text bytes still use narrow ends, 65536 need wide
// ones.
constexpr std::size_t kNarrowLimit = 0xFFFF;

char *allocate(std::size_t bytes)
{
    // malloc may return null for zero bytes, which would look like a failure, so at least one byte
    // is asked for. The block must come from malloc because it is later passed to realloc,
    // malloc_usable_size and free.
    char *block = static_cast<char *>(std::malloc(bytes ? bytes : 1));
    if (!block)
        throw std::bad_alloc();
    return block;
}

} // namespace

// The copied presence word carries the width flag and the root number, so the raw bytes of the
// block mean the same in the copy. The new block has no room beyond what is used, apart from what
// the allocator adds.
DVEntryFields::DVEntryFields(const DVEntryFields &other)
    : m_layout(other.m_layout), m_present(other.m_present & ~kTagMask)
{
    if (other.m_block) {
        const std::size_t bytes = other.headerBytes() + other.textBytes();
        m_block = allocate(bytes);
        std::memcpy(m_block, other.m_block, bytes);
    }
    if (other.m_extra)
        m_extra = std::make_unique<Extra>(*other.m_extra);
}

DVEntryFields &DVEntryFields::operator=(const DVEntryFields &other)
{
    if (this != &other) {
        // Allocation happens in the copy, before this entry changes, so a bad_alloc leaves it as
        // it was. The old block and lists go away with the copy. The tag becomes 0, as the copy
        // constructor clears it.
        DVEntryFields copy(other);
        std::swap(m_layout, copy.m_layout);
        std::swap(m_present, copy.m_present);
        std::swap(m_block, copy.m_block);
        std::swap(m_extra, copy.m_extra);
    }
    return *this;
}

DVEntryFields::~DVEntryFields()
{
    std::free(m_block);
}

DVEntryFields::Extra &DVEntryFields::extra()
{
    if (!m_extra)
        m_extra = std::make_unique<Extra>();
    return *m_extra;
}

int DVEntryFields::findLayout(const std::string *interned, FieldType type) const
{
    return m_layout ? m_layout->find(*interned, type) : -1;
}

// The width comes from the presence word, so reserveText must have switched to wide ends before an
// offset above 65535 is stored; the cast would cut it off.
void DVEntryFields::setEndAt(std::size_t slot, uint32_t end) const
{
    char *at = m_block + m_layout->numberBytes();
    if (wideEnds()) {
        std::memcpy(at + slot * sizeof(end), &end, sizeof(end));
        return;
    }
    const uint16_t narrow = static_cast<uint16_t>(end);
    std::memcpy(at + slot * sizeof(narrow), &narrow, sizeof(narrow));
}

std::size_t DVEntryFields::textBytes() const
{
    // Texts lie without gaps in slot order, so the end of the last one is the total.
    return m_block && m_layout->texts() ? endAt(m_layout->texts() - 1) : 0;
}

// Needs an existing block, so callers check isSet first. An int32 is sign-extended: a stored -1
// comes back as -1.
int64_t DVEntryFields::numberAt(int index) const
{
    const DVEntryLayout::Field &field = m_layout->field(index);
    const char *slot = m_block + field.slot;
    if (field.type == FieldType::Int32) {
        int32_t value;
        std::memcpy(&value, slot, sizeof(value));
        return value;
    }
    int64_t value;
    std::memcpy(&value, slot, sizeof(value));
    return value;
}

void DVEntryFields::reserveText(std::size_t bytes) const
{
    // Once wide, the ends stay wide here even if the texts shrink; loadRow chooses the width anew.
    const bool wide = wideEnds() || bytes > kNarrowLimit;
    if (!m_block) {
        const std::size_t header = headerSize(*m_layout, wide);
        m_block = allocate(header + bytes);
        // Zeroed ends make each text empty and zeroed slots make each number 0, so the header can
        // be read before any field is set. The text bytes stay uninitialized.
        std::memset(m_block, 0, header);
        m_present = wide ? (m_present | kWideEnds) : (m_present & ~kWideEnds);
        return;
    }
    if (wide == wideEnds() && ::malloc_usable_size(m_block) >= headerBytes() + bytes)
        return;
    // Exact growth (to 8 bytes): entries are held by the ten thousand and rewritten rarely.
    const std::size_t capacity = (bytes + 7) / 8 * 8;
    // With the width unchanged the header keeps its size, so realloc's plain copy keeps all
    // offsets right. If it fails, the old block is still owned and intact.
    if (wide == wideEnds()) {
        char *grown = static_cast<char *>(std::realloc(m_block, headerBytes() + capacity));
        if (!grown)
            throw std::bad_alloc();
        m_block = grown;
        return;
    }
    // The texts outgrow 16-bit ends: the same values in a block with 32-bit ones.
    const std::size_t texts = m_layout->texts();
    const std::size_t used = textBytes();
    // Ends grow from 2 to 4 bytes each, so the text bytes start later: with three texts, 6 bytes
    // further. The parts are therefore copied one by one.
    char *block = allocate(headerSize(*m_layout, true) + capacity);
    std::memcpy(block, m_block, m_layout->numberBytes());
    for (std::size_t slot = 0; slot < texts; ++slot) {
        const uint32_t end = endAt(slot);
        std::memcpy(block + m_layout->numberBytes() + slot * sizeof(end), &end, sizeof(end));
    }
    std::memcpy(block + headerSize(*m_layout, true), textBase(), used);
    std::free(m_block);
    m_block = block;
    // Set last, because endAt, textBytes and textBase above read the old block and take its width
    // from this flag.
    m_present |= kWideEnds;
}

// Builds a separate string and leaves the entry as it is, so getText can use it without moving the
// block.
std::string DVEntryFields::wholeRootedText() const
{
    const std::string_view held = textAt(m_layout->rootedField());
    if (rootOf() == 0)
        return std::string(held);
    const std::string &root = SharedRoots::root(rootOf());
    std::string whole;
    whole.reserve(root.size() + 1 + held.size());
    whole.append(root).append(1, '/').append(held);
    return whole;
}

std::pair<std::string_view, std::string_view> DVEntryFields::layoutTextParts(int index) const
{
    // An index of -1 counts as unset, so a failed find can be passed straight in.
    if (!isSet(index))
        return {};
    if (index == m_layout->rootedField() && rootOf() != 0)
        return {SharedRoots::head(rootOf()), textAt(index)};
    return {std::string_view(), textAt(index)};
}

void DVEntryFields::holdWhole() const
{
    // The whole value is built before the block is rewritten, and the root is cleared after it is
    // stored. With the root number left in place, the next read would put the root in front a
    // second time.
    const std::string whole = wholeRootedText();
    storeTextAt(m_layout->rootedField(), whole);
    setRoot(0);
}

void DVEntryFields::setTextAt(int index, std::string_view value)
{
    if (index != m_layout->rootedField()) {
        storeTextAt(index, value);
        return;
    }
    // With a shared root "/data/x" of 7 characters, "/data/x/a.txt" is stored from position 8 as
    // "a.txt", plus the root's number. The number is set after the store, so if that throws, the
    // old text still goes with its old root.
    const uint8_t root = SharedRoots::below(value);
    storeTextAt(index, root == 0 ? value : value.substr(SharedRoots::root(root).size() + 1));
    setRoot(root);
}

// Replaces one text and shifts those behind it. For "ab", "cde", "f" the ends are 2, 5, 6; putting
// five bytes in slot 1 reserves 6 - 3 + 5 = 8, moves "f" from 5 to 7 and leaves the ends 2, 7, 8.
void DVEntryFields::storeTextAt(int index, std::string_view value) const
{
    // The value may lie in this block, which the growth below may move.
    std::string own;
    if (m_block && value.data() >= m_block
        && value.data() < m_block + ::malloc_usable_size(m_block)) {
        own.assign(value);
        value = own;
    }
    const std::size_t slot = m_layout->field(index).slot;
    const std::size_t total = textBytes();
    const std::size_t start = m_block && slot ? endAt(slot - 1) : 0;
    const std::size_t oldSize = m_block ? endAt(slot) - start : 0;
    // Offsets are relative to the first text byte and survive this call, but pointers don't: the
    // block may move and its header may widen, so the base is taken afterwards.
    reserveText(total - oldSize + value.size());
    char *base = textBase();
    // The tail may overlap its new place, hence memmove. It must move before the new value is
    // written over it.
    std::memmove(base + start + value.size(), base + start + oldSize, total - start - oldSize);
    if (!value.empty())
        std::memcpy(base + start, value.data(), value.size());
    // Signed, as a shorter value moves the later ends down. The loop includes the slot itself,
    // whose own end moves too.
    const int64_t delta = static_cast<int64_t>(value.size()) - static_cast<int64_t>(oldSize);
    for (std::size_t i = slot; i < m_layout->texts(); ++i)
        setEndAt(i, static_cast<uint32_t>(endAt(i) + delta));
    m_present |= uint64_t(1) << index;
}

void DVEntryFields::setNumberAt(int index, int64_t value)
{
    // Asks for no more text than there is; it only makes sure a block exists when a number is the
    // first value set.
    reserveText(textBytes());
    const DVEntryLayout::Field &field = m_layout->field(index);
    char *slot = m_block + field.slot;
    if (field.type == FieldType::Int32) {
        const int32_t narrow = static_cast<int32_t>(value);
        std::memcpy(slot, &narrow, sizeof(narrow));
    } else {
        std::memcpy(slot, &value, sizeof(value));
    }
    m_present |= uint64_t(1) << index;
}

std::optional<std::string> DVEntryFields::getText(const std::string &name) const
{
    const int index = findLayout(name, FieldType::Text);
    // An unset layout field ends the search: the setters send this name and type to the block, so
    // the extra lists can't hold it.
    if (index >= 0) {
        if (!isSet(index))
            return std::nullopt;
        if (index == m_layout->rootedField())
            return wholeRootedText();
        return std::string(textAt(index));
    }
    if (const std::string *value = m_extra ? m_extra->texts.find(name) : nullptr)
        return *value;
    return std::nullopt;
}

std::optional<std::string_view> DVEntryFields::findText(const std::string &name) const
{
    const int index = findLayout(name, FieldType::Text);
    // layoutText may rewrite the block here to give a rooted field as one contiguous view, which
    // getText avoids by copying.
    if (index >= 0)
        return isSet(index) ? std::optional<std::string_view>(layoutText(index)) : std::nullopt;
    if (const std::string *value = m_extra ? m_extra->texts.find(name) : nullptr)
        return std::string_view(*value);
    return std::nullopt;
}

std::optional<int32_t> DVEntryFields::findInt32(const std::string &name) const
{
    const int index = findLayout(name, FieldType::Int32);
    if (index >= 0) {
        if (!isSet(index))
            return std::nullopt;
        return static_cast<int32_t>(numberAt(index));
    }
    if (const int32_t *value = m_extra ? m_extra->ints.find(name) : nullptr)
        return *value;
    return std::nullopt;
}

std::optional<int64_t> DVEntryFields::findInt64(const std::string &name) const
{
    const int index = findLayout(name, FieldType::Int64);
    if (index >= 0) {
        if (!isSet(index))
            return std::nullopt;
        return numberAt(index);
    }
    if (const int64_t *value = m_extra ? m_extra->int64s.find(name) : nullptr)
        return *value;
    return std::nullopt;
}

void DVEntryFields::setText(const std::string &name, std::string_view value)
{
    const int index = findLayout(name, FieldType::Text);
    if (index >= 0)
        setTextAt(index, value);
    else
        extra().texts.set(name, std::string(value));
}

void DVEntryFields::setInt32(const std::string &name, int32_t value)
{
    const int index = findLayout(name, FieldType::Int32);
    if (index >= 0)
        setNumberAt(index, value);
    else
        extra().ints.set(name, value);
}

void DVEntryFields::setInt64(const std::string &name, int64_t value)
{
    const int index = findLayout(name, FieldType::Int64);
    if (index >= 0)
        setNumberAt(index, value);
    else
        extra().int64s.set(name, value);
}

void DVEntryFields::setText(const std::string *interned, std::string_view value)
{
    const int index = findLayout(interned, FieldType::Text);
    if (index >= 0)
        setTextAt(index, value);
    else
        extra().texts.set(interned, std::string(value));
}

void DVEntryFields::setInt32(const std::string *interned, int32_t value)
{
    const int index = findLayout(interned, FieldType::Int32);
    if (index >= 0)
        setNumberAt(index, value);
    else
        extra().ints.set(interned, value);
}

void DVEntryFields::setInt64(const std::string *interned, int64_t value)
{
    const int index = findLayout(interned, FieldType::Int64);
    if (index >= 0)
        setNumberAt(index, value);
    else
        extra().int64s.set(interned, value);
}

bool DVEntryFields::has(const std::string &name) const
{
    if (m_layout) {
        // The same name may be held under several types, in the layout and in the lists, so each
        // type is tried; isSet turns a find of -1 into false.
        for (const FieldType type : {FieldType::Text, FieldType::Int32, FieldType::Int64})
            if (isSet(m_layout->find(name, type)))
                return true;
    }
    return m_extra
           && (m_extra->texts.contains(name) || m_extra->ints.contains(name)
               || m_extra->int64s.contains(name));
}

// Builds a fresh block in one step instead of shifting the texts once per field. Field numbers
// must be valid layout indices, as they aren't checked. Without a layout, or with no values,
// nothing changes.
void DVEntryFields::loadRow(const RowValue *values, std::size_t count, std::size_t spare)
{
    if (!m_layout || count == 0)
        return;
    // The texts of the new block by slot: the row's where it has one, the current ones else.
    std::string_view texts[64];
    // The views still point into the old block, which must therefore live until the copy loop is
    // done. Row values go in second and replace current ones; if a field occurs twice in the row,
    // the later text wins. A slot with neither stays empty.
    const std::size_t textCount = m_layout->texts();
    for (std::size_t i = 0; i < m_layout->size(); ++i)
        if (m_layout->field(i).type == FieldType::Text && isSet(static_cast<int>(i)))
            texts[m_layout->field(i).slot] = textAt(static_cast<int>(i));
    for (std::size_t i = 0; i < count; ++i)
        if (m_layout->field(values[i].field).type == FieldType::Text)
            texts[m_layout->field(values[i].field).slot] = values[i].text;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < textCount; ++i)
        bytes += texts[i].size();

    // The spare room counts towards the width, so filling it later needs no second rewrite: 65000
    // text bytes with 1000 spare get wide ends at once.
    const bool wide = bytes + spare > kNarrowLimit;
    const std::size_t header = headerSize(*m_layout, wide);
    char *block = allocate(header + bytes + spare);
    // The number slots don't depend on the width of the ends, so they're copied as they stand; a
    // number the row doesn't set keeps its value.
    if (m_block)
        std::memcpy(block, m_block, m_layout->numberBytes());
    else
        std::memset(block, 0, m_layout->numberBytes());
    char *ends = block + m_layout->numberBytes();
    uint32_t at = 0;
    for (std::size_t i = 0; i < textCount; ++i) {
        if (!texts[i].empty())
            std::memcpy(block + header + at, texts[i].data(), texts[i].size());
        at += static_cast<uint32_t>(texts[i].size());
        if (wide) {
            std::memcpy(ends + i * sizeof(at), &at, sizeof(at));
        } else {
            const uint16_t narrow = static_cast<uint16_t>(at);
            std::memcpy(ends + i * sizeof(narrow), &narrow, sizeof(narrow));
        }
    }
    std::free(m_block);
    m_block = block;
    // Must match the new block before setNumberAt runs below, since that reads the ends and the
    // header size through this flag.
    m_present = wide ? (m_present | kWideEnds) : (m_present & ~kWideEnds);
    // A rooted value of the row is held whole.
    for (std::size_t i = 0; i < count; ++i)
        if (values[i].field == m_layout->rootedField())
            setRoot(0);
    for (std::size_t i = 0; i < count; ++i) {
        // The new block already has room for its texts, so setNumberAt writes in place without
        // reallocating.
        if (m_layout->field(values[i].field).type != FieldType::Text)
            setNumberAt(values[i].field, values[i].number);
        m_present |= uint64_t(1) << values[i].field;
    }
}

} // namespace Nembrik
