#pragma once

#include "http/HttpAuthentication.h"

namespace Nembrik {

/// Password sessions are carried by the session cookie and the validation key: no header.
class SapiHttpAuthentication : public HttpAuthentication
{
public:
    std::string getRequestAuthentication(const std::string &) const override { return std::string(); }
    void processAuthenticationResponse(const std::string &, const std::string &) override {}
};

} // namespace Nembrik
