#pragma once

#include "sync/propagation/PropagateAction.h"

#include <memory>

namespace Sync {

class ChangeSyncItem;

/// Chooses the action that carries out a change.
class PropagateActionFactoryInterface
{
public:
    virtual ~PropagateActionFactoryInterface() = default;
    /// A new action for the change, owned by the caller; null when no action fits.
    virtual std::unique_ptr<PropagateAction> getPropagateAction(const ChangeSyncItem &change) const = 0;
};

} // namespace Sync
