#include "widgets/dialogs/AboutDialog.h"

#include "app/common/BrandingInterface.h"

#include <QCoreApplication>
#include <QDate>
#include <QIcon>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString &licencesFileName()
{
    static const QString name = QStringLiteral("Licenses.html");
    return name;
}

QLabel *centredLabel(const char *objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

AboutDialog::AboutDialog(const BrandingInterface *brand, QWidget *parent) : RaiseDialog(parent)
{
    setObjectName("AboutDialog");
    resize(400, 300);
    auto *layout = new QVBoxLayout(this);
    m_logoIcon = centredLabel("m_logoIcon", this);
    m_nameVersionLabel = centredLabel("m_nameVersionLabel", this);
    m_buildNum = centredLabel("m_buildNum", this);
    m_copyrightLabel = centredLabel("m_copyrightLabel", this);
    m_licenses = centredLabel("m_licenses", this);
    m_linkWebSite = centredLabel("m_linkWebSite", this);
    // The list's order is the order on screen, top to bottom.
    for (QLabel *label : {m_logoIcon, m_nameVersionLabel, m_buildNum, m_copyrightLabel, m_licenses, m_linkWebSite})
        layout->addWidget(label);
    for (QLabel *link : {m_licenses, m_linkWebSite}) {
        link->setOpenExternalLinks(true);
        link->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                      | Qt::LinksAccessibleByKeyboard);
    }

    setWindowIcon(QIcon(brand->getAppIconPixmap()));
    setWindowTitle(tr("About"));
    // Keeps the proportions inside 128 by 128: a 256x128 logo becomes 128x64.
    m_logoIcon->setPixmap(brand->getLogoPixmap().scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_nameVersionLabel->setText("<b>" + QString("{APPNAME} ® {APPVERSION}")
                                            .replace("{APPNAME}", brand->getApplicationName())
                                            .replace("{APPVERSION}", brand->getVersion())
                                + "</b>");
    m_buildNum->setText(buildNumberText(brand->getBuildNumber()));
    m_copyrightLabel->setText(copyrightText(brand->getCopyrightText(), QDate::currentDate().year()));
    m_licenses->setText(licenceLink(QCoreApplication::applicationDirPath()));
    const QString url = brand->getProductUrl();
    m_linkWebSite->setTextFormat(Qt::RichText);
    m_linkWebSite->setText("<a href=\"" + url.toHtmlEscaped() + "\">" + url.toHtmlEscaped() + "</a>");
    hide();
}

// Splits at each dot and uses the first two parts only, so "12.345.6" is shown as 12 (345). An
// empty number splits into one empty part and takes the short branch.
QString AboutDialog::buildNumberText(const QString &buildNumber)
{
    const QStringList parts = buildNumber.split('.');
    if (parts.size() < 2)
        return tr("Build nr.") + " " + buildNumber;
    return tr("Build nr.") + " " + parts.at(0) + " (" + parts.at(1) + ")";
}

// Takes the text by value because replace() edits in place; a text without the placeholder comes
// back unchanged.
QString AboutDialog::copyrightText(QString text, int year)
{
    return text.replace("{YEAR}", QString::number(year));
}

QString AboutDialog::licenceLink(const QString &programFolder)
{
    // fromLocalFile escapes blanks and gives "file:///folder/..." on every platform.
    const QUrl target = QUrl::fromLocalFile(programFolder + "/" + licencesFileName());
    return "<a href=\"" + QString::fromUtf8(target.toEncoded()).toHtmlEscaped() + "\">"
           + tr("Licensing information") + "</a>";
}
