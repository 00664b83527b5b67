// The application controller with every effect on the other parts recorded in order instead of
// performed, for driving its state machine through its slots.
#pragma once

#include "components/appcontroller/AppController.h"
#include "components/upgradeManager/UpgradeManager.h"
#include "core/CoreFactory.h"

#include <memory>
#include <string>
#include <vector>

// Most overrides only append a text to effects, so a test can compare the exact order of calls,
// while the public fields choose what the queries answer. isProxyAuthenticationRequired,
// isRefreshRunning and readConfig answer without recording, so being asked leaves no trace in the
// list.
class RecordingController : public AppController
{
public:
    using Effects = std::vector<std::string>;

    explicit RecordingController(ClientConfig *config, const BrandingInterface *branding = nullptr)
        : AppController(Bare{}, branding, config)
    {
    }

    // Assigns the state directly: the jump itself records no "notify:" entry or other effect.
    void force(AppState state) { m_state = state; }
    void setUpdateChecked() { m_updateChecked = true; }
    // startOnlineTasks only records, so the test itself has to report the end of the tasks.
    void finishOnlineTasks() { onlineTasksFinished(); }
    void useUpgradeManager(std::unique_ptr<UpgradeManager> manager) { m_upgradeManager = std::move(manager); }
    /// The server side that the real login window needs (realLoginWindow).
    void useCoreFactory() { m_coreFactory = std::make_unique<KEP::CoreFactory>(*m_config); }

    // Nothing in this class empties the list; to check a single step, clear it before that step.
    Effects effects;
    bool loginAccepted = true;
    bool realLoginWindow = false; // the real login window instead of the answer loginAccepted
    bool proxyAuthRequired = false;
    // Changed by the test alone: recording "pass.start" or "pass.cancel" leaves it as it is.
    bool passRunning = false;
    bool restorable = true;
    /// The poll's answer; with realPoll the server is polled for it.
    Nembrik::DVRequestStatus pollAnswer = Nembrik::DVRequestStatus::Success;
    bool realPoll = false;

    // The comma operator records first and then yields restorable, so a failed restore is listed
    // too.
    bool restoreRootFolder() override { return record("restore"), restorable; }
    void stopUserDependedServicesImpl() override { record("stopServices"); }
    void stopLocalChangesCheckImpl() override { record("stopLocal"); }

protected:
    void setupUserDependedServices() override { record("setup"); }
    void startLocalChangesCheck() override { record("startLocal"); }
    // The argument becomes part of the text: an immediate start gives "net.start(1)" and any other
    // "net.start(0)", which a comparison tells apart.
    void startNetworkChecker(bool now) override { record(now ? "net.start(1)" : "net.start(0)"); }
    void stopNetworkChecker(bool next) override { record(next ? "net.stop(1)" : "net.stop(0)"); }
    void startPollers() override { record("pollers.start"); }
    void stopPollers() override { record("pollers.stop"); }
    void blockLocalChanges(bool block) override { record(block ? "local.block" : "local.unblock"); }
    void blockRemoteChanges(bool block) override { record(block ? "remote.stop" : "remote.start"); }
    void discardPendingChanges() override { record("discard"); }
    void notifyState(AppState state) override { record("notify:" + stateText(state).toStdString()); }
    void notifyProxyAuthError() override { record("proxyNotice"); }
    bool isProxyAuthenticationRequired() const override { return proxyAuthRequired; }
    void startOnlineTasks() override { record("onlineTasks"); }
    void startAccountChecks() override { record("accountChecks"); }
    // "poll" is recorded before the answer is fetched, so with realPoll any effect the base call
    // causes comes after it in the list.
    Nembrik::DVRequestStatus pollServerOnce() override
    {
        record("poll");
        return realPoll ? AppController::pollServerOnce() : pollAnswer;
    }
    void serverIsAvailable() override { record("serverAvailable"); }
    bool isRefreshRunning() override { return passRunning; }
    void startRefreshProcess() override { record("pass.start"); }
    void cancelRefreshProcess() override { record("pass.cancel"); }
    void setRefreshListener(bool on) override { record(on ? "listener.on" : "listener.off"); }
    void afterPassSuccess() override { record("quotaNotice"); }
    void performUpdateCheck() override { record("updateCheck"); }
    // Reports success without reading anything, so the configuration given to the constructor
    // stays as the test prepared it.
    bool readConfig() override { return true; }
    void saveConfig() override { record("save"); }
    // "login" is recorded once per call, whether the login is then accepted or refused. With
    // realLoginWindow set, call useCoreFactory first.
    bool execLoginWindow() override
    {
        record("login");
        return realLoginWindow ? AppController::execLoginWindow() : loginAccepted;
    }

private:
    void record(const std::string &effect) { effects.push_back(effect); }
};
