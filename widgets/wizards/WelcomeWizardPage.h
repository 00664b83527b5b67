#pragma once

#include <QWidget>

class QLabel;

/// The wizard's first page: an image, a bold title and a description.
class WelcomeWizardPage : public QWidget
{
    Q_OBJECT
public:
    WelcomeWizardPage(const QString &title, const QString &description, const QPixmap &pixmap,
                      QWidget *parent = nullptr);

private:
    QLabel *m_imgLabel;
    QLabel *m_titleLabel;
    QLabel *m_descLabel;
};
