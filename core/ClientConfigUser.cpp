// The per-user half of ClientConfig: the user's node, sources and folders, the last sync times.

#include "core/ClientConfig.h"

#include "client/PlatformAdapter.h"
#include "sync/items/SyncConstants.h"
#include "utils/FileSystem.h"
#include "utils/Logging.h"
#include "utils/LogUtils.h"
#include "utils/StringUtils.h"

#include <QCryptographicHash>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <regex>

using namespace Nembrik;

namespace {

// Compared with and saved as the contact source's "sourceSyncMode" text, so changing either word
// would make the modes already stored unrecognised.
const char *const kSyncModeAuto = "auto";
const char *const kSyncModeDisabled = "disabled";

// The mutex is recursive because locked methods call each other, as setLastSyncTime does with
// setLastFsSyncTime. The macro declares a variable named lock, so it can stand once per scope and
// holds until that scope ends.
#define CC_LOCK std::lock_guard<std::recursive_mutex> lock(m_mutex)

/// strtod rules without the locale: leading blanks and a sign, then the longest number; a text
/// without one gives 0.
double parseDouble(const std::string &text)
{
    const char *begin = text.c_str();
    const char *end = begin + text.size();
    // from_chars neither skips blanks nor accepts a leading "+", so both are stepped over first.
    // The cast matters because isspace is undefined for a negative char.
    while (begin < end && std::isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    if (begin < end && *begin == '+')
        ++begin;
    double value = 0;
    // Trailing text is ignored, so "12.5abc" gives 12.5, while a number outside the range of
    // double is reported as an error and gives 0.
    if (std::from_chars(begin, end, value).ec != std::errc())
        return 0;
    return value;
}

/// strtoull rules, but a negative text gives 0 instead of wrapping around.
uint64_t parseUInt64(const std::string &text)
{
    // Looks past the same blanks that strtoull skips. Without this test " -1" would come back as
    // 18446744073709551615. A blank or empty text finds no position and falls through to strtoull,
    // which gives 0.
    const std::string::size_type first = text.find_first_not_of(" \t\n\v\f\r");
    if (first != std::string::npos && text[first] == '-')
        return 0;
    // A number too large for 64 bits is clamped to the maximum, not wrapped.
    return static_cast<uint64_t>(std::strtoull(text.c_str(), nullptr, 10));
}

/// Six decimals whatever the process locale ("12.500000").
std::string percentageText(double value)
{
    std::string text;
    StringUtils::format(text, "%f", value);
    return text;
}

/// True when the id can stand as one folder and key name without leaving its parent.
bool isSafeFolderName(const std::string &id)
{
    // The empty test must come first, because front and back are undefined on an empty string.
    // Refusing a leading dot also covers "." and "..".
    if (id.empty() || id.front() == '.' || id.back() == '.' || id.back() == ' ')
        return false;
    for (const char c : id) {
        // Where char is signed, the bytes of a non-ASCII UTF-8 letter are negative and would count
        // as control characters. As unsigned values they are 0x80 or more and pass.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return false;
    }
    // Stricter than a file name: the id is also a registry key name, where "\\" separates keys.
    static const std::regex invalidChars("[<>:\"\\\\/|?*]", std::regex::ECMAScript);
    // A search, not a full match: one forbidden character anywhere is enough to refuse the id.
    return !std::regex_search(id, invalidChars);
}

} // namespace

// Names and paths ------------------------------------------------------------------------------

std::string ClientConfig::userFolderNameFor(const std::string &userId)
{
    if (isSafeFolderName(userId))
        return userId;
    // The digest is always 32 characters from 0-9 and a-f, so it is itself an acceptable name, and
    // the same id leads to the same folder each time. An id such as "a/b" ends here, and so does
    // an empty one, which keeps an empty segment out of the paths.
    return QCryptographicHash::hash(QByteArray::fromStdString(userId), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

// Worked out from the current id at every call, so node paths and the cache folder follow a change
// of user without a stored copy to refresh.
std::string ClientConfig::getUserFolderName()
{
    CC_LOCK;
    return userFolderNameFor(m_userId);
}

// Starts with "/" and lacks the context, which callers put in front themselves. For the id "u1" it
// gives "/users/u1".
std::string ClientConfig::getUserNodePath()
{
    return "/users/" + getUserFolderName();
}

std::string ClientConfig::getUserSourcesNodePath()
{
    return getUserNodePath() + "/sources";
}

// The full form, context included, as readProperty and setProperty expect it: context +
// "/users/u1/sources/contact" for the contact source of "u1".
std::string ClientConfig::sourceNodePath(const std::string &source)
{
    return m_context + getUserSourcesNodePath() + "/" + source;
}

std::string ClientConfig::readUserProperty(const std::string &key)
{
    return readProperty(m_context + getUserNodePath(), key);
}

// Sets none of the fields itself. A caller that writes a key also held in a field, such as
// "rootFolderPath", has to set the field as well, as performUpgradeForRootFolderPath does.
bool ClientConfig::setUserProperty(const std::string &key, const std::string &value)
{
    return setProperty(m_context + getUserNodePath(), key, value);
}

std::string ClientConfig::readSourceProperty(const std::string &source, const std::string &key)
{
    return readProperty(sourceNodePath(source), key);
}

bool ClientConfig::setSourceProperty(const std::string &source, const std::string &key,
                                     const std::string &value)
{
    return setProperty(sourceNodePath(source), key, value);
}

// Uses the same source name as readUserConfig and saveUserConfig, so it reaches the node that
// holds the keys of contactValues.
std::string ClientConfig::readContactSourceProperty(const std::string &key)
{
    return readSourceProperty(SyncConstants::getContactSourceName(), key);
}

bool ClientConfig::setContactSourceProperty(const std::string &key, const std::string &value)
{
    return setSourceProperty(SyncConstants::getContactSourceName(), key, value);
}

// The user -------------------------------------------------------------------------------------

void ClientConfig::setUpUser(const std::string &userId)
{
    CC_LOCK;
    // Leaves the current user and its sources as they were. Going on would switch every path to
    // the hashed name of an empty id.
    if (userId.empty()) {
        LOG(ERROR) << "ClientConfig::setUpUser, userID is empty, could not set up account";
        return;
    }
    // Has to come before the reads below, since the node paths they use are derived from this id.
    m_userId = userId;
    readUserSyncSources();
    // Qualified on purpose: the override in this class returns true without reading, so the
    // default sources would never be created.
    if (!DMTClientConfig::readSourcesConfig())
        createDefaultSyncSources();
    // May write as well as read: a user without a root folder goes through the upgrade, which
    // stores into the node of the id set above.
    readUserConfig();
}

void ClientConfig::readUserSyncSources()
{
    CC_LOCK;
    // The records of the previous user must go before the base class is given the new user's path,
    // or the two sets could mix.
    clearSyncSources();
    initializeSyncSources(getUserSourcesNodePath());
}

void ClientConfig::createDefaultSyncSources()
{
    CC_LOCK;
    // Covers only the sources whose sync times are tracked together. The contact source has no
    // record here; its settings are plain fields of this class.
    for (const std::string &name : SyncConstants::getLastSyncTimeSourceNames()) {
        auto *record = new SyncSourceConfig();
        record->setName(name);
        DMTClientConfig::setSyncSourceConfig(record);
    }
    // Taken from the list itself, so that the count and the records agree however many names the
    // loop went through.
    m_sourceCount = static_cast<unsigned int>(m_sourceConfigs.size());
    // The new records exist only in memory so far; the flag makes the next save due.
    m_saveNeeded = true;
}

void ClientConfig::clearSyncSources()
{
    CC_LOCK;
    releaseSourcesNode();
    // Qualified because the plain name would call this method again without end. Pointers handed
    // out earlier by getSyncSourceConfig are no longer usable after this.
    SyncManagerConfig::clearSyncSources();
}

bool ClientConfig::readSourcesConfig()
{
    return true;
}

// Used both to remember what was read and to save, so the keys must match those in readUserConfig.
// The order counts too: saveUserConfig splits the list after the third entry.
std::vector<DMTClientConfig::StoredValue> ClientConfig::userValues()
{
    // The user name and password live in the Auth node only; a per-user copy would outlive the
    // logout.
    return {
        {"lastContactSync", std::to_string(m_lastContactSync), false},
        {"syncDisabled", flagText(m_syncDisabled), false},
        {"gracePeriod", flagText(m_gracePeriod), false},
        {"previousUsedPercentage", percentageText(m_previousUsedPercentage), false},
        {"userQuota", std::to_string(m_userQuota), false},
        {"userUsedSpace", std::to_string(m_userUsedSpace), false},
        {"userUnlimitedQuota", flagText(m_userUnlimitedQuota), false},
        {"groupUsedSpace", std::to_string(m_groupUsedSpace), false},
        {"lastFolderLinksCheckTS", std::to_string(m_lastFolderLinksCheckTime), false},
        {"rootFolderPath", m_rootFolderPath, false},
    };
}

// Kept apart from userValues because these keys belong to the contact source's node, not to the
// user's node.
std::vector<DMTClientConfig::StoredValue> ClientConfig::contactValues()
{
    return {
        {"sourceSyncMode", m_contactsSyncMode, false},
        {"folderPath", m_contactsFolderPath, false},
        {"useSubfolders", flagText(m_contactsUseSubfolders), false},
    };
}

void ClientConfig::readUserConfig()
{
    CC_LOCK;
    std::unique_ptr<ConfigurationNode> user = openNode(m_context + getUserNodePath());
    std::unique_ptr<ConfigurationNode> contact =
        openNode(sourceNodePath(SyncConstants::getContactSourceName()));
    m_lastContactSync = parseInt64(readValue(*user, "lastContactSync", false));
    // Only "1" means true here and for the other flags; any other text reads as false.
    m_syncDisabled = readValue(*user, "syncDisabled", false) == "1";
    m_gracePeriod = readValue(*user, "gracePeriod", false) == "1";
    // Replaces the initial "disabled" even with an empty text, and that is how
    // isContactsSyncConfigured can tell a user who has not chosen yet.
    m_contactsSyncMode = readValue(*contact, "sourceSyncMode", false);
    m_contactsFolderPath = readValue(*contact, "folderPath", false);
    m_contactsUseSubfolders = readValue(*contact, "useSubfolders", false) == "1";
    m_previousUsedPercentage = parseDouble(readValue(*user, "previousUsedPercentage", false));
    // The quota decides for the whole group: without it the four figures are not touched, so in a
    // new object the quota stays at -1, unknown, instead of being parsed into 0.
    if (!readValue(*user, "userQuota", false).empty()) {
        m_userQuota = parseInt64(readValue(*user, "userQuota", false));
        m_userUsedSpace = parseUInt64(readValue(*user, "userUsedSpace", false));
        m_userUnlimitedQuota = readValue(*user, "userUnlimitedQuota", false) == "1";
        m_groupUsedSpace = parseUInt64(readValue(*user, "groupUsedSpace", false));
    }
    m_lastFolderLinksCheckTime = parseInt64(readValue(*user, "lastFolderLinksCheckTS", false));
    m_rootFolderPath = readValue(*user, "rootFolderPath", false);
    if (m_rootFolderPath.empty())
        performUpgradeForRootFolderPath();
    // Comes last so that the remembered values include a root folder taken over by the upgrade.
    // They are built from the fields, so a stored "12.5" is remembered in the saved form
    // "12.500000".
    rememberValues(*user, userValues());
    rememberValues(*contact, contactValues());
}

bool ClientConfig::saveUserConfig()
{
    CC_LOCK;
    std::unique_ptr<ConfigurationNode> user = openNode(m_context + getUserNodePath());
    std::unique_ptr<ConfigurationNode> contact =
        openNode(sourceNodePath(SyncConstants::getContactSourceName()));
    std::vector<StoredValue> values = userValues();
    // Stored order: the first three user keys, the contact keys, then the rest.
    const std::vector<StoredValue> head(values.begin(), values.begin() + 3);
    // Holds the seven entries from "previousUsedPercentage" on. A key inserted among the first
    // three of userValues would shift the split.
    const std::vector<StoredValue> tail(values.begin() + 3, values.end());
    bool succeeded = storeValues(*user, head);
    // The store call stands before the && so that it runs even after an earlier failure; the other
    // way round, one failed write would skip the rest.
    succeeded = storeValues(*contact, contactValues()) && succeeded;
    succeeded = storeValues(*user, tail) && succeeded;
    return succeeded;
}

void ClientConfig::performUpgradeForRootFolderPath()
{
    CC_LOCK;
    LOG(INFO) << "Performing upgrade actions to handle root folder selection";
    const std::string oldPath = readAppProperty("magicFolderPath");
    if (oldPath.empty()) {
        // Every new user until the first-run wizard has chosen the folder: no error.
        LOG(INFO) << "Unable to setup root folder path during upgrade";
        return;
    }
    LOG(INFO) << "RootFolder is " << LogUtils::obfuscatePath(oldPath);
    // The same trailing "/" as every other root folder path: paths below it are cut by prefix.
    setRootFolderPath(oldPath);
    // Stores the field, not oldPath, so the added "/" is kept. The old key is emptied only once
    // the new one is written: after a failure the next readUserConfig finds no root folder and
    // tries again. Once emptied, the old path is not passed on to a second user.
    if (setUserProperty("rootFolderPath", m_rootFolderPath))
        saveAppProperty("magicFolderPath", "");
}

// Folders --------------------------------------------------------------------------------------

void ClientConfig::createFolderOrLog(const std::string &folder, const char *error)
{
    // A failure is only logged. The callers return the path all the same, so they cannot promise
    // that the folder exists.
    if (!FileSystem::createFolder(folder))
        LOG(ERROR) << error;
}

std::string ClientConfig::getCacheFolder()
{
    const std::string folder =
        PlatformAdapter::getConfigFolder() + "/cache/" + getUserFolderName();
    createFolderOrLog(folder, "ClientConfig::getCacheFolder: Could not create cache directory");
    return folder;
}

std::string ClientConfig::getThumbFolder()
{
    // getCacheFolder creates the parent first.
    const std::string folder = getCacheFolder() + "/thumb";
    createFolderOrLog(folder, "ClientConfig::getThumbFolder: Could not create thumb directory");
    return folder;
}

// Sync times -----------------------------------------------------------------------------------

int64_t ClientConfig::getLastFsSyncTime()
{
    CC_LOCK;
    // The largest possible value, so that the first record's time always replaces it. With times
    // 1000 and 800 the result is 800.
    int64_t time = std::numeric_limits<int64_t>::max();
    // Separates "no record at all" from a real minimum; otherwise the starting maximum would be
    // returned as a time far in the future.
    bool found = false;
    for (const std::string &name : SyncConstants::getLastSyncTimeSourceNames()) {
        AbstractSyncSourceConfig *source = DMTClientConfig::getSyncSourceConfig(name);
        if (!source) {
            LOG(ERROR) << name << ": config is null";
            continue;
        }
        found = true;
        time = std::min(time, source->getLastSyncServerTime());
    }
    // No source, no pass that stored a time.
    return found ? time : 0;
}

// Gives every existing record the same time, so the minimum taken by getLastFsSyncTime is then
// this time.
void ClientConfig::setLastFsSyncTime(int64_t time)
{
    CC_LOCK;
    for (const std::string &name : SyncConstants::getLastSyncTimeSourceNames()) {
        AbstractSyncSourceConfig *source = DMTClientConfig::getSyncSourceConfig(name);
        if (!source) {
            LOG(ERROR) << name << ": config is null";
            continue;
        }
        source->setLastSyncServerTime(time);
    }
}

int64_t ClientConfig::getLastSyncTime()
{
    CC_LOCK;
    const int64_t fsTime = getLastFsSyncTime();
    // With a file time of 800, a contact time of 500 gives 500 and one of 900 gives 800. Contacts
    // that have never synced count as 0 and pull the result down to 0, but only in mode "auto".
    if (m_contactsSyncMode == kSyncModeAuto && m_lastContactSync <= fsTime)
        return m_lastContactSync;
    return fsTime;
}

void ClientConfig::setLastSyncTime(int64_t time)
{
    // Held across both updates, so no other thread sees the new file time together with the old
    // contact time.
    CC_LOCK;
    setLastFsSyncTime(time);
    // In any other mode the contact time keeps its old value, which getLastSyncTime takes into
    // account again once the mode is "auto".
    if (m_contactsSyncMode == kSyncModeAuto)
        m_lastContactSync = time;
}

// Root folder ----------------------------------------------------------------------------------

std::string ClientConfig::getRootFolderPath()
{
    CC_LOCK;
    return m_rootFolderPath;
}

void ClientConfig::setRootFolderPath(const std::string &path)
{
    CC_LOCK;
    // "D:/Data" becomes "D:/Data/", and a path that already ends in "/" is kept as it is. Only
    // memory changes here.
    m_rootFolderPath = path;
    // An empty path stays empty: "/" alone would make the file-system root the root folder.
    if (!m_rootFolderPath.empty() && m_rootFolderPath.back() != '/')
        m_rootFolderPath += '/';
}

// Contacts -------------------------------------------------------------------------------------

bool ClientConfig::isContactsSyncConfigured()
{
    CC_LOCK;
    // Any other text, the empty one included, means that no choice has been made.
    return m_contactsSyncMode == kSyncModeAuto || m_contactsSyncMode == kSyncModeDisabled;
}

bool ClientConfig::isContactsSyncEnabled()
{
    CC_LOCK;
    return m_contactsSyncMode == kSyncModeAuto;
}

void ClientConfig::setContactsSyncEnabled(bool enabled)
{
    CC_LOCK;
    // Switching off stores "disabled" instead of clearing the mode, so the choice still counts as
    // configured.
    m_contactsSyncMode = enabled ? kSyncModeAuto : kSyncModeDisabled;
}

// The copy is made before the guard releases the lock, so the caller's string cannot change under
// it. The one-line accessors below rely on the same order.
std::string ClientConfig::getContactsFolderPath() { CC_LOCK; return m_contactsFolderPath; }
void ClientConfig::setContactsFolderPath(const std::string &path) { CC_LOCK; m_contactsFolderPath = path; }
bool ClientConfig::getContactsUseSubfolders() { CC_LOCK; return m_contactsUseSubfolders; }
void ClientConfig::setContactsUseSubfolders(bool useSubfolders) { CC_LOCK; m_contactsUseSubfolders = useSubfolders; }

// Account figures ------------------------------------------------------------------------------

void ClientConfig::setUserQuota(int64_t quota) { CC_LOCK; m_userQuota = quota; }
// Signed, unlike the used-space figures, because -1 stands for unknown.
int64_t ClientConfig::getUserQuota() { CC_LOCK; return m_userQuota; }
void ClientConfig::setUserUsedSpace(uint64_t usedSpace) { CC_LOCK; m_userUsedSpace = usedSpace; }
uint64_t ClientConfig::getUserUsedSpace() { CC_LOCK; return m_userUsedSpace; }
void ClientConfig::setUserUnlimitedQuota(bool unlimited) { CC_LOCK; m_userUnlimitedQuota = unlimited; }
bool ClientConfig::isUserUnlimitedQuota() { CC_LOCK; return m_userUnlimitedQuota; }
void ClientConfig::setGroupUsedSpace(uint64_t usedSpace) { CC_LOCK; m_groupUsedSpace = usedSpace; }
uint64_t ClientConfig::getGroupUsedSpace() { CC_LOCK; return m_groupUsedSpace; }
bool ClientConfig::isSyncDisabled() { CC_LOCK; return m_syncDisabled; }
void ClientConfig::setSyncDisabled(bool disabled) { CC_LOCK; m_syncDisabled = disabled; }
bool ClientConfig::isGracePeriod() { CC_LOCK; return m_gracePeriod; }
void ClientConfig::setGracePeriod(bool gracePeriod) { CC_LOCK; m_gracePeriod = gracePeriod; }
double ClientConfig::getPreviousUsedPercentage() { CC_LOCK; return m_previousUsedPercentage; }
// Memory keeps the full precision, but saving goes through percentageText and rounds to six
// decimals.
void ClientConfig::setPreviousUsedPercentage(double percentage) { CC_LOCK; m_previousUsedPercentage = percentage; }
int64_t ClientConfig::getLastFolderLinksCheckTime() { CC_LOCK; return m_lastFolderLinksCheckTime; }
void ClientConfig::setLastFolderLinksCheckTime(int64_t time) { CC_LOCK; m_lastFolderLinksCheckTime = time; }
// The first and last name are not among userValues, so readUserConfig and saveUserConfig neither
// load nor store them.
std::string ClientConfig::getUserFirstName() { CC_LOCK; return m_userFirstName; }
void ClientConfig::setUserFirstName(const std::string &name) { CC_LOCK; m_userFirstName = name; }
std::string ClientConfig::getUserLastName() { CC_LOCK; return m_userLastName; }
void ClientConfig::setUserLastName(const std::string &name) { CC_LOCK; m_userLastName = name; }
