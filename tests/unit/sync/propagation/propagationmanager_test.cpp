// The propagation run: the order of its phases, the children of deleted, refused and moved
// folders, how failures and cancel requests decide its result.

#include "PropagationFakes.h"
#include "TestFiles.h"

#include "dovaris/FileSystemStore.h"
#include "sync/store/FsStoreHelper.h"
#include "sync/propagation/PropagationManager.h"
#include "utils/FileSystem.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Sync;
using namespace PropagationFakes;
using Nembrik::DVRequestStatus;

namespace {

using Type = ChangeType;
// Short names for the long change lists below. The location is the side on which the change arose:
// Created with Local is uploaded, Created with Remote is downloaded.
constexpr auto Local = ChangeLocation::Local;
constexpr auto Remote = ChangeLocation::Remote;
constexpr auto File = ItemType::File;
constexpr auto Dir = ItemType::Dir;

// Each test fills a change list, programs the recording factory with statuses or a hook, and hands
// the list to a real PropagationManager through run(). The factory notes the path of every action
// it is asked for, but has no access to the cache. What changes in the cache during a run is
// therefore the manager's own work, unless a hook did it. The store is real and lies in a
// temporary directory, so each test starts with an empty one.
class PropagationManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works without its
        // cache.
        ASSERT_TRUE(m_dir.isValid());
        cache = makeCache(dir());
    }

    std::string dir() const { return m_dir.path().toStdString(); }

    /// A change over a cache row that is in the store (so it has a row id).
    std::unique_ptr<ChangeSyncItem> cached(Type type, ChangeLocation location, ItemType itemType,
        const std::string &path)
    {
        // The id is made from the last path part, "/r/del/f1" giving "g-f1", so two paths with the
        // same last part would share an id.
        auto row = entry(itemType, path, 5, "g-" + nameOf(path));
        const bool added = itemType == Dir ? cache->addFolder(row.get()) : cache->addItem(row.get());
        EXPECT_TRUE(added) << path;
        // The row is read back because the entry built above is only the input; the stored one
        // carries the row id that tests read with getCacheItemId.
        std::unique_ptr<Nembrik::DVSyncableItem> stored;
        if (itemType == Dir)
            stored = cache->getFolderByPath(path);
        else
            stored = cache->getItemByPath(path);
        EXPECT_TRUE(stored) << path;
        // The remote side gets a copy before the stored row is moved into the cache side; the
        // other way round there would be nothing left to clone.
        auto remote = std::make_unique<RemoteSyncItem>(itemType,
            std::unique_ptr<Nembrik::DVSyncableItem>(stored->clone()));
        auto change = std::make_unique<ChangeSyncItem>(itemType, std::move(remote),
            std::make_unique<CacheSyncItem>(itemType, std::move(stored)));
        // Both sides are equal at this point, so the kind is set by hand and not derived from a
        // difference between them.
        change->setChangeKind({type, location});
        return change;
    }
    bool isCached(ItemType type, const std::string &path)
    {
        return type == Dir ? cache->getFolderByPath(path) != nullptr
                           : cache->getItemByPath(path) != nullptr;
    }
    // Gives -100 when there is no row, which differs from the statuses the tests expect (1, 8 and
    // 17), so a missing row cannot pass for a parked or scheduled one.
    int32_t cachedStatus(ItemType type, const std::string &path)
    {
        if (type == Dir) {
            const auto folder = cache->getFolderByPath(path);
            return folder ? folder->getStatus() : -100;
        }
        const auto item = cache->getItemByPath(path);
        return item ? item->getStatus() : -100;
    }

    // Moves the list into the manager, so the caller's list must not be used again afterwards. The
    // manager is new for every run, but the factory, the sender and the cache keep what earlier
    // runs in the same test left in them.
    DVRequestStatus run(SyncItemMultiList<ChangeSyncItem> &changes)
    {
        PropagationManager manager(factory, sender, *cache, config);
        return manager.propagateChanges(std::move(changes));
    }

    FakeConfig config;
    RecordingEventSender sender;
    RecordingFactory factory;
    std::unique_ptr<Nembrik::FileSystemStore> cache;

private:
    QTemporaryDir m_dir;
};

TEST_F(PropagationManagerTest, PhasesRunInTheirOrder)
{
    SyncItemMultiList<ChangeSyncItem> changes;
    // Added out of path order; the list orders them by path.
    changes.add(localChange(Type::Created, Local, File, "/r/0up-large", 30));
    changes.add(remoteChange(Type::Created, Remote, File, "/r/0down", 1));
    changes.add(localChange(Type::Created, Local, File, "/r/z/up-small", 10));
    // Although its location is Local, this one belongs to the downloads, after /r/0down.
    changes.add(localChange(Type::ReDownload, Local, File, "/r/redownload", 5, 5));
    // The three nested folders are added as parent, grandchild, child, so neither this order nor
    // path order gives the expected one, which is deepest first.
    changes.add(localChange(Type::Disabled, Local, Dir, "/r/a"));
    changes.add(localChange(Type::Disabled, Local, Dir, "/r/a/b/c"));
    changes.add(localChange(Type::Disabled, Local, Dir, "/r/a/b"));
    changes.add(localChange(Type::Deleted, Remote, File, "/r/gone", 0, 1));
    changes.add(localChange(Type::Deleted, Local, Dir, "/r/b-deleted", 0, 0));
    changes.add(localChange(Type::Disabled, Local, File, "/r/zz-disabled-file"));
    changes.add(localChange(Type::Created, Local, Dir, "/r/new"));
    changes.add(remoteChange(Type::Created, Remote, Dir, "/r/from-server"));
    // Has work in two phases and is expected twice: once among the folder updates, and once among
    // the disables, where its 5 characters place it between /r/a/b with 6 and /r/a with 4.
    changes.add(localChange(Type::ModifiedDisabled, Local, Dir, "/r/md", 0, 0));
    // This folder and the RetryAdd file below are expected in no phase and not in the list sent to
    // the user interface either.
    changes.add(localChange(Type::NotChanged, Local, Dir, "/r/unchanged"));
    changes.add(localChange(Type::RetryAdd, Local, File, "/r/retry-file"));

    EXPECT_EQ(run(changes), DVRequestStatus::Success);
    const std::vector<std::string> expected = {
        "/r/zz-disabled-file",                       // file disables
        "/r/from-server", "/r/md", "/r/new",         // folder creations and updates
        "/r/b-deleted", "/r/gone",                   // deletes
        "/r/z/up-small", "/r/0up-large",             // uploads, smallest first
        "/r/0down", "/r/redownload",                 // downloads
        "/r/a/b/c", "/r/a/b", "/r/md", "/r/a",       // folder disables, longest path first
    };
    // One comparison covers both the phase order and the order inside each phase. Uploads go by
    // size, so /r/z/up-small with 10 comes before /r/0up-large with 30, although its path sorts
    // later. Deletes of both locations share one phase.
    EXPECT_EQ(factory.calls, expected);
    // Changed files of every kind go to the user interface once, in path order.
    ASSERT_EQ(sender.sourceChanges.size(), 1u);
    // Created and re-downloaded files are listed; the deleted, the disabled and the retried file
    // are not.
    EXPECT_EQ(sender.sourceChanges[0],
        (std::vector<std::string>{"/r/0down", "/r/0up-large", "/r/redownload", "/r/z/up-small"}));
}

TEST_F(PropagationManagerTest, EmptyListSendsNothing)
{
    SyncItemMultiList<ChangeSyncItem> changes;
    // With no changes there must be no event at all, not even one with an empty list.
    EXPECT_EQ(run(changes), DVRequestStatus::Success);
    EXPECT_TRUE(sender.sourceChanges.empty());
    EXPECT_TRUE(factory.calls.empty());
}

TEST_F(PropagationManagerTest, DeletedFolderTakesItsChildrenAlong)
{
    SyncItemMultiList<ChangeSyncItem> changes;
    std::vector<std::string> ids;
    changes.add(cached(Type::Deleted, Remote, Dir, "/r/del"));
    for (const std::string path : {"/r/del/f1", "/r/del/sub/f2"}) {
        auto file = cached(Type::Deleted, Remote, File, path);
        // The row id has to be read before the change is moved into the list; the notification is
        // later expected to carry it as text.
        ids.push_back(std::to_string(file->getCacheItemId()));
        changes.add(std::move(file));
    }
    changes.add(cached(Type::Deleted, Remote, Dir, "/r/del/sub"));
    // A new file below the deleted folder has no row to remove, so it gets neither an action nor a
    // notification.
    changes.add(localChange(Type::Created, Local, File, "/r/del/new-uncached", 3));
    // Neighbours that sort among the children but are not below the folder.
    changes.add(cached(Type::Deleted, Remote, File, "/r/del x"));
    // A bare prefix test for "/r/del" would match this path and "/r/del x" as well. The space even
    // sorts before the slash, so "/r/del x" can stand between the folder and its children without
    // ending the search for them.
    changes.add(cached(Type::Deleted, Remote, Dir, "/r/delta"));

    EXPECT_EQ(run(changes), DVRequestStatus::Success);
    // Only the top folder is given an action; its four descendants in the list never reach the
    // factory.
    EXPECT_EQ(factory.calls, (std::vector<std::string>{"/r/del", "/r/del x", "/r/delta"}));
    // Two entries for two cached files: the subfolder loses its row silently.
    ASSERT_EQ(sender.notifications.size(), 2u);
    ASSERT_EQ(sender.history.size(), 2u);
    const std::vector<std::string> files = {"/r/del/f1", "/r/del/sub/f2"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Code 53 and operation 5 go with deletes whose location is Remote; the next test expects
        // 56 and 6 for Local ones.
        EXPECT_EQ(sender.notifications[i].code, 53);
        EXPECT_EQ(sender.notifications[i].id, ids[i]);
        EXPECT_EQ(sender.notifications[i].name, nameOf(files[i]));
        EXPECT_EQ(sender.history[i].path, files[i]);
        EXPECT_EQ(sender.history[i].operation, 5);
        EXPECT_EQ(sender.history[i].result, 1);
    }
    // The children's rows are gone; the folder's own row and the neighbours' are the actions'.
    EXPECT_FALSE(isCached(File, "/r/del/f1"));
    EXPECT_FALSE(isCached(File, "/r/del/sub/f2"));
    EXPECT_FALSE(isCached(Dir, "/r/del/sub"));
    EXPECT_TRUE(isCached(Dir, "/r/del"));
    EXPECT_TRUE(isCached(File, "/r/del x"));
    EXPECT_TRUE(isCached(Dir, "/r/delta"));
}

TEST_F(PropagationManagerTest, LocalDeleteReportsRemoteDeletes)
{
    SyncItemMultiList<ChangeSyncItem> changes;
    changes.add(cached(Type::Deleted, Local, Dir, "/r/del"));
    auto child = cached(Type::Deleted, Local, File, "/r/del/f");
    const int32_t id = child->getCacheItemId();
    changes.add(std::move(child));
    // As the real action does: a deleted folder's row goes.
    factory.hook = [this](const ChangeSyncItem &change) {
        // Without this removal the folder's row would stay, and after a local delete that means
        // the children's rows stay too, as the next test shows. A remote delete does not depend on
        // it: the test above removes the children while the folder's row is still there.
        if (change.isFolder())
            cache->removeFolder(change.getCacheEntry());
    };

    EXPECT_EQ(run(changes), DVRequestStatus::Success);
    EXPECT_FALSE(isCached(File, "/r/del/f"));
    ASSERT_EQ(sender.notifications.size(), 1u);
    EXPECT_EQ(sender.notifications[0].code, 56);
    EXPECT_EQ(sender.notifications[0].id, std::to_string(id));
    ASSERT_EQ(sender.history.size(), 1u);
    EXPECT_EQ(sender.history[0].operation, 6);
}

// A delete that found a server version this device has not seen leaves the folder's row: the
// children keep theirs, so the next pass still knows what they are.
TEST_F(PropagationManagerTest, FolderLeftByItsDeleteKeepsItsChildrensRows)
{
    // No hook is set, so the action reports success while the row of /r/kept remains, which is how
    // the manager can tell that the folder was not really deleted.
    SyncItemMultiList<ChangeSyncItem> changes;
    changes.add(cached(Type::Deleted, Local, Dir, "/r/kept"));
    changes.add(cached(Type::Deleted, Local, Dir, "/r/kept/sub"));
    changes.add(cached(Type::Deleted, Local, File, "/r/kept/sub/f"));

    EXPECT_EQ(run(changes), DVRequestStatus::Success);
    // The children are skipped even though they keep their rows, so they are not deleted one by
    // one instead.
    EXPECT_EQ(factory.calls, std::vector<std::string>{"/r/kept"});
    EXPECT_TRUE(isCached(Dir, "/r/kept/sub"));
    EXPECT_TRUE(isCached(File, "/r/kept/sub/f"));
    EXPECT_TRUE(sender.notifications.empty());
}

TEST_F(PropagationManagerTest, FolderRefusedForFolderLimitsParksItsChildren)
{
    SyncItemMultiList<ChangeSyncItem> changes;
    changes.add(localChange(Type::Created, Local, Dir, "/r/big"));
    changes.add(localChange(Type::Created, Local, File, "/r/big/a.txt", 4));
    changes.add(localChange(Type::Created, Local, Dir, "/r/big/sub"));
    // The one child that already has a cache row; the two before it have none.
    changes.add(cached(Type::Modified, Local, File, "/r/big/known"));
    factory.statuses["/r/big"] = DVRequestStatus::FolderMaxCountReached;

    // The refusal is not passed on as a failure of the run.
    EXPECT_EQ(run(changes), DVRequestStatus::Success);
    EXPECT_EQ(factory.calls, std::vector<std::string>{"/r/big"});
    // There was no row for this file before, so the 8 also shows that the manager added one;
    // without it the helper would return -100.
    EXPECT_EQ(cachedStatus(File, "/r/big/a.txt"), 8);
    EXPECT_EQ(cachedStatus(Dir, "/r/big/sub"), 8);
    // A child that was already cached ends with 1 instead of the 8 given to new ones.
    EXPECT_EQ(cachedStatus(File, "/r/big/known"), 1);
}

TEST_F(PropagationManagerTest, FailedFolderMoveIsScheduledForDownload)
{
    SyncItemMultiList<ChangeSyncItem> changes;
    // cached() places everything at /r/old. Setting only the path of the change afterwards leaves
    // the stored row at the old place, and this difference is what makes it a move.
    auto moved = cached(Type::Modified, Local, Dir, "/r/old");
    moved->setPath("/r/new");
    changes.add(std::move(moved));
    changes.add(localChange(Type::Modified, Local, File, "/r/new/x", 1));
    // Cached below the old path: scheduled for download with the folder.
    auto below = entry(File, "/r/old/y", 1, "g-y");
    // Goes straight into the store and not into the change list, so the manager can find it only
    // by looking below the old path.
    ASSERT_TRUE(cache->addItem(below.get()));
    // A failed move without cache entry only skips its children.
    changes.add(localChange(Type::Modified, Local, Dir, "/r/other"));
    changes.add(localChange(Type::Modified, Local, File, "/r/other/z", 1));
    factory.statuses["/r/new"] = DVRequestStatus::NotFound;
    // The second failure must not replace the first one: /r/new comes earlier in path order, so
    // NotFound is the result and InvalidParam is not.
    factory.statuses["/r/other"] = DVRequestStatus::InvalidParam;

    EXPECT_EQ(run(changes), DVRequestStatus::NotFound);
    // Neither /r/new/x nor /r/other/z gets an action, since the parent of each has failed.
    EXPECT_EQ(factory.calls, (std::vector<std::string>{"/r/new", "/r/other"}));
    // The row is looked up under the old path because the failed move has not changed it.
    EXPECT_EQ(cachedStatus(Dir, "/r/old"), 17);
    EXPECT_EQ(cachedStatus(File, "/r/old/y"), 17);
}

TEST_F(PropagationManagerTest, RefusedFolderMoveIsRestoredOnlyOntoAFreePath)
{
    // Both rounds share one fixture, so each uses folder names of its own and the first leaves
    // nothing behind that the second could trip over.
    for (const bool occupied : {false, true}) {
        SCOPED_TRACE(occupied ? "old path occupied" : "old path free");
        const std::string oldPath = dir() + (occupied ? "/old-occupied" : "/old-free");
        const std::string newPath = dir() + (occupied ? "/new-occupied" : "/new-free");
        // On disk the user's move has already happened: the content lies at the new path, and the
        // old one exists only if something else has taken its place.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(newPath)));
        TestFiles::writeFile(newPath + "/keep.txt", "moved");
        if (occupied) {
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(oldPath)));
            TestFiles::writeFile(oldPath + "/keep.txt", "user");
        }

        SyncItemMultiList<ChangeSyncItem> changes;
        // The last argument gives the change a cache entry, which is then pointed at the old path.
        // Both sides would otherwise name the new path and there would be no move to take back.
        auto move = localChange(Type::Modified, Local, Dir, newPath, 0, 0);
        move->getCacheItem()->setPath(oldPath);
        changes.add(std::move(move));
        changes.add(localChange(Type::Modified, Local, File, newPath + "/keep.txt", 5));
        // The factory still holds the calls of the first round, which would break the exact
        // comparison below.
        factory.calls.clear();
        factory.statuses[newPath] = DVRequestStatus::FolderMaxNestingDepthReached;

        EXPECT_EQ(run(changes), DVRequestStatus::Success);
        EXPECT_EQ(factory.calls, std::vector<std::string>{newPath});
        if (occupied) {
            // Both folders stay as they are: putting the moved folder back here would mix it with,
            // or overwrite, what now lies at the old path.
            EXPECT_EQ(TestFiles::readFile(oldPath + "/keep.txt"), "user");
            EXPECT_EQ(TestFiles::readFile(newPath + "/keep.txt"), "moved");
        } else {
            // The folder is moved back as a whole, so its content appears at the old path and the
            // new path is gone.
            EXPECT_EQ(TestFiles::readFile(oldPath + "/keep.txt"), "moved");
            EXPECT_FALSE(Nembrik::FileSystem::pathExists(newPath));
        }
    }
}

TEST_F(PropagationManagerTest, FirstFailureDecidesTheResult)
{
    SyncItemMultiList<ChangeSyncItem> changes;
    changes.add(localChange(Type::Created, Local, File, "/r/a-large", 20));
    changes.add(localChange(Type::Created, Local, File, "/r/b-small", 10));
    changes.add(remoteChange(Type::Created, Remote, File, "/r/0-download", 1));
    // Three different statuses, so the result shows which failure was kept. Uploads run before
    // downloads and smallest first, which makes /r/b-small with 10 bytes the first to fail,
    // although it is the last of the three by path.
    factory.statuses = {{"/r/a-large", DVRequestStatus::IllicitContent},
        {"/r/b-small", DVRequestStatus::QuotaExceeded},
        {"/r/0-download", DVRequestStatus::NotFound}};

    EXPECT_EQ(run(changes), DVRequestStatus::QuotaExceeded);
    // None of these statuses ends the sync, so the later transfers are still tried.
    EXPECT_EQ(factory.calls.size(), 3u);
}

TEST_F(PropagationManagerTest, EndOfSyncStatusStopsTheRun)
{
    SyncItemMultiList<ChangeSyncItem> changes;
    changes.add(localChange(Type::Deleted, Remote, File, "/r/a", 0, 0));
    changes.add(localChange(Type::Deleted, Remote, File, "/r/b", 0, 0));
    changes.add(localChange(Type::Created, Local, File, "/r/c", 1));
    changes.add(localChange(Type::Disabled, Local, Dir, "/r/d"));
    // Fails the first delete. /r/b would be next in the same phase, while /r/c and /r/d belong to
    // the later upload and folder-disable phases, so a stop that ended only the current phase
    // would show up in calls.
    factory.statuses["/r/a"] = DVRequestStatus::NetworkError;

    EXPECT_EQ(run(changes), DVRequestStatus::NetworkError);
    EXPECT_EQ(factory.calls, std::vector<std::string>{"/r/a"});
}

TEST_F(PropagationManagerTest, CancelDuringTheTransfersEndsTheRunAsCancelled)
{
    SyncItemMultiList<ChangeSyncItem> changes;
    changes.add(localChange(Type::Created, Local, File, "/r/a", 1));
    changes.add(localChange(Type::Created, Local, File, "/r/b", 2));
    changes.add(remoteChange(Type::Created, Remote, File, "/r/c", 1));
    changes.add(localChange(Type::Disabled, Local, Dir, "/r/d"));
    // Each remaining change marks a place where the run could wrongly go on: /r/b in the same
    // upload loop, /r/c in the downloads and /r/d in the folder disables.
    factory.hook = [&](const ChangeSyncItem &change) {
        if (change.getPath() == "/r/a")
            config.requestAbort();
    };

    // The transfer of /r/a itself succeeded, so the result comes from the cancel request alone.
    EXPECT_EQ(run(changes), DVRequestStatus::OperationCanceled);
    EXPECT_EQ(factory.calls, std::vector<std::string>{"/r/a"});
}

} // namespace
