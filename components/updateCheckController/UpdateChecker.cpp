/*
 * Runs a check by sending the URL through the HTTP client and turning the result into one
 * updateCheckCompleted signal. A reply without network error goes to the parser, and a failed
 * request is mapped to one of two error statuses. After stop() no such signal follows for the
 * aborted request.
 */
#include "components/updateCheckController/UpdateChecker.h"

#include "utils/Logging.h"

UpdateChecker::UpdateChecker(std::string url, UpdateHttpClient *http, QObject *parent)
    : QObject(parent), m_url(std::move(url)), m_http(http)
{
    connect(m_http.get(), &UpdateHttpClient::requestCompleted, this, &UpdateChecker::onUpdateCheckCompleted);
}

bool UpdateChecker::check()
{
    if (!m_http->get(m_url))
        return false;
    emit updateCheckStarted();
    return true;
}

void UpdateChecker::stop()
{
    m_http->stop();
}

int UpdateChecker::statusOfNetworkError(int code)
{
    // The cases are Qt error codes and not values of Status: Qt's code 3, host not found, falls to
    // the default and yields NetworkErrorB.
    switch (code) {
    case 1: case 2: case 4: case 5: case 6:
    case 201: case 202: case 203: case 204:
        return UpdateCheckStatusInfo::NetworkErrorA;
    default:
        return UpdateCheckStatusInfo::NetworkErrorB;
    }
}

void UpdateChecker::onUpdateCheckCompleted(UpdateHttpResult requestResult)
{
    LOG(INFO) << "Upgrade check completed";
    UpdateCheckStatusInfo info;
    if (requestResult.networkError == 0) {
        LOG(INFO) << "Parsing update check response:" << requestResult.body;
        if (m_parser.parse(requestResult.body, info.receipt)) {
            info.status = UpdateCheckStatusInfo::Success;
            LOG(INFO) << "Upgrade version: " << info.receipt.version;
        } else {
            info.status = UpdateCheckStatusInfo::ParseError;
        }
    } else {
        info.status = statusOfNetworkError(requestResult.networkError);
    }
    // On failure the receipt is still empty, so receivers must look at the status first.
    emit updateCheckCompleted(info);
}
