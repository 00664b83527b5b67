/*
 * Swaps a label between a shared movie and a still image on the mouse's enter and leave events,
 * and passes other events on.
 */
#include "widgets/trayicon/LabelHoverWatcher.h"

#include <QEvent>
#include <QLabel>
#include <QMovie>

LabelHoverWatcher::LabelHoverWatcher(QMovie *movie, const QPixmap &still, QObject *parent)
    : QObject(parent)
    , m_movie(movie)
    , m_still(still)
{
    if (!m_movie)
        return;
    // QMovie reports -1 for endless looping. A finite movie is restarted whenever it finishes.
    if (m_movie->loopCount() != -1)
        connect(m_movie, &QMovie::finished, m_movie, &QMovie::start);
    m_movie->start();
}

bool LabelHoverWatcher::eventFilter(QObject *object, QEvent *event)
{
    auto *label = qobject_cast<QLabel *>(object);
    if (!label || !m_movie)
        return QObject::eventFilter(object, event);
    if (event->type() == QEvent::Enter) {
        label->setPixmap(m_still);
        m_movie->stop();
        // The event is consumed, so the label itself does not receive it.
        return true;
    }
    if (event->type() == QEvent::Leave) {
        label->setMovie(m_movie);
        m_movie->start();
        return true;
    }
    return QObject::eventFilter(object, event);
}
