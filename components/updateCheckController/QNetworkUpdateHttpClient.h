/*
 * Declares the Qt network client of the update check, which keeps the latest reply so that a
 * running request can be aborted.
 */
#pragma once

#include "components/updateCheckController/UpdateHttpClient.h"

#include <QNetworkAccessManager>
#include <QPointer>

class QNetworkReply;

/// UpdateHttpClient over its own access manager (the application-wide proxy applies).
class QNetworkUpdateHttpClient : public UpdateHttpClient
{
    Q_OBJECT
public:
    explicit QNetworkUpdateHttpClient(QObject *parent = nullptr);

    bool get(const std::string &url) override;
    bool post(const std::string &url, const std::string &body) override;
    void stop() override;

public slots:
    void OnRequestCompleted(QNetworkReply *reply);

private:
    QNetworkAccessManager m_manager;
    QPointer<QNetworkReply> m_reply;
    // True from stop() until the aborted reply has been discarded or a new request starts.
    bool m_aborted = false;
};
