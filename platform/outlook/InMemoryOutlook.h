#pragma once

// An object model held in memory, for tests: a folder tree given as a literal, a default contacts
// folder, switches for an unreachable application and for a failure at the Nth folder read, and
// counts of the calls that matter. Safe to use from several threads.

#include "platform/outlook/OutlookAutomation.h"

#include <atomic>
#include <string>
#include <vector>

namespace Nembrik {
namespace Outlook {

class InMemoryOutlook : public OutlookAutomation
{
public:
    static constexpr int kMailItems = 0;
    static constexpr int kContactItems = 2;

    struct Folder {
        std::string name;
        int defaultItemType = kMailItems;
        std::vector<Folder> folders;
        /// Derived from the names when empty: "\\store" and "\\store\child".
        std::string path;
    };

    /// stores are the top-level folders; defaultContactsPath is what defaultFolder(10) reports
    /// ("" gives no default folder).
    InMemoryOutlook(std::vector<Folder> stores, std::string defaultContactsPath);

    /// connect() gives null while set.
    void setUnreachable(bool unreachable) { m_unreachable = unreachable; }
    /// The Nth item() call from now on (1-based) throws OutlookError; 0 switches it off.
    void throwAtItem(int n);

    int connectCount() const { return m_connects; }
    int logonCount() const { return m_logons; }
    int logoffCount() const { return m_logoffs; }

    std::unique_ptr<OutlookApp> connect() override;

    /// Counts an item() call and throws when it is the one asked for.
    void countItemCall();

    const std::vector<Folder> &stores() const { return m_stores; }
    const std::string &defaultContactsPath() const { return m_defaultContactsPath; }
    void countLogon() { ++m_logons; }
    void countLogoff() { ++m_logoffs; }

private:
    std::vector<Folder> m_stores;
    std::string m_defaultContactsPath;
    std::atomic<bool> m_unreachable{false};
    std::atomic<int> m_throwAt{0};
    std::atomic<int> m_itemCalls{0};
    std::atomic<int> m_connects{0};
    std::atomic<int> m_logons{0};
    std::atomic<int> m_logoffs{0};
};

} // namespace Outlook
} // namespace Nembrik
