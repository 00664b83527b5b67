/*
 * Builds one JSON message per reported event and hands it to the channel. Most methods fill a body
 * object, wrap it with its category in envelope() and pass the text to post(), which skips the
 * cross-thread call while no server listens. Item and byte counts are the exception:
 * postSyncSourceNotification() only remembers them under m_totalsMutex and attaches them to the
 * next matching "started" message, so the counts have to be reported before the start. The calls
 * block on the channel's thread and so must come from a different one.
 */
#include "syncproc/QSyncProcessNotificationManager.h"

#include "syncproc/QNotificationChannel.h"

#include "event/SyncProcessMessageKeys.h"
#include "utils/Logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Nembrik {

namespace Msg = SyncProcessMessage;

namespace {

// Notification types of the engine's events.
enum : int {
    SendDataBegin = 17,
    ReceiveDataBegin = 19,
    DataReceived = 20,
    DataSent = 22,
    SendingItemCount = 36,
    ReceivingItemCount = 37,
    SendingStarted = 48,
    SendingEnded = 49,
    ReceivingStarted = 50,
    ReceivingEnded = 51,
    ItemDeleted = 53,
    SendingByteCount = 55,
    // The meaning depends on the method that gets it: a byte count in
    // postSyncSourceNotification(), a deletion in itemActivity().
    ReceivingByteCount = 56, // also "deleted" for an item
    ItemUploading = 80,
    ItemUploaded = 81,
    ItemDownloading = 82,
    ItemDownloaded = 83,
};

// REFRESH_SOURCE_STATUS statuses.
enum : int {
    // These numbers go out as they are in the status field, so changing one changes the message
    // the receiver sees.
    SourceEnded = 0,
    SourceStarted = 1,
    SourceSending = 2,
    SourceSent = 3,
    SourceReceiving = 4,
    SourceReceived = 5,
    SourceProgress = 6,
    SourceSummary = 7,
};

QString text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

std::string envelope(const char *category, const QJsonObject &body)
{
    QJsonObject message;
    message.insert(QLatin1String(Msg::bodyKey), body);
    message.insert(QLatin1String(Msg::categoryKey), QLatin1String(category));
    return QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString();
}

// A null result means the type is not one for items; postSyncItemNotification() then logs it and
// posts nothing.
const char *itemActivity(int type)
{
    switch (type) {
    case ItemDeleted:
    case ReceivingByteCount:
        return Msg::Activity::deleted;
    case ItemUploading:
        return Msg::Activity::uploading;
    case ItemUploaded:
        return Msg::Activity::uploaded;
    case ItemDownloading:
        return Msg::Activity::downloading;
    case ItemDownloaded:
        return Msg::Activity::downloaded;
    default:
        return nullptr;
    }
}

// A null result is no error here: postTransportStatus() still sends the message, only without the
// activity field.
const char *transportActivity(int type)
{
    switch (type) {
    case SendDataBegin:
        return Msg::Activity::sendDataBegin;
    case ReceiveDataBegin:
        return Msg::Activity::receiveDataBegin;
    case DataReceived:
        return Msg::Activity::dataReceived;
    case DataSent:
        return Msg::Activity::dataSent;
    default:
        return nullptr;
    }
}

// Unlike the two lookups above, this one has no null result, so the excluded-item message carries
// the activity field for any number.
const char *excludedActivity(int activity)
{
    switch (activity) {
    case 0:
        return Msg::Activity::added;
    case 1:
        return Msg::Activity::modified;
    case 2:
        return Msg::Activity::deleted;
    default:
        return "";
    }
}

const char *excludedReason(ExcludedItemReasonType reason)
{
    // Without a default label, a compiler that checks enum switches can point out a reason added
    // later without a case; the return below covers values outside the enumeration.
    switch (reason) {
    case ExcludedItemReasonType::InvalidChar:
        return Msg::ExcludedReason::invalidChar;
    case ExcludedItemReasonType::InvalidPermissions:
        return Msg::ExcludedReason::invalidPermissions;
    case ExcludedItemReasonType::MovedSharedFolder:
        return Msg::ExcludedReason::movedSharedFolder;
    case ExcludedItemReasonType::InvalidCharPath:
        return Msg::ExcludedReason::invalidCharPath;
    }
    return "";
}

} // namespace

QSyncProcessNotificationManager::QSyncProcessNotificationManager(QNotificationChannel &channel)
    : m_channel(channel)
{
}

// The check is only a shortcut: the connection can still go down before the slot runs, and the
// channel then drops the message itself. The emit returns after the slot has finished, so hold no
// lock here that the channel's thread or other reporting threads may need.
void QSyncProcessNotificationManager::post(const std::string &message)
{
    // With no listener the message is dropped here, without waiting for the channel's thread.
    if (m_channel.isWorthPosting())
        emit m_channel.postOnPipe(message);
}

void QSyncProcessNotificationManager::postSyncProcessStatus(SyncStatusEvent::Status status)
{
    QJsonObject body;
    body.insert(QLatin1String(Msg::Key::status), static_cast<int>(status));
    post(envelope(Msg::Category::syncProcessStatus, body));
}

// An empty list is still posted, as a message with an empty array.
void QSyncProcessNotificationManager::postSourceChanges(const std::vector<std::string> &changes)
{
    QJsonArray list;
    for (const std::string &change : changes)
        list.append(text(change));
    QJsonObject body;
    body.insert(QLatin1String(Msg::Key::changes), list);
    post(envelope(Msg::Category::sourceChanges, body));
}

// Common end of the source status messages. A total of -1 means that no figure is given, and it is
// sent as -1 rather than left out.
void QSyncProcessNotificationManager::postSourceStatus(const std::string &sourceName, int status,
                                                       int64_t totalItems, int64_t totalSize)
{
    QJsonObject body;
    body.insert(QLatin1String(Msg::Key::name), text(sourceName));
    body.insert(QLatin1String(Msg::Key::status), status);
    // int64_t can be long where qint64 is long long, and QJsonValue has no constructor for long;
    // the cast keeps the call unambiguous.
    body.insert(QLatin1String(Msg::Key::totalItems), static_cast<qint64>(totalItems));
    body.insert(QLatin1String(Msg::Key::totalSize), static_cast<qint64>(totalSize));
    post(envelope(Msg::Category::refreshSourceStatus, body));
}

void QSyncProcessNotificationManager::postSourceRefreshStarted(const std::string &sourceName)
{
    postSourceStatus(sourceName, SourceStarted, -1, -1);
}

void QSyncProcessNotificationManager::postSourceRefreshEnded(const std::string &sourceName)
{
    postSourceStatus(sourceName, SourceEnded, -1, -1);
}

// Count types store the value and return without a message; start and end types ignore the value
// and post a status. For example, type 36 with 12 and type 55 with 4096 are stored, type 48 then
// posts status 2 with totals 12 and 4096, and type 49 posts status 3 with -1 and -1. A stored
// count stays until the next one of its kind replaces it.
void QSyncProcessNotificationManager::postSyncSourceNotification(const std::string &sourceName, int64_t value,
                                                                 int notificationType)
{
    int64_t items = -1;
    int64_t bytes = -1;
    int status = -1;
    {
        // Guards the four totals and is released before the post below: posting waits for the
        // channel's thread, and other threads reporting counts would be held up for as long.
        std::lock_guard<std::mutex> lock(m_totalsMutex);
        switch (notificationType) {
        case SendingItemCount:
            m_sendingItems = value;
            return;
        case SendingByteCount:
            m_sendingBytes = value;
            return;
        case ReceivingItemCount:
            m_receivingItems = value;
            return;
        case ReceivingByteCount:
            m_receivingBytes = value;
            return;
        case SendingStarted:
            status = SourceSending;
            items = m_sendingItems;
            bytes = m_sendingBytes;
            break;
        case SendingEnded:
            status = SourceSent;
            break;
        case ReceivingStarted:
            status = SourceReceiving;
            items = m_receivingItems;
            bytes = m_receivingBytes;
            break;
        case ReceivingEnded:
            status = SourceReceived;
            break;
        default:
            LOG(ERROR) << "Nembrik::QSyncProcessNotificationManager::postSyncSourceNotification"
                       << ": Unknown type for sync source notification: " << notificationType;
            return;
        }
    }
    postSourceStatus(sourceName, status, items, bytes);
}

void QSyncProcessNotificationManager::postSyncItemNotification(const std::string &itemId, int notificationType,
                                                               const std::string &itemName)
{
    const char *activity = itemActivity(notificationType);
    // Tested before the listener check, so an unknown type is logged even when nobody would
    // receive the message.
    if (activity == nullptr) {
        LOG(ERROR) << "Nembrik::QSyncProcessNotificationManager::postSyncItemNotification"
                   << ": Unknown type for sync item notification: " << notificationType;
        return;
    }
    if (!m_channel.isWorthPosting())
        return; // per item: not built for nobody
    QJsonObject body;
    body.insert(QLatin1String(Msg::Key::itemName), text(itemName));
    body.insert(QLatin1String(Msg::Key::id), text(itemId));
    body.insert(QLatin1String(Msg::Key::activityType), QLatin1String(activity));
    post(envelope(Msg::Category::sourceItemModification, body));
}

// Passes the caller's totals on unchanged as status 6; the totals stored for sending and receiving
// play no part, and the same holds for the summary with status 7.
void QSyncProcessNotificationManager::postSourceStatusProgress(const std::string &sourceName, int64_t totalItems,
                                                               int64_t totalSize)
{
    postSourceStatus(sourceName, SourceProgress, totalItems, totalSize);
}

void QSyncProcessNotificationManager::postSourceStatusSummary(const std::string &sourceName, int64_t totalItems,
                                                              int64_t totalSize)
{
    postSourceStatus(sourceName, SourceSummary, totalItems, totalSize);
}

void QSyncProcessNotificationManager::postSourceItemExcluded(const ExcludedItemInfo &item)
{
    QJsonObject body;
    body.insert(QLatin1String(Msg::Key::id), text(item.itemId));
    body.insert(QLatin1String(Msg::Key::itemName), text(item.itemName));
    body.insert(QLatin1String(Msg::Key::isFolder), item.folder);
    body.insert(QLatin1String(Msg::Key::activityType), QLatin1String(excludedActivity(item.activity)));
    body.insert(QLatin1String(Msg::Key::excludedReason), QLatin1String(excludedReason(item.reason)));
    post(envelope(Msg::Category::sourceItemExcluded, body));
}

void QSyncProcessNotificationManager::postTransportStatus(int64_t size, int notificationType,
                                                          const std::string &itemGuid, const std::string &itemName)
{
    if (!m_channel.isWorthPosting())
        return; // per item: not built for nobody
    QJsonObject body;
    body.insert(QLatin1String(Msg::Key::item), text(itemGuid));
    body.insert(QLatin1String(Msg::Key::itemName), text(itemName));
    // The size travels as decimal text, 1048576 as "1048576", while the totals of a source status
    // are JSON numbers; a receiver has to read the two differently.
    body.insert(QLatin1String(Msg::Key::size), QString::number(static_cast<qlonglong>(size)));
    if (const char *activity = transportActivity(notificationType))
        body.insert(QLatin1String(Msg::Key::activityType), QLatin1String(activity));
    post(envelope(Msg::Category::transportStatus, body));
}

// The serialized event is posted without envelope(), so serialize() has to supply the whole
// message, category included.
void QSyncProcessNotificationManager::postHistoryEvent(const HistoryEvent &event)
{
    if (m_channel.isWorthPosting()) // per item: not built for nobody
        post(event.serialize());
}

} // namespace Nembrik
