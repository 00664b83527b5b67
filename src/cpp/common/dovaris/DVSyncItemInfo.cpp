#include "dovaris/DVSyncItemInfo.h"

namespace Nembrik {

DVSyncItemInfo *DVSyncItemInfo::clone() const
{
    auto *copy = new DVSyncItemInfo(*this);
    if (hasProperty("remote_item_url")) {
        // A relative URL without "url" has no full form; keeping it avoids wiping the stored
        // value on the next update written from this clone.
        const std::string full = getFullUrl("remote_item_url");
        if (!full.empty())
            copy->setRemoteItemUrl(full);
    }
    return copy;
}

std::string DVSyncItemInfo::getFullUrl(const std::string &key) const
{
    const std::string value = getStringProperty(key);
    if (value.empty())
        return std::string();
    if (value.size() >= 3 && value.find("://") != std::string::npos)
        return value;
    const std::string base = getUrl();
    return base.empty() ? std::string() : base + value;
}

bool DVSyncItemInfo::hasLocalItem() const
{
    const std::string luid = getLuid();
    if (luid == std::to_string(getId()))
        return !getLocalItemPath().empty();
    return !luid.empty();
}

bool DVSyncItemInfo::isOnServer() const
{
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
    default: break;
    }
    setValidationStatus(static_cast<int32_t>(status));
}

} // namespace Nembrik
