#pragma once

#include "sapi/BaseResponse.h"

#include <string>

namespace Sapi {

/// The server's error object. fromJson answers true only when "error" holds both "code" and
/// "message"; otherwise code and message keep their values.
class ErrorResponse : public BaseResponse
{
public:
    bool fromJson(const std::string &json) override;

    std::string getCode() const { return m_code; }
    std::string getMessage() const { return m_message; }

private:
    std::string m_code;
    std::string m_message;
};

} // namespace Sapi
