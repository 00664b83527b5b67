#include "spdm/errors.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace Nembrik {

namespace {
// Per thread: the configuration is read and saved from several threads, and each reader checks
// the state on the thread that ran its operations.
thread_local int t_errorCode = 0;
thread_local std::string t_errorMessage;
} // namespace

int getLastErrorCode()
{
    return t_errorCode;
}

std::string getLastErrorMsg()
{
    return t_errorMessage;
}

void resetError()
{
    t_errorCode = 0;
    t_errorMessage.clear();
}

void setError(int code, const char *message)
{
    t_errorCode = code;
    t_errorMessage = message ? message : "";
}

void setErrorF(int code, const char *format, ...)
{
    t_errorCode = code;
    if (!format)
        return;
    char buffer[kMaxErrorMessageLength + 1];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written <= 0)
        return;
    std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(written),
                                               kMaxErrorMessageLength);
    if (static_cast<std::size_t>(written) > length) {
        // Cut before a UTF-8 sequence that the limit split.
        std::size_t start = length;
        while (start > 0 && (static_cast<unsigned char>(buffer[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start > 0) {
            const unsigned char lead = static_cast<unsigned char>(buffer[start - 1]);
            const std::size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (lead >= 0xC0 && length - (start - 1) < needed)
                length = start - 1;
        }
    }
    t_errorMessage.assign(buffer, length);
}

} // namespace Nembrik
