#include "sync/store/HeldServerFileRecord.h"

#include <mutex>
#include <unordered_set>

namespace Sync {

namespace {

constexpr char kGuidMark = '\x01';
constexpr char kEtagMark = '\x02';
// Addresses that share no pattern (a server that signs each one) are kept as they are.
constexpr std::size_t kMaxPatterns = 256;

/// The address with its last occurrence of etag, then the last of guid before it, replaced by
/// a mark; "" when the address cannot be told apart from its marks.
std::string patternOf(const std::string &address, const std::string &guid, const std::string &etag)
{
    const auto marked = [](const std::string &text) {
        return text.find(kGuidMark) != std::string::npos || text.find(kEtagMark) != std::string::npos;
    };
    if (address.empty() || marked(address) || marked(guid) || marked(etag))
        return std::string();
    std::string pattern = address;
    if (!etag.empty()) {
        const std::size_t at = pattern.rfind(etag);
        if (at != std::string::npos)
            pattern.replace(at, etag.size(), 1, kEtagMark);
    }
    if (!guid.empty()) {
        const std::size_t at = pattern.rfind(guid);
        if (at != std::string::npos)
            pattern.replace(at, guid.size(), 1, kGuidMark);
    }
    return pattern;
}

/// The one copy of pattern; null once there are kMaxPatterns others.
const std::string *sharedPattern(std::string pattern)
{
    static std::mutex lock;
    static std::unordered_set<std::string> patterns;
    std::lock_guard<std::mutex> guard(lock);
    const auto found = patterns.find(pattern);
    if (found != patterns.end())
        return &*found;
    if (patterns.size() >= kMaxPatterns)
        return nullptr;
    return &*patterns.insert(std::move(pattern)).first;
}

} // namespace

std::unique_ptr<Nembrik::DVSyncItemInfo>
HeldServerFileRecord::hold(std::unique_ptr<Nembrik::DVSyncItemInfo> record)
{
    if (!record || !record->hasProperty("remote_item_url"))
        return record;
    std::string shape =
        patternOf(record->getStoredRemoteItemUrl(), record->getGuid(), record->getRemoteItemEtag());
    const std::string *pattern = shape.empty() ? nullptr : sharedPattern(std::move(shape));
    if (pattern == nullptr)
        return record;
    // Emptied first, so that the copy's block has no room for it.
    record->setRemoteItemUrl(std::string());
    return std::unique_ptr<Nembrik::DVSyncItemInfo>(new HeldServerFileRecord(*record, pattern));
}

std::string HeldServerFileRecord::getStoredRemoteItemUrl() const
{
    std::string address = *m_pattern;
    const std::size_t etagAt = address.find(kEtagMark);
    if (etagAt != std::string::npos)
        address.replace(etagAt, 1, getRemoteItemEtag());
    const std::size_t guidAt = address.find(kGuidMark);
    if (guidAt != std::string::npos)
        address.replace(guidAt, 1, getGuid());
    return address;
}

void HeldServerFileRecord::dump(std::ostream &out) const
{
    std::unique_ptr<Nembrik::DVSyncItemInfo>(clone())->dump(out);
}

} // namespace Sync
