/*
 * Turns a receipt's version and download path into one package location under the cache folder,
 * and tells whether the file there has the expected size. The constructor checks both texts before
 * joining them into a path; if either is refused, the package path stays empty, which the later
 * queries read as "no package". The spool root is set in both cases, so the spool can be removed
 * even for a refused receipt.
 */
#include "components/upgradeManager/UpdatePackageSpoolManager.h"

#include "core/ClientConfig.h"
#include "utils/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <limits>

#include <sys/stat.h>

namespace {
// mkpath also succeeds for a folder that is already there, so an existing one is set back to 0700
// too. A failure is only logged and leaves the package path set.
void createFolder(const std::string &path)
{
    if (!QDir().mkpath(QString::fromStdString(path))) {
        LOG(ERROR) << "Error creating upgrade package spool folder " << path;
        return;
    }
    ::chmod(path.c_str(), 0700);
}
} // namespace

UpdatePackageSpoolManager::UpdatePackageSpoolManager(ClientConfig &config, const UpdateCheckReceipt &receipt)
    : m_receipt(receipt), m_spoolRoot(config.getCacheFolder() + "/updates_spool")
{
    const std::string name = packageFileName(receipt.downloadPath);
    if (!isSafeVersion(receipt.version) || !isSafeFileName(name))
        return;
    m_packagePath = m_spoolRoot + "/" + receipt.version + "/" + name;
    createFolder(m_spoolRoot);
    createFolder(m_spoolRoot + "/" + receipt.version);
}

bool UpdatePackageSpoolManager::isSafeVersion(const std::string &version)
{
    // Dotted decimal numbers without leading zeros, each within int: exactly what QVersionNumber
    // reads whole and writes back.
    if (version.empty() || version.size() > 64)
        return false;
    size_t start = 0;
    while (true) {
        const size_t dot = version.find('.', start);
        const std::string segment = version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (segment.empty() || segment.find_first_not_of("0123456789") != std::string::npos ||
            (segment.size() > 1 && segment[0] == '0'))
            return false;
        // A segment longer than 2147483647 is too big, and digit strings of equal length sort in
        // number order, so "2147483648" is refused without a conversion that could overflow.
        const std::string intMax = std::to_string(std::numeric_limits<int>::max());
        if (segment.size() > intMax.size() || (segment.size() == intMax.size() && segment > intMax))
            return false;
        if (dot == std::string::npos)
            return true;
        // A trailing dot, as in "31.", leaves an empty last segment, which the next round refuses.
        start = dot + 1;
    }
}

bool UpdatePackageSpoolManager::isSafeFileName(const std::string &name)
{
    // "." and ".." consist of allowed characters, so the loop below would let them through.
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-' || c == '+' || c == ' ';
        if (!plain)
            return false;
    }
    return true;
}

std::string UpdatePackageSpoolManager::packageFileName(const std::string &downloadPath)
{
    // "a/b/setup.exe" gives "setup.exe"; a path ending in "/" gives an empty name, which
    // isSafeFileName refuses.
    const size_t slash = downloadPath.rfind('/');
    return slash == std::string::npos ? downloadPath : downloadPath.substr(slash + 1);
}

int64_t UpdatePackageSpoolManager::expectedSize() const
{
    const char *text = m_receipt.size.c_str();
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would look
    // like a failure here.
    errno = 0;
    // Base 0 reads "0x10" as 16 and "010" as 8. Text after the number is ignored, and "-5" comes
    // back as -5, hence the >= 0 test in isPackageReady.
    const long long value = std::strtoll(text, &end, 0);
    if (end == text || errno == ERANGE)
        return -1;
    return value;
}

bool UpdatePackageSpoolManager::isPackageReady() const
{
    if (m_packagePath.empty())
        return false;
    const QFileInfo file(QString::fromStdString(m_packagePath));
    return file.isFile() && expectedSize() >= 0 && file.size() == expectedSize();
}

bool UpdatePackageSpoolManager::removeSpoolFolder() const
{
    // This removes the folders of all versions. Only the constructor creates them again, so
    // packagePath() then points into a missing folder.
    QDir root(QString::fromStdString(m_spoolRoot));
    if (!root.exists())
        return true;
    return root.removeRecursively();
}
