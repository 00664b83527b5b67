#pragma once

// Minimal version: the notification controller's owner replaces this file whole.

#include "event/HistoryEvent.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <string>
#include <vector>

/// Carries the notification controller's sync events to the sync-tag service, signal to signal.
class SyncNotificationProxy : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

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
