#pragma once

#include "eventRelay/EventRelayExport.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

/// Cuts a text into the JSON object texts it holds by counting braces outside JSON strings.
/// Each call stands alone: frames are complete, so an unbalanced rest is dropped with a log line
/// instead of being carried into the next call, where it would spoil every later message.
class EVENTRELAY_EXPORT JsonMessageTokenizer : public QObject
{
    Q_OBJECT
public:
    explicit JsonMessageTokenizer(QObject *parent = nullptr);

    /// True when the text was balanced. Empty data: false, the last list kept.
    bool parse(const QByteArray &data);
    /// The objects found by the last parse, in order (those before an unbalanced rest too).
    QStringList getMessages() const;

signals:
    void invalidDataStream();
    void jsonMessageFound(QString jsonMessage);
    void jsonMessageDataStreamCompleted();

private:
    QStringList m_messages;
    QString m_pending;
};

/// The tokenizer of one message handler.
class EVENTRELAY_EXPORT JsonMessageHandler
{
public:
    JsonMessageHandler();
    virtual ~JsonMessageHandler();
    JsonMessageHandler(const JsonMessageHandler &) = delete;
    JsonMessageHandler &operator=(const JsonMessageHandler &) = delete;

    virtual bool parse(const QByteArray &data);
    virtual QStringList getJsonMessagesList();

private:
    JsonMessageTokenizer *m_tokenizer;
};
