/*
 * Feeds small JSON bodies to the event classes and checks the values their getters return. Beside
 * well-formed bodies it pins down the fallbacks for fields that are missing, of the wrong JSON
 * type, unknown or out of range. These differ by field: -1 for statuses and item counts, 0 for a
 * transport size, OTHER for an activity type.
 */
#include "external/statusfeed/SyncEvents.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {
// Text that doesn't parse, or whose top level isn't an object, would come out as an empty object
// and look like a body without fields.
QJsonObject body(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

// Bodies as the sync process writes them.
TEST(StatusFeed, ReadsTheBodiesOfEveryCategory)
{
    EXPECT_EQ(SyncStatus(body(R"({"status":11})")).getStatus(), Nembrik::SyncStatusEvent::Cancelled);
    EXPECT_EQ(static_cast<int>(SyncStatus(body("{}")).getStatus()), -1);
    // A number in quotes isn't converted: the string "1" reads as -1, just like a missing status.
    EXPECT_EQ(static_cast<int>(SyncStatus(body(R"({"status":"1"})")).getStatus()), -1);

    // The size is 2 to the power of 33, so it would be cut off if it passed through a 32-bit
    // integer.
    const SourceStatus source(body(R"({"name":"filesystem","status":2,"totalItems":12,"totalSize":8589934592})"));
    EXPECT_EQ(source.getStatus(), 2);
    EXPECT_EQ(source.getSource(), "filesystem");
    EXPECT_EQ(source.getTotalItems(), 12);
    EXPECT_EQ(source.getTotalSize(), 8589934592LL);
    EXPECT_EQ(SourceStatus(body("{}")).getTotalItems(), -1);

    const SourceItemStatus item(body(R"({"ID":"42","activityType":"DOWNLOADED","itemName":"\u00e9t\u00e9.txt"})"));
    EXPECT_EQ(item.getActivityType(), SourceItemStatus::DOWNLOADED);
    EXPECT_EQ(item.getItemID(), "42");
    EXPECT_EQ(item.getItemName(), QString::fromUtf8("\xc3\xa9t\xc3\xa9.txt"));
    EXPECT_EQ(SourceItemStatus(body(R"({"activityType":"DEL"})")).getActivityType(), SourceItemStatus::OTHER);

    // Here the size travels as a string. "12x" gives 0 rather than 12, and a plain JSON number 5
    // gives 0 too.
    const TransportStatus transport(body(R"({"activityType":"DATA_SENT","item":"7","itemName":"a","size":"1048576"})"));
    EXPECT_EQ(transport.getActivityType(), TransportStatus::DATA_SENT);
    EXPECT_EQ(transport.getItemID(), "7");
    EXPECT_EQ(transport.getSize(), 1048576);
    EXPECT_EQ(TransportStatus(body(R"({"size":"12x"})")).getSize(), 0);
    EXPECT_EQ(TransportStatus(body(R"({"size":5})")).getSize(), 0);
    EXPECT_EQ(TransportStatus(body("{}")).getActivityType(), TransportStatus::OTHER);

    const SourceItemExcludedEvent excluded(
        body(R"({"ID":"x","activityType":"MOD","excludedReason":"InvalidCharPath","isFolder":true,"itemName":"/r/a:b"})"));
    EXPECT_EQ(excluded.getItemId(), "x");
    EXPECT_EQ(excluded.getItemName(), "/r/a:b");
    EXPECT_EQ(excluded.getActivity(), 1);
    EXPECT_EQ(excluded.getExcludedReason(), Nembrik::ExcludedItemReasonType::InvalidCharPath);
    EXPECT_TRUE(excluded.isFolder());
    // Empty strings count as unknown: the activity becomes -1 and the reason 0.
    const SourceItemExcludedEvent blank(body(R"({"activityType":"","excludedReason":""})"));
    EXPECT_EQ(blank.getActivity(), -1);
    EXPECT_EQ(static_cast<int>(blank.getExcludedReason()), 0);
    EXPECT_FALSE(blank.isFolder());

    EXPECT_EQ(SourceChangesEvent(body(R"({"changes":["a","\u00fc"]})")).getChanges(),
              (std::vector<std::string> {"a", "\xc3\xbc"}));
    EXPECT_TRUE(SourceChangesEvent(body(R"({"changes":[]})")).getChanges().empty());
}

// A local peer may send any number: one outside the reader's range reads as missing.
TEST(StatusFeed, NumbersOutOfRangeReadAsMissing)
{
    // 2147483648 and -2147483649 lie just one step outside the 32-bit range, while 9.3e18 is above
    // the 64-bit maximum of about 9.22e18.
    for (const char *status : {"1e300", "-1e300", "2147483648", "-2147483649", "9.3e18"}) {
        const QJsonObject source = body((std::string(R"({"status":)") + status + "}").c_str());
        EXPECT_EQ(SourceStatus(source).getStatus(), -1) << status;
        EXPECT_EQ(static_cast<int>(SyncStatus(source).getStatus()), -1) << status;
    }
    // The largest 32-bit value is still accepted, which fixes the limit exactly between this
    // number and the next.
    EXPECT_EQ(SourceStatus(body(R"({"status":2147483647})")).getStatus(), 2147483647);
    for (const char *count : {"1e300", "-1e300", "9.3e18"})
        EXPECT_EQ(SourceStatus(body((std::string(R"({"totalItems":)") + count + "}").c_str())).getTotalItems(), -1)
            << count;
    // Just below the 64-bit maximum and exactly representable as a double, so the comparison needs
    // no tolerance.
    EXPECT_EQ(SourceStatus(body(R"({"totalSize":9.2e18})")).getTotalSize(), 9200000000000000000LL);
}
