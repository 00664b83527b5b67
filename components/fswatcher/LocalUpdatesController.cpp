/*
 * Gathers changed paths in two sets and turns them into one refresh request. The first change arms
 * the delay through schedule, and later ones only join the sets until sendRefreshSignal empties
 * them. During a block the sets keep growing and the unblock sends what they hold.
 */
#include "components/fswatcher/LocalUpdatesController.h"

#include "utils/Logging.h"

#include <QTimer>

LocalUpdatesController::LocalUpdatesController(QObject *parent, int delay) : QObject(parent), m_delay(delay) {}

void LocalUpdatesController::itemUpdated(QString path)
{
    m_changed.insert(path);
    schedule();
}

void LocalUpdatesController::itemAdded(QString path)
{
    m_added.insert(path);
    schedule();
}

void LocalUpdatesController::itemDeleted(QString path)
{
    // Created and removed within one collection: forgotten.
    if (m_added.remove(path))
        return;
    m_changed.insert(path);
    schedule();
}

void LocalUpdatesController::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // m_scheduled is already set, so changes during a block start no timer.
    if (m_blocked)
        return;
    if (m_delay == 0)
        sendRefreshSignal();
    else
        QTimer::singleShot(m_delay, this, &LocalUpdatesController::sendRefreshSignal);
}

void LocalUpdatesController::sendRefreshSignal()
{
    // A delay armed before the block ends during it: the changes wait for the unblock.
    if (m_blocked) {
        m_scheduled = true;
        return;
    }
    // A path in both sets counts once: added {a, b} and changed {b, c} give 3.
    const int changed = m_added.unite(m_changed).size();
    m_added.clear();
    m_changed.clear();
    m_scheduled = false;
    if (changed == 0)
        return;
    LOG(INFO) << "Request sync: " << changed << " items changed";
    emit refreshRequest();
}

void LocalUpdatesController::blockRefreshRequests()
{
    LOG(INFO) << "Block local updates detection";
    m_blocked = true;
}

void LocalUpdatesController::unblockRefreshRequests()
{
    LOG(INFO) << "Unblock local updates detection";
    m_blocked = false;
    sendRefreshSignal();
}

void LocalUpdatesController::discardPendingChanges()
{
    // An armed timer still fires, finds nothing and just resets m_scheduled.
    m_added.clear();
    m_changed.clear();
}
