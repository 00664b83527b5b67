/*
 * Runs one refresh on the worker thread, then signals its status; run() moves both members out, so
 * an object serves one start only.
 */
#include "syncproc/RefreshThread.h"

#include "syncproc/RefreshManager.h"

#include "event/SyncProcessNotificationManager.h"

RefreshThread::RefreshThread(ClientConfig &config,
                             std::unique_ptr<Nembrik::SyncProcessNotificationManager> notificationManager,
                             std::unique_ptr<Nembrik::FileSystemSyncManagerInterface> engine, QObject *parent)
    : QThread(parent)
    , m_config(config)
    , m_notificationManager(std::move(notificationManager))
    , m_engine(std::move(engine))
{
}

// Defaulted here because unique_ptr needs the complete SyncProcessNotificationManager, which the
// header only forward-declares.
RefreshThread::~RefreshThread() = default;

void RefreshThread::run()
{
    Nembrik::SyncStatusEvent::Status result;
    {
        RefreshManager manager(m_config, std::move(m_notificationManager), std::move(m_engine));
        result = manager.refresh();
    }
    // Emitted after the block, so the manager and its engine are already destroyed when receivers
    // act.
    emit refreshCompleted(result);
}
