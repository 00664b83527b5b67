#pragma once

#include <QDateTime>
#include <QString>

/// Texts for the time of an item's or a pass's last update.
class DateTimeFormatterInterface
{
public:
    virtual ~DateTimeFormatterInterface() = default;
    /// "Last Update: {date} at {time}"; "" for an invalid date-time.
    virtual QString formatDateTime(const QDateTime &dateTime) = 0;
    /// "Updated at {time}", "Updated yesterday" or "Updated on {date}"; "" for an invalid date-time.
    virtual QString formatLastUpdate(const QDateTime &dateTime) = 0;
};
