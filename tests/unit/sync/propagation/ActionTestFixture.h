#pragma once

// Real files in a temporary root folder, a real SQLite cache beside them, a recording event
// sender and a scripted request manager per action, for the tests of the server-side actions.

#include "FakeHttpConnection.h"
#include "FakeRequestManager.h"
#include "LocalChanges.h"
#include "PropagationFakes.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/FileSystemStore.h"
#include "sync/items/CacheSyncItem.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/items/LocalSyncItem.h"
#include "sync/propagation/QuotaHandler.h"
#include "sync/reconcile/SharedFolderHelper.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

class ActionTestFixture : public TempConfigFixture
{
protected:
    void SetUp() override
    {
        TempConfigFixture::SetUp();
        ASSERT_TRUE(m_files.isValid());
        root = m_files.path().toStdString() + "/root";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(root)));
        cache = PropagationFakes::makeCache(m_files.path().toStdString());
        auto rootEntry = std::make_unique<Nembrik::DVFolderItemInfo>();
        rootEntry->setLocalItemPath(root);
        rootEntry->setName("root");
        rootEntry->setGuid("root-guid");
        rootEntry->setStatus(1);
        ASSERT_TRUE(cache->addFolder(rootEntry.get()));
    }

    /// A manager for one action; its log stays in this fixture.
    std::unique_ptr<PropagationFakes::FakeRequestManager> manager()
    {
        return std::make_unique<PropagationFakes::FakeRequestManager>(*config, requests);
    }

    std::string path(const std::string &relative) const { return root + "/" + relative; }

    static void writeFile(const std::string &file, const std::string &bytes)
    {
        PropagationFakes::writeFile(file, bytes);
    }
    static std::unique_ptr<Sync::LocalSyncItem> scanned(const std::string &file)
    {
        return PropagationFakes::scannedItem(file);
    }

    /// A cached file row as a synced upload left it; the row's id.
    int32_t cacheFile(const std::string &file, int64_t size, const std::string &guid,
        int32_t status = 1, int64_t mtime = 0, const std::string &checksum = {})
    {
        Nembrik::DVSyncItemInfo entry;
        entry.setLocalItemPath(file);
        entry.setName(PropagationFakes::nameOf(file));
        entry.setSize(size);
        entry.setGuid(guid);
        entry.setParentGuid("root-guid");
        entry.setStatus(status);
        entry.setModificationTime(mtime);
        entry.setChecksum(checksum);
        EXPECT_TRUE(cache->addItem(&entry));
        return entry.getId();
    }

    int32_t cacheFolder(const std::string &folder, const std::string &guid,
        const std::string &parentGuid = "root-guid")
    {
        Nembrik::DVFolderItemInfo entry;
        entry.setLocalItemPath(folder);
        entry.setName(PropagationFakes::nameOf(folder));
        entry.setGuid(guid);
        entry.setParentGuid(parentGuid);
        entry.setStatus(1);
        EXPECT_TRUE(cache->addFolder(&entry));
        return entry.getId();
    }

    /// A change of kind {type, Local} with the local item scanned at localPath (none when the
    /// path is empty) and the cache row of that id (none for id 0).
    std::unique_ptr<Sync::ChangeSyncItem> change(Sync::ChangeType type, Sync::ItemType itemType,
        const std::string &localPath, int32_t cacheId = 0)
    {
        std::unique_ptr<Nembrik::DVSyncableItem> row;
        if (cacheId != 0 && itemType == Sync::ItemType::Dir)
            row = cache->getFolderByPath(folderPath(cacheId));
        else if (cacheId != 0)
            row = cache->getItemById(static_cast<unsigned long>(cacheId));
        return PropagationFakes::scannedChange(type, itemType, localPath, std::move(row));
    }

    std::string folderPath(int32_t id)
    {
        for (const auto &entry : cache->getAllFolders())
            if (entry->getIntProperty("id") == id)
                return entry->getStringProperty("local_item_path");
        return {};
    }

    PropagationFakes::FakeRequestManager::Log requests;
    PropagationFakes::RecordingEventSender sender;
    PropagationFakes::FakeConfig quotaConfig;
    Sync::QuotaHandler quota{quotaConfig};
    Sync::SharedFolderHelper sharedFolders;
    std::unique_ptr<Nembrik::FileSystemStore> cache;
    std::string root;

private:
    QTemporaryDir m_files;
};
