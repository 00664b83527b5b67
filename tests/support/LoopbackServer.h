#pragma once

// A tiny HTTP server on 127.0.0.1 for transport tests that need faults the stand-in service
// does not make (stalls, cut connections, proxy demands, TLS), plus a configuration for the
// transport.

#include "http/HttpConnectionConfig.h"

#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace httptest {

class LoopbackServer
{
public:
    explicit LoopbackServer(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
        : m_server(std::move(server)) {}
    ~LoopbackServer() { stop(); }

    httplib::Server &server() { return *m_server; }

    /// Binds a free port and serves in a thread of its own; call after adding the handlers.
    /// requestsPerConnection: more than one lets the client keep its connections, and the stop
    /// then waits until the client closes them or the keep-alive timeout ends.
    bool start(int requestsPerConnection = 1)
    {
        // One request per connection by default: the client keeps connections open, and the
        // server's stop would otherwise wait out its keep-alive timeout.
        m_server->set_keep_alive_max_count(requestsPerConnection);
        m_port = m_server->bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            return false;
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        for (int i = 0; i < 500 && !m_server->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return m_server->is_running();
    }
    void stop()
    {
        if (m_thread.joinable()) {
            m_server->stop();
            m_thread.join();
        }
    }

    int port() const { return m_port; }
    std::string url(const std::string &path, const char *scheme = "http") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

class TestConfig : public Nembrik::HttpConnectionConfig
{
public:
    std::string getUserAgent() const override { return userAgent; }
    std::string getDeviceId() const override { return deviceId; }
    std::string getProxyUsername() const override { return proxyUser; }
    std::string getProxyPassword() const override { return proxyPassword; }
    bool getStateFlag() const override { return stateFlag.load(); }

    std::string userAgent = "BoxApp/1.0 (Linux)";
    std::string deviceId = "dev-42";
    std::string proxyUser = "proxyuser";
    std::string proxyPassword = "proxy-Secret-9";
    std::atomic<bool> stateFlag{false};
};

} // namespace httptest
