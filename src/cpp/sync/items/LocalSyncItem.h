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
    explicit LocalSyncItem(ItemType type)
        : SyncItem(type), m_nameFromPath(false), m_hidden(false), m_wideModificationTime(false),
          m_wideCreationTime(false)
    { }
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
    int64_t getModificationTime() const override;
    void setModificationTime(int64_t seconds) override;
    int64_t getCreationTime() const override;
    void setCreationTime(int64_t seconds) override;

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

    /// What few items carry: a name that is not the path's last component, the computed values,
    /// times outside 0 to 2^32 - 1 seconds (the scan's range).
    struct Extra
    {
        std::unique_ptr<std::string> name;   // null: ""
        std::string luid;                    // "" until computed
        std::string checksum;                // "" until computed
        int64_t modificationTime = 0;        // when m_wideModificationTime
        int64_t creationTime = 0;            // when m_wideCreationTime
    };
    Extra &extra() const;

    // A first pass holds one item per local entry until its twins are written: the path lies in
    // one block of its exact length (its size first, then its bytes; null for ""), in a copy
    // below its shared root, the times in 32 bits, what few items carry apart; the flags and the
    // root come first, where they fill the base's padding. 56 bytes take one 64-byte heap chunk.
    bool m_nameFromPath : 1;           // the name is the path's last component; else Extra's or ""
    bool m_hidden : 1;
    bool m_wideModificationTime : 1;   // the time is Extra's, not m_modificationTime
    bool m_wideCreationTime : 1;       // the time is Extra's, not m_creationTime
    mutable uint8_t m_root = 0;        // 0: m_path is whole; else the shared root's index plus one
    mutable std::unique_ptr<char[]> m_path;
    mutable std::unique_ptr<Extra> m_extra;   // null: none of its values
    int64_t m_size = -1;
    uint32_t m_modificationTime = 0;
    uint32_t m_creationTime = 0;
    uint64_t m_inode = 0;
};

} // namespace Sync
