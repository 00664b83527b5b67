#pragma once

#include "dovaris/DVSyncableItem.h"

#include <cstdint>
#include <string>

namespace Nembrik {

/// The record of one folder. A new record holds type 0, access 1 (read-write), share and link
/// allowed, share type 0 and link id -1.
class DVFolderItemInfo : public DVSyncableItem
{
public:
    DVFolderItemInfo();
    ~DVFolderItemInfo() override = default;

    /// The columns of the folder store, in slots of their own.
    static const DVEntryLayout &layout();

    /// Copies all fields, then writes the five sharing fields from this record's getters, so a
    /// clone always holds "access", "share_type", "share_allowed", "link_allowed" and "link_id".
    DVFolderItemInfo *clone() const override;

    /// 1 for the account's root folder on the server (the "magic" folder), 0 for any other.
    int32_t getType() const { return getIntProperty("type"); }
    void setType(int32_t type) { setIntProperty("type", type); }
    bool isMagic() const { return getType() == 1; }
    std::string getDeviceName() const { return getStringProperty("device_name"); }
    void setDeviceName(const std::string &name) { setStringProperty("device_name", name); }
    /// 0 read-only, 1 read-write.
    int32_t getAccess() const { return getIntProperty("access"); }
    void setAccess(int32_t access) { setIntProperty("access", access); }
    /// Not 0 (an absent field, -1, reads as allowed).
    bool isShareAllowed() const { return getIntProperty("share_allowed") != 0; }
    void setShareAllowed(bool allowed) { setIntProperty("share_allowed", allowed ? 1 : 0); }
    bool isLinkAllowed() const { return getIntProperty("link_allowed") != 0; }
    void setLinkAllowed(bool allowed) { setIntProperty("link_allowed", allowed ? 1 : 0); }
    /// 0 plain, 1 shared with other users, 2 shared through a link.
    int32_t getShareType() const { return getIntProperty("share_type"); }
    void setShareType(int32_t type) { setIntProperty("share_type", type); }
    /// The folder's shared link on the server, -1 for none.
    int64_t getLinkId() const { return getInt64Property("link_id"); }
    void setLinkId(int64_t id) { setInt64Property("link_id", id); }

protected:
    DVFolderItemInfo(const DVFolderItemInfo &) = default;
};

} // namespace Nembrik
