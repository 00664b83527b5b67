#pragma once

#include "components/updateCheckController/UpdateCheckTypes.h"

#include <string>

/// Reads the update-check reply {"data":{"version","size","activationdate","downloadurl":{...}}}.
class UpdateCheckResponseParser
{
public:
    /// Fills version, portal URL, download path and size; false (logged) when a member is missing.
    bool parse(const std::string &json, UpdateCheckReceipt &receipt) const;
};
