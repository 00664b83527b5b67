/*
 * Answers registry questions about the installed Outlook and reads contact folders through its
 * object model. The availability checks read the registry and probe the program file without
 * opening a session. Both folder readers follow the same path: connect, obtain a session, log on,
 * read, log off; exceptions thrown on the way are caught and logged, so callers see an empty or
 * shorter result instead. setDefaultOutlookContactsFolder joins the two halves, asking for the
 * default folder only after the availability check has passed.
 */
#include "components/outlook/OutlookConnector.h"

#include "core/ClientConfig.h"
#include "platform/outlook/BinaryTypeProbe.h"
#include "platform/outlook/OutlookAutomation.h"
#include "platform/registry/RegistryStore.h"
#include "utils/Logging.h"

#include <exception>

using Nembrik::RegistryHive;
using Nembrik::RegistryStore;
using namespace Nembrik::Outlook;

namespace {

constexpr int kContactItems = 2;
constexpr int kDefaultContactsFolder = 10;

// HKEY_CLASSES_ROOT is the machine's Software\Classes in the registry store.
const char *const kCurVerKey = "SOFTWARE\\Classes\\Outlook.Application\\CurVer";
const char *const kProfileKey = "Software\\Microsoft\\Office\\8.0\\Outlook";
const char *const kAppPathKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\OUTLOOK.EXE";
const char *const kDefaultValue = ""; // the key's default value

// The data read is dropped; just getValue's answer counts, whatever the value contains.
bool hasValue(RegistryHive hive, const char *key, const char *name)
{
    std::string data;
    return RegistryStore::forHive(hive).getValue(key, name, data);
}

// Logs the session off however the reading ends.
class LogoffScope
{
public:
    // Keeps a reference, so the session must outlive the scope; the callers declare the scope
    // after the session, which makes it go first.
    explicit LogoffScope(OutlookSession &session) : m_session(session) {}
    ~LogoffScope()
    {
        // A destructor is noexcept by default: an exception leaving it would end the program, so a
        // failed logoff is just logged.
        try {
            m_session.logoff();
        } catch (const std::exception &e) {
            LOG(ERROR) << "OutlookConnector: logoff failed: " << e.what();
        }
    }
    LogoffScope(const LogoffScope &) = delete;
    LogoffScope &operator=(const LogoffScope &) = delete;

private:
    OutlookSession &m_session;
};

// Walks the tree depth first; top is true for the stores' own folders and false for everything
// below them.
void readFolders(const OutlookFolders &folders, bool top, std::vector<std::unique_ptr<OutlookFolder>> &result)
{
    const int count = folders.count();
    // The collection counts from 1: with a count of 3, items 1, 2 and 3 are read.
    for (int index = 1; index <= count; ++index) {
        const std::unique_ptr<OutlookFolderObj> item = folders.item(index);
        // Root folders pass whatever their item type. Below them a folder of another type is
        // skipped with its whole subtree, so a contacts folder inside a mail folder is not listed.
        if (!item || (!top && item->defaultItemType() != kContactItems))
            continue;
        auto folder = std::make_unique<OutlookFolder>();
        folder->path = QString::fromStdString(item->folderPath());
        folder->name = QString::fromStdString(item->name());
        folder->isRoot = top;
        if (const std::unique_ptr<OutlookFolders> below = item->folders())
            readFolders(*below, false, folder->subfolders);
        // Added only once its subtree is complete: if the second store throws halfway, the first
        // stays in result and the second is missing entirely.
        result.push_back(std::move(folder));
    }
}

} // namespace

bool OutlookConnector::isOutlookAvailable()
{
    LOG(INFO) << "Checking if outlook is available";
    if (!hasValue(RegistryHive::LocalMachine, kCurVerKey, kDefaultValue)) {
        LOG(INFO) << "Outlook not installed";
        return false;
    }
    LOG(INFO) << "Outlook installed";
    if (!hasValue(RegistryHive::CurrentUser, kProfileKey, "First-Run")) {
        LOG(INFO) << "Outlook not configured";
        return false;
    }
    LOG(INFO) << "Outlook configured";
    // A false answer also covers a program path or binary type that could not be read, so Outlook
    // counts as available only when 32-bit is positively known.
    if (isOutlook32Bit()) {
        LOG(INFO) << "Outlook 32 bit version";
        return true;
    }
    LOG(INFO) << "Outlook 64 bit version";
    return false;
}

bool OutlookConnector::isOutlook32Bit()
{
    std::string path;
    RegistryStore::forHive(RegistryHive::LocalMachine).getValue(kAppPathKey, kDefaultValue, path);
    if (path.empty()) {
        LOG(ERROR) << "Unable to retrieve outlook binary path from registry";
        return false;
    }
    Nembrik::BinaryTypeProbe::Type type;
    if (!Nembrik::BinaryTypeProbe::probe(path, type)) {
        LOG(ERROR) << "Unable to get outlook binary type";
        return false;
    }
    const bool is32 = type == Nembrik::BinaryTypeProbe::Type::Bit32;
    LOG(INFO) << "Outlook " << (is32 ? "32" : "64") << " bit detected";
    return is32;
}

bool OutlookConnector::hasOutlookProgramPath()
{
    std::string path;
    return RegistryStore::forHive(RegistryHive::LocalMachine).getValue(kAppPathKey, kDefaultValue, path) &&
           !path.empty();
}

std::vector<std::unique_ptr<OutlookFolder>> OutlookConnector::getContactFolders()
{
    // Declared outside the try block so that folders already read survive an exception and are
    // still returned.
    std::vector<std::unique_ptr<OutlookFolder>> result;
    try {
        const std::unique_ptr<OutlookApp> app = OutlookAutomation::instance()->connect();
        if (!app) {
            LOG(ERROR) << "OutlookConnector::getContactFolders" << " : cannot connect to Outlook";
            return result;
        }
        const std::unique_ptr<OutlookSession> session = app->session();
        if (!session)
            throw OutlookError("no session");
        session->logon();
        // Created after logon, so a logon that throws is not followed by a logoff. On leaving the
        // block the logoff runs before session and app are released.
        LogoffScope logoff(*session);
        if (const std::unique_ptr<OutlookFolders> folders = session->folders())
            readFolders(*folders, true, result);
    } catch (const std::exception &e) {
        LOG(ERROR) << "Error trying to get contacts folders: " << e.what();
    }
    return result;
}

QString OutlookConnector::getDefaultContactsFolder()
{
    try {
        const std::unique_ptr<OutlookApp> app = OutlookAutomation::instance()->connect();
        if (!app) {
            LOG(ERROR) << "OutlookConnector::getDefaultContactsFolder" << " : cannot connect to Outlook";
            return QString();
        }
        const std::unique_ptr<OutlookSession> session = app->session();
        if (!session)
            throw OutlookError("no session");
        session->logon();
        LogoffScope logoff(*session);
        LOG(INFO) << "Outlook session default folder";
        const std::unique_ptr<OutlookFolderObj> folder = session->defaultFolder(kDefaultContactsFolder);
        // A missing default folder gives an empty path, which callers treat like a failure.
        const QString path = folder ? QString::fromStdString(folder->folderPath()) : QString();
        LOG(INFO) << "Outlook session logon";
        return path;
    } catch (const std::exception &e) {
        LOG(ERROR) << "Error trying to get default contacts folder: " << e.what();
    }
    return QString();
}

bool setDefaultOutlookContactsFolder(ClientConfig &config)
{
    // Set before the checks, so this change stays in config even when false is returned; the
    // folder path is then left as it was.
    config.setContactsUseSubfolders(true);
    if (!OutlookConnector::isOutlookAvailable())
        return false;
    const QString path = OutlookConnector::getDefaultContactsFolder();
    if (path.isEmpty())
        return false;
    config.setContactsFolderPath(path.toStdString());
    return true;
}
