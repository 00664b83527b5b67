/*
 * Checks the parts the context menu relies on outside the menu itself: path predicates, the root
 * folder lookup in the registry, commands and option queries sent to the application, translated
 * texts, and the search for the program. The bridge tests run against a temporary registry, and a
 * RecordingToolsService in the test stands for a running application; without one the application
 * counts as down. The frames it records show what was sent, and also that nothing was sent.
 */
#include "ShellTestSupport.h"

#include "app/common/AppConfig.h"
#include "app/common/BrandingInterface.h"

#include "shell/ctxmenu/MainProcessBridge.h"
#include "shell/ctxmenu/MenuChoice.h"

#include "external/actionlink/SharePermissionsResponse.h"
#include "platform/registry/RegistryStore.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace ShellTest;

namespace {

class BridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Called for its effect: it creates the program that the start command runs and sets the
        // environment variable that points to it.
        programFiles();
        Nembrik::RegistryStore::setRootPath(m_registry.path().toStdString());
    }
    void TearDown() override { Nembrik::RegistryStore::setRootPath(""); }

    static Nembrik::RegistryStore &hkcu() { return Nembrik::RegistryStore::forHive(Nembrik::RegistryHive::CurrentUser); }

    // gtest builds a new fixture for each test, so values written by one test are not seen by the
    // next.
    QTemporaryDir m_registry;
    MainProcessBridge m_bridge;
};

TEST(RootFolderPaths, PredicatesWithEitherSeparator)
{
    struct Case
    {
        const char *path;
        const char *root;
        // The three flags are independent. The root written with a trailing separator is both
        // inside and the root, while the root without one, tested against a root that has one, is
        // the root but not inside.
        bool inside, isRoot, directChild;
    };
    const Case cases[] = {
        {"C:\\R\\a", "C:\\R", true, false, true},
        {"C:\\R\\a\\", "C:\\R", true, false, true},
        {"C:\\R\\a\\b", "C:\\R", true, false, false},
        {"C:\\Rx\\a", "C:\\R", false, false, false}, // a sibling, not a child
        {"C:\\R\\a", "C:\\R\\", true, false, true},
        {"C:\\R", "C:\\R\\", false, true, false},
        {"C:\\R\\", "C:\\R", true, true, false},
        {"c:\\r\\a", "C:\\R", false, false, false}, // case matters
    };
    // Runs the table twice, the second time with both strings rewritten, so "C:\\R\\a" in "C:\\R"
    // becomes "C:/R/a" in "C:/R" with the same expected flags.
    for (const bool slash : {false, true}) {
        const QChar separator = slash ? QChar('/') : QChar('\\');
        for (const Case &c : cases) {
            QString path = QString::fromLatin1(c.path);
            QString root = QString::fromLatin1(c.root);
            if (slash) {
                path.replace('\\', '/');
                root.replace('\\', '/');
            }
            SCOPED_TRACE(path.toStdString() + " in " + root.toStdString());
            EXPECT_EQ(RootFolderPaths::isInsideRootFolder(path, root, separator), c.inside);
            EXPECT_EQ(RootFolderPaths::isRootFolder(path, root, separator), c.isRoot);
            // Takes no separator argument, so it has to give the right answer for both styles by
            // itself.
            EXPECT_EQ(RootFolderPaths::isDirectChild(path, root), c.directChild);
        }
    }
    EXPECT_EQ(RootFolderPaths::withSeparator("C:/Users/u/Cloud", '\\'), QStringLiteral("C:\\Users\\u\\Cloud"));
    EXPECT_EQ(RootFolderPaths::withSeparator("/home/u/Cloud"), QStringLiteral("/home/u/Cloud"));
}

// Adds one registry value at a time. The result has to stay empty until both the user id and that
// same user's root folder are present.
TEST_F(BridgeTest, RootFolderFromTheApplicationsConfiguration)
{
    RecordingToolsService service;
    ASSERT_TRUE(service.started());
    EXPECT_TRUE(m_bridge.isMainAppRunning());
    EXPECT_EQ(m_bridge.getRootFolderPath(), QString()); // no user id

    // The key the application's configuration writes: "Software\<context>".
    std::string app = "Software/" + AppConfig::getAppContext(brand());
    // The context may contain slashes, while registry keys are split by backslashes: a context
    // "a/b" gives "Software\\a\\b".
    std::replace(app.begin(), app.end(), '/', '\\');
    ASSERT_TRUE(hkcu().setValue(app, "userId", "u42"));
    EXPECT_EQ(m_bridge.getRootFolderPath(), QString()); // no "users"
    // A root folder of u7 must not be used for u42.
    ASSERT_TRUE(hkcu().setValue(app + "\\users\\u7", "rootFolderPath", "/home/u/Other"));
    EXPECT_EQ(m_bridge.getRootFolderPath(), QString()); // no key of this user
    ASSERT_TRUE(hkcu().setValue(app + "\\users\\u42", "other", "x"));
    EXPECT_EQ(m_bridge.getRootFolderPath(), QString()); // no root folder value
    ASSERT_TRUE(hkcu().setValue(app + "\\users\\u42", "rootFolderPath", "/home/u/Cloud"));
    EXPECT_EQ(m_bridge.getRootFolderPath(), QStringLiteral("/home/u/Cloud"));
    EXPECT_TRUE(service.frames().empty()); // the running check sends nothing
}

TEST_F(BridgeTest, CommandsOutsideTheTableSendNothingAndStartRunsTheProgram)
{
    RecordingToolsService service;
    ASSERT_TRUE(service.started());
    EXPECT_FALSE(m_bridge.executeCommand(0, {"/a"}));
    EXPECT_FALSE(m_bridge.executeCommand(5, {"/a"}));
    // The program folder is shared by the whole process, so an earlier test may have left a marker
    // that would pass the check below at once.
    QFile::remove(startedMarker());
    EXPECT_TRUE(m_bridge.executeCommand(MainProcessBridge::StartCommand, {"/a"}));
    // The program runs as a process of its own, so the marker may appear some time after
    // executeCommand() returns.
    EXPECT_TRUE(waitFor([] { return QFile::exists(startedMarker()); }));
    EXPECT_TRUE(m_bridge.executeCommand(MainProcessBridge::GetLinkCommand, {"/a", "/b"}));
    // If an earlier command had sent a frame, either the count or the category below would differ.
    ASSERT_TRUE(service.waitForFrames(1));
    const auto frames = service.frames();
    ASSERT_EQ(frames.size(), 1u); // only the get-link request
    EXPECT_EQ(parseFrame(frames[0]), std::make_pair(std::string("GET_LINK"), QStringList {"/a", "/b"}));
}

// The first block runs before any service exists, so it sees the defaults: sharing and links
// allowed, nothing shared, no link. A command fails then rather than being queued.
TEST_F(BridgeTest, ToolsOptionsRoundTripAndDefaultsWhenDown)
{
    {
        const ToolsOptions defaults = m_bridge.getToolsOptions("/home/u/Cloud/a");
        EXPECT_TRUE(defaults.shareAllowed);
        EXPECT_TRUE(defaults.linkAllowed);
        EXPECT_FALSE(defaults.shared);
        EXPECT_FALSE(defaults.hasLink);
        EXPECT_FALSE(m_bridge.isMainAppRunning());
        EXPECT_FALSE(m_bridge.executeCommand(MainProcessBridge::MoveToCommand, {"/a"}));
    }
    RecordingToolsService service;
    ASSERT_TRUE(service.started());
    // Each bit is one flag, so the loop covers all 16 combinations; 6, for example, sets
    // linkAllowed and shared only.
    for (int bits = 0; bits < 16; ++bits) {
        ToolsOptions sent;
        sent.shareAllowed = bits & 1;
        sent.linkAllowed = bits & 2;
        sent.shared = bits & 4;
        sent.hasLink = bits & 8;
        service.setOptions(sent);
        // The path carries the loop number, so each query can be told apart and frame 3 must name
        // f3.
        const ToolsOptions got = m_bridge.getToolsOptions(QStringLiteral("/home/u/Cloud/f%1").arg(bits));
        EXPECT_EQ(SharePermissionsResponse::serialize(got), SharePermissionsResponse::serialize(sent)) << bits;
    }
    // No wait is needed: the handler records a frame before it answers, and each call above has
    // already had its answer.
    const auto frames = service.frames();
    ASSERT_EQ(frames.size(), 16u);
    EXPECT_EQ(parseFrame(frames[3]), std::make_pair(std::string("GET_TOOLS_OPTIONS"), QStringList {"/home/u/Cloud/f3"}));
}

TEST(Translations, GroupTextsOrEnglishDefaults)
{
    QTemporaryDir dir;
    const QString withGroup = dir.filePath("fr.ini");
    const QString withoutGroup = dir.filePath("de.ini");
    QFile file(withGroup);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The two escaped bytes are the UTF-8 form of one accented letter. The escape ends there
    // because "m" is not a hexadecimal digit.
    file.write("[extensions]\nSTART_ACTION=D\xc3\xa9marrer {APPNAME}\n");
    file.close();
    QFile other(withoutGroup);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("[general]\nSTART_ACTION=Starten {APPNAME}\n");
    other.close();

    EXPECT_EQ(Translations(withGroup).translatedText("START_ACTION", "Start {APPNAME}"), QString::fromUtf8("D\xc3\xa9marrer {APPNAME}"));
    EXPECT_EQ(Translations(withGroup).translatedText("GETLINK_ACTION", "Get link"), QStringLiteral("Get link"));
    // The key exists in this file, but under another group, so the English default is used.
    EXPECT_EQ(Translations(withoutGroup).translatedText("START_ACTION", "Start {APPNAME}"), QStringLiteral("Start {APPNAME}"));
    EXPECT_EQ(Translations(dir.filePath("missing.ini")).translatedText("START_ACTION", "Start"), QStringLiteral("Start"));

    const QStringList languages {"en", "de", "fr"};
    // The region is dropped to match "fr". A language that is not in the list gives the last
    // argument, unless the third one names a listed language, as "de" does for "C".
    EXPECT_EQ(getLanguage("fr_FR", languages, "", "en"), QStringLiteral("fr"));
    EXPECT_EQ(getLanguage("de", languages, "", "en"), QStringLiteral("de"));
    EXPECT_EQ(getLanguage("ja_JP", languages, "", "en"), QStringLiteral("en"));
    EXPECT_EQ(getLanguage("C", languages, "de", "en"), QStringLiteral("de"));
}

} // namespace

namespace {

// Global because Qt takes a plain function as message handler, which cannot capture a local list.
QStringList g_warnings;
void recordWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
}

} // namespace

TEST(MainAppProgram, TheBuildsProgramIsFoundBesideTheModuleAndAMissingOneIsLogged)
{
    const QString programFolder = programFiles() + QStringLiteral("/") + brand()->getApplicationName();
    const QStringList candidates = mainAppCandidates();
    ASSERT_GE(candidates.size(), 2);
    EXPECT_EQ(candidates.front(), programFolder + QStringLiteral("/deskapp"));
    // These tests are a program of the build: "../bin/" of their folder is the build's program.
    EXPECT_EQ(QFileInfo(candidates.at(1)).canonicalFilePath(), QFileInfo(QStringLiteral(DESKAPP_PATH)).canonicalFilePath());
    // A candidate that does not exist is skipped and the next one is taken.
    EXPECT_EQ(findMainAppProgram({programFolder + QStringLiteral("/missing"), QStringLiteral(DESKAPP_PATH)}),
              QFileInfo(QStringLiteral(DESKAPP_PATH)).absoluteFilePath());

    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    // A folder or a file that is not executable is no program either.
    const QString missing = findMainAppProgram({programFolder, programFolder + QStringLiteral("/i18n/en.ini")});
    // Restored before the checks, since a failing ASSERT leaves the test and would keep the
    // recorder installed for later tests.
    qInstallMessageHandler(previous);
    EXPECT_EQ(missing, QString());
    // One warning covers the whole search, not one for each rejected candidate.
    ASSERT_EQ(g_warnings.size(), 1);
    EXPECT_TRUE(g_warnings.front().contains(QStringLiteral("Acme Box: the desktop application was not found")))
        << g_warnings.front().toStdString();
    EXPECT_TRUE(g_warnings.front().contains(programFolder + QStringLiteral("/i18n/en.ini")));
}
