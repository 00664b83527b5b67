/*
 * Paints a tree row with QItemDelegate's own helpers so that the decoration can go right of the
 * text, and prepares a view to use this delegate. Painting first measures the parts, then lays
 * them out, then draws them.
 */
#include "widgets/selectiveSync/SelectiveSyncItemDelegate.h"

#include <QHeaderView>
#include <QPainter>
#include <QTreeView>

void SelectiveSyncItemDelegate::setUpView(QTreeView *view)
{
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setTextElideMode(Qt::ElideNone);
    view->setSortingEnabled(false);
    view->header()->setVisible(false);
    view->header()->setStretchLastSection(false);
    // A view does not own its delegate; passing the view as parent is what gets the delegate
    // deleted.
    view->setItemDelegate(new SelectiveSyncItemDelegate(view));
}

void SelectiveSyncItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    QStyleOptionViewItem opt = setOptions(index, option);
    // Must be set before doLayout(), which reads it to pick the side.
    opt.decorationPosition = QStyleOptionViewItem::Right;
    painter->save();
    drawBackground(painter, opt, index);

    QRect checkRect, decorationRect, textRect;
    Qt::CheckState checkState = Qt::Unchecked;
    const QVariant checkValue = index.data(Qt::CheckStateRole);
    if (checkValue.isValid()) {
        checkState = static_cast<Qt::CheckState>(checkValue.toInt());
        checkRect = doCheck(opt, opt.rect, checkValue);
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    textRect = textRectangle(painter, opt.rect, opt.font, text);
    const QVariant decoration = index.data(Qt::DecorationRole);
    QPixmap pixmap;
    if (decoration.isValid()) {
        pixmap = decoration.value<QIcon>().pixmap(opt.decorationSize);
        decorationRect = QRect(QPoint(0, 0), opt.decorationSize);
    }
    // The rectangles go in as sizes and come out placed within the row. The false asks for
    // positions to paint at, not for a size hint.
    doLayout(opt, &checkRect, &decorationRect, &textRect, false);

    if (checkValue.isValid())
        drawCheck(painter, opt, checkRect, checkState);
    drawDisplay(painter, opt, textRect, text);
    if (!pixmap.isNull())
        drawDecoration(painter, opt, decorationRect, pixmap);
    drawFocus(painter, opt, textRect);
    painter->restore();
}
