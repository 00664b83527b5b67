/*
 * Creates the certificates for HTTPS tests in a temporary folder: an authority that clients can
 * load, a second one that is kept off the disk, and server certificates issued by them. The
 * constructor does all this on the first call of instance, passing each certificate through newKey
 * and makeCert, and writePem for those that are saved. The path accessors build on folder_, so the
 * files are there once instance has returned and until static objects are destroyed.
 */
#include "standin/TestAuthority.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace standin {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey()
{
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!key)
        throw std::runtime_error("test authority: no key");
    return key;
}

// value uses OpenSSL's configuration syntax, e.g. "critical,CA:TRUE". "hash" and "keyid" read from
// the certificates in the context, so the subject's public key must already be set. X509_add_ext
// stores a copy, hence the free at the end.
void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext || X509_add_ext(cert, ext, -1) != 1)
        throw std::runtime_error("test authority: bad extension");
    X509_EXTENSION_free(ext);
}

// issuer null: self-signed authority. Validity in days from now.
Cert makeCert(EVP_PKEY *key, const char *commonName, X509 *issuer, EVP_PKEY *issuerKey, long fromDays,
              long toDays, const char *altNames)
{
    Cert cert(X509_new(), X509_free);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear the serial fits into 63 bits and its DER form needs no leading zero
    // byte.
    serial[0] &= 0x7f;
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // Versions count from 0: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), fromDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), toDays * 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1,
                               -1, 0);
    // A self-signed certificate is its own signer, so its subject must be filled in before it is
    // copied as the issuer name.
    X509 *signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer)
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    // altNames also decides the role: names make a server certificate, null makes an authority
    // that may sign others.
    if (altNames) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, altNames);
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    if (X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        throw std::runtime_error("test authority: cannot sign");
    return cert;
}

// Writes cert if given, otherwise key, without encryption. A failing fclose counts as an error
// too, since buffered data may reach the disk only then.
void writePem(const std::string &path, X509 *cert, EVP_PKEY *key)
{
    FILE *out = std::fopen(path.c_str(), "w");
    bool ok = out && (cert ? PEM_write_X509(out, cert) : PEM_write_PrivateKey(out, key, nullptr, nullptr, 0,
                                                                               nullptr, nullptr)) == 1;
    if (out)
        ok = std::fclose(out) == 0 && ok;
    if (!ok)
        throw std::runtime_error("test authority: cannot write " + path);
}

constexpr const char *kLoopbackNames = "IP:127.0.0.1,DNS:localhost";

} // namespace

const TestAuthority &TestAuthority::instance()
{
    static TestAuthority authority;
    return authority;
}

void TestAuthority::trust()
{
    // instance() creates ca.pem before the variable names it; the 1 replaces a value already set.
    setenv("NEMBRIK_CA_CERTIFICATES", instance().caFile().c_str(), 1);
}

TestAuthority::TestAuthority()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/standin-ca-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("test authority: no temporary folder");
    folder_ = buf.data();

    const Key caKey = newKey();
    const Cert ca = makeCert(caKey.get(), "Stand-in Test Authority", nullptr, nullptr, -1, 30, nullptr);
    writePem(caFile(), ca.get(), nullptr);

    // This certificate is not saved, so a client that trusts only ca.pem finds no chain for
    // otherAuthority().
    const Key otherCaKey = newKey();
    const Cert otherCa = makeCert(otherCaKey.get(), "Stand-in Other Authority", nullptr, nullptr, -1, 30, nullptr);

    auto issue = [&](const TlsFiles &files, X509 *issuer, EVP_PKEY *issuerKey, long fromDays, long toDays,
                     const char *altNames) {
        const Key key = newKey();
        const Cert cert = makeCert(key.get(), "stand-in", issuer, issuerKey, fromDays, toDays, altNames);
        writePem(files.cert, cert.get(), nullptr);
        writePem(files.key, nullptr, key.get());
    };
    issue(server(), ca.get(), caKey.get(), -1, 30, kLoopbackNames);
    issue(otherAuthority(), otherCa.get(), otherCaKey.get(), -1, 30, kLoopbackNames);
    // Valid from ten days ago until one day ago. Issuer and names equal those of server(), leaving
    // the dates as the reason to refuse it.
    issue(expired(), ca.get(), caKey.get(), -10, -1, kLoopbackNames);
    issue(otherHost(), ca.get(), caKey.get(), -1, 30, "DNS:other.invalid");
}

TestAuthority::~TestAuthority()
{
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

} // namespace standin
