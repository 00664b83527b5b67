#pragma once

// Automation interface to the mail client's object model, reduced to the members the contacts
// code reads: the application, its session, folder collections and folders. Every call may throw
// OutlookError. A backend on the desktop platform that has the mail client talks to it through its
// automation server (setting up and releasing the thread's apartment in its own scope); on Linux
// the production backend cannot connect.

#include <memory>
#include <stdexcept>
#include <string>

namespace Nembrik {
namespace Outlook {

/// A failed call into the object model.
class OutlookError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class OutlookFolders;

/// One folder (MAPIFolder).
class OutlookFolderObj
{
public:
    virtual ~OutlookFolderObj() = default;
    virtual std::string name() const = 0;
    virtual std::string folderPath() const = 0;
    /// The item type of the folder (2: contact items).
    virtual int defaultItemType() const = 0;
    /// The folder's subfolders; null when it has no collection.
    virtual std::unique_ptr<OutlookFolders> folders() const = 0;
};

/// A folder collection; items are numbered from 1.
class OutlookFolders
{
public:
    virtual ~OutlookFolders() = default;
    virtual int count() const = 0;
    /// Null when there is no item at index.
    virtual std::unique_ptr<OutlookFolderObj> item(int index) const = 0;
};

/// The session (NameSpace).
class OutlookSession
{
public:
    virtual ~OutlookSession() = default;
    virtual void logon() = 0;
    virtual void logoff() = 0;
    /// The stores' root folders; null when there is no collection.
    virtual std::unique_ptr<OutlookFolders> folders() const = 0;
    /// The default folder of a kind (10: contacts); null when there is none.
    virtual std::unique_ptr<OutlookFolderObj> defaultFolder(int kind) const = 0;
};

/// The application object.
class OutlookApp
{
public:
    virtual ~OutlookApp() = default;
    virtual std::unique_ptr<OutlookSession> session() = 0;
};

/// Entry point of a backend. Thread-safe: every call creates its own application object.
class OutlookAutomation
{
public:
    virtual ~OutlookAutomation() = default;
    /// The application object; null when the mail client cannot be reached.
    virtual std::unique_ptr<OutlookApp> connect() = 0;

    /// The backend in use: the one installed, else the platform's own.
    static std::shared_ptr<OutlookAutomation> instance();
    /// Installs a backend for the whole process (tests); null returns to the platform's own.
    static void install(std::shared_ptr<OutlookAutomation> backend);
};

/// The platform's backend on Linux: there is no mail client to reach, connect() gives null.
class UnreachableOutlook : public OutlookAutomation
{
public:
    std::unique_ptr<OutlookApp> connect() override { return nullptr; }
};

} // namespace Outlook
} // namespace Nembrik
