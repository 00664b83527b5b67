/*
 * Checks how a store of waiting server records merges batches by guid and type, gives the records
 * back, removes them and hands them on with their paths worked out. The fixture builds folder and
 * media tables on disk behind one FileSystemStore; the tests fill lists through remote() or a
 * wrapper of it, move them into updateItems, and then read back either through an
 * IncomingItemsStore or straight from that shared store. Since updateItems takes its list by move,
 * a list has to be filled or assigned again before its next use. The last test goes one step
 * further and runs the records through RemoteChangeBuilder, comparing two ways of giving files
 * their paths.
 */
#include "sync/store/IncomingItemsStore.h"

#include "sync/scan/RemoteChangeBuilder.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVFolderItemsStore.h"
#include "dovaris/DVItemsStore.h"
#include "dovaris/DVStoreLocalPathDecorator.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/FileSystemStore.h"

#include "TestEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Nembrik;
using Sync::IncomingItemsStore;
using Sync::ItemType;
using Sync::RemoteSyncItem;
using Sync::SyncItemMultiList;

namespace {

// The trailing slash matters: the decorators get this value as it is, paths are made by appending
// a name to it, and the last test cuts the slash off to get the path of the root folder itself.
const std::string Root = "/home/u/R/";

// The type picks the class of the entry, folder info for Dir and file info for everything else, so
// that the typed getters of the item find the entry they expect. Status is Synced, which lets a
// later deletion show up as a change of status.
std::unique_ptr<RemoteSyncItem> remote(ItemType type, const std::string &guid,
                                       const std::string &path, const std::string &name = "n")
{
    std::unique_ptr<DVSyncableItem> entry;
    if (type == ItemType::Dir)
        entry = std::make_unique<DVFolderItemInfo>();
    else
        entry = std::make_unique<DVSyncItemInfo>();
    // An empty guid leaves the field unset instead of storing an empty string; the test of records
    // without a guid relies on this.
    if (!guid.empty())
        entry->setGuid(guid);
    entry->setLocalItemPath(path);
    entry->setName(name);
    entry->setStatus(EItemInfoStatus::Synced);
    return std::make_unique<RemoteSyncItem>(type, std::move(entry));
}

class IncomingItemsStoreTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test uses m_store without a
    // valid directory.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Gives each table its own file, for example incoming_media_items.db inside the temporary
        // directory.
        const auto db = [this](const char *table) {
            return m_dir.filePath(table).toStdString() + ".db";
        };
        // Both tables are wrapped in a decorator that knows Root, yet paths must come back in
        // full: a folder stored with Root + "D2" is expected to return exactly that.
        m_store = std::make_unique<FileSystemStore>(
            std::make_unique<DVFolderItemsStoreLocalPathDecorator>(
                std::make_unique<DVFolderItemsStore>("incoming_folder_items",
                                                     db("incoming_folder_items")),
                Root),
            std::make_unique<DVItemsStoreLocalPathDecorator>(
                std::make_unique<DVItemsStore>("incoming_media_items", db("incoming_media_items")),
                Root));
    }

    // guid -> (type, name, deleted) of every cached item, in key order.
    std::vector<std::string> cached()
    {
        std::vector<std::string> out;
        // Reads through a new IncomingItemsStore over the same tables, so the result shows what
        // was really stored and not something the tested instance might still hold.
        const SyncItemMultiList<RemoteSyncItem> items = IncomingItemsStore(m_store.get()).getItems();
        for (RemoteSyncItem *item : items.getAllItems())
            out.push_back((item->isFolder() ? "D " : "F ") + item->getGuid() + " " + item->getName()
                          + (item->isDeleted() ? " deleted" : ""));
        return out;
    }

    // Declared before m_store so that it is destroyed after it: the stores let go of their
    // database files before the directory is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<FileSystemStore> m_store;
};

// The second pass adds f1 while f0 is already waiting, and both are expected at the end, so a
// batch is merged into the cache and does not replace it.
TEST_F(IncomingItemsStoreTest, AddsNewRecordsAndSkipsThoseWithoutGuid)
{
    IncomingItemsStore incoming(m_store.get());
    for (int pass = 0; pass < 2; ++pass) {   // an empty cache, then a filled one
        SCOPED_TRACE(pass);
        SyncItemMultiList<RemoteSyncItem> items;
        items.add(remote(ItemType::File, "f" + std::to_string(pass), Root + "a" + std::to_string(pass)));
        items.add(remote(ItemType::File, "", Root + "noguid"));
        // A record without a guid is left out but does not fail its batch: the call still returns
        // true and the other file of the batch is stored.
        ASSERT_TRUE(incoming.updateItems(std::move(items)));
    }
    EXPECT_EQ(cached(), (std::vector<std::string>{"F f0 n", "F f1 n"}));
    // The message ends with the name of the skipped record, here the default "n" of remote().
    EXPECT_NE(TestEnvironment::readLog().find(
                  "Found item with empty guid in tmp remote changes cache: n"),
              std::string::npos);
}

// The folder and the file share the guid "shared" on purpose. A lookup by guid alone would let one
// overwrite the other, so matching has to use the type as well.
TEST_F(IncomingItemsStoreTest, ARecordArrivingAgainReplacesTheWaitingOne)
{
    IncomingItemsStore incoming(m_store.get());
    {
        SyncItemMultiList<RemoteSyncItem> items;
        items.add(remote(ItemType::Dir, "shared", Root + "D", "folder-v1"));
        items.add(remote(ItemType::File, "shared", Root + "F", "file-v1"));
        ASSERT_TRUE(incoming.updateItems(std::move(items)));
    }
    {
        // The folder record again (by guid and type), a deletion of the file, and a new guid
        // twice in one batch: the later record wins.
        SyncItemMultiList<RemoteSyncItem> items;
        items.add(remote(ItemType::Dir, "shared", Root + "D2", "folder-v2"));
        // This deletion carries just a type and a guid. The name and path expected below can
        // therefore come only from the record that was already waiting.
        auto deleted = std::make_unique<RemoteSyncItem>(ItemType::File, "shared");
        deleted->setDeleted(true);
        items.add(std::move(deleted));
        items.add(remote(ItemType::File, "twice", Root + "t1", "first"));
        items.add(remote(ItemType::File, "twice", Root + "t2", "second"));
        ASSERT_TRUE(incoming.updateItems(std::move(items)));
    }
    // Sorted so that the comparison does not depend on the order in which the list returns folders
    // and files.
    std::vector<std::string> all = cached();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"D shared folder-v2", "F shared file-v1 deleted",
                                             "F twice second"}));
    const std::unique_ptr<DVFolderItemInfo> folder = m_store->getFolderByGuid("shared");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->getLocalItemPath(), Root + "D2");
    // The deletion is kept as status 19 on the waiting row, which still has its name file-v1 and
    // its path; the row is not removed, because the deletion itself has yet to be applied.
    EXPECT_EQ(m_store->getItemByGuid("shared")->getStatus(), 19);
    EXPECT_EQ(m_store->getItemByGuid("shared")->getLocalItemPath(), Root + "F");
}

// The records a pass holds keep their download addresses as shared patterns: each still gives
// its own address, clones (what the cache stores) carry it among their fields, and records
// written back store it whole.
TEST_F(IncomingItemsStoreTest, HeldRecordsGiveTheirAddressesBack)
{
    IncomingItemsStore incoming(m_store.get());
    // g1 and g2 differ only in guid and etag, so one pattern can serve both. The others test the
    // edges: another host with a query after the etag, a relative address, an empty one, and one
    // with a control character in it.
    const std::vector<std::pair<std::string, std::string>> addresses{
        {"g1", "http://h:1/sapi/download/file?action=get&id=g1&etag=e-g1"},
        {"g2", "http://h:1/sapi/download/file?action=get&id=g2&etag=e-g2"},
        {"g3", "https://other/x/g3/e-g3?sig=0f3a"},
        {"g4", "relative/g4"},
        {"g5", ""},
        {"g6", std::string("http://h/\x01/g6")},
    };
    {
        SyncItemMultiList<RemoteSyncItem> items;
        for (const auto &[guid, address] : addresses) {
            auto item = remote(ItemType::File, guid, Root + guid);
            item->getSyncItemInfo()->setRemoteItemUrl(address);
            // The etag follows the guid, giving "e-g1" for g1, which is the very text inside the
            // first three addresses; a pattern can thus be filled in again from the record's own
            // fields.
            item->getSyncItemInfo()->setRemoteItemEtag("e-" + guid);
            items.add(std::move(item));
        }
        // Unlike g5, whose address is set to an empty string, g7 never has one set. It is not in
        // the addresses table, hence the + 1 in the size check.
        items.add(remote(ItemType::File, "g7", Root + "g7"));   // no address set
        ASSERT_TRUE(incoming.updateItems(std::move(items)));
    }
    // Compares each held record with the row of the same guid read directly from m_store, which
    // serves as the plain reference. A failed ASSERT leaves just this lambda, so the test goes on
    // to its next step.
    const auto check = [&](const char *when, const SyncItemMultiList<RemoteSyncItem> &held) {
        SCOPED_TRACE(when);
        ASSERT_EQ(held.size(), addresses.size() + 1);
        for (const auto &[guid, address] : addresses) {
            SCOPED_TRACE(guid);
            const std::unique_ptr<DVSyncItemInfo> stored = m_store->getItemByGuid(guid);
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->getStringProperty("remote_item_url"), address);
            // Points into the held list, so it is valid only as long as that list is.
            const DVSyncItemInfo *record = nullptr;
            for (RemoteSyncItem *item : held.getAllItems())
                if (item->getGuid() == guid)
                    record = item->getSyncItemInfo();
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->getStoredRemoteItemUrl(), address);
            EXPECT_EQ(record->getRemoteItemUrl(), stored->getRemoteItemUrl());
            EXPECT_TRUE(record->hasProperty("remote_item_url"));
            // The clone must carry the address as an ordinary field, since getStringProperty is
            // how it is read here; a clone holding just the pattern would store a row without its
            // address.
            const std::unique_ptr<DVSyncItemInfo> copy(record->clone());
            const std::unique_ptr<DVSyncItemInfo> plainCopy(stored->clone());
            EXPECT_EQ(copy->getStringProperty("remote_item_url"),
                      plainCopy->getStringProperty("remote_item_url"));
            // Comparing the dumps covers the remaining fields too: a held record must print the
            // same text as a plain one.
            std::ostringstream dump, plainDump;
            record->dump(dump);
            stored->dump(plainDump);
            EXPECT_EQ(dump.str(), plainDump.str());
        }
        for (RemoteSyncItem *item : held.getAllItems())
            if (item->getGuid() == "g7")
                EXPECT_EQ(item->getSyncItemInfo()->getStoredRemoteItemUrl(), "");
    };
    SyncItemMultiList<RemoteSyncItem> held = incoming.getItems();
    check("read", held);
    // Moves held away; it is assigned again below before it is used once more.
    ASSERT_TRUE(incoming.updateItems(std::move(held)));   // as updates
    check("written back", incoming.getItems());
    held = incoming.getItems();
    // With the tables emptied, the held records are the sole source of the addresses, so the next
    // update proves that they can restore them without their old rows.
    ASSERT_TRUE(incoming.clear());
    ASSERT_TRUE(incoming.updateItems(std::move(held)));   // as new rows
    check("added again", incoming.getItems());
}

TEST_F(IncomingItemsStoreTest, RemovesByKindAndId)
{
    IncomingItemsStore incoming(m_store.get());
    SyncItemMultiList<RemoteSyncItem> items;
    items.add(remote(ItemType::Dir, "d1", Root + "D1"));
    items.add(remote(ItemType::Dir, "d2", Root + "D2"));
    items.add(remote(ItemType::File, "f1", Root + "F1"));
    ASSERT_TRUE(incoming.updateItems(std::move(items)));

    // The pointers collected below belong to this list, so it has to stay alive until the removals
    // are done.
    SyncItemMultiList<RemoteSyncItem> stored = incoming.getItems();
    std::vector<RemoteSyncItem *> folders;
    RemoteSyncItem *file = nullptr;
    // Both branches of the conditional must have type void, as push_back does, which is why the
    // assignment is cast.
    for (RemoteSyncItem *item : stored.getAllItems())
        (item->isFolder() ? folders.push_back(item) : void(file = item));
    ASSERT_EQ(folders.size(), 2u);
    ASSERT_TRUE(file);
    EXPECT_TRUE(incoming.removeItems(folders));   // no files: the empty removal succeeds
    EXPECT_TRUE(incoming.removeItem(*file));
    EXPECT_TRUE(cached().empty());

    // An item with a null entry has no record to identify it, so its removal reports false,
    // whereas the empty id lists and clearing an already empty store below count as success.
    const RemoteSyncItem noEntry(ItemType::File, std::unique_ptr<DVSyncableItem>());
    EXPECT_FALSE(incoming.removeItem(noEntry));
    EXPECT_TRUE(incoming.removeFilesByIds({}));
    EXPECT_TRUE(incoming.removeFoldersByIds({}));
    EXPECT_TRUE(incoming.clear());
}

// The three items share guid "g" across two types and include one without a guid. The index counts
// all three, yet looking up an empty guid finds nothing, and "G" does not match "g".
TEST(GuidIndexTest, FindsTheFirstItemOfTheType)
{
    Sync::SyncItemList<Sync::CacheSyncItem> items;
    auto entry = [](const std::string &path, const std::string &guid, bool folder) {
        // Both branches are spelled out as pointers to the base class because the two derived
        // pointers have no common type for the conditional.
        std::unique_ptr<DVSyncableItem> e = folder ? std::unique_ptr<DVSyncableItem>(new DVFolderItemInfo)
                                                   : std::unique_ptr<DVSyncableItem>(new DVSyncItemInfo);
        e->setLocalItemPath(path);
        if (!guid.empty())
            e->setGuid(guid);
        return e;
    };
    items.add(std::make_unique<Sync::CacheSyncItem>(ItemType::File, entry("/a", "g", false)));
    items.add(std::make_unique<Sync::CacheSyncItem>(ItemType::Dir, entry("/b", "g", true)));
    items.add(std::make_unique<Sync::CacheSyncItem>(ItemType::File, entry("/c", "", false)));
    const Sync::GuidIndex index = Sync::buildGuidIndex(items);
    EXPECT_EQ(index.size(), 3u);
    // The result is the very object owned by the list, so the index can be used only while the
    // list exists.
    EXPECT_EQ(Sync::findItemByGuid(ItemType::Dir, "g", index), items.get("/b"));
    EXPECT_EQ(Sync::findItemByGuid(ItemType::File, "g", index), items.get("/a"));
    EXPECT_EQ(Sync::findItemByGuid(ItemType::File, "", index), nullptr);
    EXPECT_EQ(Sync::findItemByGuid(ItemType::File, "G", index), nullptr);
}

} // namespace

// A read that places the files for the change builder (so that each record is held with its
// path) must come to the same changes and leftovers as a plain read that the builder places
// afterwards, whatever the chain of a file: below server folders, below a cached folder only,
// below the root record, an unknown parent, a looping chain, an unsafe name on the way, no
// parent at all, a deletion, a name the local scan leaves alone.
TEST_F(IncomingItemsStoreTest, FilesPlacedWhileReadMakeTheChangesOfAPlainRead)
{
    // Makes records with an empty path, so a path can come only from following the parent guids.
    // For f1 that is B, A, root, which gives /home/u/R/A/B/f1.
    const auto record = [](ItemType type, const std::string &guid, const std::string &name,
                           const std::string &parent, int folderType = 0) {
        auto item = remote(type, guid, "", name);
        item->getEntry()->setParentGuid(parent);
        item->getEntry()->setServerLastUpdate(100);
        if (type == ItemType::Dir)
            item->getFolderItemInfo()->setType(folderType);
        return item;
    };
    {
        SyncItemMultiList<RemoteSyncItem> items;
        items.add(record(ItemType::Dir, "root", "root", "", 1));
        items.add(record(ItemType::Dir, "A", "A", "root"));
        items.add(record(ItemType::Dir, "B", "B", "A"));
        // L1 and L2 name each other as parent, so following the chain of f4 must stop without ever
        // reaching the root.
        items.add(record(ItemType::Dir, "L1", "L1", "L2"));
        items.add(record(ItemType::Dir, "L2", "L2", "L1"));
        // A folder named ".." would lead out of its parent, so f5 below it must stay without a
        // path; the same goes for f6, whose own name contains a separator.
        items.add(record(ItemType::Dir, "bad", "..", "A"));
        items.add(record(ItemType::File, "f1", "f1", "B"));
        items.add(record(ItemType::File, "f2", "f2", "A"));
        items.add(record(ItemType::File, "f3", "f3", "nowhere"));
        items.add(record(ItemType::File, "f4", "f4", "L1"));
        items.add(record(ItemType::File, "f5", "f5", "bad"));
        items.add(record(ItemType::File, "f6", "a/b", "A"));
        items.add(record(ItemType::File, "f7", "f7", ""));
        items.add(record(ItemType::File, "f8", "f8", "C"));
        items.add(record(ItemType::File, "f9", ".hidden", "B"));
        items.add(record(ItemType::File, "f10", "f10", "root"));
        // Has neither name nor parent; the path of this deletion has to come from the cached item
        // with guid f11.
        auto deleted = std::make_unique<RemoteSyncItem>(ItemType::File, "f11");
        deleted->setDeleted(true);
        items.add(std::move(deleted));
        ASSERT_TRUE(IncomingItemsStore(m_store.get()).updateItems(std::move(items)));
    }
    // The cache knows the root, folder C (only there) and the deleted file.
    const std::string root = Root.substr(0, Root.size() - 1);
    Sync::SyncItemList<Sync::CacheSyncItem> cache;
    const auto cachedItem = [&](ItemType type, const std::string &guid, const std::string &path,
                                int folderType = 0) {
        // Takes the part after the last slash, so /home/u/R/C is named C. The root folder is named
        // "root" to match its server record, not "R" after its directory.
        const std::string name = path == root ? "root" : path.substr(path.rfind('/') + 1);
        auto item = remote(type, guid, path, name);
        if (type == ItemType::Dir)
            item->getFolderItemInfo()->setType(folderType);
        // takeEntry moves the entry out of the temporary remote item, so the cache item becomes
        // its owner.
        cache.add(std::make_unique<Sync::CacheSyncItem>(type, item->takeEntry()));
    };
    cachedItem(ItemType::Dir, "root", root, 1);
    cachedItem(ItemType::Dir, "C", root + "/C");
    cachedItem(ItemType::File, "f11", root + "/f11");

    // Flattens changes and leftovers into text so that two runs can be compared as vectors. It
    // must be called after build, because what is left in the record list is part of the result.
    const auto describe = [](const SyncItemMultiList<Sync::ChangeSyncItem> &changes,
                             const SyncItemMultiList<RemoteSyncItem> &left) {
        std::vector<std::string> out;
        for (const auto &entry : changes) {
            const Sync::ChangeSyncItem &change = *entry.second;
            std::ostringstream line;
            line << entry.first << " " << static_cast<int>(change.getChangeType()) << " "
                 << change.getGuid() << " " << change.getPath() << " "
                 << static_cast<int>(change.getTargetStatus()) << change.isSelectiveSyncChange();
            out.push_back(line.str());
        }
        for (const auto &entry : left)
            out.push_back("left " + entry.second->getGuid() + " " + entry.second->getPath());
        return out;
    };
    IncomingItemsStore incoming(m_store.get());
    SyncItemMultiList<RemoteSyncItem> plain = incoming.getItems();
    const auto plainChanges = Sync::RemoteChangeBuilder(root, nullptr).build(plain, cache);

    // The placement and the later build share this builder, while the plain read above used one of
    // its own, so nothing worked out there can help here.
    Sync::RemoteChangeBuilder builder(root, nullptr);
    Sync::RemoteChangeBuilder::Placement placement(builder, cache);
    SyncItemMultiList<RemoteSyncItem> placed = incoming.getPlacedItems(placement);
    std::vector<std::string> placedPaths;
    // Folders are passed over, as are files that got no path: f3 to f7 for want of a usable chain
    // or name, and the deletion f11. f9 does get one, since its hidden name matters to the builder
    // and not to the placement.
    for (RemoteSyncItem *item : placed.getAllItems())
        if (item->isFile() && !item->getPath().empty())
            placedPaths.push_back(item->getGuid() + " " + item->getPath());
    std::sort(placedPaths.begin(), placedPaths.end());
    EXPECT_EQ(placedPaths, (std::vector<std::string>{
                               "f1 " + root + "/A/B/f1", "f10 " + root + "/f10", "f2 " + root + "/A/f2",
                               "f8 " + root + "/C/f8", "f9 " + root + "/A/B/.hidden"}));
    const auto placedChanges = builder.build(placed, cache);
    EXPECT_EQ(describe(placedChanges, placed), describe(plainChanges, plain));
    // A and B, f1, f2, f8, f9 (excluded by name) and f10 created; f11 deleted.
    EXPECT_EQ(plainChanges.size(), 8u);
}
