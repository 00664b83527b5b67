#pragma once

#include "event/HistoryEvent.h"

#include <QSettings>
#include <QString>

#include <vector>

namespace Nembrik {

/// The recent-items history in an INI file: the guids of the last events, newest first, under
/// [history] recentGuids, and per guid its path (root-relative), operation, result and timestamp.
/// At most 100 items are kept. Used from one thread; writes reach the file through QSettings.
///
/// A guid is used as a key path, so an empty guid and one containing "/" or "\" are refused
/// (they would address the whole group or another item's keys).
class HistoryStore
{
public:
    HistoryStore(const QString &fileName, const QString &folder, const QString &rootFolderPath);
    virtual ~HistoryStore();
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;

    /// Puts the event's guid first in the list (once) and stores its fields; then trims the list.
    /// False, with nothing written, for an invalid event or an unusable guid.
    bool addEntry(const HistoryEvent &event);
    /// Every stored event, the oldest first; missing keys read as "" or 0.
    std::vector<HistoryEvent> getEntries() const;
    /// Forgets the item; false (nothing changed) for an unusable guid.
    bool removeEntry(const QString &guid);
    /// False for an invalid event; otherwise removeEntry of its guid.
    bool removeEntry(const HistoryEvent &event);
    /// Removes every item after the first 100, keys included.
    void trimEntries();

    static constexpr int MaxEntries = 100;

private:
    static bool isUsableGuid(const QString &guid);

    QString m_fileName;
    QString m_folder;
    QString m_rootFolderPath;
    mutable QSettings m_settings;   // the group "history" is open for the store's whole life
    int m_maxEntries = MaxEntries;
};

} // namespace Nembrik
