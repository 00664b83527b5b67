/*
 * Holds the client's settings, login state and access data in memory and moves them to and from a
 * tree of stored nodes, as one shared instance. getInstance opens the tree, writes a default
 * configuration when no device id is stored, reads everything back and only then publishes the
 * object. Login state and switches change in memory and reach the store with save(), while generic
 * properties and lists are written at once. One recursive mutex guards the changing state, so a
 * locked method may call another locked one.
 */
#include "core/ClientConfig.h"

#include "client/PlatformAdapter.h"
#include "platform/registry/RegistryStore.h"
#include "spdm/DMTree.h"
#include "spdm/DeviceManagementNode.h"
#include "spdm/errors.h"
#include "utils/Logging.h"
#include "utils/LogUtils.h"
#include "utils/StringUtils.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUuid>

#include <cstdlib>

using namespace Nembrik;

namespace {

// init() compares this with the stored version to notice an upgrade, so it has to stay a dotted
// number that compareVersions can read.
const char *const kSoftwareVersion = "31.0.2";
const char *const kPlatformName = "windows";
const char *const kUserAgentPrefix = "zol";
const char *const kLocalStorageLimit = "1024";
// What a Linux file name cannot hold (NUL never reaches a name as text).
const char *const kInvalidFileNameCharsPattern = "/";
const char *const kPasswordRulePattern =
    "^(?=.*[0-9])(?=.*[a-z])(?=.*[A-Z])(?=.*[@#$%^&+=]*)(?=\\S+$).{8,32}$";

// Key setting of the stored secrets. The key text is this setting + ":" + getMachineId. The
// setting is the file "credential.key" in the configuration folder, outside the registry store
// that holds the encrypted values (so a copy of the store alone does not carry it); both programs
// read it at every use. Without the file, or with an empty one, the built-in default applies, so
// secrets stored under the default stay readable. Whoever replaces it creates the file 0600; the
// stored secrets then no longer decrypt and the user logs in again. Never logged.
const char *const kKeySettingFile = "credential.key";
const char *const kDefaultKeySetting = "SilverLanterns";
// Upper limit in bytes for what getEncryptionKey reads from the file; anything after it does not
// become part of the key.
const qint64 kMaxKeySettingSize = 4096;

/// Compares dotted version numbers segment by segment as numbers; an empty text is the smallest.
int compareVersions(const std::string &a, const std::string &b)
{
    // Two empty texts are equal. A store without a version therefore counts as older than any
    // release and gets the current one written by init().
    if (a.empty() || b.empty())
        return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
    const std::vector<std::string> left = StringUtils::split(a, ".", true);
    const std::vector<std::string> right = StringUtils::split(b, ".", true);
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        // Missing segments count as 0, so "31.0" equals "31.0.0" and is smaller than "31.0.2".
        // Comparing numbers rather than text puts "9.5" below "31.0"; a segment that does not
        // start with a number also reads as 0.
        const unsigned long long l = i < left.size() ? std::strtoull(left[i].c_str(), nullptr, 10) : 0;
        const unsigned long long r = i < right.size() ? std::strtoull(right[i].c_str(), nullptr, 10) : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

/// "kez-" + Base64 of an MD5: the form of getDeviceIdentifier, from a random UUID.
std::string randomDeviceId()
{
    const QByteArray digest = QCryptographicHash::hash(
        QUuid::createUuid().toByteArray(), QCryptographicHash::Md5);
    // The 16 digest bytes become 24 Base64 characters, so the id is 28 characters long with its
    // prefix.
    return "kez-" + digest.toBase64().toStdString();
}

} // namespace

// Atomic because the destructor changes it without holding the creation mutex of getInstance.
std::atomic<ClientConfig *> ClientConfig::s_instance{nullptr};

// The version starts as the running one, so a fresh configuration is saved with it and init() sees
// no upgrade. For an existing configuration, readAppConfig replaces it with the stored text.
ClientConfig::ClientConfig(DMTree *tree, const std::string &context)
    : DMTClientConfig(tree), m_context(context), m_softwareVersion(kSoftwareVersion)
{
}

ClientConfig::~ClientConfig()
{
    // The exchange needs a variable it can overwrite, hence the copy of this. It clears the
    // pointer only if it still names this object: an instance that getInstance drops before
    // publishing leaves s_instance as it is.
    ClientConfig *self = this;
    s_instance.compare_exchange_strong(self, nullptr);
}

// Returns the published instance or builds it. The arguments count only for the call that builds
// it; later calls get the existing object whatever they pass. The result is null when the
// configuration cannot be stored or read.
ClientConfig *ClientConfig::getInstance(const std::string &context, const std::string &authType)
{
    static std::mutex creation;
    // Held for the whole build, so two first callers cannot both create a configuration; the
    // second waits and then finds the instance.
    std::lock_guard<std::mutex> guard(creation);
    if (ClientConfig *existing = s_instance.load())
        return existing;
    const RegistryStore::OpenScope registry;

    PlatformAdapter::init(context, false);
    const std::string root = "Software/" + context;
    auto *tree = new DMTree(root);
    bool found = tree->nodeExists(root + "/spds/syncml/DevInfo") && tree->nodeExists(root);
    if (found) {
        DeviceManagementNode devInfo(root + "/spds/syncml", "DevInfo");
        // The nodes alone are not enough: a device id must be stored too, otherwise the
        // configuration is created from scratch.
        found = !devInfo.readPropertyValue("devID").empty();
    }

    // The unique_ptr destroys the half-built object on the two failure returns below.
    std::unique_ptr<ClientConfig> config(new ClientConfig(tree, context));
    if (!found) {
        LOG(INFO) << "Config not found, create from scratch";
        if (!config->createDefaultConfig(authType)) {
            LOG(ERROR) << "ClientConfig::getInstance: the new client config could not be stored";
            return nullptr;
        }
    }
    if (!config->init()) {
        LOG(ERROR) << "ClientConfig::getInstance: the client config could not be read";
        return nullptr;
    }
    // Published only after init() has succeeded. After a failure s_instance stays null and the
    // next call starts over.
    s_instance.store(config.get());
    return config.release();
}

// Fills a new configuration in memory and stores it with one save(). getInstance then runs init(),
// which reads the stored values back, so a new configuration goes through the same loading path as
// an old one.
bool ClientConfig::createDefaultConfig(const std::string &authType)
{
    // The setters below and save() lock the same mutex again, which works only because it is
    // recursive.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto *access = new AccessConfig();
    access->setAuthenticationType(authType);
    access->setOAuth2ClientType(kPlatformName);
    setAccessConfig(access);
    // An empty device id would count as no configuration at every start.
    std::string deviceId = getDeviceIdentifier();
    if (deviceId.empty())
        deviceId = randomDeviceId();
    setDeviceId(deviceId);
    setDeviceName(getLocalComputerName());
    setValidationKey("");
    m_firstRun = true;
    return save();
}

// Loads the stored values and then records an upgrade. The result is that of the read; a failed
// save of the new version number does not change it.
bool ClientConfig::init()
{
    bool readOk;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Has to come before read(), which returns false while this flag is unset.
        m_initialized = true;
    }
    readOk = read();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // With "31.0.1" stored and "31.0.2" running, the new number is saved. A stored number that is
    // equal or higher is kept. If read() failed early, the member still holds the constructor's
    // value and nothing is written.
    if (compareVersions(kSoftwareVersion, m_softwareVersion) > 0) {
        LOG(INFO) << "New version installed (" << m_softwareVersion << " to " << kSoftwareVersion
                  << ")";
        m_softwareVersion = kSoftwareVersion;
        save();
    }
    return readOk;
}

// Loads in dependent steps: the base's data first, then the application values, and the user's
// sources and settings only if those values say that a user is logged in.
bool ClientConfig::read()
{
    const RegistryStore::OpenScope registry;
    bool saveNeeded = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_initialized)
            return false;
        if (!DMTClientConfig::read()) {
            LOG(ERROR) << "ClientConfig::read: error reading client config";
            return false;
        }
        readAppConfig();
        // m_loggedIn was set by readAppConfig just above, so the order matters. Without a login,
        // neither sync sources nor user settings are loaded.
        if (m_loggedIn) {
            readUserSyncSources();
            // When the base cannot read the source settings, the defaults are created in their
            // place.
            if (!DMTClientConfig::readSourcesConfig())
                createDefaultSyncSources();
            readUserConfig();
        }
        // The flag is copied under the lock and acted on after the block, since save() takes its
        // own lock and clears m_saveNeeded itself.
        saveNeeded = m_saveNeeded;
    }
    if (saveNeeded)
        save();
    return true;
}

// The list that save() writes and readAppConfig remembers. A new value needs an entry here and a
// matching read there, with the same key and the same flag: loggedInEnd is the one entry that uses
// true, in both places.
std::vector<DMTClientConfig::StoredValue> ClientConfig::appValues()
{
    return {
        {"firstRun", flagText(m_firstRun), false},
        {"isLoggedIn", flagText(m_loggedIn), false},
        {"debugMode", flagText(m_debugMode), false},
        {"obfuscateFileNames", flagText(m_obfuscateFileNames), false},
        {"userId", m_userId, false},
        {"nembrik_swv", m_softwareVersion, false},
        {"loggedInEnd", m_loggedInEnd, true},
        {"lastLoggedInUser", m_lastLoggedInUser, false},
    };
}

void ClientConfig::readAppConfig()
{
    std::unique_ptr<ConfigurationNode> node = openNode(appNodePath());
    m_softwareVersion = readValue(*node, "nembrik_swv", false);
    // Only "1" counts as set, so a missing or unexpected text reads as false.
    m_firstRun = readValue(*node, "firstRun", false) == "1";
    m_loggedIn = readValue(*node, "isLoggedIn", false) == "1";
    m_loggedInEnd = readValue(*node, "loggedInEnd", true);
    m_debugMode = readValue(*node, "debugMode", false) == "1";
    // The loaded switch has to be passed on to the logger, as setDebugMode does; setting the
    // member alone would not change the logging.
    setLogDebugEnabled(m_debugMode);
    // Path obfuscation is on unless the user turned it off.
    m_obfuscateFileNames = readValue(*node, "obfuscateFileNames", false) != "0";
    LogUtils::setObfuscationEnabled(m_obfuscateFileNames);
    m_userId = readValue(*node, "userId", false);
    m_lastLoggedInUser = readValue(*node, "lastLoggedInUser", false);
    // Must stay last: appValues() is built from the members, which hold the stored values only
    // after all the reads above.
    rememberValues(*node, appValues());
}

// Writes the base's data, the application values and, for a known user, the user settings. A
// failing part does not stop the others; the result is true only if every part that ran succeeded.
bool ClientConfig::save()
{
    const RegistryStore::OpenScope registry;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Cleared before the writing starts, whatever its outcome; a failure is reported through the
    // return value and the log.
    m_saveNeeded = false;
    bool succeeded = DMTClientConfig::save();
    std::unique_ptr<ConfigurationNode> node = openNode(appNodePath());
    // The call stands left of && on purpose: with the operands swapped, an earlier failure would
    // skip this write.
    succeeded = storeValues(*node, appValues()) && succeeded;
    // After clearLoginData the user id is empty, so the save that follows a logout leaves the user
    // settings alone.
    if (!m_userId.empty())
        succeeded = saveUserConfig() && succeeded;
    if (!succeeded)
        LOG(ERROR) << "ClientConfig::save: error saving client config";
    return succeeded;
}

// Generic properties ---------------------------------------------------------------------------

std::string ClientConfig::appNodePath()
{
    // The bare context, without the "Software/" prefix that getInstance puts before it for the
    // tree root.
    return m_context;
}

// Reads straight from the node and not from the members, so a login state or switch changed in
// memory does not show here before save().
std::string ClientConfig::readProperty(const std::string &nodePath, const std::string &key)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!getTree()) {
        LOG(ERROR) << "ClientConfig::readProperty: dmt nodes not initialized";
        return {};
    }
    return openNode(nodePath)->readPropertyValue(key);
}

bool ClientConfig::setProperty(const std::string &nodePath, const std::string &key,
                               const std::string &value)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!getTree()) {
        LOG(ERROR) << "ClientConfig::setProperty: dmt nodes not initialized";
        return false;
    }
    std::unique_ptr<ConfigurationNode> node = openNode(nodePath);
    // The error code is shared state. Resetting it just before the write keeps an older error from
    // being taken for a failure of this one.
    resetError();
    node->setPropertyValue(key, value);
    return getLastErrorCode() == 0;
}

std::string ClientConfig::readAppProperty(const std::string &key)
{
    return readProperty(appNodePath(), key);
}

// Writes to the node that also holds the values of appValues(), so a key used here must not repeat
// one of those: the next save() handles them from the members.
bool ClientConfig::saveAppProperty(const std::string &key, const std::string &value)
{
    return setProperty(appNodePath(), key, value);
}

// Login state ----------------------------------------------------------------------------------

bool ClientConfig::isLoggedIn()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_loggedIn;
}

void ClientConfig::setLoggedIn(bool loggedIn)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_loggedIn = loggedIn;
}

bool ClientConfig::isLoggedInEnd()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return !m_loggedInEnd.empty();
}

void ClientConfig::setLoggedInEnd(bool completed)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Kept as text: "1" for completed, empty for not. isLoggedInEnd tests only for emptiness, so
    // any stored text counts as completed.
    m_loggedInEnd = completed ? "1" : "";
}

// Ends the session in memory and then stores the result. The last logged-in user, the device id
// and the switches are not touched here.
void ClientConfig::clearLoginData()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_loggedIn = false;
        m_loggedInEnd.clear();
        DMTClientConfig::setSessionId("");
        // The validation key goes with the session: no live credential survives a logout.
        DMTClientConfig::setValidationKey("");
        getAccessConfig().setPassword("");
        // Clearing the id before save() makes it skip saveUserConfig, so the emptied state is not
        // written over the user's settings.
        m_userId.clear();
        clearSyncSources();
    }
    save();
}

std::string ClientConfig::getLastLoggedInUser()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_lastLoggedInUser;
}

// Separate from m_userId, which a logout clears; this value stays and can still be read
// afterwards.
void ClientConfig::setLastLoggedInUser(const std::string &userId)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_lastLoggedInUser = userId;
}

std::string ClientConfig::getUserId()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_userId;
}

// Switches -------------------------------------------------------------------------------------

bool ClientConfig::isFirstRun()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_firstRun;
}

void ClientConfig::setFirstRun(bool firstRun)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_firstRun = firstRun;
}

bool ClientConfig::isDebugMode()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_debugMode;
}

void ClientConfig::setDebugMode(bool debugMode)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_debugMode = debugMode;
    // The logger follows at once, while the stored value changes only with the next save().
    setLogDebugEnabled(debugMode);
}

bool ClientConfig::isObfuscateFileNames()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_obfuscateFileNames;
}

void ClientConfig::setObfuscateFileNames(bool obfuscate)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_obfuscateFileNames = obfuscate;
    // Takes effect for log output at once; the stored value follows with save().
    LogUtils::setObfuscationEnabled(obfuscate);
}

bool ClientConfig::isAutostartEnabled()
{
    // The state comes from the autostart registration under the context name, not from the stored
    // values, so save() plays no part in it.
    return isAutostartRegistered(m_context);
}

bool ClientConfig::setAutostartEnabled(bool enabled)
{
    return registerAutostart(m_context, enabled);
}

// Identity -------------------------------------------------------------------------------------

void ClientConfig::setClientVersion(const std::string &version)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_clientVersion = version;
}

std::string ClientConfig::getUserAgent()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // With client version "7.1" this gives "zol windows client 7.1 (31.0.2)". The number in
    // brackets is m_softwareVersion, which init() raises after an upgrade.
    return std::string(kUserAgentPrefix) + " " + kPlatformName + " client " + m_clientVersion
           + " (" + m_softwareVersion + ")";
}

std::string ClientConfig::getDeviceId()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_deviceId;
}

void ClientConfig::setDeviceId(const std::string &deviceId)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_deviceId = deviceId;
}

// Builds the key text from the setting and the machine id, so a change of either gives a different
// key. An unreadable file leads to a warning and the default setting, not to an error for the
// caller.
std::string ClientConfig::getEncryptionKey()
{
    std::string setting = kDefaultKeySetting;
    QFile file(QString::fromStdString(PlatformAdapter::getConfigFolder() + "/" + kKeySettingFile));
    if (file.exists()) {
        if (file.open(QIODevice::ReadOnly)) {
            // Trimming keeps a line break at the end of the file from changing the key. A file
            // with nothing but white space counts as empty and leaves the default in place.
            const std::string text = file.read(kMaxKeySettingSize).trimmed().toStdString();
            if (!text.empty())
                setting = text;
        } else {
            LOG(WARNING) << "ClientConfig::getEncryptionKey: the key setting cannot be read";
        }
    }
    return setting + ":" + getMachineId();
}

AuthType ClientConfig::getAuthTypeId()
{
    // Needs no lock of its own: getAuthenticationType takes it and returns a copy of the name.
    return authTypeFromName(getAuthenticationType());
}

// Lists ----------------------------------------------------------------------------------------

std::vector<std::string> ClientConfig::readListProperty(const char *key)
{
    // A list is stored as one JSON array in a single property. It is parsed again on each call, as
    // no copy is kept in a member.
    return StringUtils::jsonArrayToStringList(readAppProperty(key));
}

void ClientConfig::saveListProperty(const char *key, const std::vector<std::string> &list)
{
    // The setters that use this return nothing, so the log entry is the only sign of a failed
    // write.
    if (!saveAppProperty(key, StringUtils::stringListToJsonArray(list)))
        LOG(ERROR) << "ClientConfig::saveListProperty: could not store " << key;
}

std::vector<std::string> ClientConfig::getSelectedFolders()
{
    return readListProperty("selectedFolders");
}

void ClientConfig::setSelectedFolders(const std::vector<std::string> &folders)
{
    LOG(INFO) << "Setting selected folders: " << LogUtils::obfuscatePaths(folders);
    saveListProperty("selectedFolders", folders);
}

std::vector<std::string> ClientConfig::getAudioExtensions()
{
    return readListProperty("audioExtensions");
}

std::vector<std::string> ClientConfig::getPictureExtensions()
{
    return readListProperty("pictureExtensions");
}

std::vector<std::string> ClientConfig::getVideoExtensions()
{
    return readListProperty("videoExtensions");
}

void ClientConfig::setAudioExtensions(const std::vector<std::string> &extensions)
{
    saveListProperty("audioExtensions", extensions);
}

void ClientConfig::setPictureExtensions(const std::vector<std::string> &extensions)
{
    saveListProperty("pictureExtensions", extensions);
}

void ClientConfig::setVideoExtensions(const std::vector<std::string> &extensions)
{
    saveListProperty("videoExtensions", extensions);
}

// Constants ------------------------------------------------------------------------------------

std::string ClientConfig::getPlatformName() { return kPlatformName; }
std::string ClientConfig::getInvalidFileNameCharsPattern() { return kInvalidFileNameCharsPattern; }
std::string ClientConfig::getPasswordRulePattern() { return kPasswordRulePattern; }
std::string ClientConfig::getLocalStorageLimit() { return kLocalStorageLimit; }

// Access record and session: the base's accessors under the lock -------------------------------

#define CC_LOCK std::lock_guard<std::recursive_mutex> lock(m_mutex)

// The base's name is written out in these wrappers because a plain call would find the method of
// this class again and recurse without end. A new accessor for this state needs the same lock.
std::string ClientConfig::getUsername() { CC_LOCK; return DMTClientConfig::getUsername(); }
// Goes through the access record itself, so the record must exist first; createDefaultConfig sets
// one before it uses such values.
void ClientConfig::setUsername(const std::string &username) { CC_LOCK; getAccessConfig().setUsername(username); }
std::string ClientConfig::getPassword() { CC_LOCK; return DMTClientConfig::getPassword(); }
void ClientConfig::setPassword(const std::string &password) { CC_LOCK; getAccessConfig().setPassword(password); }
bool ClientConfig::getUseProxy() { CC_LOCK; return DMTClientConfig::getUseProxy(); }
std::string ClientConfig::getProxyHost() { CC_LOCK; return DMTClientConfig::getProxyHost(); }
int ClientConfig::getProxyPort() { CC_LOCK; return DMTClientConfig::getProxyPort(); }
std::string ClientConfig::getProxyUsername() { CC_LOCK; return DMTClientConfig::getProxyUsername(); }
std::string ClientConfig::getProxyPassword() { CC_LOCK; return DMTClientConfig::getProxyPassword(); }
void ClientConfig::setProxyUsername(const std::string &username) { CC_LOCK; getAccessConfig().setProxyUsername(username); }
void ClientConfig::setProxyPassword(const std::string &password) { CC_LOCK; getAccessConfig().setProxyPassword(password); }
std::string ClientConfig::getSyncUrl() { CC_LOCK; return DMTClientConfig::getSyncUrl(); }
void ClientConfig::setSyncUrl(const std::string &url) { CC_LOCK; DMTClientConfig::setSyncUrl(url); }
void ClientConfig::setUploadUrl(const std::string &url) { CC_LOCK; DMTClientConfig::setUploadUrl(url); }
std::string ClientConfig::getUploadUrl() { CC_LOCK; return DMTClientConfig::getUploadUrl(); }
std::string ClientConfig::getSessionId() { CC_LOCK; return DMTClientConfig::getSessionId(); }
void ClientConfig::setSessionId(const std::string &sessionId) { CC_LOCK; DMTClientConfig::setSessionId(sessionId); }
std::string ClientConfig::getValidationKey() { CC_LOCK; return DMTClientConfig::getValidationKey(); }
void ClientConfig::setValidationKey(const std::string &key) { CC_LOCK; DMTClientConfig::setValidationKey(key); }
void ClientConfig::setAuthenticationType(const std::string &type) { CC_LOCK; DMTClientConfig::setAuthenticationType(type); }
std::string ClientConfig::getAuthenticationType() { CC_LOCK; return DMTClientConfig::getAuthenticationType(); }
void ClientConfig::setOAuth2AccessToken(const std::string &token) { CC_LOCK; DMTClientConfig::setOAuth2AccessToken(token); }
void ClientConfig::setOAuth2AccessTokenLastRefreshDate(int64_t date) { CC_LOCK; DMTClientConfig::setOAuth2AccessTokenLastRefreshDate(date); }
void ClientConfig::setOAuth2RefreshToken(const std::string &token) { CC_LOCK; DMTClientConfig::setOAuth2RefreshToken(token); }
void ClientConfig::setOAuth2ClientType(const std::string &type) { CC_LOCK; DMTClientConfig::setOAuth2ClientType(type); }
void ClientConfig::setOAuth2ExpiresIn(const std::string &expiresIn) { CC_LOCK; DMTClientConfig::setOAuth2ExpiresIn(expiresIn); }
void ClientConfig::setOAuth2Token(const std::string &token) { CC_LOCK; DMTClientConfig::setOAuth2Token(token); }
std::string ClientConfig::getOAuth2AccessToken() { CC_LOCK; return DMTClientConfig::getOAuth2AccessToken(); }
int64_t ClientConfig::getOAuth2AccessTokenLastRefreshDate() { CC_LOCK; return DMTClientConfig::getOAuth2AccessTokenLastRefreshDate(); }
std::string ClientConfig::getOAuth2RefreshToken() { CC_LOCK; return DMTClientConfig::getOAuth2RefreshToken(); }
std::string ClientConfig::getOAuth2ExpiresIn() { CC_LOCK; return DMTClientConfig::getOAuth2ExpiresIn(); }
std::string ClientConfig::getOAuth2ClientType() { CC_LOCK; return DMTClientConfig::getOAuth2ClientType(); }
std::string ClientConfig::getOAuth2Token() { CC_LOCK; return DMTClientConfig::getOAuth2Token(); }
void ClientConfig::setDeviceName(const std::string &deviceName) { CC_LOCK; DMTClientConfig::setDeviceName(deviceName); }
std::string ClientConfig::getDeviceName() { CC_LOCK; return DMTClientConfig::getDeviceName(); }
bool ClientConfig::setSyncSourceConfig(SyncSourceConfig *record) { CC_LOCK; return DMTClientConfig::setSyncSourceConfig(record); }
void ClientConfig::setAccessConfig(AccessConfig *record) { CC_LOCK; DMTClientConfig::setAccessConfig(record); }

// The lock covers the lookup only and ends with the return, so it does not protect later use of
// the record behind the pointer. clearLoginData clears the sources, so a pointer should not be
// kept across a logout.
AbstractSyncSourceConfig *ClientConfig::getSyncSourceConfig(unsigned int index, bool refresh)
{
    CC_LOCK;
    return DMTClientConfig::getSyncSourceConfig(index, refresh);
}

AbstractSyncSourceConfig *ClientConfig::getSyncSourceConfig(const std::string &name, bool refresh)
{
    CC_LOCK;
    return DMTClientConfig::getSyncSourceConfig(name, refresh);
}

#undef CC_LOCK
