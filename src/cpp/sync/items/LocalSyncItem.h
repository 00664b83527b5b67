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
    std::string getPath() const override;
    /// The path without a copy, valid until it is set again (SyncItemList orders by it). A copy
    /// that holds its path below a shared root is given its whole path again by this call.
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

    /// Field-by-field copy: the matched flag and the computed luid and checksum included. A
    /// copy of an item below a shared root holds its path relative to it.
    std::unique_ptr<LocalSyncItem> clone() const;

    /// Holds the path relative to the shared root it lies below, as a copy does.
    void compactPath();

    /*
     * Copies of the items below root (the scan root of a pass), which a pass holds in its changes
     * by the hundred thousand, keep their paths relative to it: the root is kept once, for the
     * process's lifetime, and added back by getPath. Up to 255 roots are kept; the paths below
     * further ones stay whole. root is a path without a trailing "/"; safe from any thread.
     */
    static void shareRoot(const std::string &root);

private:
    LocalSyncItem(const LocalSyncItem &other);

    /// The path as held: whole, or below the shared root m_root (without the "/" after it).
    std::string_view tail() const;
    bool hasPath(std::string_view path) const;

    struct Computed
    {
        std::string luid;       // "" until computed
        std::string checksum;   // "" until computed
    };

    // A first pass holds one item per local entry until its twins are written: the path lies in
    // one block of its exact length (its size first, then its bytes; null for ""), in a copy
    // below its shared root, the name is kept apart only when it is not the path's last
    // component, the computed values only once one is; the flags and the root come first, where
    // they fill the base's padding. 72 bytes take the same heap chunk as 64.
    bool m_nameFromPath = false;   // true: the name is the path's last component; else m_name or ""
    bool m_hidden = false;
    mutable uint8_t m_root = 0;    // 0: m_path is whole; else the shared root's index plus one
    mutable std::unique_ptr<char[]> m_path;
    std::unique_ptr<std::string> m_name;   // the name when it is kept apart
    int64_t m_size = -1;
    int64_t m_modificationTime = 0;
    int64_t m_creationTime = 0;
    mutable std::unique_ptr<Computed> m_computed;
    uint64_t m_inode = 0;
};

} // namespace Sync
