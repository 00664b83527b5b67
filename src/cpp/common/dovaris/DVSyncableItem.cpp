/*
 * Supplies what file and folder records share: the table of common fields, the conversion of
 * stored milliseconds to seconds, and a one-line dump for logs. The dump walks the fields by type,
 * text first and then the two integer widths, and masks the private text values on the way.
 */
#include "dovaris/DVSyncableItem.h"

#include "utils/LogUtils.h"

namespace Nembrik {

namespace {

int64_t msToSeconds(int64_t ms)
{
    // The absent value -1 becomes 0. Otherwise 1999 gives 1 and -1999 gives -1.
    return ms == -1 ? 0 : ms / 1000;   // integer division truncates toward zero
}

bool isPrivateField(const std::string &key)
{
    // A new text field that reveals a user's file names must be added here, or dump() writes it in
    // clear.
    return key == "local_item_path" || key == "name";
}

} // namespace

const DVEntryLayout &DVSyncableItem::layout()
{
    using T = FieldType;
    static const DVEntryLayout fields({
        {"id", T::Int32}, {"luid", T::Text}, {"guid", T::Text}, {"name", T::Text},
        {"size", T::Int64}, {"creation_date", T::Int64}, {"modification_date", T::Int64},
        {"content_type", T::Text}, {"status", T::Int32}, {"server_last_update", T::Int64},
        {"parent_guid", T::Text}, {"local_item_path", T::Text},
        {"server_modification_date", T::Int64},
    }, "local_item_path");
    return fields;
}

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
    // The value arrives as a view, so it is copied into a string only for the masking call.
    forEachText([&out](const std::string &name, std::string_view value) {
        out << name << " = ";
        if (isPrivateField(name))
            out << LogUtils::obfuscatePath(std::string(value));
        else
            out << value;
        out << ", ";
    });
    out << "] int32 fields [";
    forEachNumber(FieldType::Int32, [&out](const std::string &name, int64_t value) {
        out << name << " = " << value << ", ";
    });
    out << "] int64 fields [";
    forEachNumber(FieldType::Int64, [&out](const std::string &name, int64_t value) {
        out << name << " = " << value << ", ";
    });
    out << "] ";
}

} // namespace Nembrik
