// A client configuration of its own (a fresh registry root) pointed at a running stand-in
// service with the user "alice", for tests of the request manager and the login handlers.
#pragma once

#include "auth/UserCredentials.h"
#include "client/PlatformAdapter.h"
#include "core/ClientConfig.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/DVUserProfile.h"
#include "platform/registry/RegistryStore.h"
#include "utils/Logging.h"

#include "TestClientConfig.h"
#include "standin/StandinService.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <iterator>
#include <memory>
#include <string>

class StandinClientFixture : public ::testing::Test
{
protected:
    static constexpr const char *kContext = "Acme/MrmTest";
    static constexpr const char *kPassword = "s3cret&pa ss=word";

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(service.start()) << service.error();
        service.addUser("alice", kPassword);
        registryRoot = m_dir.path().toStdString() + "/registry";
        config = m_config.open(registryRoot, kContext, authType());
        ASSERT_NE(config, nullptr);
        config->setAuthenticationType(authType());
        config->setSyncUrl(service.baseUrl());
        ASSERT_TRUE(config->save());
    }

    void TearDown() override
    {
        m_config.config = config; // a test may have read the configuration anew
        m_config.close();
        config = nullptr;
    }

    virtual const char *authType() const { return "sapi"; }

    /// Logs "alice" in through manager, or a manager of its own when none is given (the session
    /// lives in the configuration, which every manager over it shares). With setUpUser her user
    /// id becomes the configuration's user. Call it in ASSERT_NO_FATAL_FAILURE.
    void logInAlice(Nembrik::DVMediaRequestManager *manager = nullptr, bool setUpUser = false)
    {
        std::unique_ptr<Nembrik::DVMediaRequestManager> own;
        if (manager == nullptr) {
            own = std::make_unique<Nembrik::DVMediaRequestManager>(*config);
            manager = own.get();
        }
        Nembrik::UserCredentials alice;
        alice.username = "alice";
        alice.password = kPassword;
        ASSERT_EQ(manager->loginWithCredentials(alice), Nembrik::DVRequestStatus::Success);
        if (!setUpUser)
            return;
        Nembrik::DVUserProfile profile;
        ASSERT_EQ(manager->getUserProfile(profile), Nembrik::DVRequestStatus::Success);
        config->setUpUser(profile.userId);
    }

    /// The configuration another process would read now.
    void reopenConfig()
    {
        m_config.config = config;
        config = m_config.reopen();
        ASSERT_NE(config, nullptr);
    }

    /// Requests the service has answered so far whose path and action match.
    int served(const std::string &path, const std::string &action)
    {
        std::istringstream in(service.requestLog());
        const std::string needle = " " + path + " action=" + action + " ";
        int count = 0;
        for (std::string line; std::getline(in, line);)
            count += line.find(needle) != std::string::npos;
        return count;
    }
    int logins() { return served("/sapi/login", "login"); }

    standin::StandinService service;
    ClientConfig *config = nullptr;
    std::string registryRoot;

private:
    QTemporaryDir m_dir;
    TestClientConfig m_config;
};
