#pragma once

#include <QObject>
#include <QSet>
#include <QString>

/// Collects changed paths and asks for one sync pass a quiet period after the first of them.
/// While blocked (a pass runs) the changes wait; unblocking sends them at once. The pass scans
/// the whole root, so the request carries no paths; the log line says how many changed.
class LocalUpdatesController : public QObject
{
    Q_OBJECT
public:
    /// delay: the quiet period in milliseconds; 0 sends at the first change.
    explicit LocalUpdatesController(QObject *parent = nullptr, int delay = 5000);

signals:
    void refreshRequest();

public slots:
    void itemUpdated(QString path);
    void itemAdded(QString path);
    void itemDeleted(QString path);
    void blockRefreshRequests();
    void unblockRefreshRequests();
    void discardPendingChanges();
    void sendRefreshSignal();

private:
    void schedule();

    QSet<QString> m_added;   // created in this collection: forgotten when deleted again
    QSet<QString> m_changed; // updated or deleted
    bool m_blocked = false;
    bool m_scheduled = false; // a send is pending: a timer runs, or a change came while blocked
    const int m_delay;
};
