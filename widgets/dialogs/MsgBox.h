#pragma once

#include <QMessageBox>
#include <QString>

class BrandingInterface;
class QPushButton;

/// A message box with the brand's name as title and its icon as window icon, a default button
/// (accept role, object name "m_defaultButton") and optionally a non-default button (reject role,
/// "m_noDefaultButton"). With NoIcon the brand's logo stands in place of an icon.
class MsgBox : public QMessageBox
{
    Q_OBJECT
public:
    MsgBox(QMessageBox::Icon icon, const BrandingInterface *brand, const QString &text,
           const QString &defaultButtonText, QWidget *parent = nullptr);
    MsgBox(QMessageBox::Icon icon, const BrandingInterface *brand, const QString &text,
           const QString &defaultButtonText, const QString &noDefaultButtonText,
           QWidget *parent = nullptr);

    /// True when the default button closed the box; false after any other way of closing it.
    bool isDefaultButtonClicked() const;

public slots:
    /// Both show the box with a title bar without minimise, maximise or close buttons, raise
    /// and activate it; exec then runs it modally.
    int exec() override;
    void show();

private:
    void applyShowFlags();

    QPushButton *m_defaultButton = nullptr;
    QPushButton *m_noDefaultButton = nullptr;
};

class ErrorMessageBox : public MsgBox
{
    Q_OBJECT
public:
    ErrorMessageBox(const BrandingInterface *brand, const QString &text, const QString &buttonText,
                    QWidget *parent = nullptr);
};

class InfoMessageBox : public MsgBox
{
    Q_OBJECT
public:
    InfoMessageBox(const BrandingInterface *brand, const QString &text, const QString &buttonText,
                   QWidget *parent = nullptr);
};

class QuestionMessageBox : public MsgBox
{
    Q_OBJECT
public:
    QuestionMessageBox(const BrandingInterface *brand, const QString &text,
                       const QString &defaultButtonText, const QString &noDefaultButtonText,
                       QWidget *parent = nullptr);
};
