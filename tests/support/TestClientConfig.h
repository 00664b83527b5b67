// A client configuration of a test's own: the registry store points at a folder of the test, and
// everything the configuration set up process-wide is put back when the test ends.
#pragma once

#include "client/PlatformAdapter.h"
#include "core/ClientConfig.h"
#include "platform/registry/RegistryStore.h"
#include "utils/Logging.h"

#include <string>

class TestClientConfig
{
public:
    TestClientConfig() = default;
    TestClientConfig(const TestClientConfig &) = delete;
    TestClientConfig &operator=(const TestClientConfig &) = delete;
    ~TestClientConfig() { close(); }

    /// Points the registry store at registryRoot and reads the configuration; null on failure.
    ClientConfig *open(const std::string &registryRoot, const std::string &context,
                       const std::string &authType)
    {
        Nembrik::RegistryStore::setRootPath(registryRoot);
        m_context = context;
        m_authType = authType;
        return reopen();
    }
    /// The configuration another process would read now.
    ClientConfig *reopen()
    {
        delete config;
        Nembrik::PlatformAdapter::reset();
        config = ClientConfig::getInstance(m_context, m_authType);
        return config;
    }
    void close()
    {
        delete config;
        config = nullptr;
        Nembrik::RegistryStore::setRootPath("");
        Nembrik::PlatformAdapter::reset();
        setLogDebugEnabled(true); // reading a configuration switched it to the stored mode
    }

    /// Owned; a fixture that hands the pointer to its tests stores it back before close.
    ClientConfig *config = nullptr;

private:
    std::string m_context;
    std::string m_authType;
};
