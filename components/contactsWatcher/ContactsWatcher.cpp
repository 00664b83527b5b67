/*
 * Turns listener notices into refresh requests by way of changeDetected and handleChanges, with
 * one flag that folds all notices of a blocked period into a single replay.
 */
#include "components/contactsWatcher/ContactsWatcher.h"

#include "components/contactsWatcher/ContactsWatcherImplWin.h"
#include "utils/Logging.h"

ContactsWatcher::ContactsWatcher(const std::string &pipeName, QObject *parent)
    : QObject(parent), m_impl(std::make_unique<ContactsWatcherImplWin>(pipeName, this))
{
    // Emitted on a reader thread: the slot runs queued on this object's thread.
    connect(this, &ContactsWatcher::changeDetected, this, &ContactsWatcher::handleChanges);
}

ContactsWatcher::~ContactsWatcher() = default;

void ContactsWatcher::start()
{
    m_impl->start();
}

void ContactsWatcher::stop()
{
    m_impl->stop();
}

void ContactsWatcher::handleChanges()
{
    if (m_blocked) {
        m_pending = true;
        return;
    }
    m_pending = false;
    LOG(INFO) << "Local contacts changed, request refresh";
    emit refreshRequest();
}

void ContactsWatcher::blockRefreshRequests()
{
    LOG(INFO) << "Block local contacts updates detection";
    m_blocked = true;
}

void ContactsWatcher::unblockRefreshRequests()
{
    LOG(INFO) << "Unblock local contacts updates detection";
    // Read first, because handleChanges clears m_pending, and the block is lifted before the call,
    // or the replay would only mark itself pending again. Three notices during a block thus give
    // one request here.
    const bool pending = m_pending;
    m_blocked = false;
    if (pending)
        handleChanges();
}

void ContactsWatcher::discardPendingChanges()
{
    m_pending = false;
}
