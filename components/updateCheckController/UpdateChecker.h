#pragma once

#include "components/updateCheckController/UpdateHttpClient.h"
#include "components/updateCheckController/UpdateCheckResponseParser.h"

#include <QObject>

#include <memory>
#include <string>

/// One update-check request and the reading of its reply.
class UpdateChecker : public QObject
{
    Q_OBJECT
public:
    /// Takes ownership of the HTTP layer.
    UpdateChecker(std::string url, UpdateHttpClient *http, QObject *parent = nullptr);

    /// The URL the next check asks.
    void setUrl(std::string url) { m_url = std::move(url); }
    bool check();
    void stop();

    /// The status of a network error code: the first group (refused, closed, time-out, cancelled,
    /// TLS, access denied, not permitted, not found, authentication) is 3, every other code 4.
    static int statusOfNetworkError(int code);

public slots:
    void onUpdateCheckCompleted(UpdateHttpResult requestResult);

signals:
    void updateCheckStarted();
    void updateCheckCompleted(UpdateCheckStatusInfo updateStatusInfo);

private:
    std::string m_url;
    std::unique_ptr<UpdateHttpClient> m_http;
    UpdateCheckResponseParser m_parser;
};
