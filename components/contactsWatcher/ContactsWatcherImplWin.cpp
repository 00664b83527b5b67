/*
 * Connects the contacts message handler to the watcher's signal and hands the handler to a local
 * socket relay that start and stop control.
 */
#include "components/contactsWatcher/ContactsWatcherImplWin.h"

#include "components/contactsWatcher/ContactsWatcher.h"
#include "eventRelay/AppSingleInstanceMessageHandler.h"
#include "eventRelay/QLocalServerEventRelay.h"
#include "utils/Logging.h"

ContactsWatcherImplWin::ContactsWatcherImplWin(const std::string &pipeName, ContactsWatcher *watcher)
{
    auto handler = std::make_unique<ContactsListenerMessageHandler>();
    // Connected while the handler is still owned here, as the move below empties the pointer. The
    // direct connection runs the lambda on the emitting thread.
    QObject::connect(handler.get(), &ContactsListenerMessageHandler::contactsChanged, watcher,
                     [watcher] { emit watcher->changeDetected(); }, Qt::DirectConnection);
    m_listener = std::make_unique<QLocalServerEventRelay>(pipeName, std::move(handler));
}

ContactsWatcherImplWin::~ContactsWatcherImplWin() = default;

void ContactsWatcherImplWin::start()
{
    if (!m_listener->start())
        LOG(ERROR) << "Unable to start contacts watcher";
}

void ContactsWatcherImplWin::stop()
{
    m_listener->stop();
}
