#pragma once

#include "dovaris/DVStoreInterface.h"
#include "dovaris/FileSystemStore.h"

#include <memory>
#include <string>

class ClientConfig;

namespace Nembrik {

/*
 * Opens the local caches of one user and root folder as two file-system store facades: the
 * synced state ("folder_items", "media_items") and the remote-changes cache
 * ("incoming_folder_items", "incoming_media_items"). Each table is the file
 * <cache folder>/<table>.db, each store behind a root-relative decorator over the configured
 * root folder (read at construction). Users hold the facades by non-owning pointers and must not
 * outlive the manager.
 *
 * A remote-changes table that SQLite can only read is repaired at construction: first by giving
 * its files write permission back; failing that, its rows are read, written into a new file
 * beside it, the old file moves to a backup name together with its "-wal", "-shm" and "-journal"
 * files, and the new one takes its place. Rows that cannot be written back stop the repair:
 * the old file stays where it was, the failure is logged and the remote-changes store is null
 * (the caller then builds no sync engine). A failed move gives a null store as well.
 *
 * A table file that SQLite finds damaged (not a database, or a page that does not read) is
 * moved to its backup name with its companion files before the stores open, and a new one is
 * made in its place; the other tables are then emptied, so that the engine syncs again as a
 * first sync. A file that is locked or cannot be opened is left as it is. A file that passed is
 * recorded with its state (identity, size, modification and change times) in
 * <cache folder>/caches.checked and is not checked again while that state holds and no log lies
 * beside it: any write to it, by this program or another, gives it another change time.
 */
class SourcePluginManager
{
public:
    explicit SourcePluginManager(ClientConfig &config);
    /// Deletes the remote-changes store first, then the file-system store.
    virtual ~SourcePluginManager();
    SourcePluginManager(const SourcePluginManager &) = delete;
    SourcePluginManager &operator=(const SourcePluginManager &) = delete;

    /// Never null; a file that cannot be opened shows as isInitFailed().
    FileSystemStore *getFileSystemStore() const { return m_fileSystemStore.get(); }
    /// Null when the repair of a read-only remote-changes cache failed.
    FileSystemStore *getRemoteChangesCacheStore() const { return m_remoteChangesStore.get(); }

    /// The remote-changes facade, repaired when needed (see the class comment); null on failure.
    std::unique_ptr<FileSystemStore> createRemoteChangesCacheStore();
    /// A facade over two new decorated stores in the cache folder.
    std::unique_ptr<FileSystemStore> createFileSystemStore(const std::string &folderTable,
                                                           const std::string &itemsTable);
    /// <cache folder>/<table>.db
    std::string getDatabasePath(const std::string &table) const;
    /// path + ".back" when no such file exists or it can be deleted (it is, with its companion
    /// files); otherwise ".back1", ".back2", ... by the same rule.
    static std::string getBackupPath(const std::string &path);

private:
    std::unique_ptr<DVStoreInterface> createStore(const std::string &table,
                                                  const std::string &path, bool folders) const;
    bool makeWritable(const std::string &path) const;
    /// Checks the files for damage and moves the damaged ones aside; true when one was moved.
    bool checkForDamage();
    /// Moves a damaged database file to its backup name; true when moved.
    bool moveAside(const std::string &path);
    bool rebuild(const std::string &table, bool folders, const DVStoreEntryList &saved);

    std::unique_ptr<FileSystemStore> m_fileSystemStore;
    std::unique_ptr<FileSystemStore> m_remoteChangesStore;
    ClientConfig &m_config;
    std::string m_cacheFolder;
};

} // namespace Nembrik
