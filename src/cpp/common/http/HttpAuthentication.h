#pragma once

#include <string>

namespace Nembrik {

/// Per-connection strategy for the "Authorization" header: the connection asks it for the value
/// before each request and hands it the reply's value afterwards.
class HttpAuthentication
{
public:
    virtual ~HttpAuthentication() = default;
    /// The header value for the request; empty for none.
    virtual std::string getRequestAuthentication(const std::string &requestId) const = 0;
    /// The reply's non-empty "Authorization" value (e.g. refreshed tokens).
    virtual void processAuthenticationResponse(const std::string &authorization,
                                               const std::string &requestId) = 0;
};

} // namespace Nembrik
