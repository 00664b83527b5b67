#pragma once

// A forward HTTP proxy on 127.0.0.1 that demands Basic credentials, set as the application's
// proxy while it runs. Accepted requests are answered by the proxy itself ("via proxy"), or
// passed on to an upstream server on loopback when one is given. Qt never proxies loopback
// hosts: requests to go through it name another host (e.g. "origin.invalid").

#include "LoopbackServer.h"

#include <QNetworkProxy>

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace httptest {

class LoopbackProxy
{
public:
    /// acceptedCredentials: base64 of "user:password"; upstreamPort 0 answers locally.
    explicit LoopbackProxy(std::string acceptedCredentials, int upstreamPort = 0)
        : accepted(std::move(acceptedCredentials)), m_upstreamPort(upstreamPort)
    {
        auto handle = [this](const httplib::Request &req, httplib::Response &res) { serve(req, res); };
        server.server().Get(".*", handle);
        server.server().Post(".*", handle);
    }
    ~LoopbackProxy() { QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy)); }

    bool start()
    {
        if (!server.start())
            return false;
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", static_cast<quint16>(server.port())));
        return true;
    }

    /// The Proxy-Authorization header of every request so far, in order ("" when absent).
    std::vector<std::string> authorizations()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_authorizations;
    }

    LoopbackServer server;
    std::string accepted;
    std::atomic<int> demands{0};

private:
    void serve(const httplib::Request &req, httplib::Response &res)
    {
        const std::string authorization = req.get_header_value("Proxy-Authorization");
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_authorizations.push_back(authorization);
        }
        ++demands;
        if (authorization != "Basic " + accepted) {
            res.status = 407;
            res.set_header("Proxy-Authenticate", "Basic realm=\"test\"");
            return;
        }
        if (m_upstreamPort == 0) {
            res.set_content("via proxy", "text/plain");
            return;
        }
        // The request names an absolute URL: pass on its path and query.
        std::string target = req.target;
        const size_t scheme = target.find("://");
        if (scheme != std::string::npos) {
            const size_t path = target.find('/', scheme + 3);
            target = path == std::string::npos ? "/" : target.substr(path);
        }
        httplib::Headers headers;
        for (const auto &header : req.headers)
            if (header.first != "Proxy-Authorization" && header.first != "Host" &&
                header.first != "Proxy-Connection" && header.first != "Content-Length")
                headers.insert(header);
        httplib::Client upstream("127.0.0.1", m_upstreamPort);
        const std::string contentType = req.get_header_value("Content-Type");
        httplib::Result answer = req.method == "POST"
                                     ? upstream.Post(target.c_str(), headers, req.body, contentType.c_str())
                                     : upstream.Get(target.c_str(), headers);
        if (!answer) {
            res.status = 502;
            return;
        }
        res.status = answer->status;
        res.set_content(answer->body, answer->get_header_value("Content-Type").c_str());
    }

    int m_upstreamPort;
    std::mutex m_mutex;
    std::vector<std::string> m_authorizations;
};

} // namespace httptest
