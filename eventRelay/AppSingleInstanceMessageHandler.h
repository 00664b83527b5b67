#pragma once

#include "eventRelay/EventRelayExport.h"
#include "eventRelay/JsonMessageTokenizer.h"
#include "eventRelay/MessageHandler.h"

#include <QObject>

#include <functional>
#include <utility>
#include <vector>

/// Reads category-only messages and emits one signal per known category; logs the others
/// through Qt's message handler. Never replies.
class EVENTRELAY_EXPORT CategoryMessageReader
{
public:
    using Categories = std::vector<std::pair<const char *, std::function<void()>>>;
    std::string read(const char *data, const Categories &categories);

private:
    JsonMessageHandler m_jsonMessageHandler;
};

/// Handler of the single-instance channel of both programs.
class EVENTRELAY_EXPORT AppSingleInstanceMessageHandler : public QObject, public MessageHandler
{
    Q_OBJECT
public:
    explicit AppSingleInstanceMessageHandler(QObject *parent = nullptr);
    std::string processData(const char *data) override;

signals:
    void newAppInstanceStarting();
    void closeRunningApp();
    void cancelRefresh();

private:
    CategoryMessageReader m_reader;
};

/// Handler of the contacts channel.
class EVENTRELAY_EXPORT ContactsListenerMessageHandler : public QObject, public MessageHandler
{
    Q_OBJECT
public:
    explicit ContactsListenerMessageHandler(QObject *parent = nullptr);
    std::string processData(const char *data) override;

signals:
    void contactsChanged();

private:
    CategoryMessageReader m_reader;
};
