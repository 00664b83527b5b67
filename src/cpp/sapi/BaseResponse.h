#pragma once

// Replies of the feature and profile-field requests: either the expected "data" object or the
// server's error object {"error":{"code":<text>,"message":<text>}}. Read with Qt's JSON classes,
// keys matched exactly; the error object through the library's one reader (DVServerError).

#include <string>

namespace Sapi {

class BaseResponse
{
public:
    virtual ~BaseResponse() = default;
    /// Fills this object from the reply text (read up to its first NUL). False, with an Error
    /// line, when the text is not JSON or lacks the expected members.
    virtual bool fromJson(const std::string &json) = 0;
};

} // namespace Sapi
