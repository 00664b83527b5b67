/*
 * Defines the typed field table of folder records and sets the sharing values of new and cloned
 * ones.
 */
#include "dovaris/DVFolderItemInfo.h"

namespace Nembrik {

const DVEntryLayout &DVFolderItemInfo::layout()
{
    using T = FieldType;
    // Built once, on first use, and kept until the process ends, since the constructor hands its
    // address to each record.
    static const DVEntryLayout fields({
        {"id", T::Int32}, {"luid", T::Text}, {"guid", T::Text}, {"name", T::Text},
        {"size", T::Int64}, {"creation_date", T::Int64}, {"modification_date", T::Int64},
        {"content_type", T::Text}, {"status", T::Int32}, {"server_last_update", T::Int64},
        {"parent_guid", T::Text}, {"type", T::Int32}, {"parent_id", T::Int32},
        {"local_item_path", T::Text}, {"device_name", T::Text}, {"share_type", T::Int32},
        {"access", T::Int32}, {"share_allowed", T::Int32}, {"link_allowed", T::Int32},
        {"company", T::Int32}, {"link_id", T::Int64}, {"server_modification_date", T::Int64},
    }, "local_item_path");
    return fields;
}

DVFolderItemInfo::DVFolderItemInfo() : DVSyncableItem(&layout())
{
    setType(0);
    setAccess(1);
    setShareAllowed(true);
    setLinkAllowed(true);
    setShareType(0);
    setLinkId(-1);
}

DVFolderItemInfo *DVFolderItemInfo::clone() const
{
    auto *copy = new DVFolderItemInfo(*this);
    // Reading through the getters turns absent fields into stored ones: a missing "share_allowed"
    // reads as -1, counts as allowed and is written to the clone as 1.
    copy->setAccess(getAccess());
    copy->setShareType(getShareType());
    copy->setShareAllowed(isShareAllowed());
    copy->setLinkAllowed(isLinkAllowed());
    copy->setLinkId(getLinkId());
    return copy;
}

} // namespace Nembrik
