#include "utils/LogUtils.h"

#include <QCryptographicHash>
#include <QByteArray>

#include <atomic>

namespace {
std::atomic<bool> g_obfuscate{true};

std::string md5Prefix(const std::string &part)
{
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromRawData(part.data(), int(part.size())),
                                                     QCryptographicHash::Md5).toHex();
    return std::string(hash.constData(), 10);
}

// The non-empty parts between the slashes, each as its hash prefix, joined by '/'.
std::string hashedParts(const std::string &folder)
{
    std::string shown;
    std::size_t start = 0;
    while (start < folder.size()) {
        std::size_t slash = folder.find('/', start);
        if (slash == std::string::npos)
            slash = folder.size();
        // Leading and doubled slashes produce empty parts, which are skipped: "/a//b/" gives two
        // hashes.
        if (slash > start) {
            if (!shown.empty())
                shown += '/';
            shown += md5Prefix(folder.substr(start, slash - start));
        }
        start = slash + 1;
    }
    return shown;
}
} // namespace

namespace Nembrik {

bool LogUtils::setObfuscationEnabled(bool enabled)
{
    // The exchange sets and reads in one step, so a caller can restore the previous setting later.
    return g_obfuscate.exchange(enabled);
}

bool LogUtils::isObfuscationEnabled()
{
    return g_obfuscate.load();
}

std::string LogUtils::obfuscatePath(const std::string &path)
{
    if (!g_obfuscate.load())
        return path;

    // Trailing slashes do not count as a part: for "a/b//" end becomes 3 and begin 2, leaving "b"
    // as the last part.
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
        --end;
    if (end == 0)
        return path;
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;

    // The files of one folder are logged one after another: the hashes of the folder part are
    // kept for the next call of the thread.
    thread_local std::string folder;
    thread_local std::string shownFolder;
    // Both strings must change together. A bare name has an empty folder part, which matches the
    // initially empty cache.
    if (folder.size() != begin || path.compare(0, begin, folder) != 0) {
        folder.assign(path, 0, begin);
        shownFolder = hashedParts(folder);
    }

    std::string last = path.substr(begin, end - begin);
    std::string suffix;
    // Only the text after the last dot stays readable: "report.tar.gz" becomes the hash of
    // "report.tar" followed by ".gz".
    const std::size_t dot = last.rfind('.');
    if (dot != std::string::npos) {
        suffix = last.substr(dot + 1);
        last.erase(dot);
    }
    std::string result;
    result.reserve(shownFolder.size() + 11 + suffix.size() + 1);
    result = shownFolder;
    if (!last.empty()) {
        if (!result.empty())
            result += '/';
        result += md5Prefix(last);
    }
    if (!suffix.empty()) {
        result += '.';
        result += suffix;
    }
    return result;
}

std::vector<std::string> LogUtils::obfuscatePaths(const std::vector<std::string> &paths)
{
    std::vector<std::string> result;
    result.reserve(paths.size());
    for (const std::string &path : paths)
        result.push_back(obfuscatePath(path));
    return result;
}

std::string LogUtils::maskSecret(const std::string &secret)
{
    // One X per character: UTF-8 continuation bytes do not count.
    std::size_t characters = 0;
    for (unsigned char c : secret)
        if ((c & 0xC0) != 0x80)
            ++characters;
    return std::string(characters, 'X');
}

} // namespace Nembrik
