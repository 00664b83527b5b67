// The request manager's session against the stand-in service: login, the re-login on HTTP 401,
// logout, the validation key, and what reaches the log.

#include "standin/StandinClientFixture.h"

#include "dovaris/DVMediaRequestManager.h"
#include "utils/StringUtils.h"

#include "TestEnvironment.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <vector>

using namespace Nembrik;

namespace {

class SessionTest : public StandinClientFixture
{
protected:
    // Another password yields credentials the service refuses, without touching the ones stored in
    // the configuration.
    UserCredentials alice(const std::string &password = kPassword)
    {
        UserCredentials credentials;
        credentials.username = "alice";
        credentials.password = password;
        return credentials;
    }

    // The probe for most session tests: it needs a validation key and may log in again on a 401.
    // The figures are dropped because only the status matters; the service counts it as
    // "get-storage-space".
    DVRequestStatus quota(DVMediaRequestManager &manager)
    {
        uint64_t used = 0, groupUsed = 0;
        int64_t quotaBytes = 0;
        bool unlimited = false;
        return manager.getQuotaInfo(used, groupUsed, quotaBytes, unlimited);
    }
};

} // namespace

TEST_F(SessionTest, LoginStoresTheSessionForTheNextProcess)
{
    DVMediaRequestManager manager(*config);
    int64_t serverTime = 0;
    ASSERT_EQ(manager.loginWithCredentials(alice(), &serverTime), DVRequestStatus::Success);
    EXPECT_GT(serverTime, 1600000000);
    const std::string session = config->getSessionId();
    const std::string key = config->getValidationKey();
    EXPECT_FALSE(session.empty());
    EXPECT_FALSE(key.empty());

    reopenConfig();
    EXPECT_EQ(config->getSessionId(), session);
    EXPECT_EQ(config->getValidationKey(), key);
    // A new manager on the reopened configuration has only the stored session and key to go by.
    // The login count staying at one shows that they were enough.
    DVMediaRequestManager next(*config);
    EXPECT_EQ(quota(next), DVRequestStatus::Success);
    EXPECT_EQ(logins(), 1);
}

TEST_F(SessionTest, ExpiredSessionIsAnsweredByOneReloginAndOneRepeat)
{
    DVMediaRequestManager manager(*config);
    ASSERT_EQ(manager.loginWithCredentials(alice()), DVRequestStatus::Success);
    const std::string oldSession = config->getSessionId();
    service.expireSessions();

    EXPECT_EQ(quota(manager), DVRequestStatus::Success);
    EXPECT_EQ(logins(), 2);
    // The refused request counts too: one answered 401, then the repeat after the login. With the
    // first login that makes two logins.
    EXPECT_EQ(served("/sapi/media", "get-storage-space"), 2);
    EXPECT_NE(config->getSessionId(), oldSession);

    // The second call finds the renewed session and needs no further login.
    EXPECT_EQ(quota(manager), DVRequestStatus::Success);
    EXPECT_EQ(logins(), 2);
}

TEST_F(SessionTest, WrongPasswordIsReportedWithoutALoop)
{
    DVMediaRequestManager manager(*config);
    EXPECT_EQ(manager.loginWithCredentials(alice("wrong")), DVRequestStatus::AccessDenied);
    EXPECT_EQ(logins(), 1);
    EXPECT_TRUE(config->getSessionId().empty());
    EXPECT_TRUE(config->getValidationKey().empty());

    // A stored password that no longer works: the 401 gets one login attempt, then AccessDenied.
    ASSERT_EQ(manager.loginWithCredentials(alice()), DVRequestStatus::Success);
    service.expireSessions();
    // The login after a 401 takes its password from the configuration, so changing it here makes
    // that login fail.
    config->setPassword("changed elsewhere");
    EXPECT_EQ(quota(manager), DVRequestStatus::AccessDenied);
    // The refused attempt at the start, the good login and the failed login after the 401 make
    // three.
    EXPECT_EQ(logins(), 3);
    // Only the original request was served: after a failed login it is not repeated.
    EXPECT_EQ(served("/sapi/media", "get-storage-space"), 1);
}

TEST_F(SessionTest, UnauthorizedRepeatBecomesServerError)
{
    DVMediaRequestManager manager(*config);
    ASSERT_EQ(manager.loginWithCredentials(alice()), DVRequestStatus::Success);
    // Each injection answers one request, so the first 401 hits the original and the second hits
    // its repeat. A second 401 ends the call instead of starting another login, which bounds the
    // retries.
    service.injectStatus("/sapi/media", "get-storage-space", 401);
    service.injectStatus("/sapi/media", "get-storage-space", 401);
    EXPECT_EQ(quota(manager), DVRequestStatus::ServerInternalError);
    EXPECT_EQ(logins(), 2);
    EXPECT_NE(TestEnvironment::readLog().find(
                  "Http 401 error performing a retry request, handling as server error"),
              std::string::npos);
}

TEST_F(SessionTest, RequestsWithoutReloginReportAccessDenied)
{
    DVMediaRequestManager manager(*config);
    ASSERT_EQ(manager.loginWithCredentials(alice()), DVRequestStatus::Success);
    service.expireSessions();
    DVUserProfile profile;
    EXPECT_EQ(manager.getUserProfile(profile), DVRequestStatus::AccessDenied);

    service.injectStatus("/sapi/system/information", "get", 401);
    ServerInfo info;
    EXPECT_EQ(manager.getServerInfo(info), DVRequestStatus::AccessDenied);
    EXPECT_EQ(logins(), 1);
    // The injected 401 is used up, and this request succeeds although the session is still expired
    // and no new login was made: server information does not need a live session.
    EXPECT_EQ(manager.getServerInfo(info), DVRequestStatus::Success);
}

TEST_F(SessionTest, MissingValidationKeyDropsTheCookieAndLogsInAgain)
{
    DVMediaRequestManager manager(*config);
    ASSERT_EQ(manager.loginWithCredentials(alice()), DVRequestStatus::Success);
    // Only the client's copy of the key is lost; the service still considers the session open.
    // Sending the old cookie would avoid the 401 that triggers the login, so the client gives the
    // session up first.
    config->setValidationKey("");
    EXPECT_EQ(quota(manager), DVRequestStatus::Success);
    EXPECT_EQ(logins(), 2);
    EXPECT_FALSE(config->getValidationKey().empty());
    EXPECT_NE(TestEnvironment::readLog().find(
                  "Validation required but validation key is empty: resetting SessionID"),
              std::string::npos);
}

TEST_F(SessionTest, InvalidValidationKeyEmptiesIt)
{
    DVMediaRequestManager manager(*config);
    ASSERT_EQ(manager.loginWithCredentials(alice()), DVRequestStatus::Success);
    service.injectError("/sapi/media", "get-storage-space", "SEC-1003");
    // Unlike a 401, this refusal is reported to the caller without a login or a repeat. The
    // emptied key is what makes a later request log in.
    EXPECT_EQ(quota(manager), DVRequestStatus::InvalidValidationKey);
    EXPECT_TRUE(config->getValidationKey().empty());
}

TEST_F(SessionTest, SessionAlreadyOpenKeepsThePreviousSession)
{
    DVMediaRequestManager manager(*config);
    ASSERT_EQ(manager.loginWithCredentials(alice()), DVRequestStatus::Success);
    const std::string session = config->getSessionId();
    service.injectError("/sapi/login", "login", "SEC-1002");
    // The refusal counts as success because a session exists, and its id is kept. The key is empty
    // afterwards, so the next request that needs one logs in again.
    EXPECT_EQ(manager.login(), DVRequestStatus::Success);
    EXPECT_EQ(config->getSessionId(), session);
    EXPECT_TRUE(config->getValidationKey().empty());
}

TEST_F(SessionTest, LogoutForgetsSessionAndCredentials)
{
    DVMediaRequestManager manager(*config);
    ASSERT_EQ(manager.loginWithCredentials(alice()), DVRequestStatus::Success);
    EXPECT_EQ(manager.logout(), DVRequestStatus::Success);
    EXPECT_EQ(served("/sapi/login", "logout"), 1);
    // Logging out also wipes the stored user name and password, so no later 401 can log the user
    // back in from the configuration.
    EXPECT_TRUE(config->getSessionId().empty());
    EXPECT_TRUE(config->getValidationKey().empty());
    EXPECT_TRUE(config->getUsername().empty());
    EXPECT_TRUE(config->getPassword().empty());
}

TEST_F(SessionTest, ConcurrentUnauthorizedRequestsLogInOnce)
{
    DVMediaRequestManager first(*config);
    ASSERT_EQ(first.loginWithCredentials(alice()), DVRequestStatus::Success);
    service.expireSessions();

    std::atomic<int> succeeded{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back(QThread::create([&] {
            // Each thread has its own manager, but all share one configuration, through which a
            // login by one thread serves the others.
            DVMediaRequestManager manager(*config);
            for (int round = 0; round < 5; ++round)
                succeeded += quota(manager) == DVRequestStatus::Success;
        }));
        threads.back()->start();
    }
    // The threads use locals by reference and a QThread must not be destroyed while running, so
    // all are waited for before the counter is read and the vector goes away.
    for (auto &thread : threads)
        thread->wait();
    EXPECT_EQ(succeeded, 20);
    // The first login plus one for all four threads: a thread that meets a 401 after another has
    // renewed the session uses the new one.
    EXPECT_EQ(logins(), 2);
}

TEST_F(SessionTest, NoSecretReachesTheLog)
{
    // Switched on before the first request, so that the log holds the detailed lines in which a
    // secret could appear.
    config->setDebugMode(true);
    DVMediaRequestManager manager(*config);
    ASSERT_EQ(manager.loginWithCredentials(alice()), DVRequestStatus::Success);
    const std::string firstSession = config->getSessionId();
    service.expireSessions();
    EXPECT_EQ(quota(manager), DVRequestStatus::Success);
    // Copied before the logout empties them. An empty string is found in any text, so reading them
    // later would make the search below fail.
    const std::string session = config->getSessionId();
    const std::string key = config->getValidationKey();
    EXPECT_EQ(manager.logout(), DVRequestStatus::Success);

    const std::string log = TestEnvironment::readLog();
    // Without this the absence of secrets would also hold for a log that recorded no requests.
    ASSERT_NE(log.find("Performing request"), std::string::npos);
    EXPECT_NE(log.find("sessionID=X"), std::string::npos);
    // The password is searched for in plain and URL-encoded form, since a form body carries the
    // encoded one. Both session ids are included, from before and after the renewed login.
    for (const std::string &secret : {std::string(kPassword), StringUtils::urlEncode(kPassword), firstSession, session, key})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// The server stops accepting the validation key of a live session. Every reader, also those that
// map each server code to one status, must forget the key, so that the next request is answered
// 401, logs in once and succeeds; otherwise every pass fails for good.
TEST_F(SessionTest, StaleValidationKeyFailsOnceThenOneLoginRecovers)
{
    using Read = std::function<DVRequestStatus(DVMediaRequestManager &)>;
    // Each entry gives its reader throwaway outputs and reduces it to a status, so readers with
    // different signatures run through the same steps.
    const std::vector<std::pair<const char *, Read>> reads = {
        {"getChanges",
         [](DVMediaRequestManager &m) {
             int64_t time = 0;
             GetChangesResponse changes;
             return m.getChanges({"file"}, "", &time, changes);
         }},
        {"getPendingChanges",
         [](DVMediaRequestManager &m) {
             int64_t time = 0;
             DVMediaRequestManager::SourceIdsMap added, updated, deleted, locked;
             return m.getPendingChanges({"file"}, "", &time, added, updated, deleted, locked);
         }},
        {"getSubcriptionPlans",
         [](DVMediaRequestManager &m) {
             std::vector<SubscriptionPlan> plans;
             return m.getSubcriptionPlans(plans);
         }},
        {"getUserRoles",
         [](DVMediaRequestManager &m) {
             std::set<std::string> roles;
             return m.getUserRoles(roles);
         }},
    };
    for (const auto &[name, read] : reads) {
        SCOPED_TRACE(name);
        DVMediaRequestManager manager(*config);
        ASSERT_EQ(manager.loginWithCredentials(alice()), DVRequestStatus::Success);
        // Logins add up over the rounds, so each round compares with its own starting count.
        const int loginsBefore = logins();
        // At least one key must have been live, or the read below would not meet a stale one.
        ASSERT_GE(service.expireValidationKeys(), 1);

        // Only "not Success" is required because the readers report a server code differently:
        // getChanges gives GenericError where getPendingChanges gives InvalidResponse.
        EXPECT_NE(read(manager), DVRequestStatus::Success);
        EXPECT_TRUE(config->getValidationKey().empty());
        EXPECT_EQ(read(manager), DVRequestStatus::Success);
        EXPECT_EQ(logins(), loginsBefore + 1);
        EXPECT_FALSE(config->getValidationKey().empty());
    }
}
