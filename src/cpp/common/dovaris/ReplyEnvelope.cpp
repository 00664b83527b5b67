/*
 * Takes a reply text through up to three checks in order: not empty, readable as JSON, not an
 * error reply. The first that fails ends the call with an empty tree.
 */
#include "dovaris/ReplyEnvelope.h"

#include "utils/Logging.h"

namespace Nembrik {

void putStatus(ESMPStatus *status, int value)
{
    if (status != nullptr && value != ReplyEnvelope::kUntouched)
        *status = static_cast<ESMPStatus>(value);
}

DVJsonReader::Tree openReply(const char *operation, const std::string &reply, ESMPStatus *status,
                             const ReplyEnvelope &envelope, const ErrorObjectCheck &checkError)
{
    // When every check passes, status is left unwritten, so success must be judged by the returned
    // tree.
    if (reply.empty()) {
        LOG(ERROR) << operation << ": " << envelope.emptyLine;
        putStatus(status, envelope.empty);
        return nullptr;
    }
    DVJsonReader::Tree tree = DVJsonReader::parse(reply);
    if (!tree) {
        LOG(ERROR) << operation << ": error parsing JSON message";
        putStatus(status, envelope.notJson);
        return nullptr;
    }
    if (envelope.readsErrorObject) {
        bool found = false;
        // Called only when the envelope reads error objects; an empty std::function would throw
        // here.
        if (checkError(tree.get(), found) != ESMP_OK) {
            LOG(ERROR) << operation << ": error parsing json object";
            putStatus(status, envelope.malformedError);
            return nullptr;
        }
        if (found) {
            putStatus(status, envelope.errorReply);
            return nullptr;
        }
    }
    return tree;
}

} // namespace Nembrik
