/*
 * Declares a Qt-based request manager whose request methods and completion slot share one access
 * manager, one reply pointer and one abort flag.
 */
#pragma once

#include "components/updateCheckController/HttpRequestManager.h"

#include <QNetworkAccessManager>
#include <QPointer>

class QNetworkReply;

/// HttpRequestManager over its own access manager (the application-wide proxy applies).
class QNetworkHttpRequestManager : public HttpRequestManager
{
    Q_OBJECT
public:
    explicit QNetworkHttpRequestManager(QObject *parent = nullptr);

    bool get(const std::string &url) override;
    bool post(const std::string &url, const std::string &body) override;
    void stop() override;

public slots:
    void OnRequestCompleted(QNetworkReply *reply);

private:
    QNetworkAccessManager m_manager;
    // QPointer turns null by itself once the reply is destroyed, so it cannot dangle.
    QPointer<QNetworkReply> m_reply;
    bool m_aborted = false;
};
