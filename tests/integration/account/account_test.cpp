// Account, link, thumbnail and feature operations of the request manager against the stand-in
// service: each operation's success, the server's error object and a malformed reply.

#include "standin/StandinClientFixture.h"

#include "dovaris/DVMediaRequestManager.h"
#include "ioStream/FileOutputStream.h"
#include "sapi/FeatureRequestManager.h"
#include "sapi/profile/ProfileRequestManager.h"

#include "TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <set>

using namespace Nembrik;

namespace {

class AccountTest : public StandinClientFixture
{
protected:
    // The base class has to succeed first because config and service are used right after it. A
    // fatal failure inside a called function only returns from that function, so it is checked
    // here explicitly; without the check the next line could dereference a config that was not set
    // up.
    void SetUp() override
    {
        StandinClientFixture::SetUp();
        if (HasFatalFailure())
            return;
        manager = std::make_unique<DVMediaRequestManager>(*config);
        ASSERT_NO_FATAL_FAILURE(logInAlice(manager.get()));
    }

    /// The next request to path/action is answered with HTTP 200 and this body.
    void answerNext(const std::string &path, const std::string &action, const std::string &body)
    {
        // The fault kind is "status" even though 200 means success: it replaces the reply body
        // while leaving the HTTP layer successful, so the status a test sees comes from how the
        // client reads the body.
        service.control("fault", {{"path", path}, {"action", action}, {"kind", "status"}, {"status", 200}, {"body", body}});
    }
    // Returns only what was appended to the log while fn ran, by remembering the length beforehand
    // and cutting there. With 500 bytes before and 620 after, the result is the last 120. This
    // relies on the log only growing: if it became shorter than the remembered length, substr
    // would throw std::out_of_range.
    std::string logDuring(const std::function<void()> &fn)
    {
        const std::size_t before = TestEnvironment::readLog().size();
        fn();
        return TestEnvironment::readLog().substr(before);
    }

    // Created anew in SetUp for every test, after the base fixture has provided config. Tests that
    // need a second client build their own from the same config.
    std::unique_ptr<DVMediaRequestManager> manager;
};

using Operation = std::function<DVRequestStatus(DVMediaRequestManager &)>;

// One row of the status table. Path and action must match the request that call really sends,
// because they select which request the fault hits. The three expected values belong to three
// separate calls, made in the order in which the fields stand.
struct OperationCase
{
    // Used only in failure messages, to tell which row of the loop went wrong.
    const char *name;
    const char *path;
    const char *action;
    // Hands back the status alone. Output arguments are locals inside the lambda, so each call
    // starts with empty ones and their contents are not checked here.
    Operation call;
    const char *errorCode;          // an error object with this code ...
    DVRequestStatus onError;        // ... gives this
    DVRequestStatus onGenericCode;  // an error object with an unknown code
    DVRequestStatus onNotJson;      // a reply that is not JSON
};

// The same code can mean different things to different operations, which is why the expectation is
// stored per row: PRO-1107 gives EmailAlreadyExisting for saveEmail but GenericError for
// validateEmail. Unparsable replies differ as well, with GenericError for saveEmail and
// InvalidResponse for getUserRoles. A new operation needs its own row rather than a shared
// default.
std::vector<OperationCase> operationCases()
{
    using S = DVRequestStatus;
    return {
        {"saveEmail", "/sapi/profile/email", "save",
         [](DVMediaRequestManager &m) { return m.saveEmail("a@example.org"); }, "PRO-1107",
         S::EmailAlreadyExisting, S::GenericError, S::GenericError},
        {"validateEmail", "/sapi/profile/email", "validate",
         [](DVMediaRequestManager &m) { return m.validateEmail(); }, "PRO-1107", S::GenericError,
         S::GenericError, S::GenericError},
        {"acceptTerms", "/sapi/profile/terms", "accept", [](DVMediaRequestManager &m) { return m.acceptTerms(); },
         "COM-1008", S::GenericError, S::GenericError, S::GenericError},
        {"getUserRoles", "/sapi/profile/role", "get",
         [](DVMediaRequestManager &m) { std::set<std::string> r; return m.getUserRoles(r); }, "COM-1008",
         S::GenericError, S::GenericError, S::InvalidResponse},
        {"getCurrentSubsciption", "/sapi/subscription", "get",
         [](DVMediaRequestManager &m) { Subscription s; return m.getCurrentSubsciption(s); }, "SUB-1002",
         S::PaymentRequired, S::GenericError, S::InvalidResponse},
        {"getSubcriptionPlans", "/sapi/subscription/plan", "get",
         [](DVMediaRequestManager &m) { std::vector<SubscriptionPlan> p; return m.getSubcriptionPlans(p); },
         "COM-1008", S::GenericError, S::GenericError, S::InvalidResponse},
        {"getRootFolderGuid", "/sapi/media/folder/root", "get",
         [](DVMediaRequestManager &m) { std::string g; return m.getRootFolderGuid(g); }, "COM-1008",
         S::GenericError, S::GenericError, S::InvalidResponse},
        {"getUserProfile", "/sapi/profile", "get",
         [](DVMediaRequestManager &m) { DVUserProfile p; return m.getUserProfile(p); }, "SEC-1001",
         S::UserIdMissing, S::InvalidResponse, S::InvalidResponse},
        {"getFolderLinksByFolderIds", "/sapi/link", "get",
         [](DVMediaRequestManager &m) { std::vector<FolderLink> l; return m.getFolderLinksByFolderIds({"5"}, l); },
         "COM-1008", S::GenericError, S::GenericError, S::GenericError},
        {"deleteFolderLink", "/sapi/link", "delete", [](DVMediaRequestManager &m) { return m.deleteFolderLink("5"); },
         "COM-1008", S::GenericError, S::GenericError, S::GenericError},
        {"saveFolderLink", "/sapi/link/folder", "save",
         [](DVMediaRequestManager &m) { LinkInfo i; return m.saveFolderLink(i, "5", false, {}); }, "MED-1030",
         S::GenericError, S::GenericError, S::GenericError},
        {"getMediaLink", "/sapi/media/set", "save",
         [](DVMediaRequestManager &m) { std::string u; return m.getMediaLink(u, {"7"}); }, "MED-1005",
         S::GenericError, S::GenericError, S::InvalidResponse},
        {"getValidationStatus", "/sapi/media", "get-validation-status",
         [](DVMediaRequestManager &m) {
             // The map only satisfies the signature; what a successful reply puts into it is
             // covered by the validation handler's test.
             std::map<std::string, std::string> states;
             return m.getValidationStatus({{"7", "1"}}, states);
         },
         "MED-1030", S::FolderNotFound, S::GenericError, S::InvalidResponse},
    };
}

} // namespace

// Each row goes through three rounds of arming one fault and making one call. The order matters,
// since a fault armed twice before a call, or a call without a request, would shift the replies of
// the rounds that follow. EXPECT is used so that one wrong row does not hide the results of the
// others.
TEST_F(AccountTest, ServerErrorObjectsAndMalformedRepliesMapAsEachOperationStates)
{
    for (const OperationCase &c : operationCases()) {
        service.injectError(c.path, c.action, c.errorCode);
        const std::string log = logDuring([&] { EXPECT_EQ(c.call(*manager), c.onError) << c.name << " " << c.errorCode; });
        // Besides mapping the code to a status, the client has to write the server's code to its
        // log, even where the status is just GenericError. Only the text logged during this call
        // is searched, so an earlier row with the same code cannot satisfy the check.
        EXPECT_NE(log.find(c.errorCode), std::string::npos) << c.name;

        // A code that no row lists as its known error, used to reach each operation's fallback.
        // For getUserProfile that fallback is InvalidResponse, not the GenericError of the other
        // rows.
        service.injectError(c.path, c.action, "XYZ-9999");
        EXPECT_EQ(c.call(*manager), c.onGenericCode) << c.name << " unknown code";

        // The JSON text breaks off after the colon, so parsing itself fails. This differs from
        // valid JSON with a member missing, which the next test covers.
        answerNext(c.path, c.action, "{\"data\":");
        EXPECT_EQ(c.call(*manager), c.onNotJson) << c.name << " not JSON";
    }
}

// An empty body is a case of its own and need not give the same status as broken JSON: saveEmail
// answers InvalidResponse here but GenericError for a truncated body in the table above.
TEST_F(AccountTest, EmptyAndIncompleteReplies)
{
    using S = DVRequestStatus;
    answerNext("/sapi/profile/email", "save", "");
    EXPECT_EQ(manager->saveEmail("a@example.org"), S::InvalidResponse);
    answerNext("/sapi/profile/email", "validate", "");
    EXPECT_EQ(manager->validateEmail(), S::InvalidResponse);
    answerNext("/sapi/profile/terms", "accept", "");
    // The exception among the empty replies: accepting the terms needs nothing from the body, so
    // HTTP 200 with no content counts as success. A truncated body still fails, as the table
    // states.
    EXPECT_EQ(manager->acceptTerms(), S::Success);
    answerNext("/sapi/link", "delete", "");
    EXPECT_EQ(manager->deleteFolderLink("5"), S::InvalidResponse);
    // Looking up links by link id uses the same path and action as looking them up by folder id,
    // so this fault also fits the other lookup.
    answerNext("/sapi/link", "get", "");
    std::vector<FolderLink> links;
    EXPECT_EQ(manager->getFolderLinksByLinkIds({"5"}, links), S::InvalidResponse);

    // A missing member gives NotSupported where the operation distinguishes it.
    std::set<std::string> roles;
    answerNext("/sapi/profile/role", "get", R"({"data":{}})");
    EXPECT_EQ(manager->getUserRoles(roles), S::NotSupported);
    Subscription subscription;
    // The subscription object is present but holds only its plan. That incomplete object is
    // reported as NotSupported, just like the wholly empty "data" object in the roles reply above.
    answerNext("/sapi/subscription", "get", R"({"data":{"subscription":{"plan":"basic"}}})");
    EXPECT_EQ(manager->getCurrentSubsciption(subscription), S::NotSupported);
    std::string url;
    // The reply reports success but carries no link address, so the operation cannot fill url and
    // must not return Success.
    answerNext("/sapi/media/set", "save", R"({"success":"true"})");
    EXPECT_EQ(manager->getMediaLink(url, {"7"}), S::NotSupported);
    std::map<std::string, std::string> states;
    answerNext("/sapi/media", "get-validation-status", R"({"data":{}})");
    EXPECT_EQ(manager->getValidationStatus({{"7", "1"}}, states), S::NotSupported);
    // A links element without "url" fails the whole reply.
    answerNext("/sapi/link", "get", R"({"data":{"links":[{"id":1,"name":"n","password":false,"folderid":2,"foldername":"f"}]}})");
    EXPECT_EQ(manager->getFolderLinksByLinkIds({"1"}, links), S::GenericError);
}

// Walks one account through its changes and reads the profile before and after, so the second read
// shows what the service stored rather than what the client assumed.
TEST_F(AccountTest, ProfileEmailAndTerms)
{
    // Terms start out as not accepted so that the later switch to true can only come from
    // acceptTerms().
    service.setAccount({{"terms", false}, {"firstname", "Alice"}});
    DVUserProfile profile;
    // ASSERT rather than EXPECT, because the field checks below mean nothing if the profile was
    // not filled.
    ASSERT_EQ(manager->getUserProfile(profile), DVRequestStatus::Success);
    EXPECT_FALSE(profile.userId.empty());
    EXPECT_EQ(profile.firstName, "Alice");
    EXPECT_FALSE(profile.acceptedTermsAndConditions);

    EXPECT_EQ(manager->saveEmail("alice@example.org"), DVRequestStatus::Success);
    EXPECT_EQ(manager->validateEmail(), DVRequestStatus::Success);
    EXPECT_EQ(manager->acceptTerms(), DVRequestStatus::Success);
    ASSERT_EQ(manager->getUserProfile(profile), DVRequestStatus::Success);
    EXPECT_TRUE(profile.acceptedTermsAndConditions);
    ASSERT_EQ(profile.emails.size(), 1u);
    EXPECT_EQ(profile.emails[0].address, "alice@example.org");
    // The address was saved and its validation requested, but nothing in this test confirms it, so
    // the status is the intermediate one.
    EXPECT_EQ(profile.emails[0].status, 2); // validating

    // Another user's address is refused by the server; an empty one never leaves the client.
    service.addUser("bob", "pw", {{"emails", {{{"address", "bob@example.org"}}}}});
    service.setAccount({{"emails", {{{"address", "bob@example.org"}, {"principal", true}}}}}, "bob");
    EXPECT_EQ(manager->saveEmail("bob@example.org"), DVRequestStatus::EmailAlreadyExisting);
    // The count is taken after the refused save, which did reach the service. Finding it unchanged
    // after the empty address proves that InternalError was decided locally and did not come from
    // a reply.
    const int saves = served("/sapi/profile/email", "save");
    EXPECT_EQ(manager->saveEmail(""), DVRequestStatus::InternalError);
    EXPECT_EQ(served("/sapi/profile/email", "save"), saves);
}

// Sets all account data up front and reads it back through four separate operations, checking that
// names, numbers and dates arrive in the right fields.
TEST_F(AccountTest, RolesSubscriptionPlansAndRootFolder)
{
    service.setAccount({{"roles", {"noquota", "user"}},
                        {"plans", {{{"name", "basic"}, {"maxlicenses", 1}}, {{"name", "family"}, {"maxlicenses", 5}}}},
                        {"subscription", {{"plan", "family"}, {"status", "canceled"}, {"deletedate", "20300101"}}}});
    std::set<std::string> roles;
    ASSERT_EQ(manager->getUserRoles(roles), DVRequestStatus::Success);
    EXPECT_EQ(roles, (std::set<std::string>{"noquota", "user"}));

    std::vector<SubscriptionPlan> plans;
    ASSERT_EQ(manager->getSubcriptionPlans(plans), DVRequestStatus::Success);
    // The size is asserted before plans[1] is read, since indexing past the end of a vector is
    // undefined behaviour.
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[1].name, "family");
    EXPECT_EQ(plans[1].maxLicenses, 5);

    Subscription subscription;
    ASSERT_EQ(manager->getCurrentSubsciption(subscription), DVRequestStatus::Success);
    EXPECT_EQ(subscription.plan, "family");
    EXPECT_EQ(subscription.status, "canceled");
    // The date stays the eight-character text the service sent; it is not converted to a time
    // value.
    EXPECT_EQ(subscription.deleteDate, "20300101");

    std::string guid;
    ASSERT_EQ(manager->getRootFolderGuid(guid), DVRequestStatus::Success);
    // The service keeps the root id as a number while the client passes ids around as strings, so
    // the comparison is made on the decimal text.
    EXPECT_EQ(guid, std::to_string(service.rootId()));
}

// Follows one link from creation through both lookups to removal. The later steps depend on the
// earlier ones: the lookup by link id uses the id that saving filled in, and the final empty list
// only means something because the link was found before.
TEST_F(AccountTest, FolderLinksRoundTrip)
{
    const int64_t folder = service.addFolder("Shared");
    const std::string folderId = std::to_string(folder);

    LinkInfo link;
    LinkPermissions permissions;
    permissions.expires = 1440;
    permissions.hasPassword = true;
    permissions.password = "pa55word-secret";
    // The save runs inside logDuring so that the log can be searched for the password afterwards.
    // The ASSERT in the lambda leaves only the lambda, so after a failed save the test goes on and
    // the checks on link report it too.
    const std::string log = logDuring([&] {
        ASSERT_EQ(manager->saveFolderLink(link, folderId, true, permissions), DVRequestStatus::Success);
    });
    EXPECT_GT(link.id, 0);
    EXPECT_FALSE(link.url.empty());
    // The password is sent to the service but must not appear in the client's log. Its unusual
    // text keeps an unrelated log line from matching by chance.
    EXPECT_EQ(log.find("pa55word-secret"), std::string::npos);

    std::vector<FolderLink> links;
    ASSERT_EQ(manager->getFolderLinksByFolderIds({folderId}, links), DVRequestStatus::Success);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].id, link.id);
    EXPECT_EQ(links[0].folderId, folderId);
    EXPECT_EQ(links[0].folderName, "Shared");
    EXPECT_TRUE(links[0].permissions.hasPassword);
    // The value set before saving comes back unchanged from the service, so both directions use
    // the same unit.
    EXPECT_EQ(links[0].permissions.expires, 1440u);

    // Emptied before the next lookup so that the count of one can only come from that call,
    // whether or not the operation clears the vector itself.
    links.clear();
    ASSERT_EQ(manager->getFolderLinksByLinkIds({std::to_string(link.id)}, links), DVRequestStatus::Success);
    EXPECT_EQ(links.size(), 1u);

    // A password the server's rule refuses comes back with HTTP 403.
    permissions.password = "abc";
    EXPECT_EQ(manager->saveFolderLink(link, folderId, true, permissions), DVRequestStatus::InvalidPassword);

    // Removal takes the id of the folder, not the id of the link. The lookup that follows must
    // then succeed with an empty list: a folder without links is not an error.
    ASSERT_EQ(manager->deleteFolderLink(folderId), DVRequestStatus::Success);
    links.clear();
    ASSERT_EQ(manager->getFolderLinksByFolderIds({folderId}, links), DVRequestStatus::Success);
    EXPECT_TRUE(links.empty());
}

// Covers arguments rejected on the client side. Empty lists give InvalidParam, while a list with
// an unusable id gives InternalError, so callers can tell the two apart.
TEST_F(AccountTest, LinkArgumentsRefusedWithoutARequest)
{
    std::vector<FolderLink> links;
    const int before = served("/sapi/link", "get");
    EXPECT_EQ(manager->getFolderLinksByLinkIds({}, links), DVRequestStatus::InvalidParam);
    EXPECT_EQ(manager->getFolderLinksByFolderIds({}, links), DVRequestStatus::InvalidParam);
    EXPECT_EQ(manager->getFolderLinksByLinkIds({"abc"}, links), DVRequestStatus::InternalError);
    // Made of digits only, but 99999999999 is above 4294967295, the largest unsigned 32-bit value.
    // It is refused like the non-numeric id instead of being cut down to some other link's id.
    EXPECT_EQ(manager->getFolderLinksByLinkIds({"99999999999"}, links), DVRequestStatus::InternalError);
    // Compared before the delete and thumbnail calls, so it speaks for the four lookups above and
    // not for the two calls below.
    EXPECT_EQ(served("/sapi/link", "get"), before);
    EXPECT_EQ(manager->deleteFolderLink(""), DVRequestStatus::InvalidParam);
    // The empty id is paired with a null stream; the call has to return before it would write to
    // that stream.
    EXPECT_EQ(manager->downloadThumbail("", nullptr), DVRequestStatus::InvalidParam);
}

TEST_F(AccountTest, MediaLink)
{
    const std::string file = service.addFile("a.txt", "hello");
    std::string url;
    ASSERT_EQ(manager->getMediaLink(url, {file}), DVRequestStatus::Success);
    EXPECT_NE(url.find("/share/"), std::string::npos);
}

// Goes through the possible outcomes of a thumbnail download: bytes delivered, no thumbnail for
// the file, a server failure and an expired session. Each attempt writes to its own file, so one
// result cannot be mistaken for another.
TEST_F(AccountTest, Thumbnails)
{
    QTemporaryDir dir;
    const std::string picture = service.addFile("p.jpg", "JFIF thumbnail bytes");
    const std::string text = service.addFile("t.txt", "no thumbnail");
    const std::string path = dir.path().toStdString() + "/thumb.jpg";
    {
        // The stream lives in its own block and is closed before the file is opened for reading,
        // so the comparison below sees the complete content.
        FileOutputStream out(path);
        ASSERT_EQ(manager->downloadThumbail(picture, &out), DVRequestStatus::Success);
        out.close();
    }
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), "JFIF thumbnail bytes");

    FileOutputStream none(dir.path().toStdString() + "/none.jpg");
    std::string log = logDuring([&] { EXPECT_EQ(manager->downloadThumbail(text, &none), DVRequestStatus::NotFound); });
    // A file without a thumbnail is an ordinary case: the caller gets NotFound, but no error line
    // is logged. The HTTP 500 case below must log one.
    EXPECT_EQ(log.find("Error downloading thumbnail"), std::string::npos);

    service.injectStatus("/sapi/download/thumbnail", "get", 500);
    FileOutputStream failed(dir.path().toStdString() + "/failed.jpg");
    log = logDuring([&] { EXPECT_EQ(manager->downloadThumbail(picture, &failed), DVRequestStatus::ServerInternalError); });
    EXPECT_NE(log.find("Error downloading thumbnail (http status = 7)"), std::string::npos);

    // No re-login on 401.
    const int before = logins();
    // Ends the sessions on the service side only, so the client sends a session it still believes
    // to be valid. The unchanged login count then shows that AccessDenied was returned straight
    // away, without a second attempt.
    service.expireSessions();
    FileOutputStream expired(dir.path().toStdString() + "/expired.jpg");
    EXPECT_EQ(manager->downloadThumbail(picture, &expired), DVRequestStatus::AccessDenied);
    EXPECT_EQ(logins(), before);
}

// Checks two request managers that each own a separate media request manager. These are built from
// the config that SetUp logged in with, and the test makes no login call for them.
TEST_F(AccountTest, FeaturesAndProfileFields)
{
    service.setAccount({{"features", {{{"name", "securelinks"}, {"status", "active"}}}}, {"emaileditable", false}});
    Sapi::FeatureRequestManager features(std::make_unique<DVMediaRequestManager>(*config));
    // Starts with a leftover entry, so the size of one after the call shows that the old content
    // was replaced and not added to.
    std::vector<Sapi::Feature> list{{"stale", "x"}};
    ASSERT_EQ(features.getFeatures(list), DVRequestStatus::Success);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "securelinks");
    EXPECT_EQ(list[0].status, "active");

    Sapi::ProfileRequestManager profile(std::make_unique<DVMediaRequestManager>(*config));
    std::vector<Sapi::ProfileField> fields;
    ASSERT_EQ(profile.getProfileFields(fields), DVRequestStatus::Success);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].name, "email");
    // The "emaileditable" setting of the account shows up as the editable flag of the field named
    // "email".
    EXPECT_FALSE(fields[0].editable);

    // Error objects with HTTP 200, malformed replies, "COM-1005", and a transport failure.
    const struct {
        const char *kind;
        DVRequestStatus expected;
    } cases[] = {{"error", DVRequestStatus::GenericError},
                 {"COM-1005", DVRequestStatus::NotSupported},
                 {"not json", DVRequestStatus::InvalidResponse},
                 {"no message", DVRequestStatus::InvalidResponse},
                 {"http 503", DVRequestStatus::ServiceUnavailable}};
    // Five kinds of failure times two paths give ten rounds. Both managers must map each kind to
    // the same status, which is why one expected value serves both.
    for (const auto &c : cases) {
        for (const char *path : {"/sapi/features", "/sapi/profile/fields"}) {
            // The features request has no action, so the empty string serves two purposes: it
            // addresses the fault, and further down it selects which manager is called.
            const std::string action = std::string(path) == "/sapi/features" ? "" : "list";
            // Converted to std::string because comparing two const char pointers with == would
            // compare addresses, not text.
            const std::string kind = c.kind;
            if (kind == "error")
                service.injectError(path, action, "COM-1008");
            else if (kind == "COM-1005")
                service.injectError(path, action, "COM-1005");
            else if (kind == "not json")
                answerNext(path, action, "{\"data\":");
            else if (kind == "no message")
                answerNext(path, action, R"({"error":{"code":"X"}})");
            else
                service.injectStatus(path, action, 503);
            const std::string log = logDuring([&] {
                if (action.empty()) {
                    // The leftover entry is put back in every round, since the previous call
                    // emptied the list. This way each failure kind has to show for itself that old
                    // features are not kept after an error.
                    list = {{"stale", "x"}};
                    EXPECT_EQ(features.getFeatures(list), c.expected) << c.kind;
                    EXPECT_TRUE(list.empty()) << c.kind;
                } else {
                    fields = {{"stale", true}};
                    EXPECT_EQ(profile.getProfileFields(fields), c.expected) << c.kind;
                    EXPECT_TRUE(fields.empty()) << c.kind;
                }
            });
            // Only the error object carries a code and a message worth logging, so the log is
            // checked for that kind alone. The searched text stops after the dash because the
            // server's message follows there.
            if (kind == "error") {
                EXPECT_NE(log.find(action.empty() ? "Error while getting features: COM-1008 - "
                                                   : "Error while getting profile fields: COM-1008 - "),
                          std::string::npos);
            }
        }
    }
}
