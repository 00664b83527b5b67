/*
 * Checks how the reconciler settles folder moves when the local side, the server or both have
 * moved something since the last sync. The fixture builds a small tree on disk and the same tree
 * in the cache, and its helpers then add a local or a remote change to the lists. The tests hand
 * those lists to processFolderMoveConflicts, in one case followed by fixPathes, and read the
 * result from the cache store, the change lists and the disk. A true return means that the call
 * changed nothing, a false one that it settled a conflict.
 */
#include "ReconcileFixture.h"

#include <gmock/gmock.h>

using Sync::ChangeSyncItem;
using Sync::ChangeType;
using Sync::ItemType;

namespace {

// root
// ├── A (ga)      └── x (gx)
// ├── B (gb)
// └── C (gc)
class FolderMoves : public ReconcileFixture
{
protected:
    void SetUp() override
    {
        ReconcileFixture::SetUp();
        Sync::CacheSyncItem *root = cacheItem(ItemType::Dir, "", "groot", 1, "");
        // The type is set after cacheItem has returned, so the folder info goes to the cache store
        // once more.
        root->getFolderItemInfo()->setType(1);
        m_cacheStore->updateFolderItem(root->getFolderItemInfo());
        for (const char *name : {"A", "B", "C"})
            makeFolder(name);
        writeFile("A/x", "x");
        // The cached paths and guids match what was just made on disk. A and B are kept as members
        // because the tests hand them on as the cache items of moved folders.
        m_a = cacheItem(ItemType::Dir, "A", "ga", 1, "groot");
        m_b = cacheItem(ItemType::Dir, "B", "gb", 1, "groot");
        cacheItem(ItemType::Dir, "C", "gc", 1, "groot");
        cacheItem(ItemType::File, "A/x", "gx", 1, "ga");
    }

    /// A moved on disk to dest, and its local change.
    ChangeSyncItem *moveLocally(const std::string &dest)
    {
        // The disk is changed first, and x travels along with its folder. The parent of dest must
        // already exist, as rename does not create it.
        EXPECT_TRUE(QDir().rename(QString::fromStdString(path("A")),
                                  QString::fromStdString(path(dest))));
        // The change carries the new path while its cache item m_a still has the old one, for
        // example B/A against A. That difference is what makes it a move.
        return addLocal(ChangeType::Modified, ItemType::Dir, dest, m_a);
    }
    /// The server's move of a cached folder to dest under parentGuid.
    ChangeSyncItem *moveRemotely(const Sync::CacheSyncItem *folder, const std::string &dest,
                                 const std::string &parentGuid)
    {
        // The guid stays that of the cached folder; only the path and the parent differ, so the
        // change reads as a move and not as a new folder.
        ChangeSyncItem *change =
            addRemote(ChangeType::Modified, ItemType::Dir, dest, folder->getGuid(), folder);
        // The remote entry and the change each hold a parent guid, and both are set so that they
        // agree.
        change->getRemoteEntry()->setParentGuid(parentGuid);
        change->setParentGuid(parentGuid);
        return change;
    }
    std::string cachedFolderPath(const std::string &guid)
    {
        auto entry = m_cacheStore->getFolderByGuid(guid);
        return entry ? rel(entry->getLocalItemPath()) : "<none>";
    }
    std::string cachedFilePath(const std::string &guid)
    {
        auto entry = m_cacheStore->getItemByGuid(guid);
        return entry ? rel(entry->getLocalItemPath()) : "<none>";
    }

    Sync::CacheSyncItem *m_a = nullptr;
    Sync::CacheSyncItem *m_b = nullptr;
};

TEST_F(FolderMoves, MoveOnOneSideChangesNothingButRepathsTheOtherSide)
{
    moveLocally("B/A");
    // y is new on the server, so it has no cache item; the parent guid ga ties it to the folder
    // that moved locally.
    addRemote(ChangeType::Created, ItemType::File, "A/y", "gy", nullptr)->setParentGuid("ga");

    EXPECT_TRUE(m_reconciler->processFolderMoveConflicts(m_local, m_remote, m_cache));
    m_reconciler->fixPathes(m_local, m_remote, m_cache);

    // The remote change was filed under A/y and must now be found under B/A/y only, because A
    // lives in B on this side. The cached path of ga stays A, as neither call records the
    // one-sided move.
    EXPECT_EQ(m_remote.getItems(path("B/A/y")).size(), 1u);
    EXPECT_TRUE(m_remote.getItems(path("A/y")).empty());
    EXPECT_EQ(cachedFolderPath("ga"), "A");
}

TEST_F(FolderMoves, SameMoveOnBothSidesIsWrittenToTheCaches)
{
    moveLocally("B/A");
    moveRemotely(m_a, "B/A", "gb");

    // Both sides agree on B/A, so no file needs moving, yet the result is false because the caches
    // were rewritten.
    EXPECT_FALSE(m_reconciler->processFolderMoveConflicts(m_local, m_remote, m_cache));

    EXPECT_EQ(cachedFolderPath("ga"), "B/A");
    // The new place reaches the children too: gx goes from A/x to B/A/x although no change was
    // listed for it.
    EXPECT_EQ(cachedFilePath("gx"), "B/A/x");
    EXPECT_FALSE(incomingFolder("ga"));
}

TEST_F(FolderMoves, DifferentMovesGiveTheCachesTheServersPlaceForADownload)
{
    moveLocally("B/A");
    moveRemotely(m_a, "C/A", "gc");

    EXPECT_FALSE(m_reconciler->processFolderMoveConflicts(m_local, m_remote, m_cache));

    const auto folder = m_cacheStore->getFolderByGuid("ga");
    // ASSERT ends the test here, since the next lines dereference the pointer.
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(rel(folder->getLocalItemPath()), "C/A");
    EXPECT_EQ(folder->getStatus(), 17);
    const auto child = m_cacheStore->getItemByGuid("gx");
    ASSERT_NE(child, nullptr);
    // The child follows the server's place as well, from A/x to C/A/x, and takes the same status
    // as its folder.
    EXPECT_EQ(rel(child->getLocalItemPath()), "C/A/x");
    EXPECT_EQ(child->getStatus(), 17);
    EXPECT_EQ(TestFiles::readFile(path("B/A/x")), "x");   // the local folder stays
}

TEST_F(FolderMoves, CircularMoveIsUndoneLocallyButNeverOverAnOccupiedPath)
{
    for (const bool occupied : {false, true}) {
        SCOPED_TRACE(occupied ? "occupied" : "free");
        // The two cases share one test, so the fixture is torn down and set up by hand to give
        // each a fresh tree and empty lists. The first round thus discards the set-up that gtest
        // has just made.
        TearDown();
        SetUp();
        moveLocally("B/A");                  // A into B here
        moveRemotely(m_b, "A/B", "ga");      // B into A on the server
        // This has to come after moveLocally, which is what frees the path A.
        if (occupied)
            makeFolder("A");                 // an empty folder, which rename(2) would replace

        const bool unchanged = m_reconciler->processFolderMoveConflicts(m_local, m_remote, m_cache);

        // With A free, the local move is taken back and the result is false. With A occupied
        // nothing is touched and the result is true, so x is still at B/A/x.
        EXPECT_EQ(unchanged, occupied);
        EXPECT_EQ(TestFiles::readFile(path(occupied ? "B/A/x" : "A/x")), "x");
    }
}

TEST_F(FolderMoves, NothingMovedLeavesListsAndFlagsAlone)
{
    writeFile("A/z", "z");
    ChangeSyncItem *change = addLocal(ChangeType::Created, ItemType::File, "A/z");
    // The flag and the odd path are marks that reveal interference. If fixPathes refiled the
    // changes by their own paths, this one would turn up under "elsewhere" and the lookup by A/z
    // would come back empty.
    change->setProcessed(true);
    change->setPath("elsewhere");

    m_reconciler->fixPathes(m_local, m_remote, m_cache);

    EXPECT_TRUE(change->isProcessed());
    EXPECT_EQ(m_local.getItems(path("A/z")).size(), 1u);
}

} // namespace
