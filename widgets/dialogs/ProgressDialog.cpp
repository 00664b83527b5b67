/*
 * Strips QProgressDialog down to a busy indicator whose closing is left to its owner.
 */
#include "widgets/dialogs/ProgressDialog.h"

#include <QKeyEvent>

ProgressDialog::ProgressDialog(QWidget *parent) : QProgressDialog(parent)
{
    // A range of 0 to 0 makes Qt show a moving busy bar instead of a percentage.
    setRange(0, 0);
    setCancelButton(nullptr);
    setWindowModality(Qt::WindowModal);
    setWindowFlags((windowFlags() & ~(Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint
                                      | Qt::WindowContextHelpButtonHint))
                   | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint);
    // QProgressDialog would show itself after its minimum duration and reset at the maximum.
    setAutoClose(false);
    setAutoReset(false);
}

void ProgressDialog::keyPressEvent(QKeyEvent *event)
{
    // QDialog rejects itself on Escape, so the key is swallowed here; other keys pass on.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QProgressDialog::keyPressEvent(event);
}
