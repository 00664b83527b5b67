/*
 * Maps a numeric sync status to its English text through a table indexed by the value.
 */
#include "event/SyncStatusEvent.h"

namespace Nembrik {

std::string syncStatusToString(int status)
{
    // A text's position is its status value, so 9 gives "Network error". The order must match
    // SyncStatusEvent::Status; an entry inserted in only one of them shifts the later texts.
    static const char *const kTexts[] = {
        "Start",
        "Success",
        "Generic error",
        "Payment required",
        "Forbidden",
        "Server quota exceeded",
        "Client quota exceeded",
        "Invalid credential",
        "Internal server error",
        "Network error",
        "Canceling",
        "Cancelled",
        "Root folder unavailable",
        "Grace period",
        "Proxy auth error",
        "First refresh start",
        "First refresh success",
        "Propagate change start",
        "Terms And Conditions not accepted",
        "Fatal error",
        "Root folder cache error",
    };
    constexpr int count = static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0]));
    // With 21 texts, 20 is the last valid index; -1 and 21 both give "Undefined".
    if (status < 0 || status >= count)
        return "Undefined";
    return kTexts[status];
}

} // namespace Nembrik
