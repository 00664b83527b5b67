// Id-token checks with keys made here: RS256 tokens signed by a fresh RSA key.

#include "core/oauth2/OAuth2NonceValidator.h"

#include "TestEnvironment.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

const char *const ClientId = "box-desktop";

// EVP_PKEY is an OpenSSL object that must be released with EVP_PKEY_free, not with delete.
struct KeyFree { void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); } };
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Key makeRsaKey() { return Key(EVP_RSA_gen(2048)); }

/// The Base64 body of the key's SubjectPublicKeyInfo, as the brand lists it.
QString publicKeyBody(EVP_PKEY *key)
{
    // Given a null pointer, i2d_PUBKEY allocates the buffer itself. The caller owns it and frees
    // it with OPENSSL_free, once toBase64 has made its own copy.
    unsigned char *der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    const QByteArray body = QByteArray(reinterpret_cast<const char *>(der), length).toBase64();
    OPENSSL_free(der);
    return QString::fromLatin1(body);
}

std::string base64Url(const QByteArray &bytes)
{
    // Token parts use the URL alphabet without padding: the bytes 0xfb 0xff become "-_8", not
    // "+/8=".
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

// Signs with SHA-256 and the scheme that belongs to the key: PKCS#1 v1.5 for an RSA key, which is
// RS256, and ECDSA for an EC key.
std::string sign(EVP_PKEY *key, const std::string &text)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t length = 0;
    EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key);
    // The call without a buffer only asks for the largest possible length; the second call signs.
    EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char *>(text.data()),
                   text.size());
    std::string signature(length, '\0');
    EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(&signature[0]), &length,
                   reinterpret_cast<const unsigned char *>(text.data()), text.size());
    // The second call sets the true length, which can be below the first answer, as with ECDSA
    // signatures. Without the cut, zero bytes would trail the signature.
    signature.resize(length);
    return signature;
}

// Holds a validator that knows two keys and a set of claims that passes its checks. Tests copy the
// claims, spoil one of them and sign the result with token(), so a refusal can be traced to that
// one change.
class OAuth2NonceValidatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        key = makeRsaKey();
        ASSERT_TRUE(key);
        // The signing key is second, under "k2". A validator that ignored the key id and took the
        // first key would refuse the valid tokens.
        validator.setup({"k1", "k2"}, {publicKeyBody(otherKey.get()), publicKeyBody(key.get())});
        validator.setClientId(ClientId);
        // The nonce belongs to this validator object, so a token for another instance needs that
        // instance's nonce. The expiry is a double because JSON numbers are doubles in Qt.
        claims = QJsonObject{{"nonce", validator.getNonce()},
                             {"aud", ClientId},
                             {"iss", "https://id.example"},
                             {"sub", "user-1"},
                             {"exp", double(QDateTime::currentSecsSinceEpoch() + 3600)}};
    }

    // Builds header.payload.signature. The signature covers the encoded text of the first two
    // parts with the dot between them, not the plain JSON. The signer is separate from the header,
    // so a test can name one key and sign with another.
    std::string token(const QJsonObject &payload, const QJsonObject &header, EVP_PKEY *signer) const
    {
        const std::string signedText = base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + "."
                                       + base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact));
        return signedText + "." + base64Url(QByteArray::fromStdString(sign(signer, signedText)));
    }
    std::string token(const QJsonObject &payload) const
    {
        return token(payload, QJsonObject{{"alg", "RS256"}, {"kid", "k2"}}, key.get());
    }

    Key key;
    // Created with the fixture, so it exists before SetUp publishes it as "k1". It does not sign
    // the default tokens.
    Key otherKey = makeRsaKey();
    OAuth2NonceValidator validator;
    QJsonObject claims;
};

TEST_F(OAuth2NonceValidatorTest, NonceIsABracelessUuid)
{
    // 32 hex digits and 4 dashes make 36 characters; with braces there would be 38.
    EXPECT_EQ(validator.getNonce().size(), 36);
    EXPECT_FALSE(validator.getNonce().contains('{'));
    EXPECT_NE(validator.getNonce(), OAuth2NonceValidator().getNonce());
}

TEST_F(OAuth2NonceValidatorTest, AcceptsAValidToken)
{
    EXPECT_TRUE(validator.validateIdToken(token(claims)));
    // Lower-case "rs256" passes: the algorithm is compared upper-cased.
    EXPECT_TRUE(validator.validateIdToken(token(claims, {{"alg", "rs256"}, {"kid", "k2"}}, key.get())));
    // An audience list that holds the client id, and an expiry within the allowed skew.
    QJsonObject listed = claims;
    listed["aud"] = QJsonArray{"other", ClientId};
    listed["exp"] = double(QDateTime::currentSecsSinceEpoch() - 60);
    EXPECT_TRUE(validator.validateIdToken(token(listed)));
}

TEST_F(OAuth2NonceValidatorTest, AcceptsTheLatestExpiryWithoutOverflow)
{
    // Adding the clock skew to an expiry near the int64 limit would overflow.
    QJsonObject late = claims;
    // 9.2e18 still lies below the int64 limit of about 9.223e18, so it counts as a valid expiry,
    // unlike the 1e300 in the refusal test.
    late["exp"] = 9.2e18;
    EXPECT_TRUE(validator.validateIdToken(token(late)));
}

TEST_F(OAuth2NonceValidatorTest, DecodesBase64UrlCharacters)
{
    // Payloads whose Base64url text holds "-" and "_" (bytes 0xfb/0xff map to those digits).
    int dash = 0, underscore = 0;
    // Tries up to 64 payloads and stops once both characters have been seen.
    for (int i = 0; i < 64 && !(dash && underscore); ++i) {
        QJsonObject payload = claims;
        // The 0 to 2 leading letters shift the following bytes within the three-byte groups of
        // Base64, which changes the resulting digits. The escaped question marks keep the compiler
        // from reading a trigraph.
        payload["sub"] = QString(i % 3, 'x') + QString::fromUtf8("\?\?\?>>>~~~\xc3\xbf\xc3\xbb") + QString::number(i);
        const std::string text = token(payload);
        // Cuts out the text between the first and the last dot. In "aa.bbb.cc" the dots are at 2
        // and 6, so it starts at 3 and takes 6 - 2 - 1 = 3 characters.
        const std::string payloadPart = text.substr(text.find('.') + 1, text.rfind('.') - text.find('.') - 1);
        if (payloadPart.find('-') == std::string::npos && payloadPart.find('_') == std::string::npos)
            continue;
        dash += payloadPart.find('-') != std::string::npos;
        underscore += payloadPart.find('_') != std::string::npos;
        EXPECT_TRUE(validator.validateIdToken(text)) << payloadPart;
    }
    // Without these two checks the test would also pass if no payload had reached the validator.
    EXPECT_GT(dash, 0);
    EXPECT_GT(underscore, 0);
}

TEST_F(OAuth2NonceValidatorTest, RefusesTokensFailingAnyCheck)
{
    const std::string good = token(claims);
    std::string flipped = good;
    // Changes a character inside the signature, not the last one. The 256 bytes take 342
    // characters, whose last one carries 4 unused bits, so changing that one might leave the
    // decoded bytes as they were.
    flipped[flipped.size() - 5] = flipped[flipped.size() - 5] == 'A' ? 'B' : 'A';

    QJsonObject wrongNonce = claims;
    wrongNonce["nonce"] = "not-our-nonce";
    QJsonObject upperNonce = claims;
    // Unlike the algorithm name, the nonce is compared with regard to letter case.
    upperNonce["nonce"] = validator.getNonce().toUpper();
    QJsonObject expired = claims;
    // Lies 60 seconds beyond the allowed skew, and time passing during the test only makes the
    // token older.
    expired["exp"] = double(QDateTime::currentSecsSinceEpoch() - OAuth2NonceValidator::ClockSkewSeconds - 60);
    QJsonObject hugeExpiry = claims;
    // Converting a double outside the int64 range is undefined behaviour in C++, so such a value
    // has to be caught before it is turned into an integer.
    hugeExpiry["exp"] = 1e300;
    QJsonObject hugeNegativeExpiry = claims;
    hugeNegativeExpiry["exp"] = -1e300;
    QJsonObject noExpiry = claims;
    noExpiry.remove("exp");
    QJsonObject foreignAudience = claims;
    foreignAudience["aud"] = "another-client";
    QJsonObject foreignList = claims;
    foreignList["aud"] = QJsonArray{"a", "b"};
    QJsonObject noAudience = claims;
    noAudience.remove("aud");

    // "signed by another key" uses a key the validator does know, but as "k1", while the header
    // names "k2". Of the cut tokens, "two parts" loses the last dot too, and "empty signature"
    // keeps it with nothing behind it.
    const struct {
        const char *name;
        std::string token;
    } cases[] = {
        {"wrong signature", flipped},
        {"signed by another key", token(claims, {{"alg", "RS256"}, {"kid", "k2"}}, otherKey.get())},
        {"unknown key id", token(claims, {{"alg", "RS256"}, {"kid", "k9"}}, key.get())},
        {"no key id", token(claims, {{"alg", "RS256"}}, key.get())},
        {"HS256", token(claims, {{"alg", "HS256"}, {"kid", "k2"}}, key.get())},
        {"wrong nonce", token(wrongNonce)},
        {"nonce differing in case", token(upperNonce)},
        {"expired", token(expired)},
        {"expiry beyond int64", token(hugeExpiry)},
        {"expiry below int64", token(hugeNegativeExpiry)},
        {"without expiry", token(noExpiry)},
        {"foreign audience", token(foreignAudience)},
        {"audience list without the client", token(foreignList)},
        {"without audience", token(noAudience)},
        {"four parts", good + "."},
        {"two parts", good.substr(0, good.rfind('.'))},
        {"empty signature", good.substr(0, good.rfind('.') + 1)},
        {"empty", ""},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(validator.validateIdToken(c.token)) << c.name;
}

TEST_F(OAuth2NonceValidatorTest, NonceIsCheckedBeforeTheHeader)
{
    QJsonObject wrongNonce = claims;
    wrongNonce["nonce"] = "other";
    const std::string before = TestEnvironment::readLog();
    // This token has two errors, a wrong nonce and an unknown key id. Only the log tells which
    // check came first, so only the text added since the call is searched.
    EXPECT_FALSE(validator.validateIdToken(token(wrongNonce, {{"alg", "RS256"}, {"kid", "k9"}}, key.get())));
    const std::string added = TestEnvironment::readLog().substr(before.size());
    EXPECT_NE(added.find("Nonce mismatch"), std::string::npos);
    EXPECT_EQ(added.find("Can't find public key"), std::string::npos);
}

TEST_F(OAuth2NonceValidatorTest, KeyListsOfDifferentLengthLeaveNoKey)
{
    // Two ids and one key cannot be paired. The keys from SetUp must be gone as well, or the "k2"
    // token would still pass.
    validator.setup({"k1", "k2"}, {publicKeyBody(key.get())});
    EXPECT_FALSE(validator.validateIdToken(token(claims)));
    EXPECT_NE(TestEnvironment::readLog().find("OAuth2 mismatch between kid and publickey number"), std::string::npos);
}

TEST_F(OAuth2NonceValidatorTest, NeedsTheClientIdAndChecksAConfiguredIssuer)
{
    // This validator gets its key and a token with its own nonce; only setClientId is left out, so
    // the missing client id is what causes the refusal.
    OAuth2NonceValidator noClient;
    noClient.setup({"k2"}, {publicKeyBody(key.get())});
    QJsonObject payload = claims;
    payload["nonce"] = noClient.getNonce();
    EXPECT_FALSE(noClient.validateIdToken(token(payload)));

    validator.setIssuer("https://id.example");
    EXPECT_TRUE(validator.validateIdToken(token(claims)));
    // The claims are the same as before and only the configured issuer differs. The later call
    // replaces the earlier value.
    validator.setIssuer("https://other.example");
    EXPECT_FALSE(validator.validateIdToken(token(claims)));
}

TEST_F(OAuth2NonceValidatorTest, RefusesAKeyThatIsNotRsa)
{
    // The token is correctly signed by the published key, so the refusal comes from the key type
    // and not from a bad signature.
    Key ecKey(EVP_EC_gen("P-256"));
    ASSERT_TRUE(ecKey);
    validator.setup({"k2"}, {publicKeyBody(ecKey.get())});
    EXPECT_FALSE(validator.validateIdToken(token(claims, {{"alg", "RS256"}, {"kid", "k2"}}, ecKey.get())));
}

TEST(OAuth2NonceValidatorFormat, Base64UrlPaddingAndPem)
{
    // "-" becomes "+" and "_" becomes "/"; then "=" fills the text up to a multiple of four.
    EXPECT_EQ(OAuth2NonceValidator::toBase64("a-b_"), "a+b/");
    EXPECT_EQ(OAuth2NonceValidator::toBase64("ab"), "ab==");
    EXPECT_EQ(OAuth2NonceValidator::toBase64("abc"), "abc=");
    // Five characters leave a remainder of one, which no Base64 text can have, so no padding is
    // added.
    EXPECT_EQ(OAuth2NonceValidator::toBase64("abcde"), "abcde");
    // 70 characters are broken after 64, which leaves a line of 6. No newline follows the end
    // marker.
    const std::string pem = OAuth2NonceValidator::toPem(std::string(70, 'A'));
    EXPECT_EQ(pem, "-----BEGIN PUBLIC KEY-----\n" + std::string(64, 'A') + "\nAAAAAA\n-----END PUBLIC KEY-----");
}

} // namespace
