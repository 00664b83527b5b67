#pragma once

#include "widgets/historyWidget/DateTimeFormatterInterface.h"

#include <QCoreApplication>

/// Local-time texts relative to the current day.
class DateTimeFormatter : public DateTimeFormatterInterface
{
    Q_DECLARE_TR_FUNCTIONS(DateTimeFormatter)
public:
    QString formatDateTime(const QDateTime &dateTime) override;
    QString formatLastUpdate(const QDateTime &dateTime) override;

protected:
    /// The moment "today" and "yesterday" are measured from.
    virtual QDateTime currentDateTime() const { return QDateTime::currentDateTime(); }

private:
    QString formatDate(const QDate &date) const;
};
