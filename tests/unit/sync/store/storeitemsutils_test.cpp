/*
 * Checks the helpers that turn sync items into cache records, upload and download items, spool
 * paths and history results. The fixture supplies a real local file and a server record whose
 * values differ on purpose, so an expected value shows which side it was taken from. Builders
 * given the wrong kind of item are expected to return null and, where checked, to log; those tests
 * note the length of the log first and count messages from there. Tables of rows cover the pure
 * functions, with the inputs printed when a row fails.
 */
#include "TestEnvironment.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVFolderItemsStore.h"
#include "dovaris/DVItemsStore.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/DownloadDVSyncItem.h"
#include "dovaris/FileSystemStore.h"
#include "dovaris/UploadDVSyncItem.h"
#include "ioStream/OutputStreamObserver.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/store/StoreItemsUtils.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

#include <QTemporaryDir>

#include <fstream>
#include <memory>
#include <string>

using namespace Sync;
using Nembrik::DVFolderItemInfo;
using Nembrik::DVRequestStatus;
using Nembrik::DVSyncItemInfo;

namespace {

using TestFiles::writeFile;
using TestFiles::readFile;

using TestEnvironment::logCount;

class StoreItemsUtilsTest : public ::testing::Test
{
protected:
    std::string path(const std::string &name) const
    {
        return m_dir.path().toStdString() + "/" + name;
    }

    /// A local file item over a real file with known content and times.
    std::unique_ptr<LocalSyncItem> localFile(const std::string &name)
    {
        // The content is real because the checksum is computed from it: five bytes, matching the
        // size set below. The times are fixed by hand so that they do not depend on when the file
        // was written.
        writeFile(path(name), "hello");
        auto item = std::make_unique<LocalSyncItem>(ItemType::File);
        item->setPath(path(name));
        item->setName(name);
        item->setSize(5);
        item->setCreationTime(100);
        item->setModificationTime(200);
        return item;
    }

    // The checksum "remote-sum" and the path below /server/path cannot come from the local file,
    // which makes it visible when a builder keeps the server's value.
    static std::unique_ptr<RemoteSyncItem> remoteFile(const std::string &name)
    {
        auto entry = std::make_unique<DVSyncItemInfo>();
        entry->setGuid("g1");
        entry->setName(name);
        entry->setSize(5);
        entry->setParentGuid("pg");
        entry->setLocalItemPath("/server/path/" + name);
        entry->setRemoteItemEtag("etag1");
        entry->setStringProperty("checksum", "remote-sum");
        return std::make_unique<RemoteSyncItem>(ItemType::File, std::move(entry));
    }

    QTemporaryDir m_dir;
};

// Luid, times and checksum come from the local file; guid, parent and path come from the server
// record.
TEST_F(StoreItemsUtilsTest, FileCacheItemTakesLocalIdentityOverTheRemoteRecord)
{
    auto local = localFile("photo.JPG");
    auto remote = remoteFile("photo.JPG");
    std::unique_ptr<DVSyncItemInfo> item = StoreItemsUtils::createFileCacheItem(*local, *remote);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getLuid(), local->getLuid());
    EXPECT_FALSE(item->getLuid().empty());
    EXPECT_EQ(item->getCreationTime(), 100);
    // The date is in milliseconds, so the local time of 200 seconds becomes 200000, while the
    // creation time stays in seconds.
    EXPECT_EQ(item->getModificationDate(), 200000);
    EXPECT_EQ(item->getStatus(), 1);
    // This is the MD5 of "hello", so it was computed from the file and replaces "remote-sum".
    EXPECT_EQ(item->getStringProperty("checksum"), "5d41402abc4b2a76b9719d911017c592");
    // The server's etag is stored as the local one too, which marks the local content as being the
    // server's current version.
    EXPECT_EQ(item->getLocalItemEtag(), "etag1");
    // The extension is matched without regard to case: JPG gives image/jpeg.
    EXPECT_EQ(item->getContentType(), "image/jpeg");
    EXPECT_EQ(item->getLocalItemPath(), "/server/path/photo.JPG");
    EXPECT_EQ(item->getGuid(), "g1");
    EXPECT_EQ(item->getParentGuid(), "pg");

    // Without the checksum step the value of the server record stays in place.
    auto withoutSum = StoreItemsUtils::createFileCacheItemWithoutChecksum(*local, *remote);
    ASSERT_NE(withoutSum, nullptr);
    EXPECT_EQ(withoutSum->getStringProperty("checksum"), "remote-sum");

    // The id of the existing row is carried over, so saving the new record can update that row.
    DVSyncItemInfo existing;
    existing.setId(42);
    auto keepingId = StoreItemsUtils::createFileCacheItemKeepingId(*local, *remote, existing);
    ASSERT_NE(keepingId, nullptr);
    EXPECT_EQ(keepingId->getId(), 42);
}

// A wrong type on either side is enough for a refusal: a folder as the local item, a folder as the
// remote one, or a file handed to the folder builder.
TEST_F(StoreItemsUtilsTest, CacheItemBuildersRefuseWrongItemTypes)
{
    auto file = localFile("a.txt");
    LocalSyncItem folder(ItemType::Dir);
    folder.setPath(m_dir.path().toStdString());
    RemoteSyncItem remoteFolder(ItemType::Dir, std::string("fg"));

    // Remembers where the log ends now, so that messages of earlier tests are not counted.
    const std::size_t start = TestEnvironment::readLog().size();
    // The temporary record lives until the end of the full expression, so passing a reference to
    // it is valid for the length of the call.
    EXPECT_EQ(StoreItemsUtils::createFileCacheItem(folder, *remoteFile("a.txt")), nullptr);
    EXPECT_EQ(logCount(start, "Sync::StoreItemsUtils::createFileCacheItem: wrong items type"), 1u);
    EXPECT_EQ(StoreItemsUtils::createFileCacheItem(*file, remoteFolder), nullptr);
    DVSyncItemInfo existing;
    EXPECT_EQ(StoreItemsUtils::createFileCacheItemKeepingId(folder, *remoteFile("a"), existing),
              nullptr);
    EXPECT_EQ(StoreItemsUtils::createFolderCacheItem(*file, remoteFolder), nullptr);

    // The same two folder items now go to the builder meant for them, which shows that the
    // refusals came from the types and not from the items' content.
    folder.setCreationTime(7);
    std::unique_ptr<DVFolderItemInfo> built =
        StoreItemsUtils::createFolderCacheItem(folder, remoteFolder);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->getLocalItemPath(), m_dir.path().toStdString());
    EXPECT_EQ(built->getGuid(), "fg");
    EXPECT_EQ(built->getCreationTime(), 7);
    EXPECT_EQ(built->getStatus(), 1);
    EXPECT_FALSE(built->getLuid().empty());
}

// An upload record describes what is on disk. Of the cached entry just the count of failed uploads
// is carried over; its guid is dropped, and no status is set.
TEST_F(StoreItemsUtilsTest, UploadRecordsHoldOnlyTheLocalFields)
{
    auto cacheEntry = std::make_unique<DVSyncItemInfo>();
    cacheEntry->setNumUploadFailures(3);
    cacheEntry->setGuid("cached-guid");
    ChangeSyncItem change(ItemType::File, localFile("doc.pdf"),
                          std::make_unique<CacheSyncItem>(ItemType::File, std::move(cacheEntry)));
    change.setParentGuid("pg");
    // Differs from where the file really is. The record takes this path, but the checksum below
    // can be right only if the content is read through the path of the local item.
    change.setPath("/rebuilt/doc.pdf");

    std::unique_ptr<DVSyncItemInfo> item = StoreItemsUtils::createFileCacheItemToUpload(change);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getParentGuid(), "pg");
    EXPECT_EQ(item->getName(), "doc.pdf");
    EXPECT_EQ(item->getLocalItemPath(), "/rebuilt/doc.pdf");
    EXPECT_EQ(item->getSize(), 5);
    EXPECT_EQ(item->getStringProperty("checksum"), "5d41402abc4b2a76b9719d911017c592");
    EXPECT_EQ(item->getModificationTime(), 200);
    EXPECT_EQ(item->getContentType(), "application/pdf");
    EXPECT_EQ(item->getNumUploadFailures(), 3);
    EXPECT_FALSE(item->hasProperty("guid"));
    EXPECT_FALSE(item->hasProperty("status"));

    const std::size_t start = TestEnvironment::readLog().size();
    // The typed empty pointers select the constructor for a remote item, so this change has no
    // local item at all.
    ChangeSyncItem noLocal(ItemType::File, std::unique_ptr<RemoteSyncItem>(),
                           std::unique_ptr<CacheSyncItem>());
    EXPECT_EQ(StoreItemsUtils::createFileCacheItemToUpload(noLocal), nullptr);
    EXPECT_EQ(StoreItemsUtils::createFolderCacheItemToUpload(noLocal), nullptr);
    // One message from each of the two builders.
    EXPECT_EQ(logCount(start, ": local item not set"), 2u);
    // Here a local item exists but is a file, which is a separate case with its own message.
    EXPECT_EQ(StoreItemsUtils::createFolderCacheItemToUpload(change), nullptr);
    EXPECT_EQ(logCount(start, ": local item is not a folder"), 1u);
}

// The root mark lives in the cached folder's type, not in the local item. Type 1 must therefore be
// carried over, or the uploaded record would look like an ordinary folder.
TEST_F(StoreItemsUtilsTest, FolderUploadRecordKeepsTheRootFolderMark)
{
    auto local = std::make_unique<LocalSyncItem>(ItemType::Dir);
    local->setPath(m_dir.path().toStdString());
    local->setName("root");
    auto cached = std::make_unique<DVFolderItemInfo>();
    cached->setType(1);
    ChangeSyncItem change(ItemType::Dir, std::move(local),
                          std::make_unique<CacheSyncItem>(ItemType::Dir, std::move(cached)));
    std::unique_ptr<DVFolderItemInfo> item = StoreItemsUtils::createFolderCacheItemToUpload(change);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isMagic());
    EXPECT_EQ(item->getName(), "root");
    EXPECT_EQ(item->getAccess(), 1);
    // The opposite mix-up: a folder change given to the file builder is refused as well.
    EXPECT_EQ(StoreItemsUtils::createFileCacheItemToUpload(change), nullptr);
}

TEST_F(StoreItemsUtilsTest, ParentGuidFallsBackToTheCachedParentFolder)
{
    // Both tables share one database file here.
    const std::string db = path("cache.db");
    Nembrik::FileSystemStore store(
        std::make_unique<Nembrik::DVFolderItemsStore>("folder_items", db),
        std::make_unique<Nembrik::DVItemsStore>("media_items", db));
    ASSERT_FALSE(store.isInitFailed());
    DVFolderItemInfo folder;
    folder.setGuid("folder-guid");
    folder.setLocalItemPath("/r/docs");
    ASSERT_TRUE(store.addFolder(&folder));

    ChangeSyncItem change(ItemType::File, std::make_unique<LocalSyncItem>(ItemType::File),
                          std::unique_ptr<CacheSyncItem>());
    // The parent is found by path: cutting the last part off /r/docs/a.txt leaves /r/docs, the
    // folder added above. For /r/other no folder is cached, and the result is an empty string, not
    // a failure.
    change.setPath("/r/docs/a.txt");
    EXPECT_EQ(StoreItemsUtils::getParentGuid(change, &store), "folder-guid");
    change.setPath("/r/other/a.txt");
    EXPECT_EQ(StoreItemsUtils::getParentGuid(change, &store), "");
    // A guid set on the change wins before the store is asked; the path still points below the
    // unknown folder.
    change.setParentGuid("set");
    EXPECT_EQ(StoreItemsUtils::getParentGuid(change, &store), "set");
}

// The file name is the guid plus the extension of the item's name, counted from the last dot:
// archive.tar.gz gives g1.gz, and .profile is extension from its first character. A guid that is
// empty, is "." or "..", or contains a slash or a space gives an empty path, so a server value
// cannot lead out of the folder.
TEST(StoreItemsUtils, SpoolPathStaysInTheSpoolFolder)
{
    struct Row
    {
        const char *guid;
        const char *name;
        const char *expected;
    };
    const Row rows[] = {
        {"g1", "archive.tar.gz", "/spool/g1.gz"},
        {"g1", "README", "/spool/g1"},
        {"g1", ".profile", "/spool/g1.profile"},
        {"a-b_C.9", "x.", "/spool/a-b_C.9."},
        {"g1", "a.b/c", "/spool/g1"},   // "extension" with a separator is dropped
        {"g1", "a.b\\..\\c", "/spool/g1"},
        {"../../etc/passwd", "x.txt", ""},
        {"a/b", "x.txt", ""},
        {"..", "x.txt", ""},
        {".", "x.txt", ""},
        {"", "x.txt", ""},
        {"g 1", "x.txt", ""},
    };
    for (const Row &row : rows) {
        DVSyncItemInfo item;
        item.setGuid(row.guid);
        item.setName(row.name);
        EXPECT_EQ(StoreItemsUtils::getSpoolFilePath(item, "/spool"), row.expected)
            << row.guid << " " << row.name;
    }
}

// Adds up the bytes reported as written and ignores positions and sizes, so a test can tell new
// bytes from those already in the file.
class CountingObserver : public Nembrik::OutputStreamObserver
{
public:
    void bytesWritten(int64_t count) override { written += count; }
    void setPosition(int64_t) override { }
    void setTotalSize(int64_t) override { }
    int64_t getTotalSize() override { return 0; }
    int64_t written = 0;
};

TEST_F(StoreItemsUtilsTest, DownloadItemResumesTheSpoolFileOrFails)
{
    DVSyncItemInfo record;
    record.setGuid("g9");
    record.setName("movie.mp4");
    // The spool name is built from guid and extension, g9 and .mp4, so this file is taken for the
    // start of the same download.
    writeFile(path("g9.mp4"), "part");

    // Handed over as a bare pointer, so it must outlive the download item; declaring it first sees
    // to that.
    CountingObserver observer;
    std::unique_ptr<Nembrik::DownloadDVSyncItem> download =
        StoreItemsUtils::createDownloadItem(record, &observer, m_dir.path().toStdString());
    ASSERT_NE(download, nullptr);
    ASSERT_NE(download->getStream(), nullptr);
    // The stream opens on the four bytes already there instead of emptying the file, which is what
    // lets a download resume.
    EXPECT_EQ(download->getStream()->size(), 4);
    EXPECT_EQ(download->getItem()->getGuid(), "g9");
    // The download item holds its own copy of the record, so later changes to record, such as the
    // new guid below, do not reach it.
    EXPECT_NE(download->getItem(), &record);
    EXPECT_EQ(download->getStream()->write("ial", 3), 3);
    // Just the three new bytes are reported, not the four found in the file.
    EXPECT_EQ(observer.written, 3);
    // Destroying the item closes its stream, so the written bytes are in the file before it is
    // read.
    download.reset();
    EXPECT_EQ(readFile(path("g9.mp4")), "partial");

    const std::size_t start = TestEnvironment::readLog().size();
    EXPECT_EQ(StoreItemsUtils::createDownloadItem(record, nullptr, path("missing-folder")),
              nullptr);
    // This guid gives an empty spool path, so creation fails even though the folder exists. The
    // call before it fails for the other reason, a folder that is missing; both log the same
    // message, hence the count of 2.
    record.setGuid("../g9");
    EXPECT_EQ(StoreItemsUtils::createDownloadItem(record, nullptr, m_dir.path().toStdString()),
              nullptr);
    EXPECT_EQ(logCount(start,
                       "Sync::StoreItemsUtils::createDownloadItem: Error creating a new "
                       "DownloadSyncItem"),
              2u);
}

// A record without a local path yields an upload item with no stream, so callers must check
// getStream() for null before reading from it.
TEST_F(StoreItemsUtilsTest, UploadItemWithoutPathOnlySendsMetadata)
{
    DVSyncItemInfo record;
    record.setGuid("g");
    std::unique_ptr<Nembrik::UploadDVSyncItem> metadataOnly =
        StoreItemsUtils::createUploadItem(record);
    ASSERT_NE(metadataOnly, nullptr);
    EXPECT_EQ(metadataOnly->getStream(), nullptr);
    EXPECT_EQ(metadataOnly->getItem()->getGuid(), "g");

    writeFile(path("up.txt"), "12345678");
    record.setLocalItemPath(path("up.txt"));
    std::unique_ptr<Nembrik::UploadDVSyncItem> upload = StoreItemsUtils::createUploadItem(record);
    ASSERT_NE(upload->getStream(), nullptr);
    EXPECT_EQ(upload->getStream()->getSize(), 8);
}

// The count goes up by one at each failure, and a missing count is treated as -1, so the first
// failure gives 0. Status becomes 9 only when the new count is exactly 5, as from 4; from 5 to 6
// or from 9 to 10 it is 4, meaning another try.
TEST(StoreItemsUtils, RegisterUploadFailureGivesUpOnlyWhenTheCountReachesTheLimit)
{
    struct Row
    {
        int32_t before;   // -2: field absent
        int32_t count;
        int32_t status;
    };
    // Above the limit (a record the validation check put back) the upload is tried again.
    const Row rows[] = {{-2, 0, 4}, {-1, 0, 4}, {0, 1, 4}, {1, 2, 4},
                        {3, 4, 4},  {4, 5, 9},  {5, 6, 4}, {9, 10, 4}};
    for (const Row &row : rows) {
        DVSyncItemInfo item;
        // Leaves the field unset for -2, because setting -1 explicitly is a row of its own, though
        // with the same outcome.
        if (row.before != -2)
            item.setNumUploadFailures(row.before);
        StoreItemsUtils::registerUploadFailure(item);
        EXPECT_EQ(item.getNumUploadFailures(), row.count) << row.before;
        EXPECT_EQ(item.getStatus(), row.status) << row.before;
    }

    // A record without the count becomes local-only at its sixth failure, one at 0 at its fifth.
    DVSyncItemInfo fresh;
    // Five failures take the missing count through 0, 1, 2, 3 to 4, one short of the limit; the
    // sixth reaches 5.
    for (int i = 0; i < 5; ++i)
        StoreItemsUtils::registerUploadFailure(fresh);
    EXPECT_EQ(fresh.getStatus(), 4);
    StoreItemsUtils::registerUploadFailure(fresh);
    EXPECT_EQ(fresh.getStatus(), 9);
    DVSyncItemInfo counted;
    counted.setNumUploadFailures(0);
    // Starting from 0, four failures already give 4, so the fifth is the last.
    for (int i = 0; i < 4; ++i)
        StoreItemsUtils::registerUploadFailure(counted);
    EXPECT_EQ(counted.getStatus(), 4);
    StoreItemsUtils::registerUploadFailure(counted);
    EXPECT_EQ(counted.getStatus(), 9);
}

// copyServerFields writes into its first argument and touches just the server's fields: the name
// "kept" survives. The status goes from 4 to 1 although the server record sets none.
TEST(StoreItemsUtils, StateUpdates)
{
    DVSyncItemInfo server;
    server.setServerLastUpdate(1234);
    server.setValidationStatus(5);
    server.setRemoteItemEtag("e2");
    server.setUrl("https://h/");
    server.setRemoteItemUrl("file/9");
    server.setServerModificationDate(99000);
    DVSyncItemInfo cache;
    cache.setStatus(4);
    cache.setName("kept");
    StoreItemsUtils::copyServerFields(cache, server);
    EXPECT_EQ(cache.getServerLastUpdate(), 1234);
    EXPECT_EQ(cache.getStatus(), 1);
    EXPECT_EQ(cache.getValidationStatus(), 5);
    EXPECT_EQ(cache.getRemoteItemEtag(), "e2");
    // Both etags take the server's value, so the record no longer looks outdated against the
    // server.
    EXPECT_EQ(cache.getLocalItemEtag(), "e2");
    EXPECT_EQ(cache.getStringProperty("remote_item_url"), "https://h/file/9");
    EXPECT_EQ(cache.getUrl(), "https://h/");
    EXPECT_EQ(cache.getServerModificationDate(), 99000);
    EXPECT_EQ(cache.getName(), "kept");

    cache.setLuid("123");
    StoreItemsUtils::markItemDisabled(cache);
    EXPECT_EQ(cache.getLuid(), "");
    // The luid is set to an empty string and not dropped from the record; hasProperty tells the
    // two cases apart.
    EXPECT_TRUE(cache.hasProperty("luid"));
    EXPECT_EQ(cache.getStatus(), 13);
}

// For Success the validation value decides: 0 to 5 have the results listed, while 6 and -1,
// outside that range, fall back to 1. For NetworkError it makes no difference, as 0 and 1 both
// give 15.
TEST(StoreItemsUtils, HistoryResultFromStatus)
{
    struct Row
    {
        DVRequestStatus status;
        int32_t validation;
        int expected;
    };
    const Row rows[] = {
        {DVRequestStatus::Success, 0, 16},
        {DVRequestStatus::Success, 1, 1},
        {DVRequestStatus::Success, 2, 6},
        {DVRequestStatus::Success, 3, 6},
        {DVRequestStatus::Success, 4, 5},
        {DVRequestStatus::Success, 5, 20},
        {DVRequestStatus::Success, 6, 1},
        {DVRequestStatus::Success, -1, 1},
        {DVRequestStatus::UnknownMediaException, 0, 4},
        {DVRequestStatus::FolderMaxCountReached, 1, 21},
        {DVRequestStatus::FolderMaxNestingDepthReached, 1, 22},
        {DVRequestStatus::DownloadedFolderWasMoved, 0, 1},
        {DVRequestStatus::NetworkError, 0, 15},
        {DVRequestStatus::NetworkError, 1, 15},
        {DVRequestStatus::OperationCanceled, -1, 15},
    };
    // Status and validation are printed as numbers, for example 0/4, since a scoped enum cannot be
    // streamed without a cast.
    for (const Row &row : rows)
        EXPECT_EQ(historyResultFromStatus(row.status, row.validation), row.expected)
            << static_cast<int>(row.status) << "/" << row.validation;
}

} // namespace
