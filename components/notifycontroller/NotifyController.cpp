/*
 * Feeds the tray from three directions: JSON message slots, application state setters and request
 * results. Transfer messages keep m_transfers current, while exclusion and history messages fill
 * collections that last for one sync pass. A start status in processSyncStatus empties those
 * collections; an end status goes through endSync, which drops the transfers and emits syncEnded,
 * and then the gathered items become balloons. History events are refused until setupHistoryStore
 * has run, and the grace balloon stays silent until resetOneTimeWarnings has armed it.
 */
#include "components/notifycontroller/NotifyController.h"

#include "app/common/BrandingInterface.h"
#include "core/ClientConfig.h"
#include "core/historyStore/HistoryStore.h"
#include "event/SyncProcessMessageKeys.h"
#include "external/statusfeed/SyncEvents.h"
#include "utils/FileSystem.h"
#include "utils/JsonUtils.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "widgets/historyWidget/DateTimeFormatterInterface.h"
#include "widgets/trayicon/TrayNotifyableInterface.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

using Status = Nembrik::SyncStatusEvent::Status;
using Reason = Nembrik::ExcludedItemReasonType;
namespace Key = Nembrik::SyncProcessMessage::Key;

// Result numbers of a history event, as historyEventReceived tells them apart. 1 and 18 can count
// a file as new; 16 and 20 list it without counting it. 21 and 22 have a meaning here for folders
// alone: a file with either falls to the default branch and leaves the history.
constexpr int ResultCompleted = 1;
constexpr int ResultContentRefused = 4;
constexpr int ResultVirus = 5;
constexpr int ResultScanRejected = 6;
constexpr int ResultCompletedAlt1 = 16;
constexpr int ResultCompletedAlt2 = 18;
constexpr int ResultMissingBinary = 19;
constexpr int ResultCompletedAlt3 = 20;
constexpr int ResultMaxFolders = 21;
constexpr int ResultMaxFolderDepth = 22;
// Compared with the event's operation, not with its result like the numbers above.
constexpr int OperationConflictCopy = 10;

// Returns string literals, so the caller has nothing to free. A number without a case here is
// logged as "Undefined" rather than rejected.
const char *operationLogName(int operation)
{
    switch (operation) {
    case Nembrik::HistoryEvent::LocalAdd: return "LocalAdd";
    case Nembrik::HistoryEvent::RemoteAdd: return "RemoteAdd";
    case Nembrik::HistoryEvent::LocalUpdate: return "LocalUpdate";
    case Nembrik::HistoryEvent::RemoteUpdate: return "RemoteUpdate";
    case Nembrik::HistoryEvent::LocalDelete: return "LocalDelete";
    case Nembrik::HistoryEvent::RemoteDelete: return "RemoteDelete";
    case Nembrik::HistoryEvent::Excluded: return "Excluded";
    case Nembrik::HistoryEvent::Validated: return "Validated";
    case Nembrik::HistoryEvent::TwinMerged: return "Twin Merged";
    default: return "Undefined";
    }
}

// Item names and paths pass through here on their way to the log; the QString overload below
// converts and calls this one. A new log line that carries a path should do the same.
std::string forLog(const std::string &path)
{
    return Nembrik::LogUtils::obfuscatePath(path);
}

std::string forLog(const QString &path)
{
    return forLog(path.toStdString());
}

/// The body with its path-bearing texts obfuscated while obfuscation is on.
QJsonObject obfuscatedBody(QJsonObject body)
{
    // body is a by-value copy, so the caller's object keeps its real paths. Texts under other keys
    // are logged as they came; a new path-bearing key has to be added to this list.
    for (const char *key : {Key::itemName, "path"}) {
        const QString name = QLatin1String(key);
        // The type check also covers an absent key: without it, insert would add an entry that the
        // message never had.
        if (body.value(name).isString())
            body.insert(name, QString::fromStdString(forLog(body.value(name).toString())));
    }
    return body;
}

// Compact form keeps an object on one log line.
std::string compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string bodyForLog(const QJsonObject &body)
{
    return compact(obfuscatedBody(body));
}

/// A "HISTORY" message for the log. While obfuscation is on, only its category and its body
/// with the path obfuscated; a text that is not a JSON object is left out.
std::string historyMessageForLog(const QString &message)
{
    if (!Nembrik::LogUtils::isObfuscationEnabled())
        return message.toStdString();
    // A text that cannot be parsed and a document that is not an object both give an empty object
    // here, and so does "{}". The three share the "unreadable" line below, which gives the length
    // and none of the text.
    const QJsonObject envelope = jsonDocumentOf(message.toUtf8()).object();
    if (envelope.isEmpty())
        return "(unreadable, " + std::to_string(message.size()) + " characters)";
    const QString categoryKey = QLatin1String(Nembrik::SyncProcessMessage::categoryKey);
    const QString bodyKey = QLatin1String(Nembrik::SyncProcessMessage::bodyKey);
    // The envelope is built anew from two keys instead of being edited, so a field added to the
    // message later stays out of the log until it is named here.
    return compact({{categoryKey, envelope.value(categoryKey)},
                    {bodyKey, obfuscatedBody(envelope.value(bodyKey).toObject())}});
}

/// Scales bytes by 1024 while the truncated quotient is not 0, up to TB; one decimal, trailing
/// zeros and point removed.
std::pair<QString, QString> scaled(double value)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    int index = 0;
    // 1536 gives quotient 1.5, so it becomes 1.5 KB; the next quotient is below 1 and the loop
    // ends. 1023 stays in B. The bound of 4 is the last index of units, so larger values keep
    // growing in TB.
    while (index < 4) {
        const double quotient = value / 1024;
        if (std::fabs(quotient) < 1) // truncates to 0; also safe for a negative quota
            break;
        value = quotient;
        ++index;
    }
    // Rounding comes after the unit is chosen, so 1048575 bytes shows as "1024 KB", not "1 MB".
    // The zeros must go before the point: "10.0" becomes "10." and then "10". The point stops the
    // first pattern, which keeps the zero of the 10 itself.
    QString text = QString::number(value, 'f', 1);
    text.remove(QRegularExpression(QStringLiteral("0+$")));
    text.remove(QRegularExpression(QStringLiteral("\\.$")));
    return {text, QLatin1String(units[index])};
}

/// Rounded half away from zero, held to 0..100 so that no figure overflows an int.
int roundedPercent(double part, double whole)
{
    // 1 of 3 gives 33, 1 of 200 gives 0.5 and so 1, and 5 of 2 gives 250, held to 100. Callers
    // rule out a whole of 0 before they call.
    return static_cast<int>(std::round(std::min(100.0, std::max(0.0, part * 100.0 / whole))));
}

} // namespace

NotifyController::NotifyController(TrayNotifyableInterface *tray, const BrandingInterface *brand,
                                   ClientConfig *config,
                                   std::unique_ptr<DateTimeFormatterInterface> formatter,
                                   QObject *parent)
    : QObject(parent), m_tray(tray), m_brand(brand), m_config(config),
      m_formatter(std::move(formatter)), m_excluded(std::make_unique<Nembrik::ExcludedItemsReport>())
{
    // Signal to signal: emitting itemShared also emits updateSyngTagForItem with the same path, so
    // a shared item needs one emit.
    connect(this, &NotifyController::itemShared, this, &NotifyController::updateSyngTagForItem);
}

// Defined here and not in the header, because the header only forward-declares HistoryStore and
// the formatter, and unique_ptr needs the complete types to delete them.
NotifyController::~NotifyController() = default;

// --- Building blocks ---

QString NotifyController::toolTip(const QString &status) const
{
    // The tool tip starts with the application name and puts the status on a second line. An empty
    // status leaves the name alone, without a trailing line break.
    const QString name = m_brand->getApplicationName();
    return status.isEmpty() ? name : name + QLatin1Char('\n') + status;
}

// line goes to the status row as it is, while tip gets the application name in front. The two may
// differ: "Preparing to index..." appears in the tool tip beside an empty status row.
void NotifyController::setStatus(const QString &line, const QString &tip)
{
    m_tray->setStatusMessage(line);
    m_tray->setToolTipText(toolTip(tip));
}

QString NotifyController::lastUpdateText()
{
    // The config is read before the time is taken, so the text does not rest on values loaded
    // earlier.
    m_config->read();
    const qint64 seconds = m_config->getLastSyncTime();
    // 0 means that no sync time is stored. It is passed on as a null QDateTime; converted like the
    // others it would show a date in 1970.
    const QDateTime time = seconds == 0 ? QDateTime() : QDateTime::fromSecsSinceEpoch(seconds);
    return m_formatter->formatDateTime(time);
}

// Shared end of a pass. Transfers are dropped here as well as in the tray, so that a late
// transport message for an old item finds no entry to update. syncEnded comes last, when the tray
// already shows the final state.
void NotifyController::endSync(int trayState, const QString &tip)
{
    m_tray->setSyncEnded(TrayNotifyableInterface::TrayState(trayState));
    m_transfers.clear();
    m_tray->clearTransfers();
    const QString text = lastUpdateText();
    // The test is for null, not for empty: a tip that is empty but not null would leave the tool
    // tip with the application name alone. The status row shows the last update time in either
    // case.
    setStatus(text, tip.isNull() ? text : tip);
    emit syncEnded();
}

void NotifyController::balloon(const QString &text, int level)
{
    m_tray->showMessage(text, level);
}

void NotifyController::errorEnd(const QString &message)
{
    endSync(TrayNotifyableInterface::Warning, message);
    balloon(message, TrayNotifyableInterface::Warning);
}

// Takes a copy, since replace changes the string in place. The placeholder is filled after
// translation, so a translator can move it freely within the sentence.
QString NotifyController::withAppName(QString text) const
{
    return text.replace(QStringLiteral("{APPNAME}"), m_brand->getApplicationName());
}

void NotifyController::genericErrorEnd(Status status)
{
    if (m_brand->isErrorNotificationEnabled()) {
        errorEnd(tr("Update failed. Try again later"));
    } else {
        LOG(ERROR) << "Suppressing error notifications for status: "
                   << Nembrik::syncStatusToString(status);
        // With errors silenced, the tray goes back to Online instead of Warning and the failure is
        // left to the log.
        endSync(TrayNotifyableInterface::Online);
    }
}

// Runs at the start of a pass, not at its end, so what was gathered stays readable until the next
// start. m_anyExcluded must be reset together with m_excluded, or a pass without exclusions would
// still end in Warning. m_transfers is not touched here; endSync clears it.
void NotifyController::clearPassCollections()
{
    m_excluded = std::make_unique<Nembrik::ExcludedItemsReport>();
    m_anyExcluded = false;
    m_newItemNames.clear();
    m_conflictPaths.clear();
    m_folderLimitEvents.clear();
}

// --- Sync statuses ---

void NotifyController::syncStatusChanged(QJsonObject syncProcessStatusBody)
{
    processSyncStatus(SyncStatus(syncProcessStatusBody).getStatus());
}

// The tray state is set before the balloons in the end branches: endSync, or a method that calls
// it, comes first and passEndNotifications last. A status that ends a pass must reach endSync, or
// the transfers stay and syncEnded is not emitted.
void NotifyController::processSyncStatus(Status status)
{
    LOG(INFO) << "Notify sync status: " << Nembrik::syncStatusToString(status);
    switch (status) {
    case Status::Start:
        // Clear before the tray is told, so that items from the previous pass cannot turn up in
        // this one's balloons.
        clearPassCollections();
        m_tray->setSyncStarted();
        setStatus(tr("Receiving updates..."), tr("Receiving updates..."));
        return;
    case Status::FirstRefreshStart:
        clearPassCollections();
        m_tray->setFirstSyncStarted();
        setStatus(QString(), tr("Preparing to index..."));
        return;
    case Status::PropagateChangeStart:
        m_tray->setPropagationStarted();
        return;
    case Status::Success:
        // This call also ends the pass in the tray, as Online or Warning; a separate endSync here
        // would emit syncEnded twice.
        notifyExcludedItems();
        passEndNotifications();
        return;
    case Status::FirstRefreshSuccess:
        // Ends the pass in the same way, but then announces the completed first sync in place of
        // the balloon about new items.
        notifyExcludedItems();
        m_tray->notifyFirstSyncCompleted();
        emit firstSyncEnded();
        return;
    case Status::GenericError:
        genericErrorEnd(status);
        passEndNotifications();
        return;
    // Ends like genericErrorEnd, with the status logged as a warning whether or not the brand
    // shows errors.
    case Status::PaymentRequired:
    case Status::Forbidden:
    case Status::InternalServerError:
        LOG(WARNING) << "Unhandled sync status: " << Nembrik::syncStatusToString(status);
        if (m_brand->isErrorNotificationEnabled())
            errorEnd(tr("Update failed. Try again later"));
        else
            endSync(TrayNotifyableInterface::Online);
        passEndNotifications();
        return;
    case Status::ServerQuotaExceeded:
        endSync(TrayNotifyableInterface::Warning);
        balloon(tr("Insufficient online storage, please upgrade your account to add more space"), 4);
        passEndNotifications();
        return;
    case Status::ClientQuotaExceeded:
        endSync(TrayNotifyableInterface::Warning);
        balloon(tr("Insufficient computer storage, please remove items to free up space"), 5);
        passEndNotifications();
        return;
    case Status::InvalidCredential: {
        const QString text = tr("Authentication failed, check your username and password");
        endSync(TrayNotifyableInterface::Warning, text);
        balloon(text, 2);
        return;
    }
    case Status::NetworkError:
        endSync(TrayNotifyableInterface::Offline);
        passEndNotifications();
        return;
    case Status::Canceling:
        // The pass is still open here, so there is no endSync and the transfers are kept.
        // Cancelled closes it later.
        setStatus(QString(), tr("Canceling..."));
        return;
    case Status::Cancelled:
        endSync(TrayNotifyableInterface::Online, tr("Last Update: Canceled"));
        passEndNotifications();
        return;
    // These end quietly as Online: no balloon, and the collected items are not announced.
    case Status::RootFolderUnavailable:
    case Status::TermsNotAccepted:
    case Status::RootFolderCacheError:
        endSync(TrayNotifyableInterface::Online);
        return;
    case Status::GracePeriod:
        setGracePeriod();
        return;
    case Status::FatalError:
        // Calls errorEnd directly, so this message appears even when the brand has error
        // notifications turned off.
        errorEnd(tr("An unexpected issue occurred. Please, download the latest version and make "
                    "sure to uninstall the current one before reinstalling."));
        return;
    case Status::ProxyAuthError:
    default:
        // A status without its own case arrives here too and is closed as a generic error, so the
        // tray does not stay in its syncing state.
        LOG(WARNING) << "Invalid sync status: " << Nembrik::syncStatusToString(status);
        genericErrorEnd(status);
        passEndNotifications();
        return;
    }
}

void NotifyController::notifyExcludedItems()
{
    const auto permissions = m_excluded->getExcludedItems(Reason::InvalidPermissions);
    const auto invalidChar = m_excluded->getExcludedItems(Reason::InvalidChar);
    const auto invalidCharPath = m_excluded->getExcludedItems(Reason::InvalidCharPath);
    // The flag covers exclusions for any recorded reason, while the lists above hold three of
    // them. A pass can therefore end in Warning without a balloon, for example when the one
    // excluded item has another reason.
    if (!m_anyExcluded) {
        endSync(TrayNotifyableInterface::Online);
        return;
    }
    endSync(TrayNotifyableInterface::Warning);
    for (const auto &item : permissions)
        showInsufficientPermissionsNotification(item.itemName);
    for (const auto &item : invalidChar)
        showInvalidCharItemNotification(item.itemName, item.folder);
    for (const auto &item : invalidCharPath) {
        // Items excluded for their path are announced for activity 1 alone; with another value
        // they still count towards the Warning state.
        if (item.activity == 1)
            showInvalidCharItemNotification(item.itemName, item.folder);
    }
}

void NotifyController::setGracePeriod()
{
    LOG(INFO) << "Notify grace period";
    endSync(TrayNotifyableInterface::GracePeriod, tr("Expired account, content sync is not available"));
    // The tray state and tool tip are set on each call, but the balloon appears once until
    // resetOneTimeWarnings arms it again. The flag starts as false, so nothing pops up before the
    // first arming.
    if (m_graceWarningArmed) {
        m_graceWarningArmed = false;
        balloon(tr("This account is going to be disabled! Please renew your subscription or "
                   "contact your admin"),
                3);
    }
}

// --- Application states ---

void NotifyController::setStateRow(int trayState, const QString &tip)
{
    // Uses setState and not endSync: a change of application state leaves m_transfers alone and
    // emits no syncEnded. A null tip, as setOnline passes, repeats the last update text in the
    // tool tip.
    m_tray->setState(TrayNotifyableInterface::TrayState(trayState));
    const QString text = lastUpdateText();
    m_tray->setStatusMessage(text);
    m_tray->setToolTipText(toolTip(tip.isNull() ? text : tip));
}

void NotifyController::setOnline()
{
    LOG(INFO) << "Notify controller set to online state";
    setStateRow(TrayNotifyableInterface::Online, QString());
}

void NotifyController::setOnlineSyncDisabled()
{
    LOG(INFO) << "Notify online with sync disabled";
    setStateRow(TrayNotifyableInterface::OnlineSyncDisabled, tr("Syncing disabled"));
}

void NotifyController::setOffline()
{
    LOG(INFO) << "Notify offline state";
    setStateRow(TrayNotifyableInterface::Offline, tr("Offline. No connections are available"));
}

void NotifyController::setOfflineSyncDisabled()
{
    LOG(INFO) << "Notify offline with sync disabled";
    setStateRow(TrayNotifyableInterface::OfflineSyncDisabled, tr("Syncing disabled"));
}

void NotifyController::loggedOut()
{
    LOG(INFO) << "Notify logged out";
    m_tray->setState(TrayNotifyableInterface::LoggedOut);
    // Clears the status row and leaves the application name in the tool tip. The history store is
    // not closed here; that takes closeHistoryStore.
    setStatus(QString(), QString());
}

void NotifyController::setDriveUnavailable()
{
    LOG(INFO) << "Notify drive unavailable";
    const QString text =
        withAppName(tr("Currently unable to retrieve {APPNAME} folder, please check the folder location"));
    // Goes through endSync, so a running pass is closed too: its transfers are dropped and
    // syncEnded is emitted.
    endSync(TrayNotifyableInterface::DriveUnavailable, text);
    balloon(text, 3);
}

void NotifyController::setProxyAuthError()
{
    LOG(INFO) << "Notifiy proxy error";
    const QString text = tr("Authentication error, please check your proxy settings");
    // Tool tip and balloon change; the tray state and the status row keep what they showed before.
    m_tray->setToolTipText(toolTip(text));
    balloon(text, 1);
}

// --- Quota ---

QString NotifyController::formatQuotaText(quint64 used, qint64 quota, bool unlimited)
{
    // -1 marks an unknown quota, but it counts as unknown only when the account is not unlimited;
    // an unlimited account still gets its used space shown.
    if (quota == -1 && !unlimited)
        return tr("Calculating space used");
    const auto usedText = scaled(static_cast<double>(used));
    if (unlimited) {
        return tr("{used} {usedUnit} Used")
            .replace(QStringLiteral("{used}"), usedText.first)
            .replace(QStringLiteral("{usedUnit}"), usedText.second);
    }
    const auto quotaText = scaled(static_cast<double>(quota));
    // used and quota are scaled separately, so the units can differ: 1536 of 1073741824 gives "1.5
    // KB of 1 GB Used". The closing brace keeps "{used}" from matching inside "{usedUnit}".
    return tr("{used} {usedUnit} of {quota} {quotaUnit} Used")
        .replace(QStringLiteral("{usedUnit}"), usedText.second)
        .replace(QStringLiteral("{used}"), usedText.first)
        .replace(QStringLiteral("{quotaUnit}"), quotaText.second)
        .replace(QStringLiteral("{quota}"), quotaText.first);
}

void NotifyController::updateQuota()
{
    LOG(INFO) << "Notify quota update";
    const quint64 userUsed = m_config->getUserUsedSpace();
    const quint64 groupUsed = m_config->getGroupUsedSpace();
    const qint64 quota = m_config->getUserQuota();
    const bool unlimited = m_config->isUserUnlimitedQuota();
    // The check for 0 avoids a division by zero before anything is used. With 30 used by the user,
    // 120 by the group and a quota of 200, ownPercent is 25 and usedPercent 60.
    const int ownPercent = groupUsed == 0 ? 0 : roundedPercent(userUsed, groupUsed);
    // An unknown (-1) or non-positive quota has no share to show.
    const int usedPercent = quota <= 0 ? 0 : roundedPercent(groupUsed, quota);
    // The text is built from the user's own space, while usedPercent measures the whole group
    // against the quota, so the two need not agree.
    m_tray->setQuota(formatQuotaText(userUsed, quota, unlimited), ownPercent, usedPercent, unlimited);
}

void NotifyController::notifyIfQuotaAboutToExceed()
{
    const qint64 quota = m_config->getUserQuota();
    const quint64 groupUsed = m_config->getGroupUsedSpace();
    // A quota of 0 or below is no limit to measure against (the share would be infinite).
    if (m_config->isUserUnlimitedQuota() || quota <= 0 || m_config->isGracePeriod())
        return;
    // Multiplying by 100.0 makes this floating-point arithmetic, so fractions count: 901 of 1000
    // is 90.1 and passes the limit below, while 900 of 1000 is exactly 90 and does not.
    const double percent = groupUsed * 100.0 / quota;
    // Armed, 91 % warns and disarms. Another check at 91 % is silent, 92 % warns again because the
    // share grew, and a fall to 85 % followed by 91 % warns as well, since the comparison is with
    // the last check and not with the highest share.
    if (percent > 90 && (m_quotaWarningArmed || percent > m_config->getPreviousUsedPercentage())) {
        m_quotaWarningArmed = false;
        LOG(INFO) << "Notify quota about to exceed";
        balloon(tr("You're reaching the storage quota limit, please upgrade your account to add "
                   "more space"),
                7);
    }
    // Stored after the comparison and also when nothing was shown; stored earlier, the share would
    // be compared with itself. The early return above leaves the old value in place.
    m_config->setPreviousUsedPercentage(percent);
}

// Both flags start as false. Until this runs the grace balloon cannot appear, while the quota
// balloon can still come from a share that has grown.
void NotifyController::resetOneTimeWarnings()
{
    m_quotaWarningArmed = true;
    m_graceWarningArmed = true;
}

// --- Request results ---

void NotifyController::processGetLinkRequestResult(Nembrik::DVRequestStatus result, QString itemPath,
                                                   QString url)
{
    LOG(INFO) << "Notify get link request status " << static_cast<int>(result) << " for item "
              << forLog(itemPath);
    const QString name = QString::fromStdString(Nembrik::FileSystem::getFileName(itemPath.toStdString()));
    if (result == Nembrik::DVRequestStatus::Success) {
        // The link is on the clipboard before the balloon says so. Access to the clipboard belongs
        // to the GUI thread.
        QGuiApplication::clipboard()->setText(url, QClipboard::Clipboard);
        // Carries the full path, while the balloon shows just the file name. The constructor's
        // connection turns this into updateSyngTagForItem as well.
        emit itemShared(itemPath);
        balloon(tr("Link to {itemName} has been copied to your clipboard")
                    .replace(QStringLiteral("{itemName}"), name),
                0);
    } else {
        balloon(tr("Error while getting link to {itemName}. Try again later")
                    .replace(QStringLiteral("{itemName}"), name),
                3);
    }
}

void NotifyController::deleteFolderLinkSuccess(QString itemPath)
{
    const QString name = QString::fromStdString(Nembrik::FileSystem::getFileName(itemPath.toStdString()));
    balloon(tr("Link to {itemName} removed").replace(QStringLiteral("{itemName}"), name), 0);
}

void NotifyController::notifyAddEmailSuccess(QString emailAddress)
{
    balloon(tr("A validation email has been sent to {email}").replace(QStringLiteral("{email}"), emailAddress), 0);
}

void NotifyController::notifyVerifyEmailSuccess(QString emailAddress)
{
    notifyAddEmailSuccess(emailAddress);
}

// --- Items and transfers ---

void NotifyController::syncSourceStatusChanged(QJsonObject refreshSourceStatusBody)
{
    const SourceStatus source(refreshSourceStatusBody);
    switch (source.getStatus()) {
    case 1:
        // A contact refresh is the one start that is shown; a start from another source is logged
        // and leaves the tray as it is.
        if (source.getSource() == QLatin1String("contact")) {
            LOG(INFO) << "Notify contact refresh start";
            setStatus(tr("Updating contacts"), tr("Updating contacts"));
        } else {
            LOG(INFO) << "Notify filesystem refresh start";
        }
        return;
    case 7:
        LOG(INFO) << "Notify getting updates: " << source.getTotalItems() << "/" << source.getTotalSize();
        // The tool tip and the progress are set here and the status row keeps its text; status 6
        // below does the same.
        m_tray->setToolTipText(toolTip(tr("Preparing to index...")));
        m_tray->setPreparingProgress(source.getTotalItems(), source.getTotalSize());
        return;
    case 6:
        LOG(INFO) << "Notify reconcile: " << source.getTotalItems() << "/" << source.getTotalSize();
        m_tray->setToolTipText(toolTip(tr("Indexing...")));
        m_tray->setIndexingProgress(source.getTotalItems(), source.getTotalSize());
        return;
    // Known values that need no display. They are listed so that the default branch logs just the
    // unexpected ones.
    case 0:
    case 2:
    case 3:
    case 4:
    case 5:
        return;
    default:
        LOG(DEBUG) << "Invalid Source status: " << bodyForLog(refreshSourceStatusBody);
        return;
    }
}

// upload is the direction of the event that led to the call, not a summary of what still runs.
// With no transfer left it is ignored and the tool tip falls back to the application name.
void NotifyController::refreshTransferToolTip(bool upload)
{
    if (m_transfers.isEmpty())
        m_tray->setToolTipText(toolTip(QString()));
    else
        m_tray->setToolTipText(toolTip(upload ? tr("Uploading...") : tr("Downloading...")));
}

void NotifyController::sourceItemStatusChanged(QJsonObject sourceItemModificationBody)
{
    const SourceItemStatus item(sourceItemModificationBody);
    const SourceItemStatus::ActivityType activity = item.getActivityType();
    const bool upload = activity == SourceItemStatus::UPLOADING || activity == SourceItemStatus::UPLOADED;
    switch (activity) {
    case SourceItemStatus::UPLOADING:
    case SourceItemStatus::DOWNLOADING: {
        const QString id = item.getItemID();
        emit itemTransferStarted(id);
        // insert would replace an existing entry. A repeated start message for the same id must
        // not wipe the byte counts that transportStatusChanged has filled in.
        if (!m_transfers.contains(id))
            m_transfers.insert(id, TransferInfo{id, item.getItemName()});
        m_tray->updateTransfers(m_transfers);
        const QString text = upload ? tr("Uploading...") : tr("Downloading...");
        setStatus(text, text);
        LOG(INFO) << (upload ? "Notify uploading item: " : "Notify downloading item: ")
                  << forLog(item.getItemName());
        return;
    }
    case SourceItemStatus::UPLOADED:
    case SourceItemStatus::DOWNLOADED:
        // Removed before the tray and the tool tip are refreshed, as both go by what m_transfers
        // still holds. Removing an unknown id does nothing.
        m_transfers.remove(item.getItemID());
        m_tray->updateTransfers(m_transfers);
        refreshTransferToolTip(upload);
        LOG(INFO) << (upload ? "Notify uploaded item: " : "Notify downloaded item: ")
                  << forLog(item.getItemName());
        return;
    default:
        LOG(DEBUG) << "Activity Type: " << bodyForLog(sourceItemModificationBody);
        return;
    }
}

void NotifyController::transportStatusChanged(QJsonObject transportStatusBody)
{
    const TransportStatus transport(transportStatusBody);
    const TransportStatus::ActivityType activity = transport.getActivityType();
    if (activity == TransportStatus::OTHER) {
        LOG(WARNING) << "Invalid Transport Activity Type: " << bodyForLog(transportStatusBody);
        return;
    }
    const auto entry = m_transfers.find(transport.getItemID());
    if (entry != m_transfers.end()) {
        // The begin messages carry the total size, the others the amount so far, which is assigned
        // and not added. A begin with 1000 followed by 400 and 700 leaves 700 of 1000. A message
        // for an id that is not in m_transfers changes no entry.
        if (activity == TransportStatus::SEND_DATA_BEGIN || activity == TransportStatus::RECEIVE_DATA_BEGIN)
            entry->totalBytes = transport.getSize();
        else
            entry->transferredBytes = transport.getSize();
    }
    m_tray->updateTransfers(m_transfers);
    refreshTransferToolTip(activity == TransportStatus::SEND_DATA_BEGIN || activity == TransportStatus::DATA_SENT);
}

void NotifyController::sourceItemExcluded(QJsonObject sourceItemExcludedJsonBody)
{
    const SourceItemExcludedEvent event(sourceItemExcludedJsonBody);
    const Reason reason = event.getExcludedReason();
    // Announced at once and not recorded, so it neither waits for the end of the pass nor turns
    // that end into a Warning.
    if (reason == Reason::MovedSharedFolder) {
        LOG(INFO) << "Notify moved shared folder";
        balloon(tr("Guest is not allowed to perform shared folder moving"), 6);
        return;
    }
    LOG(INFO) << "Notify item " << forLog(event.getItemName()) << ", excluded with reason "
              << static_cast<int>(reason);
    Nembrik::ExcludedItemInfo info;
    info.itemName = event.getItemName().toStdString();
    info.itemId = event.getItemId().toStdString();
    info.reason = reason;
    info.activity = event.getActivity();
    info.folder = event.isFolder();
    // The flag follows the report's answer, so an item that the report does not take cannot turn
    // the end of the pass into a Warning.
    if (m_excluded->addExcludedItem(info))
        m_anyExcluded = true;
}

void NotifyController::sourceChangesReceived(QJsonObject sourceChangesJsonBody)
{
    // Passed straight on to listeners; nothing of it is kept for the end of the pass.
    emit sourceSyncStarted(SourceChangesEvent(sourceChangesJsonBody).getChanges());
}

// --- History ---

void NotifyController::historyEventReceivedMessage(QString historyEventJson)
{
    LOG(DEBUG) << "Adding history event: " << historyMessageForLog(historyEventJson);
    Nembrik::HistoryEvent event(historyEventJson.toStdString());
    if (!event.isValid()) {
        // Nothing of it can be shown, stored or passed on.
        LOG(ERROR) << "History event is invalid, skipping...";
        return;
    }
    historyEventReceived(event);
}

void NotifyController::historyEventReceived(Nembrik::HistoryEvent historyEvent)
{
    // Checked before the signal below, so without a store listeners do not hear of the event
    // either. The later calls to addToHistory and removeFromHistory use m_historyStore unchecked
    // and rely on this.
    if (!m_historyStore) {
        LOG(ERROR) << "History store not set";
        return;
    }
    // Emitted before the event is sorted, so listeners also learn of merged twins, folders and
    // refused files that never reach the history.
    emit itemTransferEnded(historyEvent);
    const int operation = historyEvent.getOperation();
    const int result = historyEvent.getResult();
    const std::string fileName = Nembrik::FileSystem::getFileName(historyEvent.getPath());
    if (operation == Nembrik::HistoryEvent::TwinMerged)
        return;
    if (historyEvent.isFolder()) {
        // Folders are not listed in the history. Those that hit a limit are kept for
        // passEndNotifications, which shows one balloon per kind of limit instead of one per
        // folder.
        if (result == ResultMaxFolders || result == ResultMaxFolderDepth)
            m_folderLimitEvents.push_back(historyEvent);
        return;
    }
    if (operation == OperationConflictCopy) {
        // Remembered so that addToHistory leaves this path out of the new items. That works only
        // for a LocalAdd that arrives after the conflict event.
        m_conflictPaths.push_back(historyEvent.getPath());
        showItemConflictNotification(fileName);
        return;
    }
    if (result == ResultContentRefused) {
        showInvalidContentNotification(fileName);
        // Refused content gets a balloon whatever the operation, but just a Validated event also
        // takes its entry out of the history.
        if (operation == Nembrik::HistoryEvent::Validated)
            removeFromHistory(historyEvent);
        return;
    }
    if (result == ResultMissingBinary) {
        showMissingBinaryNotification(fileName);
        return;
    }
    LOG(INFO) << "Notify history event: operation: " << operationLogName(operation)
              << ", path: " << forLog(historyEvent.getPath());
    switch (result) {
    case ResultCompletedAlt2:
        addToHistory(historyEvent, true);
        return;
    case ResultCompleted:
        // The range relies on the enum order: a value placed between LocalAdd and RemoteUpdate
        // would be added to the history too. Other completed operations, such as the deletes,
        // remove the entry.
        if ((operation >= Nembrik::HistoryEvent::LocalAdd && operation <= Nembrik::HistoryEvent::RemoteUpdate)
            || operation == Nembrik::HistoryEvent::Validated)
            addToHistory(historyEvent, true);
        else
            removeFromHistory(historyEvent);
        return;
    case ResultVirus:
    case ResultScanRejected:
        // The file is still listed in the history, but passing false keeps it out of the balloon
        // about new items.
        showVirusContentNotification(fileName);
        addToHistory(historyEvent, false);
        return;
    case ResultCompletedAlt1:
    case ResultCompletedAlt3:
        addToHistory(historyEvent, false);
        return;
    // A result without a case of its own removes the entry, so a newly introduced result number
    // has to be added above to keep its file listed.
    default:
        removeFromHistory(historyEvent);
        return;
    }
}

void NotifyController::addToHistory(const Nembrik::HistoryEvent &event, bool trackNewItem)
{
    // Store and tray list change together, here and in removeFromHistory; changing one alone would
    // make the list differ after the next setupHistoryStore.
    m_historyStore->addEntry(event);
    m_tray->addHistoryEvent(event);
    if (!trackNewItem || event.getOperation() != Nembrik::HistoryEvent::LocalAdd)
        return;
    // Compares full paths but stores the bare file name, which is what the balloon shows. Two new
    // files with the same name in different folders count as two.
    if (std::find(m_conflictPaths.begin(), m_conflictPaths.end(), event.getPath()) == m_conflictPaths.end())
        m_newItemNames.push_back(Nembrik::FileSystem::getFileName(event.getPath()));
}

void NotifyController::removeFromHistory(const Nembrik::HistoryEvent &event)
{
    m_historyStore->removeEntry(event);
    m_tray->removeHistoryEvent(event);
}

// Reads the collections without emptying them, so a second call before the next start status would
// show the same balloons again. Callers end the pass first.
void NotifyController::passEndNotifications()
{
    // True when at least one collected folder event has this result, so ten folders over the same
    // limit still give one balloon.
    const auto holds = [this](int result) {
        return std::any_of(m_folderLimitEvents.begin(), m_folderLimitEvents.end(),
                           [result](const Nembrik::HistoryEvent &e) { return e.getResult() == result; });
    };
    if (holds(ResultMaxFolders))
        balloon(tr("The operation could not be completed. You have reached the maximum number of "
                   "total allowed folders."),
                4);
    if (holds(ResultMaxFolderDepth))
        balloon(tr("The operation could not be completed. You have reached the maximum level of "
                   "allowed subfolders."),
                4);
    showNewItemsNotification(m_newItemNames);
}

void NotifyController::setupHistoryStore()
{
    const QString root = QString::fromStdString(m_config->getRootFolderPath());
    LOG(INFO) << "Loading history store with root folder " << forLog(root);
    // The old store is destroyed first. Assigning directly would build the new one while the old
    // still exists, and both could then be working on the same history.ini.
    m_historyStore.reset();
    m_historyStore = std::make_unique<Nembrik::HistoryStore>(
        QStringLiteral("history.ini"), QString::fromStdString(m_config->getCacheFolder()), root);
    m_tray->addHistoryEvents(m_historyStore->getEntries());
}

void NotifyController::closeHistoryStore()
{
    LOG(INFO) << "Closing history store";
    // From here on historyEventReceived returns early, which also stops itemTransferEnded.
    m_historyStore.reset();
    m_tray->clearHistory();
}

// --- Item balloons ---

void NotifyController::showInsufficientPermissionsNotification(const std::string &itemName)
{
    LOG(INFO) << "Notify insufficient permissions for item " << forLog(itemName);
    balloon(tr("{itemName} could not be saved in the cloud due to insufficient permissions")
                .replace(QStringLiteral("{itemName}"), QString::fromStdString(itemName)),
            6);
}

void NotifyController::showInvalidCharItemNotification(const std::string &itemName, bool isFolder)
{
    LOG(INFO) << "Notify invalid char for " << (isFolder ? "folder" : "file") << " " << forLog(itemName);
    const QString text = isFolder
        ? tr("{itemName} and all of its content could not be saved locally due to invalid chars, "
             "please check it on the Web")
        : tr("{itemName} could not be saved locally due to invalid chars, please check it on the Web");
    // text is const and replace works in place, so it is applied to a copy.
    balloon(QString(text).replace(QStringLiteral("{itemName}"), QString::fromStdString(itemName)), 6);
}

void NotifyController::showInvalidContentNotification(const std::string &itemName)
{
    LOG(INFO) << "Notify invalid content for item " << forLog(itemName);
    balloon(tr("{itemName} could not be saved in the cloud due to an invalid content")
                .replace(QStringLiteral("{itemName}"), QString::fromStdString(itemName)),
            9);
}

void NotifyController::showItemConflictNotification(const std::string &itemName)
{
    LOG(INFO) << "Notify conflicts for item " << forLog(itemName);
    // The application name goes in before the item name. In the other order, an item whose own
    // name contains "{APPNAME}" would have that part replaced.
    balloon(withAppName(tr("A conflict on {itemName} has been detected, a copy of the original item "
                           "is available in your {APPNAME} folder"))
                .replace(QStringLiteral("{itemName}"), QString::fromStdString(itemName)),
            9);
}

void NotifyController::showMissingBinaryNotification(const std::string &itemName)
{
    LOG(INFO) << "Notify missing binary for item " << forLog(itemName);
    balloon(tr("{itemName} could not be saved locally due to a remote binary missing, please check "
               "it on the Web")
                .replace(QStringLiteral("{itemName}"), QString::fromStdString(itemName)),
            9);
}

void NotifyController::showVirusContentNotification(const std::string &itemName)
{
    LOG(INFO) << "Notify virus detected for item " << forLog(itemName);
    balloon(tr("Virus detected on {itemName}").replace(QStringLiteral("{itemName}"), QString::fromStdString(itemName)), 8);
}

void NotifyController::showNewItemsNotification(const std::vector<std::string> &itemNames)
{
    LOG(INFO) << "Notify " << itemNames.size() << " new items";
    // One item is named, several are counted: three new files give "3 new items". An empty list is
    // logged and shows no balloon, so passEndNotifications can call this without checking.
    if (itemNames.size() == 1) {
        balloon(withAppName(tr("{itemName} has been added to your {APPNAME} folder"))
                    .replace(QStringLiteral("{itemName}"), QString::fromStdString(itemNames.front())),
                0);
    } else if (itemNames.size() > 1) {
        balloon(withAppName(tr("{number} new items have been added to your {APPNAME} folder"))
                    .replace(QStringLiteral("{number}"), QString::number(itemNames.size())),
                0);
    }
}
