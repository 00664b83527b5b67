#pragma once

#include "dovaris/DVStoreEntryTmpl.h"
#include "dovaris/EItemInfoStatus.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace Nembrik {

/// Base record of every file and folder entry: typed accessors of the fields both share. Dates
/// are milliseconds since 1970 UTC except "server_last_update", which is seconds. Each getter
/// yields the absent value ("" or -1) when its key is missing; setters never remove a key.
class DVSyncableItem : public DVStoreEntry
{
public:
    DVSyncableItem() : DVStoreEntry(&layout()) {}
    ~DVSyncableItem() override = default;

    /// The fields every file and folder record has, in slots of their own.
    static const DVEntryLayout &layout();

    DVSyncableItem *clone() const override { return new DVSyncableItem(*this); }

    /// Writes the whole entry on one line without a line break:
    /// "text fields [k = v, ...] int32 fields [...] int64 fields [...] ". The values of
    /// "local_item_path" and "name" go through LogUtils::obfuscatePath, since a dump is written
    /// only to log lines.
    virtual void dump(std::ostream &out) const;

    int32_t getId() const { return getIntProperty("id"); }
    void setId(int32_t id) { setIntProperty("id", id); }
    std::string getGuid() const { return getStringProperty("guid"); }
    void setGuid(const std::string &guid) { setStringProperty("guid", guid); }
    std::string getLuid() const { return getStringProperty("luid"); }
    void setLuid(const std::string &luid) { setStringProperty("luid", luid); }
    std::string getName() const { return getStringProperty("name"); }
    void setName(const std::string &name) { setStringProperty("name", name); }
    int64_t getSize() const { return getInt64Property("size"); }
    void setSize(int64_t size) { setInt64Property("size", size); }

    /// Milliseconds, stored as passed.
    void setCreationDate(int64_t ms) { setInt64Property("creation_date", ms); }
    /// "creation_date" / 1000, truncated toward zero; 0 when absent.
    int64_t getCreationTime() const;
    /// Seconds, stored as seconds * 1000.
    void setCreationTime(int64_t seconds) { setInt64Property("creation_date", seconds * 1000); }

    int64_t getModificationDate() const { return getInt64Property("modification_date"); }
    void setModificationDate(int64_t ms) { setInt64Property("modification_date", ms); }
    int64_t getModificationTime() const;
    void setModificationTime(int64_t seconds) { setInt64Property("modification_date", seconds * 1000); }

    std::string getContentType() const { return getStringProperty("content_type"); }
    void setContentType(const std::string &type) { setStringProperty("content_type", type); }
    /// An EItemInfoStatus value, -1 when absent.
    int32_t getStatus() const { return getIntProperty("status"); }
    void setStatus(int32_t status) { setIntProperty("status", status); }
    void setStatus(EItemInfoStatus status) { setStatus(static_cast<int32_t>(status)); }
    std::string getLocalItemPath() const { return getStringProperty("local_item_path"); }
    void setLocalItemPath(const std::string &path) { setStringProperty("local_item_path", path); }
    /// Seconds.
    int64_t getServerLastUpdate() const { return getInt64Property("server_last_update"); }
    void setServerLastUpdate(int64_t seconds) { setInt64Property("server_last_update", seconds); }
    /// Milliseconds as the server sends them.
    int64_t getServerModificationDate() const { return getInt64Property("server_modification_date"); }
    void setServerModificationDate(int64_t ms) { setInt64Property("server_modification_date", ms); }
    std::string getParentGuid() const { return getStringProperty("parent_guid"); }
    void setParentGuid(const std::string &guid) { setStringProperty("parent_guid", guid); }

protected:
    explicit DVSyncableItem(const DVEntryLayout *layout) : DVStoreEntry(layout) {}
    DVSyncableItem(const DVSyncableItem &) = default;
};

} // namespace Nembrik
