/*
 * Checks how a controller that polls for remote changes turns answers into Qt signals. One test
 * hands ready answers straight to the controller and compares the emitted signals as text. Another
 * sends real requests through a fake provider that can hold a call open, so overlapping polls and
 * a stop during a request are forced by locks and not by timing. The last one inspects the
 * controller's timer and its log lines. The controller owns the fake, so a test that wants to
 * steer it keeps a plain reference.
 */
#include "components/remoteUpdatesPollController/RemoteChangesDetectionController.h"

#include "TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

const int kWaitMs = 60000; // an upper bound for conditions, never a pause

// Answers with a set record; while held, getChanges waits for release.
class FakeProvider : public RemoteChangesProviderInterface
{
public:
    RemoteChangesRequestStatusInfo getChanges() override
    {
        // Atomic, like finished, because the test reads both from its own thread without taking
        // the mutex.
        ++calls;
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        // One condition variable serves both directions: this wakes waitEnteredAndRelease, and the
        // next line sleeps until held is cleared. When nothing is held the wait returns at once.
        changed.notify_all();
        changed.wait(lock, [this] { return !held; });
        finished = true;
        return answer;
    }
    bool checkSubscription(RemoteChangesRequestStatusInfo &) override { return true; }
    // Clearing entered makes a later waitEnteredAndRelease wait for a new call, not for one that
    // came before. Call it ahead of the poll it has to catch.
    void hold() { std::lock_guard<std::mutex> lock(mutex); held = true; entered = false; }
    void waitEnteredAndRelease()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return entered; });
        held = false;
        changed.notify_all();
    }

    RemoteChangesRequestStatusInfo answer;
    std::atomic<int> calls{0};
    std::atomic<bool> finished{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, entered = false;
};

// Every signal of the controller, in order, as text.
void recordSignals(RemoteChangesDetectionController &controller, QStringList &record)
{
    // Qt lets a slot take fewer arguments than its signal, so one parameterless lambda fits every
    // signal whose arguments don't matter here. The record is held by reference and has to exist
    // whenever a signal is emitted.
    auto note = [&record](const char *name) { return [&record, name] { record << name; }; };
    QObject::connect(&controller, &RemoteChangesDetectionController::refreshRequest, note("refresh"));
    QObject::connect(&controller, &RemoteChangesDetectionController::pollingFinished, note("finished"));
    QObject::connect(&controller, &RemoteChangesDetectionController::profileChanged, note("profile"));
    QObject::connect(&controller, &RemoteChangesDetectionController::featureChanged, note("feature"));
    QObject::connect(&controller, &RemoteChangesDetectionController::logoutRequest, note("logout"));
    QObject::connect(&controller, &RemoteChangesDetectionController::tAndCRequest, note("terms"));
    QObject::connect(&controller, &RemoteChangesDetectionController::updatedItemAtPath,
                     [&record](const QString &path) { record << "item " + path; });
}

RemoteChangesRequestStatusInfo info(int status, std::vector<std::string> sources = {},
                                    std::vector<std::string> paths = {}, bool profile = false, bool feature = false)
{
    RemoteChangesRequestStatusInfo result;
    result.status = status;
    result.changedSources = std::move(sources);
    result.changedPaths = std::move(paths);
    result.profileChanged = profile;
    result.featureChanged = feature;
    return result;
}

TEST(RemoteChangesDetectionTest, EachAnswerGivesItsSignals)
{
    struct Row { RemoteChangesRequestStatusInfo answer; QStringList expected; };
    // Status 0 gives "finished" first, then the paths, the refresh, the profile and the feature.
    // Statuses 3 and 7 give only their own signal, without "finished". Statuses 1, 2, 4 and 6 give
    // nothing, even with a source or the profile flag set.
    const Row rows[] = {
        {info(0), {"finished"}},
        {info(0, {}, {}, true), {"finished", "profile"}},
        {info(0, {"media"}, {"/r/a", "/r/b"}), {"finished", "item /r/a", "item /r/b", "refresh"}},
        {info(0, {"media", "folder"}, {}, true, true), {"finished", "refresh", "profile", "feature"}},
        {info(3, {"media"}), {"logout"}},
        {info(7, {"media"}), {"terms"}},
        {info(1, {"media"}), {}}, {info(2), {}}, {info(4), {}}, {info(6, {"media"}, {}, true), {}},
    };
    for (const Row &row : rows) {
        RemoteChangesDetectionController controller(std::make_unique<FakeProvider>(), 60);
        QStringList record;
        recordSignals(controller, record);
        // Skips the provider and the event loop: the lambdas run inside this call, so the record
        // is complete on the next line.
        controller.onRemoteChangesRequestCompleted(row.answer);
        EXPECT_EQ(record, row.expected) << row.answer.status;
    }
    EXPECT_NE(TestEnvironment::readLog().find("Changes detected for source:  media folder; requesting refresh start"),
              std::string::npos);
}

TEST(RemoteChangesDetectionTest, OneRequestAtATimeAndStopWaitsForIt)
{
    auto owned = std::make_unique<FakeProvider>();
    // Taken before the move below; it stays valid as long as the controller keeps the provider.
    FakeProvider &provider = *owned;
    provider.answer = info(0, {"media"});
    RemoteChangesDetectionController controller(std::move(owned), 60);
    QSignalSpy finished(&controller, &RemoteChangesDetectionController::pollingFinished);
    QSignalSpy refresh(&controller, &RemoteChangesDetectionController::refreshRequest);

    provider.hold();
    // The worker may not have entered getChanges when the next poll comes, so the request has to
    // count as running from here on.
    controller.pollRemoteChanges();
    controller.pollRemoteChanges(); // still running: no second request
    // stop() blocks the test's thread, so the release has to come from another one.
    std::thread releaser([&] { provider.waitEnteredAndRelease(); });
    controller.stop(); // blocks until the request is done
    releaser.join();
    EXPECT_TRUE(provider.finished);
    EXPECT_EQ(provider.calls, 1);
    // The result still arrives through the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, kWaitMs));
    // Needs no wait of its own: the refresh follows "finished" within the handling of the same
    // answer.
    EXPECT_EQ(refresh.count(), 1);

    controller.pollRemoteChanges();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, kWaitMs));
    EXPECT_EQ(provider.calls, 2);
}

TEST(RemoteChangesDetectionTest, StartRunsTheTimerOnceWithTheIntervalInSeconds)
{
    RemoteChangesDetectionController controller(std::make_unique<FakeProvider>(), 7);
    QTimer *timer = controller.findChild<QTimer *>();
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());

    // Only text logged after this point is searched, so lines from earlier tests don't count.
    const std::size_t from = TestEnvironment::readLog().size();
    controller.start();
    controller.start();
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 7000);
    const std::string log = TestEnvironment::readLog().substr(from);
    EXPECT_NE(log.find("Starting timer for remote changes polling with interval: 7 secs"), std::string::npos);
    // Searches again one character past the first match: the second start() must not log another
    // start.
    EXPECT_EQ(log.find("Starting timer", log.find("Starting timer") + 1), std::string::npos);

    controller.stop();
    EXPECT_FALSE(timer->isActive());
    controller.start(); // started again after a stop
    EXPECT_TRUE(timer->isActive());
}

} // namespace
