#pragma once

#include <QItemDelegate>

class QTreeView;

/// Draws a row as the standard delegate does, with the decoration right of the text.
class SelectiveSyncItemDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    using QItemDelegate::QItemDelegate;

    /// Sets a folder tree view up for the check-box tree: no selection, no eliding, no sorting,
    /// no header, the last section not stretched, and this delegate.
    static void setUpView(QTreeView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
