#pragma once

#include "sync/items/SyncItem.h"

#include <memory>
#include <string>
#include <string_view>

namespace Sync {

/*
 * An item found on the local disk. The local scanner fills path, name, size, times and the
 * hidden flag. The luid and the checksum read the disk, so each is computed on its first request
 * and kept; a failed computation is not kept and is tried again on the next request. The lazy
 * values make the getters non-thread-safe: never ask one item from two threads at once.
 */
class LocalSyncItem : public SyncItem
{
public:
    /// Empty path and name, size -1, times 0, not hidden.
    explicit LocalSyncItem(ItemType type) : SyncItem(type) { }
    ~LocalSyncItem() override = default;

    int64_t getSize() const override { return m_size; }
    void setSize(int64_t size) override { m_size = size; }
    std::string getPath() const override { return std::string(pathView()); }
    /// The path without a copy, valid until it is set again (SyncItemList orders by it).
    std::string_view pathView() const;
    void setPath(const std::string &path) override;
    std::string getName() const override;
    void setName(const std::string &name) override;
    int64_t getModificationTime() const override { return m_modificationTime; }
    void setModificationTime(int64_t seconds) override { m_modificationTime = seconds; }
    int64_t getCreationTime() const override { return m_creationTime; }
    void setCreationTime(int64_t seconds) override { m_creationTime = seconds; }

    /// Hidden on the file system (a name beginning with "."); set by the local scanner.
    void setHidden(bool hidden) { m_hidden = hidden; }
    bool isHidden() const { return m_hidden; }
    /// The file's inode as the scan read it, so that getLuid of a file needs no stat of its own;
    /// forgotten when the path changes. 0: unknown.
    void setInode(uint64_t inode) { m_inode = inode; }

    /*
     * The local identity: for a folder the id kept in its ".syncmetadata" file (which may be
     * written on the way), for a file its inode number, both as decimal text. "" when it cannot
     * be obtained, with the Warning "Cannot get luid for item: " and the obfuscated path.
     */
    std::string getLuid() const;
    /// MD5 of the file's content, 32 lower-case hex digits, read in chunks. "" for a folder and
    /// when the file cannot be read (logged).
    std::string getChecksum() const;

    /// Field-by-field copy: the matched flag and the computed luid and checksum included.
    std::unique_ptr<LocalSyncItem> clone() const;

private:
    LocalSyncItem(const LocalSyncItem &other);

    struct Computed
    {
        std::string luid;       // "" until computed
        std::string checksum;   // "" until computed
    };

    // A first pass holds one item per local entry until its twins are written: the path lies in
    // one block of its exact length (its size first, then its bytes; null for ""), the name is
    // kept apart only when it is not the path's last component, the computed values only once
    // one is; the flags come first, where they fill the base's padding. 72 bytes take the same
    // heap chunk as 64.
    bool m_nameFromPath = false;   // true: the name is the path's last component; else m_name or ""
    bool m_hidden = false;
    std::unique_ptr<char[]> m_path;
    std::unique_ptr<std::string> m_name;   // the name when it is kept apart
    int64_t m_size = -1;
    int64_t m_modificationTime = 0;
    int64_t m_creationTime = 0;
    mutable std::unique_ptr<Computed> m_computed;
    uint64_t m_inode = 0;
};

} // namespace Sync
