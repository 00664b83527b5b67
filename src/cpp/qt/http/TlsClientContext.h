#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace Nembrik {

/// The TLS side of the direct transport's connections, with the trust of Qt's transport:
///
/// - Authorities: the system's (the hashed certificate folder of the system's OpenSSL, read on
///   demand; the SSL_CERT_FILE and SSL_CERT_DIR variables change nothing, as for Qt) and those
///   named by NEMBRIK_CA_CERTIFICATES (extraAuthorities, the same certificates Qt is given).
/// - Peer: its chain must verify, and its certificate must name the host: a DNS name (a wildcard
///   only as a whole leftmost label) or, for an address literal, that IP address. A failure ends
///   the handshake; nothing is ever accepted unverified.
/// - SNI: the host name; none for an address literal.
/// - Protocols and ciphers: the system's OpenSSL defaults.
class TlsClientContext
{
public:
    /// The context for new connections, made again when NEMBRIK_CA_CERTIFICATES names another
    /// file than the last one; null (logged) when OpenSSL cannot make one. Thread-safe.
    static std::shared_ptr<SSL_CTX> current();

    /// A client session on the connected socket fd for host (a name in its ASCII form, or an
    /// address literal without brackets), ready for SSL_connect; null (logged) on failure.
    static SSL *newSession(SSL_CTX *context, int fd, const std::string &host);

    /// Why the handshake of ssl failed, for the log: the certificate verdict when the chain or
    /// the name was refused, else OpenSSL's queued error.
    static std::string failureReason(const SSL *ssl);
};

} // namespace Nembrik
