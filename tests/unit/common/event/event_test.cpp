/*
 * Checks the history event's message format, the texts of the sync statuses and the forwarding
 * done by EventSender. History events are built, serialized and parsed back, then fed messages
 * with a wrong category, a missing flag, an out-of-range time or a repeated name, which must leave
 * them invalid. The sender tests put a mock manager behind EventSender and compare the arguments
 * that reach it, then repeat the sends with no manager at all.
 */
#include "event/EventSender.h"
#include "event/HistoryEvent.h"
#include "event/SyncStatusEvent.h"

#include "TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using Nembrik::HistoryEvent;
using ::testing::_;
using ::testing::AllOf;
using ::testing::Field;

namespace {

TEST(HistoryEventTest, RoundTripsThroughItsMessage)
{
    HistoryEvent event("guid-1", "/home/u/Sync/a b/ü.txt", HistoryEvent::RemoteAdd);
    EXPECT_TRUE(event.isValid());
    EXPECT_EQ(event.getResult(), 0);
    EXPECT_FALSE(event.isFolder());
    // The constructor has to fill in the time by itself. The bound is a Unix time in September
    // 2020, so a machine whose clock is set earlier fails here.
    EXPECT_GT(event.getTime(), 1600000000);
    event.setResult(19);
    event.setTime(4102444800LL); // 2100-01-01, beyond 32 bits
    event.setFolder();

    // The whole text is compared, so member order, spacing and number format are all fixed: names
    // come in alphabetical order, RemoteAdd is written as 2, the time appears as plain digits
    // without an exponent, and the ü stays as UTF-8 instead of an escape.
    const std::string message = event.serialize();
    EXPECT_EQ(message,
              "{\"x-body\":{\"guid\":\"guid-1\",\"isFolder\":true,\"operation\":2,"
              "\"path\":\"/home/u/Sync/a b/ü.txt\",\"result\":19,\"time\":4102444800},"
              "\"x-category\":\"HISTORY\"}");

    // The copy is built from the text alone, so any field that the message lost would show up
    // here. Serializing it again must give the identical text.
    const HistoryEvent copy(message);
    ASSERT_TRUE(copy.isValid());
    EXPECT_EQ(copy.getGuid(), "guid-1");
    EXPECT_EQ(copy.getPath(), "/home/u/Sync/a b/ü.txt");
    EXPECT_EQ(copy.getOperation(), 2);
    EXPECT_EQ(copy.getResult(), 19);
    EXPECT_EQ(copy.getTime(), 4102444800LL);
    EXPECT_TRUE(copy.isFolder());
    EXPECT_EQ(copy.serialize(), message);
}

TEST(HistoryEventTest, RejectsOtherMessagesWithoutLoggingThePath)
{
    // Both messages are well-formed JSON and differ from an accepted one in a single point, the
    // category here and the absent isFolder below. Each path carries its own marker word so that
    // the log can be searched for it afterwards.
    const char *const wrongCategory =
        "{\"x-body\":{\"guid\":\"g\",\"isFolder\":false,\"operation\":1,\"path\":\"/private/wrongcat-secret\","
        "\"result\":1,\"time\":1},\"x-category\":\"SYNC_PROCESS_STATUS\"}";
    const char *const noFolderFlag =
        "{\"x-body\":{\"guid\":\"g\",\"operation\":1,\"path\":\"/private/nofolder-secret\","
        "\"result\":1,\"time\":1},\"x-category\":\"HISTORY\"}";
    for (const char *message : {wrongCategory, noFolderFlag, "not json", ""}) {
        // The braces matter: with parentheses this line would declare a function taking a
        // std::string named message, not an object.
        const HistoryEvent event{std::string(message)};
        EXPECT_FALSE(event.isValid()) << message;
        EXPECT_EQ(event.serialize(), "") << message;
    }
    // The whole log is read, including anything written before this test. The two warnings must be
    // there, but neither marker from the paths may be, since a path can reveal private names.
    const std::string log = TestEnvironment::readLog();
    EXPECT_NE(log.find("Wrong category while parsing"), std::string::npos);
    EXPECT_NE(log.find("Wrong body while parsing history event"), std::string::npos);
    EXPECT_EQ(log.find("wrongcat-secret"), std::string::npos);
    EXPECT_EQ(log.find("nofolder-secret"), std::string::npos);
}

TEST(HistoryEventTest, RefusesATimeOutsideInt64)
{
    // The time is spliced in as text, which allows values that no int64_t literal could hold and
    // lets the spelling, such as an exponent, be chosen.
    const auto message = [](const std::string &time) {
        return "{\"x-body\":{\"guid\":\"g\",\"isFolder\":false,\"operation\":1,\"path\":\"/p\","
               "\"result\":1,\"time\":" + time + "},\"x-category\":\"HISTORY\"}";
    };
    // The last value is 2^63, one more than INT64_MAX. As a double, INT64_MAX rounds up to that
    // same number, so a range check that compares doubles with "greater than" would let it
    // through. The lower end is not symmetric: -2^63 is exactly INT64_MIN and has to be accepted.
    for (const char *time : {"1e300", "-1e300", "9223372036854775808"})
        EXPECT_FALSE(HistoryEvent(message(time)).isValid()) << time;
    const HistoryEvent lowest(message("-9223372036854775808"));
    ASSERT_TRUE(lowest.isValid());
    EXPECT_EQ(lowest.getTime(), INT64_MIN);
    const HistoryEvent high(message("9.2e18"));
    ASSERT_TRUE(high.isValid());
    EXPECT_EQ(high.getTime(), 9200000000000000000LL);
}

TEST(HistoryEventTest, RefusesARepeatedMemberName)
{
    const std::string message = HistoryEvent("guid-1", "/r/a", HistoryEvent::RemoteAdd).serialize();
    ASSERT_TRUE(HistoryEvent(message).isValid());
    std::string twice = message;
    // Puts a second guid in front of the real one, giving "guid":{"x":[1]},"guid":"guid-1". A
    // parser that kept the last member would see a normal event, so the repetition itself has to
    // be refused. The check before this shows that the message was valid without it.
    twice.insert(twice.find("\"guid\""), R"("guid":{"x":[1]},)");
    EXPECT_FALSE(HistoryEvent(twice).isValid()) << twice;
}

TEST(SyncStatusTest, Texts)
{
    EXPECT_EQ(Nembrik::syncStatusToString(Nembrik::SyncStatusEvent::Start), "Start");
    EXPECT_EQ(Nembrik::syncStatusToString(Nembrik::SyncStatusEvent::Success), "Success");
    EXPECT_EQ(Nembrik::syncStatusToString(Nembrik::SyncStatusEvent::Canceling), "Canceling");
    EXPECT_EQ(Nembrik::syncStatusToString(Nembrik::SyncStatusEvent::TermsNotAccepted),
              "Terms And Conditions not accepted");
    EXPECT_EQ(Nembrik::syncStatusToString(Nembrik::SyncStatusEvent::RootFolderCacheError),
              "Root folder cache error");
    // Numbers without a status, above or below the range, get a fixed text. Giving 21 to a new
    // status means changing this line.
    EXPECT_EQ(Nembrik::syncStatusToString(21), "Undefined");
    EXPECT_EQ(Nembrik::syncStatusToString(-1), "Undefined");
}

// Stands in for the receiver of the notifications. The override marker on each method turns a
// changed signature in the base class into a compile error instead of a mock that is silently
// never called.
class MockManager : public Nembrik::SyncProcessNotificationManager {
public:
    MOCK_METHOD(void, postSyncProcessStatus, (Nembrik::SyncStatusEvent::Status), (override));
    MOCK_METHOD(void, postSourceChanges, (const std::vector<std::string> &), (override));
    MOCK_METHOD(void, postSourceRefreshStarted, (const std::string &), (override));
    MOCK_METHOD(void, postSourceRefreshEnded, (const std::string &), (override));
    MOCK_METHOD(void, postSyncSourceNotification, (const std::string &, int64_t, int), (override));
    MOCK_METHOD(void, postSyncItemNotification, (const std::string &, int, const std::string &), (override));
    MOCK_METHOD(void, postSourceStatusProgress, (const std::string &, int64_t, int64_t), (override));
    MOCK_METHOD(void, postSourceStatusSummary, (const std::string &, int64_t, int64_t), (override));
    MOCK_METHOD(void, postSourceItemExcluded, (const Nembrik::ExcludedItemInfo &), (override));
    MOCK_METHOD(void, postTransportStatus, (int64_t, int, const std::string &, const std::string &), (override));
    MOCK_METHOD(void, postHistoryEvent, (const Nembrik::HistoryEvent &), (override));
};

TEST(EventSenderTest, ForwardsArgumentsInOrderWithItsSourceName)
{
    // StrictMock fails the test on any call without a matching expectation, so a notification sent
    // twice or to the wrong method is caught. Expectations that were not met are reported when the
    // mock is destroyed.
    auto manager = std::make_shared<::testing::StrictMock<MockManager>>();
    EventSender sender("FileSystem", manager);
    // Larger than 32 bits can hold: cut to 32 bits it would arrive as 705032704 and miss its
    // expectation.
    const int64_t big = 5000000000LL;

    // All expectations are set before the first send, as gMock requires. They form no sequence, so
    // the order checked is that of the arguments within a call, and neighbouring numbers differ,
    // such as 4 and 7, to expose a swap.
    EXPECT_CALL(*manager, postTransportStatus(big, 22, "guid", "name.txt"));
    EXPECT_CALL(*manager, postSyncSourceNotification("FileSystem", big, 36));
    EXPECT_CALL(*manager, postSourceChanges(std::vector<std::string>{"/a", "/b"}));
    EXPECT_CALL(*manager, postSyncItemNotification("item-id", 81, "item name"));
    EXPECT_CALL(*manager, postHistoryEvent(::testing::Property(&HistoryEvent::getGuid, "g")));
    EXPECT_CALL(*manager, postSourceStatusProgress("FileSystem", 3, big));
    EXPECT_CALL(*manager, postSourceStatusSummary("FileSystem", 4, 7));
    // The matching send passes no arguments, so these are the defaults it has to fill in: empty
    // name and id, MovedSharedFolder, activity 0 and the folder flag set.
    EXPECT_CALL(*manager, postSourceItemExcluded(AllOf(
        Field(&Nembrik::ExcludedItemInfo::itemName, ""), Field(&Nembrik::ExcludedItemInfo::itemId, ""),
        Field(&Nembrik::ExcludedItemInfo::reason, Nembrik::ExcludedItemReasonType::MovedSharedFolder),
        Field(&Nembrik::ExcludedItemInfo::activity, 0), Field(&Nembrik::ExcludedItemInfo::folder, true))));

    EXPECT_TRUE(sender.sendTransportStatus(big, 22, "guid", "name.txt"));
    EXPECT_TRUE(sender.sendSyncSourceNotification(big, 36));
    EXPECT_TRUE(sender.sendSourceChanges({"/a", "/b"}));
    EXPECT_TRUE(sender.sendSyncItemNotification("item-id", 81, "item name"));
    EXPECT_TRUE(sender.sendHistoryEvent(HistoryEvent("g", "/p", 1)));
    EXPECT_TRUE(sender.sendSourceStatusProgress(3, big));
    EXPECT_TRUE(sender.sendSourceStatusSummary(4, 7));
    EXPECT_TRUE(sender.sendSourceItemExcluded());
}

TEST(EventSenderTest, WithoutListenerNothingIsSent)
{
    // With a null manager each send must return false and not touch the pointer, whatever its
    // arguments are.
    EventSender sender("FileSystem", nullptr);
    EXPECT_FALSE(sender.sendTransportStatus(1, 22, "g", "n"));
    EXPECT_FALSE(sender.sendSyncSourceNotification(1, 36));
    EXPECT_FALSE(sender.sendSourceChanges({}));
    EXPECT_FALSE(sender.sendSyncItemNotification("i", 81, "n"));
    EXPECT_FALSE(sender.sendHistoryEvent(HistoryEvent("g", "/p", 1)));
    EXPECT_FALSE(sender.sendSourceItemExcluded());
    EXPECT_FALSE(sender.sendSourceStatusProgress(0, 0));
    EXPECT_FALSE(sender.sendSourceStatusSummary(0, 0));
}

} // namespace
