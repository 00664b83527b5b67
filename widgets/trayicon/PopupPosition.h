#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

/// Edges of the screen a taskbar can stand at, as findTaskbarSide returns them.
enum TaskbarSide { TaskbarTop = 0, TaskbarRight = 1, TaskbarBottom = 2, TaskbarLeft = 3 };

/// The edge the tray icon stands at. anchor (the icon's centre) becomes the point the pop-up is
/// placed against: on the available area's edge when it lies outside it, else one pixel past the
/// inner edge of the icon moved against that screen edge.
int findTaskbarSide(QRect iconRect, const QRect &available, const QRect &screen, QPoint &anchor);

/// Where a window of that size opens next to the tray icon (pure geometry).
QRect popupGeometry(const QSize &windowSize, const QPoint &cursor, QRect iconRect, const QRect &available,
                    const QRect &screen);

/// Places window next to the tray icon on the screen that holds the cursor and shows it.
void positionPopup(QWidget *window, const QPoint &cursor, const QRect &iconRect);
