#pragma once

#include <QObject>

#include <memory>
#include <string>

class ContactsWatcherImplInterface;

/// Turns contact-change notices on the contacts channel into refresh requests: one per notice,
/// or one after a blocked period in which notices arrived.
class ContactsWatcher : public QObject
{
    Q_OBJECT
public:
    ContactsWatcher(const std::string &pipeName, QObject *parent = nullptr);
    ~ContactsWatcher() override;

    void start();
    void stop();
    void blockRefreshRequests();
    /// Replays one refresh request when notices arrived while blocked.
    void unblockRefreshRequests();
    void discardPendingChanges();

    void handleChanges();

signals:
    /// Emitted on the listener's reader thread.
    void changeDetected();
    void refreshRequest();

private:
    std::unique_ptr<ContactsWatcherImplInterface> m_impl;
    bool m_pending = false;
    bool m_blocked = false;
};
