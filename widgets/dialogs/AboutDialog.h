#pragma once

#include "widgets/dialogs/RaiseDialog.h"

class BrandingInterface;
class QLabel;

/// The about box: logo, name and version, build number, copyright, licence file and website,
/// all from the brand. Hidden after construction; shown with show().
class AboutDialog : public RaiseDialog
{
    Q_OBJECT
public:
    AboutDialog(const BrandingInterface *brand, QWidget *parent = nullptr);

    /// "Build nr. 12 (345)" for "12.345"; a number without "." is shown whole.
    static QString buildNumberText(const QString &buildNumber);
    /// The copyright text with "{YEAR}" replaced by year.
    static QString copyrightText(QString text, int year);
    /// The link to "Licenses.html" in the program's folder, as an anchor.
    static QString licenceLink(const QString &programFolder);

private:
    QLabel *m_logoIcon;
    QLabel *m_nameVersionLabel;
    QLabel *m_buildNum;
    QLabel *m_copyrightLabel;
    QLabel *m_licenses;
    QLabel *m_linkWebSite;
};
