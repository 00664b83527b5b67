/*
 * Turns a label into a click target; any mouse button counts, on press rather than release.
 */
#include "widgets/dialogs/ClickableLabel.h"

#include <QMouseEvent>

ClickableLabel::ClickableLabel(QWidget *parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void ClickableLabel::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    emit clicked();
}
