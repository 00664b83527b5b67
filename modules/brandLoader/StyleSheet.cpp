/*
 * Assembles the application-wide style sheet: the text of two CSS files is joined, its colour
 * placeholders are replaced with shades of the brand's main colour, and the result goes to qApp. A
 * QApplication must therefore exist before loadStyleSheet() runs.
 */
#include "modules/brandLoader/StyleSheet.h"

#include "app/common/BrandingInterface.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>

// At global scope because Q_INIT_RESOURCE does not work inside a namespace.
static void initStyleResources()
{
    Q_INIT_RESOURCE(stylesheets);
}

namespace {
QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}
} // namespace

QString fillStyleSheetColors(QString sheet, const QString &mainColor)
{
    const QColor main(mainColor);
    sheet.replace(QStringLiteral("@mainColor"), main.name());
    // HexArgb puts the alpha first: for #336699, alpha 204 gives #cc336699.
    sheet.replace(QStringLiteral("@hoverColor"), withAlpha(main, 204).name(QColor::HexArgb));
    sheet.replace(QStringLiteral("@lighter80Color"), withAlpha(main, 52).name(QColor::HexArgb));
    sheet.replace(QStringLiteral("@lighter90Color"), withAlpha(main, 25).name(QColor::HexArgb));
    return sheet;
}

void loadStyleSheet(const BrandingInterface *branding)
{
    initStyleResources();
    const QDir programDir(QCoreApplication::applicationDirPath());
    QString sheet;
    for (const QString &name : {QStringLiteral("generic.css"), QStringLiteral("win.css")}) {
        QFile file(programDir.absoluteFilePath(name));
        if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            file.setFileName(QStringLiteral(":/") + name);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
        }
        sheet += QLatin1Char('\n');
        sheet += QString::fromUtf8(file.readAll());
    }
    // Each opened file adds at least its newline, so empty means that neither opened.
    if (sheet.isEmpty())
        return;
    const QString mainColor = branding ? branding->getMainColor() : QString();
    qApp->setStyleSheet(fillStyleSheetColors(sheet, mainColor));
}
