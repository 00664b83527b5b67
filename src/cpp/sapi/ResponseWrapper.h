#pragma once

#include "sapi/ErrorResponse.h"

namespace Sapi {

/// Reads a reply as the expected response T or, failing that, as the server's error object.
/// True when either reading succeeds; isError() tells which one did.
template <typename T>
class ResponseWrapper : public BaseResponse
{
public:
    bool fromJson(const std::string &json) override
    {
        if (m_response.fromJson(json))
            return true;
        if (m_error.fromJson(json)) {
            m_isError = true;
            return true;
        }
        return false;
    }

    bool isError() const { return m_isError; }
    const T &getResponse() const { return m_response; }
    const ErrorResponse &getError() const { return m_error; }

private:
    bool m_isError = false;
    T m_response;
    ErrorResponse m_error;
};

} // namespace Sapi
