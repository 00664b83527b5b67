#pragma once

#include <QString>

/// Detached signatures of downloaded packages: SHA-256 signed with the brand's key (RSA or EC).
namespace PackageSignature {

/// True when signaturePath holds a valid signature of the file at packagePath for the public
/// key (PEM, or its Base64 body alone). False for an empty or unreadable key, a missing file or
/// a signature that does not match.
bool verify(const QString &packagePath, const QString &signaturePath, const QString &publicKey);

} // namespace PackageSignature
