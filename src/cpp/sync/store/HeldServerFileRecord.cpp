#include "sync/store/HeldServerFileRecord.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace Sync {

namespace {

constexpr char kGuidMark = '\x01';
constexpr char kEtagMark = '\x02';
// Addresses that share no pattern (a server that signs each one) are kept as they are. A
// pattern's number fits the record's tag.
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

/// The patterns by number, never freed; read without the lock, added under it.
std::atomic<const std::string *> patterns[kMaxPatterns];
std::mutex patternsMutex;

/// The number of pattern among the shared ones; none once there are kMaxPatterns others.
std::optional<uint8_t> sharedPattern(std::string pattern)
{
    static std::unordered_map<std::string, uint8_t> numbers;
    std::lock_guard<std::mutex> guard(patternsMutex);
    const auto found = numbers.find(pattern);
    if (found != numbers.end())
        return found->second;
    if (numbers.size() >= kMaxPatterns)
        return std::nullopt;
    const auto number = static_cast<uint8_t>(numbers.size());
    patterns[number].store(new std::string(pattern), std::memory_order_release);
    numbers.emplace(std::move(pattern), number);
    return number;
}

} // namespace

std::unique_ptr<Nembrik::DVSyncItemInfo>
HeldServerFileRecord::hold(std::unique_ptr<Nembrik::DVSyncItemInfo> record)
{
    if (!record || !record->hasProperty("remote_item_url"))
        return record;
    std::string shape =
        patternOf(record->getStoredRemoteItemUrl(), record->getGuid(), record->getRemoteItemEtag());
    const std::optional<uint8_t> pattern =
        shape.empty() ? std::nullopt : sharedPattern(std::move(shape));
    if (!pattern)
        return record;
    // Emptied first, so that the copy's block has no room for it.
    record->setRemoteItemUrl(std::string());
    return std::unique_ptr<Nembrik::DVSyncItemInfo>(new HeldServerFileRecord(*record, *pattern));
}

std::string HeldServerFileRecord::getStoredRemoteItemUrl() const
{
    std::string address = *patterns[fieldsTag()].load(std::memory_order_acquire);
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
