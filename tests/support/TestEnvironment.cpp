#include "TestEnvironment.h"

#include "app/common/BrandingInterface.h"
#include "utils/Logging.h"

#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace {
std::unique_ptr<QTemporaryDir> g_home;
std::string g_logFile;

void setEnv(const char *name, const QString &value)
{
    ::setenv(name, value.toUtf8().constData(), 1);
}

const char *const kGuardedGroupVariable = "NEMBRIK_TEST_PROCESS_GROUP";

/*
 * Makes every child of this test process (services, helper programs, tray hosts, the programs
 * under test, and their children) end when this process ends, however it ends: a crash, an
 * abort, a timeout's SIGKILL. This process leads a process group, which children inherit; a
 * guard process outside the group waits on a pipe whose writing end only this process holds
 * (close-on-exec), and when the pipe ends, sends the group SIGTERM and, after 2 s, SIGKILL.
 * A test program started by a guarded test stays in that test's group.
 */
void guardChildren()
{
    const char *guarded = std::getenv(kGuardedGroupVariable);
    if (guarded && std::atol(guarded) == long(::getpgrp()))
        return;
    if (::getpgrp() != ::getpid() && ::setpgid(0, 0) != 0)
        return; // a session leader keeps its group; nothing to guard it with
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    const pid_t group = ::getpgrp();
    const pid_t guard = ::fork();
    if (guard == 0) {
        ::setpgid(0, 0);
        for (int fd = 0; fd < 1024; ++fd)
            if (fd != ends[0])
                ::close(fd); // holds no output pipe of the test runner open
        char byte;
        while (::read(ends[0], &byte, 1) != 0 && errno == EINTR) {
        }
        ::kill(-group, SIGTERM);
        const timespec step{0, 20 * 1000 * 1000};
        for (int i = 0; i < 100 && ::kill(-group, 0) == 0; ++i)
            ::nanosleep(&step, nullptr);
        ::kill(-group, SIGKILL);
        ::_exit(0);
    }
    ::close(ends[0]);
    if (guard < 0) {
        ::close(ends[1]);
        return;
    }
    ::setenv(kGuardedGroupVariable, std::to_string(group).c_str(), 1); // ends[1] stays open until exit
}
} // namespace

void TestEnvironment::setUp(const char *programName)
{
    guardChildren();
    g_home = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/deskclient-test-XXXXXX"));
    const QString home = g_home->path();
    for (const char *sub : {".config", ".local/share", ".cache", "runtime"})
        QDir().mkpath(home + QLatin1Char('/') + QLatin1String(sub));
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setEnv("HOME", home);
    setEnv("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    setEnv("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    setEnv("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    setEnv("XDG_RUNTIME_DIR", home + QStringLiteral("/runtime"));

    QDir().mkpath(home + QStringLiteral("/logs"));
    g_logFile = (home + QStringLiteral("/logs/") + QLatin1String(programName) + QStringLiteral(".log")).toStdString();
    configureLogging(g_logFile);
    setLogDebugEnabled(true);
}

void TestEnvironment::tearDown()
{
    g_home.reset();
}

std::string TestEnvironment::homeDir()
{
    return g_home ? g_home->path().toStdString() : std::string();
}

std::string TestEnvironment::logFilePath()
{
    return g_logFile;
}

std::string TestEnvironment::readLog()
{
    el::Loggers::flushAll();
    QFile file(QString::fromStdString(g_logFile));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

const BrandingInterface *TestEnvironment::brand()
{
    static const BrandingInterface *instance = [] () -> const BrandingInterface * {
        QDir dir(QStringLiteral(TEST_BRAND_DIR));
        for (const QString &name : dir.entryList(QDir::Files)) {
            QPluginLoader loader(dir.absoluteFilePath(name));
            if (auto *brand = qobject_cast<BrandingInterface *>(loader.instance()))
                return brand;
        }
        return nullptr;
    }();
    return instance;
}

std::size_t TestEnvironment::logMark()
{
    return readLog().size();
}

std::string TestEnvironment::logSince(std::size_t mark)
{
    const std::string log = readLog();
    return mark < log.size() ? log.substr(mark) : std::string();
}

std::size_t TestEnvironment::logCount(std::size_t mark, const std::string &what)
{
    const std::string text = logSince(mark);
    std::size_t count = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++count;
    return count;
}

int TestEnvironment::lineCount(const std::string &text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}
