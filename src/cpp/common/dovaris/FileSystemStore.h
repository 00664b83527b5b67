/*
 * Declares one object that joins a store of folders and a store of files, so that lookups, writes
 * and batches of both go through a single interface. The stores enter through the constructor and
 * stay owned here until destruction. Whoever asks for one of them gets a borrowed raw pointer,
 * which must not be used after this object is gone.
 */
#pragma once

#include "dovaris/FileSystemStoreInterface.h"

#include <memory>

namespace Nembrik {

/// The file-system store facade over a folder store and an items store, both normally behind
/// their root-relative path decorators. Owns both stores; keeps no other state and no lock (each
/// store serialises its own statements). Operations on a missing store fail without a crash.
class FileSystemStore : public FileSystemStoreInterface
{
public:
    // Both parameters have the same type, so swapped stores would compile without complaint: the
    // folder store comes first. The caller gives up each pointer with std::move.
    FileSystemStore(std::unique_ptr<DVStoreInterface> folderStore,
                    std::unique_ptr<DVStoreInterface> itemsStore);
    /// Deletes the items store, then the folder store.
    ~FileSystemStore() override;
    // No move operations are generated either, so the stores stay with one object for its whole
    // life.
    FileSystemStore(const FileSystemStore &) = delete;
    FileSystemStore &operator=(const FileSystemStore &) = delete;

    // Null when the store is missing, so callers check before use; they must not delete the
    // pointer.
    DVStoreInterface *getItemsStore() const override { return m_itemsStore.get(); }
    DVStoreInterface *getFolderStore() const override { return m_folderStore.get(); }
    bool clear() override;
    ItemsList<DVSyncItemInfo> getItemsPendingValidation() override;
    std::unique_ptr<DVFolderItemInfo> getFolderByPath(const std::string &path) override;
    std::unique_ptr<DVFolderItemInfo> getFolderByGuid(const std::string &guid) override;
    std::unique_ptr<DVFolderItemInfo> getFolderByLinkId(const std::string &linkId) override;
    std::unique_ptr<DVSyncItemInfo> getItemByPath(const std::string &path) override;
    std::unique_ptr<DVSyncItemInfo> getItemById(unsigned long id) override;
    std::unique_ptr<DVSyncItemInfo> getItemByGuid(const std::string &guid) override;
    std::string getFolderGuidByPath(const std::string &path) override;
    bool updateFolderItem(DVFolderItemInfo *folder) override;
    std::vector<std::string> getSharedFolderPaths() override;
    std::vector<Sync::FolderPermissions> getSharedFoldersPermissions() override;
    std::vector<std::string> getDisabledFolders() override;
    std::vector<std::string> getReenabledFolders() override;
    DVStoreEntryList getAllFolders() override;
    DVStoreEntryList getAllItems() override;
    // The base version falls back to getAllItems, whose entries carry the address texts; the
    // override is what can spare a pass from holding them.
    DVStoreEntryList getAllItemsWithoutAddress() override;
    DVStoreEntryList getAllFoldersByPath() override;
    DVStoreEntryList getAllItemsWithoutAddressByPath() override;
    bool removeItem(const DVStoreEntry *entry) override;
    bool removeFolder(const DVStoreEntry *entry) override;
    bool removeItems(const std::vector<unsigned int> &ids) override;
    bool removeFolders(const std::vector<unsigned int> &ids) override;
    bool addFolder(DVStoreEntry *entry) override;
    bool addItem(DVStoreEntry *entry) override;
    bool addFolders(const std::vector<DVStoreEntry *> &entries) override;
    bool addItems(const std::vector<DVStoreEntry *> &entries) override;
    bool updateItem(const DVStoreEntry *entry) override;
    bool updateFolder(const DVStoreEntry *entry) override;
    bool updateItems(const std::vector<DVStoreEntry *> &entries) override;
    bool updateFolders(const std::vector<DVStoreEntry *> &entries) override;
    std::vector<std::string> getChildFolderGuids(const std::string &parentGuid) override;
    bool isInitFailed() const override;
    // This and the batch methods below have base bodies that do nothing and report no failure.
    // Without an override the class would still compile, but batches would have no effect and
    // failed writes would go unreported.
    bool hasFailedWrite() const override;
    void beginBatch() override;
    bool commitBatch() override;
    bool endBatch() override;
    void discardBatch() override;

private:
    DVStoreEntryList getSharedFolders();
    std::vector<std::string> getFolderPathsWithStatus(int32_t status);

    // Members are destroyed in reverse order of declaration, the items store before the folder
    // store. Swapping these two lines would turn that order round.
    std::unique_ptr<DVStoreInterface> m_folderStore;
    std::unique_ptr<DVStoreInterface> m_itemsStore;
};

} // namespace Nembrik
