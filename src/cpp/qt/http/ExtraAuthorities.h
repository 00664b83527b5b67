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

/// The system's authorities followed by extraAuthorities(), for a Qt TLS configuration: once a
/// configuration is given any authority, Qt no longer reads the system's on demand, so it must be
/// given all that it trusts. The system's are read once per process. Thread-safe.
QList<QSslCertificate> systemAndExtraAuthorities();

} // namespace Nembrik
