#pragma once

#include "components/notifycontroller/TransferInfo.h"
#include "dovaris/DVRequestStatus.h"
#include "event/ExcludedItemsReport.h"
#include "event/HistoryEvent.h"
#include "event/SyncStatusEvent.h"

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class BrandingInterface;
class ClientConfig;
class DateTimeFormatterInterface;
class TrayNotifyableInterface;

namespace Nembrik {
class HistoryStore;
}

/// Turns application states and the messages of a sync pass into what the tray shows: its
/// state, status line and tool tip, balloons, quota, running transfers and recent items.
/// Owns no window. All slots run on the main thread; message slots arrive queued.
///
/// Per pass (cleared by the start statuses 0 and 15): the excluded items, the names of new
/// files, the conflict paths and the folder-limit events, turned into balloons at the pass end.
/// Per login: resetOneTimeWarnings arms the quota and grace warnings once; the history store
/// lives from setupHistoryStore to closeHistoryStore.
class NotifyController : public QObject
{
    Q_OBJECT
public:
    /// tray, brand and config are not owned and must outlive the controller.
    NotifyController(TrayNotifyableInterface *tray, const BrandingInterface *brand,
                     ClientConfig *config, std::unique_ptr<DateTimeFormatterInterface> formatter,
                     QObject *parent = nullptr);
    ~NotifyController() override;

    void setOnline();
    void setOnlineSyncDisabled();
    void setOffline();
    void setOfflineSyncDisabled();
    void setProxyAuthError();
    /// Balloon when the group uses more than 90 % of the quota: once per login, and again
    /// whenever the share grows. Nothing while unlimited, unknown (-1), not positive, or in grace.
    void notifyIfQuotaAboutToExceed();
    void resetOneTimeWarnings();

    /// Opens "history.ini" in the cache folder for the current root folder and hands its
    /// entries to the tray; replaces a store held before.
    void setupHistoryStore();
    /// Deletes the store (later history events are refused) and clears the tray's list.
    void closeHistoryStore();

    void showInsufficientPermissionsNotification(const std::string &itemName);
    void showInvalidCharItemNotification(const std::string &itemName, bool isFolder);
    void showInvalidContentNotification(const std::string &itemName);
    void showItemConflictNotification(const std::string &itemName);
    void showMissingBinaryNotification(const std::string &itemName);
    void showVirusContentNotification(const std::string &itemName);
    void showNewItemsNotification(const std::vector<std::string> &itemNames);

    /// "Calculating space used" while the quota is unknown (-1, not unlimited); otherwise
    /// "{used} {unit} of {quota} {unit} Used", or "{used} {unit} Used" when unlimited. Values
    /// are scaled by 1024 up to TB while the truncated quotient stays above 0, one decimal.
    static QString formatQuotaText(quint64 used, qint64 quota, bool unlimited);

signals:
    void itemTransferStarted(QString itemId);
    void itemTransferEnded(Nembrik::HistoryEvent historyEvent);
    void syncEnded();
    void itemShared(QString path);
    void firstSyncEnded();
    void updateSyngTagForItem(QString path);
    /// Connected by the application controller; nothing here emits it.
    void logoutRequest();
    void sourceSyncStarted(std::vector<std::string> changes);

public slots:
    void syncStatusChanged(QJsonObject syncProcessStatusBody);
    void syncSourceStatusChanged(QJsonObject refreshSourceStatusBody);
    void sourceItemStatusChanged(QJsonObject sourceItemModificationBody);
    void transportStatusChanged(QJsonObject transportStatusBody);
    void sourceItemExcluded(QJsonObject sourceItemExcludedJsonBody);
    void sourceChangesReceived(QJsonObject sourceChangesJsonBody);
    void loggedOut();
    void updateQuota();
    void setDriveUnavailable();
    void setGracePeriod();
    /// The whole text of a "HISTORY" message.
    void historyEventReceivedMessage(QString historyEventJson);
    void historyEventReceived(Nembrik::HistoryEvent historyEvent);
    void processSyncStatus(Nembrik::SyncStatusEvent::Status status);
    void processGetLinkRequestResult(Nembrik::DVRequestStatus result, QString itemPath, QString url);
    void notifyAddEmailSuccess(QString emailAddress);
    void notifyVerifyEmailSuccess(QString emailAddress);
    void deleteFolderLinkSuccess(QString itemPath);

private:
    QString toolTip(const QString &status) const;
    void setStatus(const QString &line, const QString &tip);
    QString lastUpdateText();
    /// Ends the pass in the tray; the tool tip shows tip, or the last-update text when null.
    void endSync(int trayState, const QString &tip = QString());
    void balloon(const QString &text, int level);
    void errorEnd(const QString &message);
    /// errorEnd with the generic text when the brand shows errors, else a quiet online end.
    void genericErrorEnd(Nembrik::SyncStatusEvent::Status status);
    void clearPassCollections();
    void notifyExcludedItems();
    void passEndNotifications();
    void refreshTransferToolTip(bool upload);
    void setStateRow(int trayState, const QString &tip);
    void addToHistory(const Nembrik::HistoryEvent &event, bool trackNewItem);
    void removeFromHistory(const Nembrik::HistoryEvent &event);
    QString withAppName(QString text) const;

    TrayNotifyableInterface *m_tray;
    const BrandingInterface *m_brand;
    ClientConfig *m_config;
    std::unique_ptr<DateTimeFormatterInterface> m_formatter;
    bool m_quotaWarningArmed = false;
    bool m_graceWarningArmed = false;
    QMap<QString, TransferInfo> m_transfers;             // running transfers by item id
    std::unique_ptr<Nembrik::ExcludedItemsReport> m_excluded; // replaced to clear it
    bool m_anyExcluded = false;                               // m_excluded holds a record
    std::vector<Nembrik::HistoryEvent> m_folderLimitEvents;  // results 21 and 22
    std::vector<std::string> m_newItemNames;
    std::vector<std::string> m_conflictPaths;
    std::unique_ptr<Nembrik::HistoryStore> m_historyStore;   // null while logged out
};
