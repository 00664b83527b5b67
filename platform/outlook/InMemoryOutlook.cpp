/*
 * Wraps a tree of plain folder records in the chain of automation objects: connect gives an
 * application, that gives a session, and from there collections and folders alternate down the
 * tree. The wrappers hold references to the InMemoryOutlook that made them and to its records, so
 * it must outlive them. Calls are counted in that shared owner, whichever wrapper they come
 * through.
 */
#include "platform/outlook/InMemoryOutlook.h"

namespace Nembrik {
namespace Outlook {

namespace {

void fillPaths(std::vector<InMemoryOutlook::Folder> &folders, const std::string &parentPath)
{
    for (InMemoryOutlook::Folder &folder : folders) {
        // A path given in the literal is kept, and the children build on it. With the parent path
        // "\" a store "A" becomes "\\A", and its child "B" becomes "\\A\B".
        if (folder.path.empty())
            folder.path = parentPath + "\\" + folder.name;
        fillPaths(folder.folders, folder.path);
    }
}

class MemoryFolders : public OutlookFolders
{
public:
    MemoryFolders(InMemoryOutlook &owner, const std::vector<InMemoryOutlook::Folder> &folders)
        : m_owner(owner), m_folders(folders)
    {
    }
    int count() const override { return static_cast<int>(m_folders.size()); }
    std::unique_ptr<OutlookFolderObj> item(int index) const override;

private:
    InMemoryOutlook &m_owner;
    const std::vector<InMemoryOutlook::Folder> &m_folders;
};

class MemoryFolder : public OutlookFolderObj
{
public:
    MemoryFolder(InMemoryOutlook &owner, const InMemoryOutlook::Folder &folder) : m_owner(owner), m_folder(folder) {}
    std::string name() const override { return m_folder.name; }
    std::string folderPath() const override { return m_folder.path; }
    int defaultItemType() const override { return m_folder.defaultItemType; }
    std::unique_ptr<OutlookFolders> folders() const override
    {
        return std::make_unique<MemoryFolders>(m_owner, m_folder.folders);
    }

private:
    InMemoryOutlook &m_owner;
    const InMemoryOutlook::Folder &m_folder;
};

std::unique_ptr<OutlookFolderObj> MemoryFolders::item(int index) const
{
    // Counted before the range check, so a call with a bad index also moves the count on and can
    // be the one that throws.
    m_owner.countItemCall();
    if (index < 1 || index > count())
        return nullptr;
    return std::make_unique<MemoryFolder>(m_owner, m_folders[static_cast<std::size_t>(index - 1)]);
}

class MemorySession : public OutlookSession
{
public:
    explicit MemorySession(InMemoryOutlook &owner) : m_owner(owner) {}
    void logon() override { m_owner.countLogon(); }
    void logoff() override { m_owner.countLogoff(); }
    std::unique_ptr<OutlookFolders> folders() const override
    {
        return std::make_unique<MemoryFolders>(m_owner, m_owner.stores());
    }
    std::unique_ptr<OutlookFolderObj> defaultFolder(int kind) const override
    {
        if (kind != 10 || m_owner.defaultContactsPath().empty())
            return nullptr;
        m_default.name = "Contacts";
        m_default.defaultItemType = InMemoryOutlook::kContactItems;
        m_default.path = m_owner.defaultContactsPath();
        return std::make_unique<MemoryFolder>(m_owner, m_default);
    }

private:
    InMemoryOutlook &m_owner;
    // A member and not a local, because the MemoryFolder given out by defaultFolder refers to it:
    // that folder is valid only while this session lives.
    mutable InMemoryOutlook::Folder m_default;
};

class MemoryApp : public OutlookApp
{
public:
    explicit MemoryApp(InMemoryOutlook &owner) : m_owner(owner) {}
    std::unique_ptr<OutlookSession> session() override { return std::make_unique<MemorySession>(m_owner); }

private:
    InMemoryOutlook &m_owner;
};

} // namespace

InMemoryOutlook::InMemoryOutlook(std::vector<Folder> stores, std::string defaultContactsPath)
    : m_stores(std::move(stores)), m_defaultContactsPath(std::move(defaultContactsPath))
{
    fillPaths(m_stores, "\\");
}

void InMemoryOutlook::throwAtItem(int n)
{
    // Counting restarts here, so n is relative to this call: after throwAtItem(2) the next item()
    // succeeds and the one after it throws.
    m_itemCalls = 0;
    m_throwAt = n;
}

void InMemoryOutlook::countItemCall()
{
    const int call = ++m_itemCalls;
    // Equality makes the failure happen once; later calls succeed again.
    if (m_throwAt > 0 && call == m_throwAt)
        throw OutlookError("item read failed");
}

std::unique_ptr<OutlookApp> InMemoryOutlook::connect()
{
    // Attempts are counted, including those that find the application unreachable.
    ++m_connects;
    if (m_unreachable)
        return nullptr;
    return std::make_unique<MemoryApp>(*this);
}

} // namespace Outlook
} // namespace Nembrik
