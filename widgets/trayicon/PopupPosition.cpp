/*
 * Works out where the pop-up opens beside the tray icon. positionPopup picks the screen and hands
 * its rectangles to popupGeometry, which corrects the icon's position, asks findTaskbarSide for
 * the edge and the anchor point, then centres the window on the anchor and shifts it back into the
 * available area.
 */
#include "widgets/trayicon/PopupPosition.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

int findTaskbarSide(QRect iconRect, const QRect &available, const QRect &screen, QPoint &anchor)
{
    // An anchor outside the available area lies in space the desktop reserves, so the side it
    // falls on is the answer. Vertical sides are tested before horizontal ones.
    if (!available.contains(anchor)) {
        if (anchor.y() <= available.top()) {
            anchor.setY(available.top());
            return TaskbarTop;
        }
        if (anchor.y() > available.bottom()) {
            anchor.setY(available.bottom());
            return TaskbarBottom;
        }
        if (anchor.x() < available.left()) {
            anchor.setX(available.left());
            return TaskbarLeft;
        }
        anchor.setX(available.right());
        return TaskbarRight;
    }

    // With the icon inside the available area, the nearest edge wins. On a tie min_element returns
    // the first, so the order is top, bottom, left, right.
    const int distances[] = {
        iconRect.bottom() - available.top(),  // top
        available.bottom() - iconRect.top(),  // bottom
        iconRect.right() - available.left(),  // left
        available.right() - iconRect.left(),  // right
    };
    const int nearest = int(std::min_element(std::begin(distances), std::end(distances)) - std::begin(distances));
    switch (nearest) {
    case 0:
        iconRect.moveTop(screen.top());
        anchor = QPoint(iconRect.center().x(), iconRect.bottom() + 1);
        return TaskbarTop;
    case 1:
        // On a screen whose bottom is 1079, a 24-pixel icon moves to 1056..1079 and the anchor's y
        // becomes 1055.
        iconRect.moveBottom(screen.bottom());
        anchor = QPoint(iconRect.center().x(), iconRect.top() - 1);
        return TaskbarBottom;
    case 2:
        iconRect.moveLeft(screen.left());
        anchor = QPoint(iconRect.right() + 1, iconRect.center().y());
        return TaskbarLeft;
    default:
        iconRect.moveRight(screen.right());
        anchor = QPoint(iconRect.left() - 1, iconRect.center().y());
        return TaskbarRight;
    }
}

QRect popupGeometry(const QSize &windowSize, const QPoint &cursor, QRect iconRect, const QRect &available,
                    const QRect &screen)
{
    // The cursor replaces the reported vertical position when it is outside the icon; x is kept.
    // With height 24, cursor y 1075 and bottom 1079, top 1063 would overshoot, so it becomes 1056.
    if (!iconRect.contains(cursor)) {
        const int h = iconRect.height();
        int top = cursor.y() - h / 2;
        top = std::max(top, screen.top());
        if (top + h - 1 > screen.bottom())
            top = screen.bottom() - h + 1;
        iconRect.moveTop(top);
    }
    QPoint anchor = iconRect.center();
    const int side = findTaskbarSide(iconRect, available, screen, anchor);
    const int width = windowSize.width();
    const int height = windowSize.height();

    // Signed overshoot along the taskbar, subtracted below. With width 380 and an available range
    // of 0..1919, anchor x 1900 gives 171 and left 1539; anchor x 50 gives -140 and left 0.
    int d;
    if (side == TaskbarRight || side == TaskbarLeft) {
        d = anchor.y() + height / 2 - available.bottom();
        if (d < 0)
            d = std::min(0, anchor.y() - height / 2 - available.top());
    } else {
        d = anchor.x() + width / 2 - available.right();
        if (d < 0)
            d = std::min(0, anchor.x() - width / 2 - available.left());
    }

    QPoint topLeft;
    switch (side) {
    case TaskbarTop:
        topLeft = QPoint(anchor.x() - width / 2 - d, anchor.y());
        break;
    case TaskbarBottom:
        topLeft = QPoint(anchor.x() - width / 2 - d, anchor.y() - height);
        break;
    case TaskbarRight:
        topLeft = QPoint(anchor.x() - width, anchor.y() - height / 2 - d);
        break;
    default:
        topLeft = QPoint(anchor.x(), anchor.y() - height / 2 - d);
        break;
    }
    return QRect(topLeft, windowSize);
}

void positionPopup(QWidget *window, const QPoint &cursor, const QRect &iconRect)
{
    QScreen *screen = QGuiApplication::screenAt(cursor);
    // The cursor can be at a point no screen covers.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    window->setGeometry(
        popupGeometry(window->size(), cursor, iconRect, screen->availableGeometry(), screen->geometry()));
    window->show();
}
