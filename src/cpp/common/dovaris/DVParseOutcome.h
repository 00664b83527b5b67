#pragma once

// What one parse of a server reply found, handed back whole: whether it read, the parser status
// and, for a refused reply, the server's error object as that parse read it.

#include "dovaris/DVRequestStatus.h"

#include <string>
#include <utility>

namespace Nembrik {

struct DVParseOutcome {
    bool ok = false;
    ESMPStatus status = ESMP_OK;
    std::string code;    // empty unless the refused reply held the server's error object
    std::string message;

    /// A refusal that carries the server's error object (both code and message).
    bool hasServerError() const { return !ok && !code.empty() && !message.empty(); }
    /// Drops the server's error object unless the reply was exactly one JSON object.
    DVParseOutcome &fromObjectReplyOnly(bool objectReply)
    {
        if (!objectReply) {
            code.clear();
            message.clear();
        }
        return *this;
    }
};

/// Runs one parse, parse(status) -> bool, of parser and hands back its outcome; the parser's
/// error state is read at once, before any other call can change it.
template <typename Parser, typename Parse>
DVParseOutcome parseReply(const Parser &parser, Parse &&parse)
{
    DVParseOutcome outcome;
    outcome.ok = std::forward<Parse>(parse)(outcome.status);
    if (!outcome.ok) {
        outcome.code = parser.getLastErrorCode();
        outcome.message = parser.getLastErrorMessage();
    }
    return outcome;
}

} // namespace Nembrik
