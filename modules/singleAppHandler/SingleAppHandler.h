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
    /// Set when the lock file could not be written at all (a full or read-only folder): the
    /// errno of a test write beside it. isRunning() is false then; no instance holds the lock.
    int lockFileError() const { return m_lockFileError; }
    QString lockFilePath() const { return m_lockPath; }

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
    QString m_lockPath;
    QLockFile m_lockFile;
    int m_lockFileError = 0;
    std::unique_ptr<EventRelay> m_listener;
};
