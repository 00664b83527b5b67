// Control operation that moves the service's clock forward, so that tests see later update times
// without waiting for them.
#pragma once

#include "Model.h"

#include <string>

namespace standin {

// "clock" {"advanceMs": n > 0}: every time the service hands out from now on is at least n ms
// later than the last one; "clock" {"start": ms, "step": ms}: from then on each time is the last
// one plus step (from start at least), the wall clock no longer read. True when op is this
// operation (reply filled); throws on a bad body.
// Caller holds the model's lock.
bool clockControl(Model &model, const std::string &op, const json &body, json &reply);

} // namespace standin
