// Control operation that marks a folder as shared with the user, for tests of shared and
// read-only folders.
#pragma once

#include "Model.h"

#include <string>

namespace standin {

// "share" {"id", "access": "readonly" | "readwrite"}: the folder is listed as a share
// ("type": "share") with that access. True when op is this operation (reply filled); throws on a
// bad body. Caller holds the model's lock.
bool shareControl(Model &model, const std::string &op, const json &body, json &reply);

} // namespace standin
