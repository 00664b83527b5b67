// A client configuration of its own (a fresh registry root) pointed at a running stand-in
// service with the user "alice", for tests of the request manager and the login handlers.
#pragma once

#include "client/PlatformAdapter.h"
#include "core/ClientConfig.h"
#include "platform/registry/RegistryStore.h"
#include "utils/Logging.h"

#include "TestClientConfig.h"
#include "standin/StandinService.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <iterator>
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
