/*
 * Turns a moment into a short translated text measured against the current day. Both public
 * methods first answer an invalid date-time with an empty string, then bring the given and the
 * current moment to local time and compare calendar dates, using formatDate for days other than
 * today and yesterday.
 */
#include "widgets/historyWidget/DateTimeFormatter.h"

namespace {
const QString kTimeFormat = QStringLiteral("H:mm");
}

QString DateTimeFormatter::formatDate(const QDate &date) const
{
    // The pattern itself can be translated; as it stands, 5 March 2024 gives "2024/3/5".
    return date.toString(tr("yyyy/M/d"));
}

QString DateTimeFormatter::formatDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QString();
    const QDateTime local = dateTime.toLocalTime();
    const QDate today = currentDateTime().toLocalTime().date();
    QString day;
    // Calendar days count, not hours: 23:59 seen at 0:01 is already "Yesterday".
    if (local.date() == today)
        day = tr("Today");
    else if (local.date() == today.addDays(-1))
        day = tr("Yesterday");
    else
        day = formatDate(local.date());
    QString text = tr("{date} at {time}");
    text.replace(QLatin1String("{date}"), day).replace(QLatin1String("{time}"), local.time().toString(kTimeFormat));
    return tr("Last Update:") + QLatin1Char(' ') + text;
}

QString DateTimeFormatter::formatLastUpdate(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QString();
    const QDateTime local = dateTime.toLocalTime();
    const QDate today = currentDateTime().toLocalTime().date();
    if (local.date() == today)
        return tr("Updated at {time}").replace(QLatin1String("{time}"), local.time().toString(kTimeFormat));
    if (local.date() == today.addDays(-1))
        return tr("Updated yesterday");
    return tr("Updated on {date}").replace(QLatin1String("{date}"), formatDate(local.date()));
}
