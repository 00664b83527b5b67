// The actions that change only the root folder and the cache: local folders, selective-sync and
// validation updates, folder disables and the deletes the server asked for. Real temporary
// folders and a real SQLite cache with root-relative paths.

#include "PropagationFakes.h"
#include "TestFiles.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "sync/store/IncomingItemsStore.h"
#include "sync/scan/LocalScanner.h"
#include "sync/propagation/CreateLocalFolderAction.h"
#include "sync/propagation/DeleteLocalFileAction.h"
#include "sync/propagation/DeleteLocalFolderAction.h"
#include "sync/propagation/DisableLocalFolderAction.h"
#include "sync/propagation/SelectiveSyncCacheUpdateAction.h"
#include "sync/propagation/UpdateCacheUploadStatusAction.h"
#include "sync/propagation/UpdateLocalFolderAction.h"
#include "utils/FileSystem.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Sync;
using namespace PropagationFakes;
using Nembrik::DVFolderItemInfo;
using Nembrik::DVRequestStatus;
using Nembrik::DVSyncItemInfo;
using Nembrik::FileSystem;

namespace {

// Gives each test an empty root folder with two caches and a recording sender. The helpers below
// put a file or folder and its row in the state a finished sync leaves, and wrap a record as a
// change coming from the server.
class LocalActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const std::string folder = m_dir.path().toStdString();
        root = folder + "/root";
        ASSERT_TRUE(FileSystem::createFolder(root));
        cache = makeRootedCache(folder, root);
        // The prefix keeps this second cache apart from the first, which is made in the same
        // folder.
        incomingCache = makeRootedCache(folder, root, "incoming_");
        incoming = std::make_unique<IncomingItemsStore>(incomingCache.get());
    }

    std::string at(const std::string &relative) const { return root + "/" + relative; }

    /// A file on disk and its cache row as the last sync left them; the stored row.
    std::unique_ptr<DVSyncItemInfo> syncedFile(const std::string &relative,
                                               const std::string &content = "synced content")
    {
        const std::string path = at(relative);
        // Lets a test name a nested file such as "Old/inner/doc.txt" directly. The folders made
        // here get no cache row.
        FileSystem::createFolder(FileSystem::getParentPath(path));
        TestFiles::writeFile(path, content);
        // Size and time are read back from the disk because the actions compare them with the
        // file: the row must match exactly for the file to count as unchanged.
        const auto local = createLocalSyncItem(path);
        auto row = entry(ItemType::File, path, local->getSize(), "g-" + nameOf(path));
        row->setModificationTime(local->getModificationTime());
        EXPECT_TRUE(cache->addItem(row.get()));
        return cache->getItemByPath(path);
    }
    std::unique_ptr<DVFolderItemInfo> syncedFolder(const std::string &relative,
                                                   int32_t status = 1, bool onDisk = true)
    {
        const std::string path = at(relative);
        // With onDisk false the row exists without its folder, as if the folder had been removed
        // locally.
        if (onDisk)
            FileSystem::createFolder(path);
        // Folders have no size, hence -1. The guid comes from the last part of the path, so two
        // items of the same name in one test would share a guid.
        auto row = entry(ItemType::Dir, path, -1, "g-" + nameOf(path));
        row->setStatus(status);
        EXPECT_TRUE(cache->addFolder(row.get()));
        return cache->getFolderByPath(path);
    }

    /// A server change of the item whose record is remote, against the cache row (may be null).
    static std::unique_ptr<ChangeSyncItem> serverChange(ChangeType type,
        std::unique_ptr<Nembrik::DVSyncableItem> remote, const Nembrik::DVSyncableItem *row)
    {
        const ItemType itemType =
            dynamic_cast<DVFolderItemInfo *>(remote.get()) ? ItemType::Dir : ItemType::File;
        // Read before the record is moved into the remote item below, after which remote is null.
        const std::string parent = remote->getParentGuid();
        // Without a row the cache side is a null pointer, which is how a test presents an item
        // that the cache does not know yet.
        auto change = std::make_unique<ChangeSyncItem>(itemType,
            std::make_unique<RemoteSyncItem>(itemType, std::move(remote)),
            row ? std::make_unique<CacheSyncItem>(itemType,
                      std::unique_ptr<Nembrik::DVSyncableItem>(row->clone()))
                : std::unique_ptr<CacheSyncItem>());
        change->setChangeKind({type, ChangeLocation::Remote});
        change->setParentGuid(parent);
        return change;
    }
    /// The row's record as the server sends it, moved to path.
    template <class Row>
    static std::unique_ptr<Nembrik::DVSyncableItem> movedTo(const Row &row, const std::string &path)
    {
        // The clone keeps the guid and all other fields, so the action can match it to the row and
        // sees only the path and name as different.
        std::unique_ptr<Nembrik::DVSyncableItem> record(row.clone());
        record->setLocalItemPath(path);
        record->setName(nameOf(path));
        return record;
    }

    std::string root;
    std::unique_ptr<Nembrik::FileSystemStore> cache;
    std::unique_ptr<Nembrik::FileSystemStore> incomingCache;
    // Works on incomingCache through a plain pointer. It is declared after that cache and so is
    // destroyed before it.
    std::unique_ptr<IncomingItemsStore> incoming;
    RecordingEventSender sender;

private:
    QTemporaryDir m_dir;
};

// "a/b/New" has to be created along with its missing parents. "Taken" collides with a local file,
// so the folder goes to another name, and both the result and status 12 tell of it.
TEST_F(LocalActionsTest, NewServerFolderIsCreatedOrTakesAFreeNameBesideALocalFile)
{
    TestFiles::writeFile(at("Taken"), "a local file holds the name");
    struct Case
    {
        const char *name;
        DVRequestStatus result;
        int32_t status;
    };
    for (const Case &c : {Case{"a/b/New", DVRequestStatus::Success, 1},
                          Case{"Taken", DVRequestStatus::DownloadedFolderWasMoved, 12}}) {
        SCOPED_TRACE(c.name);
        sender.history.clear();
        auto record = entry(ItemType::Dir, at(c.name), -1, std::string("g-") + nameOf(c.name));
        auto change = serverChange(ChangeType::Created, std::move(record), nullptr);

        EXPECT_EQ(CreateLocalFolderAction(*cache, sender, *incoming).propagate(*change), c.result);

        // Found by guid, since the path is not known in advance when the folder had to take
        // another name.
        const auto row = cache->getFolderByGuid(std::string("g-") + nameOf(c.name));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->getStatus(), c.status);
        EXPECT_TRUE(FileSystem::folderExists(row->getLocalItemPath()));
        // Compares two conditions: with status 12 the path must differ from the requested one,
        // with status 1 it must be the same.
        EXPECT_EQ(c.status == 12, row->getLocalItemPath() != at(c.name));
        ASSERT_EQ(sender.history.size(), 1u);
        EXPECT_EQ(sender.history[0].operation, 1);
        EXPECT_EQ(sender.history[0].result, 1);
    }
    // The file that held the name must come through untouched.
    EXPECT_EQ(TestFiles::readFile(at("Taken")), "a local file holds the name");
}

// Moves "Old" to "New" once for a folder with status 1 and once with status 18, and checks both
// the disk and the child's row.
TEST_F(LocalActionsTest, FolderMovedOnTheServerIsMovedWithItsCachedChildren)
{
    for (const int32_t status : {1, 18}) {
        SCOPED_TRACE(status);
        // The second pass stores the same guids and paths again, so the rows of the first have to
        // go.
        cache->clear();
        const auto folder = syncedFolder("Old", status);
        syncedFile("Old/inner/doc.txt");
        auto change = serverChange(ChangeType::Modified, movedTo(*folder, at("New")), folder.get());

        EXPECT_EQ(UpdateLocalFolderAction(*cache, sender, *incoming).propagate(*change),
            DVRequestStatus::Success);

        EXPECT_FALSE(FileSystem::pathExists(at("Old")));
        EXPECT_EQ(TestFiles::readFile(at("New/inner/doc.txt")), "synced content");
        const auto child = cache->getItemByPath(at("New/inner/doc.txt"));
        ASSERT_TRUE(child);
        // The folder's status decides that of the child: below a folder with 18 the file ends up
        // with 17, below one with 1 it keeps 1.
        EXPECT_EQ(child->getStatus(), status == 18 ? 17 : 1);
        EXPECT_EQ(cache->getFolderByGuid("g-Old")->getLocalItemPath(), at("New"));
        // Frees the target name; otherwise the second move would meet an existing folder.
        FileSystem::removeFolder(at("New"));
    }
}

// Neither folder is on disk, so there is nothing to rename and the action has to create them.
TEST_F(LocalActionsTest, MissingLocalFolderIsCreatedWhenMovedOrReenabled)
{
    const auto moved = syncedFolder("Gone", 1, false);
    const auto reenabled = syncedFolder("Back", 17, false);
    auto move = serverChange(ChangeType::Modified, movedTo(*moved, at("Moved")), moved.get());
    // The path equals the one in the row, so this change moves nothing; the row's status 17 sets
    // it apart from a plain folder.
    auto stay = serverChange(ChangeType::Modified, movedTo(*reenabled, at("Back")), reenabled.get());
    UpdateLocalFolderAction action(*cache, sender, *incoming);

    EXPECT_EQ(action.propagate(*move), DVRequestStatus::Success);
    EXPECT_EQ(action.propagate(*stay), DVRequestStatus::Success);

    EXPECT_TRUE(FileSystem::folderExists(at("Moved")));
    EXPECT_TRUE(FileSystem::folderExists(at("Back")));
    EXPECT_EQ(cache->getFolderByGuid("g-Back")->getStatus(), 1);
}

TEST_F(LocalActionsTest, ValidationUpdateKeepsTheStatusAndReportsScanning)
{
    auto row = syncedFile("scan.bin");
    row->setValidationStatus(5);
    // A value other than 1, so that a reset of the status by the action would be noticed.
    row->setStatus(4);
    ASSERT_TRUE(cache->updateItem(row.get()));
    std::unique_ptr<DVSyncItemInfo> remote(row->clone());
    remote->setValidationStatus(0);
    remote->setServerLastUpdate(1700000123);
    // The release hands the record over to a pointer of the base type, which the change then owns.
    auto change = serverChange(ChangeType::Modified,
        std::unique_ptr<Nembrik::DVSyncableItem>(remote.release()), row.get());

    EXPECT_EQ(UpdateCacheUploadStatusAction(*cache, sender, *incoming).propagate(*change),
        DVRequestStatus::Success);

    const auto after = cache->getItemByPath(at("scan.bin"));
    EXPECT_EQ(after->getValidationStatus(), 0);
    EXPECT_EQ(after->getStatus(), 4);
    EXPECT_EQ(after->getServerLastUpdate(), 1700000123);
    ASSERT_EQ(sender.history.size(), 1u);
    EXPECT_EQ(sender.history[0].operation, 2);
    // The entry carries result 16 here, not the 1 that a created folder reports.
    EXPECT_EQ(sender.history[0].result, 16);
}

// Excludes two files that differ only in whether they were edited after the sync. Both rows get
// the excluded status, but only the unchanged file leaves the disk.
TEST_F(LocalActionsTest, SelectiveSyncRemovesOnlyAnUnchangedFile)
{
    const auto same = syncedFile("same.txt");
    const auto edited = syncedFile("edited.txt");
    // Written after the row was stored: the file now has 26 bytes against 14 in the row, so the
    // edit shows by its size even if the time stamps are equal.
    TestFiles::writeFile(at("edited.txt"), "edited after the last sync");
    SelectiveSyncCacheUpdateAction action(*cache, *incoming);
    for (const auto *row : {same.get(), edited.get()}) {
        auto change = serverChange(ChangeType::Modified,
            movedTo(*row, row->getLocalItemPath()), row);
        change->setSelectiveSyncChange(true);
        change->setTargetStatus(Nembrik::EItemInfoStatus::Excluded);
        EXPECT_EQ(action.propagate(*change), DVRequestStatus::Success);
        // 15 is expected for the edited file too: the exclusion is recorded although its local
        // copy stays.
        EXPECT_EQ(cache->getItemByPath(row->getLocalItemPath())->getStatus(), 15);
    }
    EXPECT_FALSE(FileSystem::pathExists(at("same.txt")));
    EXPECT_EQ(TestFiles::readFile(at("edited.txt")), "edited after the last sync");
}

// Source and target both hold an "a.txt", so a merge would have to overwrite one of them. The
// moved folder must take another free name.
TEST_F(LocalActionsTest, SelectiveSyncFolderMoveNeverMergesIntoAnExistingFolder)
{
    const auto folder = syncedFolder("Src");
    syncedFile("Src/a.txt", "moved content");
    FileSystem::createFolder(at("Dest"));
    TestFiles::writeFile(at("Dest/a.txt"), "must stay");
    auto change = serverChange(ChangeType::Modified, movedTo(*folder, at("Dest")), folder.get());
    change->setSelectiveSyncChange(true);
    change->setTargetStatus(Nembrik::EItemInfoStatus::Reenabled);

    EXPECT_EQ(SelectiveSyncCacheUpdateAction(*cache, *incoming).propagate(*change),
        DVRequestStatus::Success);

    EXPECT_EQ(TestFiles::readFile(at("Dest/a.txt")), "must stay");
    const auto row = cache->getFolderByGuid("g-Src");
    ASSERT_TRUE(row);
    // The name chosen is not fixed by the test, so the checks below follow the path stored in the
    // row.
    EXPECT_NE(row->getLocalItemPath(), at("Dest"));
    EXPECT_EQ(TestFiles::readFile(row->getLocalItemPath() + "/a.txt"), "moved content");
    // The child's row has to move along with the folder, or the file would look new at its place.
    EXPECT_TRUE(cache->getItemByPath(row->getLocalItemPath() + "/a.txt"));
}

// Tries a folder with only its metadata file, one with a hidden file, one with an empty subfolder
// and one missing from the disk. The hidden file and the subfolder count as content and keep the
// folder; the metadata file does not.
TEST_F(LocalActionsTest, DisabledFolderGoesOnlyWhenNothingButItsMetadataIsLeft)
{
    struct Case
    {
        const char *name;
        const char *content; // "" nothing, else a file or (ending in "/") a folder inside
        bool removed;
    };
    for (const Case &c : {Case{"Meta", ".syncmetadata", true}, Case{"Hidden", ".hidden", false},
                          Case{"Sub", "empty/", false}, Case{"Gone", nullptr, true}}) {
        SCOPED_TRACE(c.name);
        sender.history.clear();
        // A null content means that the folder is not created on disk and just its row exists.
        auto row = syncedFolder(c.name, 1, c.content != nullptr);
        // Share type and luid are set to show what a removal clears: the luid goes, the share type
        // stays.
        row->setShareType(1);
        row->setLuid("77");
        ASSERT_TRUE(cache->updateFolderItem(row.get()));
        // For "Sub" this gives a path ending in "Sub/empty/", and the closing slash selects a
        // folder over a file below.
        const std::string inside = at(c.name) + "/" + (c.content ? c.content : "");
        if (c.content != nullptr && inside.back() == '/')
            FileSystem::createFolder(inside);
        else if (c.content != nullptr)
            TestFiles::writeFile(inside, "x");
        ChangeSyncItem change(ItemType::Dir, std::unique_ptr<LocalSyncItem>(),
            std::make_unique<CacheSyncItem>(ItemType::Dir,
                std::unique_ptr<Nembrik::DVSyncableItem>(row->clone())));
        change.setChangeKind({ChangeType::Disabled, ChangeLocation::Local});

        EXPECT_EQ(DisableLocalFolderAction(*cache, sender).propagate(change),
            DVRequestStatus::Success);

        const auto after = cache->getFolderByGuid(row->getGuid());
        ASSERT_TRUE(after);
        EXPECT_EQ(FileSystem::pathExists(at(c.name)), !c.removed);
        // A folder that was kept also keeps status 1 and its luid, as if the disable had not been
        // tried.
        EXPECT_EQ(after->getStatus(), c.removed ? 13 : 1);
        EXPECT_EQ(after->getLuid(), c.removed ? "" : "77");
        EXPECT_EQ(after->getShareType(), 1);
        EXPECT_EQ(sender.history.size(), c.removed ? 1u : 0u);
    }
}

// Sends the same server delete for an unchanged, an edited and a missing file. The missing one is
// treated as deleted, so its row goes as well.
TEST_F(LocalActionsTest, ServerDeleteRemovesOnlyAnUnchangedFile)
{
    const auto same = syncedFile("same.txt");
    const auto edited = syncedFile("edited.txt");
    const auto gone = syncedFile("gone.txt");
    TestFiles::writeFile(at("edited.txt"), "edited after the last sync");
    // Removed after its row was stored, so the cache still believes that the file is there.
    FileSystem::removeFile(at("gone.txt"));
    DeleteLocalFileAction action(*cache, sender, *incoming);
    for (const auto *row : {same.get(), edited.get(), gone.get()}) {
        auto change = serverChange(ChangeType::Deleted, movedTo(*row, row->getLocalItemPath()), row);
        EXPECT_EQ(action.propagate(*change), DVRequestStatus::Success);
    }

    EXPECT_FALSE(FileSystem::pathExists(at("same.txt")));
    EXPECT_FALSE(cache->getItemByPath(at("same.txt")));
    EXPECT_EQ(TestFiles::readFile(at("edited.txt")), "edited after the last sync");
    EXPECT_TRUE(cache->getItemByPath(at("edited.txt"))); // the next pass sees both changes
    EXPECT_FALSE(cache->getItemByPath(at("gone.txt")));
    // Two entries for three files: the unchanged and the missing one are reported, the edited one
    // is not. The unchanged file was handled first and so comes first.
    ASSERT_EQ(sender.history.size(), 2u);
    EXPECT_EQ(sender.history[0].path, at("same.txt"));
    EXPECT_EQ(sender.history[0].operation, 5);
    ASSERT_EQ(sender.notifications.size(), 2u);
    EXPECT_EQ(sender.notifications[0].code, 53);
}

// Deletes a tree that mixes synced, edited and unknown content. The first pass removes what is
// unchanged and keeps the rest; the second, with all of the rest synced, removes the whole tree.
TEST_F(LocalActionsTest, ServerFolderDeleteKeepsWhatIsNotSyncedOrChanged)
{
    const auto top = syncedFolder("Top");
    syncedFile("Top/same.txt");
    syncedFolder("Top/Known");
    syncedFile("Top/Known/inner.txt");
    // This file has no row of its own, yet it must not keep "Known" on disk.
    TestFiles::writeFile(at("Top/Known/.syncmetadata"), "id=1\n");
    syncedFile("Top/edited.txt");
    TestFiles::writeFile(at("Top/edited.txt"), "edited after the last sync");
    // Neither this folder nor the file in it gets a row, so the cache knows nothing of them.
    FileSystem::createFolder(at("Top/Unknown"));
    TestFiles::writeFile(at("Top/Unknown/new.txt"), "never synced");
    auto change = serverChange(ChangeType::Deleted, movedTo(*top, at("Top")), top.get());

    EXPECT_EQ(DeleteLocalFolderAction(*cache, sender, *incoming).propagate(*change),
        DVRequestStatus::Success);

    EXPECT_FALSE(FileSystem::pathExists(at("Top/same.txt")));
    EXPECT_FALSE(FileSystem::pathExists(at("Top/Known")));
    EXPECT_EQ(TestFiles::readFile(at("Top/edited.txt")), "edited after the last sync");
    EXPECT_EQ(TestFiles::readFile(at("Top/Unknown/new.txt")), "never synced");
    // What stays is uploaded as new by the next pass: no row is left below the folder.
    EXPECT_TRUE(cache->getAllItems().empty());
    EXPECT_TRUE(cache->getAllFolders().empty());
    // The folder itself is still there, so no delete is reported, although parts of it are gone.
    EXPECT_TRUE(sender.history.empty());

    // Once only synced, unchanged content is left, the whole tree goes.
    const auto again = syncedFolder("Top");
    // Writes the same text again and stores a matching row, which turns the leftover file into a
    // synced, unchanged one.
    syncedFile("Top/edited.txt", "edited after the last sync");
    syncedFolder("Top/Unknown");
    syncedFile("Top/Unknown/new.txt", "never synced");
    auto second = serverChange(ChangeType::Deleted, movedTo(*again, at("Top")), again.get());
    EXPECT_EQ(DeleteLocalFolderAction(*cache, sender, *incoming).propagate(*second),
        DVRequestStatus::Success);
    EXPECT_FALSE(FileSystem::pathExists(at("Top")));
    // One entry stands for the whole tree; the files and folders inside get none of their own.
    ASSERT_EQ(sender.history.size(), 1u);
    EXPECT_EQ(sender.history[0].path, at("Top"));
    EXPECT_EQ(sender.history[0].operation, 5);
}

} // namespace
