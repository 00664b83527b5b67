/*
 * Stacks an image, a title and a description vertically, all built and filled in the constructor;
 * Qt's parent ownership frees the labels and layout with the page.
 */
#include "widgets/wizards/WelcomeWizardPage.h"

#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

WelcomeWizardPage::WelcomeWizardPage(const QString &title, const QString &description,
                                     const QPixmap &pixmap, QWidget *parent)
    : QWidget(parent)
{
    setObjectName("WelcomeWizardPage");
    resize(350, 179);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName("verticalLayout");
    layout->setSpacing(12);
    layout->setContentsMargins(10, 0, 10, 0);
    m_imgLabel = new QLabel(this);
    m_imgLabel->setObjectName("m_imgLabel");
    m_imgLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_imgLabel);
    // Shares the spare height with the equal spacer below the description, so the text floats
    // between them; the layout owns both.
    layout->addItem(new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName("m_titleLabel");
    m_titleLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_titleLabel);
    m_descLabel = new QLabel(this);
    m_descLabel->setObjectName("m_descLabel");
    m_descLabel->setAlignment(Qt::AlignCenter);
    m_descLabel->setWordWrap(true);
    layout->addWidget(m_descLabel);
    layout->addItem(new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_imgLabel->setPixmap(pixmap);
    m_descLabel->setText(description);
    // The bold tags make QLabel read rich text, so the title is escaped first: "A & B" becomes "A
    // &amp; B" and still displays as typed.
    m_titleLabel->setText("<b>" + title.toHtmlEscaped() + "</b>");
}
