#pragma once

#include "qt/http/HttpRequestManager.h"

#include <QObject>

#include <memory>
#include <string>

class QEventLoop;
class QIODevice;

namespace Nembrik {

/// Runs one request of its manager synchronously: starts it and waits in a local event loop
/// until the manager reports completion. While it waits, the calling thread's event queue runs
/// (timers, queued signals), so code on that thread may run re-entrantly.
///
/// Each perform* call returns false when the manager refused to start the request (logged,
/// no wait; the caller reports RequestFailed). True means only that the request ran to its end:
/// the outcome is in the result.
class RequestHandler : public QObject
{
    Q_OBJECT
public:
    explicit RequestHandler(std::unique_ptr<HttpRequestManager> requestManager,
                            QObject *parent = nullptr);
    ~RequestHandler() override;
    Q_DISABLE_COPY(RequestHandler)

    bool performGetRequest(const std::string &url, const HttpHeaderMap &headers,
                           HttpRequestResult &result, const std::string &requestId);
    bool performPostRequest(const std::string &url, const std::string &body,
                            const HttpHeaderMap &headers, HttpRequestResult &result,
                            const std::string &requestId);
    bool performPostRequest(const std::string &url, QIODevice *body, const HttpHeaderMap &headers,
                            HttpRequestResult &result, const std::string &requestId);

signals:
    void requestCompleted();

public slots:
    void onRequestCompleted(const Nembrik::HttpRequestResult &requestResult);

private:
    bool waitForCompletion(HttpRequestResult &result, const std::string &requestId);

    std::unique_ptr<HttpRequestManager> m_requestManager;
    HttpRequestResult m_lastResult;
    bool m_completed = false;
    QEventLoop *m_loop = nullptr; // the loop waiting for the completion, if one is
};

} // namespace Nembrik
