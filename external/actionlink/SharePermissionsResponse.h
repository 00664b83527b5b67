#pragma once

#include "core/toolsOptions/ToolsOptions.h"

#include <string>

/// The reply to a tools-options query: the four flags as one compact JSON object,
/// {"hasLink":b,"linkAllowed":b,"shareAllowed":b,"shared":b}.
class SharePermissionsResponse
{
public:
    static std::string serialize(const ToolsOptions &options);
    /// Empty or unreadable text, or a missing flag: false for that flag (the default options).
    static ToolsOptions deserialize(const std::string &text);
};
