// The application controller's state machine, driven through its slots with every effect on the
// other parts recorded in order.

#include "CoreTestConfig.h"
#include "WaitUntil.h"

#include "appcontroller/RecordingController.h"
#include "event/SyncStatusEvent.h"

#include <QCoreApplication>

#include <functional>
#include <string>
#include <vector>

namespace {

using Effects = RecordingController::Effects;

using State = AppController::AppState;

// One row of the transition table: the state to force, the call to make and what must hold
// afterwards. Effects are compared as an ordered list, so a missing, an extra or a swapped effect
// fails the row.
struct Transition
{
    const char *name;
    State from;
    std::function<void(RecordingController &)> event;
    State to;
    Effects effects;
};

// Hands out controllers that work on the fixture's configuration. That configuration lasts for the
// whole test, longer than a single controller, so the loops set the values they depend on before
// each case.
class AppControllerTest : public CoreConfigTest
{
protected:
    std::unique_ptr<RecordingController> make(State from)
    {
        // A new controller for each case begins with its own list of effects. Forcing the state
        // must leave no entry there, or the rows that expect an empty list would fail.
        auto controller = std::make_unique<RecordingController>(m_config);
        controller->force(from);
        return controller;
    }
};

// The start of a pass, in order: the other sources of work are stopped or blocked before
// pass.start, which comes last. Around a pass the net entries carry 0; after a setup and at logout
// they carry 1.
const Effects kPassStart{"listener.on", "net.stop(0)", "local.block", "pollers.stop", "save", "pass.start"};
// The end of a pass. It holds the counterpart of each of the first four entries of kPassStart, in
// another order.
const Effects kTail{"listener.off", "local.unblock", "pollers.start", "net.start(0)"};

// Joins the parts in the order given, so that the expectation for a whole pass can be put together
// from the constants above and single effects.
Effects concat(std::initializer_list<Effects> parts)
{
    Effects all;
    for (const Effects &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

// Forces a state, fires one event and compares the new state and the effects. The rows with an
// empty list show what a state must ignore, such as a network report in Startup or Logout, or a
// second connected report while already online.
TEST_F(AppControllerTest, TransitionTable)
{
    auto connected = [](RecordingController &c) { c.networkStatusChanged(true); };
    auto lost = [](RecordingController &c) { c.networkStatusChanged(false); };
    // The flag has to be set before the report, because it is looked at while the loss is handled.
    // From Online it adds proxyNotice at the end; when already offline the report changes nothing
    // and no notice appears.
    auto lostBehindProxy = [](RecordingController &c) {
        c.proxyAuthRequired = true;
        c.networkStatusChanged(false);
    };
    auto disable = [](RecordingController &c) { c.disableSyncing(); };
    auto enable = [](RecordingController &c) { c.enableSyncing(); };
    // A refused login keeps the controller in Logout. With an accepted one, changeToLogoutState
    // goes on through setup to Offline, as the login accepted row shows.
    auto logout = [](RecordingController &c) {
        c.loginAccepted = false;
        c.changeToLogoutState();
    };

    // Losing the network or disabling in Online stops the local side and the pollers before the
    // notification. Reaching Online starts the local side, notifies and then runs the online
    // tasks. From DriveUnavailable, a connection or a disable goes through setup and net.start(1)
    // first. A logout includes stopLocal when it begins in Online, but not from Offline or
    // DriveUnavailable.
    const std::vector<Transition> table{
        {"offline, connected", State::Offline, connected, State::Online, {"startLocal", "notify:Online", "onlineTasks"}},
        {"online, connected again", State::Online, connected, State::Online, {}},
        {"online, network lost", State::Online, lost, State::Offline, {"stopLocal", "pollers.stop", "notify:Offline"}},
        {"online, lost while the proxy asks", State::Online, lostBehindProxy, State::Offline,
         {"stopLocal", "pollers.stop", "notify:Offline", "proxyNotice"}},
        {"offline, lost while the proxy asks", State::Offline, lostBehindProxy, State::Offline, {}},
        {"logout ignores a leftover report", State::Logout, connected, State::Logout, {}},
        {"startup ignores a report", State::Startup, lost, State::Startup, {}},
        {"online, disable", State::Online, disable, State::OnlineSyncDisabled,
         {"save", "stopLocal", "pollers.stop", "save", "notify:Online with Sync Disabled"}},
        {"offline, disable", State::Offline, disable, State::OfflineSyncDisabled,
         {"save", "save", "notify:Offline with Sync Disabled"}},
        {"online sync-disabled, enable", State::OnlineSyncDisabled, enable, State::Online,
         {"save", "startLocal", "notify:Online", "onlineTasks"}},
        {"offline sync-disabled, enable", State::OfflineSyncDisabled, enable, State::Offline,
         {"save", "notify:Offline"}},
        {"offline sync-disabled, connected", State::OfflineSyncDisabled,
         [](RecordingController &c) {
             // The loop has just set syncing to enabled, so the setting is switched off here to
             // agree with the forced state. The effects of this preparation are dropped, which
             // leaves those of the network report.
             c.disableSyncing();
             c.effects.clear();
             c.networkStatusChanged(true);
         },
         State::OnlineSyncDisabled, {"save", "notify:Online with Sync Disabled"}},
        {"drive unavailable, connected", State::DriveUnavailable, connected, State::Online,
         {"setup", "net.start(1)", "startLocal", "notify:Online", "onlineTasks"}},
        {"drive unavailable, disable", State::DriveUnavailable, disable, State::OfflineSyncDisabled,
         {"save", "setup", "net.start(1)", "save", "notify:Offline with Sync Disabled"}},
        {"enter drive unavailable", State::Online, [](RecordingController &c) { c.changeToDriveUnavailableState(); },
         State::DriveUnavailable, {"notify:Drive Unavailable"}},
        {"online, logout, window closed", State::Online, logout, State::Logout,
         {"net.stop(1)", "stopLocal", "notify:Logout", "login"}},
        {"offline, logout, window closed", State::Offline, logout, State::Logout,
         {"net.stop(1)", "notify:Logout", "login"}},
        {"drive unavailable, logout", State::DriveUnavailable, logout, State::Logout,
         {"net.stop(1)", "notify:Logout", "login"}},
        {"logout, logout again", State::Logout, logout, State::Logout, {}},
        {"logout, login accepted", State::Startup,
         [](RecordingController &c) { c.changeToLogoutState(); }, State::Offline,
         {"notify:Logout", "login", "setup", "net.start(1)", "notify:Offline"}},
        {"online tasks end in a pass", State::Online, [](RecordingController &c) { c.finishOnlineTasks(); },
         State::Online, concat({{"pollers.start", "accountChecks"}, kPassStart})},
        {"online tasks after the state changed", State::Offline,
         [](RecordingController &c) { c.finishOnlineTasks(); }, State::Offline, {}},
        {"no pass outside online", State::OnlineSyncDisabled, [](RecordingController &c) { c.refreshStart(); },
         State::OnlineSyncDisabled, {}},
        {"no second start during a pass", State::Online,
         [](RecordingController &c) {
             // With a pass under way refreshStart must do nothing, not even the steps that come
             // before pass.start.
             c.passRunning = true;
             c.refreshStart();
         },
         State::Online, {}},
    };
    for (const Transition &t : table) {
        SCOPED_TRACE(t.name);
        // Rows that disable syncing leave the setting in the shared configuration, and the next
        // row would begin with it.
        m_config->setSyncDisabled(false);
        std::unique_ptr<RecordingController> controller = make(t.from);
        t.event(*controller);
        EXPECT_EQ(controller->state(), t.to);
        EXPECT_EQ(controller->effects, t.effects);
    }
}

// Runs the controller from Startup and checks where the stored login leads. Offline is reached
// with both the login and the marker set; the cases that lack one of them end in Logout and ask
// for a login.
TEST_F(AppControllerTest, RunDecidesBetweenLoginAndOffline)
{
    struct Case
    {
        const char *name;
        bool loggedIn, marker;
        Nembrik::DVRequestStatus poll;
        State to;
        Effects effects;
    } cases[] = {
        {"logged in, marker", true, true, Nembrik::DVRequestStatus::Success, State::Offline,
         {"poll", "setup", "net.start(1)", "notify:Offline"}},
        // The marker absent: the stored login does not count.
        {"logged in, no marker", true, false, Nembrik::DVRequestStatus::Success, State::Logout,
         {"notify:Logout", "login"}},
        {"not logged in", false, true, Nembrik::DVRequestStatus::Success, State::Logout, {"notify:Logout", "login"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_config->setLoggedIn(c.loggedIn);
        m_config->setLoggedInEnd(c.marker);
        // A known session id makes it visible afterwards whether the start cleared it.
        m_config->setSessionId("session");
        std::unique_ptr<RecordingController> controller = make(State::Startup);
        // Keeps the Logout cases where they are; an accepted login would carry them on to Offline.
        controller->loginAccepted = false;
        controller->run();
        EXPECT_EQ(controller->state(), c.to);
        EXPECT_EQ(controller->effects, c.effects);
        // Without the marker the session id is cleared, while a missing login alone leaves it in
        // place. The successful start is not checked for this.
        if (!c.marker || !c.loggedIn)
            EXPECT_EQ(m_config->getSessionId(), c.marker ? "session" : "");
    }
}

// Ends a pass with each status and compares what follows. All cases but the lost root resume the
// paused work with kTail, and those that remain in Online then report serverAvailable. After a
// network or proxy error the controller goes offline before the tail runs.
TEST_F(AppControllerTest, PassStatusTable)
{
    using S = Nembrik::SyncStatusEvent;
    struct Case
    {
        const char *name;
        int status;
        // The answer to the attempt to restore the root folder. It matters for
        // RootFolderUnavailable: true leads to a new pass, false to DriveUnavailable, where
        // nothing is resumed.
        bool restorable;
        State to;
        Effects effects;
    } cases[] = {
        {"success", S::Success, true, State::Online, concat({{"quotaNotice"}, kTail, {"serverAvailable"}})},
        {"generic error", S::GenericError, true, State::Online,
         concat({{"serverAvailable", "discard"}, kTail, {"serverAvailable"}})},
        {"client quota", S::ClientQuotaExceeded, true, State::Online,
         concat({{"serverAvailable", "discard"}, kTail, {"serverAvailable"}})},
        {"network error", S::NetworkError, true, State::Offline,
         concat({{"stopLocal", "pollers.stop", "notify:Offline", "discard"}, kTail})},
        {"proxy error", S::ProxyAuthError, true, State::Offline,
         concat({{"stopLocal", "pollers.stop", "notify:Offline", "discard", "proxyNotice"}, kTail})},
        {"cancelled", S::Cancelled, true, State::Online,
         concat({{"discard", "quotaNotice"}, kTail, {"serverAvailable"}})},
        {"root restorable: a new pass", S::RootFolderUnavailable, true, State::Online,
         concat({{"restore"}, kTail, {"serverAvailable"}, kPassStart})},
        {"root lost", S::RootFolderUnavailable, false, State::DriveUnavailable,
         {"restore", "notify:Drive Unavailable", "discard"}},
        {"root cache error: first sync and a new pass", S::RootFolderCacheError, true, State::Online,
         concat({kTail, {"serverAvailable"}, kPassStart})},
        {"fatal error", S::FatalError, true, State::Online, concat({kTail, {"serverAvailable"}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Not zero, so that the reset after a root cache error can be seen.
        m_config->setLastFsSyncTime(1000);
        std::unique_ptr<RecordingController> controller = make(State::Online);
        // Marks the update check as done. Otherwise the success case would end with an extra
        // updateCheck entry.
        controller->setUpdateChecked();
        controller->restorable = c.restorable;
        controller->refreshCompleted(c.status);
        // Without this the cases that end in kPassStart would be compared before those effects are
        // recorded.
        QCoreApplication::processEvents(); // a new pass is posted
        EXPECT_EQ(controller->state(), c.to);
        EXPECT_EQ(controller->effects, c.effects);
        if (c.status == S::RootFolderCacheError)
            EXPECT_EQ(m_config->getLastFsSyncTime(), 0);
    }
}

// Two successes on one controller: updateCheck follows the effects of the first and is not
// repeated after the second. setUpdateChecked is not called here, so the check is still due.
TEST_F(AppControllerTest, FirstSuccessfulPassChecksForUpdatesOnce)
{
    RecordingController controller(m_config);
    controller.force(State::Online);
    controller.refreshCompleted(Nembrik::SyncStatusEvent::Success);
    controller.refreshCancel(); // nothing runs: a success
    const Effects pass = concat({{"quotaNotice"}, kTail, {"serverAvailable"}});
    EXPECT_EQ(controller.effects, concat({pass, {"updateCheck"}, pass}));
}

// Disabling during a pass takes effect in two steps. disableSyncing saves and cancels the pass
// while the state stays Online; the change to OnlineSyncDisabled comes when the cancelled pass
// reports its status.
TEST_F(AppControllerTest, DisablingDuringAPassCancelsAndEndsSyncDisabled)
{
    RecordingController controller(m_config);
    controller.force(State::Online);
    controller.setUpdateChecked();
    // Without a running pass the same call leaves Online at once, as the transition table shows.
    controller.passRunning = true;
    controller.disableSyncing();
    EXPECT_EQ(controller.effects, (Effects{"save", "pass.cancel"}));
    EXPECT_EQ(controller.state(), State::Online);
    // The pass counts as ended before its status arrives, and the cleared list then holds the
    // second step alone.
    controller.passRunning = false;
    controller.effects.clear();
    controller.refreshCompleted(Nembrik::SyncStatusEvent::Cancelled);
    EXPECT_EQ(controller.state(), State::OnlineSyncDisabled);
    // The usual end of a pass comes first and starts the pollers; the change of state then stops
    // them. The order decides that they end up stopped.
    EXPECT_EQ(controller.effects,
              concat({{"discard", "quotaNotice"}, kTail, {"serverAvailable"},
                      {"stopLocal", "pollers.stop", "save", "notify:Online with Sync Disabled"}}));
    EXPECT_TRUE(m_config->isSyncDisabled());
}

// A rejected credential ends in Logout with the stored login cleared. Nothing from kTail is
// expected, so the paused pollers and network checks are not started again for an account that is
// logged out.
TEST_F(AppControllerTest, InvalidCredentialLogsOutAndResumesNothing)
{
    RecordingController controller(m_config);
    controller.force(State::Online);
    controller.loginAccepted = false;
    controller.refreshCompleted(Nembrik::SyncStatusEvent::InvalidCredential);
    // The logout may finish after refreshCompleted has returned, so the state is polled before the
    // effects are compared.
    ASSERT_TRUE(TestWait::waitUntil([&]() { return controller.state() == State::Logout; }));
    EXPECT_EQ(controller.effects, (Effects{"stopServices", "net.stop(1)", "stopLocal", "notify:Logout", "login"}));
    EXPECT_FALSE(m_config->isLoggedIn());
}

// A pass can report after the user has logged out. Of kTail just listener.off remains: unblocking
// the local changes or starting the pollers would bring work back without a login.
TEST_F(AppControllerTest, PassOutlivingALogoutResumesNoPoller)
{
    RecordingController controller(m_config);
    controller.force(State::Logout);
    controller.refreshCompleted(Nembrik::SyncStatusEvent::Success);
    EXPECT_EQ(controller.effects, (Effects{"quotaNotice", "listener.off"}));
    controller.effects.clear();
    // Cancelling with no pass running takes the path of a success and has to respect Logout in the
    // same way.
    controller.refreshCancel(); // nothing runs
    EXPECT_EQ(controller.effects, (Effects{"quotaNotice", "listener.off"}));
    EXPECT_EQ(controller.state(), State::Logout);
}
