/*
 * Checks which plug-in the branding loader picks from a folder and how a style sheet's colour
 * placeholders are filled from one main colour. The first test fills a temporary folder step by
 * step, so each later answer depends on what the earlier steps left there.
 */
#include "modules/brandLoader/BrandLoader.h"
#include "modules/brandLoader/StyleSheet.h"

#include "app/common/BrandingInterface.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
QString builtPlugin()
{
    const QDir dir(QStringLiteral(TEST_BRAND_DIR));
    const QStringList plugins = dir.entryList({QStringLiteral("*.so")}, QDir::Files);
    return plugins.isEmpty() ? QString() : dir.absoluteFilePath(plugins.first());
}
} // namespace

TEST(BrandLoaderTest, FindsThePluginAmongOtherFilesAndNothingElse)
{
    EXPECT_NE(loadBrandingPlugin(QStringLiteral("brand")), nullptr);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(loadBrandingPlugin(dir.path()), nullptr); // empty folder

    QFile junk(dir.filePath(QStringLiteral("aaa.so")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a plug-in");
    junk.close();
    QFile::copy(QStringLiteral(TEST_BIN_DIR "/relay_client"), dir.filePath(QStringLiteral("program")));
    EXPECT_EQ(loadBrandingPlugin(dir.path()), nullptr);

    ASSERT_FALSE(builtPlugin().isEmpty());
    // By name zzz.so comes after aaa.so, so a loader that goes through the folder in name order
    // meets the junk first and has to go on past it.
    ASSERT_TRUE(QFile::copy(builtPlugin(), dir.filePath(QStringLiteral("zzz.so"))));
    const BrandingInterface *brand = loadBrandingPlugin(dir.path());
    ASSERT_NE(brand, nullptr);
    EXPECT_EQ(brand->getApplicationName(), QStringLiteral("Box"));
}

TEST(BrandLoaderTest, WithoutTheFolderTheProgramFolderIsScanned)
{
    // The test's own folder holds programs and no plug-in.
    EXPECT_EQ(loadBrandingPlugin(QStringLiteral("no-such-folder")), nullptr);
}

TEST(StyleSheetTest, ColoursAreFilledFromTheMainColour)
{
    const QString sheet = fillStyleSheetColors(
        QStringLiteral("a{color:@mainColor} b{background:@hoverColor} c{border:@lighter80Color} "
                       "d{background:@lighter90Color} e{color:@mainColor}"),
        QStringLiteral("#1E6FD9"));
    // Alpha leads in the #AARRGGBB form: cc is 204 of 255 (80 %), 34 is 52 (20 %) and 19 is 25 (10
    // %). So lighter80 leaves 20 % opacity, and the digits come out in lower case.
    EXPECT_EQ(sheet, QStringLiteral("a{color:#1e6fd9} b{background:#cc1e6fd9} c{border:#341e6fd9} "
                                    "d{background:#191e6fd9} e{color:#1e6fd9}"));
}
