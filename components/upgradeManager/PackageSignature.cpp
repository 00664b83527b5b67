/*
 * Verifies a detached SHA-256 signature over a package file with OpenSSL. The key is parsed first,
 * then the signature is read whole and the package is hashed piece by piece. Whatever fails on the
 * way gives false, so callers cannot tell a bad signature from an unreadable file.
 */
#include "components/upgradeManager/PackageSignature.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace PackageSignature {

namespace {
constexpr qint64 kMaxSignatureBytes = 64 * 1024;
constexpr qint64 kChunkBytes = 64 * 1024;

EVP_PKEY *readKey(const QString &publicKey)
{
    QByteArray pem = publicKey.trimmed().toLatin1();
    if (pem.isEmpty())
        return nullptr;
    if (!pem.startsWith("-----BEGIN"))
        pem = "-----BEGIN PUBLIC KEY-----\n" + pem + "\n-----END PUBLIC KEY-----\n";
    // The BIO reads pem in place without copying it, so pem must outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), pem.size()), &BIO_free);
    return bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr;
}
} // namespace

bool verify(const QString &packagePath, const QString &signaturePath, const QString &publicKey)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(readKey(publicKey), &EVP_PKEY_free);
    if (!key)
        return false;
    QFile signatureFile(signaturePath);
    // A signature of exactly 65536 bytes is still read; one byte more is refused.
    if (!signatureFile.open(QIODevice::ReadOnly) || signatureFile.size() > kMaxSignatureBytes)
        return false;
    const QByteArray signature = signatureFile.readAll();
    QFile package(packagePath);
    if (signature.isEmpty() || !package.open(QIODevice::ReadOnly))
        return false;

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    // Reading in chunks keeps memory use flat: a 200000-byte package takes three full reads and
    // one of 3392 bytes.
    while (!package.atEnd()) {
        const QByteArray chunk = package.read(kChunkBytes);
        // An empty chunk before the end means a read error; leaving here also prevents an endless
        // loop.
        if (chunk.isEmpty() || EVP_DigestVerifyUpdate(context.get(), chunk.constData(), size_t(chunk.size())) != 1)
            return false;
    }
    // Only 1 means a match; OpenSSL reports errors with other values, some of them negative, which
    // would count as true in a plain test.
    return EVP_DigestVerifyFinal(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                 size_t(signature.size())) == 1;
}

} // namespace PackageSignature
