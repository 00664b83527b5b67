/*
 * Turns the loosely typed JSON body of a sync-process message into numbers, texts and enum values.
 * Each getter looks its field up anew through the small helpers number(), status(), text() and
 * lookup(); nothing is checked or cached at construction. A missing or mistyped field gives a
 * neutral value instead of an error, so callers must test for that value themselves.
 */
#include "external/statusfeed/SyncEvents.h"

#include "event/SyncProcessMessageKeys.h"
#include "utils/JsonUtils.h"

#include <QJsonArray>

#include <limits>

namespace Key = Nembrik::SyncProcessMessage::Key;
namespace Activity = Nembrik::SyncProcessMessage::Activity;
namespace Reason = Nembrik::SyncProcessMessage::ExcludedReason;

namespace {

// A number outside int64 (a peer may send 1e300) reads as missing.
qint64 number(const QJsonObject &body, const char *key)
{
    // A missing key gives an undefined value, which is no double either, so one test covers both.
    // A number sent as text, "5", also reads as -1.
    const QJsonValue value = body.value(QLatin1String(key));
    int64_t result = -1;
    if (!value.isDouble() || !jsonNumberToInt64(value.toDouble(), result))
        return -1;
    return result;
}

// Statuses are int: a number outside that range is no status.
int status(const QJsonObject &body)
{
    // The range is tested on the 64-bit value, before narrowing: 4294967297 would otherwise wrap
    // to 1 and pass for a real status.
    const qint64 value = number(body, Key::status);
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()
        ? static_cast<int>(value)
        : -1;
}

QString text(const QJsonObject &body, const char *key)
{
    // toString() does not convert: a JSON number or boolean gives "".
    return body.value(QLatin1String(key)).toString();
}

// The array is taken by reference so that N is deduced from the table. Matching is exact and
// case-sensitive, and the first hit wins.
template <typename Enum, std::size_t N>
Enum lookup(const QString &value, const std::pair<const char *, Enum> (&table)[N], Enum otherwise)
{
    for (const auto &entry : table)
        if (value == QLatin1String(entry.first))
            return entry.second;
    return otherwise;
}

} // namespace

Nembrik::SyncStatusEvent::Status SyncStatus::getStatus() const
{
    // The cast does not check for a known enumerator, so a switch over the result needs a branch
    // for -1 and unknown numbers.
    return static_cast<Nembrik::SyncStatusEvent::Status>(status(m_body));
}

int SourceStatus::getStatus() const
{
    return status(m_body);
}

QString SourceStatus::getSource() const
{
    return text(m_body, Key::name);
}

qint64 SourceStatus::getTotalItems() const
{
    return number(m_body, Key::totalItems);
}

qint64 SourceStatus::getTotalSize() const
{
    return number(m_body, Key::totalSize);
}

SourceItemStatus::ActivityType SourceItemStatus::getActivityType() const
{
    static const std::pair<const char *, ActivityType> table[] = {
        {Activity::uploading, UPLOADING}, {Activity::uploaded, UPLOADED},
        {Activity::downloading, DOWNLOADING}, {Activity::downloaded, DOWNLOADED}};
    return lookup(text(m_body, Key::activityType), table, OTHER);
}

QString SourceItemStatus::getItemID() const
{
    return text(m_body, Key::id);
}

QString SourceItemStatus::getItemName() const
{
    return text(m_body, Key::itemName);
}

TransportStatus::ActivityType TransportStatus::getActivityType() const
{
    static const std::pair<const char *, ActivityType> table[] = {
        {Activity::sendDataBegin, SEND_DATA_BEGIN}, {Activity::dataSent, DATA_SENT},
        {Activity::receiveDataBegin, RECEIVE_DATA_BEGIN}, {Activity::dataReceived, DATA_RECEIVED}};
    return lookup(text(m_body, Key::activityType), table, OTHER);
}

QString TransportStatus::getItemID() const
{
    // The id is under a different key here than in SourceItemStatus, which uses Key::id.
    return text(m_body, Key::item);
}

QString TransportStatus::getItemName() const
{
    return text(m_body, Key::itemName);
}

qint64 TransportStatus::getSize() const
{
    bool ok = false;
    // The size travels as text: "1048576" gives 1048576, while "12kB" or a JSON number gives 0,
    // not the -1 of number().
    const qint64 size = text(m_body, Key::size).toLongLong(&ok);
    return ok ? size : 0;
}

QString SourceItemExcludedEvent::getItemId() const
{
    return text(m_body, Key::id);
}

QString SourceItemExcludedEvent::getItemName() const
{
    return text(m_body, Key::itemName);
}

int SourceItemExcludedEvent::getActivity() const
{
    static const std::pair<const char *, int> table[] = {
        {Activity::added, 0}, {Activity::modified, 1}, {Activity::deleted, 2}};
    return lookup(text(m_body, Key::activityType), table, -1);
}

Nembrik::ExcludedItemReasonType SourceItemExcludedEvent::getExcludedReason() const
{
    using Type = Nembrik::ExcludedItemReasonType;
    static const std::pair<const char *, Type> table[] = {
        {Reason::invalidChar, Type::InvalidChar}, {Reason::invalidPermissions, Type::InvalidPermissions},
        {Reason::movedSharedFolder, Type::MovedSharedFolder}, {Reason::invalidCharPath, Type::InvalidCharPath}};
    // "No reason" is 0 and needs the cast, since the table's type and the fallback's type must
    // agree for Enum to be deduced.
    return lookup(text(m_body, Key::excludedReason), table, static_cast<Type>(0));
}

bool SourceItemExcludedEvent::isFolder() const
{
    // Needs a JSON boolean; the text "true" reads as false.
    return m_body.value(QLatin1String(Key::isFolder)).toBool(false);
}

std::vector<std::string> SourceChangesEvent::getChanges() const
{
    std::vector<std::string> changes;
    // A missing or non-array field gives no changes. An entry that is not text is kept as "", so
    // positions stay the same.
    for (const QJsonValue &change : m_body.value(QLatin1String(Key::changes)).toArray())
        changes.push_back(change.toString().toStdString());
    return changes;
}
