// Uploads with resume, ranged downloads, moves to the trash and folder saves of the media
// request manager against the stand-in service, with faults injected on the wire.

#include "standin/StandinClientFixture.h"

#include "TestFiles.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVFolderJsonParser.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/DownloadDVSyncItem.h"
#include "dovaris/UploadDVSyncItem.h"
#include "http/HttpConnectionUploadObserver.h"
#include "event/EventSender.h"
#include "event/TransferEvent.h"
#include "ioStream/FileInputStream.h"
#include "ioStream/FileOutputStream.h"

#include "TestEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace Nembrik;

namespace {

const char *const kUploadPath = "/sapi/upload/file";
const char *const kDownloadPath = "/sapi/download/file";

// The same size and seed give the same bytes on every run, so a failure can be repeated. The low 8
// bits of each draw are kept, so NUL and bytes above 127 occur too.
std::string randomBytes(size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = static_cast<char>(generator() & 0xff);
    return bytes;
}

/// Printable bytes, for files seeded through the JSON control interface.
std::string randomText(size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string text(size, ' ');
    // A draw modulo 94 gives 0 to 93, so the characters run from '!' (33) to '~' (126). Being
    // plain ASCII, each stays one byte through the JSON, and file sizes and offsets match the
    // string's length.
    for (char &c : text)
        c = static_cast<char>('!' + generator() % 94);
    return text;
}

using TestFiles::appendFile;
using TestFiles::readFile;
using TestFiles::writeFile;

/// Records the transport events as (event, size) pairs.
class RecordingSender : public EventSender
{
public:
    RecordingSender() : EventSender("file", nullptr) {}
    bool sendTransportStatus(int64_t size, int event, const std::string &, const std::string &) override
    {
        // The arguments arrive as size, then event; the pair is stored the other way round, so
        // expected lists read as event first.
        events.emplace_back(event, size);
        return true;
    }
    std::vector<std::pair<int, int64_t>> events;
};

/// Keeps the highest position the connection reported.
class RecordingObserver : public HttpConnectionUploadObserver
{
public:
    void uploadProgress(int64_t bytesSent) override
    {
        // The base class must count the bytes first, since getTotalSent is read right after it.
        HttpConnectionUploadObserver::uploadProgress(bytesSent);
        // The maximum is kept because the position may go back when a request is sent again. The
        // total includes the offset given to setOffset, so a resumed upload ends at the full file
        // size and not at the size of the rest.
        highest = std::max(highest, getTotalSent());
    }
    int64_t highest = 0;
};

class TransfersTest : public StandinClientFixture
{
protected:
    void SetUp() override
    {
        StandinClientFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_local.isValid());
        ASSERT_NO_FATAL_FAILURE(logInAlice());
        // The managers take the fixture's config and are therefore made after the login. Files and
        // folders each need their own source names and JSON parser; a manager made from the config
        // alone refuses uploads, as UploadsNeedASource shows.
        files = std::make_unique<DVMediaRequestManager>("file", "files", new DVItemJsonParser, *config);
        folders = std::make_unique<DVMediaRequestManager>("folder", "folders", new DVFolderJsonParser,
                                                          *config);
    }
    void TearDown() override
    {
        // The managers go before the base fixture is torn down, since they were built from its
        // config.
        files.reset();
        folders.reset();
        StandinClientFixture::TearDown();
    }

    std::string localPath(const std::string &name) { return m_local.path().toStdString() + "/" + name; }

    /// An upload item over a local file holding content; guid empty for a new item.
    std::unique_ptr<UploadDVSyncItem> uploadItem(const std::string &content, const std::string &guid = {})
    {
        // The path is the same for every call, so a second call in a test rewrites the file under
        // the first item. Tests that hold several items at once pass the same content each time.
        const std::string path = localPath("upload.bin");
        writeFile(path, content);
        auto info = std::make_unique<DVSyncItemInfo>();
        info->setName("upload.bin");
        info->setSize(static_cast<int64_t>(content.size()));
        info->setContentType("application/octet-stream");
        info->setParentGuid(std::to_string(service.rootId()));
        info->setCreationDate(1700000000000);
        info->setModificationDate(1700000000000);
        // Without a guid the item is new and fits uploadItemMetaData; with one it stands for an
        // item the server already knows, which the data upload and the resume query need.
        if (!guid.empty())
            info->setGuid(guid);
        return std::make_unique<UploadDVSyncItem>(std::move(info), std::make_unique<FileInputStream>(path));
    }

    /// A new server item from its metadata; its guid.
    std::string createItem(const std::string &content)
    {
        auto item = uploadItem(content);
        int64_t lastUpdate = 0;
        // The metadata request stores the server's id in the item, which is where the guid
        // returned below comes from. EXPECT is used since a fatal assertion cannot return from a
        // function with a result; after a failure the guid may be empty.
        EXPECT_EQ(files->uploadItemMetaData(item.get(), &lastUpdate, false), DVRequestStatus::Success);
        EXPECT_GT(lastUpdate, 0);
        return item->getItem()->getGuid();
    }

    DVRequestStatus sendData(UploadDVSyncItem &item, RecordingSender *sender = nullptr,
                             HttpConnectionUploadObserver *observer = nullptr)
    {
        // The reply and the update time are dropped, as callers judge the status and the server's
        // content. Sending starts where the item's stream stands, so a resuming caller must seek
        // first.
        DVSyncItemInfo reply;
        int64_t lastUpdate = 0;
        return files->uploadItemData(&item, &lastUpdate, sender, observer, &reply);
    }

    /// The server's record of a file, with its download URL and etag.
    std::unique_ptr<DVSyncItemInfo> serverRecord(const std::string &id)
    {
        DVEntryList list;
        EXPECT_EQ(files->getFileItemsFromId(list, {id}), DVRequestStatus::Success);
        EXPECT_EQ(list.size(), 1u);
        // The count is checked again because EXPECT does not stop the function, and list[0] of an
        // empty list must not be read.
        if (list.size() != 1)
            return std::make_unique<DVSyncItemInfo>();
        // A clone is returned so that the record outlives the local list.
        return std::unique_ptr<DVSyncItemInfo>(dynamic_cast<DVSyncItemInfo *>(list[0])->clone());
    }

    DVRequestStatus download(const DVSyncItemInfo &record, RecordingSender *sender = nullptr)
    {
        // Each attempt gets its own item and stream, with the record cloned so the caller can use
        // it again. The spool path stays the same, so a repeated call meets the bytes that a cut
        // attempt left there.
        DownloadDVSyncItem item(std::unique_ptr<DVSyncItemInfo>(record.clone()),
                                std::make_unique<FileOutputStream>(spool()));
        return files->downloadItem(&item, sender);
    }
    std::string spool() { return localPath("spool.bin"); }

    /// HTTP statuses of the answered requests of a path, in order.
    std::vector<int> statuses(const std::string &method, const std::string &path)
    {
        std::istringstream in(service.requestLog());
        std::vector<int> found;
        // The spaces around the method and the " action=" after the path make the match exact, so
        // a longer path with the same beginning is not counted.
        const std::string needle = " " + method + " " + path + " action=";
        for (std::string line; std::getline(in, line);) {
            // The status is the last word of a log line: for a line ending in " 206" the text
            // after the last space is parsed to 206. A matching line has a space for certain,
            // since the needle holds one.
            if (line.find(needle) != std::string::npos)
                found.push_back(std::stoi(line.substr(line.rfind(' ') + 1)));
        }
        return found;
    }

    /// Cuts the data uploads after afterBytes until clearFaults. More than one: the transport
    /// sends an unanswered request once more by itself.
    void cutUploads(int64_t afterBytes)
    {
        // Action and method together limit the cut to the data upload. The resume query is a GET
        // with the same path and action, and passes untouched.
        service.control("fault", {{"kind", "cut"}, {"path", kUploadPath}, {"action", "save"},
                                  {"bytes", afterBytes}, {"method", "POST"}, {"count", 1000}});
    }

    // The high count also covers the transport's own repeat of a request; with a count of one the
    // repeat could complete the download. The cut stays in force until clearFaults.
    void cutDownloads(int64_t afterBytes)
    {
        service.control("fault", {{"kind", "cut"}, {"path", kDownloadPath}, {"bytes", afterBytes},
                                  {"method", "GET"}, {"count", 1000}});
    }

    /// A status fault with a body of its own on the next matching request.
    void injectReply(const std::string &path, const std::string &action, int status,
                     const std::string &body, const std::string &method)
    {
        service.control("fault", {{"kind", "status"}, {"path", path}, {"action", action},
                                  {"status", status}, {"body", body}, {"method", method}});
    }

    std::unique_ptr<DVMediaRequestManager> files;
    std::unique_ptr<DVMediaRequestManager> folders;

private:
    // Holds upload.bin and spool.bin, and is removed with its contents when the fixture object of
    // the test is destroyed.
    QTemporaryDir m_local;
};

// --- Uploads ----------------------------------------------------------------------------------

TEST_F(TransfersTest, UploadCutAfterNBytesResumesFromTheConfirmedOffset)
{
    // The size is 307217 bytes, no round multiple of a block, so a transfer that handles only
    // whole blocks would show up in the comparison.
    const std::string content = randomBytes(300 * 1024 + 17, 1);
    const std::string guid = createItem(content);
    ASSERT_FALSE(guid.empty());

    cutUploads(100000);
    auto first = uploadItem(content, guid);
    // Only the failure matters here; which error a cut connection gives is left open.
    EXPECT_NE(sendData(*first), DVRequestStatus::Success);
    service.clearFaults();

    auto resumed = uploadItem(content, guid);
    int64_t offset = 0;
    ASSERT_EQ(files->getItemResumeInfo(resumed.get(), offset), DVRequestStatus::Success);
    // The offset is the index of the last byte the server holds, not a count: 100000 bytes
    // arrived, numbered 0 to 99999. The upload therefore goes on at offset + 1.
    EXPECT_EQ(offset, 99999);

    // As the engine does: continue at offset + 1, progress counted from there.
    ASSERT_EQ(resumed->getStream()->seek(offset + 1), 0);
    RecordingObserver observer;
    observer.setOffset(offset + 1);
    RecordingSender sender;
    ASSERT_EQ(sendData(*resumed, &sender, &observer), DVRequestStatus::Success);
    EXPECT_EQ(service.content(guid), content);
    EXPECT_EQ(observer.highest, static_cast<int64_t>(content.size()));
    // The begin event carries the whole size of 307217, not the 207217 bytes still to send. The
    // first progress event then reports the 100000 bytes already there, so a progress display
    // starts at the resume point and not at zero.
    const std::vector<std::pair<int, int64_t>> expected = {
        {SEND_DATA_BEGIN, content.size()}, {DATA_SENT, 100000}, {DATA_SENT, content.size()}};
    EXPECT_EQ(sender.events, expected);

    // The server now holds the whole file.
    auto after = uploadItem(content, guid);
    ASSERT_EQ(files->getItemResumeInfo(after.get(), offset), DVRequestStatus::Success);
    // A complete file is reported as its size, 307217, and not as the index of its last byte,
    // 307216. That one step apart is how a caller tells "nothing left to send" from a partial
    // upload.
    EXPECT_EQ(offset, static_cast<int64_t>(content.size()));
}

TEST_F(TransfersTest, UploadInterruptedBeforeAnyByteResumesIntoTheSameItem)
{
    const std::string content = randomBytes(64 * 1024, 2);
    const std::string guid = createItem(content);
    cutUploads(0);
    auto first = uploadItem(content, guid);
    EXPECT_NE(sendData(*first), DVRequestStatus::Success);
    service.clearFaults();

    // The server holds nothing of a known item: the upload continues at byte 0 of that item.
    auto query = uploadItem(content, guid);
    int64_t offset = 0;
    ASSERT_EQ(files->getItemResumeInfo(query.get(), offset), DVRequestStatus::Success);
    // With no byte confirmed the offset is -1, so the usual offset + 1 gives 0 and the caller
    // needs no special case for an empty item.
    EXPECT_EQ(offset, -1);
    ASSERT_EQ(query->getStream()->seek(offset + 1), 0);
    ASSERT_EQ(sendData(*query), DVRequestStatus::Success);
    EXPECT_EQ(service.content(guid), content);

    // An id the server does not know cannot be resumed.
    auto unknown = uploadItem(content, "99999999999");
    EXPECT_EQ(files->getItemResumeInfo(unknown.get(), offset), DVRequestStatus::UnknownMediaException);
    // The offset is -1 here as well, just as for a known item without content. Only the status
    // tells the two apart, so it has to be checked before the offset is used.
    EXPECT_EQ(offset, -1);
}

TEST_F(TransfersTest, ResumeQueryAnsweredWithoutRangeContinuesFromTheFirstByte)
{
    const std::string content = randomBytes(40 * 1024, 3);
    const std::string guid = createItem(content);
    // A 308 says the upload is incomplete, but this injected one names no received range. It must
    // be read as "nothing confirmed" and not as an error.
    service.injectStatus(kUploadPath, "save", 308, "GET");
    auto item = uploadItem(content, guid);
    int64_t offset = 0;
    ASSERT_EQ(files->getItemResumeInfo(item.get(), offset), DVRequestStatus::Success);
    EXPECT_EQ(offset, -1);
    ASSERT_EQ(item->getStream()->seek(offset + 1), 0);
    ASSERT_EQ(sendData(*item), DVRequestStatus::Success);
    EXPECT_EQ(service.content(guid), content);
}

TEST_F(TransfersTest, ResumeQueryRepliesThatCannotBeResumed)
{
    const std::string content = randomBytes(4096, 4);
    const std::string guid = createItem(content);
    // An empty JSON object means the item is complete, so the offset is its full size of 4096. An
    // error object, a bare number and an empty body all give UnknownMediaException and -1, even
    // though the HTTP status is 200.
    const struct {
        const char *body;
        DVRequestStatus status;
        int64_t offset;
    } cases[] = {
        {"{}", DVRequestStatus::Success, 4096},
        {"{\"error\":{\"code\":\"MED-1005\",\"message\":\"unknown\"}}", DVRequestStatus::UnknownMediaException, -1},
        {"0", DVRequestStatus::UnknownMediaException, -1},
        {"", DVRequestStatus::UnknownMediaException, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        injectReply(kUploadPath, "save", 200, c.body, "GET");
        auto item = uploadItem(content, guid);
        // The starting value 7 is none of the expected results, so the comparison below proves
        // that the method sets the offset on failures too.
        int64_t offset = 7;
        EXPECT_EQ(files->getItemResumeInfo(item.get(), offset), c.status);
        EXPECT_EQ(offset, c.offset);
    }
}

TEST_F(TransfersTest, DataUploadReplies)
{
    const std::string content = randomBytes(2048, 5);
    // The first reply is well-formed JSON but names item 424242 and not the item that was sent;
    // taking it as a success would tie the local file to another item. The two error codes keep
    // statuses of their own, and an empty body counts as an invalid response.
    const struct {
        const char *body;
        DVRequestStatus status;
    } cases[] = {
        {"{\"id\":\"424242\",\"lastupdate\":1700000000000,\"status\":\"U\"}", DVRequestStatus::InvalidResponse},
        {"{\"error\":{\"code\":\"MED-1051\",\"message\":\"conversion\"}}", DVRequestStatus::ConversionFailed},
        {"{\"error\":{\"code\":\"MED-1050\",\"message\":\"unsupported\"}}", DVRequestStatus::MediaUnsupported},
        {"", DVRequestStatus::InvalidResponse},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        // Every case sends to a new item, so no case depends on what an earlier one did to its
        // item.
        const std::string guid = createItem(content);
        injectReply(kUploadPath, "save", 200, c.body, "POST");
        auto item = uploadItem(content, guid);
        EXPECT_EQ(sendData(*item), c.status);
    }
}

TEST_F(TransfersTest, UploadsNeedASource)
{
    // This manager has a config but no source names and no parser. The item does have an id, so
    // the missing source is what makes all three calls fail.
    DVMediaRequestManager plain(*config);
    auto item = uploadItem("abc", "12");
    int64_t value = 0;
    EXPECT_EQ(plain.uploadItemMetaData(item.get(), &value, false), DVRequestStatus::InternalError);
    EXPECT_EQ(plain.uploadItemData(item.get(), &value, nullptr, nullptr, nullptr),
              DVRequestStatus::InternalError);
    EXPECT_EQ(plain.getItemResumeInfo(item.get(), value), DVRequestStatus::InternalError);
    // The uploads must be refused before anything is sent, so the log may hold no POST for the
    // upload path.
    EXPECT_TRUE(statuses("POST", kUploadPath).empty());
}

// --- Downloads --------------------------------------------------------------------------------

TEST_F(TransfersTest, DownloadCutAfterNBytesResumesWithARange)
{
    const std::string content = randomText(500 * 1024 + 3, 6);
    const std::string id = service.addFile("big.bin", content);
    auto record = serverRecord(id);

    cutDownloads(200000);
    EXPECT_NE(download(*record), DVRequestStatus::Success);
    service.clearFaults();
    const int64_t partial = static_cast<int64_t>(readFile(spool()).size());
    // The size of the partial file is only bounded and not fixed at 200000. The bytes kept must
    // still be an exact beginning of the content, or resuming behind them would give a damaged
    // file.
    ASSERT_GT(partial, 0);
    ASSERT_LT(partial, static_cast<int64_t>(content.size()));
    EXPECT_EQ(readFile(spool()), content.substr(0, static_cast<size_t>(partial)));

    RecordingSender sender;
    ASSERT_EQ(download(*record, &sender), DVRequestStatus::Success);
    EXPECT_EQ(readFile(spool()), content);
    // A 206 shows that a Range was sent and honoured. The file comparison alone would also pass
    // after a full download.
    EXPECT_EQ(statuses("GET", kDownloadPath).back(), 206);
    // The begin event gives the full size of 512003 bytes, and the first progress event gives what
    // the spool already held, as resumed uploads do.
    const std::vector<std::pair<int, int64_t>> announced = {{RECEIVE_DATA_BEGIN, content.size()}, {DATA_RECEIVED, partial}};
    // Guards the begin() + 2 below, and asks for at least one progress event after the two
    // announced ones.
    ASSERT_GE(sender.events.size(), 3u);
    const std::vector<std::pair<int, int64_t>> first(sender.events.begin(), sender.events.begin() + 2);
    EXPECT_EQ(first, announced);
    // The cast turns the enumerator into an int, so that make_pair gives the same pair type as the
    // recorded events.
    EXPECT_EQ(sender.events.back(), std::make_pair(int(DATA_RECEIVED), static_cast<int64_t>(content.size())));
}

TEST_F(TransfersTest, RangeAnsweredWithTheWholeFileRestartsTheFile)
{
    const std::string content = randomText(300 * 1024, 7);
    const std::string id = service.addFile("whole.bin", content);
    auto record = serverRecord(id);
    cutDownloads(100000);
    EXPECT_NE(download(*record), DVRequestStatus::Success);
    service.clearFaults();
    ASSERT_GT(readFile(spool()).size(), 0u);

    // The server now answers the Range request with the file from byte 0. Appending that reply to
    // the partial file would repeat its beginning, so the spool has to be written from the start
    // again.
    service.control("fault", {{"kind", "ignore-range"}, {"path", kDownloadPath}, {"method", "GET"}});
    ASSERT_EQ(download(*record), DVRequestStatus::Success);
    EXPECT_EQ(readFile(spool()), content);
}

TEST_F(TransfersTest, PartialFileOfAnotherVersionIsNotResumed)
{
    const std::string before = randomText(200 * 1024, 8);
    // With equal sizes, neither the size of the partial file nor the final length can reveal the
    // change. A resume would join the beginning of one version to the end of the other.
    const std::string after = randomText(200 * 1024, 9); // same size, other bytes
    const std::string id = service.addFile("doc.bin", before);
    cutDownloads(50000);
    EXPECT_NE(download(*serverRecord(id)), DVRequestStatus::Success);
    service.clearFaults();
    ASSERT_GT(readFile(spool()).size(), 0u);

    service.changeFile(id, after);
    const size_t requests = statuses("GET", kDownloadPath).size();
    // The record is fetched anew because the old one carries the etag of the replaced content,
    // which the server refuses with 403.
    ASSERT_EQ(download(*serverRecord(id)), DVRequestStatus::Success);
    EXPECT_EQ(readFile(spool()), after);
    const std::vector<int> answered = statuses("GET", kDownloadPath);
    // Exactly one more request means the partial file was dropped beforehand, and not after a
    // ranged attempt had failed.
    ASSERT_EQ(answered.size(), requests + 1);
    EXPECT_EQ(answered.back(), 200); // no Range was sent
}

// The transport reports a reply that ended early but cleanly (Content-Length matching the short
// body) as complete: only the size check on disk tells it from a whole download.
TEST_F(TransfersTest, CleanReplyShorterThanTheItemIsANetworkError)
{
    const std::string content = randomText(100 * 1024, 11);
    const std::string id = service.addFile("short.bin", content);
    auto record = serverRecord(id);

    service.injectShortBody(kDownloadPath, "", 40000, "GET");
    EXPECT_EQ(download(*record), DVRequestStatus::NetworkError);
    EXPECT_EQ(statuses("GET", kDownloadPath).back(), 200);
    // The 40000 bytes received stay in the spool despite the error, so the retry has only the
    // other 62400 of 102400 to fetch.
    EXPECT_EQ(readFile(spool()), content.substr(0, 40000));

    // The partial file and its version stay: the next attempt resumes with a range.
    ASSERT_EQ(download(*record), DVRequestStatus::Success);
    EXPECT_EQ(readFile(spool()), content);
    EXPECT_EQ(statuses("GET", kDownloadPath).back(), 206);
}

// A partial file without a version record cannot be told from another version's: it is
// dropped and the download starts over without a range.
TEST_F(TransfersTest, PartialFileWithoutAVersionRecordStartsOver)
{
    const std::string content = randomText(64 * 1024, 12);
    const std::string id = service.addFile("norecord.bin", content);
    auto record = serverRecord(id);
    // The junk is 35 bytes long, far below the item's 65536, so its size alone would allow a
    // resume. Resuming would keep these bytes at the head of the file.
    writeFile(spool(), "junk bytes of some earlier download");

    const size_t requests = statuses("GET", kDownloadPath).size();
    ASSERT_EQ(download(*record), DVRequestStatus::Success);
    EXPECT_EQ(readFile(spool()), content);
    const std::vector<int> answered = statuses("GET", kDownloadPath);
    ASSERT_EQ(answered.size(), requests + 1);
    EXPECT_EQ(answered.back(), 200); // no Range was sent
}

// A small file gets no version record, so its partial file is never resumed: it starts over.
TEST_F(TransfersTest, PartialSmallFileStartsOver)
{
    // At 16 KiB the file counts as small, while the 100 KiB file of the short reply test is
    // resumed; the size limit for a version record lies between the two.
    const std::string content = randomText(16 * 1024, 13);
    const std::string id = service.addFile("small.bin", content);
    cutDownloads(5000);
    EXPECT_NE(download(*serverRecord(id)), DVRequestStatus::Success);
    service.clearFaults();
    ASSERT_GT(readFile(spool()).size(), 0u);

    const size_t requests = statuses("GET", kDownloadPath).size();
    ASSERT_EQ(download(*serverRecord(id)), DVRequestStatus::Success);
    EXPECT_EQ(readFile(spool()), content);
    const std::vector<int> answered = statuses("GET", kDownloadPath);
    ASSERT_EQ(answered.size(), requests + 1);
    EXPECT_EQ(answered.back(), 200); // no Range was sent
}

TEST_F(TransfersTest, SpoolFileOfTheWholeItemOrMore)
{
    const std::string content = randomText(100 * 1024, 10);
    const std::string id = service.addFile("full.bin", content);
    auto record = serverRecord(id);
    cutDownloads(30000);
    EXPECT_NE(download(*record), DVRequestStatus::Success);
    service.clearFaults();
    // The length is taken before the append below, because it marks where the missing rest of the
    // content begins.
    const size_t partial = readFile(spool()).size();
    ASSERT_GT(partial, 0u);

    // Completed by hand: nothing left to fetch.
    appendFile(spool(), content.substr(partial));
    const size_t requests = statuses("GET", kDownloadPath).size();
    EXPECT_EQ(download(*record), DVRequestStatus::Success);
    // A spool file that already has the item's size is accepted without a request, so the count
    // stays the same.
    EXPECT_EQ(statuses("GET", kDownloadPath).size(), requests);
    EXPECT_EQ(readFile(spool()), content);

    // Larger than the item: refused, and the file is emptied for the next attempt.
    cutDownloads(30000);
    // Emptying the finished file lets the cut download start afresh. It leaves a partial file of
    // this version, so the oversized file made from it is refused for its size and not dropped as
    // one of unknown origin.
    writeFile(spool(), "");
    EXPECT_NE(download(*record), DVRequestStatus::Success);
    service.clearFaults();
    // The partial size is read before the append. The missing bytes plus the five of "extra" bring
    // the file to 102405 bytes, five more than the item has.
    appendFile(spool(), content.substr(readFile(spool()).size()) + "extra");
    EXPECT_EQ(download(*record), DVRequestStatus::InvalidContentRange);
    EXPECT_EQ(readFile(spool()).size(), 0u);
    // Because the refusal emptied the file, a plain retry succeeds; had the bytes stayed, each
    // later attempt would be refused again.
    EXPECT_EQ(download(*record), DVRequestStatus::Success);
    EXPECT_EQ(readFile(spool()), content);
}

TEST_F(TransfersTest, DownloadWithoutUsableUrlIsExpired)
{
    const std::string id = service.addFile("old.bin", "first content");
    // The record must be fetched before the change, so that its URL and etag belong to the content
    // that is then replaced.
    auto stale = serverRecord(id);
    service.changeFile(id, "second content");
    RecordingSender sender;
    EXPECT_EQ(download(*stale, &sender), DVRequestStatus::Expired); // 403 for the old etag
    // After the refusal the last progress event goes back to 0, so a listener does not keep
    // counting bytes that never came.
    EXPECT_EQ(sender.events.back(), std::make_pair(int(DATA_RECEIVED), int64_t(0)));

    DVSyncItemInfo noUrl;
    noUrl.setGuid(id);
    noUrl.setSize(5);
    const size_t requests = statuses("GET", kDownloadPath).size();
    EXPECT_EQ(download(noUrl), DVRequestStatus::Expired);
    // Without a URL the download ends before a request is made. The status is the same as for an
    // outdated URL, so a caller can handle both by fetching the record again.
    EXPECT_EQ(statuses("GET", kDownloadPath).size(), requests);
}

// --- Trash and folder saves -------------------------------------------------------------------

TEST_F(TransfersTest, FolderDeleteReportsRefusalsAndGarbledRepliesAsFailures)
{
    const int64_t folder = service.addFolder("Photos");
    service.addFile("inside.jpg", "jpeg bytes", folder);
    const std::string guid = std::to_string(folder);
    const char *const path = "/sapi/media/folder";
    // An error sent with status 200 must not pass as a success. A known code is only used when a
    // message comes with it: FOL-1004 alone gives InvalidResponse. Text after a complete object,
    // as in "{} <html>", spoils the reply as well, and a bare HTTP error is mapped by its status.
    const struct {
        int status;
        const char *body;
        DVRequestStatus expected;
    } cases[] = {
        {200, "{\"error\":{\"code\":\"FOL-1004\",\"message\":\"invalid\"}}", DVRequestStatus::FolderInvalidFolderId},
        {200, "{\"error\":{\"code\":\"XYZ-9999\",\"message\":\"other\"}}", DVRequestStatus::InvalidResponse},
        {200, "{\"error\":{\"code\":\"FOL-1004\"}}", DVRequestStatus::InvalidResponse},
        {200, "<html><body>Service unavailable</body></html>", DVRequestStatus::InvalidResponse},
        {200, "0", DVRequestStatus::InvalidResponse},
        {200, "[]", DVRequestStatus::InvalidResponse},
        {200, "{} <html>", DVRequestStatus::InvalidResponse},
        {500, "", DVRequestStatus::ServerInternalError},
        {403, "", DVRequestStatus::Forbidden},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        injectReply(path, "softdelete", c.status, c.body, "POST");
        EXPECT_EQ(folders->deleteFolder(guid), c.expected);
    }
    // The server's own refusal: the root folder cannot be trashed.
    EXPECT_NE(folders->deleteFolder(std::to_string(service.rootId())), DVRequestStatus::Success);

    // This succeeds only because the injected replies above were given in place of the real action
    // and left the folder untrashed.
    ASSERT_EQ(folders->deleteFolder(guid), DVRequestStatus::Success);
    bool trashed = false;
    // The state is held in a variable because the loop runs over a part of it; looping over a
    // member of the temporary result would leave the range dangling.
    const auto state = service.state();
    for (const auto &f : state["folders"])
        if (f["id"] == folder)
            trashed = f["trashed"].get<int64_t>() != 0;
    EXPECT_TRUE(trashed);
    EXPECT_EQ(folders->deleteFolder(""), DVRequestStatus::InvalidParam);
}

TEST_F(TransfersTest, FileDelete)
{
    const std::string id = service.addFile("gone.txt", "bytes");
    EXPECT_EQ(files->deleteItem(id), DVRequestStatus::Success);
    // The first delete only moves the file to the trash, so the server still knows its id, and a
    // repeated delete is reported as ItemInTrash and not as a success.
    EXPECT_EQ(files->deleteItem(id), DVRequestStatus::ItemInTrash);
    EXPECT_EQ(files->deleteItem(""), DVRequestStatus::InvalidParam);
}

TEST_F(TransfersTest, FolderSave)
{
    DVFolderItemInfo folder;
    folder.setName("Created");
    folder.setParentGuid(std::to_string(service.rootId()));
    folder.setCreationDate(1700000000000);
    folder.setModificationDate(1700000000000);
    std::string guid;
    uint64_t serverTime = 0;
    // On success the call fills in both the new folder's guid and the server's time for it, which
    // are checked against the server's state below.
    ASSERT_EQ(folders->saveFolder(&folder, guid, &serverTime), DVRequestStatus::Success);
    ASSERT_FALSE(guid.empty());
    bool found = false;
    const auto state = service.state();
    for (const auto &f : state["folders"])
        if (std::to_string(f["id"].get<int64_t>()) == guid) {
            found = f["name"] == "Created";
            // The date the server stored must equal the time handed back, so the caller can keep
            // that value without asking for the folder again.
            EXPECT_EQ(f["date"].get<int64_t>(), static_cast<int64_t>(serverTime));
        }
    EXPECT_TRUE(found);

    // Codes are mapped per operation: FOL-1004 means FolderSaveError here but
    // FolderInvalidFolderId for a delete, and an unknown code gives GenericError here but
    // InvalidResponse there.
    const struct {
        const char *code;
        DVRequestStatus expected;
    } cases[] = {
        {"FOL-1015", DVRequestStatus::FolderMaxNestingDepthReached},
        {"FOL-1004", DVRequestStatus::FolderSaveError},
        {"FOL-1035", DVRequestStatus::FolderMaxCountReached},
        {"XYZ-1", DVRequestStatus::GenericError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        service.injectError("/sapi/media/folder", "save", c.code, "POST");
        EXPECT_EQ(folders->saveFolder(&folder, guid, &serverTime), c.expected);
    }
    injectReply("/sapi/media/folder", "save", 200, "<html>", "POST");
    EXPECT_EQ(folders->saveFolder(&folder, guid, &serverTime), DVRequestStatus::InvalidResponse);
    // A missing folder is refused as a bad parameter, apart from the statuses that a server reply
    // can produce.
    EXPECT_EQ(folders->saveFolder(nullptr, guid, &serverTime), DVRequestStatus::InvalidParam);
}

} // namespace

// A download answered 401 logs in again and repeats into the same spool file.
TEST_F(TransfersTest, DownloadAfterAnExpiredSessionLogsInAgainAndCompletes)
{
    const std::string content = randomText(300 * 1024 + 7, 11);
    const std::string id = service.addFile("again.bin", content);
    auto record = serverRecord(id);

    // The sessions expire after the record was fetched, so the download itself is the first
    // request of this test to meet the 401.
    service.expireSessions();
    ASSERT_EQ(download(*record), DVRequestStatus::Success);
    EXPECT_EQ(readFile(spool()), content);
    const std::vector<int> replies = statuses("GET", kDownloadPath);
    ASSERT_GE(replies.size(), 2u);
    EXPECT_EQ(replies.front(), 401);
    // The repeat ends with 200 and not 206: the refused attempt left nothing to resume from, and
    // the comparison above shows that no part of its reply got into the spool.
    EXPECT_EQ(replies.back(), 200);
}
