/*
 * Builds branded message boxes with one or two buttons and brings them to the front when run. The
 * two-button constructor delegates to the one-button one, and the error, info and question classes
 * only pick an icon. The window flags are set anew at each show, so those given at construction
 * last only until then.
 */
#include "widgets/dialogs/MsgBox.h"

#include "app/common/BrandingInterface.h"

#include <QPushButton>

MsgBox::MsgBox(QMessageBox::Icon icon, const BrandingInterface *brand, const QString &text,
               const QString &defaultButtonText, QWidget *parent)
    : QMessageBox(icon, brand->getApplicationName(), text, QMessageBox::NoButton, parent,
                  Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowIcon(QIcon(brand->getAppIconPixmap()));
    // Fits the logo into 64 by 64 without distortion: 200x100 becomes 64x32.
    if (icon == QMessageBox::NoIcon)
        setIconPixmap(brand->getLogoPixmap().scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_defaultButton = addButton(defaultButtonText, QMessageBox::AcceptRole);
    m_defaultButton->setObjectName("m_defaultButton");
    setDefaultButton(m_defaultButton);
}

MsgBox::MsgBox(QMessageBox::Icon icon, const BrandingInterface *brand, const QString &text,
               const QString &defaultButtonText, const QString &noDefaultButtonText, QWidget *parent)
    : MsgBox(icon, brand, text, defaultButtonText, parent)
{
    // With the one-button constructor this pointer stays null.
    m_noDefaultButton = addButton(noDefaultButtonText, QMessageBox::RejectRole);
    m_noDefaultButton->setObjectName("m_noDefaultButton");
}

// clickedButton() is null until the box has been answered, so this is false before the first run.
bool MsgBox::isDefaultButtonClicked() const
{
    return m_defaultButton && clickedButton() == m_defaultButton;
}

// setWindowFlags() hides a visible widget, so this has to run before show(), not after it.
void MsgBox::applyShowFlags()
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint);
}

int MsgBox::exec()
{
    applyShowFlags();
    QMessageBox::show();
    raise();
    activateWindow();
    return QMessageBox::exec();
}

// Hides QWidget's non-virtual show(): a call through a QMessageBox pointer skips the flags and the
// raising.
void MsgBox::show()
{
    applyShowFlags();
    QMessageBox::show();
    raise();
    activateWindow();
}

ErrorMessageBox::ErrorMessageBox(const BrandingInterface *brand, const QString &text,
                                 const QString &buttonText, QWidget *parent)
    : MsgBox(QMessageBox::Critical, brand, text, buttonText, parent)
{
}

InfoMessageBox::InfoMessageBox(const BrandingInterface *brand, const QString &text,
                               const QString &buttonText, QWidget *parent)
    : MsgBox(QMessageBox::Information, brand, text, buttonText, parent)
{
}

QuestionMessageBox::QuestionMessageBox(const BrandingInterface *brand, const QString &text,
                                       const QString &defaultButtonText,
                                       const QString &noDefaultButtonText, QWidget *parent)
    : MsgBox(QMessageBox::Question, brand, text, defaultButtonText, noDefaultButtonText, parent)
{
}
