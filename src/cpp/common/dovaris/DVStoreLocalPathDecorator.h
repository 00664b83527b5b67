#pragma once

#include "dovaris/RootRelativePaths.h"
#include "dovaris/DVStoreInterface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Nembrik {

/// A store whose entries carry absolute local paths while the wrapped store keeps them relative
/// to the root folder (KEP::toRelativePath / KEP::toAbsolutePath). Every entry written has its
/// path field made relative, every entry read has it made absolute again, and a lookup value for
/// the path field is converted; everything else is forwarded as it stands. The decorator adds no
/// failure and no log line of its own to the store operations.
///
/// The root is kept with a trailing "/", so a sibling folder whose name begins with the root's
/// name stays absolute. The root is shared with the record classes (SharedRoots):
/// records hold their paths below it without it, whichever store they come from.
class DVStoreLocalPathDecorator : public DVStoreInterface
{
public:
    DVStoreLocalPathDecorator(std::unique_ptr<DVStoreInterface> store,
                              const std::string &rootFolderPath, std::string pathField);
    ~DVStoreLocalPathDecorator() override;
    DVStoreLocalPathDecorator(const DVStoreLocalPathDecorator &) = delete;
    DVStoreLocalPathDecorator &operator=(const DVStoreLocalPathDecorator &) = delete;

    /// The caller's entry is converted in place for the call and comes back absolute, with the
    /// row id the store gave it.
    bool addEntry(DVStoreEntry *entry) override;
    bool addEntries(const std::vector<DVStoreEntry *> &entries) override;
    bool addEntries(const std::vector<DVStoreEntry *> &entries, std::vector<uint64_t> &ids) override;
    /// Writes a converted clone; the caller's entry is never touched, also when the write fails.
    bool updateEntry(const DVStoreEntry *entry) override;
    bool updateEntries(const std::vector<DVStoreEntry *> &entries) override;
    bool removeEntry(const DVStoreEntry *entry) override;
    bool removeEntries(const std::vector<uint32_t> &keys) override;
    bool removeAllEntries() override;
    bool getAllEntries(const std::vector<std::string> &columns, const std::string &orderColumn,
                       bool descending, const QueryFilter *filter, DVStoreEntryList &out) override;
    bool getAllEntries(DVStoreEntryList &out, const std::string &orderColumn, bool descending,
                       const QueryFilter *filter) override;
    /// The value is made relative when column is the path field (byte-exact name).
    std::unique_ptr<DVStoreEntry> getEntry(const std::string &column,
                                           const std::string &value) override;
    std::unique_ptr<DVStoreEntry> getEntry(uint32_t key) override;
    bool getEntries(const std::vector<uint32_t> &keys, DVStoreEntryList &out) override;
    bool reloadEntry(DVStoreEntry *entry) override;
    std::unique_ptr<QueryFilter> createQueryFilter() const override;
    bool isReadOnly() const override;
    bool isInitFailed() const override;
    bool hasFailedWrite() const override { return m_store->hasFailedWrite(); }
    std::vector<std::string> getColumnNames() const override { return m_store->getColumnNames(); }
    void beginBatch() override { m_store->beginBatch(); }
    bool commitBatch() override { return m_store->commitBatch(); }
    bool endBatch() override { return m_store->endBatch(); }
    void discardBatch() override { m_store->discardBatch(); }

    /// Whether the set-based writes below can run: the wrapped store is an SQLite table store.
    bool supportsSetUpdates() const;
    /// Gives every row strictly below oldFolder (absolute) the prefix newFolder instead, by
    /// position, in one UPDATE; sets status as well when it is not null. A trailing "/" on either
    /// folder does not count. When changedPaths is not null the new (absolute) paths are appended.
    /// False, with nothing written, for an empty folder or when the statement fails.
    bool updateChildPaths(const std::string &oldFolder, const std::string &newFolder,
                          const int32_t *status, int64_t &changed,
                          std::vector<std::string> *changedPaths = nullptr);
    /// Sets status on every row at or below one of the folders (absolute; a trailing "/" does not
    /// count), leaving rows that hold it already; empty folders are skipped. One transaction.
    bool setStatusAtOrBelow(const std::vector<std::string> &folders, int32_t status,
                            int64_t &changed);

    DVStoreInterface *getWrappedStore() const { return m_store.get(); }
    const std::string &getRootFolderPath() const { return m_paths.getRootFolderPath(); }
    const std::string &getPathField() const { return m_pathField; }

protected:
    void makeEntryPathRelative(DVStoreEntry *entry) const;
    void makeEntriesPathRelative(const std::vector<DVStoreEntry *> &entries) const;
    void makeEntryPathAbsolute(DVStoreEntry *entry) const;
    /// Converts the entries of out from position first on (the ones a read appended).
    void makeEntriesPathAbsolute(const DVStoreEntryList &out, std::size_t first = 0) const;

private:
    std::unique_ptr<DVStoreInterface> m_store;
    KEP::RootRelativePaths m_paths;
    std::string m_pathField;
};

/// Handler bases of the two concrete decorators: the wrapped store, not owned.
class FolderItemsStoreHandler
{
public:
    explicit FolderItemsStoreHandler(DVStoreInterface *store) : m_folderStore(store) {}

protected:
    DVStoreInterface *m_folderStore;
};

class ItemsStoreHandler
{
public:
    explicit ItemsStoreHandler(DVStoreInterface *store) : m_itemsStore(store) {}

protected:
    DVStoreInterface *m_itemsStore;
};

/// The decorator of a folder store, on the field "local_item_path".
class DVFolderItemsStoreLocalPathDecorator : public FolderItemsStoreHandler,
                                             public DVStoreLocalPathDecorator
{
public:
    DVFolderItemsStoreLocalPathDecorator(std::unique_ptr<DVStoreInterface> store,
                                         const std::string &rootFolderPath);
};

/// The decorator of an items store, on the field "local_item_path".
class DVItemsStoreLocalPathDecorator : public ItemsStoreHandler, public DVStoreLocalPathDecorator
{
public:
    DVItemsStoreLocalPathDecorator(std::unique_ptr<DVStoreInterface> store,
                                   const std::string &rootFolderPath);
};

} // namespace Nembrik
