#pragma once

// What the HTTP transport reads from the client configuration. The client configuration
// implements it; tests and the login pages may implement it on their own.

#include <string>

namespace Nembrik {

class HttpConnectionConfig
{
public:
    virtual ~HttpConnectionConfig() = default;

    /// "User-Agent" of every request.
    virtual std::string getUserAgent() const = 0;
    /// "X-deviceid" of every request.
    virtual std::string getDeviceId() const = 0;
    /// Credentials given once per request to a proxy that demands authentication.
    virtual std::string getProxyUsername() const = 0;
    virtual std::string getProxyPassword() const = 0;
    /// The sync-abort flag: true once the running pass was asked to stop. Read on every body
    /// chunk and upload notice of a cancelable transfer, possibly while another thread sets it.
    virtual bool getStateFlag() const = 0;
};

} // namespace Nembrik
