#pragma once

#include "dovaris/DVRequestStatus.h"

#include <string>

namespace Sync {

/// One change that failed during a propagation run, in the order the failures happened.
struct ErrorItem
{
    std::string guid;   // the change's guid; may be empty
    std::string path;   // the change's path
    Nembrik::DVRequestStatus status = Nembrik::DVRequestStatus::Success;   // as the action returned it
};

} // namespace Sync
