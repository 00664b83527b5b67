#pragma once

#include "event/HistoryEvent.h"

#include <QObject>
#include <QString>

#include <string>
#include <vector>

/// What the sync-tag service hears of the notification controller: the controller's signals
/// are connected to these, signal to signal, and the service owns the proxy.
class SyncNotificationProxy : public QObject
{
    Q_OBJECT
public:
    explicit SyncNotificationProxy(QObject *parent = nullptr) : QObject(parent) {}

signals:
    void syncStarted(std::vector<std::string> changes);
    void itemBegunTransfer(QString itemId);
    void itemEndTransfer(Nembrik::HistoryEvent historyEvent);
    void syncEnded();
    void updateSharedItemAtPath(QString itemPath);
    void fullUpdate();
};
Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(Nembrik::HistoryEvent)
