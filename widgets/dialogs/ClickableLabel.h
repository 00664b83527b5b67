#pragma once

#include <QLabel>

/// A label that shows the pointing-hand cursor and emits clicked() on a mouse press, which it
/// does not pass on.
class ClickableLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ClickableLabel(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
