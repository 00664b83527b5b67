/*
 * Runs the reconciler on a small synced tree that each test builds for itself. A test puts files
 * on disk, seeds the item cache with cacheItem(), queues changes with addLocal() and addRemote(),
 * calls reconcile(), and then looks at the returned changes, the two caches and what the sender
 * recorded. Files have to be written before cacheItem() and addLocal(), because both read the disk
 * at the moment of the call. The seeding helpers write the database row and the in-memory item
 * from one record, so the two start out in agreement.
 */
#pragma once

// A reconciler over real SQLite caches (item cache and incoming-changes cache) in a temporary
// folder that also holds the synced root, with builders for change lists and a recording
// event sender.

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVFolderItemsStore.h"
#include "dovaris/DVItemsStore.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/FileSystemStore.h"
#include "event/EventSender.h"
#include "event/ExcludedItemsReport.h"
#include "event/HistoryEvent.h"
#include "sync/store/IncomingItemsStore.h"
#include "sync/scan/LocalScanner.h"
#include "sync/reconcile/ReconcileChanges.h"
#include "utils/FileSystem.h"

#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

/// Keeps what the reconciler reports; safe for the two checksum workers.
class RecordingSender : public EventSender
{
public:
    RecordingSender() : EventSender("FileSystem", nullptr) { }

    // Copies the fields out of the event, so a record does not depend on how long the event lives.
    // Nothing is passed on to the base class.
    bool sendHistoryEvent(const Nembrik::HistoryEvent &event) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_history.push_back({event.getOperation(), event.getResult(), event.getGuid(),
                             event.getPath(), event.isFolder()});
        return true;
    }
    bool sendSourceStatusProgress(int64_t done, int64_t total) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_progress.emplace_back(done, total);
        return true;
    }

    struct History
    {
        int operation;
        int result;
        std::string guid;
        std::string path;
        bool folder;
    };
    // Returns a copy made under the lock, so a caller can walk through it without holding the
    // mutex.
    std::vector<History> history() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_history;
    }
    // Takes no lock of its own: history() does that already, and std::mutex must not be locked
    // twice by one thread.
    std::vector<int> operations() const
    {
        std::vector<int> out;
        for (const History &h : history())
            out.push_back(h.operation);
        return out;
    }
    std::vector<std::pair<int64_t, int64_t>> progress() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_progress;
    }

private:
    // Mutable because the const readers have to lock it as well.
    mutable std::mutex m_mutex;
    std::vector<History> m_history;
    std::vector<std::pair<int64_t, int64_t>> m_progress;
};

class ReconcileFixture : public ::testing::Test
{
protected:
    using ChangeType = Sync::ChangeType;
    using ItemType = Sync::ItemType;

    void SetUp() override
    {
        // Each SetUp starts afresh, so that a test may loop over cases with TearDown(); SetUp().
        ASSERT_TRUE(m_dir.isValid());
        // The temporary folder outlives a TearDown(); SetUp() pair, so each pass gets a subfolder
        // of its own: run0, then run1. New databases thus never open the files of an earlier case.
        const QString base = m_dir.filePath(QString("run%1").arg(m_run++));
        m_root = (base + "/root").toStdString();
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_root)));
        const auto db = [base](const char *name) {
            return (base + "/" + name).toStdString() + ".db";
        };
        m_local.clear();
        m_remote.clear();
        m_cache.clear();
        // The reconciler holds plain pointers to the store, the sender, the report and the
        // incoming store, so it goes before any of them is replaced below.
        m_reconciler.reset();
        m_sender = std::make_unique<RecordingSender>();
        m_report = std::make_unique<Nembrik::ExcludedItemsReport>();
        m_cacheStore = std::make_unique<Nembrik::FileSystemStore>(
            std::make_unique<Nembrik::DVFolderItemsStore>("folder_items", db("folder_items")),
            std::make_unique<Nembrik::DVItemsStore>("media_items", db("media_items")));
        m_incStore = std::make_unique<Nembrik::FileSystemStore>(
            std::make_unique<Nembrik::DVFolderItemsStore>("incoming_folder_items",
                                                          db("incoming_folder_items")),
            std::make_unique<Nembrik::DVItemsStore>("incoming_media_items",
                                                    db("incoming_media_items")));
        // Works through m_incStore without owning it, so the store has to be created first and
        // must stay alive as long as this does.
        m_inc = std::make_unique<Sync::IncomingItemsStore>(m_incStore.get());
        m_reconciler = std::make_unique<Sync::ReconcileChanges>(
            m_cacheStore.get(), m_sender.get(), m_report.get(), m_inc.get(), m_root);
    }

    // An empty path gives the root itself, without a trailing slash.
    std::string path(const std::string &rel) const { return rel.empty() ? m_root : m_root + "/" + rel; }
    // The slash is part of the comparison, so a sibling such as "root2/f.txt" is not taken for a
    // path below the root. The root itself and paths outside it come back unchanged.
    std::string rel(const std::string &full) const
    {
        return full.compare(0, m_root.size() + 1, m_root + "/") == 0 ? full.substr(m_root.size() + 1)
                                                                      : full;
    }

    // Creates the parent folders first, so a test can write "a/b.txt" without calling
    // makeFolder().
    void writeFile(const std::string &relPath, const std::string &content)
    {
        const QString full = QString::fromStdString(path(relPath));
        QDir().mkpath(QFileInfo(full).path());
        TestFiles::writeFile(full.toStdString(), content);
    }
    void makeFolder(const std::string &relPath)
    {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path(relPath))));
    }

    /// A file or folder record with the fields both caches share.
    std::unique_ptr<Nembrik::DVSyncableItem> record(ItemType type, const std::string &relPath,
                                                    const std::string &guid,
                                                    const std::string &parentGuid,
                                                    const std::string &etag)
    {
        std::unique_ptr<Nembrik::DVSyncableItem> entry;
        if (type == ItemType::Dir)
            entry = std::make_unique<Nembrik::DVFolderItemInfo>();
        else
            entry = std::make_unique<Nembrik::DVSyncItemInfo>();
        entry->setGuid(guid);
        entry->setName(Nembrik::FileSystem::getFileName(path(relPath)));
        entry->setLocalItemPath(path(relPath));
        entry->setParentGuid(parentGuid);
        entry->setStatus(1);
        // Etag and validation status are set on files only; for a folder the etag argument is
        // ignored.
        if (auto *file = dynamic_cast<Nembrik::DVSyncItemInfo *>(entry.get())) {
            file->setRemoteItemEtag(etag);
            file->setValidationStatus(1);
        }
        return entry;
    }

    /// A cache entry written to the item cache and kept in the cache list. A file entry takes
    /// size and time from the disk when the file exists.
    Sync::CacheSyncItem *cacheItem(ItemType type, const std::string &relPath, const std::string &guid,
                                   int32_t status = 1, const std::string &parentGuid = "p")
    {
        std::unique_ptr<Nembrik::DVSyncableItem> entry =
            record(type, relPath, guid, parentGuid, "etag-" + guid);
        entry->setStatus(status);
        // With nothing on disk at the path, size and time keep the values of a new record. To get
        // an entry that matches its file, write the file first.
        if (auto local = Sync::createLocalSyncItem(path(relPath))) {
            entry->setSize(local->getSize());
            entry->setModificationTime(local->getModificationTime());
        }
        // Has to happen before the entry is moved into the list item below, which leaves this
        // pointer empty.
        const bool added = type == ItemType::Dir ? m_cacheStore->addFolder(entry.get())
                                                 : m_cacheStore->addItem(entry.get());
        EXPECT_TRUE(added);
        auto item = std::make_unique<Sync::CacheSyncItem>(type, std::move(entry));
        // The list owns the item; the returned pointer is only borrowed and ends with
        // m_cache.clear() in the next SetUp().
        Sync::CacheSyncItem *raw = item.get();
        m_cache.add(std::move(item));
        return raw;
    }

    /// A server record written to the incoming-changes cache (so it has a row id).
    std::unique_ptr<Sync::RemoteSyncItem> remoteItem(ItemType type, const std::string &relPath,
                                                     const std::string &guid, int64_t size = 3,
                                                     const std::string &parentGuid = "p")
    {
        // The "-new" makes the etag differ from the one cacheItem() gives the same guid: "etag-g1"
        // in the cache against "etag-g1-new" from the server.
        std::unique_ptr<Nembrik::DVSyncableItem> entry =
            record(type, relPath, guid, parentGuid, "etag-" + guid + "-new");
        if (type == ItemType::File)
            entry->setSize(size);
        const bool added = type == ItemType::Dir ? m_incStore->addFolder(entry.get())
                                                 : m_incStore->addItem(entry.get());
        EXPECT_TRUE(added);
        return std::make_unique<Sync::RemoteSyncItem>(type, std::move(entry));
    }

    /// f.txt cached as "old" (cache status given), edited locally, and changed on the server at
    /// remotePath; the local change.
    Sync::ChangeSyncItem *editedOnBothSides(const std::string &remotePath, int64_t remoteSize,
                                            int32_t status = 1)
    {
        writeFile("f.txt", "old");
        Sync::CacheSyncItem *cached = cacheItem(ItemType::File, "f.txt", "g1", status);
        // Written after caching, so the row keeps the 3 bytes of "old" while the disk has the 10
        // of "local edit". With any other status the file is left as it was cached, and only the
        // kind of the change says Modified.
        if (status == 1)
            writeFile("f.txt", "local edit");
        Sync::ChangeSyncItem *local = addLocal(ChangeType::Modified, ItemType::File, "f.txt", cached);
        // Same guid and cache item as the local change, which is what ties the two together. A
        // remotePath other than "f.txt" makes it a move on the server as well.
        addRemote(ChangeType::Modified, ItemType::File, remotePath, "g1", cached, remoteSize);
        return local;
    }

    /// A local change over what is on disk at the path (nothing for Deleted) and a clone of the
    /// cache item.
    Sync::ChangeSyncItem *addLocal(ChangeType type, ItemType itemType, const std::string &relPath,
                                   const Sync::CacheSyncItem *cached = nullptr)
    {
        std::unique_ptr<Sync::LocalSyncItem> local;
        // These two kinds get no local half even if a file happens to be at the path.
        if (type != ChangeType::Deleted && type != ChangeType::ReDownload)
            local = Sync::createLocalSyncItem(path(relPath));
        std::unique_ptr<Sync::ChangeSyncItem> change;
        // A re-download is built from the cache item alone. Without one, the change is built below
        // with neither a local nor a cache half.
        if (type == ChangeType::ReDownload && cached != nullptr)
            change = Sync::ChangeItemUtils::createReDownloadItem(*cached);
        else
            change = std::make_unique<Sync::ChangeSyncItem>(
                itemType, std::move(local),
                cached != nullptr ? cached->clone() : std::unique_ptr<Sync::CacheSyncItem>());
        change->setChangeKind({type, Sync::ChangeLocation::Local});
        // A change without a cache item keeps the parent guid it was built with.
        if (cached != nullptr)
            change->setParentGuid(cached->getParentGuid());
        Sync::ChangeSyncItem *raw = change.get();
        m_local.add(std::move(change));
        return raw;
    }

    /// A remote change; a deletion carries a placeholder with the guid and the cache item.
    Sync::ChangeSyncItem *addRemote(ChangeType type, ItemType itemType, const std::string &relPath,
                                    const std::string &guid, const Sync::CacheSyncItem *cached,
                                    int64_t size = 3)
    {
        // A deletion gets a row in the incoming cache too. The row is written before the item is
        // marked as deleted, so the mark is on the in-memory item only.
        std::unique_ptr<Sync::RemoteSyncItem> item = remoteItem(itemType, relPath, guid, size);
        if (type == ChangeType::Deleted)
            item->setDeleted(true);
        auto change = std::make_unique<Sync::ChangeSyncItem>(
            itemType, std::move(item),
            cached != nullptr ? cached->clone() : std::unique_ptr<Sync::CacheSyncItem>());
        change->setChangeKind({type, Sync::ChangeLocation::Remote});
        // The same value that cacheItem() and remoteItem() use by default, so a change does not
        // look like a move to another parent unless a test asks for one.
        change->setParentGuid("p");
        Sync::ChangeSyncItem *raw = change.get();
        m_remote.add(std::move(change));
        return raw;
    }

    // Sees only what has been queued so far, so all seeding has to come first.
    Sync::ChangeList reconcile() { return m_reconciler->reconcile(m_local, m_remote, m_cache); }

    /// "Type/Location path" of each change, paths relative to the root, with " status N" for a
    /// cache-status change.
    std::vector<std::string> describe(const Sync::ChangeList &changes) const
    {
        std::vector<std::string> out;
        for (const auto &entry : changes) {
            std::ostringstream line;
            const Sync::ChangeSyncItem &c = *entry.second;
            line << c.getChangeType() << "/" << c.getChangeKind().location << " "
                 << rel(c.getPath());
            if (c.isSelectiveSyncChange())
                line << " status " << static_cast<int>(c.getTargetStatus());
            out.push_back(line.str());
        }
        return out;
    }

    // Asks the store and not m_cache, so the answer shows what is in the database after
    // reconciling, not what the test put in the list.
    bool cachedFile(const std::string &guid) { return m_cacheStore->getItemByGuid(guid) != nullptr; }
    bool cachedFolder(const std::string &guid)
    {
        return m_cacheStore->getFolderByGuid(guid) != nullptr;
    }
    // True right after addRemote(), which writes the row. False later on means that the row has
    // been taken out since.
    bool incomingFile(const std::string &guid) { return m_incStore->getItemByGuid(guid) != nullptr; }
    bool incomingFolder(const std::string &guid)
    {
        return m_incStore->getFolderByGuid(guid) != nullptr;
    }

    // Declared first and so destroyed last, when the stores with their database files in this
    // folder are already gone.
    QTemporaryDir m_dir;
    int m_run = 0;
    std::string m_root;
    std::unique_ptr<Nembrik::FileSystemStore> m_cacheStore;
    std::unique_ptr<Nembrik::FileSystemStore> m_incStore;
    std::unique_ptr<Sync::IncomingItemsStore> m_inc;
    std::unique_ptr<RecordingSender> m_sender;
    std::unique_ptr<Nembrik::ExcludedItemsReport> m_report;
    Sync::ChangeList m_local;
    Sync::ChangeList m_remote;
    Sync::CacheList m_cache;
    // Declared last and so destroyed first, while everything it points to still exists.
    std::unique_ptr<Sync::ReconcileChanges> m_reconciler;
};
