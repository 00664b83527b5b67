#pragma once

#include <string>

namespace Sapi {

/// One field of the user's profile and whether the user may change it.
struct ProfileField
{
    std::string name;
    bool editable = false;
};

} // namespace Sapi
