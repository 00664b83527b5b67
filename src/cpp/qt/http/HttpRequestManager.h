#pragma once

// The transport interface under the blocking request handler, and the receiver of response bodies.

#include "http/HttpRequestResult.h"

#include <QByteArray>
#include <QObject>

#include <map>
#include <string>

class QIODevice;

namespace Nembrik {

using HttpHeaderMap = std::map<std::string, std::string>;

/// Receives the response body chunk by chunk as it arrives.
class HttpResponsePayloadHandler
{
public:
    virtual ~HttpResponsePayloadHandler() = default;
    /// Takes one body chunk. False means the chunk could not be kept (e.g. a failed write):
    /// the transport then aborts the transfer and the request fails with RequestFailed.
    virtual bool handlePayload(const QByteArray &payload) = 0;
    /// True when the body goes to a file: error bodies (HTTP 400 and above) are then kept out
    /// of it.
    virtual bool isFileStream() const = 0;
};

/// Carries one HTTP request. A start operation returns true when the request is under way;
/// exactly one requestCompleted follows. It returns false when the request could not be
/// started; nothing is emitted then.
class HttpRequestManager : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~HttpRequestManager() override = default;

    virtual bool get(const std::string &url, const HttpHeaderMap &headers) = 0;
    /// The body is read from the device's current position to its end; the device must be open
    /// and readable and stay alive until completion.
    virtual bool post(const std::string &url, QIODevice *body, const HttpHeaderMap &headers) = 0;
    virtual bool post(const std::string &url, const std::string &body, const HttpHeaderMap &headers) = 0;

signals:
    void requestCompleted(const Nembrik::HttpRequestResult &res);

protected:
    /// The checks of a post before anything is sent: a URL, and a body device that is open and
    /// readable. Logs "<caller>: <what is wrong>" at Error and returns false when one fails.
    static bool canPost(const char *caller, const std::string &url, const QIODevice *body);
};

} // namespace Nembrik
