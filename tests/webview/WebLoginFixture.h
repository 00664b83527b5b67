// The stand-in service as the brand's identity service: the sample brand's server, authorization
// and token URLs point at it, and the login runs with the OAuth2 handler.
#pragma once

#include "standin/StandinClientFixture.h"

#include "core/auth/OAuth2AuthenticationHandler.h"
#include "dovaris/DVMediaRequestManager.h"

#include <QByteArray>

#include <map>
#include <memory>
#include <string>

/// Sets environment variables of the sample brand for the life of the object.
class BrandEnvironment
{
public:
    ~BrandEnvironment()
    {
        for (const auto &entry : m_previous) {
            if (entry.second.isNull())
                qunsetenv(entry.first.c_str());
            else
                qputenv(entry.first.c_str(), entry.second);
        }
    }
    void set(const std::string &name, const QByteArray &value)
    {
        if (!m_previous.count(name))
            m_previous[name] = qEnvironmentVariableIsSet(name.c_str()) ? qgetenv(name.c_str()) : QByteArray();
        qputenv(name.c_str(), value);
    }

private:
    std::map<std::string, QByteArray> m_previous;
};

class WebLoginFixture : public StandinClientFixture
{
protected:
    void SetUp() override
    {
        StandinClientFixture::SetUp();
        if (HasFatalFailure())
            return;
        env.set("ACME_BRAND_AUTH_TYPE", "oauth2");
        env.set("ACME_BRAND_SERVER_URL", QByteArray::fromStdString(service.baseUrl()));
        handler = std::make_unique<KEP::OAuth2AuthenticationHandler>(config, newManager());
    }

    void TearDown() override
    {
        handler.reset();
        StandinClientFixture::TearDown();
    }

    const char *authType() const override { return "oauth2"; }

    std::unique_ptr<Nembrik::DVMediaRequestManager> newManager()
    {
        return std::make_unique<Nembrik::DVMediaRequestManager>(*config);
    }

    /// Brand variables set by this test; restored afterwards.
    BrandEnvironment env;
    std::unique_ptr<KEP::OAuth2AuthenticationHandler> handler;
};
