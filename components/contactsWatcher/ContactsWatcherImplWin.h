#pragma once

#include "components/contactsWatcher/ContactsWatcherImplInterface.h"

#include <memory>
#include <string>

class ContactsWatcher;
class EventRelay;

/// Listens on the contacts channel (a local socket, see platform/localsocket) with the contacts
/// message handler; every notice emits the watcher's changeDetected() on the reader thread.
/// Portable Qt despite its name.
class ContactsWatcherImplWin : public ContactsWatcherImplInterface
{
public:
    ContactsWatcherImplWin(const std::string &pipeName, ContactsWatcher *watcher);
    ~ContactsWatcherImplWin() override;

    void start() override;
    void stop() override;

private:
    std::unique_ptr<EventRelay> m_listener;
};
