#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class EventRelay;

/// One running instance per program and user: the instance that takes the lock file
/// <lock folder>/<key>.lock also listens on the local channel <key>, through which later
/// instances send it one request each.
class SingleAppHandler : public QObject
{
    Q_OBJECT
public:
    SingleAppHandler(const QString &key, const QString &lockFolder, QObject *parent = nullptr);
    ~SingleAppHandler() override;

    /// True when another instance holds the lock.
    bool isRunning() const;

    bool sendNewAppInstance() const;
    bool sendCloseRunningApp() const;
    bool sendCancelRefresh() const;
    /// One frame to the running instance; true once it is written.
    bool sendMessage(const QString &message) const;

signals:
    void cancelRefreshReceived();
    void closeRunningAppReceived();
    void newAppInstanceReceived();

private:
    QString m_key;
    QLockFile m_lockFile;
    std::unique_ptr<EventRelay> m_listener;
};
