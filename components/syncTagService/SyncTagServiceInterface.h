#pragma once

#include <QObject>

/// The sync-tag query service as the application controller holds it.
class SyncTagServiceInterface
{
public:
    virtual ~SyncTagServiceInterface() = default;
    /// Starts listening; false when the server could not listen.
    virtual bool start() = 0;
    virtual void stop() = 0;
};

#define SyncTagServiceInterface_iid "org.nembrik.SyncTagServiceInterface"
Q_DECLARE_INTERFACE(SyncTagServiceInterface, SyncTagServiceInterface_iid)
