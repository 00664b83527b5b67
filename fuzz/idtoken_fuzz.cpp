// Id-token claims: the input is the token's payload, signed here with a key the validator knows,
// so that every input reaches the claim checks. "@nonce@" in the input stands for the nonce.

#include "FuzzSupport.h"

#include "core/oauth2/OAuth2NonceValidator.h"

#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace {

// Wraps arbitrary payload bytes in a correctly signed RS256 token and hands it to one validator
// that lives as long as the process. Initialisation makes the key pair and gives the validator the
// public half under the id k1; each run then encodes header and payload, signs both with the
// private half and appends the signature. Both globals must be set before the first run.
EVP_PKEY *g_key = nullptr;
OAuth2NonceValidator *g_validator = nullptr;

std::string base64Url(const std::string &bytes)
{
    return QByteArray::fromStdString(bytes)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

std::string sign(const std::string &text)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t length = 0;
    FUZZ_CHECK(EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, g_key) == 1);
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    // With a null buffer this call only reports the largest size the signature can take.
    FUZZ_CHECK(EVP_DigestSign(context.get(), nullptr, &length, bytes, text.size()) == 1);
    std::string signature(length, '\0');
    FUZZ_CHECK(EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(&signature[0]), &length,
                              bytes, text.size()) == 1);
    // The second call stores the number of bytes really written, which may be below that bound.
    signature.resize(length);
    return signature;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietLogging();
    g_key = EVP_RSA_gen(1024); // small: signing runs once per input
    FUZZ_CHECK(g_key != nullptr);
    unsigned char *der = nullptr;
    const int length = i2d_PUBKEY(g_key, &der);
    // toBase64 returns its own copy, so the DER buffer that i2d_PUBKEY allocated can be freed
    // next.
    const QByteArray body = QByteArray(reinterpret_cast<const char *>(der), length).toBase64();
    OPENSSL_free(der);
    g_validator = new OAuth2NonceValidator;
    g_validator->setup({"k1"}, {QString::fromLatin1(body)});
    g_validator->setClientId("box-desktop");
    g_validator->setIssuer("https://id.example");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string payload = fuzz::text(data, size);
    const std::string nonce = g_validator->getNonce().toStdString();
    // The search resumes behind the inserted nonce, so inserted text is not scanned again; 7 is
    // the length of the marker.
    for (std::string::size_type at = 0; (at = payload.find("@nonce@", at)) != std::string::npos;
         at += nonce.size())
        payload.replace(at, 7, nonce);
    const std::string signedText = base64Url(R"({"alg":"RS256","kid":"k1"})") + "." + base64Url(payload);
    g_validator->validateIdToken(signedText + "." + base64Url(sign(signedText)));
    return 0;
}
