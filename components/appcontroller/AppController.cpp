/*
 * Steers the desktop client through its states and its sync passes. init() builds the long-lived
 * helpers and queues run(), which picks Logout or Offline; reports of the network controller then
 * move the program between Offline and Online. The changeTo methods start or stop services
 * according to the state being left and keep the new one in m_state. A pass begins in
 * refreshStart, which silences the change detectors, and ends in refreshCompleted, which maps the
 * exit code to the next step and wakes them again. Slow server requests run on the thread pool and
 * come back through future watchers.
 */
#include "components/appcontroller/AppController.h"

#include "eventRelay/QLocalServerEventRelay.h"
#include "eventRelay/SyncEngineJsonMessageHandler.h"
#include "eventRelay/ToolsActionMessageHandler.h"
#include "app/common/BrandingInterface.h"
#include "components/ValidationService/ValidationService.h"
#include "components/accountchecks/FeatureChecker.h"
#include "components/accountchecks/FeatureHelper.h"
#include "components/accountchecks/ProfileChecker.h"
#include "components/accountchecks/ProfileFieldsHelper.h"
#include "components/accountchecks/ProfileHandler.h"
#include "components/contactsWatcher/ContactsWatcher.h"
#include "components/fswatcher/FsWatcher.h"
#include "components/fswatcher/LocalUpdatesController.h"
#include "components/networkcontroller/NetworkController.h"
#include "components/notifycontroller/NotifyController.h"
#include "components/notifycontroller/SyncNotificationProxy.h"
#include "components/outlook/OutlookConnector.h"
#include "components/refreshcontroller/AppRefreshController.h"
#include "components/refreshcontroller/RefreshState.h"
#include "components/remoteUpdatesPollController/RemoteChangesDetectionController.h"
#include "components/rootfolder/FileSystemRootFolderManager.h"
#include "components/rootfolder/MoveToDrive.h"
#include "components/selectiveSyncManager/SelectiveSyncManager.h"
#include "components/syncTagService/SyncTagServiceInterface.h"
#include "components/syncTagService/SyncTagServiceWin.h"
#include "sync/validation/ValidationStatusHandler.h"
#include "components/updateCheckController/UpdateCheckController.h"
#include "components/upgradeManager/UpgradeManager.h"
#include "core/ClientConfig.h"
#include "core/CoreFactory.h"
#include "core/CoreUtils.h"
#include "core/auth/AuthenticationRequestHandler.h"
#include "core/selectiveSync/SelectiveSyncDataHandler.h"
#include "sync/pass/FileSystemSyncManagerInterface.h"
#include "core/syncTagStatus/SyncTagStatusProviderInterface.h"
#include "core/toolsOptions/ToolsOptionsProvider.h"
#include "dovaris/DVMediaRequestManager.h"
#include "event/SyncStatusEvent.h"
#include "sapi/FeatureRequestManager.h"
#include "sapi/profile/ProfileRequestManager.h"
#include "auth/UserCredentials.h"
#include "sync/scan/LocalScanner.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "widgets/dialogs/AboutDialog.h"
#include "widgets/dialogs/MakePrivateConfirmationDialog.h"
#include "widgets/dialogs/MsgBox.h"
#include "widgets/dialogs/ProxyAuthDialog.h"
#include "widgets/emailValidation/AddEmailDialog.h"
#include "widgets/emailValidation/VerifyEmailDialog.h"
#include "widgets/historyWidget/DateTimeFormatter.h"
#include "widgets/login/LoginDialog.h"
#include "widgets/settings/SettingsPanel.h"
#include "widgets/sharingtools/GetLinkAction.h"
#include "widgets/termsAndConditions/TermsAndConditionsDialog.h"
#include "widgets/trayicon/ClientTrayIcon.h"
#include "widgets/wizards/FirstRunWizard.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>

#include <cstdlib>
#include <utility>

// Sends Qt's own messages to the program's log, whichever thread they come from. The source
// context is dropped, and a fatal message is logged as an error before the process aborts.
void myLogHandler(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    const std::string text = msg.toStdString();
    switch (type) {
    case QtDebugMsg:
        LOG(DEBUG) << text;
        break;
    case QtWarningMsg:
        LOG(WARNING) << text;
        break;
    case QtCriticalMsg:
        LOG(ERROR) << text;
        break;
    case QtFatalMsg:
        LOG(ERROR) << text;
        abort();
    case QtInfoMsg:
        LOG(INFO) << text;
        break;
    }
}

QString AppController::stateText(int state)
{
    switch (state) {
    case Startup:
        return "Startup";
    case Logout:
        return "Logout";
    case Offline:
        return "Offline";
    case OfflineSyncDisabled:
        return "Offline with Sync Disabled";
    case Online:
        return "Online";
    case OnlineSyncDisabled:
        return "Online with Sync Disabled";
    case DriveUnavailable:
        return "Drive Unavailable";
    default:
        return "Undefined";
    }
}

// The part of the construction that needs neither widgets nor the core factory; the public
// constructor delegates to it and adds the rest. The sync flag is taken from the configuration,
// where a null configuration counts as sync enabled.
AppController::AppController(Bare, const BrandingInterface *branding, ClientConfig *config)
    : m_branding(branding), m_config(config)
{
    m_refreshState = new RefreshState(false, this);
    m_syncDisabled = m_config && m_config->isSyncDisabled();
    // Queued, so run() starts from the event loop after init() has returned. It may open modal
    // dialogs, which would otherwise block init() in the middle of start-up.
    connect(this, &AppController::appInitialized, this, &AppController::run, Qt::QueuedConnection);
    connect(&m_onlineTasksWatcher, &QFutureWatcher<void>::finished, this, &AppController::onlineTasksFinished);
    // The watcher belongs to this object, so the result of the logout is handled on this object's
    // thread although the request ran in the pool.
    connect(&m_logoutWatcher, &QFutureWatcher<KEP::RequestResult>::finished, this,
            [this]() { onLogoutRequestCompleted(m_logoutWatcher.result()); });
}

AppController::AppController(const BrandingInterface *branding, std::unique_ptr<StartupActionsManager> startupActions)
    : AppController(Bare{}, branding,
                    ClientConfig::getInstance(AppConfig::getAppContext(branding), AppConfig::getAuthType(branding)))
{
    m_coreFactory = std::make_unique<KEP::CoreFactory>(*m_config);
    m_trayIcon = new ClientTrayIcon(m_branding, m_config, this);
    m_aboutDialog = new AboutDialog(m_branding);
    // The callback reads m_authHandler when it is called, not now: the handler is created only in
    // init(). Until then a logout from the panel reports GenericError.
    m_settingsPanel = new SettingsPanel(m_branding, *m_refreshState, m_config, [this]() {
        performLogoutSteps();
        return m_authHandler ? m_authHandler->logout() : KEP::RequestResult::GenericError;
    });
    m_termsDialog = new TermsAndConditionsDialog(m_branding, m_config, m_coreFactory->getMediaRequestManager());
    m_addEmailDialog = new AddEmailDialog(m_branding, m_config, m_coreFactory->getMediaRequestManager());
    m_verifyEmailDialog = new VerifyEmailDialog(m_branding, m_config, m_coreFactory->getMediaRequestManager());
    m_refreshController = std::make_unique<AppRefreshController>(m_config);
    m_refreshController->setContactsFolderSetter(&setDefaultOutlookContactsFolder);
    m_profileHandler = std::make_unique<ProfileHandler>(
        m_branding, m_config, std::make_unique<ProfileFieldsHelper>(m_coreFactory->getProfileRequestManager()));
    m_featureHelper = std::make_unique<FeatureHelper>();
    m_startupActions = std::move(startupActions);
    m_rootFolderManager = createRootFolderManager(m_branding, m_config);
    m_updateCheckController = std::make_unique<UpdateCheckController>(*m_config, m_branding);
    m_upgradeManager = createUpgradeManager(m_branding);

    // Queued connections copy their arguments into an event, which Qt can do only for types its
    // meta-type system knows, so these are registered before such signals are connected.
    qRegisterMetaType<KEP::RequestResult>("KEP::RequestResult");
    qRegisterMetaType<std::vector<std::string>>("std::vector<std::string>");
    qRegisterMetaType<Nembrik::HistoryEvent>("Nembrik::HistoryEvent");
    m_config->setClientVersion(m_branding->getVersion().toStdString());
    if (m_startupActions)
        m_startupActions->canProceed();
    // The handler is global to the process: from here on Qt messages of all threads and libraries
    // go through it.
    qInstallMessageHandler(myLogHandler);

    connect(m_trayIcon, &ClientTrayIcon::showAboutDialog, m_aboutDialog, &AboutDialog::show);
    // The queued requests of the tray run from the event loop, after the tray's own handler has
    // returned, so a state change or a modal dialog does not run inside the menu's code.
    connect(m_trayIcon, &ClientTrayIcon::startRefreshAction, this, &AppController::refreshStart, Qt::QueuedConnection);
    connect(m_trayIcon, &ClientTrayIcon::cancelRefreshAction, this, &AppController::refreshCancel, Qt::QueuedConnection);
    connect(m_trayIcon, &ClientTrayIcon::disableSyncAction, this, &AppController::disableSyncing, Qt::QueuedConnection);
    connect(m_trayIcon, &ClientTrayIcon::enableSyncAction, this, &AppController::enableSyncing, Qt::QueuedConnection);
    connect(m_trayIcon, &ClientTrayIcon::showSettings, this, &AppController::showSettingsDialog);
    connect(m_trayIcon, &ClientTrayIcon::showGetLinkDialog, this, &AppController::showGetLinkDialog);
    // The tray's signal brings no path, so an empty one stands for a request without a chosen
    // file.
    connect(m_trayIcon, &ClientTrayIcon::showGetLink, this, [this]() { showGetLinkDialog(QString()); },
            Qt::DirectConnection);
    connect(m_refreshController.get(), &AppRefreshController::refreshStarted, this, &AppController::refreshStarted,
            Qt::QueuedConnection);
    connect(m_refreshController.get(), &AppRefreshController::refreshCompleted, this,
            &AppController::refreshCompleted);
    connect(m_refreshController.get(), &AppRefreshController::refreshAborted, this, &AppController::refreshAborted,
            Qt::QueuedConnection);
    connect(m_settingsPanel, &SettingsPanel::loggedOut, this, &AppController::changeToLogoutState);
    connect(m_settingsPanel, &SettingsPanel::refreshCancelRequest, this, &AppController::refreshCancel,
            Qt::QueuedConnection);
    connect(m_settingsPanel, &SettingsPanel::refreshRequest, this, &AppController::refreshStart, Qt::QueuedConnection);
    connect(m_settingsPanel, &SettingsPanel::moveRootFolder, this, &AppController::moveRootFolder,
            Qt::QueuedConnection);
    connect(this, &AppController::rootFolderMoved, m_settingsPanel, &SettingsPanel::rootFolderMoved,
            Qt::QueuedConnection);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppController::aboutToQuit);
    connect(m_trayIcon, &ClientTrayIcon::quitAction, this, &AppController::handleQuit);
    // Blocking and queued: the emitting thread sleeps until the slot has run on this object's
    // thread. Emitting it from that same thread would deadlock, which is why the two stop methods
    // compare threads first.
    connect(this, &AppController::stopUserServicesInMainThread, this, &AppController::stopUserDependedServicesImpl,
            Qt::BlockingQueuedConnection);
    connect(this, &AppController::stopLocalChangesCheckInMainThread, this, &AppController::stopLocalChangesCheckImpl,
            Qt::BlockingQueuedConnection);
}

AppController::~AppController()
{
    // Both pool tasks work with bare pointers, one to the configuration and one to the
    // authentication handler, so they have to end before anything is taken down.
    m_logoutWatcher.waitForFinished();
    m_onlineTasksWatcher.waitForFinished();
    delete m_makePrivateDialog;
    delete m_getLinkAction;
    // The checkers go early, and their destructors wait for a running request. The remaining
    // helpers follow before the things they point to: the services before the notification
    // controller they are connected to, and that one before the tray icon it was built with.
    m_featureChecker.reset();
    m_profileChecker.reset();
    m_validationService.reset();
    m_remoteChangesController.reset();
    m_toolsListener.reset();
    m_syncTagService.reset();
    m_syncListener.reset();
    m_fsWatcher.reset();
    m_contactsWatcher.reset();
    m_localUpdatesController.reset();
    m_notifyController.reset();
    m_networkController.reset();
    m_refreshController.reset();
    delete m_verifyEmailDialog;
    delete m_addEmailDialog;
    delete m_termsDialog;
    delete m_settingsPanel;
    delete m_aboutDialog;
    delete m_trayIcon;
    m_trayIcon = nullptr;
}

// Second stage of start-up, to be called once after construction. False means that the
// configuration is missing or unreadable; nothing has been wired then and run() is not scheduled,
// so the caller has to end the program. The state is still Startup when it returns true, because
// run() waits in the event queue.
bool AppController::init()
{
    if (!m_config || !m_config->read()) {
        LOG(ERROR) << "Unable to read client config";
        return false;
    }
    m_authHandler = m_coreFactory->getAuthenticationHandler();
    // This has to come before the dialogs are connected below, because two of those connections
    // take the notification controller as receiver.
    setupNotificationController();

    m_localUpdatesController = std::make_unique<LocalUpdatesController>();
    connect(m_localUpdatesController.get(), &LocalUpdatesController::refreshRequest, this,
            &AppController::refreshStart, Qt::QueuedConnection);

    // Without the brand's contacts feature the watcher stays null, and the other methods test the
    // pointer for that. The user's own switch is read at each request, so changing it takes effect
    // without a new connection.
    if (m_branding->isContactsFeatureEnabled()) {
        m_contactsWatcher = std::make_unique<ContactsWatcher>(AppConfig::getContactsPipeName(m_branding));
        connect(m_contactsWatcher.get(), &ContactsWatcher::refreshRequest, this, [this]() {
            if (m_config->isContactsSyncEnabled())
                refreshStart();
        }, Qt::QueuedConnection);
    }

    connect(m_updateCheckController.get(), &UpdateCheckController::updatePackageAvailable, this,
            &AppController::updatePackageAvailable);
    m_updateCheckController->start();

    // The reports of this controller are what moves the program between Offline and Online. It is
    // created here but starts checking only when a state with a logged-in user is entered.
    m_networkController = std::make_unique<NetworkController>(m_config);
    connect(m_networkController.get(), &NetworkController::networkConnectionStateChanged, this,
            &AppController::networkStatusChanged, Qt::QueuedConnection);

    m_termsDialog->setWindowModality(Qt::ApplicationModal);
    // Accepting the terms starts a pass at once, since the one that ran into the refusal could not
    // finish its work. Rejecting them, or a refused session, leads to the logout.
    connect(m_termsDialog, &TermsAndConditionsDialog::termsAndConditionsAccepted, this, &AppController::refreshStart,
            Qt::QueuedConnection);
    connect(m_termsDialog, &RequestDialog::requestRejected, this, &AppController::performLogout, Qt::QueuedConnection);
    connect(m_termsDialog, &RequestDialog::logoutRequest, this, &AppController::performLogout, Qt::QueuedConnection);
    connect(m_addEmailDialog, &AddEmailDialog::emailAddSuccess, m_notifyController.get(),
            &NotifyController::notifyAddEmailSuccess, Qt::QueuedConnection);
    connect(m_addEmailDialog, &RequestDialog::logoutRequest, this, &AppController::performLogout,
            Qt::QueuedConnection);
    connect(m_verifyEmailDialog, &VerifyEmailDialog::verifyEmailSuccess, m_notifyController.get(),
            &NotifyController::notifyVerifyEmailSuccess, Qt::QueuedConnection);
    connect(m_verifyEmailDialog, &RequestDialog::logoutRequest, this, &AppController::performLogout,
            Qt::QueuedConnection);

    // Last step: the receivers of whatever run() triggers are in place by now.
    emit appInitialized();
    return true;
}

void AppController::setupNotificationController()
{
    // The controller gets the tray icon as a bare pointer, so it must be destroyed before the
    // icon.
    m_notifyController = std::make_unique<NotifyController>(m_trayIcon, m_branding, m_config,
                                                            std::make_unique<DateTimeFormatter>());
    NotifyController *notify = m_notifyController.get();
    connect(notify, &NotifyController::logoutRequest, this, &AppController::performLogout);
    connect(m_trayIcon, &ClientTrayIcon::updateQuotaRequest, notify, &NotifyController::updateQuota);

    // The handler is wired while it is still held here, and only then handed to the relay, which
    // owns it from then on. The connections stay valid, because the object itself does not move.
    // The relay is not started here: setRefreshListener does that around each pass.
    auto handler = std::make_unique<SyncEngineJsonMessageHandler>();
    connect(handler.get(), &SyncEngineJsonMessageHandler::syncStatusChanged, notify,
            &NotifyController::syncStatusChanged);
    connect(handler.get(), &SyncEngineJsonMessageHandler::syncSourceStatusChanged, notify,
            &NotifyController::syncSourceStatusChanged);
    connect(handler.get(), &SyncEngineJsonMessageHandler::sourceChangesRecieved, notify,
            &NotifyController::sourceChangesReceived);
    connect(handler.get(), &SyncEngineJsonMessageHandler::sourceItemStatusChanged, notify,
            &NotifyController::sourceItemStatusChanged);
    connect(handler.get(), &SyncEngineJsonMessageHandler::transportStatusChanged, notify,
            &NotifyController::transportStatusChanged);
    connect(handler.get(), &SyncEngineJsonMessageHandler::sourceItemExcluded, notify,
            &NotifyController::sourceItemExcluded);
    connect(handler.get(), &SyncEngineJsonMessageHandler::historyEventReceived, notify,
            &NotifyController::historyEventReceivedMessage);
    m_syncListener = std::make_unique<QLocalServerEventRelay>(AppConfig::getSyncNotificationServerName(m_branding),
                                                              std::move(handler));
}

// ---- states ----

void AppController::notifyState(AppState state)
{
    // Without a notification controller the state changes all the same, only without a visible
    // sign. Startup has no notification either and falls into the default branch.
    if (!m_notifyController)
        return;
    switch (state) {
    case Logout:
        m_notifyController->loggedOut();
        break;
    case Offline:
        m_notifyController->setOffline();
        break;
    case OfflineSyncDisabled:
        m_notifyController->setOfflineSyncDisabled();
        break;
    case Online:
        m_notifyController->setOnline();
        break;
    case OnlineSyncDisabled:
        m_notifyController->setOnlineSyncDisabled();
        break;
    case DriveUnavailable:
        m_notifyController->setDriveUnavailable();
        break;
    default:
        break;
    }
}

// The services by the state that is left, for Offline and the two sync-disabled states.
static bool needsUserServices(AppController::AppState left)
{
    // From Offline, Online and the two sync-disabled states the services are already up and are
    // kept. Drive Unavailable counts as a state that needs them although it keeps its old set, and
    // setupUserDependedServices replaces such a leftover set.
    return left == AppController::Startup || left == AppController::Logout ||
           left == AppController::DriveUnavailable;
}

// Must run before m_state changes, with the state being left. Logout to Offline, for example,
// builds the services and starts the network checker with an immediate check; Online to Offline
// only stops the file watching and the pollers; Offline to Offline with Sync Disabled needs
// neither.
void AppController::adjustServicesLeaving(AppState left)
{
    if (needsUserServices(left)) {
        setupUserDependedServices();
        startNetworkChecker(true);
    } else if (left == Online) {
        stopLocalChangesCheck();
        stopPollers();
    }
}

void AppController::changeToOfflineState()
{
    // The user's choice to disable sync goes first, so callers can ask for Offline without testing
    // the flag themselves.
    if (m_syncDisabled) {
        changeToOfflineSyncDisabledState();
        return;
    }
    if (m_state == Offline) {
        LOG(DEBUG) << "App is already in " << stateText(m_state).toStdString()
                   << " status: discarding change status request";
        return;
    }
    LOG(INFO) << "Entering Offline state from " << stateText(m_state).toStdString();
    adjustServicesLeaving(m_state);
    notifyState(Offline);
    // The state is stored last, because the steps above still work with the one being left.
    m_state = Offline;
}

void AppController::changeToOfflineSyncDisabledState()
{
    if (m_state == OfflineSyncDisabled) {
        LOG(DEBUG) << "App is already in " << stateText(m_state).toStdString()
                   << " status: discarding change status request";
        return;
    }
    LOG(INFO) << "Entering Offline with Sync Disabled state from " << stateText(m_state).toStdString();
    adjustServicesLeaving(m_state);
    // The callers set m_syncDisabled before they come here. Entering the state is what copies the
    // flag into the configuration and saves it.
    m_config->setSyncDisabled(m_syncDisabled);
    saveConfig();
    notifyState(OfflineSyncDisabled);
    m_state = OfflineSyncDisabled;
}

void AppController::changeToOnlineSyncDisabledState()
{
    // Without this test a repeated network report would save the configuration and notify the user
    // again each time.
    if (m_state == OnlineSyncDisabled) {
        LOG(DEBUG) << "App is already in " << stateText(m_state).toStdString()
                   << " status: discarding change status request";
        return;
    }
    LOG(INFO) << "Entering Online with Sync Disabled state from " << stateText(m_state).toStdString();
    adjustServicesLeaving(m_state);
    m_config->setSyncDisabled(m_syncDisabled);
    saveConfig();
    notifyState(OnlineSyncDisabled);
    m_state = OnlineSyncDisabled;
}

// Enters Online, or its sync-disabled twin when the user has switched sync off. From Offline only
// the local watching has to be started, since the services and the network checker already run.
// The pollers and the first pass are left to onlineTasksFinished, after the quota request.
void AppController::changeToOnlineState()
{
    if (m_syncDisabled) {
        changeToOnlineSyncDisabledState();
        return;
    }
    if (m_state == Online) {
        LOG(DEBUG) << "App is already in online status discarding change status request";
        return;
    }
    LOG(INFO) << "Entering Online state from " << stateText(m_state).toStdString();
    if (needsUserServices(m_state)) {
        setupUserDependedServices();
        startNetworkChecker(true);
    }
    // Needed from every other state, because leaving Online had removed the file watcher. It also
    // lifts the block on local change requests.
    startLocalChangesCheck();
    if (m_contactsWatcher)
        m_contactsWatcher->start();
    notifyState(Online);
    // Set before the background task starts: onlineTasksFinished gives up unless the state is
    // Online.
    m_state = Online;
    startOnlineTasks();
}

void AppController::startOnlineTasks()
{
    // The task captures the configuration pointer and not the controller, so it touches no other
    // field from the pool thread. The destructor waits for it.
    ClientConfig *config = m_config;
    m_onlineTasksWatcher.setFuture(QtConcurrent::run([config]() { KEP::CoreUtils::updateQuota(*config); }));
}

void AppController::onlineTasksFinished()
{
    // The state may have changed while the quota was fetched (logout, network loss): the
    // services may be gone, and the pollers run only in Online.
    if (m_state != Online)
        return;
    // refreshStart silences the pollers again for the time of the pass, and refreshCompleted wakes
    // them. They are started first so that they also run if the pass is not started.
    startPollers();
    startAccountChecks();
    refreshStart();
}

// Both pointers are null while no user services are up. A checker whose earlier request still runs
// drops the new one, so calling this often does not pile up requests.
void AppController::startAccountChecks()
{
    if (m_profileChecker)
        m_profileChecker->performRequest();
    if (m_featureChecker)
        m_featureChecker->performRequest();
}

Nembrik::DVRequestStatus AppController::pollServerOnce()
{
    return KEP::CoreUtils::pollServer(*m_config);
}

// Leaves the user services and the file watcher as they are. refreshStart had blocked local
// changes and stopped the pollers and the network checker before the pass that ended here, and
// refreshCompleted does not resume them for this state. moveRootFolder offers the way out by
// creating a new root.
void AppController::changeToDriveUnavailableState()
{
    LOG(INFO) << "Entering Drive Unavailable state from " << stateText(m_state).toStdString();
    notifyState(DriveUnavailable);
    m_state = DriveUnavailable;
}

// Closes the windows, stops the detection and asks for a new login. The user services are not
// stopped here: performLogoutSteps does that before this method is reached from a logout. The call
// returns only when the login window is closed.
void AppController::changeToLogoutState()
{
    if (m_state == Logout) {
        LOG(DEBUG) << "App is already in " << stateText(m_state).toStdString()
                   << " status: discarding change status request";
        return;
    }
    LOG(INFO) << "Entering Logout state from " << stateText(m_state).toStdString();
    // From Startup no window is open and the network checker has not been started, so both steps
    // are skipped; the file watcher exists only when Online is left.
    const AppState left = m_state;
    if (left != Startup) {
        closeWidgets();
        stopNetworkChecker(true);
    }
    if (left == Online)
        stopLocalChangesCheck();
    notifyState(Logout);
    // Must be set before the login window opens. Its exec() runs a nested event loop in which late
    // network reports, pass requests and refused sessions still arrive, and their handlers turn
    // away because they see Logout.
    m_state = Logout;
    LOG(INFO) << "Opening login dialog";
    // A brand's default address only fills a gap; an address already in the configuration stays.
    if (m_branding && m_config->getSyncUrl().empty())
        m_config->setSyncUrl(m_branding->getDefaultServerUrl().toStdString());
    // A successful login enters Offline and not Online: that builds the services and starts an
    // immediate network check, whose report then leads to Online. A false result means that the
    // program has been asked to quit.
    if (execLoginWindow())
        changeToOfflineState();
}

namespace {
AppController::WebLoginFactory &webLoginFactory()
{
    // Created at the first call, so the factory can be set before any controller exists and
    // independent of the order in which static objects are initialised.
    static AppController::WebLoginFactory factory;
    return factory;
}
} // namespace

void AppController::setWebLoginFactory(WebLoginFactory factory)
{
    webLoginFactory() = std::move(factory);
}

// Returns a new login window, which execLoginWindow deletes. The web window is used only when the
// handler speaks OAuth2 and a factory has been set; otherwise the password window serves as the
// fallback.
LoginWidget *AppController::createLoginDialog()
{
    auto fieldsHelper = std::make_unique<ProfileFieldsHelper>(m_coreFactory->getProfileRequestManager());
    if (m_authHandler && m_authHandler->isOAuth2()) {
        if (webLoginFactory())
            return webLoginFactory()(m_branding, m_authHandler.get(), m_config, m_coreFactory->getMediaRequestManager(),
                                     std::move(fieldsHelper));
        LOG(WARNING) << "Web login is not available: using the password login window";
    }
    Nembrik::UserCredentials stored;
    stored.username = m_config->getUsername();
    // After a refused session the stored name may be gone with the rest of the login data, so the
    // name kept by logoutRefusedSession fills the field again.
    if (stored.username.empty())
        stored.username = m_logoutUsername;
    return new LoginDialog(m_branding, stored, m_authHandler.get(), m_config, m_coreFactory->getMediaRequestManager(),
                           std::move(fieldsHelper));
}

// Settles the contacts setting at login. Without the brand's feature it is forced off; a choice
// already made stays untouched; otherwise the brand's default decides.
void AppController::storeContactsChoice()
{
    if (!m_branding->isContactsFeatureEnabled()) {
        m_config->setContactsSyncEnabled(false);
        return;
    }
    if (m_config->isContactsSyncConfigured())
        return;
    // The Outlook folder is set only when the brand enables contacts sync by default, as the
    // second operand is skipped otherwise. If setting it fails, contacts sync is stored as
    // disabled.
    if (m_branding->isContactsSyncEnabledByDefault() && setDefaultOutlookContactsFolder(*m_config)) {
        LOG(INFO) << "Contacts sync configured";
        m_config->setContactsSyncEnabled(true);
    } else {
        LOG(INFO) << "Contacts sync disabled";
        m_config->setContactsSyncEnabled(false);
    }
}

// Runs the login modally and, for a new user, the first-run wizard. It returns true only after the
// choices have been written to the configuration and saved; in the other cases it has already
// asked the program to quit.
bool AppController::execLoginWindow()
{
    LoginWidget *login = createLoginDialog();
    // The reason is taken out as it is shown, so it does not appear again at a later, ordinary
    // logout.
    if (!m_logoutReason.isEmpty())
        login->showStatus(std::exchange(m_logoutReason, QString()));
    // createLoginDialog has already read the name, so it can be cleared; it serves one login
    // window only.
    m_logoutUsername.clear();
    // For as long as the window is open, activateAppUI can bring it up through this signal. The
    // connection is undone before the window is deleted.
    QMetaObject::Connection raise = connect(this, &AppController::showLoginDialog, login, &LoginWidget::show);
    login->setModal(true);
    const int result = login->exec();
    disconnect(raise);
    bool accepted = false;
    if (result == QDialog::Accepted) {
        const bool keep = login->keepLoggedIn();
        const std::vector<std::string> remoteFolders = login->getRemoteFolders();
        bool ok = true;
        // A returning user keeps the root folder and folder selection of the configuration; the
        // wizard sets them for a new one.
        if (login->isNewUser()) {
            LOG(INFO) << "Show wizard for first run";
            FirstRunWizard wizard(m_branding, m_config, AppConfig::getDefaultRootFolder(m_branding), remoteFolders,
                                  m_rootFolderManager.get(), m_coreFactory->getLocalScanner());
            wizard.exec();
            // An empty path means that the wizard ended without a root folder. There is nothing to
            // sync into then, so the login is not recorded and the program quits.
            if (wizard.getRootFolderPath().empty()) {
                LOG(ERROR) << "Root folder path not set after first wun wizard, quitting...";
                QCoreApplication::quit();
                ok = false;
            } else {
                m_config->setRootFolderPath(wizard.getRootFolderPath());
                m_config->setSelectedFolders(wizard.getSelectedFolders());
            }
        }
        if (ok) {
            storeContactsChoice();
            m_config->setFirstRun(false);
            m_config->setLoggedIn(true);
            // This flag decides about the next start. With keep false, run() finds it unset,
            // clears the session id and the validation key and opens the login again; with keep
            // true the session is used further.
            m_config->setLoggedInEnd(keep);
            m_config->setLastLoggedInUser(m_config->getUserId());
            saveConfig();
            accepted = true;
        }
    } else {
        LOG(INFO) << "Login dialog closed by the user, quitting...";
        QCoreApplication::quit();
    }
    // The window's answers have been copied above, so it can go on all paths, including the two
    // that quit.
    delete login;
    return accepted;
}

void AppController::networkStatusChanged(bool isConnected)
{
    LOG(DEBUG) << "Network status changed: " << (isConnected ? 1 : 0);
    // Leftover poller reports must not leave Logout (only the login does) or Startup.
    if (m_state == Logout || m_state == Startup)
        return;
    if (isConnected) {
        changeToOnlineState();
        return;
    }
    // Worked out before the state changes, because the condition looks at the state being left.
    // The proxy message thus comes when the connection is lost and not at each later report: a
    // second failure in Offline gives false here, and changeToOfflineState discards it as well.
    const bool proxyError =
        m_state != Offline && m_state != OfflineSyncDisabled && isProxyAuthenticationRequired();
    changeToOfflineState();
    if (proxyError)
        notifyProxyAuthError();
}

void AppController::disableSyncing()
{
    LOG(INFO) << "Sync disabled by user";
    m_syncDisabled = true;
    saveConfig();
    // While a pass runs, only its cancellation is asked for. The state changes when the pass ends:
    // refreshCompleted sees m_syncDisabled and moves to the matching sync-disabled state.
    if (isRefreshRunning()) {
        cancelRefreshProcess();
        return;
    }
    if (m_state == Online || m_state == OnlineSyncDisabled)
        changeToOnlineSyncDisabledState();
    else
        changeToOfflineSyncDisabledState();
}

void AppController::enableSyncing()
{
    LOG(INFO) << "Sync enabled by user";
    // The flag has to be cleared before the state methods are called, since both would otherwise
    // lead back to a sync-disabled state.
    m_syncDisabled = false;
    m_config->setSyncDisabled(false);
    saveConfig();
    if (m_state == Online || m_state == OnlineSyncDisabled)
        changeToOnlineState();
    else
        changeToOfflineState();
}

// ---- start-up and services ----

void AppController::run()
{
    // A session that the user did not want to keep ends here at the next start: the session id and
    // validation key are emptied, and the test below then leads to the login.
    if (!m_config->isLoggedInEnd()) {
        m_config->setLoggedIn(false);
        m_config->setLoggedInEnd(false);
        m_config->setSessionId("");
        m_config->setValidationKey("");
    }
    if (!m_config->isLoggedIn()) {
        changeToLogoutState();
        return;
    }
    // A single poll on the calling thread, made only to learn whether a proxy wants credentials
    // before the services start. Other failures are not handled here, as the network checker will
    // meet them too.
    Nembrik::DVRequestStatus status = pollServerOnce();
    if (status == Nembrik::DVRequestStatus::ProxyAuthenticationRequired) {
        ProxyAuthDialog dialog(m_branding);
        if (dialog.exec() == QDialog::Accepted) {
            m_config->setProxyUsername(dialog.getUsername());
            m_config->setProxyPassword(dialog.getPassword());
            // The user gets one attempt at the dialog. If the proxy still refuses the new
            // credentials, the start goes on and the error is shown at the end.
            status = pollServerOnce();
        }
    }
    // Offline is entered even when the poll succeeded. It builds the services and starts the
    // network checker with an immediate check, and that report brings the program Online.
    changeToOfflineState();
    // Comes after the state change, because entering Offline sends its own notification, which
    // would otherwise replace the proxy error.
    if (status == Nembrik::DVRequestStatus::ProxyAuthenticationRequired)
        notifyProxyAuthError();
}

void AppController::setupUserDependedServices()
{
    // A set left over (Drive Unavailable keeps its services) goes first: two sets would poll
    // twice and fight over the listeners' names.
    if (m_userServicesUp)
        stopUserDependedServicesImpl();
    LOG(INFO) << "Setting up user depended services";
    // Remembered separately from the state, because Drive Unavailable is left with the services
    // still up while Logout is left without them.
    m_userServicesUp = true;
    m_coreUtils = m_coreFactory->getCoreUtils();
    m_trayIcon->setToolsOptionsProvider(m_coreFactory->getToolsOptionsProvider());
    if (m_notifyController) {
        m_notifyController->resetOneTimeWarnings();
        m_notifyController->setupHistoryStore();
    }
    // The remote changes controller must be built first: the profile and feature checkers connect
    // to its signals. The pollers created here stay idle until startPollers.
    setupRemoteChangesDetection();
    setupValidationService();
    setupSyncTagService();
    setupToolsActionListener();
    m_rootFolderManager->setup();
    setupProfileChecker();
    setupFeatureChecker();
}

// Builds the poller that watches the server and routes its findings: changes ask for a pass, a
// finished poll tells the network controller that the server is there, and refused sessions or
// terms lead to logout and dialog.
void AppController::setupRemoteChangesDetection()
{
    m_remoteChangesController = std::make_unique<RemoteChangesDetectionController>(
        m_coreFactory->getRemoteChangesProvider(), m_branding->getRemoteChangesPollInterval());
    RemoteChangesDetectionController *remote = m_remoteChangesController.get();
    // Queued, so the pass is prepared from the event loop. refreshStart stops this very
    // controller, which should not happen inside its own signal.
    connect(remote, &RemoteChangesDetectionController::refreshRequest, this, &AppController::refreshStart,
            Qt::QueuedConnection);
    if (m_networkController)
        connect(remote, &RemoteChangesDetectionController::pollingFinished, m_networkController.get(),
                &NetworkController::serverIsAvailable);
    connect(remote, &RemoteChangesDetectionController::logoutRequest, this, &AppController::logoutRefusedSession,
            Qt::QueuedConnection);
    connect(remote, &RemoteChangesDetectionController::tAndCRequest, this,
            &AppController::showTermsAndConditionsDialog, Qt::QueuedConnection);
    if (m_notifyController)
        connect(remote, &RemoteChangesDetectionController::updatedItemAtPath, m_notifyController.get(),
                &NotifyController::itemShared, Qt::QueuedConnection);
}

void AppController::setupValidationService()
{
    m_validationService = std::make_unique<ValidationService>(m_coreFactory->getValidationStatusHandler(), 10);
    // A refused session takes the same way here as from the remote poller. Whichever reports first
    // starts the logout, and logoutRefusedSession drops the others.
    connect(m_validationService.get(), &ValidationService::logoutRequest, this, &AppController::logoutRefusedSession,
            Qt::QueuedConnection);
    if (m_notifyController)
        connect(m_validationService.get(), &ValidationService::historyEventReceived, m_notifyController.get(),
                &NotifyController::historyEventReceived, Qt::QueuedConnection);
}

void AppController::setupSyncTagService()
{
    LOG(INFO) << "Setting sync tag service message handler";
    // The proxy passes sync progress on to the tag service. It is connected while the smart
    // pointer still holds it and released to the service below; when the service goes, the proxy
    // and its connections go with it.
    m_syncTagProxy = std::make_unique<SyncNotificationProxy>();
    if (m_notifyController) {
        NotifyController *notify = m_notifyController.get();
        SyncNotificationProxy *proxy = m_syncTagProxy.get();
        connect(notify, &NotifyController::sourceSyncStarted, proxy, &SyncNotificationProxy::syncStarted);
        connect(notify, &NotifyController::itemTransferStarted, proxy, &SyncNotificationProxy::itemBegunTransfer);
        connect(notify, &NotifyController::itemTransferEnded, proxy, &SyncNotificationProxy::itemEndTransfer);
        connect(notify, &NotifyController::syncEnded, proxy, &SyncNotificationProxy::syncEnded);
        connect(notify, &NotifyController::firstSyncEnded, proxy, &SyncNotificationProxy::fullUpdate);
        connect(notify, &NotifyController::updateSyngTagForItem, proxy, &SyncNotificationProxy::updateSharedItemAtPath);
    }
    // The root path is read once for the service and its status provider, so a changed root takes
    // effect only when the services are built again, as moveRootFolder does.
    const std::string root = m_config->getRootFolderPath();
    // The service owns the status provider and the proxy.
    m_syncTagService = createSyncTagService(AppConfig::getSyncTagServerName(m_branding),
                                            m_coreFactory->getSyncTagStatusProvider(root).release(),
                                            m_syncTagProxy.release(), root,
                                            AppConfig::getSyncTagChangesServerName(m_branding));
    // A failed start is logged and nothing more: the other services are still set up and syncing
    // works without the tags.
    if (!m_syncTagService || !m_syncTagService->start())
        LOG(ERROR) << "Error starting sync tag query service";
}

void AppController::setupToolsActionListener()
{
    std::unique_ptr<ToolsActionMessageHandler> handler =
        ToolsActionMessageHandlerFactory::createMessageHandler(m_coreFactory->getToolsOptionsProvider());
    // The listener takes the handler over further down; this pointer stays good for the
    // connections because only the ownership moves.
    ToolsActionMessageHandler *h = handler.get();
    if (m_notifyController) {
        // The end of a sync and a newly shared item can both change which tools apply to a file,
        // so either one refreshes the options.
        connect(m_notifyController.get(), &NotifyController::syncEnded, h, &ToolsActionMessageHandler::updateToolsOptions);
        connect(m_notifyController.get(), &NotifyController::itemShared, h,
                &ToolsActionMessageHandler::updateToolsOptions);
    }
    connect(h, &ToolsActionMessageHandler::getLinkAction, this, &AppController::showGetLinkDialog);
    connect(h, &ToolsActionMessageHandler::notifyMoveTo, this, &AppController::moveToRootFolderAction,
            Qt::QueuedConnection);
    connect(h, &ToolsActionMessageHandler::makePrivateAction, this, &AppController::showMakePrivateDialog);
    LOG(INFO) << "Tools action listener init";
    m_toolsListener =
        ToolsActionListenerFactory::createListener(AppConfig::getToolsServiceServerName(m_branding), std::move(handler));
    // As with the tag service, a listener that cannot start costs only its own functions and does
    // not stop the set-up.
    if (!m_toolsListener || !m_toolsListener->start())
        LOG(ERROR) << "Error starting tools action listener service";
}

// Needs setupRemoteChangesDetection to have run, since the poller's profileChanged signal triggers
// the check. The answer then goes from the checker to the profile handler, which picks the dialog.
// The handler outlives the checker, which is built anew with each set of services.
void AppController::setupProfileChecker()
{
    m_profileChecker = std::make_unique<ProfileChecker>(m_coreFactory->getMediaRequestManager());
    ProfileChecker *checker = m_profileChecker.get();
    ProfileHandler *handler = m_profileHandler.get();
    connect(m_remoteChangesController.get(), &RemoteChangesDetectionController::profileChanged, checker,
            &ProfileChecker::performRequest, Qt::QueuedConnection);
    connect(checker, &ProfileChecker::logoutRequest, this, &AppController::logoutRefusedSession, Qt::QueuedConnection);
    connect(checker, &ProfileChecker::profileChanged, handler, &ProfileHandler::profileChanged);
    connect(handler, &ProfileHandler::termsNotAccepted, this, &AppController::showTermsAndConditionsDialog,
            Qt::QueuedConnection);
    // The connections below keep the two e-mail dialogs from being open together. A missing
    // address closes the verify dialog and shows the add dialog, an unvalidated or pending one
    // does the reverse, and a valid one closes both.
    connect(handler, &ProfileHandler::emailValid, m_addEmailDialog, &QWidget::close, Qt::QueuedConnection);
    connect(handler, &ProfileHandler::emailNotYetValidated, m_addEmailDialog, &QWidget::close, Qt::QueuedConnection);
    connect(handler, &ProfileHandler::emailPendingValidation, m_addEmailDialog, &QWidget::close, Qt::QueuedConnection);
    connect(handler, &ProfileHandler::emailMissing, m_addEmailDialog, &RaiseDialog::show, Qt::QueuedConnection);
    connect(handler, &ProfileHandler::emailValid, m_verifyEmailDialog, &QWidget::close, Qt::QueuedConnection);
    connect(handler, &ProfileHandler::emailMissing, m_verifyEmailDialog, &QWidget::close, Qt::QueuedConnection);
    connect(handler, &ProfileHandler::emailNotYetValidated, m_verifyEmailDialog, &VerifyEmailDialog::showVerifyEmail,
            Qt::QueuedConnection);
    connect(handler, &ProfileHandler::emailPendingValidation, m_verifyEmailDialog,
            &VerifyEmailDialog::showResendEmail, Qt::QueuedConnection);
}

// Needs the remote changes controller as well. The fetched list ends in the feature helper, which
// the get-link action later asks, so a feature counts as inactive until the first check has
// succeeded.
void AppController::setupFeatureChecker()
{
    m_featureChecker = std::make_unique<FeatureChecker>(
        std::make_unique<Sapi::FeatureRequestManager>(m_coreFactory->getMediaRequestManager()));
    connect(m_remoteChangesController.get(), &RemoteChangesDetectionController::featureChanged,
            m_featureChecker.get(), &FeatureChecker::performRequest, Qt::QueuedConnection);
    connect(m_featureChecker.get(), &FeatureChecker::featureChanged, m_featureHelper.get(),
            &FeatureHelper::featuresChanged);
    connect(m_featureChecker.get(), &FeatureChecker::logoutRequest, this, &AppController::logoutRefusedSession,
            Qt::QueuedConnection);
}

// Can be called from any thread and returns when the services are gone. Off the main thread it
// waits for the main thread's event loop to do the work, so the main thread must not be waiting
// for the caller at that moment.
void AppController::stopUserDependedServices()
{
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        stopUserDependedServicesImpl();
    else
        emit stopUserServicesInMainThread();
}

// The actual teardown, on the main thread only. A repeated call finds the pointers empty, so the
// callers need not know whether a set is up: the quit after an upgrade, for instance, comes
// through here twice.
void AppController::stopUserDependedServicesImpl()
{
    LOG(INFO) << "Stopping up user depended services";
    m_userServicesUp = false;
    if (m_rootFolderManager)
        m_rootFolderManager->teardown();
    m_remoteChangesController.reset();
    m_validationService.reset();
    // Waits for a running profile request. The remembered address is then forgotten, so that the
    // next user, or the same one after a new login, is notified again.
    m_profileChecker.reset();
    if (m_profileHandler)
        m_profileHandler->resetNotifiedEmail();
    m_featureChecker.reset();
    // The features belong to the account, so without this the next user would start with the list
    // of the previous one.
    if (m_featureHelper)
        m_featureHelper->clearFeatures();
    m_coreUtils.reset();
    if (m_notifyController)
        m_notifyController->closeHistoryStore();
    // The provider is withdrawn from the tray, which outlives the services;
    // setupUserDependedServices gives it a new one.
    if (m_trayIcon)
        m_trayIcon->setToolsOptionsProvider(nullptr);
    m_toolsListener.reset();
    m_syncTagService.reset();
    // Comes last, after the services that were built from the factory's parts have been destroyed.
    if (m_coreFactory)
        m_coreFactory->releaseSourcePluginManager();
}

void AppController::startLocalChangesCheck()
{
    LOG(INFO) << "Start local changes check";
    // A new watcher replaces an earlier one, so there is one at most, and it watches the root
    // folder that the configuration names now. After the root has moved, this has to be called
    // again.
    m_fsWatcher = std::make_unique<FsWatcher>();
    m_fsWatcher->addDirectory(QString::fromStdString(m_config->getRootFolderPath()));
    if (m_localUpdatesController) {
        LocalUpdatesController *local = m_localUpdatesController.get();
        connect(m_fsWatcher.get(), &FsWatcher::itemAdded, local, &LocalUpdatesController::itemAdded,
                Qt::QueuedConnection);
        connect(m_fsWatcher.get(), &FsWatcher::itemDeleted, local, &LocalUpdatesController::itemDeleted,
                Qt::QueuedConnection);
        connect(m_fsWatcher.get(), &FsWatcher::itemUpdated, local, &LocalUpdatesController::itemUpdated,
                Qt::QueuedConnection);
    }
    // Only now are change requests let through, when the watcher is connected to the controller.
    blockLocalChanges(false);
}

// Same scheme as stopUserDependedServices: directly on the main thread, otherwise a blocking
// signal, so that in both cases the watcher is gone on return.
void AppController::stopLocalChangesCheck()
{
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        stopLocalChangesCheckImpl();
    else
        emit stopLocalChangesCheckInMainThread();
}

void AppController::stopLocalChangesCheckImpl()
{
    LOG(INFO) << "Stopping local changes detection";
    // Removing the watcher cuts the source of new events; the block then holds back requests from
    // events that are already queued for the local updates controller.
    m_fsWatcher.reset();
    blockLocalChanges(true);
    if (m_contactsWatcher)
        m_contactsWatcher->stop();
}

// ---- effects ----

void AppController::startNetworkChecker(bool checkNow)
{
    if (m_networkController)
        m_networkController->start(checkNow);
}

void AppController::stopNetworkChecker(bool reportNextResult)
{
    if (m_networkController)
        m_networkController->stop(reportNextResult);
}

void AppController::startPollers()
{
    // Both pointers are null while no user is logged in, so a late call then starts nothing.
    if (m_remoteChangesController)
        m_remoteChangesController->start();
    if (m_validationService)
        m_validationService->start();
}

void AppController::stopPollers()
{
    if (m_remoteChangesController)
        m_remoteChangesController->stop();
    if (m_validationService)
        m_validationService->stop();
}

// Local and contacts change requests alike.
void AppController::blockLocalChanges(bool block)
{
    if (m_localUpdatesController) {
        if (block)
            m_localUpdatesController->blockRefreshRequests();
        else
            m_localUpdatesController->unblockRefreshRequests();
    }
    if (m_contactsWatcher) {
        if (block)
            m_contactsWatcher->blockRefreshRequests();
        else
            m_contactsWatcher->unblockRefreshRequests();
    }
}

// Unlike stopPollers this leaves the validation service alone. It is meant for a short pause, as
// during the upgrade question.
void AppController::blockRemoteChanges(bool block)
{
    if (!m_remoteChangesController)
        return;
    if (block)
        m_remoteChangesController->stop();
    else
        m_remoteChangesController->start();
}

void AppController::discardPendingChanges()
{
    if (m_localUpdatesController)
        m_localUpdatesController->discardPendingChanges();
    if (m_contactsWatcher)
        m_contactsWatcher->discardPendingChanges();
}

void AppController::notifyProxyAuthError()
{
    if (m_notifyController)
        m_notifyController->setProxyAuthError();
}

bool AppController::isProxyAuthenticationRequired() const
{
    return m_networkController && m_networkController->isProxyAuthenticationRequired();
}

void AppController::serverIsAvailable()
{
    if (m_networkController)
        m_networkController->serverIsAvailable();
}

bool AppController::isRefreshRunning()
{
    return m_refreshController && m_refreshController->isRefreshRunning();
}

void AppController::startRefreshProcess()
{
    if (m_refreshController)
        m_refreshController->startRefresh();
}

void AppController::cancelRefreshProcess()
{
    if (m_refreshController)
        m_refreshController->cancelRefresh();
}

// The relay receives the messages of the sync process, so it listens only around a pass. It is
// null until init() has set up the notifications.
void AppController::setRefreshListener(bool listening)
{
    if (!m_syncListener)
        return;
    if (listening)
        m_syncListener->start();
    else
        m_syncListener->stop();
}

void AppController::afterPassSuccess()
{
    if (m_notifyController)
        m_notifyController->notifyIfQuotaAboutToExceed();
}

void AppController::performUpdateCheck()
{
    if (m_updateCheckController)
        m_updateCheckController->performCheck();
}

bool AppController::readConfig()
{
    return m_config->read();
}

void AppController::saveConfig()
{
    m_config->save();
}

// ---- sync passes ----

void AppController::refreshStart()
{
    // Requests from the watchers, the pollers, the tray and the dialogs meet here, and those that
    // arrive outside Online are dropped, not kept. Entering Online starts a pass of its own, which
    // picks up what was missed.
    if (m_state != Online) {
        LOG(INFO) << "Skip refresh start because of app isn't in online state";
        return;
    }
    // A pass runs already: saving now could overwrite what the sync process stored.
    if (isRefreshRunning())
        return;
    LOG(INFO) << "Start sync notification listener";
    // The listener comes first, so the process finds it when it sends its first message.
    setRefreshListener(true);
    // The detectors rest during the pass. The pass itself changes files in the root folder, and
    // without the block those changes would ask for the next pass.
    stopNetworkChecker(false);
    blockLocalChanges(true);
    stopPollers();
    // The configuration is saved before the process starts, so it works with the current settings;
    // refreshCompleted reads the file back to take over what the process has stored.
    saveConfig();
    startRefreshProcess();
}

void AppController::refreshStarted()
{
    LOG(INFO) << "Refresh started";
    m_refreshState->setRefreshing(true);
}

// The common end of a pass. Besides the controller's signal, refreshAborted calls it when the
// process died and refreshCancel when no pass was running, so it must not assume that refreshStart
// came before.
void AppController::refreshCompleted(int exitCode)
{
    LOG(INFO) << "Refresh completed with status: " << Nembrik::syncStatusToString(exitCode);
    // Read first, because the steps below use the values: the quota display, the root path and the
    // selected folders may have been changed by the process.
    readConfig();
    if (m_notifyController)
        m_notifyController->updateQuota();
    m_refreshState->setRefreshing(false);

    // The switch only notes what is to follow: wentOffline suppresses the report that the server
    // is there, passAgain asks for another pass, and a false tail leaves the detectors silent
    // because the program is about to leave its state.
    bool wentOffline = false;
    bool passAgain = false;
    bool tail = true;
    switch (exitCode) {
    case Nembrik::SyncStatusEvent::Success:
        afterPassSuccess();
        break;
    case Nembrik::SyncStatusEvent::GenericError:
    case Nembrik::SyncStatusEvent::ServerQuotaExceeded:
    case Nembrik::SyncStatusEvent::ClientQuotaExceeded:
        // The pass failed for a reason other than the connection, so the server counts as
        // reachable. The gathered changes are dropped, so that they do not start the same failing
        // pass again as soon as the block is lifted.
        serverIsAvailable();
        discardPendingChanges();
        break;
    case Nembrik::SyncStatusEvent::InvalidCredential:
        LOG(INFO) << "Invalid credentials notification from sync process: performing logout!";
        // The logout runs in the background, and until it completes the state is still Online.
        // With tail false, no detector wakes up in between and starts a pass with the refused
        // session.
        logoutRefusedSession();
        tail = false;
        break;
    case Nembrik::SyncStatusEvent::NetworkError:
    case Nembrik::SyncStatusEvent::ProxyAuthError:
        // Done before the tail, which looks at the new state. The network checker resumed there is
        // what later brings the program back Online.
        changeToOfflineState();
        discardPendingChanges();
        wentOffline = true;
        if (exitCode == Nembrik::SyncStatusEvent::ProxyAuthError)
            notifyProxyAuthError();
        break;
    case Nembrik::SyncStatusEvent::Cancelled:
        discardPendingChanges();
        afterPassSuccess();
        break;
    case Nembrik::SyncStatusEvent::RootFolderUnavailable:
        // A root folder that could be created again is filled by another pass. If not, the program
        // goes to Drive Unavailable, and there the detectors stay silent.
        if (restoreRootFolder()) {
            passAgain = true;
        } else {
            changeToDriveUnavailableState();
            discardPendingChanges();
            tail = false;
        }
        break;
    case Nembrik::SyncStatusEvent::TermsNotAccepted:
        showTermsAndConditionsDialog();
        break;
    case Nembrik::SyncStatusEvent::RootFolderCacheError:
        // The local sync data cannot be used, so the next pass has to start from nothing. The
        // subfolders found on disk become the selected folders; without a scanner or factory the
        // list is empty.
        if (m_coreFactory) {
            std::unique_ptr<Sync::LocalScanner> scanner = m_coreFactory->getLocalScanner();
            forceFirstSync(scanner ? scanner->scanSubfolders(m_config->getRootFolderPath())
                                   : std::vector<std::string>());
        } else {
            forceFirstSync({});
        }
        passAgain = true;
        break;
    default:
        break;
    }

    // Pollers resume only while a user is logged in: after a logout (or before the first
    // state) a leftover network report must not bring the program Online.
    const bool userState = m_state == Offline || m_state == OfflineSyncDisabled || m_state == Online ||
                           m_state == OnlineSyncDisabled;
    // Tested after the switch, since the cases above may have changed the state: after a network
    // error userState is true through Offline, while Logout, Startup and Drive Unavailable resume
    // nothing.
    if (tail) {
        LOG(INFO) << "Stop sync notification listener";
        setRefreshListener(false);
        if (userState) {
            blockLocalChanges(false);
            startPollers();
            startNetworkChecker(false);
        }
        if (!wentOffline && m_state == Online) {
            serverIsAvailable();
            // The update check waits for the first pass that ends Online and runs once in the life
            // of the controller.
            if (!m_updateChecked) {
                performUpdateCheck();
                m_updateChecked = true;
            }
        }
    }

    // Reached when the user disabled sync during the pass. disableSyncing set the flag and
    // cancelled, the process ended with Cancelled, and the state is still Online: only here does
    // it change to Online with Sync Disabled, which stops the pollers woken above. A wanted second
    // pass is given up.
    if (m_syncDisabled) {
        if (m_state == Online || m_state == OnlineSyncDisabled)
            changeToOnlineSyncDisabledState();
        else if (userState)
            changeToOfflineSyncDisabledState();
    } else if (passAgain) {
        // Started from the event loop, after this method and the controller's signal that led to
        // it have returned.
        QTimer::singleShot(0, this, &AppController::refreshStart);
    }
}

// The process ended without a final status, so the notification controller is given GenericError
// by hand, and then the usual end of a pass follows.
void AppController::refreshAborted()
{
    LOG(WARNING) << "Sync process unexpectedly exited: terminating with generic refresh error";
    if (m_notifyController)
        m_notifyController->processSyncStatus(Nembrik::SyncStatusEvent::GenericError);
    refreshCompleted(Nembrik::SyncStatusEvent::GenericError);
}

void AppController::refreshCancel()
{
    LOG(INFO) << "Cancel refresh request";
    // With a pass running, the completion arrives later through the controller. Without one, the
    // completion is run at once with Success, so that the display and the detectors return to
    // their resting state.
    if (isRefreshRunning())
        cancelRefreshProcess();
    else
        refreshCompleted(Nembrik::SyncStatusEvent::Success);
}

// Creates the root folder again at its configured path and saves the enabled folders anew. It
// returns true only when both worked.
bool AppController::restoreRootFolder()
{
    const std::string root = m_config->getRootFolderPath();
    LOG(INFO) << "Restoring root folder " << Nembrik::LogUtils::obfuscatePath(root);
    if (!m_rootFolderManager || !m_rootFolderManager->createRootFolder(root)) {
        LOG(ERROR) << "Error while creating root folder...";
        return false;
    }
    // The manager is null in Drive Unavailable, so a caller in that state has to change it first,
    // or the restore fails here.
    std::unique_ptr<SelectiveSyncManager> manager = createSelectiveSyncManager();
    if (manager && manager->resaveEnabledFolders()) {
        LOG(INFO) << "Root folder restored correctly";
        return true;
    }
    LOG(ERROR) << "Error while restoring root folder...";
    // A folder without its restored settings is taken away again, so that a half-finished root is
    // not mistaken for a usable one.
    if (!m_rootFolderManager->removeRootFolder())
        LOG(ERROR) << "Error while trying to remove root folder";
    return false;
}

// Null means that the folder selection is not available, either because the drive is gone or
// because the factory gave no handler. Callers must be ready for that.
std::unique_ptr<SelectiveSyncManager> AppController::createSelectiveSyncManager()
{
    if (m_state == DriveUnavailable || !m_coreFactory)
        return nullptr;
    std::unique_ptr<SelectiveSyncDataHandler> handler = m_coreFactory->getSelectiveSyncDataHandler();
    if (!handler)
        return nullptr;
    return std::make_unique<SelectiveSyncManager>(std::move(handler));
}

// Makes the next pass treat everything as new: the engine's data is cleaned, the last sync time
// goes to 0 and the given folders become the selection. Nothing is saved here; refreshStart saves
// before the pass it starts.
void AppController::forceFirstSync(std::vector<std::string> selectedFolders)
{
    LOG(INFO) << "Forcing first sync";
    if (m_coreFactory) {
        std::unique_ptr<Nembrik::FileSystemSyncManagerInterface> engine = m_coreFactory->getFileSystemSync();
        if (engine)
            engine->cleanup();
    }
    m_config->setLastFsSyncTime(0);
    m_config->setSelectedFolders(selectedFolders);
}

// ---- user actions and shutdown ----

void AppController::performLogout()
{
    // Several dialogs and services may ask for a logout at the same time; the first request runs
    // and the others are dropped.
    if (m_logoutWatcher.isRunning())
        return;
    // A pass that outlives the logout would report into a logged-out program.
    if (isRefreshRunning())
        cancelRefreshProcess();
    // Copied out so that the pool task does not capture the controller. The handler must live
    // until the task ends, which the wait in the destructor ensures.
    KEP::AuthenticationRequestHandler *handler = m_authHandler.get();
    m_logoutWatcher.setFuture(QtConcurrent::run([handler]() {
        return handler ? handler->logout() : KEP::RequestResult::GenericError;
    }));
}

void AppController::logoutRefusedSession()
{
    // A refused session is usually noticed by more than one service. Only the first report may set
    // the reason, as one left over after the login window has opened would show up at the next
    // logout.
    if (m_logoutWatcher.isRunning() || m_state == Logout)
        return;
    // The name has to be saved before the logout clears the login data. Name and reason are both
    // used up by the next login window.
    m_logoutUsername = m_config->getUsername();
    m_logoutReason = tr("The service no longer accepts your login (for example, the password was changed). "
                        "Please log in again.");
    performLogout();
}

// The result is only logged: the local logout is carried out even when the server could not be
// reached. The services must be stopped before the state changes, because changeToLogoutState
// opens the login window and, after a successful login, builds a new set before it returns.
void AppController::onLogoutRequestCompleted(KEP::RequestResult result)
{
    LOG(INFO) << "Logout request completed with status " << static_cast<int>(result);
    performLogoutSteps();
    changeToLogoutState();
}

void AppController::performLogoutSteps()
{
    LOG(INFO) << "Unmounting drive and disposing plugins...";
    // The services go before the login data is cleared, since they were built on the same
    // configuration.
    stopUserDependedServices();
    m_config->clearLoginData();
}

void AppController::handleQuit()
{
    LOG(INFO) << "Closing app...";
    // A running pass is cancelled and waited for in a nested event loop, so that the sync process
    // can end in order. Without a pass the program quits at once.
    if (isRefreshRunning() && m_refreshController) {
        QEventLoop loop;
        // Qt calls slots in the order in which they were connected, so the controller's own
        // refreshCompleted has done its work when this loop is told to quit.
        connect(m_refreshController.get(), &AppRefreshController::refreshCompleted, &loop, &QEventLoop::quit);
        // A sync process that does not answer the cancel must not keep the program alive.
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &loop, [&loop]() {
            LOG(WARNING) << "Sync process did not end after the cancel request: quitting without it";
            loop.quit();
        });
        // Started before the cancel request, so the wait ends at the latest when the limit
        // expires, whatever the process does.
        limit.start(m_quitWaitLimit);
        refreshCancel();
        loop.exec();
    }
    QCoreApplication::quit();
}

// Runs while the event loop is ending, whoever asked for the quit. It stops what is active but
// deletes none of the long-lived objects; the destructor does that afterwards.
void AppController::aboutToQuit()
{
    if (m_trayIcon)
        m_trayIcon->setVisible(false);
    closeWidgets();
    stopLocalChangesCheck();
    stopUserDependedServices();
    if (m_updateCheckController)
        m_updateCheckController->stop();
    stopNetworkChecker(false);
}

void AppController::closeWidgets()
{
    LOG(INFO) << "Close open widgets";
    // The casts bring the different dialog classes to one type for the list. A null pointer stays
    // null through the cast and is skipped.
    for (QWidget *w : {static_cast<QWidget *>(m_aboutDialog), static_cast<QWidget *>(m_settingsPanel),
                       static_cast<QWidget *>(m_termsDialog),
                       static_cast<QWidget *>(m_addEmailDialog), static_cast<QWidget *>(m_verifyEmailDialog)})
        if (w)
            w->close();
    if (m_getLinkAction)
        m_getLinkAction->close();
    if (m_makePrivateDialog)
        m_makePrivateDialog->close();
}

// Brings up whatever fits the login state: the drive for a logged-in user, otherwise the login
// window. The signal reaches a window only while execLoginWindow has one open.
void AppController::activateAppUI()
{
    if (m_config->isLoggedIn()) {
        if (m_trayIcon)
            emit m_trayIcon->openVirtualDrive();
    } else {
        emit showLoginDialog();
    }
}

// Returns true when the action must not go on, after the user has closed the message. Other
// states, Drive Unavailable among them, pass without a message.
static bool refusedOffline(AppController::AppState state, const BrandingInterface *brand)
{
    if (state != AppController::Offline && state != AppController::OfflineSyncDisabled)
        return false;
    ErrorMessageBox box(brand, QObject::tr("This operation is not allowed when offline, please retry again later"),
                        QObject::tr("Ok"));
    box.setWindowModality(Qt::WindowModal);
    box.exec();
    return true;
}

void AppController::showGetLinkDialog(QString path)
{
    LOG(INFO) << "Get Link request for " << Nembrik::LogUtils::obfuscatePath(path.toStdString());
    if (refusedOffline(m_state, m_branding))
        return;
    // Null while no user services are up, as after a logout, so the request ends without a
    // message.
    if (!m_coreUtils)
        return;
    // A request in flight keeps its action; the new request is dropped.
    if (m_getLinkAction && m_getLinkAction->isBusy()) {
        LOG(INFO) << "Get Link request ignored: the previous request still runs";
        return;
    }
    // The finished action is deleted from the event loop and not here, because this call may come
    // from one of its own signals.
    if (m_getLinkAction) {
        m_getLinkAction->close();
        m_getLinkAction->deleteLater();
    }
    // The action is held by a bare pointer from here on: the next request or the destructor
    // deletes it. The connections come before execute(), so that a result that arrives at once is
    // not lost.
    m_getLinkAction = createGetLinkAction(path, m_branding, m_coreUtils.get(), m_config,
                                          m_coreFactory->getMediaRequestManager(), m_featureHelper.get())
                          .release();
    if (!m_getLinkAction)
        return;
    if (m_notifyController)
        connect(m_getLinkAction, &GetLinkActionInterface::getLinkRequestCompleted, m_notifyController.get(),
                &NotifyController::processGetLinkRequestResult);
    connect(m_getLinkAction, &GetLinkActionInterface::logoutRequest, this, &AppController::performLogout,
            Qt::QueuedConnection);
    m_getLinkAction->execute();
}

void AppController::showMakePrivateDialog(QString path)
{
    LOG(INFO) << "Showing make private dialog";
    if (refusedOffline(m_state, m_branding))
        return;
    // One such dialog exists at a time; a new request replaces the old one, even if it is still
    // open.
    if (m_makePrivateDialog) {
        m_makePrivateDialog->close();
        m_makePrivateDialog->deleteLater();
    }
    m_makePrivateDialog = new MakePrivateConfirmationDialog(path, m_coreUtils.get(), m_branding, m_config,
                                                           m_coreFactory->getMediaRequestManager());
    if (m_notifyController) {
        // One success signal goes two ways: the first shows the message, the second passes the
        // path on through itemShared, which also refreshes the options of the tools listener.
        connect(m_makePrivateDialog, &MakePrivateConfirmationDialog::deleteFolderLinkSuccess,
                m_notifyController.get(), &NotifyController::deleteFolderLinkSuccess);
        connect(m_makePrivateDialog, &MakePrivateConfirmationDialog::deleteFolderLinkSuccess,
                m_notifyController.get(), &NotifyController::itemShared);
    }
    connect(m_makePrivateDialog, &RequestDialog::logoutRequest, this, &AppController::performLogout,
            Qt::QueuedConnection);
    m_makePrivateDialog->show();
}

void AppController::moveToRootFolderAction(QStringList filesPath)
{
    LOG(INFO) << "Performing Move To for " << filesPath.size() << " items";
    const std::string root = m_config->getRootFolderPath();
    bool aborted = false;
    // The root, the configuration and the logs may not be moved into the root.
    const std::vector<std::string> protectedFolders{root, AppConfig::getConfigFolder(m_branding),
                                                    AppConfig::getLogsFolder(m_branding)};
    // The folder is opened only when all went through; after a failure or an abort the user stays
    // where he was.
    if (moveItemsToFolder(filesPath, root, aborted, protectedFolders) && !aborted)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(root)));
}

void AppController::showSettingsDialog()
{
    LOG(INFO) << "Showing settings dialog";
    if (!m_settingsPanel)
        return;
    // The settings are loaded anew each time the dialog is opened. Without a folder selection, as
    // in Drive Unavailable, the panel receives a null manager.
    m_settingsPanel->loadSettings(createSelectiveSyncManager());
    m_settingsPanel->show();
    m_settingsPanel->raise();
    m_settingsPanel->activateWindow();
}

void AppController::showTermsAndConditionsDialog()
{
    if (m_termsDialog)
        m_termsDialog->show();
}

// Makes a path independent of the root's place, marked by a leading "./". With the root
// "/home/u/Drive", "/home/u/Drive/Docs/A" becomes "./Docs/A". A path that does not begin with the
// root is returned unchanged.
static std::string relativeTo(const std::string &root, const std::string &path)
{
    if (path.compare(0, root.size(), root) == 0) {
        std::string rest = path.substr(root.size());
        while (!rest.empty() && rest[0] == '/')
            rest.erase(0, 1);
        return "./" + rest;
    }
    return path;
}

// The reverse of relativeTo: under the root "/data/Drive", "./Docs/A" becomes
// "/data/Drive/Docs/A". Without the "./" mark the path is returned as it is.
static std::string absoluteUnder(const std::string &root, const std::string &relative)
{
    if (relative.compare(0, 2, "./") == 0)
        return root + "/" + relative.substr(2);
    return relative;
}

void AppController::moveRootFolder(QString destFolder)
{
    const std::string oldRoot = m_config->getRootFolderPath();
    const std::string dest = destFolder.toStdString();
    LOG(INFO) << "Moving root folder from " << Nembrik::LogUtils::obfuscatePath(oldRoot) << " to "
              << Nembrik::LogUtils::obfuscatePath(dest);
    // Watching and services stop before any file moves, or the move itself would be taken for a
    // flood of local deletions.
    stopLocalChangesCheck();
    stopUserDependedServices();
    // Without a drive there is nothing to move, so the chosen folder simply becomes the new root.
    // If it cannot be created, the state stays and the panel is told of the failure.
    if (m_state == DriveUnavailable) {
        const bool created = m_rootFolderManager->createRootFolder(dest);
        if (created) {
            // The state has to change before the next two steps: in Drive Unavailable
            // createSelectiveSyncManager gives null, and restoreRootFolder would then fail and
            // remove the new folder again.
            changeToOnlineState();
            if (m_settingsPanel)
                m_settingsPanel->loadSettings(createSelectiveSyncManager());
            restoreRootFolder();
        }
        emit rootFolderMoved(created);
        return;
    }
    std::vector<std::string> subfolders;
    // Scanned before the move, while the old root is still complete, and kept relative, because
    // the absolute paths will no longer hold afterwards.
    if (std::unique_ptr<Sync::LocalScanner> scanner = m_coreFactory->getLocalScanner())
        for (const std::string &folder : scanner->scanSubfolders(oldRoot))
            subfolders.push_back(relativeTo(oldRoot, folder));
    bool aborted = false;
    // The old root is moved as one item into the parent of the destination: for "/data/Drive" the
    // target is "/data". Only after a successful move is the destination set up as the root
    // folder.
    bool result = moveItemsToFolder(QStringList{QString::fromStdString(oldRoot)},
                                    Nembrik::FileSystem::getParentPath(dest), aborted);
    if (result)
        result = m_rootFolderManager->createRootFolder(dest);
    // Read again after the move, so the subfolder list is built on the root that is in force now,
    // whether or not the move succeeded. The list is used only when a first sync is forced.
    const std::string newRoot = m_config->getRootFolderPath();
    for (std::string &folder : subfolders)
        folder = absoluteUnder(newRoot, folder);
    if (!result) {
        LOG(ERROR) << "Error while moving root folder, first sync forced";
        // After a failed or aborted move the files may be spread over both places, so the old sync
        // data no longer describes the disk and the next pass starts afresh.
        forceFirstSync(subfolders);
    } else if (aborted) {
        LOG(ERROR) << "Aborted operation while moving root folder, first sync forced";
        forceFirstSync(subfolders);
    }
    if (m_settingsPanel)
        m_settingsPanel->loadSettings(createSelectiveSyncManager());
    // Both steps read the root path from the configuration, so they come after the move; the
    // services and the watcher then work on the new place.
    setupUserDependedServices();
    startLocalChangesCheck();
    emit rootFolderMoved(result);
}

void AppController::updatePackageAvailable(UpdatePackageInfo info)
{
    // The boxes below run nested event loops in which events still arrive. With both detectors
    // held back, no new pass is requested by them while the user decides about the upgrade.
    blockLocalChanges(true);
    blockRemoteChanges(true);
    LOG(INFO) << "Received update notification for app version: " << info.version;
    MsgBox box(QMessageBox::NoIcon, m_branding, tr("A new software version is available"), tr("Ok"), tr("Cancel"));
    box.setInformativeText(tr("Do you want to upgrade now?"));
    box.exec();
    if (box.isDefaultButtonClicked()) {
        LOG(INFO) << "Starting app upgrade process!";
        if (m_upgradeManager && m_upgradeManager->performUpgradeActions(info.path)) {
            LOG(INFO) << "App is exiting for upgrade process start";
            // Called here for its result, which stopUserDependedServicesImpl ignores when it tears
            // the folder down again. A failure is logged and does not hold up the upgrade.
            if (m_rootFolderManager && !m_rootFolderManager->teardown())
                LOG(ERROR) << "Could not unmount user's root folder while logout";
            stopUserDependedServices();
            handleQuit();
            // Leaves without lifting the blocks, since the program is on its way out.
            return;
        }
        LOG(ERROR) << "Error performing upgrade action";
        // When the upgrade could not be started, the user gets the product page as a link, and the
        // program goes on with the present version.
        const QString url = m_branding->getProductUrl();
        MsgBox failed(QMessageBox::NoIcon, m_branding,
                      tr("Something went wrong during upgrade.\nPlease download the latest version"), tr("Ok"));
        failed.setInformativeText("<a href=\"" + url + "\">" + url + "</a>");
        failed.exec();
    } else {
        LOG(INFO) << "User discarded upgrade notification request";
    }
    // Detection runs only in Online between passes: otherwise the pass's end or the next
    // Online entry resumes it.
    if (m_state == Online && !isRefreshRunning()) {
        blockLocalChanges(false);
        blockRemoteChanges(false);
    }
}
