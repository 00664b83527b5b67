#pragma once

#include <string>
#include <vector>

namespace Nembrik {

/// The item ids one source reported as changed, each list in reply order.
struct ChangedItemIds {
    std::vector<std::string> newIds;
    std::vector<std::string> deletedIds; // "D" then "S"
    std::vector<std::string> updatedIds;
    std::vector<std::string> lockedIds;
};

/// Every source of one change reply.
struct GetChangesResponse {
    ChangedItemIds media;        // "picture", "video", "audio" and "file", in this order
    bool profileChanged = false; // the reply announced a profile change
    ChangedItemIds links;        // source "link": link ids
    ChangedItemIds folders;      // source "folder"
    ChangedItemIds contacts;     // source "contact"
};

} // namespace Nembrik
