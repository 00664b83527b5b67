// A connection that records every request and answers from a script, and a client
// configuration over a registry root of its own, for unit tests of the login and request code.
#pragma once

#include "client/PlatformAdapter.h"
#include "http/AbstractHttpConnection.h"
#include "core/ClientConfig.h"
#include "ioStream/FileInputStream.h"
#include "ioStream/OutputStream.h"
#include "platform/registry/RegistryStore.h"
#include "utils/Logging.h"

#include "TestClientConfig.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

class FakeHttpConnection : public Nembrik::AbstractHttpConnection
{
public:
    struct Sent
    {
        std::string url;
        Nembrik::HttpMethod method;
        std::string body;
        int64_t inputPosition; // -1 without an input stream
        Nembrik::HttpHeaderMap headers;
    };
    struct Answer
    {
        Nembrik::HttpRequestStatus status = Nembrik::HttpRequestStatus::Ok;
        std::string body;
        Nembrik::HttpHeaderMap headers;
    };

    /// Shared with the test, which keeps a pointer after handing the connection over.
    std::vector<Sent> sent;
    std::deque<Answer> answers; // empty: Ok without a body

    void reset() override
    {
        m_requestHeaders.clear();
        m_responseHeaders.clear();
    }
    Nembrik::HttpRequestStatus request(const std::string &url, Nembrik::HttpMethod method,
                                       const std::string &body, Nembrik::OutputStream *out) override
    {
        return answer({url, method, body, -1, m_requestHeaders}, out);
    }
    Nembrik::HttpRequestStatus request(const std::string &url, Nembrik::HttpMethod method,
                                       Nembrik::FileInputStream *in, Nembrik::OutputStream *out) override
    {
        const int64_t position = in ? in->getPosition() : -1;
        if (in)
            in->seek(in->getSize()); // the body was sent
        return answer({url, method, std::string(), position, m_requestHeaders}, out);
    }
    void applyRequestAuthentication() override
    {
        if (m_authentication) {
            const std::string value = m_authentication->getRequestAuthentication("request-id");
            if (!value.empty())
                setRequestHeader("Authorization", value);
        }
    }
    void processResponseAuthentication() override
    {
        const std::string value = getResponseHeader("Authorization");
        if (m_authentication && !value.empty())
            m_authentication->processAuthenticationResponse(value, "request-id");
    }
    Nembrik::HttpAuthentication *authentication() const { return m_authentication.get(); }

private:
    Nembrik::HttpRequestStatus answer(Sent request, Nembrik::OutputStream *out)
    {
        sent.push_back(std::move(request));
        Answer next;
        if (!answers.empty()) {
            next = answers.front();
            answers.pop_front();
        }
        if (out && !next.body.empty())
            out->write(next.body.data(), static_cast<int64_t>(next.body.size()));
        m_responseHeaders = next.headers;
        return next.status;
    }
};

/// A client configuration of its own with a device id and a server URL.
class TempConfigFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        config = m_config.open(m_dir.path().toStdString() + "/registry", "Acme/AuthUnit", "sapi");
        ASSERT_NE(config, nullptr);
        config->setSyncUrl("http://127.0.0.1:9");
        config->setOAuth2ClientType("windows");
    }
    void TearDown() override
    {
        m_config.config = config; // a test may have read the configuration anew
        m_config.close();
        config = nullptr;
    }

    ClientConfig *config = nullptr;

private:
    QTemporaryDir m_dir;
    TestClientConfig m_config;
};
