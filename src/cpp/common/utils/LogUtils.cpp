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
} // namespace

namespace Nembrik {

bool LogUtils::setObfuscationEnabled(bool enabled)
{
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

    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            parts.emplace_back(path, start, end - start);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (parts.empty())
        return path;

    std::string suffix;
    std::string &last = parts.back();
    const std::size_t dot = last.rfind('.');
    if (dot != std::string::npos) {
        suffix = last.substr(dot + 1);
        last.erase(dot);
    }

    std::string result;
    result.reserve(parts.size() * 11 + suffix.size() + 1);
    for (const std::string &part : parts) {
        if (part.empty())
            continue;
        if (!result.empty())
            result += '/';
        result += md5Prefix(part);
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
