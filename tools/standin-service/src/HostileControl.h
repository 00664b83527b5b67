// Control operations that put the model into states a sound service never reaches, for tests of
// how the client copes with hostile or corrupt server data.
#pragma once

#include "Model.h"

#include <string>

namespace standin {

// "hostile/parent" {"id", "parent"}: sets a folder's parent without any check, so parent chains
// may loop. "hostile/unroot" {"id", "parent"}: the same for the user's root folder, whose record
// then comes as a plain folder with that parent. "hostile/date" {"id", "date"}: sets a folder's
// or file's last update (ms) as given, without the service's clock, so two updates may fall
// within one second or lie in the future. True when op is one of these operations (reply
// filled); throws on a bad body. Caller holds the model's lock.
bool hostileControl(Model &model, const std::string &op, const json &body, json &reply);

} // namespace standin
