#include "sync/LocalSyncItem.h"

#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace Sync {

namespace {

/// MD5 of a file's content as lower-case hex, streamed in 1 MiB chunks; "" on failure.
std::string md5OfFile(const std::string &path)
{
    std::unique_ptr<FILE, int (*)(FILE *)> file(
        path.empty() ? nullptr : Nembrik::FileSystem::openInputFile(path, "rb"), &std::fclose);
    if (!file) {
        LOG(ERROR) << "Sync::LocalSyncItem::getChecksum: Cannot open file to generate md5 for a "
                      "file: "
                   << Nembrik::LogUtils::obfuscatePath(path);
        return std::string();
    }
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) == 1;
    std::vector<unsigned char> buffer(1 << 20);
    while (ok) {
        const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (read > 0)
            ok = EVP_DigestUpdate(context.get(), buffer.data(), read) == 1;
        if (read < buffer.size()) {
            ok = ok && !std::ferror(file.get());
            break;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ok = ok && EVP_DigestFinal_ex(context.get(), digest, &length) == 1;
    if (!ok) {
        LOG(ERROR) << "Sync::LocalSyncItem::getChecksum: Cannot generate md5 for a file: "
                   << Nembrik::LogUtils::obfuscatePath(path);
        return std::string();
    }
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 0x0f]);
    }
    return text;
}

} // namespace

std::string LocalSyncItem::getLuid() const
{
    if (!m_luid.empty())
        return m_luid;
    std::string luid;
    const bool found = isFolder() ? Nembrik::FileSystem::getFolderLuid(m_path, luid)
                                  : Nembrik::FileSystem::getFileLuid(m_path, luid);
    if (!found || luid.empty()) {
        LOG(WARNING) << "Cannot get luid for item: " << Nembrik::LogUtils::obfuscatePath(m_path);
        return std::string();
    }
    m_luid = luid;
    return m_luid;
}

std::string LocalSyncItem::getChecksum() const
{
    if (!m_checksum.empty() || isFolder())
        return m_checksum;
    m_checksum = md5OfFile(m_path);
    return m_checksum;
}

std::unique_ptr<LocalSyncItem> LocalSyncItem::clone() const
{
    return std::unique_ptr<LocalSyncItem>(new LocalSyncItem(*this));
}

} // namespace Sync
