// The sync process's messages as they arrive at a real listener, byte for byte, and as the
// desktop application's readers see them.

#include "syncproc/QNotificationChannel.h"
#include "syncproc/QSyncProcessNotificationManager.h"

#include "external/statusfeed/SyncEvents.h"

#include "event/HistoryEvent.h"
#include "syncproc/MessageRecorder.h"
#include "TestEnvironment.h"

#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace Nembrik;

namespace {

// Runs the calls on a second thread, as the refresh thread makes them, while the channel writes
// on this one; returns what the listener received.
std::vector<std::string> send(const std::function<void(SyncProcessNotificationManager &)> &calls, std::size_t expected)
{
    // A new server name for each call keeps a listener from an earlier call out of this one.
    static int n = 0;
    const std::string server = "NotifyTest" + std::to_string(++n);
    // The recorder listens before the channel is created; with no listener the messages would be
    // dropped instead of delivered.
    MessageRecorder recorder(server);
    EXPECT_TRUE(recorder.start());
    QNotificationChannel channel(server);
    QSyncProcessNotificationManager manager(channel);
    QThread *thread = QThread::create([&] { calls(manager); });
    thread->start();
    // waitUntil is used rather than thread->wait(), because the channel belongs to this thread and
    // needs its events handled here while the other thread posts.
    EXPECT_TRUE(MessageRecorder::waitUntil([&] { return thread->isFinished(); }));
    // Qt does not allow a running QThread to be deleted, so the wait has to come first. It also
    // keeps manager alive for as long as the thread uses it.
    delete thread;
    // The end of the thread means that the messages were posted, not that they have arrived. The
    // count is a minimum, so the caller still compares the exact number.
    EXPECT_TRUE(MessageRecorder::waitUntil([&] { return recorder.messages().size() >= expected; }));
    return recorder.messages();
}

// Text that is not a JSON object, or has no "x-body", gives an empty object rather than an error,
// so the reader checks would then fail on their values.
QJsonObject body(const std::string &message)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(message)).object().value("x-body").toObject();
}

} // namespace

TEST(SyncProcessNotificationManagerTest, SendsTheCatalogueExactly)
{
    // The strings are in the order of arrival, and the reader checks further down use the same
    // indexes. Keys are sorted with capitals first, as in "ID" before "activityType". Transport
    // sizes are strings, while source totals are numbers.
    const std::vector<std::string> expected = {
        R"({"x-body":{"status":1},"x-category":"SYNC_PROCESS_STATUS"})",
        R"({"x-body":{"name":"FileSystem","status":1,"totalItems":-1,"totalSize":-1},"x-category":"REFRESH_SOURCE_STATUS"})",
        R"({"x-body":{"name":"FileSystem","status":2,"totalItems":-1,"totalSize":-1},"x-category":"REFRESH_SOURCE_STATUS"})",
        R"({"x-body":{"name":"FileSystem","status":2,"totalItems":12,"totalSize":3000},"x-category":"REFRESH_SOURCE_STATUS"})",
        R"({"x-body":{"name":"FileSystem","status":3,"totalItems":-1,"totalSize":-1},"x-category":"REFRESH_SOURCE_STATUS"})",
        R"({"x-body":{"name":"FileSystem","status":4,"totalItems":-1,"totalSize":-1},"x-category":"REFRESH_SOURCE_STATUS"})",
        R"({"x-body":{"name":"FileSystem","status":4,"totalItems":5,"totalSize":6442450944},"x-category":"REFRESH_SOURCE_STATUS"})",
        R"({"x-body":{"name":"FileSystem","status":5,"totalItems":-1,"totalSize":-1},"x-category":"REFRESH_SOURCE_STATUS"})",
        R"({"x-body":{"name":"FileSystem","status":6,"totalItems":3,"totalSize":40},"x-category":"REFRESH_SOURCE_STATUS"})",
        R"({"x-body":{"name":"FileSystem","status":7,"totalItems":9,"totalSize":90},"x-category":"REFRESH_SOURCE_STATUS"})",
        R"({"x-body":{"name":"FileSystem","status":0,"totalItems":-1,"totalSize":-1},"x-category":"REFRESH_SOURCE_STATUS"})",
        R"({"x-body":{"ID":"g1","activityType":"DEL","itemName":"a.txt"},"x-category":"SOURCE_ITEM_MODIFICATION"})",
        R"({"x-body":{"ID":"g2","activityType":"DEL","itemName":"b"},"x-category":"SOURCE_ITEM_MODIFICATION"})",
        R"({"x-body":{"ID":"g3","activityType":"UPLOADING","itemName":"Grüße.txt"},"x-category":"SOURCE_ITEM_MODIFICATION"})",
        R"({"x-body":{"ID":"g4","activityType":"DOWNLOADED","itemName":"d"},"x-category":"SOURCE_ITEM_MODIFICATION"})",
        R"({"x-body":{"changes":[]},"x-category":"SOURCE_CHANGES"})",
        R"({"x-body":{"changes":["/r/a","/r/ü"]},"x-category":"SOURCE_CHANGES"})",
        R"({"x-body":{"activityType":"SEND_DATA_BEGIN","item":"g5","itemName":"big.bin","size":"1048576"},"x-category":"TRANSPORT_STATUS"})",
        R"({"x-body":{"item":"g5","itemName":"big.bin","size":"7"},"x-category":"TRANSPORT_STATUS"})",
        R"({"x-body":{"activityType":"DATA_RECEIVED","item":"g6","itemName":"c","size":"0"},"x-category":"TRANSPORT_STATUS"})",
        R"({"x-body":{"ID":"l1","activityType":"MOD","excludedReason":"InvalidCharPath","isFolder":true,"itemName":"/r/x:y"},"x-category":"SOURCE_ITEM_EXCLUDED"})",
        R"({"x-body":{"ID":"l2","activityType":"","excludedReason":"","isFolder":false,"itemName":"/r/z"},"x-category":"SOURCE_ITEM_EXCLUDED"})",
    };
    HistoryEvent history("g9", "/r/h.txt", HistoryEvent::Operation(1));
    // The expected text comes from the same object that is posted last, and it must arrive exactly
    // as serialize() returns it.
    const std::string historyText = history.serialize();

    const std::size_t logStart = TestEnvironment::readLog().size();
    const auto received = send(
        [&](SyncProcessNotificationManager &m) {
            m.postSyncProcessStatus(SyncStatusEvent::Success);
            m.postSourceRefreshStarted("FileSystem");
            m.postSyncSourceNotification("FileSystem", 0, 48); // no totals stored yet
            // Types 36 and 55 only store the item count 12 and the size 3000; neither sends
            // anything. The next 48 carries both, where the 48 before them had -1 for each.
            m.postSyncSourceNotification("FileSystem", 12, 36);
            m.postSyncSourceNotification("FileSystem", 3000, 55);
            m.postSyncSourceNotification("FileSystem", 0, 48);
            m.postSyncSourceNotification("FileSystem", 0, 49);
            // The totals stored for sending do not leak into this message: receiving has its own
            // pair, filled by 37 and 56 below.
            m.postSyncSourceNotification("FileSystem", 0, 50); // receiving totals still unset
            m.postSyncSourceNotification("FileSystem", 5, 37);
            // 6442450944 is above 4294967296, the range of 32 bits, so a narrowed size would show
            // up in the message and again in the reader.
            m.postSyncSourceNotification("FileSystem", 6442450944LL, 56);
            m.postSyncSourceNotification("FileSystem", 0, 50);
            m.postSyncSourceNotification("FileSystem", 0, 51);
            m.postSyncSourceNotification("FileSystem", 0, 47); // unknown: logged, not sent
            m.postSourceStatusProgress("FileSystem", 3, 40);
            m.postSourceStatusSummary("FileSystem", 9, 90);
            m.postSourceRefreshEnded("FileSystem");
            // Types 53 and 56 both arrive as "DEL", so the listener cannot tell them apart.
            m.postSyncItemNotification("g1", 53, "a.txt");
            m.postSyncItemNotification("g2", 56, "b");
            m.postSyncItemNotification("g3", 80, "Grüße.txt");
            m.postSyncItemNotification("gx", 84, "x"); // unknown: logged, not sent
            m.postSyncItemNotification("g4", 83, "d");
            // An empty list is still sent, as an empty array, rather than being skipped.
            m.postSourceChanges({});
            m.postSourceChanges({"/r/a", "/r/ü"});
            m.postTransportStatus(1048576, 17, "g5", "big.bin");
            // Type 18 is sent without an "activityType" key at all, unlike the excluded items
            // below, where an unknown activity becomes an empty string.
            m.postTransportStatus(7, 18, "g5", "big.bin");
            m.postTransportStatus(0, 20, "g6", "c");
            m.postSourceItemExcluded({"/r/x:y", "l1", ExcludedItemReasonType::InvalidCharPath, 1, true});
            // Neither reason 3 nor activity 9 has a text, so both are sent as empty strings and
            // the message still goes out.
            m.postSourceItemExcluded({"/r/z", "l2", ExcludedItemReasonType(3), 9, false});
            m.postHistoryEvent(history);
        },
        expected.size() + 1);

    // The checks below index into received, so a wrong count has to stop the test here. It also
    // proves that the two unknown types sent nothing.
    ASSERT_EQ(received.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(received[i], expected[i]) << i;
    EXPECT_EQ(received.back(), historyText);

    // Cutting the log at logStart keeps lines from earlier tests out of the searches.
    const std::string log = TestEnvironment::readLog().substr(logStart);
    EXPECT_NE(log.find("Nembrik::QSyncProcessNotificationManager::postSyncSourceNotification: Unknown type "
                       "for sync source notification: 47"),
              std::string::npos);
    EXPECT_NE(log.find("Nembrik::QSyncProcessNotificationManager::postSyncItemNotification: Unknown type for "
                       "sync item notification: 84"),
              std::string::npos);

    // The desktop application's readers agree with the writer.
    EXPECT_EQ(SyncStatus(body(received[0])).getStatus(), SyncStatusEvent::Success);
    const SourceStatus sending(body(received[3]));
    EXPECT_EQ(sending.getStatus(), 2);
    EXPECT_EQ(sending.getSource(), "FileSystem");
    EXPECT_EQ(sending.getTotalItems(), 12);
    EXPECT_EQ(sending.getTotalSize(), 3000);
    EXPECT_EQ(SourceStatus(body(received[6])).getTotalSize(), 6442450944LL);
    const SourceItemStatus uploading(body(received[13]));
    EXPECT_EQ(uploading.getActivityType(), SourceItemStatus::UPLOADING);
    EXPECT_EQ(uploading.getItemID(), "g3");
    EXPECT_EQ(uploading.getItemName(), QString::fromUtf8("Grüße.txt"));
    EXPECT_EQ(SourceItemStatus(body(received[14])).getActivityType(), SourceItemStatus::DOWNLOADED);
    // The reader has no separate value for "DEL" and reports OTHER, the same as for the transport
    // message without an activity type.
    EXPECT_EQ(SourceItemStatus(body(received[11])).getActivityType(), SourceItemStatus::OTHER);
    EXPECT_EQ(SourceChangesEvent(body(received[16])).getChanges(), (std::vector<std::string>{"/r/a", "/r/ü"}));
    const TransportStatus transport(body(received[17]));
    EXPECT_EQ(transport.getActivityType(), TransportStatus::SEND_DATA_BEGIN);
    EXPECT_EQ(transport.getItemID(), "g5");
    EXPECT_EQ(transport.getItemName(), "big.bin");
    // The size travels as the string "1048576" and has to come back as a number.
    EXPECT_EQ(transport.getSize(), 1048576);
    EXPECT_EQ(TransportStatus(body(received[18])).getActivityType(), TransportStatus::OTHER);
    EXPECT_EQ(TransportStatus(body(received[19])).getActivityType(), TransportStatus::DATA_RECEIVED);
    const SourceItemExcludedEvent excluded(body(received[20]));
    EXPECT_EQ(excluded.getItemId(), "l1");
    EXPECT_EQ(excluded.getItemName(), "/r/x:y");
    // Activity 1 was posted, went out as "MOD" and is read back as 1.
    EXPECT_EQ(excluded.getActivity(), 1);
    EXPECT_EQ(excluded.getExcludedReason(), ExcludedItemReasonType::InvalidCharPath);
    EXPECT_TRUE(excluded.isFolder());
    const SourceItemExcludedEvent unknown(body(received[21]));
    // The empty strings read back as -1 for the activity and 0 for the reason, so the posted
    // values 9 and 3 do not survive the trip.
    EXPECT_EQ(unknown.getActivity(), -1);
    EXPECT_EQ(static_cast<int>(unknown.getExcludedReason()), 0);
    const HistoryEvent readBack(received.back());
    EXPECT_EQ(readBack.getGuid(), "g9");
    EXPECT_EQ(readBack.getPath(), "/r/h.txt");
    EXPECT_EQ(readBack.getOperation(), 1);
}

// With no listener the refresh thread's messages are dropped on that thread: the channel's
// thread runs no event loop here, so a blocking call to it would never return.
TEST(SyncProcessNotificationManagerTest, WithoutListenerMessagesAreDroppedUntilItListens)
{
    const std::string server = "NotifyLate";
    const std::size_t logStart = TestEnvironment::readLog().size();
    QNotificationChannel channel(server);
    QSyncProcessNotificationManager manager(channel);
    EXPECT_FALSE(channel.isWorthPosting());
    QThread *thread = QThread::create([&] {
        // A thousand posts make a call that waits for the other thread, or an error logged for
        // each message, show up clearly.
        for (int i = 0; i < 1000; ++i)
            manager.postSourceStatusProgress("FileSystem", i, 40);
    });
    thread->start();
    // Here a plain wait is intended: it handles no events on this thread, so a post that depended
    // on the channel's thread would still be stuck after the two minutes.
    const bool finished = thread->wait(120000);
    EXPECT_TRUE(finished);
    // If the thread is stuck, handling events now can let its pending calls complete, so that it
    // ends before it is deleted.
    if (!finished)
        EXPECT_TRUE(MessageRecorder::waitUntil([&] { return thread->isFinished(); }));
    delete thread;

    // Once the listener is there, the channel connects on its own and messages flow again.
    MessageRecorder recorder(server);
    ASSERT_TRUE(recorder.start());
    // The second post has to wait for the connection; made earlier, it would be dropped like the
    // first thousand.
    ASSERT_TRUE(MessageRecorder::waitUntil([&] { return channel.isWorthPosting(); }));
    thread = QThread::create([&] { manager.postSourceStatusProgress("FileSystem", 7, 40); });
    thread->start();
    // Both conditions are needed, since the thread can end before its message has reached the
    // recorder.
    EXPECT_TRUE(MessageRecorder::waitUntil([&] { return thread->isFinished() && !recorder.messages().empty(); }));
    delete thread;
    // Exactly one message, with 7 as its count, shows that the earlier thousand were discarded and
    // not kept for later delivery.
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(SourceStatus(body(recorder.messages()[0])).getTotalItems(), 7);

    const std::string log = TestEnvironment::readLog().substr(logStart);
    std::size_t errors = 0;
    // Each search starts one character past the last match, so the loop counts every occurrence
    // and ends when find returns npos.
    for (std::size_t at = log.find("Error while opening pipe NotifyLate"); at != std::string::npos;
         at = log.find("Error while opening pipe NotifyLate", at + 1))
        ++errors;
    // A missing listener is reported once, however many messages are dropped or attempts to
    // connect are made.
    EXPECT_EQ(errors, 1u);
    EXPECT_NE(log.find("[WARNING] Error while opening pipe NotifyLate"), std::string::npos) << "a normal condition";
    // The message that was delivered must not leave a "Written bytes" line in the log either.
    EXPECT_EQ(log.find("Written bytes"), std::string::npos);
}
