#pragma once

#include <QObject>
#include <QPixmap>

class QMovie;

/// Event filter for a label that plays a movie: under the mouse the label shows a still image
/// and the movie stops; when the mouse leaves, the movie plays again.
class LabelHoverWatcher : public QObject
{
    Q_OBJECT
public:
    /// Starts the movie, and keeps it looping when its own loop count is finite.
    LabelHoverWatcher(QMovie *movie, const QPixmap &still, QObject *parent = nullptr);

    bool eventFilter(QObject *object, QEvent *event) override;

private:
    QMovie *m_movie;
    QPixmap m_still;
};
