/*
 * Holds a process-wide table of root folders that only grows. share() fills the first free slot
 * under the mutex, while below(), root() and head() read the slots without it. Slot i is handed
 * out as number i + 1, which leaves 0 free to mean no root.
 */
#include "utils/SharedRoots.h"

#include <atomic>
#include <mutex>

namespace Nembrik {

namespace {

// Never freed: read without the lock, added under it. A root is kept with its "/" after it.
constexpr std::size_t kMaxRoots = 255;
std::atomic<const std::string *> roots[kMaxRoots];
std::atomic<const std::string *> heads[kMaxRoots];
std::mutex rootsMutex;

} // namespace

bool SharedRoots::share(const std::string &root)
{
    const std::size_t last = root.find_last_not_of('/');
    if (last == std::string::npos)
        return false;
    const std::string trimmed = root.substr(0, last + 1);
    std::lock_guard<std::mutex> lock(rootsMutex);
    for (std::size_t i = 0; i < kMaxRoots; ++i) {
        const std::string *known = roots[i].load(std::memory_order_acquire);
        // Slots fill from the front without gaps, so the first null one proves that the root is
        // not yet known.
        if (known == nullptr) {
            // The head first: a root is found only once both are there.
            heads[i].store(new std::string(trimmed + '/'), std::memory_order_release);
            // This release store pairs with the acquire load in below().
            roots[i].store(new std::string(trimmed), std::memory_order_release);
            return true;
        }
        if (*known == trimmed)
            return true;
    }
    return false;
}

uint8_t SharedRoots::below(std::string_view path)
{
    for (std::size_t i = 0; i < kMaxRoots; ++i) {
        const std::string *root = roots[i].load(std::memory_order_acquire);
        if (root == nullptr)
            break;
        // The size test comes first because it makes the index valid. With root "/a", "/a/" is too
        // short and "/a/b" matches.
        if (path.size() > root->size() + 1 && path[root->size()] == '/'
            && path.compare(0, root->size(), *root) == 0)
            return static_cast<uint8_t>(i + 1);
    }
    return 0;
}

const std::string &SharedRoots::root(uint8_t number)
{
    // Number 0 must not be passed: it would index in front of the table.
    return *roots[number - 1].load(std::memory_order_acquire);
}

std::string_view SharedRoots::head(uint8_t number)
{
    return *heads[number - 1].load(std::memory_order_acquire);
}

} // namespace Nembrik
