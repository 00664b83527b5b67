#pragma once

#include "app/common/AppConfig.h"
#include "components/updateCheckController/UpdateCheckTypes.h"
#include "core/auth/RequestResult.h"
#include "dovaris/DVRequestStatus.h"
#include "event/HistoryEvent.h"

#include <QFutureWatcher>
#include <functional>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class AboutDialog;
class AddEmailDialog;
class AppRefreshController;
class BrandingInterface;
class ClientConfig;
class ClientTrayIcon;
class ContactsWatcher;
class EventRelay;
class FeatureChecker;
class FeatureHelper;
class FileSystemRootFolderManager;
class FsWatcher;
class GetLinkActionInterface;
class LocalUpdatesController;
class LoginWidget;
class MakePrivateConfirmationDialog;
class NetworkController;
class NotifyController;
class ProfileChecker;
class ProfileHandler;
class RefreshState;
class RemoteChangesDetectionController;
class SelectiveSyncManager;
class SettingsPanel;
class SyncNotificationProxy;
class SyncTagServiceInterface;
class TermsAndConditionsDialog;
class UpdateCheckController;
class ValidationService;
class VerifyEmailDialog;
class UpgradeManager;
class ProfileFieldsHelper;

namespace Nembrik {
class DVMediaRequestManager;
}

namespace KEP {
class AuthenticationRequestHandler;
class CoreFactory;
class CoreUtils;
} // namespace KEP

/// Routes Qt's own diagnostics into the program log.
void myLogHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

/*
 * The hub of the desktop application: owns every controller, service and window and runs the
 * program's state machine. The effects on other parts go through the protected virtual
 * operations, so the state machine can be driven with recording doubles.
 */
class AppController : public QObject
{
    Q_OBJECT
public:
    /// Makes the web login window. The browser engine lives in a library of its own: the program
    /// that links it sets the factory; without one, web-login brands get the password window.
    using WebLoginFactory = std::function<LoginWidget *(const BrandingInterface *, KEP::AuthenticationRequestHandler *,
                                                        ClientConfig *, std::unique_ptr<Nembrik::DVMediaRequestManager>,
                                                        std::unique_ptr<ProfileFieldsHelper>)>;
    static void setWebLoginFactory(WebLoginFactory factory);

    enum AppState {
        Startup = 0,
        Logout = 1,
        Offline = 2,
        OfflineSyncDisabled = 3,
        Online = 4,
        OnlineSyncDisabled = 5,
        DriveUnavailable = 6
    };
    static QString stateText(int state);

    AppController(const BrandingInterface *branding, std::unique_ptr<StartupActionsManager> startupActions);
    ~AppController() override;

    bool init();
    AppState state() const { return m_state; }
    bool isSyncDisabled() const { return m_syncDisabled; }

    void changeToOfflineSyncDisabledState();
    void changeToOnlineSyncDisabledState();
    void stopUserDependedServices();
    void stopLocalChangesCheck();
    /// How long handleQuit waits for a cancelled pass before the sync process is ended.
    void setQuitWaitLimit(int msecs) { m_quitWaitLimit = msecs; }

signals:
    void appInitialized();
    void stopUserServicesInMainThread();
    void stopLocalChangesCheckInMainThread();
    void rootFolderMoved(bool result);
    void showLoginDialog();

public slots:
    void handleQuit();
    void activateAppUI();
    void networkStatusChanged(bool isConnected);
    void run();
    void changeToLogoutState();
    void changeToOfflineState();
    void changeToOnlineState();
    void changeToDriveUnavailableState();
    void aboutToQuit();
    void refreshStart();
    void refreshCancel();
    void refreshStarted();
    void refreshCompleted(int exitCode);
    void refreshAborted();
    void performLogout();
    /// A logout because the service refused the session (a password changed elsewhere, a
    /// revoked login): the login window then says so and offers the same user name.
    void logoutRefusedSession();
    void showGetLinkDialog(QString path);
    void showMakePrivateDialog(QString path);
    void moveToRootFolderAction(QStringList filesPath);
    void showSettingsDialog();
    void onLogoutRequestCompleted(KEP::RequestResult result);
    void updatePackageAvailable(UpdatePackageInfo updatePackageInfo);
    void disableSyncing();
    void enableSyncing();
    virtual bool restoreRootFolder();
    void forceFirstSync(std::vector<std::string> selectedFolders);
    void showTermsAndConditionsDialog();
    void moveRootFolder(QString destFolder);
    virtual void stopUserDependedServicesImpl();
    virtual void stopLocalChangesCheckImpl();

protected:
    /// Constructs nothing but the state; for doubles that supply every effect themselves.
    struct Bare {};
    AppController(Bare, const BrandingInterface *branding, ClientConfig *config);

    void closeWidgets();
    /// The services by the state left, for Offline and the two sync-disabled states.
    void adjustServicesLeaving(AppState left);
    void performLogoutSteps();
    virtual void setupUserDependedServices();
    virtual void startLocalChangesCheck();
    void setupSyncTagService();
    void setupToolsActionListener();
    void setupNotificationController();
    void setupRemoteChangesDetection();
    void setupValidationService();
    void setupProfileChecker();
    void setupFeatureChecker();
    std::unique_ptr<SelectiveSyncManager> createSelectiveSyncManager();

    // Effects on the other parts.
    virtual void startNetworkChecker(bool checkNow);
    virtual void stopNetworkChecker(bool reportNextResult);
    virtual void startPollers();   // remote changes and validation, when they exist
    virtual void stopPollers();
    virtual void blockLocalChanges(bool block);
    virtual void blockRemoteChanges(bool block);
    virtual void discardPendingChanges();
    virtual void notifyState(AppState state);
    virtual void notifyProxyAuthError();
    virtual bool isProxyAuthenticationRequired() const;
    virtual void startOnlineTasks();
    virtual void startAccountChecks(); // profile and feature checks, when they exist
    virtual Nembrik::DVRequestStatus pollServerOnce();
    /// What follows the online tasks: the pollers, the account checks and a pass.
    void onlineTasksFinished();
    virtual void serverIsAvailable();
    virtual bool isRefreshRunning();
    virtual void startRefreshProcess();
    virtual void cancelRefreshProcess();
    virtual void setRefreshListener(bool listening);
    virtual void afterPassSuccess();   // quota notice
    virtual void performUpdateCheck();
    virtual bool readConfig();
    virtual void saveConfig();
    /// Runs the login window; true when a login was accepted and stored.
    virtual bool execLoginWindow();
    /// The web login for OAuth2, else the password window with the stored user name.
    LoginWidget *createLoginDialog();
    /// Stores the contacts choice of a login: off without the feature; the brand's default when
    /// nothing was chosen yet and the default contacts folder could be stored.
    void storeContactsChoice();

    const BrandingInterface *m_branding;
    ClientConfig *m_config;
    RefreshState *m_refreshState = nullptr;
    std::unique_ptr<KEP::CoreFactory> m_coreFactory;
    std::unique_ptr<KEP::CoreUtils> m_coreUtils;
    std::unique_ptr<KEP::AuthenticationRequestHandler> m_authHandler;
    ClientTrayIcon *m_trayIcon = nullptr;
    AboutDialog *m_aboutDialog = nullptr;
    SettingsPanel *m_settingsPanel = nullptr;
    GetLinkActionInterface *m_getLinkAction = nullptr;
    MakePrivateConfirmationDialog *m_makePrivateDialog = nullptr;
    TermsAndConditionsDialog *m_termsDialog = nullptr;
    AddEmailDialog *m_addEmailDialog = nullptr;
    VerifyEmailDialog *m_verifyEmailDialog = nullptr;
    std::unique_ptr<AppRefreshController> m_refreshController;
    std::unique_ptr<NetworkController> m_networkController;
    std::unique_ptr<NotifyController> m_notifyController;
    std::unique_ptr<LocalUpdatesController> m_localUpdatesController;
    std::unique_ptr<FsWatcher> m_fsWatcher;
    std::unique_ptr<ContactsWatcher> m_contactsWatcher;
    std::unique_ptr<EventRelay> m_syncListener;
    std::unique_ptr<SyncNotificationProxy> m_syncTagProxy;
    std::unique_ptr<SyncTagServiceInterface> m_syncTagService;
    std::unique_ptr<EventRelay> m_toolsListener;
    std::unique_ptr<RemoteChangesDetectionController> m_remoteChangesController;
    std::unique_ptr<ValidationService> m_validationService;
    std::unique_ptr<ProfileChecker> m_profileChecker;
    std::unique_ptr<ProfileHandler> m_profileHandler;
    std::unique_ptr<FeatureChecker> m_featureChecker;
    std::unique_ptr<FeatureHelper> m_featureHelper;
    AppState m_state = Startup;
    std::unique_ptr<StartupActionsManager> m_startupActions;
    std::unique_ptr<FileSystemRootFolderManager> m_rootFolderManager;
    std::unique_ptr<UpdateCheckController> m_updateCheckController;
    bool m_updateChecked = false;
    std::unique_ptr<UpgradeManager> m_upgradeManager;
    bool m_syncDisabled = false;
    QFutureWatcher<KEP::RequestResult> m_logoutWatcher;
    QString m_logoutReason;       // shown by the next login window, then cleared
    std::string m_logoutUsername; // the user name that the next login window offers when none is stored
    QFutureWatcher<void> m_onlineTasksWatcher;
    bool m_userServicesUp = false;
    int m_quitWaitLimit = 30000;
};
