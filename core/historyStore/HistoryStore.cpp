/*
 * Keeps a list of guids as the index to one group of keys per guid, all in an INI file. Adding an
 * event moves its guid to the front, writes its fields and trims the tail; reading walks the list
 * and looks up the fields of each guid. Fields whose guid is not in the list are not found by
 * reading, so the list and the groups have to change together.
 */
#include "core/historyStore/HistoryStore.h"

#include "dovaris/RootRelativePaths.h"
#include "utils/Logging.h"

#include <QStringList>

namespace Nembrik {

namespace {

const QString GroupKey = QStringLiteral("history");
const QString RecentGuidsKey = QStringLiteral("recentGuids");
const QString PathKey = QStringLiteral("path");
const QString OperationKey = QStringLiteral("operation");
const QString ResultKey = QStringLiteral("result");
const QString TimestampKey = QStringLiteral("timestamp");

} // namespace

HistoryStore::HistoryStore(const QString &fileName, const QString &folder,
                           const QString &rootFolderPath)
    : m_fileName(fileName), m_folder(folder), m_rootFolderPath(rootFolderPath),
      m_settings(folder + QLatin1Char('/') + fileName, QSettings::IniFormat)
{
    // An error here is only logged; construction goes on and the store stays usable by its
    // callers.
    if (m_settings.status() != QSettings::NoError)
        LOG(ERROR) << "History store error status: " << static_cast<int>(m_settings.status());
    // Later keys are relative to this group: the path of guid "a1" is stored as history/a1/path.
    m_settings.beginGroup(GroupKey);
}

HistoryStore::~HistoryStore()
{
    m_settings.endGroup();
}

bool HistoryStore::isUsableGuid(const QString &guid)
{
    return !guid.isEmpty() && !guid.contains(QLatin1Char('/')) && !guid.contains(QLatin1Char('\\'));
}

bool HistoryStore::addEntry(const HistoryEvent &event)
{
    if (!event.isValid()) {
        LOG(ERROR) << "History event is invalid, skipping...";
        return false;
    }
    const QString guid = QString::fromStdString(event.getGuid());
    if (!isUsableGuid(guid)) {
        LOG(ERROR) << "Nembrik::HistoryStore::addEntry: invalid guid, skipping";
        return false;
    }
    QStringList list = m_settings.value(RecentGuidsKey).toStringList();
    LOG(INFO) << "Adding history event for item with guid " << event.getGuid();
    // Taking the guid out before inserting it turns a repeat into a move: with [b, a], adding a
    // gives [a, b].
    list.removeAll(guid);
    list.insert(0, guid);
    m_settings.setValue(RecentGuidsKey, list);

    m_settings.beginGroup(guid);
    // getEntries turns this back into an absolute path with the root folder given at construction.
    const std::string path = KEP::toRelativePath(m_rootFolderPath.toStdString(), event.getPath());
    m_settings.setValue(PathKey, QString::fromStdString(path));
    m_settings.setValue(OperationKey, QString::number(event.getOperation()));
    m_settings.setValue(ResultKey, QString::number(event.getResult()));
    m_settings.setValue(TimestampKey, QString::number(event.getTime()));
    // The guid's group must be closed before trimming, or recentGuids would be looked up inside it
    // instead of under history.
    m_settings.endGroup();

    trimEntries();
    return true;
}

void HistoryStore::trimEntries()
{
    // The loop runs over a copy because removeEntry rewrites the stored list; the indices
    // therefore stay valid. With 102 guids, those at 100 and 101, the oldest, are removed.
    const QStringList list = m_settings.value(RecentGuidsKey).toStringList();
    for (int i = m_maxEntries; i < list.size(); ++i)
        removeEntry(list.at(i));
}

bool HistoryStore::removeEntry(const QString &guid)
{
    if (!isUsableGuid(guid)) {
        LOG(ERROR) << "Nembrik::HistoryStore::removeEntry: invalid guid, skipping";
        return false;
    }
    QStringList list = m_settings.value(RecentGuidsKey).toStringList();
    list.removeAll(guid);
    LOG(INFO) << "Removing history event for item with guid " << guid.toStdString();
    m_settings.setValue(RecentGuidsKey, list);
    // Removing a group name drops the keys below it too, so path, operation, result and timestamp
    // go together.
    m_settings.remove(guid);
    return true;
}

bool HistoryStore::removeEntry(const HistoryEvent &event)
{
    if (!event.isValid()) {
        LOG(ERROR) << "History event is invalid, skipping...";
        return false;
    }
    return removeEntry(QString::fromStdString(event.getGuid()));
}

std::vector<HistoryEvent> HistoryStore::getEntries() const
{
    const QStringList list = m_settings.value(RecentGuidsKey).toStringList();
    LOG(INFO) << "Reading " << list.size() << " entries from history store";
    const std::string root = m_rootFolderPath.toStdString();
    std::vector<HistoryEvent> events;
    events.reserve(list.size());
    // The list is newest first, so walking it backwards returns [c, b, a] as a, b, c.
    for (int i = list.size() - 1; i >= 0; --i) {
        const QString &guid = list.at(i);
        // Spells out the key that addEntry reaches by opening the guid's group, such as "a1/path".
        const QString prefix = guid + QLatin1Char('/');
        const std::string path =
            KEP::toAbsolutePath(root, m_settings.value(prefix + PathKey).toString().toStdString());
        HistoryEvent event(guid.toStdString(), path,
                           m_settings.value(prefix + OperationKey).toInt());
        event.setResult(m_settings.value(prefix + ResultKey).toInt());
        event.setTime(m_settings.value(prefix + TimestampKey).toLongLong());
        events.push_back(std::move(event));
    }
    return events;
}

} // namespace Nembrik
