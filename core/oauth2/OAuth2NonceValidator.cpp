/*
 * Accepts or rejects the id_token of a login by a chain of checks that stops at the first failure.
 * The token is split at its dots; the nonce in the payload and the header come first, the header
 * yields the key id that picks a PEM key from the map, then the signature over the encoded text is
 * verified and the claims are judged last. Keys and client id must be set beforehand, and the
 * object whose nonce went into the login URL must also check the token. The key id is kept in a
 * member during the check, so calls on one object must not overlap.
 */
#include "core/oauth2/OAuth2NonceValidator.h"

#include "base/oauth2/Base64Utils.h"
#include "base/oauth2/OAuth2JsonParser.h"
#include "utils/JsonUtils.h"
#include "utils/Logging.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <vector>

namespace {

// Takes the oldest entry off the thread's OpenSSL error queue, so a second call reports the next
// entry, not the same one.
std::string openSslError()
{
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof(text) - 1);
    return text;
}

// BIO_free_all frees a whole chain, so one owner at the head covers each BIO pushed below it.
struct BioFree { void operator()(BIO *bio) const { BIO_free_all(bio); } };
struct KeyFree { void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); } };
struct ContextFree { void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); } };

/// Decodes standard Base64 without line breaks through OpenSSL's filter.
std::string decodeWithBio(const std::string &base64)
{
    std::unique_ptr<BIO, BioFree> chain(BIO_new(BIO_f_base64()));
    BIO *source = BIO_new_mem_buf(base64.data(), static_cast<int>(base64.size()));
    if (!chain || !source) {
        // The source has no owner until it is pushed; BIO_free accepts null, so this works
        // whichever allocation failed.
        BIO_free(source);
        return {};
    }
    BIO_set_flags(chain.get(), BIO_FLAGS_BASE64_NO_NL);
    BIO_push(chain.get(), source);
    // Decoded data is shorter than its Base64 text, so one read has room: the 344 characters of a
    // 2048-bit RSA signature give 256 bytes in a 348-byte buffer. The extra 4 keep the buffer
    // non-empty for empty input.
    std::vector<char> buffer(base64.size() + 4);
    const int read = BIO_read(chain.get(), buffer.data(), static_cast<int>(buffer.size()));
    return read > 0 ? std::string(buffer.data(), static_cast<std::size_t>(read)) : std::string();
}

// Empty parts count: "a..b" gives three parts and an empty text gives one. A token that ends at
// its second dot therefore still has three parts and is turned down in verifySignature for its
// empty signature.
std::vector<std::string> splitKeepingEmpty(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

} // namespace

OAuth2NonceValidator::OAuth2NonceValidator()
    : m_nonce(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

void OAuth2NonceValidator::setup(const QStringList &keyIds, const QStringList &publicKeys)
{
    m_keys.clear();
    if (keyIds.size() != publicKeys.size()) {
        LOG(ERROR) << "OAuth2NonceValidator::setup: OAuth2 mismatch between kid and publickey number";
        return;
    }
    // A repeated key id keeps its last key. The text is only wrapped here; OpenSSL parses it in
    // verifySignature, so a malformed key shows up when a token names it.
    for (int i = 0; i < keyIds.size(); ++i)
        m_keys[keyIds.at(i).toStdString()] = toPem(publicKeys.at(i).toStdString());
}

std::string OAuth2NonceValidator::toBase64(std::string part)
{
    for (char &c : part) {
        if (c == '_')
            c = '/';
        else if (c == '-')
            c = '+';
    }
    // Example: "-_8" becomes "+/8" and then "+/8=". A remainder of 1 cannot come from whole bytes
    // and gets no padding; text that is already padded has remainder 0 and keeps its length.
    if (part.size() % 4 == 2)
        part += "==";
    else if (part.size() % 4 == 3)
        part += "=";
    return part;
}

std::string OAuth2NonceValidator::toPem(const std::string &publicKey)
{
    std::string body;
    // Whitespace goes first so that the wrap counts key characters only: 392 of them make six
    // lines of 64 and one of 8.
    for (char c : publicKey)
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t')
            body += c;
    std::string pem = "-----BEGIN PUBLIC KEY-----\n";
    for (std::string::size_type i = 0; i < body.size(); i += 64)
        pem += body.substr(i, 64) + "\n";
    return pem + "-----END PUBLIC KEY-----";
}

bool OAuth2NonceValidator::validateIdToken(const std::string &idToken)
{
    const std::vector<std::string> parts = splitKeepingEmpty(idToken, '.');
    if (parts.size() != 3) {
        LOG(ERROR) << "OAuth2NonceValidator::validateIdToken: ID Token malformed";
        return false;
    }
    if (!validateNonce(parts[1]) || !validateHeader(parts[0]))
        return false;
    const auto key = m_keys.find(m_keyId);
    if (key == m_keys.end()) {
        LOG(ERROR) << "OAuth2NonceValidator::validateIdToken: Can't find public key for kid=" << m_keyId;
        return false;
    }
    // The lookup above relies on validateHeader having set m_keyId. The claims come last, once the
    // signature has vouched for the payload.
    return verifySignature(parts[0], parts[1], parts[2], key->second) && validateClaims(parts[1]);
}

bool OAuth2NonceValidator::validateNonce(const std::string &payloadPart)
{
    const std::string payload = Nembrik::base64Decode(toBase64(payloadPart));
    if (payload.empty()) {
        LOG(ERROR) << "OAuth2NonceValidator::validateNonce: Failed to decode JWT payload";
        return false;
    }
    std::string nonce;
    Nembrik::ESMPStatus status = Nembrik::ESMP_OK;
    Nembrik::OAuth2JsonParser parser;
    if (!parser.parseIdTokenNonce(payload, nonce, status)) {
        LOG(ERROR) << "OAuth2NonceValidator::validateNonce: Error while parsing id_token payload";
        return false;
    }
    if (nonce != m_nonce.toStdString()) {
        LOG(ERROR) << "OAuth2NonceValidator::validateNonce: Nonce mismatch. Expected:" << m_nonce.toStdString()
                   << " actual:" << nonce;
        return false;
    }
    LOG(INFO) << "Nonce validation ok";
    return true;
}

bool OAuth2NonceValidator::validateHeader(const std::string &headerPart)
{
    // Cleared first so that a failed header cannot leave the key id of an earlier token behind.
    m_keyId.clear();
    const std::string header = Nembrik::base64Decode(toBase64(headerPart));
    if (header.empty()) {
        LOG(ERROR) << "OAuth2NonceValidator::validateHeader: Failed to decode JWT header";
        return false;
    }
    std::string algorithm;
    std::string keyId;
    Nembrik::ESMPStatus status = Nembrik::ESMP_OK;
    Nembrik::OAuth2JsonParser parser;
    if (!parser.parseIdTokenHeader(header, algorithm, keyId, status) || keyId.empty()) {
        LOG(ERROR) << "OAuth2NonceValidator::validateHeader: Error while parsing id_token header";
        return false;
    }
    if (algorithm != "RS256") {
        LOG(ERROR) << "OAuth2NonceValidator::validateHeader: Invalid signature. Token must be signed with RS256 algorithm";
        return false;
    }
    m_keyId = keyId;
    return true;
}

bool OAuth2NonceValidator::verifySignature(const std::string &headerPart, const std::string &payloadPart,
                                           const std::string &signaturePart, const std::string &pem)
{
    // The signature covers the encoded parts as received; decoding and encoding them again could
    // change the bytes.
    const std::string signedText = headerPart + "." + payloadPart;
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!context) {
        LOG(ERROR) << "Can't create context.: " << openSslError();
        return false;
    }
    if (EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        LOG(ERROR) << "Can't initialize context: " << openSslError();
        return false;
    }
    // Stays null when the PEM cannot be read, which the test below treats as a failure. No padding
    // is set, so RSA uses OpenSSL's default, the PKCS #1 v1.5 scheme of RS256.
    std::unique_ptr<EVP_PKEY, KeyFree> key;
    {
        std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
        if (bio)
            key.reset(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    }
    // RS256 names RSA: a key of another type (EC, Ed25519) would verify another scheme.
    if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA
        || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
        LOG(ERROR) << "Can't init verification context: " << openSslError();
        return false;
    }
    if (EVP_DigestVerifyUpdate(context.get(), signedText.data(), signedText.size()) != 1) {
        LOG(ERROR) << "Can't add data to verification: " << openSslError();
        return false;
    }
    const std::string signature = decodeWithBio(toBase64(signaturePart));
    // Only 1 means a match; 0 is a mismatch and other values are errors, so the result must not be
    // tested as a boolean.
    if (signature.empty()
        || EVP_DigestVerifyFinal(context.get(), reinterpret_cast<const unsigned char *>(signature.data()),
                                 signature.size()) != 1) {
        // Entries left in the thread's error queue would otherwise turn up in openSslError for a
        // later, unrelated failure.
        ERR_clear_error();
        LOG(ERROR) << "Signature is invalid.";
        return false;
    }
    return true;
}

bool OAuth2NonceValidator::validateClaims(const std::string &payloadPart)
{
    const QByteArray payload = QByteArray::fromStdString(Nembrik::base64Decode(toBase64(payloadPart)));
    const QJsonObject claims = jsonDocumentOf(payload).object();

    // A missing claim is an undefined value, fails isDouble and so rejects the token. Example with
    // now = 1000000: the limit is 999700, so an exp of 999701 passes and 999700 fails.
    const QJsonValue expiry = claims.value(QStringLiteral("exp"));
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    int64_t expirySeconds = 0;
    // Out of the int64 range is no expiry; the skew goes on the side of now, which cannot overflow.
    if (!expiry.isDouble() || !jsonNumberToInt64(expiry.toDouble(), expirySeconds)
        || expirySeconds <= now - ClockSkewSeconds) {
        LOG(ERROR) << "OAuth2NonceValidator::validateIdToken: ID Token expired or without expiry";
        return false;
    }

    // Starts false, so a missing aud, one of another type and an unset client id end in rejection.
    bool audienceMatches = false;
    if (!m_clientId.empty()) {
        const QString clientId = QString::fromStdString(m_clientId);
        const QJsonValue audience = claims.value(QStringLiteral("aud"));
        if (audience.isString())
            audienceMatches = audience.toString() == clientId;
        else if (audience.isArray())
            audienceMatches = audience.toArray().contains(QJsonValue(clientId));
    }
    if (!audienceMatches) {
        LOG(ERROR) << "OAuth2NonceValidator::validateIdToken: ID Token not issued for this client";
        return false;
    }

    // A missing or non-string iss reads as an empty string, which cannot equal a non-empty
    // m_issuer.
    if (!m_issuer.empty()
        && claims.value(QStringLiteral("iss")).toString() != QString::fromStdString(m_issuer)) {
        LOG(ERROR) << "OAuth2NonceValidator::validateIdToken: ID Token from an unexpected issuer";
        return false;
    }
    return true;
}
