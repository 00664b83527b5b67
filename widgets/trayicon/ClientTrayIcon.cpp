/*
 * Maps the sync state to an icon, a visibility and a set of enabled buttons, and forwards lists,
 * progress and quota to the pop-up window it owns. Calls flow inward through the
 * TrayNotifyableInterface overrides; user actions flow back as window signals that are re-emitted
 * or handled by slots here. The stored state also decides how later quota and status texts are
 * shown, so a state change has to come before the texts that belong to it. A click opens the
 * window only while m_mayShowWindow is set, which the window's delayed hidden signal restores.
 */
#include "widgets/trayicon/ClientTrayIcon.h"

#include "app/common/BrandingInterface.h"
#include "core/ClientConfig.h"
#include "core/toolsOptions/ToolsOptionsProvider.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "widgets/trayicon/PopupPosition.h"
#include "widgets/trayicon/TrayWidget.h"

#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QWindow>
#include <QUrl>

namespace {
constexpr int kBalloonMs = 10000;

// Both offline states count, whether or not syncing is disabled. LoggedOut does not, so code that
// tests for "not offline" also runs for a logged-out user.
bool isOffline(int state)
{
    return state == TrayNotifyableInterface::Offline || state == TrayNotifyableInterface::OfflineSyncDisabled;
}
} // namespace

ClientTrayIcon::ClientTrayIcon(const BrandingInterface *brand, ClientConfig *config, QObject *parent)
    : QSystemTrayIcon(parent)
    , m_brand(brand)
    , m_config(config)
{
    // The window gets no parent, because a QSystemTrayIcon is not a widget; the destructor has to
    // delete it.
    m_window = new TrayWidget(m_brand, m_config);
    m_mayShowWindow = true;
    loadIcons();
    connectWindowSignals();
    connect(this, &QSystemTrayIcon::activated, this, &ClientTrayIcon::onActivated);
    connect(this, &QSystemTrayIcon::messageClicked, this, &ClientTrayIcon::openDrive);
    // m_state starts as Online, so this call passes the equality check in setState and really
    // applies LoggedOut: the icon stays hidden until another state is set.
    setState(LoggedOut);
}

ClientTrayIcon::~ClientTrayIcon()
{
    delete m_window;
}

const char *ClientTrayIcon::stateName(int state)
{
    // The order must follow the numeric values of TrayState, since the state is the index: Syncing
    // is 4 and gives "syncing". A new state needs an entry here and a new upper bound in the check
    // below.
    static const char *const names[] = {"logout",
                                        "online",
                                        "offline",
                                        "warning",
                                        "syncing",
                                        "drive unavailable",
                                        "online with sync disabled",
                                        "offline with sync disabled",
                                        "grace period"};
    return state >= 0 && state <= GracePeriod ? names[state] : "Undefined";
}

void ClientTrayIcon::loadIcons()
{
    // LoggedOut gets no entry. The lookup in setState then yields a null icon, which does not show
    // because that state also hides the tray icon.
    m_icons[Online] = m_brand->getTrayIconOnline();
    const QIcon offline = m_brand->getTrayIconOffline();
    for (int s : {Offline, OnlineSyncDisabled, OfflineSyncDisabled})
        m_icons[s] = offline;
    const QIcon warning = m_brand->getTrayIconWarning();
    for (int s : {TrayNotifyableInterface::Warning, DriveUnavailable, GracePeriod})
        m_icons[s] = warning;
    m_icons[Syncing] = m_brand->getTrayIconSyncing();
}

void ClientTrayIcon::connectWindowSignals()
{
    connect(m_window, &TrayWidget::showAboutDialog, this, &ClientTrayIcon::showAboutDialog);
    connect(m_window, &TrayWidget::openDrive, this, &ClientTrayIcon::openDrive);
    // This signal belongs to the icon itself, so a controller that emits openVirtualDrive ends up
    // in the same slot as the window's folder button.
    connect(this, &ClientTrayIcon::openVirtualDrive, this, &ClientTrayIcon::openDrive);
    connect(m_window, &TrayWidget::goToWebsite, this, &ClientTrayIcon::goToWebsite);
    connect(m_window, &TrayWidget::enableSync, this, &ClientTrayIcon::enableSyncAction);
    connect(m_window, &TrayWidget::disableSync, this, &ClientTrayIcon::disableSyncAction);
    connect(m_window, &TrayWidget::showSettings, this, &ClientTrayIcon::showSettings);
    connect(m_window, &TrayWidget::quit, this, &ClientTrayIcon::quitAction);
    connect(m_window, &TrayWidget::startRefresh, this, &ClientTrayIcon::startRefreshAction);
    connect(m_window, &TrayWidget::cancelRefresh, this, &ClientTrayIcon::cancelRefreshAction);
    connect(m_window, &TrayWidget::showGetLinkDialog, this, &ClientTrayIcon::showGetLinkDialog);
    connect(m_window, &TrayWidget::showGetLink, this, &ClientTrayIcon::showGetLink);
    connect(m_window, &TrayWidget::showContacts, this, &ClientTrayIcon::showContacts);
    // Queued, so widgetHidden runs from the event loop and not inside the window's own signal
    // emission.
    connect(m_window, &TrayWidget::hidden, this, &ClientTrayIcon::widgetHidden, Qt::QueuedConnection);
}

void ClientTrayIcon::showMessage(const QString &text, int level)
{
    QSystemTrayIcon::showMessage(m_brand->getApplicationName(), text,
                                 level == 0 ? QSystemTrayIcon::NoIcon : QSystemTrayIcon::Warning, kBalloonMs);
}

void ClientTrayIcon::setToolTipText(const QString &text)
{
    if (toolTip() != text)
        setToolTip(text);
}

void ClientTrayIcon::setStatusMessage(const QString &text)
{
    // The choice depends on the state at the time of the call, so the state has to be set before
    // its message. These two states get word wrap; the others get a single line.
    if (m_state == DriveUnavailable || m_state == GracePeriod)
        m_window->setWrappedStatusText(text);
    else
        m_window->setStatusText(text);
}

void ClientTrayIcon::setQuota(QString text, int ownPercent, int usedPercent, bool unlimited)
{
    // Offline, the caller's text is dropped and the bar is disabled. A later change of state does
    // not redraw the quota; the real figures return with the next call made while not offline.
    if (isOffline(m_state))
        m_window->setQuota(tr("Quota unavailable offline"), false, ownPercent, usedPercent, unlimited);
    else
        m_window->setQuota(text, true, ownPercent, usedPercent, unlimited);
}

void ClientTrayIcon::setState(const TrayState &state)
{
    // Repeating the current state costs nothing and writes no log line. Callers that must also
    // update the refresh controls do so themselves after this call.
    if (state == m_state)
        return;
    const TrayState old = m_state;
    m_state = state;
    const bool notOffline = !isOffline(state);
    const bool syncEnabled = state != OnlineSyncDisabled && state != OfflineSyncDisabled;
    // The flags differ by state. DriveUnavailable keeps the website button but disables refresh
    // and the sync actions; OnlineSyncDisabled keeps the sync actions usable, so syncing can be
    // enabled again, but disables refresh; OfflineSyncDisabled shows the enable action greyed out.
    const bool actionsEnabled = notOffline && state != DriveUnavailable;

    m_window->setDriveAvailable(state != DriveUnavailable);
    m_window->setWebsiteButtonEnabled(notOffline);
    m_window->setRefreshButtonEnabled(actionsEnabled && syncEnabled);
    m_window->setSyncActionsState(syncEnabled, actionsEnabled);
    // Rows are asked for their thumbnails again on leaving an offline state. Offline to Syncing
    // triggers it, Online to Syncing does not.
    if (notOffline && isOffline(old))
        emit m_window->updateHistoryThumbnails();

    setIcon(m_icons.value(state));
    setVisible(state != LoggedOut);
    LOG(INFO) << "Tray icon state changed to " << stateName(state);
}

void ClientTrayIcon::setSyncStarted()
{
    setState(Syncing);
    // Runs even when the state was already Syncing and setState returned early, so the cancel
    // control still appears.
    m_window->setRefreshRunning(true);
    m_window->updatePage();
}

void ClientTrayIcon::setFirstSyncStarted()
{
    setState(Syncing);
    m_window->setRefreshRunning(true);
    // Replaces the list page with the progress page that setIndexingProgress and
    // setPreparingProgress write to. The page stays until something calls updatePage, such as
    // setPropagationStarted.
    m_window->showFirstSyncPage();
}

void ClientTrayIcon::notifyFirstSyncCompleted()
{
    const QString name = m_brand->getApplicationName();
    QSystemTrayIcon::showMessage(
        name, tr("Congratulation! Your {APPNAME} folder is now in sync and ready to use").replace("{APPNAME}", name),
        QSystemTrayIcon::NoIcon, kBalloonMs);
}

void ClientTrayIcon::setPropagationStarted()
{
    // Leaves the first-sync page, if it is showing, for the list page or the empty page.
    m_window->updatePage();
}

void ClientTrayIcon::setIndexingProgress(qint64 number, qint64 total)
{
    m_window->setIndexingProgress(number, total);
}

void ClientTrayIcon::setPreparingProgress(qint64 done, qint64 total)
{
    m_window->setPreparingProgress(done, total);
}

void ClientTrayIcon::setSyncEnded(TrayState state)
{
    setState(state);
    m_window->setRefreshRunning(false);
}

void ClientTrayIcon::addHistoryEvent(const Nembrik::HistoryEvent &event)
{
    m_window->addHistoryEvents({event});
}

void ClientTrayIcon::addHistoryEvents(const std::vector<Nembrik::HistoryEvent> &events)
{
    m_window->addHistoryEvents(events);
}

void ClientTrayIcon::removeHistoryEvent(const Nembrik::HistoryEvent &event)
{
    m_window->removeHistoryEvent(event);
}

void ClientTrayIcon::clearHistory()
{
    m_window->clearHistory();
}

void ClientTrayIcon::setToolsOptionsProvider(std::unique_ptr<ToolsOptionsProvider> provider)
{
    m_window->setToolsOptionsProvider(std::move(provider));
}

void ClientTrayIcon::updateTransfers(const QMap<QString, TransferInfo> &transfers)
{
    m_window->updateTransfers(transfers);
}

void ClientTrayIcon::clearTransfers()
{
    m_window->clearTransfers();
}

void ClientTrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    // A double click goes straight to the folder and leaves m_mayShowWindow alone. Any other
    // activation reason, a right click included, asks for the window.
    if (reason == QSystemTrayIcon::DoubleClick) {
        openDrive();
        return;
    }
    if (!m_mayShowWindow)
        return;
    // Cleared before the wait for the focus, so further clicks during the wait or while the window
    // is open are ignored. Only widgetHidden sets it again.
    m_mayShowWindow = false;
    showWindowOnceFocusSettled();
}

void ClientTrayIcon::showWindowOnceFocusSettled()
{
    // A window that was just hidden (this one, the settings) stays Qt's focus window until a
    // moment after the display took the focus from it; then Qt sees the application lose its
    // focus and closes every pop-up. Shown before that, the window would close again under the
    // user's first click, before its own focus arrives. It opens once Qt has let go.
    QWindow *focus = QGuiApplication::focusWindow();
    if (focus && !focus->isVisible()) {
        // This method is also the slot of the connection, so it can run again while the focus
        // window is still a hidden one. The check keeps a single connection through such repeats.
        if (!m_focusSettled)
            m_focusSettled = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
                                     &ClientTrayIcon::showWindowOnceFocusSettled);
        return;
    }
    // When the window could be shown at once there is no connection, and disconnecting an empty
    // handle merely returns false. Clearing the handle lets a later wait connect anew.
    disconnect(m_focusSettled);
    m_focusSettled = {};
    showWindow();
}

void ClientTrayIcon::showWindow()
{
    emit updateQuotaRequest();
    // The menu, the row labels and the geometry are brought up to date before the window appears.
    // positionPopup does the showing, so raising and activating have to follow it.
    m_window->prepareToShow();
    emit m_window->updateHistoryLastModLabel();
    positionPopup(m_window, QCursor::pos(), geometry());
    m_window->raise();
    m_window->activateWindow();
}

void ClientTrayIcon::widgetHidden()
{
    m_mayShowWindow = true;
}

void ClientTrayIcon::openDrive()
{
    const std::string path = m_config->getRootFolderPath();
    if (path.empty()) {
        LOG(WARNING) << "Root folder path is empty";
        return;
    }
    LOG(INFO) << "Opening root folder path " << Nembrik::LogUtils::obfuscatePath(path);
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void ClientTrayIcon::goToWebsite()
{
    const QString url = m_brand->getWebsiteUrl();
    LOG(INFO) << "Opening website " << url.toStdString();
    QDesktopServices::openUrl(QUrl(url));
}

void ClientTrayIcon::showContacts()
{
    QString url = m_brand->getContactsUrl();
    // The branding text may hold the server address as a placeholder: "{SERVER_URL}/contacts"
    // becomes the configured sync URL followed by "/contacts". A text without the placeholder is
    // used unchanged.
    url.replace(QLatin1String("{SERVER_URL}"), QString::fromStdString(m_config->getSyncUrl()));
    LOG(INFO) << "Opening contacts: " << url.toStdString();
    QDesktopServices::openUrl(QUrl(url));
}
