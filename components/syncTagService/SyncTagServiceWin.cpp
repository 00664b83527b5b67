/*
 * Runs a SyncTagServiceWorker on its own thread and turns calls on this object into blocking calls
 * there. The thread runs from construction to destruction, while the server inside it can be
 * started and stopped in between. Because the calls block, they must not be made from the worker's
 * thread, where they would deadlock.
 */
#include "components/syncTagService/SyncTagServiceWin.h"

#include "components/syncTagService/SyncTagServiceWorker.h"

SyncTagServiceWin::SyncTagServiceWin(const std::string &serverName, SyncTagStatusProviderInterface *provider,
                                     SyncNotificationProxy *proxy, const std::string &rootPath,
                                     const std::string &changesServerName)
    : m_worker(new SyncTagServiceWorker(serverName, provider, proxy, rootPath, changesServerName))
{
    // Possible only because the worker was created without a parent.
    m_worker->moveToThread(&m_thread);
    connect(this, &SyncTagServiceWin::startServer, m_worker, &SyncTagServiceWorker::start,
            Qt::BlockingQueuedConnection);
    connect(this, &SyncTagServiceWin::stopServer, m_worker, &SyncTagServiceWorker::stop,
            Qt::BlockingQueuedConnection);
    // Deferred deletions are still handled as the thread finishes, so the worker is destroyed on
    // its own thread.
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start(QThread::InheritPriority);
}

// The stop comes before quit, since a blocking call needs the worker's event loop to be running.
// Waiting keeps m_thread from being destroyed while it runs.
SyncTagServiceWin::~SyncTagServiceWin()
{
    emit stopServer();
    m_thread.quit();
    m_thread.wait();
}

bool SyncTagServiceWin::start()
{
    // A signal cannot hand back the slot's result, so the slot is invoked directly, blocking.
    bool started = false;
    // started stays false if the call cannot be made.
    QMetaObject::invokeMethod(m_worker, "start", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, started));
    return started;
}

void SyncTagServiceWin::stop()
{
    emit stopServer();
}

std::unique_ptr<SyncTagServiceInterface> createSyncTagService(const std::string &serverName,
                                                              SyncTagStatusProviderInterface *provider,
                                                              SyncNotificationProxy *proxy,
                                                              const std::string &rootPath,
                                                              const std::string &changesServerName)
{
    return std::make_unique<SyncTagServiceWin>(serverName, provider, proxy, rootPath, changesServerName);
}
