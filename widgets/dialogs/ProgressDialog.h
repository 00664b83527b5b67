#pragma once

#include <QProgressDialog>

/// An endless, window-modal busy box without a cancel button. Escape does not close it, so only
/// its owner can: run it with exec() and close it from a signal, or open() it and close it.
class ProgressDialog : public QProgressDialog
{
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
