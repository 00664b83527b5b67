// The transfer loops: smallest file first, failures recorded, end-of-sync statuses and cancel
// requests stop the loop.

#include "PropagationFakes.h"

#include "sync/propagation/ParallelPropagation.h"

#include <gtest/gtest.h>

using namespace Sync;
using namespace PropagationFakes;
using Nembrik::DVRequestStatus;

namespace {

// One case of the loop test. The statuses map and the noAction set program the recording factory
// by path, a path in neither of them simply succeeds, and cancelBefore raises the abort request
// before the loop starts. The last three fields are what the run must leave behind: the paths
// handed to actions in order, the returned status and the paths in the error list.
struct Row
{
    const char *name;
    bool upload;
    std::map<std::string, DVRequestStatus> statuses;
    std::set<std::string> noAction;
    bool cancelBefore;
    std::vector<std::string> calls;
    DVRequestStatus result;
    std::vector<std::string> errorPaths;
};

TEST(ParallelPropagation, LoopTable)
{
    // All rows use the same three files, so the difference lies in what happens at /r/s20, the
    // middle one. NotFound there still lets /r/s30 run and the loop returns Success with one error
    // entry, while NetworkError leaves /r/s30 untouched and becomes the result.
    const Row rows[] = {
        {"ascending size", true, {}, {}, false, {"/r/s10", "/r/s20", "/r/s30"},
         DVRequestStatus::Success, {}},
        {"a plain failure goes on", false, {{"/r/s20", DVRequestStatus::NotFound}}, {}, false,
         {"/r/s10", "/r/s20", "/r/s30"}, DVRequestStatus::Success, {"/r/s20"}},
        {"an end-of-sync failure stops", true, {{"/r/s20", DVRequestStatus::NetworkError}}, {},
         false, {"/r/s10", "/r/s20"}, DVRequestStatus::NetworkError, {"/r/s20"}},
        {"no action: skipped", false, {}, {"/r/s20"}, false, {"/r/s10", "/r/s30"},
         DVRequestStatus::Success, {}},
        {"cancelled before the first", true, {}, {}, true, {}, DVRequestStatus::Success, {}},
    };
    for (const Row &row : rows) {
        FakeConfig config;
        RecordingEventSender sender;
        RecordingFactory factory;
        factory.statuses = row.statuses;
        factory.noAction = row.noAction;
        // A request raised before the loop gives no calls and Success, unlike a cancel during a
        // transfer, which the next test expects as OperationCanceled.
        if (row.cancelBefore)
            config.requestAbort();

        // The loops take plain pointers, so this vector has to keep the items alive until the
        // checks are done.
        std::vector<std::unique_ptr<ChangeSyncItem>> owned;
        std::vector<ChangeSyncItem *> changes;
        // Neither ascending nor descending, so the expected order 10, 20, 30 can only come from
        // sorting by size.
        for (int size : {30, 10, 20}) {
            owned.push_back(localChange(ChangeType::Created, ChangeLocation::Local, ItemType::File,
                "/r/s" + std::to_string(size), size));
            changes.push_back(owned.back().get());
        }
        std::vector<ErrorItem> errors;
        ParallelPropagation loops(factory, sender, config);
        const DVRequestStatus result =
            row.upload ? loops.uploadFiles(changes, errors) : loops.downloadFiles(changes, errors);

        EXPECT_EQ(factory.calls, row.calls) << row.name;
        EXPECT_EQ(result, row.result) << row.name;
        std::vector<std::string> errorPaths;
        for (const ErrorItem &error : errors)
            errorPaths.push_back(error.path);
        EXPECT_EQ(errorPaths, row.errorPaths) << row.name;
        // The caller's list is left in its own order.
        EXPECT_EQ(changes.front()->getPath(), "/r/s30") << row.name;
    }
}

TEST(ParallelPropagation, CancelDuringAFailedTransferIsReportedAsCancelled)
{
    FakeConfig config;
    RecordingEventSender sender;
    RecordingFactory factory;
    factory.statuses["/r/a"] = DVRequestStatus::NotFound;
    // The abort arrives while /r/a is being handled, so its NotFound and the cancel request
    // compete for the result.
    factory.hook = [&](const ChangeSyncItem &) { config.requestAbort(); };
    auto change = localChange(ChangeType::Created, ChangeLocation::Local, ItemType::File, "/r/a", 1);
    // The larger size puts this file second; it would show up in calls if the loop went on after
    // the cancel.
    auto other = localChange(ChangeType::Created, ChangeLocation::Local, ItemType::File, "/r/b", 2);
    std::vector<ErrorItem> errors;

    ParallelPropagation loops(factory, sender, config);
    EXPECT_EQ(loops.uploadFiles({change.get(), other.get()}, errors),
        DVRequestStatus::OperationCanceled);
    EXPECT_EQ(factory.calls, std::vector<std::string>{"/r/a"});
    // The entry keeps what the action returned.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].status, DVRequestStatus::NotFound);
    EXPECT_EQ(errors[0].guid, "");
}

} // namespace
