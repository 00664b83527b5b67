#include "dovaris/DVSyncableItem.h"

#include "utils/LogUtils.h"

namespace Nembrik {

namespace {

int64_t msToSeconds(int64_t ms)
{
    return ms == -1 ? 0 : ms / 1000;   // integer division truncates toward zero
}

bool isPrivateField(const std::string &key)
{
    return key == "local_item_path" || key == "name";
}

} // namespace

int64_t DVSyncableItem::getCreationTime() const
{
    return msToSeconds(getInt64Property("creation_date"));
}

int64_t DVSyncableItem::getModificationTime() const
{
    return msToSeconds(getInt64Property("modification_date"));
}

void DVSyncableItem::dump(std::ostream &out) const
{
    out << "text fields [";
    for (const auto &field : m_strings)
        out << *field.first << " = "
            << (isPrivateField(*field.first) ? LogUtils::obfuscatePath(field.second) : field.second)
            << ", ";
    out << "] int32 fields [";
    for (const auto &field : m_ints)
        out << *field.first << " = " << field.second << ", ";
    out << "] int64 fields [";
    for (const auto &field : m_int64s)
        out << *field.first << " = " << field.second << ", ";
    out << "] ";
}

} // namespace Nembrik
