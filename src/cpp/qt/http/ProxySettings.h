#pragma once

namespace Nembrik {

/// Fixed-size proxy record of an HTTP connection. Texts are NUL-terminated and truncated to fit.
struct ProxySettings
{
    char host[50];
    char user[100];
    char password[100];
    int port;

    ProxySettings() { clear(); }

    /// Zero-fills the texts; port 0.
    void clear();
    /// Copies each text truncated to 49, 99 and 99 bytes plus a NUL; a null text zero-fills its
    /// field. The port is stored as given.
    void set(const char *proxyHost, int proxyPort, const char *proxyUser, const char *proxyPassword);
};

} // namespace Nembrik
