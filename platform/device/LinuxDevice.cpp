/*
 * Reads facts about the machine, user and process from system files and calls, and manages the
 * desktop entry that starts a program at login. The readers fall back to another source or to an
 * empty or zero result instead of raising an error. For autostart, execValue() is the one source
 * of the Exec text: setRegistered() writes it and isRegistered() compares the stored line with it,
 * so both must keep using the same escaping. The list of machine-id files is the only state shared
 * between calls, and a mutex guards it.
 */
#include "platform/device/LinuxDevice.h"

#include "platform/filesystem/FileSystemOS.h"
#include "utils/Logging.h"

#include <QDir>
#include <QFile>

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace Nembrik {

namespace {

std::mutex g_machineIdMutex;
std::vector<std::string> g_machineIdFiles;

// Returns a copy, so machineId() reads the files without holding the mutex.
std::vector<std::string> machineIdFiles()
{
    std::lock_guard<std::mutex> lock(g_machineIdMutex);
    if (g_machineIdFiles.empty())
        return {"/etc/machine-id", "/var/lib/dbus/machine-id"};
    return g_machineIdFiles;
}

bool isMachineId(const std::string &text)
{
    if (text.size() != 32)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// A relative or empty XDG_CONFIG_HOME is ignored, as the XDG rules ask. With HOME unset too, the
// result is "/.config".
std::string configHome()
{
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char *home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config";
}

bool hasControlCharacter(const std::string &text)
{
    for (const char c : text) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
        // count as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

/// The Exec value of the entry at path; "" when the file or the key is missing.
bool readExec(const std::string &path, std::string &exec)
{
    std::ifstream file(path);
    if (!file)
        return false;
    std::string line;
    bool inEntry = false;
    while (std::getline(file, line)) {
        if (!line.empty() && line[0] == '[') {
            // Any other group header clears the flag, so the Exec of a "[Desktop Action ...]"
            // group is not taken for the entry's own.
            inEntry = line == "[Desktop Entry]";
        } else if (inEntry && line.compare(0, 5, "Exec=") == 0) {
            // The text stays escaped as it is in the file, ready to compare with execValue().
            exec = line.substr(5);
            return true;
        }
    }
    return false;
}

} // namespace

std::string LinuxDevice::machineId()
{
    for (const std::string &path : machineIdFiles()) {
        std::ifstream file(path);
        std::string line;
        if (file && std::getline(file, line)) {
            while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t'))
                line.pop_back();
            // A file whose first line is no valid id is passed over, and the next one is tried.
            if (isMachineId(line))
                return line;
        }
    }
    return {};
}

void LinuxDevice::setMachineIdFiles(const std::vector<std::string> &files)
{
    std::lock_guard<std::mutex> lock(g_machineIdMutex);
    g_machineIdFiles = files;
}

std::string LinuxDevice::userName()
{
    // sysconf() answers -1 when the system names no limit; 16384 bytes are used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    passwd entry;
    passwd *result = nullptr;
    // getpwuid_r() can return 0 and still find no entry, which only the null result shows. The
    // name lies in buffer, so it is copied into the returned string before buffer goes.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result
        && result->pw_name && result->pw_name[0])
        return result->pw_name;
    if (const char *user = std::getenv("USER"); user && user[0])
        return user;
    return std::to_string(static_cast<unsigned long long>(geteuid()));
}

std::string LinuxDevice::hostName()
{
    // The zeroed array and the length one short keep a final NUL even if the name is cut.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

long long LinuxDevice::processMemoryKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    long long total = 0;
    while (std::getline(status, line)) {
        // The two figures are added: RssAnon of 1200 kB and VmSwap of 300 kB give 1500. If the
        // file cannot be opened, the loop does not run and the total stays 0.
        if (line.compare(0, 8, "RssAnon:") == 0 || line.compare(0, 7, "VmSwap:") == 0) {
            std::istringstream fields(line.substr(line.find(':') + 1));
            long long kb = 0;
            if (fields >> kb)
                total += kb;
        }
    }
    return total;
}

std::string LinuxDevice::programPath()
{
    char path[PATH_MAX + 1];
    const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0)
        return {};
    // readlink() writes no final NUL, so the length sets the end.
    return std::string(path, static_cast<size_t>(length));
}

std::string XdgAutostart::desktopFilePath(const std::string &appName)
{
    return configHome() + "/autostart/" + appName + ".desktop";
}

// Two layers of escaping meet here, the quoted argument's and the string value's. /opt/50%/app
// becomes /opt/50%%/app without quotes, since % is not a reserved character; /opt/My App/a$b
// becomes "/opt/My App/a\\$b" with them. A single backslash in the path comes out as four.
std::string XdgAutostart::execValue(const std::string &programPath)
{
    if (programPath.empty() || programPath[0] != '/' || hasControlCharacter(programPath))
        return {};
    static const std::string reserved = " \t\"'\\><~|&;$*?#()`";
    std::string exec;
    const bool quote = programPath.find_first_of(reserved) != std::string::npos;
    if (quote)
        exec += '"';
    for (const char c : programPath) {
        if (c == '%') {
            exec += "%%";
        } else if (quote && (c == '"' || c == '`' || c == '$')) {
            // The quoting backslash, itself escaped for the string value: \\" in the file.
            exec += "\\\\";
            exec += c;
        } else if (quote && c == '\\') {
            // Escaped for the quoted argument, then each backslash again for the string value.
            exec += "\\\\\\\\";
        } else {
            exec += c;
        }
    }
    if (quote)
        exec += '"';
    return exec;
}

// An entry left by a copy of the program at another path does not count as registered, because the
// whole Exec text must match.
bool XdgAutostart::isRegistered(const std::string &appName, const std::string &programPath)
{
    const std::string expected = execValue(programPath);
    std::string exec;
    return !appName.empty() && !expected.empty() && readExec(desktopFilePath(appName), exec)
           && exec == expected;
}

bool XdgAutostart::setRegistered(const std::string &appName, const std::string &programPath,
                                 bool enable)
{
    // A line break in the name would end the Name line and start another key in the entry.
    if (appName.empty() || hasControlCharacter(appName)) {
        LOG(ERROR) << "Nembrik::XdgAutostart::setRegistered: unusable application name";
        return false;
    }
    const QString path = QString::fromStdString(desktopFilePath(appName));
    if (!enable) {
        // Removing an entry that is already absent succeeds.
        if (QFile::exists(path) && !QFile::remove(path)) {
            LOG(ERROR) << "Nembrik::XdgAutostart::setRegistered: cannot remove the autostart entry";
            return false;
        }
        return true;
    }
    // Worked out before the folder is made, so an unusable path changes nothing on disk.
    const std::string exec = execValue(programPath);
    if (exec.empty()) {
        LOG(ERROR) << "Nembrik::XdgAutostart::setRegistered: program path unusable in an autostart entry";
        return false;
    }
    const QString folder = QString::fromStdString(configHome() + "/autostart");
    // mkpath() also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        LOG(ERROR) << "Nembrik::XdgAutostart::setRegistered: cannot create the autostart folder";
        return false;
    }
    const std::string content = "[Desktop Entry]\nType=Application\nName=" + appName
                                + "\nExec=" + exec + "\n";
    std::string reason;
    if (!FileSystemOS::replaceFileContent(path.toStdString(), content, reason)) {
        LOG(ERROR) << "Nembrik::XdgAutostart::setRegistered: cannot write the autostart entry - "
                   << reason;
        return false;
    }
    return true;
}

} // namespace Nembrik
