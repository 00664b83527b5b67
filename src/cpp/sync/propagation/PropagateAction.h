#pragma once

#include "dovaris/DVRequestStatus.h"

namespace Sync {

class ChangeSyncItem;

/*
 * Carries one change out against the root folder, the cache and the server. Made by the action
 * factory, called once, then destroyed. An action that cannot finish because of a local
 * condition logs it and returns Success, leaving the cache for the next pass; a refusal or
 * failure of the server comes back as its status.
 */
class PropagateAction
{
public:
    virtual ~PropagateAction() = default;
    virtual Nembrik::DVRequestStatus propagate(const ChangeSyncItem &change) const = 0;
};

} // namespace Sync
