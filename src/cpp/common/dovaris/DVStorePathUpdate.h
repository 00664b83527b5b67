#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Nembrik {

class DVStore;

/// Set-based writes on the path and status columns of a store's table, each one UPDATE statement
/// instead of one row at a time. The arguments are in the store's own form (what the column
/// holds). Prefixes must end with "/"; "below prefix" means the column text begins with prefix
/// and is longer, compared byte by byte (an indexed range, no pattern matching).
///
/// The statements run on a connection of their own to the store's file, so the store's own
/// transactions and statement cache are not disturbed; SQLite's locking orders them against the
/// store's connection like any other writer (busy timeout 5000 ms).
class DVStorePathUpdate
{
public:
    /// Replaces oldPrefix by newPrefix at the start of every path below oldPrefix, and sets status
    /// when it is not null. When changedPaths is not null, the new paths are appended to it.
    /// changed receives the number of rows written. False (logged) when the statement fails.
    static bool replacePathPrefix(const DVStore &store, const std::string &pathColumn,
                                  const std::string &oldPrefix, const std::string &newPrefix,
                                  const int32_t *status, int64_t &changed,
                                  std::vector<std::string> *changedPaths = nullptr);

    /// Sets statusColumn to status on every row whose path equals one of folders[i].self or lies
    /// below folders[i].prefix, leaving rows that hold that status already. One statement per
    /// folder, all in one transaction.
    struct Folder
    {
        std::string self;     // the folder's own path
        std::string prefix;   // its children's prefix, ending with "/"
    };
    static bool setStatusAtOrBelow(const DVStore &store, const std::string &pathColumn,
                                   const std::string &statusColumn,
                                   const std::vector<Folder> &folders, int32_t status,
                                   int64_t &changed);
};

} // namespace Nembrik
