/*
 * Fills and clears a fixed-size proxy record without leaving old text behind.
 */
#include "qt/http/ProxySettings.h"

#include <cstring>

namespace Nembrik {

namespace {

template <std::size_t N>
void copyField(char (&field)[N], const char *text)
{
    // strncpy writes at most N - 1 bytes, so this zero stays as terminator: a 60-byte host keeps
    // 49 bytes and field[49] is NUL.
    std::memset(field, 0, N);
    if (text)
        std::strncpy(field, text, N - 1);
}

} // namespace

void ProxySettings::clear()
{
    std::memset(host, 0, sizeof host);
    std::memset(user, 0, sizeof user);
    std::memset(password, 0, sizeof password);
    port = 0;
}

void ProxySettings::set(const char *proxyHost, int proxyPort, const char *proxyUser,
                        const char *proxyPassword)
{
    copyField(host, proxyHost);
    copyField(user, proxyUser);
    copyField(password, proxyPassword);
    port = proxyPort;
}

} // namespace Nembrik
