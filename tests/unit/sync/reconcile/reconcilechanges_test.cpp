/*
 * Sets up one sync situation per test, runs a reconcile pass over it, and checks what the pass
 * decided. A test writes files, registers cache entries for their synced state, changes the disk,
 * and queues local and remote changes, in that order. It then calls reconcile() and compares the
 * returned list, as text from describe(), with the expected lines. The processed flags, cache
 * rows, incoming rows, sent events and file contents show the side effects. Two tables cover the
 * decisions by pair of change types, first for one guid and then for one path with different
 * guids, and the single tests cover conflicts, twins, filters, server deletions and read-only
 * folders.
 */
#include "ReconcileFixture.h"

#include "TestEnvironment.h"

#include "sync/reconcile/SharedFolderHelper.h"
#include "sync/utils/SyncUtils.h"
#include "sync/filters/FileSizeFilter.h"
#include "sync/filters/FileTypeFilter.h"
#include "sync/filters/InvalidCharsFilter.h"

#include <gmock/gmock.h>

using Sync::ChangeSyncItem;
using Sync::ChangeType;
using Sync::ItemType;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

// --- same guid: the decision table -----------------------------------------------------------

struct SameGuidRow
{
    // Becomes the last part of the generated test name, so it has to be unique within the table
    // and made of letters, digits or underscores.
    const char *name;
    ChangeType remote;
    ChangeType local;
    // Compared with ==, so order counts. A line reads as change type, side and relative path, with
    // a status added where one is expected.
    std::vector<std::string> out;
    // Expected isProcessed() of the queued local change after the pass. It is false where the
    // local change itself is handed on.
    bool localProcessed;
    // Tells whether g1 is still in the cache store afterwards. A kept row with an outgoing change
    // means the pass has left the cache as it was.
    bool cacheRowKept;
    bool incomingRowKept;
    // Operation codes of the sent events in sending order. An empty list requires that no event
    // was sent.
    std::vector<int> history;
};

// The fixture also serves plain TEST_F tests, so the row type is mixed in through
// WithParamInterface instead of being part of the fixture.
class SameGuidTable : public ReconcileFixture, public ::testing::WithParamInterface<SameGuidRow>
{
};

// Both changes refer to the same cache entry and guid, so the row's two change types are what
// varies. The entry is made while the file still holds "old", and the disk is changed afterwards.
TEST_P(SameGuidTable, DecidesByTheTypePair)
{
    const SameGuidRow &row = GetParam();
    writeFile("f.txt", "old");
    Sync::CacheSyncItem *cached = cacheItem(ItemType::File, "f.txt", "g1");
    // A local deletion or re-download stands for a file that is gone from disk, while the other
    // types need content that differs from the cached state.
    if (row.local == ChangeType::Deleted || row.local == ChangeType::ReDownload)
        QFile::remove(QString::fromStdString(path("f.txt")));
    else
        writeFile("f.txt", "new local");
    ChangeSyncItem *local = addLocal(row.local, ItemType::File, "f.txt", cached);
    addRemote(row.remote, ItemType::File, "f.txt", "g1", cached, 5);

    const Sync::ChangeList out = reconcile();

    EXPECT_EQ(describe(out), row.out);
    EXPECT_EQ(local->isProcessed(), row.localProcessed);
    EXPECT_EQ(cachedFile("g1"), row.cacheRowKept);
    EXPECT_EQ(incomingFile("g1"), row.incomingRowKept);
    EXPECT_EQ(m_sender->operations(), row.history);
    // The pass hands changes on and does not carry them out here: an edited file still holds its
    // edit, and a missing one is still missing even when a download was listed.
    EXPECT_EQ(TestFiles::readFile(path("f.txt")),
              row.local == ChangeType::Modified || row.local == ChangeType::Created ? "new local"
                                                                                    : "<missing>");
}

// In RemoteDeletedLocalModified the edit wins: g1 leaves the cache, the Modified change is marked
// processed, and a Created upload takes its place with event 6. BothDeleted has nothing left to
// transfer, so both rows go and event 5 is sent. Where the server version is to be fetched, the
// cache and incoming rows stay and no event is sent.
INSTANTIATE_TEST_SUITE_P(
    Rows, SameGuidTable,
    ::testing::Values(
        SameGuidRow {"BothDeleted", ChangeType::Deleted, ChangeType::Deleted, {}, true, false,
                     false, {5}},
        SameGuidRow {"RemoteDeletedLocalModified", ChangeType::Deleted, ChangeType::Modified,
                     {"Created/Local f.txt"}, true, false, true, {6}},
        SameGuidRow {"RemoteModifiedLocalDeleted", ChangeType::Modified, ChangeType::Deleted,
                     {"Modified/Remote f.txt"}, true, true, true, {}},
        SameGuidRow {"RemoteModifiedLocalRedownload", ChangeType::Modified,
                     ChangeType::ReDownload, {"Modified/Remote f.txt"}, true, true, true, {}},
        SameGuidRow {"RemoteDeletedLocalRedownload", ChangeType::Deleted, ChangeType::ReDownload,
                     {"Deleted/Remote f.txt"}, true, true, true, {}},
        // Not a handled pair: the local change passes alone, the remote change is dropped.
        SameGuidRow {"RemoteDeletedLocalCreated", ChangeType::Deleted, ChangeType::Created,
                     {"Created/Local f.txt"}, false, true, true, {}},
        SameGuidRow {"BothCreated", ChangeType::Created, ChangeType::Created,
                     {"Created/Local f.txt"}, false, true, true, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// The table compares text, which cannot show the cache entry behind a change. An upload still tied
// to g1 would refer to an item the server has already deleted.
TEST_F(ReconcileFixture, RemoteDeletedLocalModifiedUploadsANewItemWithoutTheOldCacheEntry)
{
    writeFile("f.txt", "old");
    Sync::CacheSyncItem *cached = cacheItem(ItemType::File, "f.txt", "g1");
    writeFile("f.txt", "edited");
    addLocal(ChangeType::Modified, ItemType::File, "f.txt", cached);
    addRemote(ChangeType::Deleted, ItemType::File, "f.txt", "g1", cached);

    const Sync::ChangeList out = reconcile();

    ASSERT_EQ(out.size(), 1u);
    const ChangeSyncItem &upload = *out.begin()->second;
    EXPECT_EQ(upload.getCacheItem(), nullptr);
    ASSERT_NE(upload.getLocalItem(), nullptr);
    EXPECT_EQ(upload.getLocalItem()->getPath(), path("f.txt"));
}

// --- same guid, both modified -----------------------------------------------------------------

TEST_F(ReconcileFixture, BothEditedKeepsTheLocalEditAsConflictCopyAndDownloadsTheServerVersion)
{
    // The path passed in is the server's side of the item; the local edit lies at f.txt in each of
    // these tests, also when another path is given.
    ChangeSyncItem *local = editedOnBothSides("f.txt", 11);
    // Taken before the pass, while the edit is still at f.txt. The checks below hold only if the
    // reconciler arrives at the same name.
    const std::string copy = Sync::SyncUtils::generateNameForConflictItem(*local);
    // With equal names the checks below would contradict each other, since one path would have to
    // hold the edit and be missing as well.
    ASSERT_NE(copy, path("f.txt"));

    const Sync::ChangeList out = reconcile();

    EXPECT_THAT(describe(out), UnorderedElementsAre("ReDownload/Local f.txt",
                                                    "Created/Local " + rel(copy)));
    EXPECT_EQ(TestFiles::readFile(copy), "local edit");
    // The edit was moved to the copy, not duplicated, which leaves the original path free for the
    // listed re-download.
    EXPECT_EQ(TestFiles::readFile(path("f.txt")), "<missing>");
    EXPECT_THAT(m_sender->operations(), ElementsAre(10));
    EXPECT_TRUE(local->isProcessed());
}

// With the source file gone there is nothing to move aside. The pass then lists neither the upload
// nor the download and sends no event, yet marks the local change processed so that it is not
// handed on by itself.
TEST_F(ReconcileFixture, ConflictCopyThatCannotBeMadeIsRetriedNextPass)
{
    ChangeSyncItem *local = editedOnBothSides("f.txt", 11);
    QFile::remove(QString::fromStdString(path("f.txt")));   // gone since the scan

    EXPECT_THAT(describe(reconcile()), IsEmpty());
    EXPECT_TRUE(local->isProcessed());
    EXPECT_TRUE(m_sender->operations().empty());
}

// The two versions end up at different paths, f.txt and moved.txt, so no conflict copy is needed
// and the edit is not moved.
TEST_F(ReconcileFixture, LocalEditAgainstServerMoveKeepsTheEditInPlaceAndFetchesTheServerCopy)
{
    editedOnBothSides("moved.txt", 3);

    const Sync::ChangeList out = reconcile();

    // The server side arrives as a fresh download at its new place; the edit goes up as new.
    EXPECT_THAT(describe(out), ElementsAre("Created/Local f.txt", "ReDownload/Local moved.txt"));
    // The first entry is the upload of f.txt. It must carry no cache entry, because g1 now belongs
    // to the item that comes down as moved.txt.
    EXPECT_EQ(out.begin()->second->getCacheItem(), nullptr);
    EXPECT_EQ(TestFiles::readFile(path("f.txt")), "local edit");
}

// The pending-upload status marks the server change as the result of an upload from this side.
// Instead of a conflict, the cache entry takes over the server's etag and gets status 1, the
// incoming row is removed, and event 2 is the only one sent.
TEST_F(ReconcileFixture, UploadThatReachedTheServerOnlyUpdatesTheCache)
{
    ChangeSyncItem *local = editedOnBothSides(
        "f.txt", 3, static_cast<int32_t>(Nembrik::EItemInfoStatus::UploadPending));

    EXPECT_THAT(describe(reconcile()), IsEmpty());
    EXPECT_TRUE(local->isProcessed());
    // Read back from the store by guid, so the check covers what was saved and not just the object
    // the test set up.
    const auto entry = m_cacheStore->getItemByGuid("g1");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getStatus(), 1);
    EXPECT_EQ(entry->getRemoteItemEtag(), "etag-g1-new");
    EXPECT_FALSE(incomingFile("g1"));
    EXPECT_THAT(m_sender->operations(), ElementsAre(2));
}

TEST_F(ReconcileFixture, RemoteMetadataOnlyChangeLetsTheLocalEditGoUp)
{
    writeFile("f.txt", "old");
    Sync::CacheSyncItem *cached = cacheItem(ItemType::File, "f.txt", "g1");
    writeFile("f.txt", "local edit");
    addLocal(ChangeType::Modified, ItemType::File, "f.txt", cached);
    ChangeSyncItem *remote = addRemote(ChangeType::Modified, ItemType::File, "f.txt", "g1", cached);
    // Drops the "-new" ending that a changed server item has in the test above, so the server
    // change no longer points to new content and the local edit has nothing to conflict with.
    remote->getRemoteSyncItemInfo()->setRemoteItemEtag("etag-g1");

    EXPECT_THAT(describe(reconcile()), ElementsAre("Modified/Local f.txt"));
    EXPECT_FALSE(incomingFile("g1"));
    EXPECT_THAT(m_sender->operations(), ElementsAre(5));
}

// Folders have no content to save in a conflict copy. The local change goes on unprocessed and the
// server's change is left out of this pass's result.
TEST_F(ReconcileFixture, FoldersModifiedOnBothSidesLetTheLocalChangePassAlone)
{
    makeFolder("d");
    Sync::CacheSyncItem *cached = cacheItem(ItemType::Dir, "d", "gd");
    ChangeSyncItem *local = addLocal(ChangeType::Modified, ItemType::Dir, "d", cached);
    addRemote(ChangeType::Modified, ItemType::Dir, "d", "gd", cached);

    EXPECT_THAT(describe(reconcile()), ElementsAre("Modified/Local d"));
    EXPECT_FALSE(local->isProcessed());
}

// --- same path, different guids ---------------------------------------------------------------

TEST_F(ReconcileFixture, NewFilesOfOneSizeAtOnePathAreTwinsOnAFirstSync)
{
    // On a first sync equal size is enough to treat two new files as twins. The next test shows
    // the stricter rule for later passes.
    m_reconciler->setFirstSync(true);
    writeFile("f.txt", "abc");
    addLocal(ChangeType::Created, ItemType::File, "f.txt");
    // The size 3 equals the length of "abc", which is what makes the pair twins.
    addRemote(ChangeType::Created, ItemType::File, "f.txt", "r1", nullptr, 3);
    // The log may already contain the same message from an earlier test, so the search starts
    // where the log ends now.
    const std::size_t logStart = TestEnvironment::readLog().size();

    EXPECT_THAT(describe(reconcile()), IsEmpty());
    EXPECT_NE(TestEnvironment::readLog().find("Start checksum calculation for twins with 1 threads",
                                              logStart),
              std::string::npos);
    const auto entry = m_cacheStore->getItemByGuid("r1");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getStringProperty("checksum"), "900150983cd24fb0d6963f7d28e17f72");   // md5("abc")
    EXPECT_FALSE(incomingFile("r1"));
    EXPECT_THAT(m_sender->operations(), ElementsAre(9));
}

// Outside a first sync, equal size does not prove equal content. Both files here have 3 bytes, and
// they are merged only if the provider returns the MD5 of "abc"; no provider, another sum or an
// empty answer leads to a conflict copy.
TEST_F(ReconcileFixture, LaterPassMergesNewFilesOnlyWhenTheServerContentIsKnownEqual)
{
    struct Case
    {
        const char *name;
        bool provider;
        // What the provider returns for the server file. An empty string stands for a copy whose
        // checksum cannot be had, and the row without a provider does not use it.
        std::string serverSum;
        bool merged;
    };
    const std::vector<Case> cases = {
        {"no provider", false, "", false},
        {"same content", true, "900150983cd24fb0d6963f7d28e17f72", true},
        {"other content", true, "00000000000000000000000000000000", false},
        {"server copy unavailable", true, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the fixture for each case, since a merged r1 or a leftover conflict copy would
        // otherwise affect the next one.
        TearDown();
        SetUp();
        // The lambda refers to the current element of cases, which outlives the pass below.
        if (c.provider)
            m_reconciler->setRemoteChecksumProvider(
                [&c](const Nembrik::DVSyncItemInfo &) { return c.serverSum; });
        writeFile("f.txt", "abc");
        ChangeSyncItem *local = addLocal(ChangeType::Created, ItemType::File, "f.txt");
        addRemote(ChangeType::Created, ItemType::File, "f.txt", "r1", nullptr, 3);
        const std::string copy = Sync::SyncUtils::generateNameForConflictItem(*local);

        const Sync::ChangeList out = reconcile();

        EXPECT_EQ(cachedFile("r1"), c.merged);
        if (c.merged) {
            EXPECT_THAT(describe(out), IsEmpty());
        } else {
            // The server file gets f.txt and the local one is uploaded under the copy's name, with
            // its content moved along.
            EXPECT_THAT(describe(out),
                        ElementsAre("Created/Local " + rel(copy), "Created/Remote f.txt"));
            EXPECT_EQ(TestFiles::readFile(copy), "abc");
        }
    }
}

struct PathRow
{
    const char *name;
    ItemType localType;
    ChangeType local;
    ItemType remoteType;
    ChangeType remote;
    std::vector<std::string> out;   // "<copy>" stands for the conflict copy
    // Can be false even when a conflict copy goes out, as the row with a file against a folder
    // shows.
    bool localProcessed;
    std::vector<int> history;
};

class PathConflictTable : public ReconcileFixture, public ::testing::WithParamInterface<PathRow>
{
};

// The local item is l1 or new and the server item is r1, so nothing but the path "x" links the two
// changes.
TEST_P(PathConflictTable, DecidesByKindsAndTypes)
{
    const PathRow &row = GetParam();
    // Equal size would now be enough for a merge, so the row with different sizes shows that even
    // a first sync keeps both files when the sizes differ.
    m_reconciler->setFirstSync(true);
    Sync::CacheSyncItem *cached = nullptr;
    if (row.localType == ItemType::Dir)
        makeFolder("x");
    else
        writeFile("x", "local");
    // A new item has no earlier synced state, while any other local change needs the entry it is
    // based on. The entry is made before a deleted file is removed.
    if (row.local != ChangeType::Created)
        cached = cacheItem(row.localType, "x", "l1");
    if (row.local == ChangeType::Deleted)
        QFile::remove(QString::fromStdString(path("x")));
    ChangeSyncItem *local = addLocal(row.local, row.localType, "x", cached);
    // A deletion is keyed by its cache entry's path.
    const Sync::CacheSyncItem *remoteCached =
        row.remote == ChangeType::Deleted ? cacheItem(row.remoteType, "x", "r1") : nullptr;
    addRemote(row.remote, row.remoteType, "x", "r1", remoteCached, 9);
    // A local deletion has no local item and so nothing to build a copy name from. Rows with a
    // local deletion therefore must not use the placeholder.
    const std::string copy = local->getLocalItem() != nullptr
        ? rel(Sync::SyncUtils::generateNameForConflictItem(*local))
        : std::string();

    std::vector<std::string> expected;
    // The copy's name is known only at run time, so the placeholder is replaced here and the table
    // can stay constant.
    for (const std::string &line : row.out)
        expected.push_back(line == "<copy>" ? "Created/Local " + copy : line);
    EXPECT_EQ(describe(reconcile()), expected);
    EXPECT_EQ(local->isProcessed(), row.localProcessed);
    EXPECT_EQ(m_sender->operations(), row.history);
}

// For FilesOfDifferentSize the local file has the 5 bytes of "local" and the server's has 9, so
// the server file comes down at x and the local one goes up as a copy. In LocalDeleted both
// changes go out, because they concern different items. In RemoteDeleted the server's deletion is
// settled with event 5 and must not touch the new file at that path.
INSTANTIATE_TEST_SUITE_P(
    Rows, PathConflictTable,
    ::testing::Values(
        PathRow {"TwinFolders", ItemType::Dir, ChangeType::Created, ItemType::Dir,
                 ChangeType::Created, {}, true, {9}},
        // A server folder moved onto a new local folder's path: the new one steps aside.
        PathRow {"FolderMovedOntoANewFolder", ItemType::Dir, ChangeType::Created, ItemType::Dir,
                 ChangeType::Modified, {"Modified/Remote x", "<copy>"}, true, {}},
        PathRow {"FilesOfDifferentSize", ItemType::File, ChangeType::Created, ItemType::File,
                 ChangeType::Created, {"Created/Remote x", "<copy>"}, true, {}},
        PathRow {"RemoteDeleted", ItemType::File, ChangeType::Created, ItemType::File,
                 ChangeType::Deleted, {"Created/Local x"}, false, {5}},
        PathRow {"LocalDeleted", ItemType::File, ChangeType::Deleted, ItemType::File,
                 ChangeType::Created, {"Created/Remote x", "Deleted/Local x"}, true, {}},
        // A new local file where the server makes a folder: the folder comes down, the file
        // steps aside.
        PathRow {"FileAgainstFolder", ItemType::File, ChangeType::Created, ItemType::Dir,
                 ChangeType::Created, {"Created/Remote x", "<copy>"}, false, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Folders have no content to compare, so they merge without the first-sync flag. No checksum stage
// runs either, which is why no progress is reported.
TEST_F(ReconcileFixture, TwinFoldersAreCachedAndTheirIncomingRowsRemoved)
{
    makeFolder("d");
    addLocal(ChangeType::Created, ItemType::Dir, "d");
    addRemote(ChangeType::Created, ItemType::Dir, "d", "rd", nullptr);

    EXPECT_THAT(describe(reconcile()), IsEmpty());
    EXPECT_TRUE(cachedFolder("rd"));
    EXPECT_FALSE(incomingFolder("rd"));
    EXPECT_TRUE(m_sender->progress().empty());
}

// Two server files share one path. The local file has 5 bytes, so r2 is its twin and r1, with 3
// bytes, stays a normal download; looking at just the first server file would have produced a
// conflict.
TEST_F(ReconcileFixture, LocalTwinOfTheSecondOfTwoServerFilesMergesItAndDownloadsTheFirst)
{
    m_reconciler->setFirstSync(true);
    writeFile("f.txt", "12345");
    addLocal(ChangeType::Created, ItemType::File, "f.txt");
    addRemote(ChangeType::Created, ItemType::File, "f.txt", "r1", nullptr, 3);
    addRemote(ChangeType::Created, ItemType::File, "f.txt", "r2", nullptr, 5);

    const Sync::ChangeList out = reconcile();

    ASSERT_THAT(describe(out), ElementsAre("Created/Remote f.txt"));
    // Both server files have the same path, so the described line alone cannot tell which one is
    // downloaded.
    EXPECT_EQ(out.begin()->second->getGuid(), "r1");
    EXPECT_TRUE(cachedFile("r2"));
    EXPECT_FALSE(cachedFile("r1"));
}

// Runs enough twins to use more than one checksum thread, where one twin used a single thread. A
// lost, doubled or mixed-up result would show in the guids, checksums or progress.
TEST_F(ReconcileFixture, ManyTwinsGetOneChecksumAndOneEventEachWithProgress)
{
    m_reconciler->setFirstSync(true);
    const int count = 5;
    for (int i = 0; i < count; ++i) {
        const std::string name = "t" + std::to_string(i);
        // File i has i + 1 bytes, so sizes run from 1 to 5 and each content is different. A
        // checksum stored under the wrong guid would not match.
        writeFile(name, std::string(i + 1, 'x'));
        addLocal(ChangeType::Created, ItemType::File, name);
        addRemote(ChangeType::Created, ItemType::File, name, "r" + std::to_string(i), nullptr,
                  i + 1);
    }

    const std::size_t logStart = TestEnvironment::readLog().size();
    EXPECT_THAT(describe(reconcile()), IsEmpty());
    EXPECT_NE(TestEnvironment::readLog().find("Start checksum calculation for twins with 2 threads",
                                              logStart),
              std::string::npos);

    std::vector<std::string> merged;
    for (const auto &h : m_sender->history()) {
        EXPECT_EQ(h.operation, 9);
        merged.push_back(h.guid);
    }
    // The threads may finish in any order, so the guids are checked as a set; the same goes for
    // the progress counts below.
    EXPECT_THAT(merged, UnorderedElementsAre("r0", "r1", "r2", "r3", "r4"));
    for (int i = 0; i < count; ++i) {
        const auto entry = m_cacheStore->getItemByGuid("r" + std::to_string(i));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->getStringProperty("checksum"),
                  Nembrik::FileSystem::getFileChecksum(path("t" + std::to_string(i))));
        EXPECT_FALSE(incomingFile("r" + std::to_string(i)));
    }
    const auto progress = m_sender->progress();
    // Five files give six events: the start with 0 of 0, then one for each finished file with 5 as
    // the total.
    ASSERT_EQ(progress.size(), 1u + count);   // the start event, then one per file
    EXPECT_EQ(progress.front(), (std::pair<int64_t, int64_t>(0, 0)));
    std::vector<int64_t> done;
    for (std::size_t i = 1; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].second, count);
        done.push_back(progress[i].first);
    }
    EXPECT_THAT(done, UnorderedElementsAre(1, 2, 3, 4, 5));
}

// --- the pass: pre-passes, dispatch and order -------------------------------------------------

TEST_F(ReconcileFixture, EmptyListsGiveNothingEvenOnAFirstSync)
{
    m_reconciler->setFirstSync(true);
    EXPECT_TRUE(reconcile().empty());
    EXPECT_TRUE(m_sender->progress().empty());
}

// No change for the folder itself is queued, so its disabled state can come only from the cache.
// The new file gets status 13, while the one outside passes without a status.
TEST_F(ReconcileFixture, FilesInsideAFolderDisabledEarlierAreDisabledOnLaterPasses)
{
    cacheItem(ItemType::Dir, "off", "goff", static_cast<int32_t>(Nembrik::EItemInfoStatus::Disabled));
    ChangeSyncItem *inside = addRemote(ChangeType::Created, ItemType::File, "off/new.txt", "gn", nullptr);
    inside->setParentGuid("goff");
    addRemote(ChangeType::Created, ItemType::File, "on.txt", "go", nullptr);

    EXPECT_THAT(describe(reconcile()),
                ElementsAre("Created/Remote off/new.txt status 13", "Created/Remote on.txt"));
}

TEST_F(ReconcileFixture, FiltersExcludeByFirstMatchAndNeverADeletion)
{
    m_reconciler->setFileSizeFilter(std::make_unique<Sync::FileSizeFilter>(1, 100));
    m_reconciler->setFileTypeFilter(
        std::make_unique<Sync::FileTypeFilter>(std::vector<std::string> {".tmp"}));
    // "oo" matches the root folder's own name ("root"), which is never tested.
    m_reconciler->setInvalidCharsFilter(
        std::make_unique<Sync::InvalidCharsFilter>("[<>]|oo", m_root));
    writeFile("big.bin", std::string(200, 'b'));
    writeFile("t.tmp", "x");
    addLocal(ChangeType::Created, ItemType::File, "big.bin");
    addLocal(ChangeType::Created, ItemType::File, "t.tmp");
    // Breaks two rules, with 500 bytes against a limit of 100 and invalid characters in its name.
    // It ends with status 15 and not 18, so the size rule is applied before the character rule.
    addRemote(ChangeType::Created, ItemType::File, "huge<1>.bin", "r1", nullptr, 500);
    addRemote(ChangeType::Created, ItemType::File, "a<b>.txt", "r2", nullptr, 5);
    addRemote(ChangeType::Created, ItemType::File, "bad<dir>/ok.txt", "r3", nullptr, 5);
    addRemote(ChangeType::Created, ItemType::File, "r.tmp", "r4", nullptr, 5);
    Sync::CacheSyncItem *gone = cacheItem(ItemType::File, "gone.tmp", "r5");
    addRemote(ChangeType::Deleted, ItemType::File, "gone.tmp", "r5", gone);
    Sync::CacheSyncItem *root = cacheItem(ItemType::Dir, "", "groot");
    ChangeSyncItem *rootChange = addRemote(ChangeType::Modified, ItemType::Dir, "", "groot", root);
    rootChange->getRemoteItem()->getFolderItemInfo()->setType(1);

    // Excluded items stay in the result with a status instead of vanishing. The deletion of
    // gone.tmp passes without one although its type is filtered, since holding it back would leave
    // the item behind.
    EXPECT_THAT(describe(reconcile()),
                ElementsAre("Modified/Remote " + m_root, "Created/Remote a<b>.txt status 18",
                            "Created/Remote bad<dir>/ok.txt status 18",
                            "Created/Local big.bin status 15",
                            "Deleted/Remote gone.tmp",
                            "Created/Remote huge<1>.bin status 15",
                            "Created/Remote r.tmp status 15",
                            "Created/Local t.tmp status 15"));
    std::vector<int> codes;
    for (const auto &h : m_sender->history()) {
        EXPECT_EQ(h.operation, 7);
        codes.push_back(h.result);
    }
    // Local changes are filtered before remote ones, each side in path order: big.bin 9 and t.tmp
    // 11, then a<b>.txt 12, bad<dir>/ok.txt 12, huge<1>.bin 9 and r.tmp 11. The deletion and the
    // root folder send no event.
    EXPECT_THAT(codes, ElementsAre(9, 11, 12, 12, 9, 11));
    // An invalid character in the item's own name and one in a parent folder's name are reported
    // under different reasons. The huge file is in neither list, because its size excluded it
    // first.
    const auto name = m_report->getExcludedItems(Nembrik::ExcludedItemReasonType::InvalidChar);
    const auto inPath = m_report->getExcludedItems(Nembrik::ExcludedItemReasonType::InvalidCharPath);
    ASSERT_EQ(name.size(), 1u);
    EXPECT_EQ(name[0].itemId, "r2");
    ASSERT_EQ(inPath.size(), 1u);
    EXPECT_EQ(inPath[0].itemId, "r3");
}

TEST_F(ReconcileFixture, FilteredServerChangeNeverTakesALocalEditWithIt)
{
    m_reconciler->setFileTypeFilter(
        std::make_unique<Sync::FileTypeFilter>(std::vector<std::string> {".tmp"}));
    writeFile("f.txt", "old");
    Sync::CacheSyncItem *cached = cacheItem(ItemType::File, "f.txt", "g1");
    writeFile("f.txt", "local edit");
    addLocal(ChangeType::Modified, ItemType::File, "f.txt", cached);
    // Renamed on the server to a name the filter keeps out.
    addRemote(ChangeType::Modified, ItemType::File, "f.tmp", "g1", cached);
    // Edited since the scan, no local change yet.
    writeFile("h.txt", "old");
    Sync::CacheSyncItem *other = cacheItem(ItemType::File, "h.txt", "g2");
    // Written after the cache entry and without a queued local change, so the disk is the only
    // place where this edit shows.
    writeFile("h.txt", "edited after the scan");
    addRemote(ChangeType::Modified, ItemType::File, "h.tmp", "g2", other);

    // Neither rename is listed, not even with status 15 as new filtered items are. The edit of
    // f.txt goes up under its old name and h.txt is left alone.
    EXPECT_THAT(describe(reconcile()), ElementsAre("Modified/Local f.txt"));
}

// A change that is not yet validated is held back without being marked, so a later pass can still
// take it up. A change dropped for a failed conflict copy is marked instead.
TEST_F(ReconcileFixture, UnvalidatedLocalChangeWaitsUnmarked)
{
    writeFile("f.txt", "abc");
    Sync::CacheSyncItem *cached = cacheItem(ItemType::File, "f.txt", "g1");
    cached->getSyncItemInfo()->setValidationStatus(0);
    ChangeSyncItem *local = addLocal(ChangeType::Modified, ItemType::File, "f.txt", cached);

    EXPECT_THAT(describe(reconcile()), IsEmpty());
    EXPECT_FALSE(local->isProcessed());
}

// The 6-byte local file exceeds the limit of 3 and is marked processed by the filter. The 2-byte
// server file then finds no open local change at its path, so no conflict copy is made and both
// lines go out.
TEST_F(ReconcileFixture, RemoteChangeAtThePathOfAProcessedLocalChangePassesThrough)
{
    m_reconciler->setFileSizeFilter(std::make_unique<Sync::FileSizeFilter>(1, 3));
    writeFile("big.txt", "abcdef");
    ChangeSyncItem *local = addLocal(ChangeType::Created, ItemType::File, "big.txt");
    addRemote(ChangeType::Created, ItemType::File, "big.txt", "", nullptr, 2);

    EXPECT_THAT(describe(reconcile()),
                ElementsAre("Created/Local big.txt status 15", "Created/Remote big.txt"));
    EXPECT_TRUE(local->isProcessed());
}

// --- server deletions over unsynced content ---------------------------------------------------

TEST_F(ReconcileFixture, ServerFolderDeletionKeepsWhatTheServerNeverHadAndRecreatesTheFolder)
{
    writeFile("d/synced.txt", "s");
    writeFile("d/sub/old.txt", "o");
    writeFile("d/keep/edited.txt", "e0");
    writeFile("d/.git/config", "filtered");   // never scanned, never cached
    Sync::CacheSyncItem *folder = cacheItem(ItemType::Dir, "d", "gd");
    cacheItem(ItemType::File, "d/synced.txt", "gs");
    cacheItem(ItemType::Dir, "d/sub", "gsub");
    cacheItem(ItemType::File, "d/sub/old.txt", "go");
    cacheItem(ItemType::Dir, "d/keep", "gk");
    // Cached before the file is rewritten below, so that the entry describes the synced state and
    // the new content counts as an edit.
    Sync::CacheSyncItem *edited = cacheItem(ItemType::File, "d/keep/edited.txt", "ge");
    writeFile("d/keep/edited.txt", "local edit");
    writeFile("d/new.txt", "n");
    writeFile("outside.txt", "o");
    Sync::CacheSyncItem *outside = cacheItem(ItemType::File, "outside.txt", "gout");
    QFile::rename(QString::fromStdString(path("outside.txt")),
                  QString::fromStdString(path("d/moved-in.txt")));
    ChangeSyncItem *movedIn =
        addLocal(ChangeType::Modified, ItemType::File, "d/moved-in.txt", outside);
    addLocal(ChangeType::Modified, ItemType::File, "d/keep/edited.txt", edited);
    ChangeSyncItem *created = addLocal(ChangeType::Created, ItemType::File, "d/new.txt");
    // Set so that the check after the pass can see it being cleared; a parent that the server has
    // deleted cannot take an upload.
    created->setParentGuid("gd");
    addRemote(ChangeType::Deleted, ItemType::Dir, "d", "gd", folder);

    // The single deletion of d is split up. Folders that hold unsynced content, d and d/keep, are
    // created anew together with the edited file, while d/sub and d/synced.txt are deleted one by
    // one. d/sub/old.txt needs no line of its own, being inside a deleted folder, and the .git
    // file gives none either.
    EXPECT_THAT(describe(reconcile()),
                ElementsAre("Created/Local d", "Created/Local d/keep",
                            "Created/Local d/keep/edited.txt", "Modified/Local d/moved-in.txt",
                            "Created/Local d/new.txt", "Deleted/Remote d/sub",
                            "Deleted/Remote d/synced.txt"));
    // The rows of what is uploaded again must go, or the new items would still be tied to guids
    // that the server has deleted.
    EXPECT_FALSE(cachedFolder("gd"));
    EXPECT_FALSE(cachedFolder("gk"));
    EXPECT_FALSE(cachedFile("ge"));
    EXPECT_FALSE(incomingFolder("gd"));
    // Parents are looked up again once d is re-created; the moved-in file keeps its server item.
    EXPECT_TRUE(created->getParentGuid().empty());
    EXPECT_TRUE(movedIn->getParentGuid().empty());
    EXPECT_TRUE(cachedFile("gout"));
}

// Counterpart to the test above: with nothing unsynced inside, the folder deletion goes out whole
// and d/synced.txt gets no line. A deletion queued for a subfolder passes next to it.
TEST_F(ReconcileFixture, ServerFolderDeletionOverSyncedContentDeletesTheFolder)
{
    writeFile("d/synced.txt", "s");
    Sync::CacheSyncItem *folder = cacheItem(ItemType::Dir, "d", "gd");
    cacheItem(ItemType::File, "d/synced.txt", "gs");
    addRemote(ChangeType::Deleted, ItemType::Dir, "d", "gd", folder);
    addRemote(ChangeType::Deleted, ItemType::Dir, "d/e", "ge",
              cacheItem(ItemType::Dir, "d/e", "ge"));

    EXPECT_THAT(describe(reconcile()), ElementsAre("Deleted/Remote d", "Deleted/Remote d/e"));
}

// No local change is queued for these files, so the cached status alone must show that the server
// lacks their content. For the folder, one pending file inside is enough to have it created again.
TEST_F(ReconcileFixture, ServerDeletionNeverRemovesContentTheServerDoesNotHold)
{
    const auto status = [](Nembrik::EItemInfoStatus s) { return static_cast<int32_t>(s); };
    writeFile("pending.txt", "abc");
    Sync::CacheSyncItem *pending =
        cacheItem(ItemType::File, "pending.txt", "g1", status(Nembrik::EItemInfoStatus::UploadPending));
    addRemote(ChangeType::Deleted, ItemType::File, "pending.txt", "g1", pending);
    writeFile("excluded.bin", "big");
    Sync::CacheSyncItem *excluded =
        cacheItem(ItemType::File, "excluded.bin", "g2", status(Nembrik::EItemInfoStatus::Excluded));
    addRemote(ChangeType::Deleted, ItemType::File, "excluded.bin", "g2", excluded);
    writeFile("d/pending.txt", "p");
    Sync::CacheSyncItem *folder = cacheItem(ItemType::Dir, "d", "gd");
    cacheItem(ItemType::File, "d/pending.txt", "g3", status(Nembrik::EItemInfoStatus::UploadPending));
    addRemote(ChangeType::Deleted, ItemType::Dir, "d", "gd", folder);

    // Pending uploads go up as new items; the excluded file stays local-only.
    EXPECT_THAT(describe(reconcile()),
                ElementsAre("Created/Local d", "Created/Local d/pending.txt",
                            "Created/Local pending.txt"));
    EXPECT_FALSE(cachedFile("g1"));
    EXPECT_FALSE(cachedFile("g3"));
    // The excluded file keeps its cache row while its incoming row is removed, so the server's
    // deletion is settled without touching the file or uploading it.
    EXPECT_TRUE(cachedFile("g2"));
    EXPECT_FALSE(incomingFile("g1"));
    EXPECT_FALSE(incomingFile("g2"));
    EXPECT_EQ(TestFiles::readFile(path("excluded.bin")), "big");
}

// --- read-only shared folders -----------------------------------------------------------------

class ReadOnlyFolder : public ReconcileFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because it provides the reconciler and the root path
        // used below.
        ReconcileFixture::SetUp();
        Sync::FolderPermissions ro;
        ro.path = path("ro");
        ro.guid = "gro";
        // Share type 1 with access 0 is the combination that these tests expect to be treated as
        // read-only.
        ro.shareType = 1;
        ro.access = 0;
        m_reconciler->setSharedFolderHelper(
            std::make_shared<Sync::SharedFolderHelper>(std::vector<Sync::FolderPermissions> {ro}));
        makeFolder("ro");
    }
    // Pairs each item reported for missing permissions with its activity code: 0 for a new item
    // and 2 for a deleted one in the tests below.
    std::vector<std::pair<std::string, int>> reported()
    {
        std::vector<std::pair<std::string, int>> out;
        for (const auto &item :
             m_report->getExcludedItems(Nembrik::ExcludedItemReasonType::InvalidPermissions))
            out.emplace_back(item.itemName, item.activity);
        return out;
    }
};

// The new file cannot be uploaded, so its change is passed on with the excluded status and
// reported, and the file stays where it is.
TEST_F(ReadOnlyFolder, NewItemStaysLocalOnly)
{
    writeFile("ro/new.txt", "n");
    addLocal(ChangeType::Created, ItemType::File, "ro/new.txt");

    EXPECT_THAT(describe(reconcile()), ElementsAre("Created/Local ro/new.txt status 15"));
    EXPECT_THAT(reported(), ElementsAre(std::make_pair(std::string("new.txt"), 0)));
}

// A deletion that the server would not accept is turned into a re-download at the same path, which
// brings the local folder back in line with the server.
TEST_F(ReadOnlyFolder, DeletedItemIsDownloadedAgain)
{
    writeFile("ro/f.txt", "f");
    Sync::CacheSyncItem *cached = cacheItem(ItemType::File, "ro/f.txt", "gf");
    QFile::remove(QString::fromStdString(path("ro/f.txt")));
    addLocal(ChangeType::Deleted, ItemType::File, "ro/f.txt", cached);

    EXPECT_THAT(describe(reconcile()), ElementsAre("ReDownload/Local ro/f.txt"));
    EXPECT_THAT(reported(), ElementsAre(std::make_pair(std::string("f.txt"), 2)));
}

// Ends like a conflict between two edits, except that the copy has status 15 because it cannot be
// uploaded into this folder either.
TEST_F(ReadOnlyFolder, EditIsKeptAsExcludedCopyAndTheServerVersionComesBack)
{
    writeFile("ro/f.txt", "server");
    Sync::CacheSyncItem *cached = cacheItem(ItemType::File, "ro/f.txt", "gf", 1, "gro");
    writeFile("ro/f.txt", "my edit");
    ChangeSyncItem *local = addLocal(ChangeType::Modified, ItemType::File, "ro/f.txt", cached);
    const std::string copy = Sync::SyncUtils::generateNameForConflictItem(*local);

    const Sync::ChangeList out = reconcile();

    EXPECT_THAT(describe(out), UnorderedElementsAre("Created/Local " + rel(copy) + " status 15",
                                                    "ReDownload/Local ro/f.txt"));
    EXPECT_EQ(TestFiles::readFile(copy), "my edit");
    // The copy's position in the list depends on its generated name, so it is found by change
    // type. It must keep the parent of the file it came from.
    for (const auto &entry : out) {
        if (entry.second->getChangeType() == ChangeType::Created) {
            EXPECT_EQ(entry.second->getParentGuid(), "gro");
        }
    }
    EXPECT_TRUE(local->isProcessed());
}

// A move across the border of the folder, in either direction, becomes two entries: an excluded
// new item at the new path and a re-download at the old one. The moved files stay in place, so the
// user's content is not lost.
TEST_F(ReadOnlyFolder, FileMovedInOrOutStaysExcludedWhereItIsAndTheOriginalComesBack)
{
    writeFile("out.txt", "o");
    Sync::CacheSyncItem *outside = cacheItem(ItemType::File, "out.txt", "go");
    QFile::rename(QString::fromStdString(path("out.txt")), QString::fromStdString(path("ro/in.txt")));
    addLocal(ChangeType::Modified, ItemType::File, "ro/in.txt", outside);
    writeFile("ro/z.txt", "z");
    Sync::CacheSyncItem *inside = cacheItem(ItemType::File, "ro/z.txt", "gz");
    QFile::rename(QString::fromStdString(path("ro/z.txt")), QString::fromStdString(path("z.txt")));
    addLocal(ChangeType::Modified, ItemType::File, "z.txt", inside);

    EXPECT_THAT(describe(reconcile()),
                ElementsAre("ReDownload/Local out.txt", "Created/Local ro/in.txt status 15",
                            "ReDownload/Local ro/z.txt", "Created/Local z.txt status 15"));
    EXPECT_EQ(TestFiles::readFile(path("ro/in.txt")), "o");
    EXPECT_EQ(TestFiles::readFile(path("z.txt")), "z");
}

TEST_F(ReadOnlyFolder, RenamedSubFolderIsRenamedBackButNeverOntoAnOccupiedPath)
{
    // With the old path free, renamed goes back to sub and a.txt is found there. With it occupied,
    // the folder keeps its new name and a.txt stays under it. Neither case hands on a change.
    for (const bool occupied : {false, true}) {
        SCOPED_TRACE(occupied ? "occupied" : "free");
        TearDown();
        SetUp();
        makeFolder("ro/sub");
        writeFile("ro/sub/a.txt", "a");
        Sync::CacheSyncItem *cached = cacheItem(ItemType::Dir, "ro/sub", "gs");
        QDir().rename(QString::fromStdString(path("ro/sub")), QString::fromStdString(path("ro/renamed")));
        if (occupied)
            makeFolder("ro/sub");   // an empty folder, which a plain rename would replace
        addLocal(ChangeType::Modified, ItemType::Dir, "ro/renamed", cached);

        EXPECT_THAT(describe(reconcile()), IsEmpty());
        EXPECT_EQ(TestFiles::readFile(path(occupied ? "ro/renamed/a.txt" : "ro/sub/a.txt")), "a");
    }
}

// An edit in place keeps status 15, while the move out of the folder drops it and goes on as a
// normal change. Unlike edits of synced files, neither leads to a conflict copy or a re-download.
TEST_F(ReadOnlyFolder, ItemsExcludedBeforeStayExcludedUntilMovedOut)
{
    writeFile("ro/x.txt", "x");
    Sync::CacheSyncItem *inPlace = cacheItem(ItemType::File, "ro/x.txt", "");
    writeFile("ro/x.txt", "x2");
    addLocal(ChangeType::Modified, ItemType::File, "ro/x.txt", inPlace);
    writeFile("ro/y.txt", "y");
    Sync::CacheSyncItem *moved = cacheItem(ItemType::File, "ro/y.txt", "");
    QFile::rename(QString::fromStdString(path("ro/y.txt")), QString::fromStdString(path("y.txt")));
    addLocal(ChangeType::Modified, ItemType::File, "y.txt", moved);

    EXPECT_THAT(describe(reconcile()),
                ElementsAre("Modified/Local ro/x.txt status 15", "Modified/Local y.txt"));
}

// The restriction applies to what lies inside the shared folder, so a change to the folder itself
// passes unaltered.
TEST_F(ReadOnlyFolder, TheSharedFolderItselfAndAPassWithoutPermissionsAreNotReadOnly)
{
    Sync::CacheSyncItem *cached = cacheItem(ItemType::Dir, "ro", "gro");
    addLocal(ChangeType::Modified, ItemType::Dir, "ro", cached);
    EXPECT_THAT(describe(reconcile()), ElementsAre("Modified/Local ro"));

    TearDown();
    // Calls the base set-up directly to skip the override, so the reconciler gets no permission
    // list and a new file in ro is uploaded like any other.
    ReconcileFixture::SetUp();
    writeFile("ro/new.txt", "n");
    addLocal(ChangeType::Created, ItemType::File, "ro/new.txt");
    EXPECT_THAT(describe(reconcile()), ElementsAre("Created/Local ro/new.txt"));
}

} // namespace
