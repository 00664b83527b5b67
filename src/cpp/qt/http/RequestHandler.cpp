/*
 * Turns an asynchronous request into a blocking call. A perform call clears the completion flag,
 * starts the manager and waits; the manager's signal reaches onRequestCompleted, which stores the
 * result, sets the flag and ends the wait. The two sides share this state without a lock, so
 * perform calls belong in the thread this object lives in.
 */
#include "qt/http/RequestHandler.h"

#include "utils/Logging.h"

#include <QEventLoop>

namespace Nembrik {

RequestHandler::RequestHandler(std::unique_ptr<HttpRequestManager> requestManager, QObject *parent)
    : QObject(parent), m_requestManager(std::move(requestManager))
{
    // A null manager is accepted here; the perform calls then log an error and return false.
    if (m_requestManager)
        connect(m_requestManager.get(), &HttpRequestManager::requestCompleted, this,
                &RequestHandler::onRequestCompleted);
}

RequestHandler::~RequestHandler() = default;

void RequestHandler::onRequestCompleted(const HttpRequestResult &requestResult)
{
    m_lastResult = requestResult;
    m_completed = true;
    // Null when the manager completes inside get() or post(), before the wait begins; the flag set
    // above then makes waitForCompletion skip its loop.
    if (m_loop)
        m_loop->quit();
    emit requestCompleted();
}

bool RequestHandler::performGetRequest(const std::string &url, const HttpHeaderMap &headers,
                                       HttpRequestResult &result, const std::string &requestId)
{
    // Must precede the start: clearing it after get() would erase a completion that came during
    // the call, and the loop would wait for a signal already spent.
    m_completed = false;
    if (!m_requestManager || !m_requestManager->get(url, headers)) {
        LOG(ERROR) << "Nembrik::RequestHandler::performGetRequest: error setting up get request";
        return false;
    }
    return waitForCompletion(result, requestId);
}

bool RequestHandler::performPostRequest(const std::string &url, const std::string &body,
                                        const HttpHeaderMap &headers, HttpRequestResult &result,
                                        const std::string &requestId)
{
    m_completed = false;
    if (!m_requestManager || !m_requestManager->post(url, body, headers)) {
        LOG(ERROR) << "Nembrik::RequestHandler::performPostRequest: error setting up post request";
        return false;
    }
    return waitForCompletion(result, requestId);
}

bool RequestHandler::performPostRequest(const std::string &url, QIODevice *body,
                                        const HttpHeaderMap &headers, HttpRequestResult &result,
                                        const std::string &requestId)
{
    m_completed = false;
    if (!m_requestManager || !m_requestManager->post(url, body, headers)) {
        LOG(ERROR) << "Nembrik::RequestHandler::performPostRequest: error setting up post request";
        return false;
    }
    return waitForCompletion(result, requestId);
}

bool RequestHandler::waitForCompletion(HttpRequestResult &result, const std::string &requestId)
{
    if (!m_completed) { // a manager may complete before the loop runs
        QEventLoop loop;
        m_loop = &loop; // quit by onRequestCompleted: no connection per request
        loop.exec(QEventLoop::AllEvents);
        // The loop dies with this block, so a later completion must not find its address.
        m_loop = nullptr;
    }
    if (m_lastResult.networkError != QNetworkReply::NoError)
        LOG(INFO) << "Request [" << requestId << "] completed with status: "
                  << static_cast<int>(m_lastResult.networkError) << " (HTTP code "
                  << m_lastResult.httpStatusCode << ")";
    result = m_lastResult;
    return true;
}

} // namespace Nembrik
