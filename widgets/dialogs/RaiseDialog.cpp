/*
 * Sets the shared window flags and brings the window forward when shown.
 */
#include "widgets/dialogs/RaiseDialog.h"

RaiseDialog::RaiseDialog(QWidget *parent) : QDialog(parent)
{
    setWindowFlags((windowFlags() & ~(Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint))
                   | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(false);
}

// QDialog::exec() calls QWidget's non-virtual show() and does not pass through here.
void RaiseDialog::show()
{
    QDialog::show();
    raise();
    activateWindow();
}
