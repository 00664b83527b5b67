/*
 * Checks how OAuth2 replies and credential texts are read and written, and the Base64 helpers that
 * go with them. Most tests feed literal JSON to a parser and compare the returned flag, the status
 * and the output strings, with tables of rows for the failing forms. Output arguments are reused
 * between calls in several tests, so what a failed call leaves in them is part of what is checked.
 * The parser also keeps the last error code and message between calls, which the tests read after
 * the reply that set them.
 */
#include "base/oauth2/Base64Utils.h"
#include "base/oauth2/OAuth2JsonParser.h"

#include "TestEnvironment.h"

#include <string>

#include <gtest/gtest.h>

using Nembrik::ESMPStatus;
using Nembrik::OAuth2JsonParser;

namespace {

// Gathers the output arguments of parseAccessTokenResponse so that a test can compare them by
// name; ok has no default and is set from the return value.
struct TokenReply {
    bool ok;
    std::string access, refresh, expires, id;
    ESMPStatus status = Nembrik::ESMP_OK;
};

// Each call starts with empty strings, so no value from an earlier reply can hide a missing one.
// The parser is the caller's, which keeps its last error readable afterwards.
TokenReply readTokenReply(OAuth2JsonParser &parser, const std::string &reply)
{
    TokenReply r;
    r.ok = parser.parseAccessTokenResponse(reply, r.access, r.refresh, r.expires, r.id, r.status);
    return r;
}

} // namespace

TEST(OAuth2JsonParserTest, AccessTokenReply)
{
    OAuth2JsonParser parser;
    struct Row { const char *name; const char *reply; bool ok; const char *expires; ESMPStatus status; };
    // A numeric lifetime becomes whole-number text, so 12.9 gives "12", and -5 passes as "-5".
    // Zero, by contrast, is treated like a missing field, as is an empty text.
    const Row rows[] = {
        {"integer lifetime", R"({"access_token":"A","expires_in":3600})", true, "3600", Nembrik::ESMP_OK},
        {"text lifetime", R"({"access_token":"A","expires_in":"7200","refresh_token":"R","id_token":"I"})", true, "7200", Nembrik::ESMP_OK},
        {"fraction", R"({"access_token":"A","expires_in":12.9})", true, "12", Nembrik::ESMP_OK},
        {"negative", R"({"access_token":"A","expires_in":-5})", true, "-5", Nembrik::ESMP_OK},
        {"zero lifetime", R"({"access_token":"A","expires_in":0})", false, "", Nembrik::ESMP_MISSING_FIELD},
        {"empty lifetime text", R"({"access_token":"A","expires_in":""})", false, "", Nembrik::ESMP_MISSING_FIELD},
        {"no lifetime", R"({"access_token":"A"})", false, "", Nembrik::ESMP_MISSING_FIELD},
        {"token not a text", R"({"access_token":5,"expires_in":1})", false, "", Nembrik::ESMP_MISSING_FIELD},
        {"empty", "", false, "", Nembrik::ESMP_EMPTY_REPLY},
        {"not JSON", "access_token=A", false, "", Nembrik::ESMP_INVALID_JSON},
    };
    for (const Row &row : rows) {
        const TokenReply r = readTokenReply(parser, row.reply);
        EXPECT_EQ(r.ok, row.ok) << row.name;
        EXPECT_EQ(r.expires, row.expires) << row.name;
        EXPECT_EQ(r.status, row.status) << row.name;
        // A refused reply must give no access token even if it contained one, as in the "zero
        // lifetime" row.
        EXPECT_EQ(r.access, row.ok ? "A" : "") << row.name;
    }
    // These lookups go by position: rows[1] is the reply with both optional tokens and rows[0] one
    // without them. New rows belong at the end.
    const TokenReply full = readTokenReply(parser, rows[1].reply);
    EXPECT_EQ(full.refresh, "R");
    EXPECT_EQ(full.id, "I");
    const TokenReply minimal = readTokenReply(parser, rows[0].reply);
    EXPECT_EQ(minimal.refresh, "");
    EXPECT_EQ(minimal.id, "");
    EXPECT_NE(TestEnvironment::readLog().find(": Missing 'expires_in' value in response!"), std::string::npos);
}

TEST(OAuth2JsonParserTest, ErrorReplyKeepsCodeAndMessage)
{
    OAuth2JsonParser parser;
    const TokenReply r = readTokenReply(
        parser, R"({"error":"invalid_grant","error_description":"code expired","error_uri":"http://e/x"})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, Nembrik::ESMP_ERROR_REPLY);
    EXPECT_EQ(parser.getLastErrorCode(), "invalid_grant");
    // The message is the code, description and URI joined by single spaces.
    EXPECT_EQ(parser.getLastErrorMessage(), "invalid_grant code expired http://e/x");

    // The second reply has no URI and goes to the same parser: the message must be replaced, not
    // extended, and must not end in a space.
    readTokenReply(parser, R"({"error":"access_denied","error_description":"no"})");
    EXPECT_EQ(parser.getLastErrorMessage(), "access_denied no");
}

TEST(OAuth2JsonParserTest, CredentialDataRoundTrip)
{
    OAuth2JsonParser parser;
    // The comparison is on exact text, so the order of the fields counts too. An empty refresh
    // token is written as such, and the date is a number too large for 32 bits.
    EXPECT_EQ(parser.formatOAuth2CredentialData("acc", "", "windows", "3600", 1700000000123),
              R"({"data":{"accesstoken":"acc","lastrefreshdate":1700000000123,"expiresin":"3600","refreshtoken":"","platform":"windows"}})");
    EXPECT_EQ(parser.formatOAuth2CredentialData("acc", "ref", "windows", "60", 5, "4912345"),
              R"({"data":{"accesstoken":"acc","lastrefreshdate":5,"expiresin":"60","refreshtoken":"ref","platform":"windows","msisdn":"4912345"}})");
    // An empty platform or access token yields an empty string instead of partial JSON.
    EXPECT_EQ(parser.formatOAuth2CredentialData("acc", "ref", "", "60", 5), "");
    EXPECT_EQ(parser.formatOAuth2CredentialData("", "ref", "windows", "60", 5), "");
    // Leaving out the last argument drops the msisdn field, but passing it empty makes the whole
    // call fail.
    EXPECT_EQ(parser.formatOAuth2CredentialData("acc", "ref", "windows", "60", 5, ""), "");

    Nembrik::OAuth2Credentials credentials;
    // Preset values show that parsing merges: fields absent from the JSON keep what the caller
    // had.
    credentials.refreshToken = "old";
    credentials.expiresIn = "10";
    ASSERT_TRUE(parser.parseOAuth2Credentials(R"({"data":{"accesstoken":"new"}})", credentials));
    EXPECT_EQ(credentials.accessToken, "new");
    EXPECT_EQ(credentials.refreshToken, "old");
    EXPECT_EQ(credentials.expiresIn, "10");

    ASSERT_TRUE(parser.parseOAuth2Credentials(
        parser.formatOAuth2CredentialData("a2", "r2", "windows", "99", 1234567890123), credentials));
    EXPECT_EQ(credentials.refreshToken, "r2");
    EXPECT_EQ(credentials.expiresIn, "99");
    EXPECT_EQ(credentials.lastRefreshDate, 1234567890123);

    EXPECT_FALSE(parser.parseOAuth2Credentials("", credentials));
    EXPECT_FALSE(parser.parseOAuth2Credentials("{", credentials));
    EXPECT_FALSE(parser.parseOAuth2Credentials(R"({"error":"bad"})", credentials));
    // The token is there but not inside "data", so it is not found.
    EXPECT_FALSE(parser.parseOAuth2Credentials(R"({"accesstoken":"x"})", credentials));
    // After four failed calls the credentials still hold the last good values.
    EXPECT_EQ(credentials.accessToken, "a2");
}

TEST(OAuth2JsonParserTest, MobileConnect)
{
    OAuth2JsonParser parser;
    // The old content shows that a failed call clears the output instead of leaving it alone.
    std::string out = "stale";
    EXPECT_FALSE(parser.formatMobileConnectValidateData(out, "", "code"));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(parser.formatMobileConnectValidateData(out, "st", ""));
    ASSERT_TRUE(parser.formatMobileConnectValidateData(out, "st", "c0de"));
    EXPECT_EQ(out, R"({"data":{"code":"c0de","state":"st"}})");

    std::string access, refresh, expires, msisdn, platform;
    int64_t date = -1;
    ESMPStatus status = Nembrik::ESMP_OK;
    ASSERT_TRUE(parser.parseValidateResponse(
        R"({"data":{"access_token":"A","expires_in":"60","msisdn":"49","lastrefreshdate":77,"platform":"windows","refresh_token":"R"}})",
        access, refresh, expires, date, msisdn, platform, status));
    // One comparison covers five outputs, in the order A, R, 60, 49, windows.
    EXPECT_EQ(access + refresh + expires + msisdn + platform, "AR6049windows");
    EXPECT_EQ(date, 77);

    struct Row { const char *name; const char *reply; ESMPStatus status; };
    // Unlike parseAccessTokenResponse, this call refuses a lifetime given as a number; it must be
    // text.
    const Row rows[] = {
        {"no platform", R"({"data":{"access_token":"A","expires_in":"60","msisdn":"49","lastrefreshdate":77}})", Nembrik::ESMP_MISSING_FIELD},
        {"lifetime as number", R"({"data":{"access_token":"A","expires_in":60,"msisdn":"49","lastrefreshdate":77,"platform":"w"}})", Nembrik::ESMP_MISSING_FIELD},
        {"no data", R"({"access_token":"A"})", Nembrik::ESMP_MISSING_FIELD},
        {"error", R"({"error":{"code":"X"}})", Nembrik::ESMP_ERROR_REPLY},
        {"empty", "", Nembrik::ESMP_EMPTY_REPLY},
        {"not JSON", "x", Nembrik::ESMP_INVALID_JSON},
    };
    for (const Row &row : rows) {
        EXPECT_FALSE(parser.parseValidateResponse(row.reply, access, refresh, expires, date, msisdn,
                                                  platform, status)) << row.name;
        EXPECT_EQ(status, row.status) << row.name;
        // The first row starts with "A" and 77 left from the good reply above, so it proves that a
        // failure resets both.
        EXPECT_EQ(access, "") << row.name;
        EXPECT_EQ(date, 0) << row.name;
    }
}

TEST(OAuth2JsonParserTest, IdTokenParts)
{
    OAuth2JsonParser parser;
    std::string alg, kid, nonce;
    // Starting from an error status shows that success writes ESMP_OK itself.
    ESMPStatus status = Nembrik::ESMP_ERROR_REPLY;
    ASSERT_TRUE(parser.parseIdTokenHeader(R"({"alg":"rs256","kid":"Key-1"})", alg, kid, status));
    // The algorithm name is turned to upper case, while the key id keeps its case.
    EXPECT_EQ(alg, "RS256");
    EXPECT_EQ(kid, "Key-1");
    EXPECT_EQ(status, Nembrik::ESMP_OK);
    EXPECT_FALSE(parser.parseIdTokenHeader(R"({"alg":"RS256"})", alg, kid, status));
    EXPECT_EQ(status, Nembrik::ESMP_MISSING_FIELD);
    // A kid of the wrong type is accepted and read as empty; only a header without any kid is
    // refused.
    ASSERT_TRUE(parser.parseIdTokenHeader(R"({"alg":"RS256","kid":7})", alg, kid, status));
    EXPECT_EQ(kid, "");

    ASSERT_TRUE(parser.parseIdTokenNonce(R"({"nonce":"n-1","sub":"x"})", nonce, status));
    EXPECT_EQ(nonce, "n-1");
    EXPECT_FALSE(parser.parseIdTokenNonce(R"({"sub":"x"})", nonce, status));
    EXPECT_EQ(status, Nembrik::ESMP_MISSING_FIELD);
    EXPECT_FALSE(parser.parseIdTokenNonce("", nonce, status));
    EXPECT_EQ(status, Nembrik::ESMP_EMPTY_REPLY);
}

TEST(OAuth2JsonParserTest, NoTokenReachesTheLog)
{
    OAuth2JsonParser parser;
    const std::string secret = "Zq8SECRETtok3n";
    // Other tests may have written to the same log, so only the part added after this point is
    // searched.
    const std::size_t before = TestEnvironment::readLog().size();
    // The raw literal ends right after the opening quote of the token value, and the second one
    // starts with its closing quote. The lifetime of 0 makes the parser refuse the reply, a case
    // that logs.
    readTokenReply(parser, R"({"access_token":")" + secret + R"(","expires_in":0})");
    std::string a, r, e, m, p;
    int64_t d = 0;
    ESMPStatus s;
    parser.parseValidateResponse(R"({"error":{"code":"E"},"data":{"access_token":")" + secret + R"("}})",
                                 a, r, e, d, m, p, s);
    parser.parseValidateResponse(R"({"data":{"access_token":")" + secret + R"("}})", a, r, e, d, m, p, s);
    const std::string log = TestEnvironment::readLog().substr(before);
    // Without this check an empty log would pass the next one. Searching for the middle of the
    // token also catches a shortened copy that still contains it.
    EXPECT_NE(log.find("OAuth2JsonParser"), std::string::npos);
    EXPECT_EQ(log.find("SECRET"), std::string::npos);
}

TEST(Base64Test, EncodeAndDecode)
{
    EXPECT_EQ(Nembrik::base64Encode(""), "");
    EXPECT_EQ(Nembrik::base64Encode("f"), "Zg==");
    EXPECT_EQ(Nembrik::base64Encode("user:pass"), "dXNlcjpwYXNz");
    // Encoding stops at the first zero byte, so of these five bytes only "ab" is encoded.
    EXPECT_EQ(Nembrik::base64Encode(std::string("ab\0cd", 5)), "YWI=");
    EXPECT_EQ(Nembrik::base64Decode("dXNlcjpwYXNz"), "user:pass");
    // Decoding does without padding and skips blanks and line breaks, as the next line shows.
    EXPECT_EQ(Nembrik::base64Decode("Zg"), "f");
    EXPECT_EQ(Nembrik::base64Decode("Z g=\n="), "f");
    // Decoded data may contain zero bytes; the expected string needs its explicit length of 2, or
    // it would end at the first byte.
    EXPECT_EQ(Nembrik::base64Decode("AP8="), std::string("\0\xff", 2));
}
