#pragma once

#include <QPixmap>
#include <QString>

class QDialog;
class QDialogButtonBox;
class QLabel;
class QWidget;

/// The form the two e-mail dialogs share (360 x 409), top to bottom: "m_titleLabel" (the title in
/// bold), a spacer, "m_iconLabel", a spacer, "m_descLabel" (word wrap), the optional field, a
/// spacer, "m_buttonBox". Everything is centred.
struct EmailDialogForm {
    QLabel *titleLabel;
    QLabel *iconLabel;
    QLabel *descLabel;
    QDialogButtonBox *buttonBox;
};

EmailDialogForm buildEmailDialogForm(QDialog *dialog, const char *objectName, const QString &title,
                                     const QPixmap &icon, QWidget *field = nullptr);
