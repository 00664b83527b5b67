#pragma once

#include <QList>
#include <QSslCertificate>

namespace Nembrik {

/// The environment variable that names a PEM file of extra certificate authorities (one or more
/// certificates) that the transport trusts besides the system's, e.g. for a private server.
inline constexpr const char *kExtraAuthoritiesVariable = "NEMBRIK_CA_CERTIFICATES";

/// The certificates of the file named by kExtraAuthoritiesVariable; empty when it is unset. The
/// file is read again only when the variable's value changes; a file that holds no certificate
/// is logged (once per value) and adds nothing. Thread-safe.
QList<QSslCertificate> extraAuthorities();

} // namespace Nembrik
