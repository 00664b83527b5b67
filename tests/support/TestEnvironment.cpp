#include "TestEnvironment.h"

#include "app/common/BrandingInterface.h"
#include "utils/Logging.h"

#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {
std::unique_ptr<QTemporaryDir> g_home;
std::string g_logFile;

void setEnv(const char *name, const QString &value)
{
    ::setenv(name, value.toUtf8().constData(), 1);
}
} // namespace

void TestEnvironment::setUp(const char *programName)
{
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
