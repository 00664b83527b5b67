#pragma once

// The error object of a server reply, {"error":{"code":"SEC-1003","message":"..."}}, read with
// the library's own JSON engine. Every reader of the service's error object goes through it:
// the reply parsers (through their checkErrorMessage, names in any case), the status mapping of
// the request manager and the server-API responses (names exact, as Qt's reader matches them).

#include "dovaris/DVRequestStatus.h"

#include <string>

struct cJSON;

namespace Nembrik {

struct DVServerError {
    std::string code;    // "" when the value is not a text
    std::string message;

    /// How the names "error", "code" and "message" are matched.
    enum class Names { AnyCase, Exact };

    /// True when reply is an object whose "error" object has both "code" and "message" (names
    /// exact). Otherwise false, with both emptied.
    bool read(const std::string &reply);

    /*
     * Reads the error object of a parsed reply; code and message are emptied first. found: the
     * reply is an error reply. Returns ESMP_EMPTY_REPLY for no tree; ESMP_MISSING_FIELD when
     * "error" lacks "code" or "message", logging missingLine followed by "\"code\" field" or
     * "\"message\" field" when missingLine is given; ESMP_OK otherwise.
     */
    ESMPStatus readObject(const cJSON *tree, Names names, bool &found,
                          const char *missingLine = nullptr);
};

} // namespace Nembrik
