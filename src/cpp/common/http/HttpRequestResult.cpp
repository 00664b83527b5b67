/*
 * Reduces the HTTP status code and the Qt network error of a reply to one HttpRequestStatus.
 * getStatus() decides which of the two counts and passes it to one of the static mappings, which
 * depend only on their argument. Both mappings fall back to NetworkError for a value they do not
 * list.
 */
#include "http/HttpRequestResult.h"

#include "utils/Logging.h"

namespace Nembrik {

std::ostream &operator<<(std::ostream &out, HttpRequestStatus status)
{
    // An enum class does not convert to int by itself; the cast selects the stream's number
    // output.
    return out << static_cast<int>(status);
}

HttpRequestStatus HttpRequestResult::getErrorFromNetworkReply(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
        return HttpRequestStatus::Ok;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        return HttpRequestStatus::NetworkError;
    case QNetworkReply::TimeoutError:
        return HttpRequestStatus::Timeout;
    case QNetworkReply::OperationCanceledError:
        return HttpRequestStatus::Canceled;
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return HttpRequestStatus::ProxyAuthenticationRequired;
    // Through getStatus() these count only for a reply without an HTTP code. With code 401,
    // AuthenticationRequiredError is not consulted and the result is Unauthorized.
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::AuthenticationRequiredError:
        return HttpRequestStatus::Forbidden;
    case QNetworkReply::ContentNotFoundError:
        return HttpRequestStatus::NotFound;
    // NetworkSessionFailedError, which getStatus() passes on, has no case of its own and ends
    // here.
    default:
        LOG(INFO) << "Use default Http connection status for qt error network error: "
                  << static_cast<int>(error);
        return HttpRequestStatus::NetworkError;
    }
}

HttpRequestStatus HttpRequestResult::getErrorFromHttpStatusCode(unsigned int httpStatusCode)
{
    // Has to precede the 2xx range, which contains 206 and would report a partial body as Ok.
    if (httpStatusCode == 206)
        return HttpRequestStatus::PartialContent;
    if (httpStatusCode >= 200 && httpStatusCode <= 299)
        return HttpRequestStatus::Ok;
    switch (httpStatusCode) {
    case 308: return HttpRequestStatus::ResumeIncomplete;
    case 400: return HttpRequestStatus::BadRequest;
    case 401: return HttpRequestStatus::Unauthorized;
    case 402: return HttpRequestStatus::PaymentRequired;
    case 403: return HttpRequestStatus::Forbidden;
    case 404: return HttpRequestStatus::NotFound;
    case 405: return HttpRequestStatus::MethodNotAllowed;
    case 407: return HttpRequestStatus::ProxyAuthenticationRequired;
    case 408: return HttpRequestStatus::Timeout;
    case 500:
    case 502: return HttpRequestStatus::ServerError;
    case 501: return HttpRequestStatus::NotImplemented;
    case 503: return HttpRequestStatus::ServiceUnavailable;
    case 504: return HttpRequestStatus::GatewayTimeout;
    default:
        // Redirects land here too: they are never followed.
        LOG(INFO) << "Use default NetworkError status for http status code: " << httpStatusCode;
        return HttpRequestStatus::NetworkError;
    }
}

HttpRequestStatus HttpRequestResult::getStatus() const
{
    // Comes before both mappings: a reply with code 200 and NoError would otherwise count as Ok
    // although its data was not stored.
    if (payloadFailed)
        return HttpRequestStatus::RequestFailed;
    switch (networkError) {
    // Example: a connection closed halfway through a body can leave code 200 with
    // RemoteHostClosedError. The code alone would give Ok; this branch gives NetworkError.
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        // A cut, timed-out or cancelled transfer: any partial HTTP code says nothing.
        return getErrorFromNetworkReply(networkError);
    default:
        break;
    }
    // Qt also reports HTTP error replies as network errors, so the more exact code is asked first.
    // Code 0 means no HTTP reply, as with a refused connection, and leaves the decision to the
    // network error.
    if (httpStatusCode != 0)
        return getErrorFromHttpStatusCode(httpStatusCode);
    return getErrorFromNetworkReply(networkError);
}

} // namespace Nembrik
