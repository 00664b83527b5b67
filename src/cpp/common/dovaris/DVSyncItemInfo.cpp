/*
 * Holds the field table of a file record and the rules that read several of its fields together.
 * The table fixes which keys exist and their types, and the getters and setters used below work on
 * those keys. The URL rule joins a relative address to "url", and clone() applies it so that a
 * copy carries its full address. The state checks combine luid, guid, local path and status, with
 * isSynced() building on hasLocalItem().
 */
#include "dovaris/DVSyncItemInfo.h"

namespace Nembrik {

const DVEntryLayout &DVSyncItemInfo::layout()
{
    using T = FieldType;
    // Built once, on the first call, and kept until the program ends. The constructor passes its
    // address to the base class, so it must outlive the records.
    static const DVEntryLayout fields({
        {"id", T::Int32}, {"luid", T::Text}, {"guid", T::Text}, {"name", T::Text},
        {"size", T::Int64}, {"creation_date", T::Int64}, {"modification_date", T::Int64},
        {"content_type", T::Text}, {"status", T::Int32}, {"server_last_update", T::Int64},
        {"url", T::Text}, {"parent_guid", T::Text}, {"remote_item_url", T::Text},
        {"num_upload_failures", T::Int32}, {"local_item_path", T::Text},
        {"remote_item_etag", T::Text}, {"local_item_etag", T::Text},
        {"validation_status", T::Int32}, {"parent_folder_id", T::Int32},
        {"server_modification_date", T::Int64}, {"checksum", T::Text},
    }, "local_item_path");
    return fields;
}

DVSyncItemInfo *DVSyncItemInfo::clone() const
{
    auto *copy = new DVSyncItemInfo(*this);
    if (hasProperty("remote_item_url")) {
        // A relative URL without "url" has no full form; keeping it avoids wiping the stored
        // value on the next update written from this clone.
        const std::string full = getFullUrl("remote_item_url");
        // The setter writes to the copy only; the source record keeps its relative value.
        copy->setRemoteItemUrl(full.empty() ? getStoredRemoteItemUrl() : full);
    }
    return copy;
}

std::string DVSyncItemInfo::getFullUrl(const std::string &key) const
{
    // The virtual getter is used for this key because a derived record may keep the address
    // outside its fields.
    const std::string value =
        key == "remote_item_url" ? getStoredRemoteItemUrl() : getStringProperty(key);
    if (value.empty())
        return std::string();
    if (value.size() >= 3 && value.find("://") != std::string::npos)
        return value;
    const std::string base = getUrl();
    // The parts are joined with no separator: "base/" and "f1" give "base/f1", but "base" and "f1"
    // give "basef1".
    return base.empty() ? std::string() : base + value;
}

bool DVSyncItemInfo::hasLocalItem() const
{
    const std::string luid = getLuid();
    // With id 7 and luid "7" the luid proves nothing about a local file, so the path decides. An
    // empty luid never equals the id text and ends in false below.
    if (luid == std::to_string(getId()))
        return !getLocalItemPath().empty();
    return !luid.empty();
}

bool DVSyncItemInfo::isOnServer() const
{
    // An absent status reads as -1, so a record with a guid and no status counts as on the server.
    return !getGuid().empty() && getStatus() != static_cast<int32_t>(EItemInfoStatus::UploadPending);
}

bool DVSyncItemInfo::isSynced() const
{
    const int32_t status = getStatus();
    return hasLocalItem() && !getGuid().empty()
           && status != static_cast<int32_t>(EItemInfoStatus::UploadPending)
           && status != static_cast<int32_t>(EItemInfoStatus::WrittenLocally);
}

void DVSyncItemInfo::setValidationStatusCode(char code)
{
    ItemValidationStatus status = ItemValidationStatus::None;
    switch (code) {
    case 'V': status = ItemValidationStatus::Scanning; break;
    case 'U': status = ItemValidationStatus::Accepted; break;
    case 'C': status = ItemValidationStatus::Copyrighted; break;
    case 'I': status = ItemValidationStatus::Illicit; break;
    case 'X': status = ItemValidationStatus::VirusFound; break;
    case 'A': status = ItemValidationStatus::Awaiting; break;
    case 'F': status = ItemValidationStatus::UploadFailed; break;
    // An unknown letter, including a lower-case one, stores -1 over any earlier verdict.
    default: break;
    }
    setValidationStatus(static_cast<int32_t>(status));
}

} // namespace Nembrik
