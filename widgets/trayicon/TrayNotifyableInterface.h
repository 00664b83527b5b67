#pragma once

#include "components/notifycontroller/TransferInfo.h"
#include "event/HistoryEvent.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class ToolsOptionsProvider;

/// What the application and notification controllers may do with the tray: its state icon,
/// balloon messages, and the window's status line, quota, lists and progress pages.
class TrayNotifyableInterface
{
public:
    enum TrayState {
        LoggedOut = 0,
        Online = 1,
        Offline = 2,
        Warning = 3,
        Syncing = 4,
        DriveUnavailable = 5,
        OnlineSyncDisabled = 6,
        OfflineSyncDisabled = 7,
        GracePeriod = 8,
    };

    virtual ~TrayNotifyableInterface() = default;
    /// level 0 is information, any other a warning.
    virtual void showMessage(const QString &text, int level) = 0;
    virtual void setToolTipText(const QString &text) = 0;
    virtual void setStatusMessage(const QString &text) = 0;
    virtual void setQuota(QString text, int ownPercent, int usedPercent, bool unlimited) = 0;
    virtual TrayState getState() const = 0;
    virtual void setState(const TrayState &state) = 0;
    virtual void setSyncStarted() = 0;
    virtual void setFirstSyncStarted() = 0;
    virtual void notifyFirstSyncCompleted() = 0;
    virtual void setPropagationStarted() = 0;
    virtual void setIndexingProgress(qint64 number, qint64 total) = 0;
    virtual void setPreparingProgress(qint64 done, qint64 total) = 0;
    virtual void setSyncEnded(TrayState state) = 0;
    virtual void addHistoryEvent(const Nembrik::HistoryEvent &event) = 0;
    /// events oldest first.
    virtual void addHistoryEvents(const std::vector<Nembrik::HistoryEvent> &events) = 0;
    virtual void removeHistoryEvent(const Nembrik::HistoryEvent &event) = 0;
    virtual void clearHistory() = 0;
    virtual void setToolsOptionsProvider(std::unique_ptr<ToolsOptionsProvider> provider) = 0;
    /// The whole table of running transfers by item id.
    virtual void updateTransfers(const QMap<QString, TransferInfo> &transfers) = 0;
    virtual void clearTransfers() = 0;
};

Q_DECLARE_INTERFACE(TrayNotifyableInterface, "TrayNotifyableInterface")
