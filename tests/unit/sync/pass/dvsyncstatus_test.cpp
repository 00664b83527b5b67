/*
 * Runs a table of request status numbers through convertToSyncStatus, checks the sync status
 * number each one gives, then looks in the log for the message left by a fallback.
 */
#include "sync/pass/DVSyncStatus.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

using Nembrik::DVRequestStatus;

TEST(DVSyncStatusTest, RequestStatusConversion)
{
    struct Case { int request; int sync; } cases[] = {
        {0, 0},   {1, 4},   {3, 7},   {4, 3},   {36, 3},  {5, 2},   {9, 9},
        {10, 8},  {12, 16}, {18, 10}, {26, 5},  {27, 6},  {32, 1},  {34, 11},
        {35, 12}, {41, 14}, {42, 15}, {33, 7},  {2, 7},   {62, 7},
    };
    for (const Case &c : cases) {
        const auto status = static_cast<DVRequestStatus>(c.request);
        EXPECT_EQ(static_cast<int>(Nembrik::convertToSyncStatus(status)), c.sync) << c.request;
    }
    // Read after the loop, because converting 33 is what logs this line; 33 yields 7.
    const std::string log = TestEnvironment::readLog();
    EXPECT_NE(log.find("Use default sync error for DVRequestStatus = 33"), std::string::npos);
}
