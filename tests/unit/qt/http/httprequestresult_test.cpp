/*
 * Checks how an HTTP code and a Qt network error become one HttpRequestStatus, and how proxy
 * settings copy strings into bounded fields. The status tests build a result from the two values
 * and ask getStatus(), where a payload failure flag outranks both. The log test calls the two
 * lookup functions directly and reads the test log afterwards. The proxy test keeps one object
 * throughout, so each step starts from what the step before left in it.
 */
#include "http/HttpRequestResult.h"
#include "qt/http/ProxySettings.h"

#include "TestEnvironment.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

using Nembrik::HttpRequestResult;
using Nembrik::HttpRequestStatus;
using Net = QNetworkReply;

// The HTTP code usually decides when there is one: AuthenticationRequiredError gives Unauthorized
// with code 401, but Forbidden with code 0. Errors that end a transfer early turn this round: code
// 200 with TimeoutError gives Timeout, not Ok, because the body may be incomplete.
TEST(HttpRequestResultTest, StatusOfCodeAndError)
{
    struct Row { const char *name; uint32_t code; Net::NetworkError error; HttpRequestStatus expected; };
    // Code 0 with NoError counts as Ok, so a missing code is no failure by itself. Success codes
    // are not all equal either: 206 has its own status, which keeps part of a body from passing
    // for the whole. Codes 101, 301 and 302 end as NetworkError even though Qt reports no error.
    const Row rows[] = {
        {"nothing at all", 0, Net::NoError, HttpRequestStatus::Ok},
        // HTTP table
        {"200", 200, Net::NoError, HttpRequestStatus::Ok},
        {"205", 205, Net::NoError, HttpRequestStatus::Ok},
        {"206 is not ok", 206, Net::NoError, HttpRequestStatus::PartialContent},
        {"207", 207, Net::NoError, HttpRequestStatus::Ok},
        {"299", 299, Net::NoError, HttpRequestStatus::Ok},
        {"101", 101, Net::NoError, HttpRequestStatus::NetworkError},
        {"301 not followed", 301, Net::NoError, HttpRequestStatus::NetworkError},
        {"302 not followed", 302, Net::NoError, HttpRequestStatus::NetworkError},
        {"308", 308, Net::NoError, HttpRequestStatus::ResumeIncomplete},
        {"400", 400, Net::ProtocolInvalidOperationError, HttpRequestStatus::BadRequest},
        {"401 over Qt's auth error", 401, Net::AuthenticationRequiredError, HttpRequestStatus::Unauthorized},
        {"402", 402, Net::UnknownContentError, HttpRequestStatus::PaymentRequired},
        {"403", 403, Net::ContentAccessDenied, HttpRequestStatus::Forbidden},
        {"404", 404, Net::ContentNotFoundError, HttpRequestStatus::NotFound},
        {"405", 405, Net::ContentOperationNotPermittedError, HttpRequestStatus::MethodNotAllowed},
        {"406", 406, Net::UnknownContentError, HttpRequestStatus::NetworkError},
        {"407", 407, Net::ProxyAuthenticationRequiredError, HttpRequestStatus::ProxyAuthenticationRequired},
        {"408", 408, Net::UnknownContentError, HttpRequestStatus::Timeout},
        {"416", 416, Net::UnknownContentError, HttpRequestStatus::NetworkError},
        {"500 over Qt's server error", 500, Net::InternalServerError, HttpRequestStatus::ServerError},
        {"501", 501, Net::OperationNotImplementedError, HttpRequestStatus::NotImplemented},
        {"502", 502, Net::UnknownServerError, HttpRequestStatus::ServerError},
        {"503", 503, Net::ServiceUnavailableError, HttpRequestStatus::ServiceUnavailable},
        {"504", 504, Net::UnknownServerError, HttpRequestStatus::GatewayTimeout},
        {"505", 505, Net::UnknownServerError, HttpRequestStatus::NetworkError},
        // Qt table, no HTTP code
        {"refused", 0, Net::ConnectionRefusedError, HttpRequestStatus::NetworkError},
        {"closed", 0, Net::RemoteHostClosedError, HttpRequestStatus::NetworkError},
        {"no host", 0, Net::HostNotFoundError, HttpRequestStatus::NetworkError},
        {"timeout", 0, Net::TimeoutError, HttpRequestStatus::Timeout},
        {"canceled", 0, Net::OperationCanceledError, HttpRequestStatus::Canceled},
        {"tls", 0, Net::SslHandshakeFailedError, HttpRequestStatus::NetworkError},
        {"temporary", 0, Net::TemporaryNetworkFailureError, HttpRequestStatus::NetworkError},
        {"session failed", 0, Net::NetworkSessionFailedError, HttpRequestStatus::NetworkError},
        {"unknown network", 0, Net::UnknownNetworkError, HttpRequestStatus::NetworkError},
        {"proxy auth", 0, Net::ProxyAuthenticationRequiredError, HttpRequestStatus::ProxyAuthenticationRequired},
        {"proxy refused", 0, Net::ProxyConnectionRefusedError, HttpRequestStatus::NetworkError},
        {"access denied", 0, Net::ContentAccessDenied, HttpRequestStatus::Forbidden},
        {"not permitted", 0, Net::ContentOperationNotPermittedError, HttpRequestStatus::Forbidden},
        {"not found", 0, Net::ContentNotFoundError, HttpRequestStatus::NotFound},
        {"auth required", 0, Net::AuthenticationRequiredError, HttpRequestStatus::Forbidden},
        {"resend", 0, Net::ContentReSendError, HttpRequestStatus::NetworkError},
        // A cut, timed-out or cancelled transfer is judged by the error, whatever code arrived.
        {"watchdog over partial 200", 200, Net::TimeoutError, HttpRequestStatus::Timeout},
        {"cancel over partial 200", 200, Net::OperationCanceledError, HttpRequestStatus::Canceled},
        {"cut 206", 206, Net::RemoteHostClosedError, HttpRequestStatus::NetworkError},
        {"session failure with code", 404, Net::NetworkSessionFailedError, HttpRequestStatus::NetworkError},
        {"temporary failure with code", 200, Net::TemporaryNetworkFailureError, HttpRequestStatus::NetworkError},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each wrong row by its
    // name.
    for (const Row &row : rows)
        EXPECT_EQ(HttpRequestResult(row.code, row.error).getStatus(), row.expected) << row.name;
}

TEST(HttpRequestResultTest, LocalPayloadFailureWinsOverTheAbort)
{
    // Without the flag this pair gives Canceled, as the row "cancel over partial 200" shows.
    HttpRequestResult result(200, Net::OperationCanceledError);
    // The flag is set after construction, so getStatus() has to take it into account when called;
    // a status fixed in the constructor would miss it.
    result.payloadFailed = true;
    EXPECT_EQ(result.getStatus(), HttpRequestStatus::RequestFailed);
}

TEST(HttpRequestResultTest, UnmappedValuesAreLogged)
{
    // The returned statuses are ignored here, since the test is about the log line each lookup
    // writes when its table has no entry for the value.
    HttpRequestResult::getErrorFromHttpStatusCode(418);
    HttpRequestResult::getErrorFromNetworkReply(Net::ProtocolUnknownError);
    const std::string log = TestEnvironment::readLog();
    EXPECT_NE(log.find("Use default NetworkError status for http status code: 418"), std::string::npos);
    // This 301 is the numeric value of QNetworkReply::ProtocolUnknownError, not the HTTP redirect
    // code.
    EXPECT_NE(log.find("Use default Http connection status for qt error network error: 301"),
              std::string::npos);
}

TEST(ProxySettingsTest, SetTruncatesAndNullClears)
{
    Nembrik::ProxySettings proxy;
    // Both strings are longer than what their fields keep: 80 characters are cut to 49, and 150 to
    // 99.
    const std::string longHost(80, 'h');
    const std::string longUser(150, 'u');
    proxy.set(longHost.c_str(), 3128, longUser.c_str(), "secret");
    // Building a std::string from the field stops at the first zero, so equality also shows that
    // the terminator directly follows the last kept character.
    EXPECT_EQ(std::string(proxy.host), std::string(49, 'h'));
    EXPECT_EQ(std::string(proxy.user), std::string(99, 'u'));
    EXPECT_STREQ(proxy.password, "secret");
    EXPECT_EQ(proxy.port, 3128);

    // Null is accepted for host and password and empties them, while the user passed in the same
    // call is stored as usual.
    proxy.set(nullptr, 0, "someone", nullptr);
    EXPECT_STREQ(proxy.host, "");
    EXPECT_STREQ(proxy.user, "someone");
    EXPECT_EQ(std::memchr(proxy.password, 's', sizeof proxy.password), nullptr);

    // The user still holds "someone" from the last set(), so the empty string below is the work of
    // clear().
    proxy.clear();
    EXPECT_STREQ(proxy.user, "");
    EXPECT_EQ(proxy.port, 0);
}
