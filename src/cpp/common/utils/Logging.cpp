#include "utils/Logging.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

#include <sys/stat.h>

INITIALIZE_EASYLOGGINGPP

namespace {

// Rotation state. Touched only by the start-up setters and by rotateLogFile, which the logger
// calls inside its (serialised) write.
unsigned int g_maxBackups = 1;
int g_backupCount = 0;
bool g_backupsCounted = false;

// Bumped by configureLogging, which starts the time zone's field anew.
std::atomic<unsigned> g_zoneGeneration{0};

std::string timeZoneField(const el::LogMessage *)
{
    // The offset is read once per second of each logging thread, not for every line.
    thread_local std::time_t second = -1;
    thread_local unsigned generation = 0;
    thread_local char text[32];
    const std::time_t now = std::time(nullptr);
    const unsigned current = g_zoneGeneration.load(std::memory_order_relaxed);
    if (now != second || generation != current) {
        generation = current;
        std::tm local{};
        localtime_r(&now, &local);
        const long hours = local.tm_gmtoff / 3600;     // whole hours, truncated toward zero
        std::snprintf(text, sizeof text, "GMT %+2ld", hours);
        second = now;
    }
    return text;
}

bool fileExists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool isEmptyFile(const char *path)
{
    struct stat st;
    return ::stat(path, &st) != 0 || st.st_size == 0;
}

struct LogName {
    std::string dirAndBase;   // "<dir>/<base>"
    std::string suffix;       // ".<ext>" or ""

    std::string backup(int index) const { return dirAndBase + "_" + std::to_string(index) + suffix; }
};

LogName splitLogName(const std::string &fileName)
{
    const std::size_t slash = fileName.rfind('/');
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return {fileName, std::string()};
    return {fileName.substr(0, dot), fileName.substr(dot)};
}

} // namespace

void configureLogging(const std::string &logFilePath)
{
    el::Loggers::addFlag(el::LoggingFlag::StrictLogFileSizeCheck);
    el::Helpers::installCustomFormatSpecifier(el::CustomFormatSpecifier("%tzone", timeZoneField));
    ++g_zoneGeneration;

    el::Configurations conf;
    conf.setToDefault();
    conf.setGlobally(el::ConfigurationType::Enabled, "true");
    conf.setGlobally(el::ConfigurationType::ToFile, "true");
    conf.setGlobally(el::ConfigurationType::ToStandardOutput, "false");
    conf.setGlobally(el::ConfigurationType::Format, "%datetime %tzone [%level] %msg");
    conf.setGlobally(el::ConfigurationType::Filename, logFilePath);
    el::Loggers::setDefaultConfigurations(conf, true);

    el::Helpers::installPreRollOutCallback(rotateLogFile);
    g_maxBackups = 1;
    g_backupCount = 0;
    g_backupsCounted = false;
}

void setLogMaxFileSize(int bytes)
{
    el::Loggers::reconfigureAllLoggers(el::ConfigurationType::MaxLogFileSize, std::to_string(bytes));
}

void setLogMaxBackups(unsigned int count)
{
    g_maxBackups = count;
}

void setLogDebugEnabled(bool enabled)
{
    el::Loggers::reconfigureAllLoggers(el::Level::Debug, el::ConfigurationType::Enabled, enabled ? "true" : "false");
}

void rotateLogFile(const char *fileName, std::size_t)
{
    if (g_maxBackups == 0 || fileName == nullptr || *fileName == '\0')
        return;
    // A write that failed (a full disk) leaves the logger's stream without a size, which it
    // takes for a full log: an empty log is never rotated, so the kept ones are not pushed out.
    if (isEmptyFile(fileName))
        return;
    const LogName name = splitLogName(fileName);
    const int maxCount = static_cast<int>(g_maxBackups) - 1;

    // The count of backups is not kept between runs, and syncproc is a new process for every
    // pass: take the backups already on disk into account at the first rotation of a process.
    if (!g_backupsCounted) {
        g_backupsCounted = true;
        g_backupCount = 0;
        while (g_backupCount < maxCount && fileExists(name.backup(g_backupCount + 1)))
            ++g_backupCount;
    }

    // rename(2) replaces the target atomically, so a shift never loses a backup's content.
    for (int i = g_backupCount; i >= 1; --i)
        std::rename(name.backup(i).c_str(), name.backup(i + 1).c_str());
    // The logger reopens the log truncated right after this callback; moving it keeps every line.
    std::rename(fileName, name.backup(1).c_str());

    if (g_backupCount < maxCount)
        ++g_backupCount;
}
