#include "dovaris/DVStoreEntryTmpl.h"

#include <mutex>
#include <unordered_set>

namespace Nembrik {

const std::string *internFieldName(const std::string &name)
{
    static std::mutex lock;
    static auto *names = new std::unordered_set<std::string>();   // outlives every entry
    std::lock_guard<std::mutex> guard(lock);
    return &*names->insert(name).first;
}

} // namespace Nembrik
