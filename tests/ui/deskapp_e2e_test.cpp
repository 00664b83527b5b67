// The tray program end to end: deskapp, its sync process and the stand-in service as real
// processes, with a tray host on the test's display.

#if defined(DESKAPP_PATH) && defined(DEMO_LOGIN_PATH)

#include "standin/StandinService.h"
#include "TestEnvironment.h"
#include "app/common/BrandingInterface.h"
#include "ui/ForeignWindows.h"
#include "ui/ModalDriver.h"
#include "ui/TrayHost.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char *kUser = "alice";
constexpr const char *kPassword = "pa55word";
constexpr int kWaitMs = 120000;

// deskapp's own home and session folders, and how to start it and read its log.
class DeskappProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        const QString home = m_home.path();
        for (const char *folder : {"/.config", "/.local/share", "/.cache", "/runtime"})
            ASSERT_TRUE(QDir().mkpath(home + folder));
        QFile::setPermissions(home + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove("NEMBRIK_REGISTRY_ROOT");
        m_env.insert("HOME", home);
        m_env.insert("XDG_CONFIG_HOME", home + "/.config");
        m_env.insert("XDG_DATA_HOME", home + "/.local/share");
        m_env.insert("XDG_CACHE_HOME", home + "/.cache");
        m_env.insert("XDG_RUNTIME_DIR", home + "/runtime");
    }

    void TearDown() override
    {
        if (m_app && m_app->state() != QProcess::NotRunning) {
            run({"--uninstall"});
            if (!m_app->waitForFinished(kWaitMs))
                m_app->kill();
            m_app->waitForFinished();
        }
    }

    void startApp(const QStringList &args = {}, const QString &program = DESKAPP_PATH)
    {
        m_app = std::make_unique<QProcess>();
        m_app->setProcessEnvironment(m_env);
        m_app->setProcessChannelMode(QProcess::ForwardedChannels);
        m_app->start(program, args);
        ASSERT_TRUE(m_app->waitForStarted());
    }

    QString homePath() const { return m_home.path(); }

    /// Starts a further instance and returns its exit code.
    int run(const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(DESKAPP_PATH, args);
        if (!p.waitForFinished(kWaitMs))
            return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    std::string appLog() const
    {
        QFile file(homePath() + "/.config/Acme/Box/logs/applog.txt");
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }
    int count(const std::string &text) const
    {
        const std::string log = appLog();
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }
    bool waitForLog(const std::string &text, int times = 1)
    {
        return UiTest::waitFor([&] { return count(text) >= times; }, kWaitMs);
    }

    std::unique_ptr<QProcess> m_app;
    QProcessEnvironment m_env;

private:
    QTemporaryDir m_home;
};

// With the stand-in service and a tray host.
class DeskappTest : public DeskappProcessTest
{
protected:
    void SetUp() override
    {
        DeskappProcessTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(service.start()) << service.error();
        service.addUser(kUser, kPassword);
        ASSERT_TRUE(m_tray.start()) << "trayer did not provide a system tray";
        m_env.insert("ACME_BRAND_SERVER_URL", QString::fromStdString(service.baseUrl()));
        root = homePath().toStdString() + "/Box";
    }

    void setRemotePollSeconds(int seconds) { m_env.insert("ACME_BRAND_REMOTE_POLL_SECS", QString::number(seconds)); }
    void setEnv(const QString &name, const QString &value) { m_env.insert(name, value); }

    void login()
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(DEMO_LOGIN_PATH, {QString::fromStdString(service.baseUrl()), kUser, kPassword,
                                  QString::fromStdString(root)});
        ASSERT_TRUE(p.waitForFinished(kWaitMs));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    void writeLocal(const std::string &name, const std::string &content)
    {
        QFile file(QString::fromStdString(root + "/" + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content.data(), static_cast<qint64>(content.size()));
    }
    std::string readLocal(const std::string &name) const
    {
        QFile file(QString::fromStdString(root + "/" + name));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<missing>");
    }
    /// The content of the service's file of that name in the root folder, or "<missing>".
    std::string remoteContent(const std::string &name)
    {
        const int64_t rootId = service.rootId(kUser);
        const auto state = service.state();
        for (const auto &file : state["files"])
            if (file["name"] == name && file["folder"].get<int64_t>() == rootId && file["trashed"].get<int64_t>() == 0
                && file["complete"].get<bool>())
                return service.content(std::to_string(file["id"].get<int64_t>()));
        return "<missing>";
    }
    bool waitForRemote(const std::string &name, const std::string &content)
    {
        return UiTest::waitFor([&] { return remoteContent(name) == content; }, kWaitMs);
    }

    void startLoggedIn()
    {
        login();
        startApp();
        ASSERT_TRUE(waitForLog("Refresh completed with status: Success")) << appLog();
    }

    standin::StandinService service;
    std::string root;

private:
    TrayHost m_tray;
};

} // namespace

TEST_F(DeskappTest, LocalEditsAndRemoteChangesSyncWithoutAClick)
{
    setRemotePollSeconds(1);
    startLoggedIn();
    writeLocal("local.txt", "written here\n");
    EXPECT_TRUE(waitForRemote("local.txt", "written here\n")) << appLog();

    service.addFile("remote.txt", "written elsewhere\n", service.rootId(kUser), kUser);
    EXPECT_TRUE(UiTest::waitFor([&] { return readLocal("remote.txt") == "written elsewhere\n"; }, kWaitMs))
        << appLog();
}

TEST_F(DeskappTest, LocalChangesDuringAPassAreReplayedAfterIt)
{
    setRemotePollSeconds(3600); // no pass from remote polling
    startLoggedIn();
    // The next upload waits at the service, so the pass is still running when b.txt is written.
    service.injectDelay("/sapi/upload/*", "save", 5000);
    writeLocal("a.txt", "first\n");
    ASSERT_TRUE(waitForLog("Notify uploading item")) << appLog();
    writeLocal("b.txt", "second\n");
    EXPECT_TRUE(waitForRemote("a.txt", "first\n")) << appLog();
    EXPECT_TRUE(waitForRemote("b.txt", "second\n")) << appLog();
    // The held change started its own pass at the end of the one it was found in.
    const std::string log = appLog();
    const size_t passEnd = log.find("Refresh completed with status: Success", log.find("Notify uploading item"));
    ASSERT_NE(passEnd, std::string::npos) << log;
    const size_t held = log.find("Request sync", passEnd);
    EXPECT_NE(held, std::string::npos) << log;
}

TEST_F(DeskappTest, QuitDuringAPassCancelsItAndEnds)
{
    setRemotePollSeconds(3600);
    startLoggedIn();
    service.injectDelay("/sapi/upload/*", "save", 300000);
    writeLocal("slow.txt", "stuck at the service\n");
    ASSERT_TRUE(waitForLog("Notify uploading item")) << appLog();

    EXPECT_EQ(run({"--uninstall"}), 0);
    ASSERT_TRUE(m_app->waitForFinished(kWaitMs)) << appLog();
    EXPECT_EQ(m_app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app->exitCode(), 0);
    const std::string log = appLog();
    const size_t closing = log.find("Closing app...");
    ASSERT_NE(closing, std::string::npos) << log;
    EXPECT_NE(log.find("Cancel refresh request", closing), std::string::npos) << log;
    EXPECT_NE(log.find("Refresh completed with status:", closing), std::string::npos) << log;
}

TEST_F(DeskappTest, SecondStartReachesTheRunningInstance)
{
    startLoggedIn();
    EXPECT_EQ(run({}), 0);
    // Logged in: the running instance opens the root folder; the second one wrote no banner.
    EXPECT_TRUE(waitForLog("Opening root folder path")) << appLog();
    EXPECT_EQ(count(std::string(56, '*')), 1);

    EXPECT_EQ(run({"--uninstall"}), 0);
    ASSERT_TRUE(m_app->waitForFinished(kWaitMs)) << appLog();
    EXPECT_EQ(m_app->exitCode(), 0);
    EXPECT_NE(appLog().find("Closing app..."), std::string::npos);
}

TEST_F(DeskappTest, UninstallArgumentWithNoInstanceRunningStartsNormally)
{
    login();
    startApp({"--uninstall"});
    EXPECT_TRUE(waitForLog("Refresh completed with status: Success")) << appLog();
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

TEST_F(DeskappTest, WebLoginBrandOpensTheWebLoginWindow)
{
    setEnv("ACME_BRAND_AUTH_TYPE", "oauth2");
    // No GPU under Xvfb. The engine's sandbox is the program's own business (CI runs as root).
    m_env.remove("QTWEBENGINE_DISABLE_SANDBOX");
    setEnv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    startApp();
    // Logged out: the login window's browser asks the brand's authorization page of the service.
    EXPECT_TRUE(UiTest::waitFor([&] { return service.requestLog().find("/oauth2/authorize") != std::string::npos; },
                                kWaitMs))
        << service.requestLog() << appLog();
    EXPECT_EQ(count("Web login is not available"), 0) << appLog();
    EXPECT_EQ(count("Opening login dialog"), 1) << appLog();
    EXPECT_EQ(count("the web login's browser engine runs without its sandbox"), ::geteuid() == 0 ? 1 : 0) << appLog();

    // The window has the program's name as its title, and stays (the engine did not end the program).
    ForeignWindows display;
    ASSERT_TRUE(display.isConnected());
    std::vector<ForeignWindows::Window> windows;
    ASSERT_TRUE(UiTest::waitFor([&] {
        windows = display.visibleWindowsOf(m_app->processId());
        return windows.size() == 1 && windows.front().title == "Box";
    }, kWaitMs)) << (windows.empty() ? std::string("no window") : windows.front().title.toStdString());
    EXPECT_EQ(m_app->state(), QProcess::Running);
    // The screenshot once the page is drawn: its button's text is the only dark ink on it.
    QImage shot;
    UiTest::waitFor([&] {
        shot = display.grab(windows.front().id);
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) < 64)
                    return true;
        return false;
    }, kWaitMs);
    shot.save(QString(TEST_ARTIFACT_DIR) + "/web-login-window.png");
}

namespace {

// Start-ups that end before the tray icon: the program shows one critical box, which the test
// closes as a window manager would, and exits.
class DeskappStartTest : public DeskappProcessTest
{
protected:
    struct Ending
    {
        size_t boxes = 0;
        QString boxTitle;
        int exitCode = -1;
    };

    /// More than one colour: the window has been painted.
    static bool painted(const QImage &image)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != image.pixel(0, 0))
                    return true;
        return false;
    }

    /// Waits for the box, saves its screenshot as name, closes it and waits for the exit.
    Ending closeBoxAndWait(const QString &screenshotName)
    {
        Ending end;
        ForeignWindows display;
        EXPECT_TRUE(display.isConnected());
        const qint64 pid = m_app->processId();
        std::vector<ForeignWindows::Window> windows;
        QImage shot;
        // Shown and painted (the box's text is not readable through the display: the screenshot
        // shows it).
        UiTest::waitFor([&] {
            windows = display.visibleWindowsOf(pid);
            if (!windows.empty())
                shot = display.grab(windows.front().id);
            return painted(shot) || m_app->state() == QProcess::NotRunning;
        }, kWaitMs);
        end.boxes = windows.size();
        if (!windows.empty()) {
            end.boxTitle = windows.front().title;
            QDir().mkpath(TEST_ARTIFACT_DIR);
            shot.save(QString(TEST_ARTIFACT_DIR) + "/" + screenshotName + ".png");
            EXPECT_TRUE(display.requestClose(windows.front().id));
        }
        if (m_app->waitForFinished(kWaitMs) && m_app->exitStatus() == QProcess::NormalExit)
            end.exitCode = m_app->exitCode();
        if (m_app->state() != QProcess::NotRunning) {
            m_app->kill();
            m_app->waitForFinished();
        }
        return end;
    }
};

} // namespace

TEST_F(DeskappStartTest, WithoutABrandingPluginItEndsWithOne)
{
    struct Case
    {
        const char *name;
        std::function<bool(QDir &)> prepare;
    } cases[] = {
        {"empty brand folder", [](QDir &dir) { return dir.mkdir("brand"); }},
        {"brand folder without a plug-in",
         [](QDir &dir) {
             QFile notAPlugin(dir.filePath("brand/libnotabrand.so"));
             return dir.mkdir("brand") && notAPlugin.open(QIODevice::WriteOnly) && notAPlugin.write("text") == 4;
         }},
        // The program folder itself is searched then: only the program lies there.
        {"no brand folder", [](QDir &) { return true; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QDir dir(folder.path());
        const QString program = dir.filePath("deskapp");
        ASSERT_TRUE(QFile::copy(DESKAPP_PATH, program));
        ASSERT_TRUE(c.prepare(dir));
        startApp({}, program);
        const Ending end = closeBoxAndWait("deskapp-no-brand-box");
        EXPECT_EQ(end.boxes, 1u);
        EXPECT_EQ(end.boxTitle, "deskapp"); // no brand: the program's own name
        EXPECT_EQ(end.exitCode, 1);
        EXPECT_EQ(appLog(), ""); // it ended before logging was set up
    }
}

TEST_F(DeskappStartTest, WithoutATrayHostItEndsWithOne)
{
    // The tray tests hold the display's one tray one at a time, this one among them; a tray
    // host that a test before ended may take a moment to leave the display.
    ASSERT_TRUE(UiTest::waitFor([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, kWaitMs));
    startApp();
    const Ending end = closeBoxAndWait("deskapp-no-tray-box");
    EXPECT_EQ(end.boxes, 1u);
    EXPECT_EQ(end.boxTitle, TestEnvironment::brand()->getApplicationName());
    EXPECT_EQ(end.exitCode, 1);
    // Up to the tray check and no further: the banner, no controller.
    EXPECT_EQ(count(std::string(56, '*')), 1) << appLog();
    EXPECT_EQ(count("Opening login dialog"), 0) << appLog();
}

#endif
