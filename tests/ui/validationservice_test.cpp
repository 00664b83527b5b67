// The upload validation service over a scripted handler; polls are triggered by hand, so no test
// waits for the timer.

#include "components/ValidationService/ValidationService.h"

#include "dovaris/DVMediaRequestManager.h"
#include "sync/validation/ValidationStatusHandler.h"

#include "TestEnvironment.h"
#include "ui/ModalDriver.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using Nembrik::DVRequestStatus;

namespace {

/// Pending for the given number of polls; each poll reports one event.
class ScriptedHandler : public Nembrik::ValidationStatusHandler
{
public:
    explicit ScriptedHandler(int pendingPolls) : ValidationStatusHandler(nullptr, nullptr), pending(pendingPolls) {}
    bool hasItemsPendingValidation() override { return pending > 0; }
    DVRequestStatus update(std::vector<Nembrik::HistoryEvent> &events) override
    {
        // A promise accepts one value only, so a second update() without rearm() in between would
        // throw std::future_error here.
        entered.set_value();
        // The future of release can be fetched once, so a handler can hold back a single poll in
        // its lifetime.
        if (block)
            release.get_future().wait();
        // Counted down before the return, so after the last scripted poll
        // hasItemsPendingValidation() already answers false.
        --pending;
        ++polls;
        events.emplace_back("guid", "/r/file", Nembrik::HistoryEvent::Validated);
        finished = true;
        return status;
    }
    // Swaps in a fresh promise without a lock, so it must not run while update() is active on the
    // worker thread.
    void rearm() { entered = std::promise<void>(); }

    std::atomic<int> pending;
    std::atomic<int> polls{0};
    std::atomic<bool> finished{false};
    bool block = false;
    DVRequestStatus status = DVRequestStatus::Success;
    std::promise<void> entered;
    std::promise<void> release;
};

/// Completion steps run so far.
int completions()
{
    // The count covers the whole log, including lines of earlier tests, so callers compare it with
    // a value taken beforehand.
    const std::string log = TestEnvironment::readLog();
    int n = 0;
    for (size_t at = log.find("Upload status validation finished with status: "); at != std::string::npos;
         at = log.find("Upload status validation finished with status: ", at + 1))
        ++n;
    return n;
}

// The service owns the handler; the raw pointer kept here lets a test steer and inspect it, and is
// valid only as long as the service lives.
struct ServiceUnderTest {
    explicit ServiceUnderTest(int pendingPolls)
    {
        auto owned = std::make_unique<ScriptedHandler>(pendingPolls);
        handler = owned.get();
        service = std::make_unique<ValidationService>(std::move(owned), 10);
        timer = service->findChild<QTimer *>();
    }
    /// One poll as the timer would run it, up to its completion step.
    void poll()
    {
        handler->rearm();
        // Taken before the poll starts, or a quick completion would already be counted and the
        // wait below would never end well.
        const int before = completions();
        service->updateItemsStatus();
        // The completion step needs this thread's event loop, hence processEvents() inside the
        // wait. A failed assertion leaves poll() only, not the calling test.
        ASSERT_TRUE(UiTest::waitFor([&] {
            QCoreApplication::processEvents();
            return completions() > before;
        }));
    }

    ScriptedHandler *handler;
    std::unique_ptr<ValidationService> service;
    QTimer *timer;
};

TEST(ValidationServiceTest, PollsWhilePendingThenStopsItself)
{
    ServiceUnderTest s(0);
    s.service->start();
    EXPECT_FALSE(s.timer->isActive()) << "nothing pending: not started";
    s.handler->pending = 3;
    s.service->start(); // a later start tries again
    ASSERT_TRUE(s.timer->isActive());
    EXPECT_EQ(s.timer->interval(), 10000);
    QSignalSpy events(s.service.get(), &ValidationService::historyEventReceived);
    for (int i = 0; i < 3; ++i) {
        s.poll();
        // Pending goes 3, 2, 1, 0: the timer is still active after polls 1 and 2 and off after
        // poll 3.
        EXPECT_EQ(s.timer->isActive(), i < 2) << "after poll " << i + 1;
    }
    ASSERT_TRUE(UiTest::waitFor([&] { return events.count() == 3; }));
    EXPECT_EQ(s.handler->polls, 3);
    s.service->start(); // stopped, nothing pending
    EXPECT_FALSE(s.timer->isActive());
}

TEST(ValidationServiceTest, AccessDeniedAsksLogoutWithoutEvents)
{
    ServiceUnderTest s(2);
    s.handler->status = DVRequestStatus::AccessDenied;
    QSignalSpy events(s.service.get(), &ValidationService::historyEventReceived);
    QSignalSpy logout(s.service.get(), &ValidationService::logoutRequest);
    s.service->start();
    s.poll();
    // The handler adds its event whatever the status, so the empty event spy below shows that the
    // service drops it on AccessDenied.
    EXPECT_EQ(logout.count(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(events.count(), 0);
}

TEST(ValidationServiceTest, StopDuringPollStaysStopped)
{
    ServiceUnderTest s(5);
    s.handler->block = true;
    const int before = completions();
    s.service->start();
    s.service->updateItemsStatus();
    // Ensures that stop() meets a poll already inside update(), not one still waiting to be
    // scheduled.
    s.handler->entered.get_future().wait();
    // stop() blocks this thread until the poll ends, so the release has to come from another one.
    std::thread releaser([&] { s.handler->release.set_value(); });
    s.service->stop(); // waits for the poll
    releaser.join();
    EXPECT_EQ(s.handler->polls, 1) << "stop returned before the poll ended";
    // The watcher's completion arrives after stop: items are still pending, yet no restart.
    ASSERT_TRUE(UiTest::waitFor([&] {
        QCoreApplication::processEvents();
        return completions() > before;
    }));
    // Pending went from 5 to 4, so it is the earlier stop() that keeps the timer off, not a lack
    // of items.
    EXPECT_FALSE(s.timer->isActive());
    s.service->start();
    EXPECT_TRUE(s.timer->isActive()) << "a new start still works";
}

} // namespace
