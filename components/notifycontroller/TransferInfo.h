#pragma once

#include <QString>
#include <QtGlobal>

/// One running transfer as the tray window shows it.
struct TransferInfo
{
    QString itemId;
    QString itemName;
    qint64 totalBytes = 0;       // 0 until the transfer has begun
    qint64 transferredBytes = 0; // 0 until the first progress report

    /// Transferred share of the total in whole percent (truncated); 0 while the total is 0.
    int percentage() const
    {
        if (totalBytes == 0)
            return 0;
        return static_cast<int>(transferredBytes * 100.0 / totalBytes);
    }
};
