#pragma once

// The envelope every reply of the service shares: a text, that text as JSON, and perhaps the
// service's error object. Each reply parser (media, item and folder, OAuth2) reads it through
// openReply and says, by name, what it answers at each step; the error object itself is read by
// DVServerError.

#include "dovaris/DVJsonReader.h"
#include "dovaris/DVRequestStatus.h"

#include <functional>
#include <string>

namespace Nembrik {

/// What a reply parser answers at each step of the envelope; kUntouched leaves the caller's
/// status as it was. The defaults are the common answers; name the steps that differ:
///   ReplyEnvelope().errorReplyGives(ESMP_OK)   // an error reply is read and kept
struct ReplyEnvelope
{
    static constexpr int kUntouched = -1;

    int empty = ESMP_EMPTY_REPLY;             // the reply text is empty
    int notJson = ESMP_INVALID_JSON;          // the text is not JSON
    int malformedError = ESMP_INVALID_JSON;   // the error object cannot be read
    int errorReply = ESMP_ERROR_REPLY;        // the reply is the service's error reply
    bool readsErrorObject = true;             // false: the two error steps are skipped
    const char *emptyLine = "invalid JSON message"; // logged for an empty text

    constexpr ReplyEnvelope emptyGives(int value) const { ReplyEnvelope e = *this; e.empty = value; return e; }
    constexpr ReplyEnvelope notJsonGives(int value) const { ReplyEnvelope e = *this; e.notJson = value; return e; }
    constexpr ReplyEnvelope malformedErrorGives(int value) const { ReplyEnvelope e = *this; e.malformedError = value; return e; }
    constexpr ReplyEnvelope errorReplyGives(int value) const { ReplyEnvelope e = *this; e.errorReply = value; return e; }
    constexpr ReplyEnvelope withoutErrorObject() const { ReplyEnvelope e = *this; e.readsErrorObject = false; return e; }
    constexpr ReplyEnvelope emptyLogs(const char *line) const { ReplyEnvelope e = *this; e.emptyLine = line; return e; }
    /// Every step leaves the status untouched.
    constexpr ReplyEnvelope silent() const
    {
        return emptyGives(kUntouched).notJsonGives(kUntouched).malformedErrorGives(kUntouched).errorReplyGives(kUntouched);
    }
};

/// Reads the error object of a parsed reply: found is set when the reply is an error reply;
/// anything but ESMP_OK means the object could not be read. The parser's own check keeps the
/// code and message (the service's parsers through DVServerError::readObject; the OAuth2 texts
/// carry their own "error" member).
using ErrorObjectCheck = std::function<ESMPStatus(const cJSON *tree, bool &found)>;

/// Sets status to value unless value is ReplyEnvelope::kUntouched or status is null.
void putStatus(ESMPStatus *status, int value);

/*
 * Reads the envelope of reply. Returns the parsed tree when the reply goes on to its data; an
 * empty tree when it ends at a step, with the step's answer in status and a line logged under
 * operation (none for an error reply, whose code and message checkError kept).
 */
DVJsonReader::Tree openReply(const char *operation, const std::string &reply, ESMPStatus *status,
                             const ReplyEnvelope &envelope, const ErrorObjectCheck &checkError);

} // namespace Nembrik
