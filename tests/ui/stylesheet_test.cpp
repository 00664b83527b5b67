/*
 * Loads the brand's style sheet into the application, then checks that the parts are joined in
 * order and the colours filled in, and finally restores the previous sheet.
 */
#include "modules/brandLoader/StyleSheet.h"

#include "TestEnvironment.h"

#include <QApplication>

#include <gtest/gtest.h>

TEST(ApplicationStyleSheetTest, BuiltInSheetsAreJoinedAndColoured)
{
    const QString before = qApp->styleSheet();
    loadStyleSheet(TestEnvironment::brand());
    const QString sheet = qApp->styleSheet();
    EXPECT_TRUE(sheet.startsWith(QLatin1Char('\n')));
    EXPECT_FALSE(sheet.contains(QLatin1Char('@')));
    EXPECT_TRUE(sheet.contains(QStringLiteral("border: 1px solid #1e6fd9")));
    // Qt reads this as #AARRGGBB: alpha 19, or 25 of 255, before the same 1e6fd9.
    EXPECT_TRUE(sheet.contains(QStringLiteral("background: #191e6fd9")));
    // generic first, then win
    EXPECT_LT(sheet.indexOf(QStringLiteral("LoginDialog QLabel#m_statusLabel")),
              sheet.indexOf(QStringLiteral("font-size: 14px")));
    qApp->setStyleSheet(before);
}
