/*
 * Sends the update check's GET and POST requests through one QNetworkAccessManager and hands each
 * result on as an UpdateHttpResult. Both kinds of request end in the same slot, since the
 * manager's finished signal is connected once. An abort also ends there, and m_aborted tells the
 * slot to drop that result.
 */
#include "components/updateCheckController/QNetworkUpdateHttpClient.h"

#include "utils/Logging.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

QNetworkUpdateHttpClient::QNetworkUpdateHttpClient(QObject *parent) : UpdateHttpClient(parent)
{
    connect(&m_manager, &QNetworkAccessManager::finished, this, &QNetworkUpdateHttpClient::OnRequestCompleted);
}

bool QNetworkUpdateHttpClient::get(const std::string &url)
{
    LOG(INFO) << "Requesting " << url;
    m_aborted = false;
    m_reply = m_manager.get(QNetworkRequest(QUrl(QString::fromStdString(url))));
    return true;
}

bool QNetworkUpdateHttpClient::post(const std::string &url, const std::string &body)
{
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    m_aborted = false;
    m_reply = m_manager.post(request, QString::fromStdString(body).toLatin1());
    return m_reply->error() == QNetworkReply::NoError;
}

void QNetworkUpdateHttpClient::stop()
{
    if (!m_reply || m_reply->isFinished())
        return;
    LOG(INFO) << "stopping request:" << m_reply->url().toString().toStdString();
    // Set before abort(), which makes the reply emit finished; the slot must already see the flag
    // then.
    m_aborted = true;
    m_reply->abort();
}

void QNetworkUpdateHttpClient::OnRequestCompleted(QNetworkReply *reply)
{
    if (m_aborted) {
        reply->deleteLater();
        m_aborted = false;
        return;
    }
    UpdateHttpResult result;
    result.networkError = static_cast<int>(reply->error());
    result.body = reply->readAll().toStdString();
    if (!result.body.empty())
        LOG(DEBUG) << "Response read: " << result.body;
    emit requestCompleted(result);
    // The reply is the source of the signal being handled, so it is deleted later from the event
    // loop.
    reply->deleteLater();
}
