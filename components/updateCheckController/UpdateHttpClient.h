#pragma once

// The update check's own small HTTP layer, apart from the server client.

#include <QMetaType>
#include <QObject>

#include <string>

/// Body and Qt network error (0 for none) of one finished request.
struct UpdateHttpResult
{
    std::string body;
    int networkError = 0;
};

class UpdateHttpClient : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool get(const std::string &url) = 0;
    virtual bool post(const std::string &url, const std::string &body) = 0;
    /// Aborts the request in flight; no requestCompleted follows.
    virtual void stop() = 0;

signals:
    void requestCompleted(UpdateHttpResult res);
};

Q_DECLARE_METATYPE(UpdateHttpResult)
