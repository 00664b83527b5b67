// The proxy-credentials dialog and the about box, driven as a user would under Xvfb.

#include "widgets/dialogs/AboutDialog.h"
#include "widgets/dialogs/ProxyAuthDialog.h"

#include "app/common/BrandingInterface.h"

#include "TestEnvironment.h"
#include "ui/ModalDriver.h"

#include <QDate>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

TEST(ProxyAuthDialogTest, OkIsEnabledOnlyWhileBothFieldsHoldText)
{
    ProxyAuthDialog dialog(TestEnvironment::brand());
    dialog.show();
    auto *user = dialog.findChild<QLineEdit *>("m_usernameEdit");
    auto *password = dialog.findChild<QLineEdit *>("m_passwordEdit");
    auto *ok = dialog.findChild<QPushButton *>("m_okButton");
    // Guards the pointers used below, as findChild returns null for a name or type that does not
    // match.
    ASSERT_TRUE(user && password && ok);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(ok->isEnabled());

    QTest::keyClicks(user, "proxyuser");
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClicks(password, "pw");
    EXPECT_TRUE(ok->isEnabled());
    // One Backspace for each character of "pw". Emptying the field must disable OK again, so the
    // check runs on each edit and not just once.
    QTest::keyClick(password, Qt::Key_Backspace);
    QTest::keyClick(password, Qt::Key_Backspace);
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClicks(password, "s3cret");
    EXPECT_TRUE(ok->isEnabled());
    UiTest::saveScreenshot(&dialog, "proxy-credentials");

    QTest::mouseClick(ok, Qt::LeftButton);
    // The dialog was opened with show() and not exec(), so its outcome is read from result().
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.getUsername(), "proxyuser");
    EXPECT_EQ(dialog.getPassword(), "s3cret");
}

TEST(ProxyAuthDialogTest, EscapeRejects)
{
    ProxyAuthDialog dialog(TestEnvironment::brand());
    ModalDriver driver;
    // exec() blocks in its own event loop, so the key press has to be arranged beforehand. QDialog
    // turns Escape into a rejection.
    driver.when(ModalDriver::byClass("ProxyAuthDialog"), [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(driver.done());
}

TEST(AboutDialogTest, BuildNumberCopyrightAndLicenceLink)
{
    // The part after the dot goes into brackets, so 12.345 becomes 12 (345). Without a dot the
    // number is shown whole.
    EXPECT_EQ(AboutDialog::buildNumberText("12.345"), "Build nr. 12 (345)");
    EXPECT_EQ(AboutDialog::buildNumberText("12345"), "Build nr. 12345"); // used to index out of range
    // The year is passed in, so the result does not depend on the clock; a text without the
    // placeholder comes back unchanged.
    EXPECT_EQ(AboutDialog::copyrightText("(c) {YEAR} Acme", 2031), "(c) 2031 Acme");
    EXPECT_EQ(AboutDialog::copyrightText("(c) Acme", 2031), "(c) Acme");

    // The space in the folder name is deliberate: the link must encode it, and decoding must lead
    // back to the same file. The X characters are replaced to make the name unique.
    QTemporaryDir dir(QDir::tempPath() + "/program folder XXXXXX");
    ASSERT_TRUE(dir.isValid());
    QFile licences(dir.path() + "/Licenses.html");
    ASSERT_TRUE(licences.open(QIODevice::WriteOnly));
    licences.close();
    const QString anchor = AboutDialog::licenceLink(dir.path());
    // The 6 is the length of href=" including the quote, so start is the first character of the
    // address, which runs to the next quote.
    const int start = anchor.indexOf("href=\"") + 6;
    const QString href = anchor.mid(start, anchor.indexOf('"', start) - start);
    EXPECT_TRUE(href.startsWith("file:///")) << href.toStdString();
    EXPECT_FALSE(href.contains(' ')) << href.toStdString();
    // Turning the address back into a local path must find the file, which proves the encoding can
    // be reversed.
    EXPECT_TRUE(QFile::exists(QUrl(href).toLocalFile())) << href.toStdString();
}

TEST(AboutDialogTest, ShowsTheBrand)
{
    const BrandingInterface *brand = TestEnvironment::brand();
    AboutDialog dialog(brand);
    EXPECT_FALSE(dialog.isVisible());
    dialog.show();
    ASSERT_TRUE(UiTest::waitFor([&] { return dialog.isVisible(); }));
    EXPECT_EQ(dialog.findChild<QLabel *>("m_nameVersionLabel")->text(),
              "<b>" + brand->getApplicationName() + " ® " + brand->getVersion() + "</b>");
    const QString copyright = dialog.findChild<QLabel *>("m_copyrightLabel")->text();
    EXPECT_FALSE(copyright.contains("{YEAR}"));
    // The label holds rich text, so the address is compared in escaped form, where & is written as
    // &amp;.
    EXPECT_TRUE(dialog.findChild<QLabel *>("m_linkWebSite")->text().contains(brand->getProductUrl().toHtmlEscaped()));
    UiTest::saveScreenshot(&dialog, "about");

    // The build writes the licence page next to the programs (the test programs' folder too).
    const QString anchor = dialog.findChild<QLabel *>("m_licenses")->text();
    const int start = anchor.indexOf("href=\"") + 6;
    // Follows the link the dialog really shows and opens its target, so a missing page fails here
    // and not just a malformed link.
    QFile page(QUrl(anchor.mid(start, anchor.indexOf('"', start) - start)).toLocalFile());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << page.fileName().toStdString();
    const QString text = QString::fromUtf8(page.readAll());
    for (const char *library : {"Qt 5", "SQLite", "OpenSSL", "Crypto++", "QuaZip", "easylogging++", "cpp-httplib",
                                "JSON for Modern C++"})
        EXPECT_TRUE(text.contains(QLatin1String(library))) << library;
}

} // namespace
