// Server files carried into a real root folder by the propagation manager: the real action
// factory and request managers against the stand-in service, a real SQLite cache, the service
// cutting downloads on the wire.

#include "standin/StandinClientFixture.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVFolderItemsStore.h"
#include "dovaris/DVItemJsonParser.h"
#include "dovaris/DVItemsStore.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/DVStoreLocalPathDecorator.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/FileSystemStore.h"
#include "event/EventSender.h"
#include "event/HistoryEvent.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/store/IncomingItemsStore.h"
#include "sync/scan/LocalScanner.h"
#include "sync/utils/MediaRequestManagerFactory.h"
#include "sync/propagation/QuotaHandler.h"
#include "sync/reconcile/SharedFolderHelper.h"
#include "sync/propagation/LocalItemGuard.h"
#include "sync/propagation/PropagateActionFactory.h"
#include "sync/propagation/PropagationManager.h"
#include "utils/FileSystem.h"

#include "PropagationFakes.h"
#include "RootProof.h"
#include "TestFiles.h"
#include "TinyTmpfs.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Nembrik;
using namespace Sync;
using Tree = standin::StandinService::json;

namespace {

const char *const kDownloadPath = "/sapi/download/file";

std::string randomText(size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string text(size, ' ');
    for (char &c : text)
        c = static_cast<char>('!' + generator() % 94);
    return text;
}

class DownloadPropagationTest : public StandinClientFixture
{
protected:
    // The base SetUp() reports trouble with fatal assertions, which leave only the function they
    // stand in. HasFatalFailure() is therefore asked before config and service are used here.
    void SetUp() override
    {
        StandinClientFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_NO_FATAL_FAILURE(logInAlice());

        root = m_dir.path().toStdString() + "/root";
        ASSERT_TRUE(FileSystem::createFolder(root));
        config->setRootFolderPath(root);
        // The tests look in this same folder for partial files, so the path must be the one given
        // to the factory below.
        spool = config->getCacheFolder() + "/dovaris_spool";
        cache = PropagationFakes::makeRootedCache(m_dir.path().toStdString(), root, "");
        incomingCache = PropagationFakes::makeRootedCache(m_dir.path().toStdString(), root, "incoming_");
        // The incoming store works on a cache of its own, with its own file prefix, so its rows
        // stay out of the counts and lookups the tests make on cache.
        incoming = std::make_unique<IncomingItemsStore>(incomingCache.get());
        quota = std::make_unique<QuotaHandler>(*config);
        requestManagers = std::make_unique<MediaRequestManagerFactory>(
            std::vector<DVSyncSourceInfo>{DVSyncSourceInfo("file", "files", {}, false)},
            DVSyncSourceInfo("folder", "folders", {}, true), config);
        factory = std::make_unique<PropagateActionFactory>(
            *cache, spool, sender, *quota, *requestManagers, sharedFolders, *incoming);
        // A request manager for the tests' own queries. serverRecords() uses it to read file
        // records the way the client does, outside any pass.
        files = requestManagers->createForItem("any");
    }
    // Members are destroyed only after TearDown() has returned. The request manager and the
    // factory are released by hand so that they are gone before the base fixture takes down what
    // they work with.
    void TearDown() override
    {
        files.reset();
        factory.reset();
        StandinClientFixture::TearDown();
    }

    // Each call builds a new manager, so nothing can carry over inside it. What one pass hands to
    // the next lies in the cache, the spool and the helpers the factory refers to.
    DVRequestStatus propagate(SyncItemMultiList<ChangeSyncItem> &&changes)
    {
        PropagationManager manager(*factory, sender, *cache, *config);
        return manager.propagateChanges(std::move(changes));
    }

    /// The server's records of the files, in the order of the ids.
    std::vector<std::unique_ptr<DVSyncItemInfo>> serverRecords(const std::vector<std::string> &ids)
    {
        // Ids are asked for in pages of up to 200, so 450 ids make three requests of 200, 200 and
        // 50. An empty list makes none.
        std::vector<std::unique_ptr<DVSyncItemInfo>> records;
        for (size_t first = 0; first < ids.size(); first += 200) {
            const std::vector<std::string> page(ids.begin() + first,
                ids.begin() + std::min(ids.size(), first + 200));
            DVEntryList list;
            EXPECT_EQ(files->getFileItemsFromId(list, page), DVRequestStatus::Success);
            // Records are matched by guid, not by position, so the result follows the order of ids
            // whatever order the reply has. The ids must be distinct, because a record is moved
            // out of the map when it is first used.
            std::map<std::string, std::unique_ptr<DVSyncItemInfo>> byId;
            for (size_t i = 0; i < list.size(); ++i) {
                auto *info = dynamic_cast<DVSyncItemInfo *>(list[i]);
                if (info != nullptr)
                    byId[info->getGuid()].reset(info->clone());
            }
            for (const std::string &id : page) {
                EXPECT_EQ(byId.count(id), 1u) << id;
                // A missing record fails the test but still adds an empty one. That keeps the
                // result as long as ids, and callers pair records and paths by index.
                records.push_back(byId.count(id) ? std::move(byId[id]) : std::make_unique<DVSyncItemInfo>());
            }
        }
        return records;
    }

    /// A server file change at path: Created, or Modified against the file's cache row (found by
    /// guid).
    std::unique_ptr<ChangeSyncItem> fileChange(const std::string &id, const std::string &path)
    {
        // This reads the server's record and the cache row as they are now. A change built before
        // a local edit therefore knows nothing of that edit, which several tests rely on.
        std::unique_ptr<DVSyncItemInfo> record = std::move(serverRecords({id})[0]);
        return fileChange(std::move(record), path);
    }
    std::unique_ptr<ChangeSyncItem> fileChange(std::unique_ptr<DVSyncItemInfo> record,
                                               const std::string &path)
    {
        record->setLocalItemPath(path);
        std::unique_ptr<CacheSyncItem> cached;
        // The row is looked up by guid and not by path. A file renamed on the server still finds
        // its row, and the change then holds the old path in the cached item and the new path in
        // the remote one.
        if (std::unique_ptr<DVSyncItemInfo> row = cache->getItemByGuid(record->getGuid())) {
            // Both sides of a Modified change name the same parent, namely the one in the cache. A
            // Created change keeps the parent from the server's record.
            record->setParentGuid(row->getParentGuid());
            cached = std::make_unique<CacheSyncItem>(ItemType::File, std::move(row));
        }
        // This must be read before the next statement, which moves cached away and leaves it null.
        const bool known = cached != nullptr;
        auto change = std::make_unique<ChangeSyncItem>(ItemType::File,
            std::make_unique<RemoteSyncItem>(ItemType::File, std::move(record)), std::move(cached));
        change->setChangeKind({known ? ChangeType::Modified : ChangeType::Created, ChangeLocation::Remote});
        change->setParentGuid(change->getRemoteItem()->getParentGuid());
        return change;
    }
    static SyncItemMultiList<ChangeSyncItem> listOf(std::unique_ptr<ChangeSyncItem> change)
    {
        SyncItemMultiList<ChangeSyncItem> changes;
        changes.add(std::move(change));
        return changes;
    }

    // The count is far above what one pass requests, so retries within the pass are cut as well.
    // The fault stays active until clearFaults(), which a test must call before the pass that is
    // meant to succeed.
    void cutDownloads(int64_t afterBytes)
    {
        service.control("fault", {{"kind", "cut"}, {"path", kDownloadPath}, {"bytes", afterBytes},
                                  {"method", "GET"}, {"count", 1000}});
    }
    // Gives one status per download request, oldest first. The size therefore counts requests, and
    // back() is the status of the latest one.
    std::vector<int> downloadStatuses()
    {
        std::istringstream in(service.requestLog());
        std::vector<int> found;
        // The spaces and the " action=" around the path make sure that only GET requests for
        // exactly this path match. The status is the text after the last space, so a line ending
        // in " 206" gives 206.
        const std::string needle = std::string(" GET ") + kDownloadPath + " action=";
        for (std::string line; std::getline(in, line);) {
            if (line.find(needle) != std::string::npos)
                found.push_back(std::stoi(line.substr(line.rfind(' ') + 1)));
        }
        return found;
    }
    bool spoolIsEmpty() const
    {
        // Hidden and system entries are counted too, so a partial file with a dotted name cannot
        // go unnoticed. A spool folder that does not exist also counts as empty.
        return QDir(QString::fromStdString(spool)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    std::string root;
    std::string spool;
    // Keeps the events of all passes in a test. The tests read history.back() for the event of the
    // latest one.
    PropagationFakes::RecordingEventSender sender;
    std::unique_ptr<FileSystemStore> cache;
    std::unique_ptr<FileSystemStore> incomingCache;
    std::unique_ptr<IncomingItemsStore> incoming;
    std::unique_ptr<QuotaHandler> quota;
    std::unique_ptr<MediaRequestManagerFactory> requestManagers;
    SharedFolderHelper sharedFolders;
    // Declared after the objects it is given by reference, so it would be destroyed before them
    // even without TearDown().
    std::unique_ptr<PropagateActionFactory> factory;
    std::unique_ptr<DVMediaRequestManager> files;

private:
    QTemporaryDir m_dir;
};

// The content is 614405 bytes and the first pass is cut after 250000. The odd five bytes keep the
// size off any round block boundary.
TEST_F(DownloadPropagationTest, CutDownloadResumesByteIdenticalInTheNextPass)
{
    const std::string content = randomText(600 * 1024 + 5, 1);
    const std::string id = service.addFile("big.bin", content);
    const std::string path = root + "/big.bin";

    cutDownloads(250000);
    EXPECT_NE(propagate(listOf(fileChange(id, path))), DVRequestStatus::Success);
    service.clearFaults();
    // A failed pass may leave nothing at the final path and no row. A row without its complete
    // file would present the item as synced.
    EXPECT_FALSE(FileSystem::pathExists(path));
    EXPECT_FALSE(cache->getItemByPath(path));
    EXPECT_FALSE(spoolIsEmpty()); // the partial file waits for the next pass

    ASSERT_EQ(propagate(listOf(fileChange(id, path))), DVRequestStatus::Success);
    EXPECT_EQ(TestFiles::readFile(path), content);
    EXPECT_EQ(downloadStatuses().back(), 206); // continued, not restarted
    const auto row = cache->getItemByPath(path);
    // The row must hold the full 614405 bytes and the server's id. A row written from the partial
    // file would show a smaller size.
    ASSERT_TRUE(row);
    EXPECT_EQ(row->getStatus(), 1);
    EXPECT_EQ(row->getSize(), static_cast<int64_t>(content.size()));
    EXPECT_EQ(row->getGuid(), id);
    EXPECT_TRUE(spoolIsEmpty());
}

// Both versions are 307200 bytes, so their size cannot tell them apart. If the second pass
// continued the partial file, up to 100000 bytes of the old version would stand before the rest of
// the new one, and the total size would still look right.
TEST_F(DownloadPropagationTest, PartialFileOfAnOldVersionIsNotMixedIn)
{
    const std::string id = service.addFile("doc.bin", randomText(300 * 1024, 2));
    const std::string path = root + "/doc.bin";
    cutDownloads(100000);
    EXPECT_NE(propagate(listOf(fileChange(id, path))), DVRequestStatus::Success);
    service.clearFaults();

    const std::string after = randomText(300 * 1024, 3); // same size, other bytes
    service.changeFile(id, after);
    ASSERT_EQ(propagate(listOf(fileChange(id, path))), DVRequestStatus::Success);
    EXPECT_EQ(TestFiles::readFile(path), after);
    EXPECT_TRUE(spoolIsEmpty());
}

// The partial file is made longer than the server's file: 51200 bytes plus 32 of trailing text.
// There is nothing left to continue from at such an offset, so the pass has to discard the file
// and fetch the whole content, without failing first.
TEST_F(DownloadPropagationTest, OversizedSpoolFileIsRecoveredWithinThePass)
{
    const std::string content = randomText(50 * 1024, 4);
    const std::string id = service.addFile("grown.bin", content);
    const std::string path = root + "/grown.bin";
    cutDownloads(20000);
    EXPECT_NE(propagate(listOf(fileChange(id, path))), DVRequestStatus::Success);
    service.clearFaults();
    const QStringList left = QDir(QString::fromStdString(spool)).entryList(QDir::Files);
    // The name of the partial file is chosen by the code under test, so it is found by listing the
    // folder. That works only while exactly one file is there.
    ASSERT_EQ(left.size(), 1);
    const std::string partial = spool + "/" + left[0].toStdString();
    TestFiles::writeFile(partial, content + "trailing bytes of something else");

    ASSERT_EQ(propagate(listOf(fileChange(id, path))), DVRequestStatus::Success);
    EXPECT_EQ(TestFiles::readFile(path), content);
    EXPECT_TRUE(spoolIsEmpty());
}

// The conflict case of a download: both sides have changed since the last sync. The server's
// version takes the path, and the user's version is kept beside it under another name.
TEST_F(DownloadPropagationTest, LocalEditMadeAfterTheScanSurvivesTheDownload)
{
    const std::string id = service.addFile("notes.txt", "first version\n");
    const std::string path = root + "/notes.txt";
    ASSERT_EQ(propagate(listOf(fileChange(id, path))), DVRequestStatus::Success);
    ASSERT_EQ(TestFiles::readFile(path), "first version\n");

    // The pass has scanned and built its change; then the user saves, then the server's new
    // version arrives.
    service.changeFile(id, "server's second version\n");
    auto change = fileChange(id, path);
    // Written after the change was built, so the row in the change still describes the 14 bytes of
    // the first version. The edit has 34 bytes, so noticing it does not depend on the clock.
    TestFiles::writeFile(path, "my local edit, longer than before\n");
    ASSERT_EQ(propagate(listOf(std::move(change))), DVRequestStatus::Success);

    EXPECT_EQ(TestFiles::readFile(path), "server's second version\n");
    const QStringList names = QDir(QString::fromStdString(root)).entryList(QDir::Files);
    ASSERT_EQ(names.size(), 2) << names.join(",").toStdString();
    // The copy's name is not fixed by the test: of the two files in the folder, it is the one that
    // is not notes.txt.
    const std::string copy = root + "/" + (names[0] == "notes.txt" ? names[1] : names[0]).toStdString();
    EXPECT_EQ(TestFiles::readFile(copy), "my local edit, longer than before\n");
    EXPECT_FALSE(cache->getItemByPath(copy)); // uploaded as a new file by the next pass
    EXPECT_TRUE(spoolIsEmpty());
}

// A Created change meets a local file that has no row. The local file keeps its name, and the
// server's file is stored under another one.
TEST_F(DownloadPropagationTest, NewFileNeverReplacesALocalFileAtItsPath)
{
    const std::string id = service.addFile("clash.txt", "from the server\n");
    const std::string path = root + "/clash.txt";
    TestFiles::writeFile(path, "local file nobody synced\n");
    ASSERT_EQ(propagate(listOf(fileChange(id, path))), DVRequestStatus::Success);

    EXPECT_EQ(TestFiles::readFile(path), "local file nobody synced\n");
    // The row is looked up by guid because its path is not known beforehand. It must point to
    // where the server's bytes really went, or the next pass would take the local file for the
    // synced one.
    const auto row = cache->getItemByGuid(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->getStatus(), 12);
    EXPECT_NE(row->getLocalItemPath(), path);
    EXPECT_EQ(TestFiles::readFile(row->getLocalItemPath()), "from the server\n");
    ASSERT_FALSE(sender.history.empty());
    // The history event names the path that was asked for, not the substitute the file was stored
    // under.
    EXPECT_EQ(sender.history.back().path, path);
    EXPECT_EQ(sender.history.back().operation, 1);
}

// The fault answers exactly two requests with 404. A third request would get through and deliver
// the file, so the missing row and file also show that the pass gave up after the second. A file
// missing on the server does not fail the pass as a whole.
TEST_F(DownloadPropagationTest, FileNotFoundTwiceGivesResult19AndNoRow)
{
    const std::string id = service.addFile("gone.txt", "soon in the trash\n");
    const std::string path = root + "/gone.txt";
    service.control("fault", {{"kind", "status"}, {"path", kDownloadPath}, {"status", 404},
                              {"method", "GET"}, {"count", 2}});
    // The log covers the whole test, so requests are counted as a difference from this point.
    const size_t before = downloadStatuses().size();
    ASSERT_EQ(propagate(listOf(fileChange(id, path))), DVRequestStatus::Success);
    EXPECT_EQ(downloadStatuses().size(), before + 2); // retried exactly once
    EXPECT_FALSE(FileSystem::pathExists(path));
    EXPECT_FALSE(cache->getItemByGuid(id));
    ASSERT_FALSE(sender.history.empty());
    EXPECT_EQ(sender.history.back().result, 19);
}

// Two files are renamed in a single pass, and one of them is edited locally in between. The
// untouched file is moved on disk; the edited one must stay at its old path.
TEST_F(DownloadPropagationTest, RenameOnTheServerMovesTheFileWithoutATransfer)
{
    const std::string id = service.addFile("before.txt", "same bytes\n");
    const std::string id2 = service.addFile("edited.txt", "same bytes\n");
    ASSERT_EQ(propagate(listOf(fileChange(id, root + "/before.txt"))), DVRequestStatus::Success);
    ASSERT_EQ(propagate(listOf(fileChange(id2, root + "/edited.txt"))), DVRequestStatus::Success);
    const size_t downloads = downloadStatuses().size();

    service.rename(id, "after.txt");
    service.rename(id2, "edited-renamed.txt");
    auto renamed = fileChange(id, root + "/after.txt");
    auto edited = fileChange(id2, root + "/edited-renamed.txt");
    // Both changes are built already, so the row in the second one no longer matches the file on
    // disk.
    TestFiles::writeFile(root + "/edited.txt", "edited after the scan\n");
    SyncItemMultiList<ChangeSyncItem> changes;
    changes.add(std::move(renamed));
    changes.add(std::move(edited));
    ASSERT_EQ(propagate(std::move(changes)), DVRequestStatus::Success);

    // The renamed file reaches its new name by a local move. A new download would give the same
    // bytes, so only the request count can show the difference.
    EXPECT_EQ(downloadStatuses().size(), downloads);
    EXPECT_FALSE(FileSystem::pathExists(root + "/before.txt"));
    EXPECT_EQ(TestFiles::readFile(root + "/after.txt"), "same bytes\n");
    EXPECT_EQ(cache->getItemByGuid(id)->getLocalItemPath(), root + "/after.txt");
    // An edited file is not recorded as synced under its new name: the next pass sees both.
    EXPECT_EQ(TestFiles::readFile(root + "/edited.txt"), "edited after the scan\n");
    EXPECT_FALSE(FileSystem::pathExists(root + "/edited-renamed.txt"));
    EXPECT_EQ(cache->getItemByGuid(id2)->getLocalItemPath(), root + "/edited.txt");
}

// Content and name change together, so moving the local file is not enough. The new bytes go to
// the new path, the copy at the old path is removed, and the one row for the guid follows.
TEST_F(DownloadPropagationTest, ChangedAndMovedFileArrivesAtTheNewPlaceAndTheOldCopyGoes)
{
    const std::string id = service.addFile("old.txt", "version one\n");
    ASSERT_EQ(propagate(listOf(fileChange(id, root + "/old.txt"))), DVRequestStatus::Success);
    service.changeFile(id, "version two\n");
    service.rename(id, "new.txt");
    ASSERT_EQ(propagate(listOf(fileChange(id, root + "/new.txt"))), DVRequestStatus::Success);
    EXPECT_EQ(TestFiles::readFile(root + "/new.txt"), "version two\n");
    EXPECT_FALSE(FileSystem::pathExists(root + "/old.txt"));
    EXPECT_EQ(cache->getItemByGuid(id)->getLocalItemPath(), root + "/new.txt");
    EXPECT_TRUE(spoolIsEmpty());
}

// The old copy would normally be removed once the new version is in place. Here it holds an edit
// that exists nowhere else, so it has to stay.
TEST_F(DownloadPropagationTest, LocalEditOfAMovedAndChangedFileSurvivesAtItsOldPlace)
{
    const std::string id = service.addFile("old.txt", "version one\n");
    ASSERT_EQ(propagate(listOf(fileChange(id, root + "/old.txt"))), DVRequestStatus::Success);
    service.changeFile(id, "version two\n");
    service.rename(id, "new.txt");
    // The pass has built its change; then the user saves the old copy.
    auto change = fileChange(id, root + "/new.txt");
    TestFiles::writeFile(root + "/old.txt", "edited during the pass, longer\n");
    ASSERT_EQ(propagate(listOf(std::move(change))), DVRequestStatus::Success);

    EXPECT_EQ(TestFiles::readFile(root + "/new.txt"), "version two\n");
    EXPECT_EQ(TestFiles::readFile(root + "/old.txt"), "edited during the pass, longer\n");
    EXPECT_EQ(cache->getItemByGuid(id)->getLocalItemPath(), root + "/new.txt");
    EXPECT_FALSE(cache->getItemByPath(root + "/old.txt")); // uploaded as a new file by the next pass
}

// A name chosen as free may be taken before the move: what took it is never replaced.
TEST_F(DownloadPropagationTest, NameTakenAfterItWasChosenIsNeverReplaced)
{
    std::vector<std::string> taken;
    // The hook plays another program that creates a file just before a move. It acts once, so the
    // next name tried stays free, and the prefix test limits it to targets below root.
    LocalItemGuard::setBeforeMoveSeam([&](const std::string &target) {
        if (taken.empty() && target.rfind(root + "/", 0) == 0) {
            TestFiles::writeFile(target, "made in between\n");
            taken.push_back(target);
        }
    });

    // A new file: it goes to another free name.
    const std::string id = service.addFile("late.txt", "from the server\n");
    EXPECT_EQ(propagate(listOf(fileChange(id, root + "/late.txt"))), DVRequestStatus::Success);
    ASSERT_EQ(taken, std::vector<std::string>{root + "/late.txt"});
    EXPECT_EQ(TestFiles::readFile(root + "/late.txt"), "made in between\n");
    const auto row = cache->getItemByGuid(id);
    ASSERT_TRUE(row);
    // The first choice was taken, so the row must hold the name that was finally used.
    EXPECT_NE(row->getLocalItemPath(), root + "/late.txt");
    EXPECT_EQ(TestFiles::readFile(row->getLocalItemPath()), "from the server\n");

    // A conflict copy: the edited file is not moved over what took the copy's name.
    LocalItemGuard::setBeforeMoveSeam({});
    const std::string notes = service.addFile("notes.txt", "first version\n");
    ASSERT_EQ(propagate(listOf(fileChange(notes, root + "/notes.txt"))), DVRequestStatus::Success);
    service.changeFile(notes, "server's second version\n");
    auto change = fileChange(notes, root + "/notes.txt");
    TestFiles::writeFile(root + "/notes.txt", "my local edit, longer than before\n");
    taken.clear();
    LocalItemGuard::setBeforeMoveSeam([&](const std::string &target) {
        // notes.txt itself is left out. The hook must strike when the edited file is moved to its
        // copy's name, not when the download is moved into place.
        if (taken.empty() && target.rfind(root + "/", 0) == 0 && target != root + "/notes.txt") {
            TestFiles::writeFile(target, "made in between\n");
            taken.push_back(target);
        }
    });
    // Without a conflict copy the edit cannot be replaced, so the pass reports an error and leaves
    // notes.txt as the user saved it.
    EXPECT_EQ(propagate(listOf(std::move(change))), DVRequestStatus::GenericError);
    // The hook is set through a static call and captures locals of this test by reference, so it
    // is taken out once the pass is over.
    LocalItemGuard::setBeforeMoveSeam({});
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(TestFiles::readFile(taken[0]), "made in between\n");
    EXPECT_EQ(TestFiles::readFile(root + "/notes.txt"), "my local edit, longer than before\n");

    // A synced file of a newer server item, moved aside for an older item at its path: it
    // stays where it is rather than replace what took the name it was to get.
    const std::string older = service.addFile("older.txt", "the older item\n");
    const std::string newer = service.addFile("both.txt", "the newer item\n");
    ASSERT_EQ(propagate(listOf(fileChange(newer, root + "/both.txt"))), DVRequestStatus::Success);
    taken.clear();
    LocalItemGuard::setBeforeMoveSeam([&](const std::string &target) {
        if (taken.empty() && target.rfind(root + "/", 0) == 0) {
            TestFiles::writeFile(target, "made in between\n");
            taken.push_back(target);
        }
    });
    // The result is not compared here. What counts is the state afterwards: the newer item's file
    // and row are unchanged, and so is the file that took the name.
    propagate(listOf(fileChange(older, root + "/both.txt")));
    LocalItemGuard::setBeforeMoveSeam({});
    ASSERT_EQ(taken.size(), 1u);
    // Shows that the hook struck at the name meant for the file being moved aside, not at the path
    // both items want.
    EXPECT_NE(taken[0], root + "/both.txt");
    EXPECT_EQ(TestFiles::readFile(taken[0]), "made in between\n");
    EXPECT_EQ(TestFiles::readFile(root + "/both.txt"), "the newer item\n");
    EXPECT_EQ(cache->getItemByGuid(newer)->getLocalItemPath(), root + "/both.txt");
}

// A downloaded file that cannot be put in place is an error, and the local file keeps its bytes.
TEST_F(DownloadPropagationTest, FailedMoveIntoPlaceIsAnErrorAndKeepsTheOldBytes)
{
    const std::string known = service.addFile("known.txt", "synced bytes\n");
    ASSERT_EQ(propagate(listOf(fileChange(known, root + "/known.txt"))), DVRequestStatus::Success);
    const std::string big(200 * 1024, 'n');
    service.changeFile(known, big);
    const std::string fresh = service.addFile("fresh.txt", big);

    // Runs both cases against the same obstacle: an update of a synced file, and a new file. Each
    // has to fail without a trace, so the lambda can be called again for another obstacle.
    const auto expectRefused = [&](const char *why) {
        SCOPED_TRACE(why);
        EXPECT_EQ(propagate(listOf(fileChange(known, root + "/known.txt"))), DVRequestStatus::GenericError);
        EXPECT_EQ(TestFiles::readFile(root + "/known.txt"), "synced bytes\n");
        EXPECT_EQ(propagate(listOf(fileChange(fresh, root + "/fresh.txt"))), DVRequestStatus::GenericError);
        EXPECT_FALSE(FileSystem::pathExists(root + "/fresh.txt"));
        EXPECT_FALSE(cache->getItemByGuid(fresh));
        // "synced bytes" and its line end make 13 bytes. A row with the size of the new version
        // would claim bytes that never arrived.
        EXPECT_EQ(cache->getItemByGuid(known)->getSize(), 13);
    };
    {
        // The block ends the life of locked before the next part creates a folder in root.
        const WriteProtected locked(root, 0555);
        if (!locked.protects())
            GTEST_SKIP() << "cannot write-protect the root folder here";
        expectRefused("write-protected root folder");
    }

    // The root on a file system of its own that is too small: the copy across file systems fails.
    const std::string small = root + "/small";
    ASSERT_TRUE(FileSystem::createFolder(small));
    // The new content is 204800 bytes and this file system holds 65536, so the copy runs out of
    // space part of the way.
    TinyTmpfs disk(small, "size=64k");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // Written after mounting, because a mount hides whatever its folder held before.
    TestFiles::writeFile(small + "/known.txt", "synced bytes\n");
    const auto row = cache->getItemByGuid(known);
    ASSERT_TRUE(row);
    row->setLocalItemPath(small + "/known.txt");
    ASSERT_TRUE(cache->updateItem(row.get()));
    // fileChange takes the cached row: set its path and times to the file's.
    const auto local = createLocalSyncItem(small + "/known.txt");
    // With the file's own time the row describes it as synced, not as edited since. The pass then
    // gets as far as putting the new version in place, which is the step under test.
    row->setModificationTime(local->getModificationTime());
    ASSERT_TRUE(cache->updateItem(row.get()));
    EXPECT_EQ(propagate(listOf(fileChange(known, small + "/known.txt"))), DVRequestStatus::GenericError);
    // The old bytes survive only if the incoming content is not written straight over them.
    EXPECT_EQ(TestFiles::readFile(small + "/known.txt"), "synced bytes\n");
    EXPECT_EQ(propagate(listOf(fileChange(fresh, small + "/fresh.txt"))), DVRequestStatus::GenericError);
    EXPECT_FALSE(FileSystem::pathExists(small + "/fresh.txt"));
    EXPECT_FALSE(cache->getItemByGuid(fresh));
}

TEST_F(DownloadPropagationTest, ThousandFileTreeArrivesWithItsTimesInTheCache)
{
    constexpr int kFolders = 20;
    constexpr int kFiles = 1000;
    Tree tree = Tree::array();
    for (int f = 0; f < kFolders; ++f) {
        Tree children = Tree::array();
        // File i goes into folder i % 20: d0 gets f0, f20, f40 and so on, which makes 50 files in
        // each folder.
        for (int i = f; i < kFiles; i += kFolders)
            children.push_back({{"file", "f" + std::to_string(i) + ".txt"},
                                {"content", "file " + std::to_string(i) + "\n"}});
        tree.push_back({{"folder", "d" + std::to_string(f)}, {"children", children}});
    }
    const Tree ids = service.seedTree(tree);

    SyncItemMultiList<ChangeSyncItem> changes;
    std::vector<std::string> fileIds;
    std::vector<std::string> filePaths;
    // The service answers with a map from relative path to id. An id may be a string or a number,
    // and both become the text form that the guids use.
    for (auto it = ids.begin(); it != ids.end(); ++it) {
        const std::string relative = it.key();
        const std::string id = it.value().is_string() ? it.value().get<std::string>()
                                                      : std::to_string(it.value().get<int64_t>());
        const std::string path = root + "/" + relative;
        // The tree is one level deep, so a path without a slash is a folder. Files are only
        // collected here, because their records are fetched in pages afterwards and not one by
        // one.
        if (relative.find('/') == std::string::npos) {
            auto folder = std::make_unique<DVFolderItemInfo>();
            folder->setGuid(id);
            folder->setName(relative);
            folder->setLocalItemPath(path);
            folder->setParentGuid(std::to_string(service.rootId()));
            auto change = std::make_unique<ChangeSyncItem>(ItemType::Dir,
                std::make_unique<RemoteSyncItem>(ItemType::Dir, std::move(folder)),
                std::unique_ptr<CacheSyncItem>());
            change->setChangeKind({ChangeType::Created, ChangeLocation::Remote});
            changes.add(std::move(change));
        } else {
            fileIds.push_back(id);
            filePaths.push_back(path);
        }
    }
    ASSERT_EQ(fileIds.size(), static_cast<size_t>(kFiles));
    std::vector<std::unique_ptr<DVSyncItemInfo>> records = serverRecords(fileIds);
    for (size_t i = 0; i < records.size(); ++i)
        changes.add(fileChange(std::move(records[i]), filePaths[i]));

    ASSERT_EQ(propagate(std::move(changes)), DVRequestStatus::Success);

    for (const std::string &path : filePaths) {
        const std::string name = FileSystem::getFileName(path);
        // Takes the number out of the name: "f123.txt" has 8 characters, so substr(1, 3) gives
        // "123". Content in the wrong file would show here.
        ASSERT_EQ(TestFiles::readFile(path), "file " + name.substr(1, name.size() - 5) + "\n");
        const auto local = createLocalSyncItem(path);
        const auto row = cache->getItemByPath(path);
        ASSERT_TRUE(local && row) << path;
        EXPECT_EQ(row->getStatus(), 1);
        EXPECT_EQ(row->getSize(), local->getSize());
        // The times come from the file on disk after the pass. A row with other times would make
        // an untouched file look edited to a later comparison.
        EXPECT_EQ(row->getModificationTime(), local->getModificationTime()) << path;
        EXPECT_EQ(row->getCreationTime(), local->getCreationTime()) << path;
    }
    EXPECT_EQ(cache->getAllFolders().size(), static_cast<size_t>(kFolders));
    EXPECT_TRUE(spoolIsEmpty());
}

} // namespace
