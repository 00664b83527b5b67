#pragma once

#include "eventRelay/EventRelayExport.h"
#include "eventRelay/JsonMessageTokenizer.h"
#include "eventRelay/MessageHandler.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class ToolsOptionsProvider;

/// Handler of the tools service that the application holds.
class EVENTRELAY_EXPORT ToolsActionMessageHandler : public QObject, public MessageHandler
{
    Q_OBJECT
public:
    explicit ToolsActionMessageHandler(QObject *parent = nullptr);

signals:
    void notifyMoveTo(QStringList itemPath);
    void getLinkAction(QString itemPath);
    void makePrivateAction(QString itemPath);

public slots:
    /// Reloads the sharing permissions the queries are answered from.
    virtual void updateToolsOptions() = 0;
};

/// Reads the tools-action requests: move-to, get-link and make-private become signals, a
/// tools-options query is answered from the provider (and ends the frame). Paths are given
/// with "/" as separator.
class EVENTRELAY_EXPORT ToolsActionJsonMessageHandler : public ToolsActionMessageHandler, public JsonMessageHandler
{
    Q_OBJECT
public:
    /// Loads the provider's permissions once.
    explicit ToolsActionJsonMessageHandler(std::unique_ptr<ToolsOptionsProvider> provider, QObject *parent = nullptr);
    ~ToolsActionJsonMessageHandler() override;

    std::string processData(const char *data) override;

public slots:
    void updateToolsOptions() override;

private:
    std::string getToolsOptionsResponse(std::string path);

    // Queries run on connection threads, updates on the main thread; the provider has no lock.
    std::mutex m_providerMutex;
    std::unique_ptr<ToolsOptionsProvider> m_toolsOptionsProvider;
};

class EVENTRELAY_EXPORT ToolsActionMessageHandlerFactory
{
public:
    static std::unique_ptr<ToolsActionMessageHandler> createMessageHandler(std::unique_ptr<ToolsOptionsProvider> provider);
};
