#pragma once

// Transport-level outcome of one HTTP request and its mapping from Qt's network error and the
// HTTP status code.

#include <QMetaType>
#include <QNetworkReply>

#include <cstdint>
#include <ostream>

namespace Nembrik {

/// Outcome of one HTTP request. The numbers are fixed: they are logged and compared by number.
enum class HttpRequestStatus : int {
    Ok = 0,                           // HTTP 2xx except 206; no network error
    Canceled = 1,                     // aborted through the cancel flag
    RequestFailed = 2,                // not started, or a local write of the body failed
    InvalidArgument = 3,              // a caller's argument is missing
    NetworkError = 4,                 // connection-level errors and every unmapped code
    Timeout = 5,                      // Qt time-out (also the idle watchdog); HTTP 408
    Unauthorized = 6,                 // HTTP 401
    ServerError = 7,                  // HTTP 500, 502
    PartialContent = 8,               // HTTP 206
    ResumeIncomplete = 9,             // HTTP 308
    Forbidden = 10,                   // HTTP 403; Qt content access and authentication errors
    PaymentRequired = 11,             // HTTP 402
    ServiceUnavailable = 12,          // HTTP 503
    NotFound = 13,                    // HTTP 404; Qt ContentNotFoundError
    NotImplemented = 14,              // HTTP 501
    ProxyAuthenticationRequired = 15, // HTTP 407; Qt ProxyAuthenticationRequiredError
    GatewayTimeout = 16,              // HTTP 504
    BadRequest = 17,                  // HTTP 400
    MethodNotAllowed = 18,            // HTTP 405
};

/// Writes the status as its number.
std::ostream &operator<<(std::ostream &out, HttpRequestStatus status);

/// What a finished reply reported: its HTTP status code (0 when it carried none) and Qt's network
/// error (TimeoutError when the idle watchdog aborted it).
struct HttpRequestResult
{
    uint32_t httpStatusCode = 0;
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    /// Set when the response body could not be handed on (a failed write of a download, e.g. a
    /// full disk): the transfer was aborted and the request failed locally, whatever the reply
    /// said. Never set by a cancel.
    bool payloadFailed = false;

    HttpRequestResult() = default;
    HttpRequestResult(uint32_t code, QNetworkReply::NetworkError error)
        : httpStatusCode(code), networkError(error) {}

    /// Status of a Qt network error; unmapped errors give NetworkError after an Info line.
    static HttpRequestStatus getErrorFromNetworkReply(QNetworkReply::NetworkError error);
    /// Status of an HTTP status code; unmapped codes give NetworkError after an Info line.
    static HttpRequestStatus getErrorFromHttpStatusCode(unsigned int httpStatusCode);

    /// The status of this result: RequestFailed when the payload failed; otherwise the HTTP code
    /// decides unless there is none or the transfer was cut, timed out or cancelled (Qt errors
    /// 2, 3, 4, 5, 7, 8), in which case the network error alone decides.
    HttpRequestStatus getStatus() const;
};

} // namespace Nembrik

Q_DECLARE_METATYPE(Nembrik::HttpRequestResult)
