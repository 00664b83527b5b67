#pragma once

// Minimal version: the interface of one propagate action.

#include "dovaris/DVRequestStatus.h"

namespace Sync {

class ChangeSyncItem;

class PropagateAction
{
public:
    virtual ~PropagateAction() = default;
    virtual Nembrik::DVRequestStatus propagate(const ChangeSyncItem &change) const = 0;
};

} // namespace Sync
