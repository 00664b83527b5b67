/*
 * Drives a NetworkController through connection states and checks what it reports. In most tests a
 * fake poll stands in for the server request: the test sets its status, can hold it in flight, and
 * counts its calls. Polls run on the global thread pool and their results come back through the
 * event loop, so a test must let the pool finish and then process events before it checks
 * anything. A signal spy records the reported states in order. The last test uses the real poll
 * against a loopback proxy.
 */
#include "components/networkcontroller/NetworkController.h"

#include "CoreTestConfig.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

using Nembrik::DVRequestStatus;

namespace {

const int kWaitMs = 60000; // an upper bound for conditions, never a pause

// A server poll that answers a set status; while held it waits for release.
struct FakePoll
{
    // Entry and exit are counted apart, so a test can tell a poll that is blocked from one that
    // has ended. They are atomic because the worker writes them while the test thread reads.
    std::atomic<int> calls{0};
    std::atomic<int> returned{0};
    std::atomic<DVRequestStatus> answer{DVRequestStatus::Success};
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;

    // The returned lambda keeps a pointer to this object, so the FakePoll must outlive the
    // controller and any poll still running.
    NetworkController::PollFunction function()
    {
        return [this](ClientConfig &) {
            // Counted before the wait, so a held poll already shows up in calls.
            ++calls;
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return !held; });
            ++returned;
            return answer.load();
        };
    }
    void hold() { std::lock_guard<std::mutex> lock(mutex); held = true; }
    // The inner scope frees the mutex before the notification, so the woken worker does not run
    // straight into a lock that is still taken.
    void release() { { std::lock_guard<std::mutex> lock(mutex); held = false; } changed.notify_all(); }
};

class NetworkControllerTest : public CoreConfigTest
{
protected:
    void SetUp() override
    {
        CoreConfigTest::SetUp();
        m_controller = std::make_unique<NetworkController>(m_config, m_poll.function(), false);
        m_reports = std::make_unique<QSignalSpy>(m_controller.get(), &NetworkController::networkConnectionStateChanged);
    }
    void TearDown() override
    {
        // A failed assertion can leave a poll held. Releasing first lets that worker end before
        // the controller goes away.
        m_poll.release();
        m_reports.reset();
        m_controller.reset();
        CoreConfigTest::TearDown();
    }
    // Lets a started poll end and its result be handled.
    static void finishPoll()
    {
        // Waiting for the pool covers just the worker's part. The result is then delivered to this
        // thread as an event, so the two calls cannot be swapped.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    // Needs a started controller with no poll in flight, otherwise the change is dropped and the
    // count check fails. The assertion leaves this helper, not the calling test.
    void pollOnce(DVRequestStatus answer)
    {
        const int before = m_poll.returned;
        m_poll.answer = answer;
        m_controller->configurationChanged(QNetworkConfiguration());
        finishPoll();
        ASSERT_EQ(m_poll.returned, before + 1);
    }
    QList<bool> reports() const
    {
        QList<bool> values;
        for (const QList<QVariant> &report : *m_reports)
            values << report.at(0).toBool();
        return values;
    }

    // Declared before the controller so that it is destroyed after it.
    FakePoll m_poll;
    std::unique_ptr<NetworkController> m_controller;
    std::unique_ptr<QSignalSpy> m_reports;
};

TEST_F(NetworkControllerTest, ReportsTheFirstResultAfterAStartAndThenOnlyChanges)
{
    m_controller->start(false); // the first poll waits for the timer
    EXPECT_EQ(m_poll.calls, 0);
    EXPECT_EQ(m_controller->pollingTimer().interval(), 60000);

    // Four polls give three reports: the second Success repeats true and stays silent,
    // NetworkError gives false, and Forbidden gives true again.
    pollOnce(DVRequestStatus::Success);
    pollOnce(DVRequestStatus::Success);
    pollOnce(DVRequestStatus::NetworkError);
    pollOnce(DVRequestStatus::Forbidden); // a server answer counts as reachable
    EXPECT_EQ(reports(), (QList<bool>{true, false, true}));

    // The answer is still Forbidden, so the state stays true in both rounds. Each restart reports
    // it again whatever stop was given, which takes the list from three entries to five.
    for (bool reportNext : {true, false}) {
        m_controller->stop(reportNext);
        EXPECT_FALSE(m_controller->pollingTimer().isActive());
        m_controller->start(true);
        finishPoll();
        EXPECT_TRUE(m_controller->pollingTimer().isActive());
    }
    EXPECT_EQ(reports(), (QList<bool>{true, false, true, true, true}));
}

TEST_F(NetworkControllerTest, OnePollAtATimeAndNoneAfterStop)
{
    m_poll.hold();
    m_controller->start(true);
    // The pool starts the worker in its own time. The changes below must arrive while the poll is
    // really in flight to show that they start no second one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_poll.calls == 1; }, kWaitMs));
    m_controller->configurationChanged(QNetworkConfiguration());
    m_controller->configurationAdded(QNetworkConfiguration());

    // A result that arrives after stop changes nothing and restarts no timer.
    m_controller->stop(false);
    m_controller->configurationChanged(QNetworkConfiguration());
    m_poll.release();
    finishPoll();
    EXPECT_EQ(m_poll.calls, 1);
    EXPECT_TRUE(reports().isEmpty());
    EXPECT_FALSE(m_controller->pollingTimer().isActive());
}

TEST_F(NetworkControllerTest, AddedConfigurationsAndServerAnswersFromElsewhere)
{
    m_controller->start(false);
    m_controller->serverIsAvailable(); // disconnected: reported without a request
    EXPECT_EQ(reports(), QList<bool>{true});
    EXPECT_EQ(m_poll.calls, 0);

    // The odd interval makes the reset to 60000 visible. No events are processed before the next
    // call, so the short timer cannot fire and start a poll.
    m_controller->startPollingTimer(5);
    EXPECT_EQ(m_controller->pollingTimer().interval(), 5);
    m_controller->serverIsAvailable(); // connected: only the timer restarts, with the usual interval
    EXPECT_EQ(reports(), QList<bool>{true});
    EXPECT_EQ(m_controller->pollingTimer().interval(), 60000);

    m_controller->configurationAdded(QNetworkConfiguration()); // connected: nothing
    EXPECT_EQ(m_poll.calls, 0);
    pollOnce(DVRequestStatus::NetworkError);
    m_poll.answer = DVRequestStatus::Success;
    m_controller->configurationAdded(QNetworkConfiguration()); // disconnected: checks
    finishPoll();
    // One poll from pollOnce and one from the added configuration. The three reports are true,
    // false and true.
    EXPECT_EQ(m_poll.calls, 2);
    EXPECT_EQ(m_reports->count(), 3);

    m_controller->stop(false);
    m_controller->serverIsAvailable();
    EXPECT_EQ(m_reports->count(), 3);
}

TEST_F(NetworkControllerTest, AProxyAskingForCredentialsIsUnreachable)
{
    m_controller->start(false);
    // Unlike Forbidden, this answer comes from the proxy and says nothing about the server, so it
    // counts as false. The flag follows the latest poll and is cleared by the next Success.
    pollOnce(DVRequestStatus::ProxyAuthenticationRequired);
    EXPECT_EQ(reports(), QList<bool>{false});
    EXPECT_TRUE(m_controller->isProxyAuthenticationRequired());
    pollOnce(DVRequestStatus::Success);
    EXPECT_FALSE(m_controller->isProxyAuthenticationRequired());
}

// The real server poll through the proxy named by the system's settings (http_proxy), a loopback
// proxy that demands credentials.
TEST_F(NetworkControllerTest, TheServerPollGoesThroughTheSystemProxy)
{
    QTcpServer proxy;
    ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost));
    int requests = 0;
    QObject::connect(&proxy, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = proxy.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &requests] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                ++requests;
                socket->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                              "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n");
            });
            // Deletion is deferred because the socket is still emitting its own signal here.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    const QByteArray previous = qgetenv("http_proxy");
    qputenv("http_proxy", QString("http://127.0.0.1:%1").arg(proxy.serverPort()).toUtf8());
    // Names under .invalid never resolve, so an answer can only have come through the proxy.
    m_config->setSyncUrl("http://service.invalid/");

    NetworkController controller(m_config, NetworkController::PollFunction(), false);
    QSignalSpy reports(&controller, &NetworkController::networkConnectionStateChanged);
    controller.start(true);
    const bool reported = QTest::qWaitFor([&] { return reports.count() == 1; }, kWaitMs);
    // The environment is put back before the assertions, since a failed ASSERT returns at once and
    // would leave the proxy set for later tests. A null value means the variable was unset, which
    // differs from set but empty.
    if (previous.isNull())
        qunsetenv("http_proxy");
    else
        qputenv("http_proxy", previous);
    ASSERT_TRUE(reported);
    EXPECT_FALSE(reports.at(0).at(0).toBool());
    EXPECT_TRUE(controller.isProxyAuthenticationRequired());
    EXPECT_GE(requests, 1);
}

} // namespace
