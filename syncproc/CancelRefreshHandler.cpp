/*
 * Passes a cancel request on to the borrowed configuration, one request at a time under the mutex;
 * a null configuration makes it a no-op.
 */
#include "syncproc/CancelRefreshHandler.h"

#include "core/ClientConfig.h"
#include "utils/Logging.h"

CancelRefreshHandler::CancelRefreshHandler(ClientConfig *config, QObject *parent)
    : QObject(parent)
    , m_config(config)
{
}

void CancelRefreshHandler::cancelRefresh()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_config)
        return;
    LOG(INFO) << "Cancel request received: setting sync process abort flag";
    m_config->testAndSetStateFlag();
}
