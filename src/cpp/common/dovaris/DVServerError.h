#pragma once

// The error object of a server reply, {"error":{"code":"SEC-1003","message":"..."}}, read with
// the library's own JSON engine.

#include <string>

namespace Nembrik {

struct DVServerError {
    std::string code;
    std::string message;

    /// True when reply is an object whose "error" object has both "code" and "message" (names
    /// exact; a value that is not a text reads as ""). Otherwise false, with both emptied.
    bool read(const std::string &reply);
};

} // namespace Nembrik
