// The account checks against the stand-in service: profile and feature checks with success,
// failure and malformed replies, the e-mail notification rules and the feature lookup.

#include "components/accountchecks/FeatureChecker.h"
#include "components/accountchecks/FeatureHelper.h"
#include "components/accountchecks/ProfileChecker.h"
#include "components/accountchecks/ProfileFieldsHelper.h"
#include "components/accountchecks/ProfileHandler.h"

#include "standin/LoggedInStandinFixture.h"

#include "dovaris/DVMediaRequestManager.h"
#include "sapi/FeatureRequestManager.h"
#include "sapi/profile/ProfileRequestManager.h"

#include "TestEnvironment.h"
#include "ui/ModalDriver.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using Nembrik::DVMediaRequestManager;

namespace {

class AccountChecksTest : public LoggedInStandinFixture
{
protected:
    std::unique_ptr<DVMediaRequestManager> newManager() { return std::make_unique<DVMediaRequestManager>(*config); }
    // Takes away both ways to authenticate: the running session and a new login with the stored
    // password. The next check then has to end in logoutRequest.
    void breakLogin()
    {
        service.expireSessions();
        config->setPassword("changed elsewhere");
    }
    // The status stays 200 and only the JSON body is cut short, so the request fails while the
    // reply is parsed, not on its HTTP status.
    void injectMalformed(const std::string &path)
    {
        service.control("fault", {{"kind", "status"}, {"path", path}, {"status", 200}, {"body", "{\"data\": [1,"}});
    }
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    static int countOf(const std::string &text, const std::string &needle)
    {
        int n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    }
};

TEST_F(AccountChecksTest, ProfileCheckOutcomes)
{
    service.setAccount({{"firstname", "Ada"}, {"emails", {{{"address", "ada@example.org"}, {"status", "valid"}}}}});
    ProfileChecker checker(newManager());
    QSignalSpy changed(&checker, &ProfileChecker::profileChanged);
    QSignalSpy logout(&checker, &ProfileChecker::logoutRequest);
    Nembrik::DVUserProfile profile;
    QObject::connect(&checker, &ProfileChecker::profileChanged, [&profile](Nembrik::DVUserProfile p) { profile = p; });

    checker.performRequest();
    // No events are processed between the two calls, so the first request is still open here.
    checker.performRequest(); // dropped while the first runs
    ASSERT_TRUE(UiTest::waitFor([&] { return changed.count() == 1; }));
    // A dropped call must not reach the service: one request from the login plus one from the
    // first call makes 2, and a third would mean that both calls were sent.
    EXPECT_EQ(served("/sapi/profile", "get"), 2); // one from the fixture's login
    EXPECT_EQ(countOf(TestEnvironment::readLog(), "Profile check already running"), 1);
    EXPECT_EQ(profile.firstName, "Ada");
    ASSERT_EQ(profile.emails.size(), 1u);
    // The service's word "valid" arrives as status 0, the number the handler tests below use for a
    // valid address.
    EXPECT_EQ(profile.emails[0].status, 0);

    injectMalformed("/sapi/profile");
    checker.performRequest();
    ASSERT_TRUE(UiTest::waitFor([&] { return served("/sapi/profile", "get") == 3; }));
    // The service counts a request before the client has dealt with its reply. Only the log line
    // shows that the reply was handled, and without this wait the signal counts below could be
    // compared too early.
    ASSERT_TRUE(UiTest::waitFor([&] {
        return TestEnvironment::readLog().find("Get profile request failed with error: ") != std::string::npos;
    }));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(logout.count(), 0);

    breakLogin();
    checker.performRequest();
    // A refused login is reported by logoutRequest alone, so the count of profileChanged stays at
    // the one from the first check.
    ASSERT_TRUE(UiTest::waitFor([&] { return logout.count() == 1; }));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(AccountChecksTest, FeatureCheckFeedsTheHelper)
{
    service.setAccount({{"features", {{{"name", "securelinks"}, {"status", "active"}}}}});
    FeatureChecker checker(std::make_unique<Sapi::FeatureRequestManager>(newManager()));
    FeatureHelper helper;
    // The helper holds its own list and learns of changes only through this signal; a check that
    // emits nothing therefore leaves its answers as they were.
    QObject::connect(&checker, &FeatureChecker::featureChanged, &helper, &FeatureHelper::featuresChanged);
    QSignalSpy changed(&checker, &FeatureChecker::featureChanged);
    QSignalSpy logout(&checker, &FeatureChecker::logoutRequest);

    checker.performRequest();
    checker.performRequest();
    ASSERT_TRUE(UiTest::waitFor([&] { return changed.count() == 1; }));
    EXPECT_EQ(countOf(TestEnvironment::readLog(), "Feature check already running"), 1);
    EXPECT_TRUE(helper.isFeatureActive("securelinks"));

    // A malformed reply and an access-denied answer leave the list as it was.
    injectMalformed("/sapi/features");
    checker.performRequest();
    ASSERT_TRUE(UiTest::waitFor([&] {
        return TestEnvironment::readLog().find("Get feature request failed with error: ") != std::string::npos;
    }));
    breakLogin();
    checker.performRequest();
    ASSERT_TRUE(UiTest::waitFor([&] { return logout.count() == 1; }));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(helper.isFeatureActive("securelinks"));
    // The feature survived both failed checks, so it is this call that removes it.
    helper.clearFeatures();
    EXPECT_FALSE(helper.isFeatureActive("securelinks"));
}

TEST(FeatureHelperTest, ActiveNeedsExactNameAndStatus)
{
    struct Case {
        const char *name;
        std::vector<Sapi::Feature> features;
        bool active;
    };
    // Name and status are both compared with case. The last row shows that the lookup goes on past
    // an entry with the right name and another status: "off" comes first, yet the "active" one
    // after it counts.
    const Case cases[] = {
        {"empty", {}, false},
        {"inactive", {{"securelinks", "inactive"}}, false},
        {"status case", {{"securelinks", "Active"}}, false},
        {"name case", {{"SecureLinks", "active"}}, false},
        {"active", {{"securelinks", "active"}}, true},
        {"later active duplicate", {{"securelinks", "off"}, {"securelinks", "active"}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FeatureHelper helper;
        helper.featuresChanged(c.features);
        EXPECT_EQ(helper.isFeatureActive("securelinks"), c.active);
    }
}

// isEmailEditable gives its answer directly, so no waiting is needed, and it follows each change
// of the account without a new helper.
TEST_F(AccountChecksTest, EmailEditability)
{
    ProfileFieldsHelper helper(std::make_unique<Sapi::ProfileRequestManager>(newManager()));
    EXPECT_TRUE(helper.isEmailEditable());
    service.setAccount({{"emaileditable", false}});
    EXPECT_FALSE(helper.isEmailEditable());
    // Back to true, so that the false answers further down can come only from the failed replies
    // and not from the account.
    service.setAccount({{"emaileditable", true}});
    // This error code leaves the address editable, while a status 500 or an unreadable reply makes
    // it not editable.
    service.injectError("/sapi/profile/fields", "", "COM-1005");
    EXPECT_TRUE(helper.isEmailEditable()) << "not supported by the server";
    service.injectStatus("/sapi/profile/fields", "", 500);
    EXPECT_FALSE(helper.isEmailEditable());
    injectMalformed("/sapi/profile/fields");
    EXPECT_FALSE(helper.isEmailEditable());
}

/// The handler's signals, one letter per emission: V valid, P pending, N not yet validated,
/// M missing, T terms.
class ProfileHandlerTest : public AccountChecksTest
{
protected:
    void SetUp() override
    {
        AccountChecksTest::SetUp();
        // The tests also switch this variable while the handler lives and expect the next
        // profileChanged to follow it.
        qputenv("ACME_BRAND_EMAIL_CHECK", "1");
        handler = std::make_unique<ProfileHandler>(
            TestEnvironment::brand(), config,
            std::make_unique<ProfileFieldsHelper>(std::make_unique<Sapi::ProfileRequestManager>(newManager())));
        // The inner lambda keeps its own copy of the letter pointer but reaches emitted through
        // the fixture, so the handler must not outlive the fixture's members.
        const auto note = [this](const char *letter) { return [this, letter]() { emitted += letter; }; };
        QObject::connect(handler.get(), &ProfileHandler::emailValid, note("V"));
        QObject::connect(handler.get(), &ProfileHandler::emailPendingValidation, note("P"));
        QObject::connect(handler.get(), &ProfileHandler::emailNotYetValidated, note("N"));
        QObject::connect(handler.get(), &ProfileHandler::emailMissing, note("M"));
        QObject::connect(handler.get(), &ProfileHandler::termsNotAccepted, note("T"));
    }
    void TearDown() override
    {
        qunsetenv("ACME_BRAND_EMAIL_CHECK");
        // The handler is declared before emitted and would otherwise be destroyed after the string
        // its signals append to. Resetting it here also ends it before the base fixture is torn
        // down.
        handler.reset();
        AccountChecksTest::TearDown();
    }

    // Each pair is an address and its status. In these tests 0 leads to V, 1 to N and 2 to P,
    // while an address with status 3 counts as no address at all and leads to M.
    static Nembrik::DVUserProfile profile(std::vector<std::pair<std::string, int>> emails, bool terms = true)
    {
        Nembrik::DVUserProfile p;
        p.firstName = "Ada";
        p.lastName = "Lovelace";
        p.acceptedTermsAndConditions = terms;
        for (const auto &e : emails)
            p.emails.push_back({e.first, e.second, false});
        return p;
    }

    std::unique_ptr<ProfileHandler> handler;
    std::string emitted;
};

TEST_F(ProfileHandlerTest, NotifiesOncePerChange)
{
    // The entry with status 3 is passed over, so a@x decides and gives V; the identical second
    // call adds nothing.
    const auto valid = profile({{"old@x", 3}, {"a@x", 0}});
    handler->profileChanged(valid);
    handler->profileChanged(valid);
    EXPECT_EQ(emitted, "V");
    EXPECT_EQ(config->getUserFirstName(), "Ada");

    handler->profileChanged(profile({{"a@x", 0}, {"b@x", 2}})); // validating wins over valid
    handler->profileChanged(profile({{"a@x", 0}, {"b@x", 2}}));
    handler->profileChanged(profile({{"c@x", 1}}));
    // a@x was notified at the start, but P and N came in between. Only the latest notification
    // suppresses a repeat, so V comes again.
    handler->profileChanged(profile({{"a@x", 0}}));
    EXPECT_EQ(emitted, "VPNV");

    // Forgets the last notification, so the same valid address is announced once more.
    handler->resetNotifiedEmail();
    handler->profileChanged(valid);
    EXPECT_EQ(emitted, "VPNVV");

    // Missing comes at every check; the valid address after it is notified again.
    handler->profileChanged(profile({{"old@x", 3}}));
    handler->profileChanged(profile({}));
    handler->profileChanged(valid);
    EXPECT_EQ(emitted, "VPNVVMMV");
}

TEST_F(ProfileHandlerTest, TermsFirstAndSwitches)
{
    // The pending address would give P, but with the terms not accepted only T is emitted.
    handler->profileChanged(profile({{"b@x", 2}}, false));
    EXPECT_EQ(emitted, "T");

    qunsetenv("ACME_BRAND_EMAIL_CHECK");
    handler->profileChanged(profile({}, true));
    // T does not depend on the e-mail switches, and it is emitted again although it was already
    // sent above.
    handler->profileChanged(profile({}, false));
    EXPECT_EQ(emitted, "TT") << "no e-mail signal with both brand switches off";

    // This second switch is enough to turn the e-mail signals on while the first stays unset.
    qputenv("ACME_BRAND_EMAIL_MANDATORY", "1");
    service.setAccount({{"emaileditable", false}});
    handler->profileChanged(profile({}));
    EXPECT_EQ(emitted, "TT") << "no e-mail signal when the address cannot be edited";
    service.setAccount({{"emaileditable", true}});
    handler->profileChanged(profile({}));
    EXPECT_EQ(emitted, "TTM");
    // TearDown unsets only the other variable, so this one has to be cleared here. The checks
    // before it are EXPECTs, which do not end the test when they fail.
    qunsetenv("ACME_BRAND_EMAIL_MANDATORY");
    EXPECT_EQ(config->getUserLastName(), "Lovelace");
}

} // namespace
