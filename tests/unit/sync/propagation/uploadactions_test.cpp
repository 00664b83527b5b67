// Upload and update-remote actions over real files and a real cache, the server scripted.

#include "ActionTestFixture.h"

#include "dovaris/EItemInfoStatus.h"
#include "sync/propagation/UpdateRemoteFileAction.h"
#include "sync/propagation/UpdateRemoteFolderAction.h"
#include "sync/propagation/UploadFileAction.h"
#include "sync/propagation/UploadFolderAction.h"

#include <QFile>

#include <sys/stat.h>
#include <utime.h>

using namespace Sync;
using Nembrik::DVRequestStatus;

namespace {

// Sets access and modification time together, in whole seconds. The ASSERT leaves only this helper
// when utime fails: the test is marked failed but its body runs on.
void setModificationTime(const std::string &file, int64_t seconds)
{
    utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    ASSERT_EQ(utime(file.c_str(), &times), 0);
}

// Keeps the order of sending, so one comparison with a literal vector catches a missing, an extra
// and a swapped notification alike.
std::vector<int> codes(const PropagationFakes::RecordingEventSender &sender)
{
    std::vector<int> out;
    for (const auto &n : sender.notifications)
        out.push_back(n.code);
    return out;
}

} // namespace

class UploadFileActionTest : public ActionTestFixture
{
protected:
    // Takes ownership of script, which is destroyed together with the action on return. Tests set
    // its fields before the call and must not touch the pointer afterwards; what was asked of the
    // server is read from requests instead.
    DVRequestStatus upload(const ChangeSyncItem &change, PropagationFakes::FakeRequestManager *script,
        bool disable = false)
    {
        std::unique_ptr<PropagationFakes::FakeRequestManager> owned(script);
        UploadFileAction action(*cache, sender, quota, std::move(owned), disable);
        return action.propagate(change);
    }
    // Reads the row from the cache on each call, so a result taken before an upload does not show
    // what that upload wrote. Null means that no row has this path.
    std::unique_ptr<Nembrik::DVSyncItemInfo> stored(const std::string &file)
    {
        return cache->getItemByPath(file);
    }
};

TEST_F(UploadFileActionTest, NewFileGoesUpAndIsCachedAsSynced)
{
    const std::string file = path("a.txt");
    writeFile(file, "hello");
    auto c = change(ChangeType::Created, ItemType::File, file);
    auto *script = manager().release();
    // The transfer succeeds while validation is still 0. The row must be status 1 all the same;
    // the open scan shows only in the history result at the end of the test.
    script->validation = 0;

    EXPECT_EQ(upload(*c, script), DVRequestStatus::Success);
    // Comparing the whole vector checks the order as well: the metadata request has to come before
    // the data, and nothing may follow it.
    EXPECT_EQ(requests.calls, (std::vector<std::string>{"meta", "data"}));
    auto entry = stored(file);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getGuid(), "srv-1");
    EXPECT_EQ(entry->getStatus(), 1);
    EXPECT_EQ(entry->getSize(), 5);
    EXPECT_EQ(entry->getParentGuid(), "root-guid");
    EXPECT_EQ(entry->getRemoteItemEtag(), "etag-1");
    EXPECT_EQ(entry->getServerLastUpdate(), 1700000100);
    EXPECT_EQ(codes(sender), (std::vector<int>{80, 81}));
    // ASSERT rather than EXPECT, because the next lines index the first element and must not run
    // on an empty history.
    ASSERT_EQ(sender.history.size(), 1u);
    EXPECT_EQ(sender.history[0].operation, 2);
    EXPECT_EQ(sender.history[0].result, 16); // accepted, scan pending
}

TEST_F(UploadFileActionTest, FileGoneOrChangedSinceTheScan)
{
    // Gone: nothing is asked or stored.
    const std::string gone = path("gone.txt");
    writeFile(gone, "x");
    // The change is built while the file is there and the file removed after that, so the action
    // is given a change for a path that no longer exists.
    auto vanished = change(ChangeType::Created, ItemType::File, gone);
    ASSERT_TRUE(QFile::remove(QString::fromStdString(gone)));
    // A vanished file counts as Success, not as an error, and no request is made for it.
    EXPECT_EQ(upload(*vanished, manager().release()), DVRequestStatus::Success);
    EXPECT_TRUE(requests.calls.empty());
    EXPECT_EQ(stored(gone), nullptr);

    // Grown: uploaded with the size it has now.
    const std::string grown = path("grown.txt");
    writeFile(grown, "abc");
    auto c = change(ChangeType::Created, ItemType::File, grown);
    // The change was built over 3 bytes and the disk now holds 8. The row must say 8, so the
    // action cannot take the size from the change it was given.
    writeFile(grown, "abcdefgh");
    EXPECT_EQ(upload(*c, manager().release()), DVRequestStatus::Success);
    ASSERT_NE(stored(grown), nullptr);
    EXPECT_EQ(stored(grown)->getSize(), 8);
}

TEST_F(UploadFileActionTest, RefusalsBeforeTheTransferStoreNothing)
{
    const std::string file = path("a.txt");
    writeFile(file, "hello");
    auto c = change(ChangeType::Created, ItemType::File, file);

    // The only one of the three attempts that gets as far as a request; it accounts for the single
    // "meta" checked at the end. The quota and the parent check both refuse before the server is
    // asked.
    auto *script = manager().release();
    script->metaStatus = DVRequestStatus::NetworkError;
    EXPECT_EQ(upload(*c, script), DVRequestStatus::NetworkError);

    quotaConfig.quota = 3; // five bytes do not fit
    EXPECT_EQ(upload(*c, manager().release()), DVRequestStatus::QuotaExceeded);
    // Put back so that the limit of 3 plays no part in the next refusal, which has to come from
    // the parent alone.
    quotaConfig.quota = -1;

    // The folder is made on disk but never cached, so there is no row to take a parent guid from.
    // That is what InvalidParam stands for here.
    const std::string orphan = path("missing/b.txt");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("missing"))));
    writeFile(orphan, "b");
    EXPECT_EQ(upload(*change(ChangeType::Created, ItemType::File, orphan), manager().release()),
        DVRequestStatus::InvalidParam);

    // Checked once for all three attempts together, since requests and sender collect over the
    // whole test.
    EXPECT_EQ(requests.calls, (std::vector<std::string>{"meta"}));
    EXPECT_EQ(stored(file), nullptr);
    EXPECT_TRUE(sender.notifications.empty());
    EXPECT_TRUE(sender.history.empty());
}

TEST_F(UploadFileActionTest, DataFailuresLeaveTheEntryForTheNextPass)
{
    // Each row gives the transfer result, the failure count before and after, the resulting status
    // and whether the guid stays. A network error leaves status 4. UnknownMediaException does too
    // on a first failure, but with 4 earlier failures the count becomes 5 and the status 9.
    // MediaUnsupported and ConversionFailed go to 9 at once and lose the guid.
    const struct {
        DVRequestStatus data;
        int32_t failuresBefore; // -1: no earlier row
        int32_t failuresAfter; // as read back: the store keeps an absent count as 0
        int32_t status;
        bool guidKept;
    } cases[] = {
        {DVRequestStatus::NetworkError, -1, 0, 4, true},
        {DVRequestStatus::UnknownMediaException, -1, 0, 4, true},
        {DVRequestStatus::UnknownMediaException, 4, 5, 9, true},
        {DVRequestStatus::MediaUnsupported, -1, 0, 9, false},
        {DVRequestStatus::ConversionFailed, -1, 0, 9, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(n);
        const std::string file = path("f" + std::to_string(n++) + ".txt");
        writeFile(file, "content");
        auto ch = change(ChangeType::Created, ItemType::File, file);
        // The earlier count exists only in the cache half of the change; nothing is written to the
        // store for it. Reading back 5 after 4 therefore shows that the action carries the count
        // over from the change.
        if (c.failuresBefore >= 0) {
            auto old = std::make_unique<Nembrik::DVSyncItemInfo>();
            old->setNumUploadFailures(c.failuresBefore);
            ch = std::make_unique<ChangeSyncItem>(ItemType::File, scanned(file),
                std::make_unique<CacheSyncItem>(ItemType::File, std::move(old)));
            // This constructor is not given a kind, so the change has to be marked as a local
            // creation by hand.
            ch->setChangeKind({ChangeType::Created, ChangeLocation::Local});
        }
        auto *script = manager().release();
        script->dataStatus = c.data;
        // The transfer status comes back unchanged even though a row is written, so the caller
        // still learns of the failure.
        EXPECT_EQ(upload(*ch, script), c.data);
        auto entry = stored(file);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->getStatus(), c.status);
        EXPECT_EQ(entry->getNumUploadFailures(), c.failuresAfter);
        // The two sides are opposites: an empty guid is expected exactly where guidKept is false.
        EXPECT_EQ(entry->getGuid().empty(), !c.guidKept);
    }
}

// Runs the same edit under a broken and a completed transfer. Both return Success and leave status
// 4, because what was sent is no longer what is on disk.
TEST_F(UploadFileActionTest, FileWrittenDuringTheTransferIsNeverCachedAsSynced)
{
    for (const DVRequestStatus data : {DVRequestStatus::NetworkError, DVRequestStatus::Success}) {
        SCOPED_TRACE(static_cast<int>(data));
        const std::string file = path(data == DVRequestStatus::Success ? "ok.txt" : "cut.txt");
        writeFile(file, "first");
        // Fixed times 100 seconds apart make the edit visible whatever the clock does. Two real
        // writes this close together could fall within the same second.
        setModificationTime(file, 1600000000);
        auto c = change(ChangeType::Created, ItemType::File, file);
        auto *script = manager().release();
        script->dataStatus = data;
        script->validation = 1;
        // Runs while the data request is being served, after the action has begun with the 5 bytes
        // of "first". It leaves 14 bytes and a later time on disk.
        script->duringData = [file] {
            writeFile(file, "second version");
            setModificationTime(file, 1600000100);
        };

        // Disabling is switched on and validation is 1, so the check further down that the file
        // still exists has something to catch: removing it here would lose the second version.
        EXPECT_EQ(upload(*c, script, true), DVRequestStatus::Success);
        auto entry = stored(file);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->getStatus(), 4);
        EXPECT_EQ(entry->getSize(), 5); // the next pass sees the new size and time
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(file))); // not disabled either
    }
}

TEST_F(UploadFileActionTest, DisabledUploadRemovesOnlyTheUploadedLocalCopy)
{
    // Only validation 1 together with disable removes the file. With validation 0 or 5 the local
    // copy stays although disable is set, and with disable off it stays although validation is 1.
    const struct {
        const char *name;
        int32_t validation;
        bool disable;
        bool removed;
    } cases[] = {
        {"accepted.txt", 1, true, true},
        {"scanning.txt", 0, true, false},
        {"awaiting.txt", 5, true, false},
        {"plain.txt", 1, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The sender lives as long as the test, so without this the history sizes of 1 and 2
        // expected below would hold for the first case only.
        sender.history.clear();
        const std::string file = path(c.name);
        writeFile(file, "data");
        auto *script = manager().release();
        script->validation = c.validation;
        EXPECT_EQ(upload(*change(ChangeType::CreatedDisabled, ItemType::File, file), script,
                      c.disable),
            DVRequestStatus::Success);
        EXPECT_EQ(QFileInfo::exists(QString::fromStdString(file)), !c.removed);
        auto entry = stored(file);
        ASSERT_NE(entry, nullptr);
        // Removing the file does not remove its row: the row stays with status 13 and an empty
        // luid. A file that is kept has status 1 and still has its luid.
        EXPECT_EQ(entry->getStatus(), c.removed ? 13 : 1);
        EXPECT_EQ(entry->getLuid().empty(), c.removed);
        // A removal adds a second history record after the one for the upload. The ASSERT also
        // guards the index used below.
        ASSERT_EQ(sender.history.size(), c.removed ? 2u : 1u);
        if (c.removed) {
            EXPECT_EQ(sender.history[1].operation, 5);
        }
    }
}

TEST_F(UploadFileActionTest, PostUploadDisableKeepsAFileThatNoLongerMatches)
{
    const std::string file = path("edited.txt");
    writeFile(file, "edited after the upload");
    Nembrik::DVSyncItemInfo entry;
    entry.setLocalItemPath(file);
    // The row says 4 bytes while the file has 23. The time is copied from the disk, so the size is
    // the only difference and has to be enough to keep the file.
    entry.setSize(4);
    entry.setModificationTime(scanned(file)->getModificationTime());
    entry.setStatus(1);
    ASSERT_TRUE(cache->addItem(&entry));
    UploadFileAction action(*cache, sender, quota, manager(), true);

    // Calls the disabling step directly, without an upload before it. Keeping the file is a
    // Success too, with the row still at status 1 and no history record.
    EXPECT_EQ(action.performPostActionDisable(entry), DVRequestStatus::Success);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(file)));
    EXPECT_EQ(stored(file)->getStatus(), 1);
    EXPECT_TRUE(sender.history.empty());
}

// Deriving from the upload fixture does not run its tests again, since gtest registers a TEST_F
// only for the class it names.
class UpdateRemoteFileActionTest : public UploadFileActionTest
{
protected:
    // Owns script in the same way as upload(), so the pointer is dead on return. Disabling is
    // fixed to off: no update test removes a local file.
    DVRequestStatus update(const ChangeSyncItem &change, PropagationFakes::FakeRequestManager *script)
    {
        std::unique_ptr<PropagationFakes::FakeRequestManager> owned(script);
        UpdateRemoteFileAction action(*cache, sender, quota, std::move(owned), false);
        return action.propagate(change);
    }

    /// A 4000-byte file whose row says the upload is pending with the same size and time.
    std::unique_ptr<ChangeSyncItem> pendingUpload(const std::string &file)
    {
        writeFile(file, std::string(4000, 'p'));
        // Read back from the disk so that the row and the file agree exactly. A row with another
        // time would describe changed content rather than an unfinished upload.
        const int64_t mtime = scanned(file)->getModificationTime();
        const int32_t id = cacheFile(file, 4000, "srv-7", 4, mtime);
        return change(ChangeType::RetryAdd, ItemType::File, file, id);
    }
};

TEST_F(UpdateRemoteFileActionTest, RenameWithTheSameContentIsOneMetadataRequest)
{
    const std::string before = path("old.txt");
    const std::string after = path("new.txt");
    writeFile(after, "same bytes");
    const auto local = scanned(after);
    // Size, time and checksum all come from the file at the new path, and "same bytes" is 10 long.
    // The path is thus the only thing in which the row and the disk differ.
    const int32_t id = cacheFile(before, 10, "srv-7", 1, local->getModificationTime(),
        local->getChecksum());

    EXPECT_EQ(update(*change(ChangeType::Modified, ItemType::File, after, id), manager().release()),
        DVRequestStatus::Success);
    EXPECT_EQ(requests.calls, (std::vector<std::string>{"meta-only"}));
    EXPECT_TRUE(sender.notifications.empty());
    ASSERT_EQ(sender.history.size(), 1u);
    EXPECT_EQ(sender.history[0].operation, 4);
    // Looked up by id because the path is what changes: the old row must have been updated, not a
    // second one added under the new name.
    auto entry = cache->getItemById(static_cast<unsigned long>(id));
    EXPECT_EQ(entry->getLocalItemPath(), after);
    EXPECT_EQ(entry->getName(), "new.txt");
    EXPECT_EQ(entry->getStatus(), 1);
    EXPECT_EQ(entry->getGuid(), "srv-7");
}

TEST_F(UpdateRemoteFileActionTest, NewContentSendsMetadataThenTheWholeFile)
{
    const std::string file = path("grown.txt");
    writeFile(file, "longer content now");
    // Size 3, the old time and the made-up checksum all disagree with the 18 bytes on disk, so
    // this cannot pass for a mere rename.
    const int32_t id = cacheFile(file, 3, "srv-7", 1, 1600000000, "0123");

    EXPECT_EQ(update(*change(ChangeType::Modified, ItemType::File, file, id), manager().release()),
        DVRequestStatus::Success);
    EXPECT_EQ(requests.calls, (std::vector<std::string>{"meta", "data"}));
    EXPECT_EQ(requests.dataStarts, (std::vector<int64_t>{0}));
    auto entry = cache->getItemById(static_cast<unsigned long>(id));
    EXPECT_EQ(entry->getSize(), 18);
    EXPECT_EQ(entry->getStatus(), 1);
    EXPECT_EQ(entry->getGuid(), "srv-7");
    EXPECT_EQ(codes(sender), (std::vector<int>{80, 81}));
}

TEST_F(UpdateRemoteFileActionTest, PendingUploadResumesAfterTheServersLastByte)
{
    // serverOffset is the index of the last byte the server holds, so sending starts one after it:
    // 999 gives 1000. With -1 for nothing held, the same sum gives 0.
    const struct {
        const char *name;
        int64_t serverOffset;
        int64_t start;
    } cases[] = {
        {"part.bin", 999, 1000},
        {"nothing-held.bin", -1, 0}, // 308 without Range: the same item from byte 0
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case compares whole vectors, so the calls of the case before have to go first.
        requests = {};
        auto pending = pendingUpload(path(c.name));
        auto *script = manager().release();
        script->resumeOffset = c.serverOffset;
        EXPECT_EQ(update(*pending, script), DVRequestStatus::Success);
        EXPECT_EQ(requests.calls, (std::vector<std::string>{"resume", "data"}));
        EXPECT_EQ(requests.dataStarts, (std::vector<int64_t>{c.start}));
        EXPECT_EQ(requests.dataOffsets, (std::vector<int64_t>{c.start}));
        auto entry = cache->getItemById(static_cast<unsigned long>(pending->getCacheItemId()));
        EXPECT_EQ(entry->getStatus(), 1);
        EXPECT_EQ(entry->getGuid(), "srv-7");
    }
}

TEST_F(UpdateRemoteFileActionTest, PendingUploadTheServerAlreadyHoldsWhole)
{
    // Readable back: synced from the server's entry, no transfer.
    auto complete = pendingUpload(path("complete.bin"));
    auto *script = manager().release();
    // 3999 is the index of the last of 4000 bytes, so nothing is left to send. The action then
    // asks for the item itself ("items") where it would otherwise send data.
    script->resumeOffset = 3999;
    EXPECT_EQ(update(*complete, script), DVRequestStatus::Success);
    EXPECT_EQ(requests.calls, (std::vector<std::string>{"resume", "items"}));
    auto entry = cache->getItemById(static_cast<unsigned long>(complete->getCacheItemId()));
    EXPECT_EQ(entry->getStatus(), 1);
    EXPECT_EQ(entry->getRemoteItemEtag(), "etag-server");
    EXPECT_TRUE(sender.notifications.empty());

    // Not readable back: time 0 and no guid, so the next pass uploads it from scratch.
    auto unreadable = pendingUpload(path("unreadable.bin"));
    script = manager().release();
    script->resumeOffset = 3999;
    // The server claims to hold every byte but returns no entry for the item, so there is nothing
    // to fill the row from.
    script->itemsCount = 0;
    EXPECT_EQ(update(*unreadable, script), DVRequestStatus::Success);
    entry = cache->getItemById(static_cast<unsigned long>(unreadable->getCacheItemId()));
    EXPECT_EQ(entry->getModificationTime(), 0);
    EXPECT_EQ(entry->getGuid(), "");
}

TEST_F(UpdateRemoteFileActionTest, ServerWithoutTheItemDropsTheEntry)
{
    // The refusal comes at a different request in each case. A failed resume query does not drop
    // the row by itself: in the first case the action goes on to send data, and the refusal of
    // that decides.
    const struct {
        const char *name;
        bool pending;
        DVRequestStatus meta, resume, data;
    } cases[] = {
        // no byte to resume after: the whole file goes into the item, which the server refuses
        {"resume.bin", true, DVRequestStatus::Success, DVRequestStatus::UnknownMediaException,
            DVRequestStatus::ErrorRetrievingMediaItem},
        {"meta.bin", false, DVRequestStatus::ErrorRetrievingMediaItem, DVRequestStatus::Success,
            DVRequestStatus::Success},
        {"data.bin", false, DVRequestStatus::Success, DVRequestStatus::Success,
            DVRequestStatus::ErrorRetrievingMediaItem},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ChangeSyncItem> ch;
        if (c.pending) {
            ch = pendingUpload(path(c.name));
        } else {
            writeFile(path(c.name), "changed content");
            ch = change(ChangeType::Modified, ItemType::File, path(c.name),
                cacheFile(path(c.name), 1, "srv-7"));
        }
        auto *script = manager().release();
        script->metaStatus = c.meta;
        script->resumeStatus = c.resume;
        script->dataStatus = c.data;
        // Success although a request was refused: the refusal is dealt with by dropping the row,
        // which the next line checks.
        EXPECT_EQ(update(*ch, script), DVRequestStatus::Success);
        EXPECT_EQ(cache->getItemById(static_cast<unsigned long>(ch->getCacheItemId())), nullptr);
    }
}

// The metadata request succeeds and the transfer breaks. The row must then hold the new size of 11
// and the time on disk with status 4 and the old guid, which is the same state that
// pendingUpload() builds for the resume tests.
TEST_F(UpdateRemoteFileActionTest, InterruptedUpdateStaysPendingOnTheSameItem)
{
    const std::string file = path("cut.bin");
    writeFile(file, "new content");
    const int32_t id = cacheFile(file, 3, "srv-7", 1, 1600000000, "0123");
    auto *script = manager().release();
    script->dataStatus = DVRequestStatus::NetworkError;
    EXPECT_EQ(update(*change(ChangeType::Modified, ItemType::File, file, id), script),
        DVRequestStatus::NetworkError);
    auto entry = cache->getItemById(static_cast<unsigned long>(id));
    EXPECT_EQ(entry->getStatus(), 4);
    EXPECT_EQ(entry->getGuid(), "srv-7");
    EXPECT_EQ(entry->getSize(), 11);
    EXPECT_EQ(entry->getModificationTime(), scanned(file)->getModificationTime());
}

// Adds nothing to the base; it gives the folder tests a suite name of their own.
class FolderActionTest : public ActionTestFixture
{
};

TEST_F(FolderActionTest, NewFolderIsSavedAndCached)
{
    const std::string folder = path("docs");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    UploadFolderAction action(*cache, sender, sharedFolders, manager(), false);
    EXPECT_EQ(action.propagate(*change(ChangeType::Created, ItemType::Dir, folder)),
        DVRequestStatus::Success);
    auto entry = cache->getFolderByPath(folder);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getGuid(), "srv-1");
    EXPECT_EQ(entry->getParentGuid(), "root-guid");
    EXPECT_EQ(entry->getStatus(), 1);
    EXPECT_EQ(entry->getServerLastUpdate(), 1700000123);
    EXPECT_EQ(entry->getAccess(), 1);
    ASSERT_EQ(sender.history.size(), 1u);
    EXPECT_EQ(sender.history[0].operation, 2);
}

TEST_F(FolderActionTest, FolderOverTheServersLimitsIsCachedAsOutOfBounds)
{
    const std::string folder = path("deep");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    auto script = manager();
    // The script stays in its unique_ptr here, so it has to be set up before it is moved into the
    // action.
    script->folderStatus = DVRequestStatus::FolderMaxNestingDepthReached;
    UploadFolderAction action(*cache, sender, sharedFolders, std::move(script), false);
    EXPECT_EQ(action.propagate(*change(ChangeType::Created, ItemType::Dir, folder)),
        DVRequestStatus::FolderMaxNestingDepthReached);
    // Unlike a file refused before its transfer, a folder refused for its depth does get a row,
    // marked with status 8, and a history record.
    auto entry = cache->getFolderByPath(folder);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getStatus(), 8);
    ASSERT_EQ(sender.history.size(), 1u);
    EXPECT_EQ(sender.history[0].result, 22);
}

TEST_F(FolderActionTest, RenamedFolderIsSavedWithItsGuidAndItsChildrenFollow)
{
    const std::string before = path("old");
    const std::string after = path("new");
    // Only the new paths exist on disk, as after a rename; the rows below still hold the old ones.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(after + "/sub")));
    const int32_t id = cacheFolder(before, "fold-1");
    cacheFolder(before + "/sub", "fold-2", "fold-1");
    cacheFile(before + "/sub/a.txt", 1, "file-1");
    // A bare prefix match on "old" would turn "older/b.txt" into "newer/b.txt". The row must still
    // be found under its own path.
    cacheFile(path("older/b.txt"), 1, "file-2"); // same prefix, not below

    UpdateRemoteFolderAction action(*cache, sender, sharedFolders, manager(), false);
    auto ch = change(ChangeType::Modified, ItemType::Dir, after, id);
    EXPECT_EQ(action.propagate(*ch), DVRequestStatus::Success);
    // One saved folder for the whole tree: "fold-2" is not sent, as the rows below the renamed
    // folder only have their paths rewritten in the cache.
    EXPECT_EQ(requests.savedFolders, (std::vector<std::string>{"fold-1"}));
    ASSERT_NE(cache->getFolderByPath(after), nullptr);
    EXPECT_NE(cache->getFolderByPath(after + "/sub"), nullptr);
    EXPECT_NE(cache->getItemByPath(after + "/sub/a.txt"), nullptr);
    EXPECT_NE(cache->getItemByPath(path("older/b.txt")), nullptr);
    ASSERT_EQ(sender.history.size(), 1u);
    EXPECT_EQ(sender.history[0].operation, 3);

    // Refused for the limits: reported, the cache left as it was.
    auto script = manager();
    script->folderStatus = DVRequestStatus::FolderMaxCountReached;
    UpdateRemoteFolderAction refused(*cache, sender, sharedFolders, std::move(script), false);
    // Takes the id from the row that the first half moved to the new path, so the two halves
    // cannot change places.
    EXPECT_EQ(refused.propagate(*change(ChangeType::Modified, ItemType::Dir, path("new/sub"),
                  cache->getFolderByPath(after + "/sub")->getId())),
        DVRequestStatus::FolderMaxCountReached);
    // Still 1, whereas a new folder refused by the server gets status 8.
    EXPECT_EQ(cache->getFolderByPath(after + "/sub")->getStatus(), 1);
}
