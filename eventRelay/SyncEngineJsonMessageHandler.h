#pragma once

#include "eventRelay/EventRelayExport.h"
#include "eventRelay/JsonMessageTokenizer.h"
#include "eventRelay/MessageHandler.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

/// Handler of the sync-process channel: re-emits each message body as the signal of its
/// category. Signals are emitted on the connection thread; receivers get them queued.
class EVENTRELAY_EXPORT SyncEngineJsonMessageHandler : public QObject, public MessageHandler
{
    Q_OBJECT
public:
    explicit SyncEngineJsonMessageHandler(QObject *parent = nullptr);

    /// Always empty: the sync process expects no reply.
    std::string processData(const char *data) override;

signals:
    void syncStatusChanged(QJsonObject syncProcessStatusBody);
    void syncSourceStatusChanged(QJsonObject refreshSourceStatusBody);
    void sourceChangesRecieved(QJsonObject sourceChangesBody);
    void sourceItemStatusChanged(QJsonObject sourceItemModificationBody);
    void transportStatusChanged(QJsonObject transportStatusBody);
    void sourceItemExcluded(QJsonObject sourceItemExcludedReportBody);
    /// The whole message, envelope included.
    void historyEventReceived(QString historyEventJson);

private:
    JsonMessageHandler m_jsonMessageHandler;
};
