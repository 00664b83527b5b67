/*
 * Loads additional certificate authorities from a PEM file named by the environment, keeps them
 * for the whole process, and appends them to the system's list on request.
 */
#include "qt/http/ExtraAuthorities.h"

#include "utils/Logging.h"

#include <QByteArray>
#include <QSslConfiguration>

#include <mutex>

namespace Nembrik {

QList<QSslCertificate> extraAuthorities()
{
    static std::mutex mutex;
    static QByteArray loadedFrom;
    static QList<QSslCertificate> certificates;

    const QByteArray path = qgetenv(kExtraAuthoritiesVariable);
    std::lock_guard<std::mutex> lock(mutex);
    // An unset variable equals the initial empty loadedFrom, so nothing is loaded. The path is
    // recorded before loading, so a file without certificates is not read again on each call.
    if (path != loadedFrom) {
        loadedFrom = path;
        certificates.clear();
        if (!path.isEmpty()) {
            certificates = QSslCertificate::fromPath(QString::fromLocal8Bit(path), QSsl::Pem,
                                                     QSslCertificate::PatternSyntax::FixedString);
            if (certificates.isEmpty())
                LOG(ERROR) << "Nembrik::extraAuthorities: no certificate in "
                           << path.toStdString() << " (" << kExtraAuthoritiesVariable << ")";
            else
                LOG(INFO) << "Trusting " << certificates.size() << " extra certificate authorities from "
                          << path.toStdString();
        }
    }
    // The returned copy is made before the lock is released.
    return certificates;
}

QList<QSslCertificate> systemAndExtraAuthorities()
{
    static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    return system + extraAuthorities();
}

} // namespace Nembrik
