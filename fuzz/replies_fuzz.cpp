// The server's JSON replies: every reply parser reads the same input. Refusals are expected;
// crashes, leaks and undefined behaviour are what this looks for.

#include "FuzzSupport.h"

#include "dovaris/DVFolderJsonParser.h"
#include "dovaris/DVItemJsonParser.h"
#include "dovaris/DVMediaJsonParser.h"
#include "dovaris/DVSyncItemInfo.h"

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Nembrik;

// Runs three parser classes over the same text, one after another, and discards what they produce.
// There are no checks on the values, since a reply that suits one parser is normally wrong for the
// others. The status and time variables are shared by the calls and are not reset between them.
FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string reply = fuzz::text(data, size);
    ESMPStatus status = ESMP_OK;
    int64_t time = 0;

    // One object serves the whole group of calls, so anything it keeps from one reply is still
    // there when it reads the next.
    DVMediaJsonParser media;
    {
        std::string session, key;
        int32_t authCode = 0;
        media.parseLogin(reply, session, key, &time, &status, &authCode);
        media.parseLogout(reply, &status);
        DVUserProfile profile;
        media.parseJsonUserProfileObject(reply, profile, &status);
        // The numbers start with defined values, so they stay readable even if a parser refuses
        // the reply without writing them.
        uint64_t individual = 0, used = 0;
        int64_t quota = 0;
        bool noLimit = false;
        media.parseQuotaInfoObject(reply, individual, used, quota, noLimit, status);
        Subscription subscription;
        media.parseCurrentSubscription(reply, subscription, status);
        std::vector<SubscriptionPlan> plans;
        media.parseSubscriptionPlans(reply, plans, status);
        std::set<std::string> roles;
        media.parseGetUserRoles(reply, roles, status);
        ServerInfo info;
        media.parseServerInfoJson(reply, info, status);
        std::string url;
        media.parseGetMediaLinkResponse(reply, url, status);
        std::vector<FolderLink> links;
        media.parseGetFolderLinksResponse(reply, links, status);
        LinkInfo link;
        media.parseSaveFolderLinkResponse(reply, link, status);
        media.parseDeleteFolderLinkResponse(reply, status);
        std::map<std::string, std::string> states;
        media.parseGetValidationResponse(reply, states, status);
        media.checkErrorMessages(reply);
    }
    {
        DVItemJsonParser items;
        DVEntryList list;
        items.parseMediaListObject(reply, list, &status);
        // This guid is passed on to the add-item and save-folder calls below, so they may start
        // with text taken from the reply.
        std::string guid;
        items.parseGetMagicFolderGuid(reply, guid, &status);
        DVSyncItemInfo uploaded;
        items.parseMediaAddItem(reply, "files", guid, &time, &status, &uploaded);
        items.parseSaveFolder(reply, guid, &time, &status);
        std::vector<std::string> added, updated, deleted, locked, changed;
        items.parseItemsChangesObject(reply, "files", added, updated, deleted, locked, &time, &status);
        items.parseItemsChangesObjectForPendingChanges(reply, {"files", "folders", "profile", "feature"},
                                                       changed, &time, &status);
        GetChangesResponse changes;
        items.parseGetChangesResponse(reply, changes, &time, &status);
    }
    {
        DVFolderJsonParser folders;
        // A fresh list, so folder entries are not mixed with those of the media list above.
        DVEntryList list;
        folders.parseFoldersListObject(reply, list, &status);
    }
    // Zero lets libFuzzer keep the input in its corpus, even if each parser refused it.
    return 0;
}
