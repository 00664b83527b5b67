/*
 * Drives the download and upload progress observers with made-up byte counts and checks which
 * transfer events reach the sender. An observer gets the item, whose size is the 100 percent mark,
 * and the sender, which here only stores what it is given. Downloads are fed either through a
 * stream that notifies its observer or by direct calls, uploads by direct calls alone. An event is
 * expected when the whole percentage changes, not for each block.
 */
#include "http/DefaultUploadProgressObserver.h"
#include "http/DownloadProgressObserver.h"
#include "dovaris/DVSyncItemInfo.h"
#include "event/EventSender.h"
#include "event/TransferEvent.h"
#include "ioStream/StringOutputStream.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Sent { int64_t bytes; int type; std::string guid; std::string name; };

// Records the transport events instead of passing them to a notification manager.
class RecordingSender : public EventSender
{
public:
    RecordingSender() : EventSender("file", nullptr) {}
    bool sendTransportStatus(int64_t size, int type, const std::string &guid,
                             const std::string &name) override
    {
        sent.push_back({size, type, guid, name});
        return true;
    }
    std::vector<Sent> sent;
};

// The observers take a raw pointer to the item, so the tests hold the returned owner in a variable
// declared before the observer.
std::unique_ptr<Nembrik::DVSyncItemInfo> item(int64_t size)
{
    auto info = std::make_unique<Nembrik::DVSyncItemInfo>();
    info->setGuid("g-1");
    info->setName("report.pdf");
    info->setSize(size);
    return info;
}

} // namespace

TEST(DownloadProgressObserverTest, OneEventPerWholePercent)
{
    RecordingSender sender;
    const auto info = item(1000);
    Nembrik::DownloadProgressObserver observer(info.get(), &sender);
    Nembrik::StringOutputStream stream;
    stream.setObserver(&observer);
    stream.write("a", 1);
    // Three of 1000 bytes are 0.3 percent, so no event is due yet.
    stream.write("bb", 2);
    EXPECT_TRUE(sender.sent.empty());
    // This write jumps from 0.3 to 100 percent and still gives one event, carrying the running
    // total of 1000 and not the 997 bytes of the block.
    stream.write(std::string(997, 'c').data(), 997);
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].bytes, 1000);
    EXPECT_EQ(sender.sent[0].type, Nembrik::DATA_RECEIVED);
    EXPECT_EQ(sender.sent[0].guid, "g-1");
    EXPECT_EQ(sender.sent[0].name, "report.pdf");
    EXPECT_EQ(stream.getTotalSize(), 1000);

    // A restart from 0 is silent; the next event comes with the next new percent.
    observer.setPosition(0);
    observer.bytesWritten(5);
    EXPECT_EQ(sender.sent.size(), 2u);
    EXPECT_EQ(sender.sent[1].bytes, 5);
    // The count is now 5 + 4 = 9 bytes, which falls into the same percent as the 5 bytes just
    // reported.
    observer.bytesWritten(4);
    EXPECT_EQ(sender.sent.size(), 2u);
}

TEST(DownloadProgressObserverTest, UnknownOrEmptySizeSendsNothing)
{
    RecordingSender sender;
    // Neither size allows a percentage, so 50 blocks of 100 bytes must pass without an event or a
    // division by zero.
    for (const int64_t size : {int64_t{0}, int64_t{-1}}) {
        const auto info = item(size);
        Nembrik::DownloadProgressObserver observer(info.get(), &sender);
        for (int i = 0; i < 50; ++i)
            observer.bytesWritten(100);
    }
    EXPECT_TRUE(sender.sent.empty());

    // A total given later by the stream counts.
    const auto info = item(-1);
    Nembrik::DownloadProgressObserver observer(info.get(), &sender);
    observer.setTotalSize(200);
    observer.bytesWritten(100);
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].bytes, 100);
}

TEST(DownloadProgressObserverTest, GrowingFileStopsAtHundredPercent)
{
    RecordingSender sender;
    const auto info = item(10);
    Nembrik::DownloadProgressObserver observer(info.get(), &sender);
    // The first ten bytes are steps of 10 percent with one event each; the 990 bytes beyond the
    // announced size stay silent.
    for (int i = 0; i < 1000; ++i)
        observer.bytesWritten(1);
    EXPECT_EQ(sender.sent.size(), 10u);
}

TEST(DefaultUploadProgressObserverTest, ResumeCountsFromTheOffset)
{
    RecordingSender sender;
    const auto info = item(1000);
    Nembrik::DefaultUploadProgressObserver observer(info.get(), &sender);
    observer.setOffset(600);
    observer.uploadProgress(0);
    EXPECT_TRUE(sender.sent.empty());
    // Unlike bytesWritten, uploadProgress takes the running count of the current request: 600 +
    // 100 gives 700, and the later 104 gives 704, not 804.
    observer.uploadProgress(100);
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].bytes, 700);
    EXPECT_EQ(sender.sent[0].type, Nembrik::DATA_SENT);
    EXPECT_EQ(observer.getTotalSent(), 700);
    observer.uploadProgress(104); // 70.4 %: same percent
    EXPECT_EQ(sender.sent.size(), 1u);

    const auto empty = item(0);
    Nembrik::DefaultUploadProgressObserver none(empty.get(), &sender);
    none.uploadProgress(10);
    EXPECT_EQ(sender.sent.size(), 1u);
}

TEST(TransferProgressTest, CountsAbove4GiBAreNotWrapped)
{
    // Cut to 32 bits, 5 GiB would show up as 1 GiB and 6 GiB as 2 GiB.
    const int64_t gib = int64_t{1} << 30;
    RecordingSender sender;
    const auto info = item(10 * gib);
    Nembrik::DownloadProgressObserver download(info.get(), &sender);
    download.bytesWritten(5 * gib);
    Nembrik::DefaultUploadProgressObserver upload(info.get(), &sender);
    upload.setOffset(4 * gib);
    upload.uploadProgress(2 * gib);
    ASSERT_EQ(sender.sent.size(), 2u);
    EXPECT_EQ(sender.sent[0].bytes, 5 * gib);
    EXPECT_EQ(sender.sent[1].bytes, 6 * gib);
}
