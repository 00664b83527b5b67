#pragma once

#include "core/remoteChanges/RemoteChangesRequestStatusInfo.h"

class RemoteChangesProviderInterface
{
public:
    virtual ~RemoteChangesProviderInterface() = default;
    /// The whole check: subscription, the fast check of the sources, the folder-link changes.
    virtual RemoteChangesRequestStatusInfo getChanges() = 0;
    /// Refreshes the grace-period flag; false stops the check (the record's status says why).
    virtual bool checkSubscription(RemoteChangesRequestStatusInfo &info) = 0;
};
