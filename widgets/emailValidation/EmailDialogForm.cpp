/*
 * Builds the widgets and the vertical layout both e-mail dialogs start from and hands back
 * pointers to the parts a caller still fills in. The dialog owns the widgets as their parent, so
 * the pointers must not be deleted and last no longer than the dialog.
 */
#include "widgets/emailValidation/EmailDialogForm.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

EmailDialogForm buildEmailDialogForm(QDialog *dialog, const char *objectName, const QString &title,
                                     const QPixmap &icon, QWidget *field)
{
    dialog->setObjectName(objectName);
    dialog->resize(360, 409);
    auto *layout = new QVBoxLayout(dialog);
    EmailDialogForm form;
    // The tags make this rich text, so an ampersand or angle bracket in the title would be read as
    // markup.
    form.titleLabel = new QLabel("<b>" + title + "</b>", dialog);
    form.titleLabel->setObjectName("m_titleLabel");
    form.titleLabel->setAlignment(Qt::AlignCenter);
    form.iconLabel = new QLabel(dialog);
    form.iconLabel->setObjectName("m_iconLabel");
    form.iconLabel->setAlignment(Qt::AlignCenter);
    form.iconLabel->setPixmap(icon);
    form.descLabel = new QLabel(dialog);
    form.descLabel->setObjectName("m_descLabel");
    form.descLabel->setAlignment(Qt::AlignCenter);
    form.descLabel->setWordWrap(true);
    form.buttonBox = new QDialogButtonBox(dialog);
    form.buttonBox->setObjectName("m_buttonBox");
    layout->addWidget(form.titleLabel);
    layout->addSpacing(40);
    layout->addWidget(form.iconLabel);
    layout->addSpacing(40);
    layout->addWidget(form.descLabel);
    // Without a field the spacer follows the description directly.
    if (field)
        layout->addWidget(field);
    layout->addSpacing(40);
    layout->addWidget(form.buttonBox);
    return form;
}
