#pragma once

/// The listener behind ContactsWatcher.
class ContactsWatcherImplInterface
{
public:
    virtual ~ContactsWatcherImplInterface() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};
