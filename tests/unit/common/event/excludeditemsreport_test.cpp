/*
 * Checks a report that stores excluded items by id and hands them out by reason. The tests add
 * records built by one helper and compare the ids that come back for a reason, covering
 * replacement, an empty id and use from several threads at once.
 */
#include "event/ExcludedItemsReport.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using Nembrik::ExcludedItemInfo;
using Nembrik::ExcludedItemReasonType;
using Nembrik::ExcludedItemsReport;

namespace {

// Derives the path from the id, so records differ in id and reason alone.
ExcludedItemInfo item(const std::string &id, ExcludedItemReasonType reason)
{
    return ExcludedItemInfo{"/root/" + id, id, reason, 0, false};
}

std::vector<std::string> idsOf(const std::vector<ExcludedItemInfo> &items)
{
    std::vector<std::string> ids;
    for (const auto &i : items)
        ids.push_back(i.itemId);
    return ids;
}

} // namespace

TEST(ExcludedItemsReportTest, KeepsTheLatestRecordPerIdInIdOrder)
{
    ExcludedItemsReport report;
    EXPECT_TRUE(report.getExcludedItems(ExcludedItemReasonType::InvalidChar).empty());

    EXPECT_TRUE(report.addExcludedItem(item("b", ExcludedItemReasonType::InvalidChar)));
    EXPECT_TRUE(report.addExcludedItem(item("a", ExcludedItemReasonType::InvalidChar)));
    EXPECT_TRUE(report.addExcludedItem(item("c", ExcludedItemReasonType::InvalidPermissions)));
    // Added as b then a, they come back as a, b; c is left out because its reason differs.
    EXPECT_EQ(idsOf(report.getExcludedItems(ExcludedItemReasonType::InvalidChar)),
              (std::vector<std::string>{"a", "b"}));

    // A later report of "c" with another reason replaces the first one.
    EXPECT_TRUE(report.addExcludedItem(item("c", ExcludedItemReasonType::MovedSharedFolder)));
    EXPECT_TRUE(report.getExcludedItems(ExcludedItemReasonType::InvalidPermissions).empty());
    EXPECT_EQ(idsOf(report.getExcludedItems(ExcludedItemReasonType::MovedSharedFolder)),
              (std::vector<std::string>{"c"}));
}

TEST(ExcludedItemsReportTest, RefusesARecordWithoutId)
{
    ExcludedItemsReport report;
    EXPECT_FALSE(report.addExcludedItem(item("", ExcludedItemReasonType::InvalidChar)));
    EXPECT_TRUE(report.getExcludedItems(ExcludedItemReasonType::InvalidChar).empty());
}

// Each thread writes its own id range, 0 to 199 for the first and 1000 to 1199 for the second, so
// no record replaces another and 4 times 200 gives 800. Reading between the adds makes lookups
// overlap with writes from other threads. The size is checked after every join, when a lost add
// would show as a smaller count.
TEST(ExcludedItemsReportTest, ReportersOnSeveralThreads)
{
    ExcludedItemsReport report;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&report, t] {
            for (int i = 0; i < 200; ++i) {
                report.addExcludedItem(item(std::to_string(t * 1000 + i), ExcludedItemReasonType::InvalidCharPath));
                report.getExcludedItems(ExcludedItemReasonType::InvalidCharPath);
            }
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(report.getExcludedItems(ExcludedItemReasonType::InvalidCharPath).size(), 800u);
}
