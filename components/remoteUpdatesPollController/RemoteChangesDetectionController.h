#pragma once

#include "core/remoteChanges/RemoteChangesProviderInterface.h"
#include "core/remoteChanges/RemoteChangesRequestStatusInfo.h"

#include <QFutureWatcher>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

Q_DECLARE_METATYPE(RemoteChangesRequestStatusInfo)

/// Asks the server at a fixed interval whether the user's sources changed, one request at a time
/// on Qt's global thread pool, and turns each answer into signals on the main thread.
class RemoteChangesDetectionController : public QObject
{
    Q_OBJECT
public:
    /// Takes over the provider; interval in seconds. The timer starts with start().
    RemoteChangesDetectionController(std::unique_ptr<RemoteChangesProviderInterface> provider, int interval,
                                     QObject *parent = nullptr);
    /// Stops, waiting for a running request.
    ~RemoteChangesDetectionController() override;

    /// Polls every interval from now on; the first poll comes one interval later.
    void start();
    /// Stops the timer and waits for a running request; its result still arrives later.
    void stop();

signals:
    void refreshRequest();
    void pollingFinished();
    void profileChanged();
    void featureChanged();
    void logoutRequest();
    void tAndCRequest();
    void updatedItemAtPath(QString itemPath);

public slots:
    void pollRemoteChanges();
    void onRemoteChangesRequestCompleted(RemoteChangesRequestStatusInfo requestStatusInfo);

private:
    std::unique_ptr<RemoteChangesProviderInterface> m_provider;
    const int m_interval;
    QTimer *m_timer;
    bool m_started = false;
    QFutureWatcher<RemoteChangesRequestStatusInfo> m_watcher;
};
