#pragma once

#include "sync/items/SyncItemTypes.h"

#include <cstdint>
#include <string>

namespace Sync {

/*
 * One view of a file or folder during a sync pass: LocalSyncItem (the disk), CacheSyncItem (the
 * cache entry of the last pass) and RemoteSyncItem (the server record of this pass). The
 * accessors are common so that scanners, filters and change builders treat all three alike.
 * Paths are absolute UTF-8 with "/" separators; times are Unix seconds.
 *
 * Items belong to the thread that runs the pass and carry no locks. Each item has one owner
 * (a list or a change); copies for another owner come from the classes' clone().
 */
class SyncItem
{
public:
    explicit SyncItem(ItemType type) : m_type(type) { }
    virtual ~SyncItem() = default;

    virtual int64_t getSize() const = 0;
    virtual void setSize(int64_t size) = 0;
    virtual std::string getPath() const = 0;
    virtual void setPath(const std::string &path) = 0;
    virtual std::string getName() const = 0;
    virtual void setName(const std::string &name) = 0;
    virtual int64_t getModificationTime() const = 0;
    virtual void setModificationTime(int64_t seconds) = 0;
    virtual int64_t getCreationTime() const = 0;
    virtual void setCreationTime(int64_t seconds) = 0;

    ItemType getType() const { return m_type; }
    bool isFile() const { return m_type == ItemType::File; }
    bool isFolder() const { return m_type == ItemType::Dir; }

    /// Set by the local change builder once a local or cache item is paired with its
    /// counterpart; false for a new item.
    void setMatched(bool matched) { m_matched = matched; }
    bool isMatched() const { return m_matched; }

protected:
    SyncItem(const SyncItem &) = default;
    SyncItem &operator=(const SyncItem &) = delete;

private:
    ItemType m_type;
    bool m_matched = false;
};

} // namespace Sync
