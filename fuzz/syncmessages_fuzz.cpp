// The handlers of the local channels and the readers of the sync-process message bodies, over
// any frame a local peer may send. Refusals are expected; crashes, leaks (Qt's reader leaks on a
// repeated member name) and undefined behaviour (out-of-range numbers) are what this looks for.

#include "FuzzSupport.h"

#include "core/toolsOptions/ToolsOptionsProvider.h"
#include "event/HistoryEvent.h"
#include "eventRelay/AppSingleInstanceMessageHandler.h"
#include "eventRelay/SyncEngineJsonMessageHandler.h"
#include "eventRelay/ToolsActionMessageHandler.h"
#include "external/statusfeed/SyncEvents.h"
#include "utils/JsonUtils.h"

#include <QJsonObject>

namespace {

volatile std::int64_t g_sink;

void readEveryWay(const QJsonObject &body)
{
    std::int64_t sum = static_cast<int>(SyncStatus(body).getStatus());
    const SourceStatus source(body);
    sum += source.getStatus() + source.getTotalItems() + source.getTotalSize() + source.getSource().size();
    const SourceItemStatus item(body);
    sum += item.getActivityType() + item.getItemID().size() + item.getItemName().size();
    const TransportStatus transport(body);
    sum += transport.getActivityType() + transport.getSize() + transport.getItemID().size();
    const SourceItemExcludedEvent excluded(body);
    sum += excluded.getActivity() + static_cast<int>(excluded.getExcludedReason()) + excluded.isFolder()
        + excluded.getItemName().size() + excluded.getItemId().size();
    sum += static_cast<std::int64_t>(SourceChangesEvent(body).getChanges().size());
    g_sink = sum;
}

} // namespace

FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string frame = fuzz::text(data, size); // the relay hands over text up to a NUL

    SyncEngineJsonMessageHandler sync;
    for (auto signal : {&SyncEngineJsonMessageHandler::syncStatusChanged, &SyncEngineJsonMessageHandler::syncSourceStatusChanged,
                        &SyncEngineJsonMessageHandler::sourceChangesRecieved, &SyncEngineJsonMessageHandler::sourceItemStatusChanged,
                        &SyncEngineJsonMessageHandler::transportStatusChanged, &SyncEngineJsonMessageHandler::sourceItemExcluded})
        QObject::connect(&sync, signal, readEveryWay);
    QObject::connect(&sync, &SyncEngineJsonMessageHandler::historyEventReceived, [](const QString &message) {
        const Nembrik::HistoryEvent event(message.toStdString());
        if (event.isValid())
            FUZZ_CHECK(Nembrik::HistoryEvent(event.serialize()).isValid());
    });
    FUZZ_CHECK(sync.processData(frame.c_str()).empty());

    const auto tools = ToolsActionMessageHandlerFactory::createMessageHandler(nullptr);
    tools->processData(frame.c_str());
    AppSingleInstanceMessageHandler single;
    FUZZ_CHECK(single.processData(frame.c_str()).empty());
    ContactsListenerMessageHandler contacts;
    FUZZ_CHECK(contacts.processData(frame.c_str()).empty());

    // The readers also get bodies no handler would pass on.
    readEveryWay(jsonDocumentOf(QByteArray::fromStdString(frame)).object());
    return 0;
}
