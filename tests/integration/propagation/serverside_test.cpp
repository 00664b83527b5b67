// Passes of the propagation manager over change lists, against the stand-in service and a real
// SQLite cache: uploads, resumed uploads, renames and moves, quota refusals and the local copy of
// selective-sync uploads.

#include "standin/StandinClientFixture.h"
#include "LocalChanges.h"
#include "PropagationFakes.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/DVSyncSourceInfo.h"
#include "dovaris/FileSystemStore.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/store/IncomingItemsStore.h"
#include "sync/utils/MediaRequestManagerFactory.h"
#include "sync/propagation/QuotaHandler.h"
#include "sync/reconcile/SharedFolderHelper.h"
#include "sync/items/SyncItemList.h"
#include "sync/propagation/PropagateActionFactory.h"
#include "sync/propagation/PropagationManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utime.h>

#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace Sync;
using Nembrik::DVRequestStatus;
using PropagationFakes::scannedChange;
using PropagationFakes::writeFile;

namespace {

const char *const kUploadPath = "/sapi/upload/file";

/// Records events; onNotification runs on each item notification after it is recorded.
class HookedSender : public PropagationFakes::RecordingEventSender
{
public:
    bool sendSyncItemNotification(const std::string &id, int code, const std::string &name) override
    {
        RecordingEventSender::sendSyncItemNotification(id, code, name);
        if (onNotification)
            onNotification(code, name);
        return true;
    }
    std::function<void(int code, const std::string &name)> onNotification;
};

// Fixed times make two writes within the same second clearly different. A failed assertion leaves
// only this helper, not the test that called it.
void setModificationTime(const std::string &file, int64_t seconds)
{
    utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    ASSERT_EQ(utime(file.c_str(), &times), 0);
}

std::string md5(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
}

// Reads through the device, so the 200 MiB file need not be held in memory. A file that cannot be
// opened gives an empty string, which equals no digest, as those have 32 characters.
std::string md5OfFile(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return hash.result().toHex().toStdString();
}

} // namespace

// Fixture for uploads and other changes that go to the server. A test prepares files on disk,
// builds changes from them with scannedChange() or retry(), and gives them to pass(). syncedFile()
// and syncedFolder() set up the state an earlier pass would have left on disk, server and cache.
// Results are checked in the cache rows, in the service's state and in its request log.
class ServerSidePropagationTest : public StandinClientFixture
{
protected:
    void SetUp() override
    {
        StandinClientFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_work.isValid());
        ASSERT_NO_FATAL_FAILURE(logInAlice());

        root = m_work.path().toStdString() + "/root";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(root)));
        cache = PropagationFakes::makeCache(m_work.path().toStdString());
        // The cache must know the root folder under the service's own id. The helpers use that id
        // as the parent of items at the top level.
        rootGuid = std::to_string(service.rootId());
        Nembrik::DVFolderItemInfo rootEntry;
        rootEntry.setLocalItemPath(root);
        rootEntry.setName("root");
        rootEntry.setGuid(rootGuid);
        rootEntry.setType(1);
        rootEntry.setStatus(1);
        ASSERT_TRUE(cache->addFolder(&rootEntry));

        quota = std::make_unique<QuotaHandler>(*config);
        requestManagers = std::make_unique<MediaRequestManagerFactory>(
            std::vector<Nembrik::DVSyncSourceInfo>{
                Nembrik::DVSyncSourceInfo("file", "files", {}, true)},
            Nembrik::DVSyncSourceInfo("folder", "folders", {}, true), config);
        factory = std::make_unique<PropagateActionFactory>(*cache, m_work.path().toStdString(),
            sender, *quota, *requestManagers, sharedFolders, incoming);
        // One manager serves every pass of a test, unlike a program that is started anew between
        // passes.
        manager = std::make_unique<PropagationManager>(*factory, sender, *cache, *config);
    }

    // The reverse of the order of creation. The manager works on the factory, and the factory on
    // the request managers, the quota handler and the cache, so the users go first and the base
    // fixture last.
    void TearDown() override
    {
        manager.reset();
        factory.reset();
        requestManagers.reset();
        quota.reset();
        cache.reset();
        StandinClientFixture::TearDown();
    }

    // Takes the changes in a vector because unique pointers cannot be passed in a braced list.
    // They are added in the given order.
    DVRequestStatus pass(std::vector<std::unique_ptr<ChangeSyncItem>> changes)
    {
        SyncItemMultiList<ChangeSyncItem> list;
        for (auto &change : changes)
            list.add(std::move(change));
        return manager->propagateChanges(std::move(list));
    }
    DVRequestStatus pass(std::unique_ptr<ChangeSyncItem> change)
    {
        std::vector<std::unique_ptr<ChangeSyncItem>> changes;
        changes.push_back(std::move(change));
        return pass(std::move(changes));
    }

    std::string path(const std::string &relative) const { return root + "/" + relative; }

    /// Every data upload is cut after that many bytes, retries included, until clearFaults.
    void cutUploads(int64_t afterBytes)
    {
        // Only the POST requests that carry data are hit. Metadata requests still get through, so
        // a test can tell a broken transfer from a broken session.
        service.control("fault", {{"kind", "cut"}, {"path", kUploadPath}, {"action", "save"},
                                  {"bytes", afterBytes}, {"method", "POST"}, {"count", 1000}});
    }

    /// The change the next pass makes of a file whose row is cached at path.
    std::unique_ptr<ChangeSyncItem> retry(ChangeType type, const std::string &file)
    {
        // The row is read at the time of the call, so a retry must be built after the pass it
        // follows. Built earlier, it would lack the guid that an interrupted upload left behind.
        return scannedChange(type, ItemType::File, file, cache->getItemByPath(file));
    }

    /// A file the server and the cache both hold as synced (what an earlier pass left).
    std::string syncedFile(const std::string &relative, const std::string &content,
        int64_t folder = 0, const std::string &parentGuid = {})
    {
        const std::string file = path(relative);
        writeFile(file, content);
        // The server takes the folder as a number and the row takes it as text, so a caller that
        // names a folder has to pass both, and they must agree. With neither given, the file lies
        // at the top level on both sides.
        const std::string id = service.addFile(PropagationFakes::nameOf(file), content, folder);
        Nembrik::DVSyncItemInfo row;
        row.setLocalItemPath(file);
        row.setName(PropagationFakes::nameOf(file));
        row.setSize(static_cast<int64_t>(content.size()));
        row.setGuid(id);
        row.setParentGuid(parentGuid.empty() ? rootGuid : parentGuid);
        // Taken from a scan of the file just written, so the row matches the disk and the file
        // does not count as edited.
        row.setModificationTime(PropagationFakes::scannedItem(file)->getModificationTime());
        row.setChecksum(md5(QByteArray::fromStdString(content)));
        row.setStatus(1);
        EXPECT_TRUE(cache->addItem(&row));
        return id;
    }

    // Returns the server's id as a number, ready to be the folder of a syncedFile() or the parent
    // of another folder. A parent of 0 stands for the root.
    int64_t syncedFolder(const std::string &relative, int64_t parent = 0)
    {
        const std::string folder = path(relative);
        EXPECT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        const int64_t id = service.addFolder(PropagationFakes::nameOf(folder), parent);
        Nembrik::DVFolderItemInfo row;
        row.setLocalItemPath(folder);
        row.setName(PropagationFakes::nameOf(folder));
        row.setGuid(std::to_string(id));
        row.setParentGuid(parent == 0 ? rootGuid : std::to_string(parent));
        row.setStatus(1);
        EXPECT_TRUE(cache->addFolder(&row));
        return id;
    }

    /// The live (not trashed) server files.
    std::vector<nlohmann::json> serverFiles()
    {
        std::vector<nlohmann::json> out;
        const nlohmann::json state = service.state();
        // The trashed flag may arrive as a boolean or as a number, so both forms are tested.
        for (const auto &f : state["files"])
            if (f["trashed"].is_boolean() ? !f["trashed"].get<bool>() : f["trashed"] == 0)
                out.push_back(f);
        return out;
    }
    // An unknown id gives a null value. Reading "parent" or "name" from it gives null again, so
    // the comparison fails and the test goes on.
    nlohmann::json serverFolder(int64_t id)
    {
        const nlohmann::json state = service.state();
        for (const auto &f : state["folders"])
            if (f["id"].get<int64_t>() == id)
                return f;
        return {};
    }

    // Used as a mark before a pass. With 7 lines in the log it returns 7, and requestsSince(7)
    // then starts at the eighth line.
    size_t logLines()
    {
        std::istringstream in(service.requestLog());
        size_t n = 0;
        for (std::string line; std::getline(in, line);)
            ++n;
        return n;
    }
    /// Request lines logged after the first `from`.
    std::vector<std::string> requestsSince(size_t from)
    {
        std::istringstream in(service.requestLog());
        std::vector<std::string> out;
        size_t n = 0;
        for (std::string line; std::getline(in, line); ++n)
            if (n >= from)
                out.push_back(line);
        return out;
    }

    HookedSender sender;
    std::unique_ptr<Nembrik::FileSystemStore> cache;
    std::unique_ptr<QuotaHandler> quota;
    SharedFolderHelper sharedFolders;
    IncomingItemsStore incoming{nullptr};
    std::unique_ptr<MediaRequestManagerFactory> requestManagers;
    std::unique_ptr<PropagateActionFactory> factory;
    std::unique_ptr<PropagationManager> manager;
    std::string root;
    std::string rootGuid;

private:
    QTemporaryDir m_work;
};

// The new folders have no server id until the pass creates them. Photos/2024 can be created only
// after Photos, and each file needs the id of its folder, so correct parents show that ids are
// passed on within one pass.
TEST_F(ServerSidePropagationTest, NewFolderTreeIsUploaded)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("Photos/2024"))));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("Empty"))));
    writeFile(path("Photos/2024/a.jpg"), std::string(3000, 'j'));
    writeFile(path("Photos/notes.txt"), "notes");
    std::vector<std::unique_ptr<ChangeSyncItem>> changes;
    for (const char *folder : {"Photos", "Photos/2024", "Empty"})
        changes.push_back(scannedChange(ChangeType::Created, ItemType::Dir, path(folder)));
    for (const char *file : {"Photos/2024/a.jpg", "Photos/notes.txt"})
        changes.push_back(scannedChange(ChangeType::Created, ItemType::File, path(file)));

    ASSERT_EQ(pass(std::move(changes)), DVRequestStatus::Success);

    const auto photos = cache->getFolderByPath(path("Photos"));
    const auto year = cache->getFolderByPath(path("Photos/2024"));
    ASSERT_NE(photos, nullptr);
    ASSERT_NE(year, nullptr);
    ASSERT_NE(cache->getFolderByPath(path("Empty")), nullptr);
    // The ids in the cache are looked up on the server, which ties the two sides together. A name
    // alone could match a folder in the wrong place.
    EXPECT_EQ(serverFolder(std::stoll(photos->getGuid()))["parent"], service.rootId());
    EXPECT_EQ(serverFolder(std::stoll(year->getGuid()))["parent"], std::stoll(photos->getGuid()));
    EXPECT_EQ(serverFolder(std::stoll(year->getGuid()))["name"], "2024");

    for (const auto &[file, folder] : {std::make_pair("Photos/2024/a.jpg", year->getGuid()),
             std::make_pair("Photos/notes.txt", photos->getGuid())}) {
        SCOPED_TRACE(file);
        const auto row = cache->getItemByPath(path(file));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->getStatus(), 1);
        EXPECT_EQ(row->getParentGuid(), folder);
        std::ifstream in(path(file), std::ios::binary);
        // Compared with the bytes read from disk now, so the check does not depend on how the file
        // was made.
        EXPECT_EQ(service.content(row->getGuid()),
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    // Exactly two files: a repeated upload would show up as a third.
    EXPECT_EQ(serverFiles().size(), 2u);
}

TEST_F(ServerSidePropagationTest, BigUploadCutHalfWayResumesAndIsByteIdentical)
{
    constexpr int64_t kSize = 200LL * 1024 * 1024;
    const std::string file = path("big.bin");
    {
        // A block is 131072 words of 8 bytes, which is 1 MiB, and 200 of them are written. Every
        // block is filled anew, so a resume at the wrong offset changes the digest. With repeated
        // blocks, a shift by whole blocks would go unseen.
        std::mt19937_64 generator(7);
        std::vector<uint64_t> block(1 << 17); // 1 MiB
        std::ofstream out(file, std::ios::binary);
        for (int64_t written = 0; written < kSize; written += 1 << 20) {
            for (auto &word : block)
                word = generator();
            out.write(reinterpret_cast<const char *>(block.data()), 1 << 20);
        }
    }
    // The cut comes after 104857600 bytes, half of the file.
    cutUploads(kSize / 2);
    EXPECT_NE(pass(scannedChange(ChangeType::Created, ItemType::File, file)),
        DVRequestStatus::Success);
    auto row = cache->getItemByPath(file);
    ASSERT_NE(row, nullptr);
    // An interrupted upload leaves a row with the guid the server gave the item. Without that guid
    // the next pass could not continue and would upload a second item.
    EXPECT_EQ(row->getStatus(), 4);
    const std::string guid = row->getGuid();
    ASSERT_FALSE(guid.empty());
    service.clearFaults();
    // Counted after the failed pass, so its retries do not enter into the sum below.
    const int dataPosts = served(kUploadPath, "save");

    ASSERT_EQ(pass(retry(ChangeType::Modified, file)), DVRequestStatus::Success);
    row = cache->getItemByPath(file);
    EXPECT_EQ(row->getStatus(), 1);
    EXPECT_EQ(row->getGuid(), guid);
    EXPECT_EQ(served(kUploadPath, "save"), dataPosts + 2); // the offset query, then the rest
    ASSERT_EQ(serverFiles().size(), 1u);
    EXPECT_EQ(serverFiles()[0]["size"], kSize);
    // The request count shows that the upload was resumed; the digest shows that the two halves
    // were joined at the right place.
    EXPECT_EQ(md5(QByteArray::fromStdString(service.content(guid))), md5OfFile(file));
}

TEST_F(ServerSidePropagationTest, RenameAndMoveOfAFileAreMetadataOnly)
{
    const int64_t docs = syncedFolder("Docs");
    const int64_t archive = syncedFolder("Archive");
    const std::string renamed = syncedFile("Docs/a.txt", "alpha", docs, std::to_string(docs));
    const std::string moved = syncedFile("b.txt", "bravo");
    // The files are renamed on disk while the rows keep the old paths. Each change below pairs the
    // new path with the old row, and that difference is all that makes it a rename or a move.
    ASSERT_EQ(::rename(path("Docs/a.txt").c_str(), path("Docs/a2.txt").c_str()), 0);
    ASSERT_EQ(::rename(path("b.txt").c_str(), path("Archive/b.txt").c_str()), 0);
    std::vector<std::unique_ptr<ChangeSyncItem>> changes;
    changes.push_back(scannedChange(ChangeType::Modified, ItemType::File, path("Docs/a2.txt"),
        cache->getItemByPath(path("Docs/a.txt"))));
    changes.push_back(scannedChange(ChangeType::Modified, ItemType::File, path("Archive/b.txt"),
        cache->getItemByPath(path("b.txt"))));
    // Taken after the preparations, so only the requests of the pass are counted.
    const size_t mark = logLines();

    ASSERT_EQ(pass(std::move(changes)), DVRequestStatus::Success);
    const auto lines = requestsSince(mark);
    // One request for each file, and both are metadata requests. Any upload of content would add a
    // line or fail the check on the action.
    ASSERT_EQ(lines.size(), 2u);
    for (const auto &line : lines)
        EXPECT_NE(line.find(" action=save-metadata "), std::string::npos) << line;
    const auto files = serverFiles();
    for (const auto &f : files) {
        if (f["id"].get<int64_t>() == std::stoll(renamed))
            EXPECT_EQ(f["name"], "a2.txt");
        if (f["id"].get<int64_t>() == std::stoll(moved))
            EXPECT_EQ(f["folder"], archive);
    }
    ASSERT_NE(cache->getItemByPath(path("Archive/b.txt")), nullptr);
    EXPECT_EQ(cache->getItemByPath(path("Archive/b.txt"))->getGuid(), moved);
    EXPECT_EQ(cache->getItemByPath(path("Docs/a2.txt"))->getStatus(), 1);
}

// Moving a folder must cost the same however many files it holds. The files exist only on the
// server and in the cache; the folder on disk is empty, which is enough because the change names
// just the folder.
TEST_F(ServerSidePropagationTest, FolderOfTenThousandFilesMovedIsOneRequest)
{
    constexpr int kFiles = 10000;
    const int64_t dest = syncedFolder("Dest");
    const int64_t big = syncedFolder("Big");
    nlohmann::json tree = nlohmann::json::array();
    for (int i = 0; i < kFiles; ++i)
        tree.push_back({{"file", "f" + std::to_string(i) + ".txt"}, {"content", "x"}});
    const nlohmann::json ids = service.seedTree(tree, big);
    std::vector<std::unique_ptr<Nembrik::DVSyncItemInfo>> rows;
    // These are plain pointers into rows, so rows must live until addItems() has returned.
    std::vector<Nembrik::DVStoreEntry *> entries;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        auto row = std::make_unique<Nembrik::DVSyncItemInfo>();
        row->setLocalItemPath(path("Big/" + name));
        row->setName(name);
        row->setSize(1);
        row->setGuid(ids[name].get<std::string>());
        row->setParentGuid(std::to_string(big));
        row->setStatus(1);
        entries.push_back(row.get());
        rows.push_back(std::move(row));
    }
    ASSERT_TRUE(cache->addItems(entries));
    ASSERT_EQ(::rename(path("Big").c_str(), path("Dest/Moved").c_str()), 0);
    const size_t mark = logLines();

    ASSERT_EQ(pass(scannedChange(ChangeType::Modified, ItemType::Dir, path("Dest/Moved"),
                  cache->getFolderByPath(path("Big")))),
        DVRequestStatus::Success);
    const auto lines = requestsSince(mark);
    // A request per file would give 10000 lines more.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" /sapi/media/folder "), std::string::npos) << lines[0];
    EXPECT_EQ(serverFolder(big)["parent"], dest);
    EXPECT_EQ(serverFolder(big)["name"], "Moved");
    EXPECT_EQ(cache->getFolderByPath(path("Dest/Moved"))->getGuid(), std::to_string(big));
    // The cached paths below the folder have to follow the move. If they kept the old prefix, the
    // files would look deleted at one place and new at the other.
    EXPECT_EQ(cache->getItemByPath(path("Big/f0.txt")), nullptr);
    // The first, the last and one from between stand for the whole range.
    for (int i : {0, 4711, kFiles - 1}) {
        const auto row = cache->getItemByPath(path("Dest/Moved/f" + std::to_string(i) + ".txt"));
        ASSERT_NE(row, nullptr) << i;
    }
}

TEST_F(ServerSidePropagationTest, OverQuotaUploadIsReportedWithTheQuotaStatus)
{
    service.setAccount({{"quota", 100}});
    const std::string file = path("large.bin");
    writeFile(file, std::string(1000, 'q'));
    EXPECT_EQ(pass(scannedChange(ChangeType::Created, ItemType::File, file)),
        DVRequestStatus::QuotaExceeded);
    // A refused upload leaves no row, unlike an interrupted one, which leaves a row to resume
    // from. The file therefore still counts as new for a later pass.
    EXPECT_EQ(cache->getItemByPath(file), nullptr);
    EXPECT_TRUE(serverFiles().empty());
}

TEST_F(ServerSidePropagationTest, FileChangedDuringItsUploadGoesUpAgain)
{
    const std::string file = path("draft.txt");
    writeFile(file, "first draft");
    setModificationTime(file, 1600000000);
    // Built from the first draft, before the pass starts, so size and time in the change are those
    // of the old content.
    auto first = scannedChange(ChangeType::Created, ItemType::File, file);
    // Rewrites the file while its upload is under way. The new time is 100 seconds later and the
    // content grows from 11 to 20 bytes, so the edit shows in both.
    sender.onNotification = [&](int code, const std::string &) {
        if (code != 80)
            return;
        writeFile(file, "second, longer draft");
        setModificationTime(file, 1600000100);
    };
    // The result is not compared. What matters is the row checked below, because the next pass
    // depends on it.
    pass(std::move(first));
    sender.onNotification = nullptr;
    auto row = cache->getItemByPath(file);
    ASSERT_NE(row, nullptr);
    // The bytes on the server may be those of the first draft. A row with status 1 would present
    // the second draft as synced, and it would never be uploaded.
    EXPECT_NE(row->getStatus(), 1);

    ASSERT_EQ(pass(retry(ChangeType::Modified, file)), DVRequestStatus::Success);
    row = cache->getItemByPath(file);
    EXPECT_EQ(row->getStatus(), 1);
    EXPECT_EQ(row->getSize(), 20);
    // The second upload goes into the same item and does not create another one.
    ASSERT_EQ(serverFiles().size(), 1u);
    EXPECT_EQ(service.content(row->getGuid()), "second, longer draft");
}

TEST_F(ServerSidePropagationTest, SelectiveSyncUploadRemovesOnlyTheCopyItUploaded)
{
    service.control("validation", {{"default", "U"}});
    const std::string plain = path("plain.txt");
    const std::string edited = path("edited.txt");
    writeFile(plain, "plain");
    writeFile(edited, "edited");
    setModificationTime(edited, 1600000000);
    // Both files go through the same pass, so the one left alone is the control for the one that
    // is edited. Without it, a pass that removed nothing at all would go unnoticed.
    std::vector<std::unique_ptr<ChangeSyncItem>> changes;
    changes.push_back(scannedChange(ChangeType::CreatedDisabled, ItemType::File, plain));
    changes.push_back(scannedChange(ChangeType::CreatedDisabled, ItemType::File, edited));
    // edited.txt is written again once its bytes are on the server, before the copy goes.
    sender.onNotification = [&](int code, const std::string &name) {
        // The name is tested as well as the code, so that plain.txt is left as it was uploaded.
        if (code == 81 && name == "edited.txt") {
            writeFile(edited, "edited again");
            setModificationTime(edited, 1600000100);
        }
    };

    ASSERT_EQ(pass(std::move(changes)), DVRequestStatus::Success);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(plain)));
    // The row outlives the local copy, so the item is still known although nothing is left on
    // disk.
    EXPECT_EQ(cache->getItemByPath(plain)->getStatus(), 13);
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(edited)));
    // The later edit is on no server, so this file is its only copy. Removing it because an older
    // version was uploaded would lose the user's work.
    std::ifstream in(edited, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
        "edited again");
    EXPECT_NE(cache->getItemByPath(edited)->getStatus(), 13);
    EXPECT_EQ(serverFiles().size(), 2u);
}

TEST_F(ServerSidePropagationTest, UpdateInterruptedBeforeItsFirstByteResumesIntoTheSameItem)
{
    const std::string guid = syncedFile("doc.txt", "old");
    // Written after the row was stored, so the row still describes the three bytes of the old
    // content and the change is a real update.
    writeFile(path("doc.txt"), "the new content");
    // Cutting at 0 lets no content through. That is the edge case of a resume: the row says that
    // an upload was begun, while the server has none of its bytes.
    cutUploads(0);
    EXPECT_NE(pass(retry(ChangeType::Modified, path("doc.txt"))), DVRequestStatus::Success);
    auto row = cache->getItemByPath(path("doc.txt"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->getStatus(), 4);
    // The row must keep the guid of the existing item. If it were lost, the retry would create a
    // second file and leave the old content in the first.
    EXPECT_EQ(row->getGuid(), guid);
    service.clearFaults();

    ASSERT_EQ(pass(retry(ChangeType::Modified, path("doc.txt"))), DVRequestStatus::Success);
    row = cache->getItemByPath(path("doc.txt"));
    EXPECT_EQ(row->getStatus(), 1);
    EXPECT_EQ(row->getGuid(), guid);
    ASSERT_EQ(serverFiles().size(), 1u);
    // Checked on the server as well, since the cache could hold the right guid while the content
    // went elsewhere.
    EXPECT_EQ(serverFiles()[0]["id"].get<int64_t>(), std::stoll(guid));
    EXPECT_EQ(service.content(guid), "the new content");
}
