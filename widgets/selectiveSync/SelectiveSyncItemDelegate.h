#pragma once

#include <QItemDelegate>

/// Draws a row as the standard delegate does, with the decoration right of the text.
class SelectiveSyncItemDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    using QItemDelegate::QItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
