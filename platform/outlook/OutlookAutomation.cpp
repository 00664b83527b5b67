/*
 * Keeps the process-wide backend behind a mutex and creates the default on first demand. Callers
 * share ownership, so a backend replaced by install lives until its last user lets go.
 */
#include "platform/outlook/OutlookAutomation.h"

#include <mutex>

namespace Nembrik {
namespace Outlook {

namespace {
std::mutex g_mutex;
std::shared_ptr<OutlookAutomation> g_installed;
} // namespace

std::shared_ptr<OutlookAutomation> OutlookAutomation::instance()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_installed)
        g_installed = std::make_shared<UnreachableOutlook>();
    return g_installed;
}

void OutlookAutomation::install(std::shared_ptr<OutlookAutomation> backend)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_installed = std::move(backend);
}

} // namespace Outlook
} // namespace Nembrik
