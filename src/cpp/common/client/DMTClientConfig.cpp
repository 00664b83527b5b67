/*
 * Loads and saves the client settings as named values on nodes of a registry-backed tree. The
 * methods that read a single node fill the in-memory objects through readValue, which decrypts
 * secrets, and then call rememberValues to note what was loaded. Their save counterparts build the
 * same value list again, and storeValues writes just the entries that differ from that note. read
 * and save walk Auth, Conn, DevInfo, the sources and the root in the same order; the sources take
 * part only once initializeSyncSources has opened their node. Read errors gather in the shared
 * last-error state, while writes are tested one at a time.
 */
#include "client/DMTClientConfig.h"

#include "client/PlatformAdapter.h"
#include "spdm/DMTree.h"
#include "spdm/DeviceManagementNode.h"
#include "spdm/errors.h"
#include "utils/CodecUtils.h"
#include "utils/Logging.h"

#include <cctype>
#include <cstdlib>

namespace Nembrik {

namespace {

const char *const kDummyKey = "__DUMMY_KEY__";
const char *const kLastSyncServerTime = "lastSyncServerTime";

/// Runs one registry write on a clean last-error state and tells whether it failed.
bool writeSucceeded(ConfigurationNode &node, const std::string &name, const std::string &value)
{
    // The test below relies on the last-error code alone, so an error left by an earlier call has
    // to go first. Calling this between the steps of read would wipe the errors that read
    // collects.
    resetError();
    node.setPropertyValue(name, value);
    return getLastErrorCode() == 0;
}

} // namespace

// Takes over the given tree, or builds one on the application context current at this moment; a
// later PlatformAdapter::init does not move an object already built. No values are loaded here,
// because read needs getEncryptionKey, which is pure virtual and has no override in place until
// the derived constructor runs.
DMTClientConfig::DMTClientConfig(DMTree *tree) : m_tree(tree)
{
    if (m_tree) {
        m_root = m_tree->getRootPath();
    } else {
        // The node key rule puts "Software/" in front, so both root forms reach the same keys.
        m_root = PlatformAdapter::getAppContext();
        m_tree = std::make_unique<DMTree>(m_root);
    }
    m_syncmlNode.reset(m_tree->readManagementNode(m_root + "/spds/syncml"));
}

// Defined here because the header only forward declares DMTree, and the unique_ptr needs the
// complete type to delete the tree.
DMTClientConfig::~DMTClientConfig() = default;

int64_t DMTClientConfig::parseInt64(const std::string &text)
{
    // A missing value reads as 0 and "120abc" as 120, so callers cannot tell an absent number from
    // a stored 0.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int64_t>(value);
}

std::unique_ptr<ConfigurationNode> DMTClientConfig::openNode(const std::string &fullName)
{
    const std::string::size_type slash = fullName.rfind('/');
    if (slash == std::string::npos)
        return std::unique_ptr<ConfigurationNode>(m_tree->newManagementNode(fullName, ""));
    return std::unique_ptr<ConfigurationNode>(
        m_tree->newManagementNode(fullName.substr(0, slash), fullName.substr(slash + 1)));
}

std::unique_ptr<ConfigurationNode> DMTClientConfig::openChild(ConfigurationNode &parent,
                                                              const std::string &name)
{
    return std::unique_ptr<ConfigurationNode>(
        m_tree->readManagementNode(parent.getFullName() + "/" + name));
}

// Builds the lookup key for m_heldValues: path "A/B" and name "UserName" give "a/b", a newline and
// "username". The newline keeps the two parts distinct, so path "ab" with name "c" does not
// collide with path "a" and name "bc".
std::string DMTClientConfig::valueKey(ConfigurationNode &node, const std::string &name)
{
    const auto *stored = dynamic_cast<DeviceManagementNode *>(&node);
    std::string key = stored ? stored->getKeyPath() : node.getFullName();
    key += '\n';
    key += name;
    // Key and value names are case-insensitive in the store.
    for (char &c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

std::string DMTClientConfig::readValue(ConfigurationNode &node, const std::string &name,
                                       bool encrypted)
{
    const std::string stored = node.readPropertyValue(name);
    if (!encrypted || stored.empty())
        return stored;
    // An empty result from a non-empty stored text is taken as a failed decryption. Its key waits
    // in m_undecryptable until rememberValues, which must therefore follow the reads of a node.
    const std::string plain = decryptValue(stored);
    if (plain.empty())
        m_undecryptable.push_back(valueKey(node, name));
    return plain;
}

void DMTClientConfig::rememberValues(ConfigurationNode &node,
                                     const std::vector<StoredValue> &values)
{
    for (const StoredValue &value : values)
        m_heldValues[valueKey(node, value.name)] = value.plain;
    // Has to come after the loop above, which has just entered these keys as well. With no held
    // entry, storeValues finds no match and writes the value at the next save, even an empty one.
    for (const std::string &key : m_undecryptable)
        m_heldValues.erase(key);
    m_undecryptable.clear();
}

bool DMTClientConfig::storeValues(ConfigurationNode &node, const std::vector<StoredValue> &values)
{
    bool succeeded = true;
    for (const StoredValue &value : values) {
        const std::string key = valueKey(node, value.name);
        const auto held = m_heldValues.find(key);
        // If this object read syncUrl as "x" and another process then stored "y", a save with "x"
        // still in memory matches the held text and skips it, leaving "y" in place. The comparison
        // uses plain text, so an unchanged secret is not even encrypted again.
        if (held != m_heldValues.end() && held->second == value.plain)
            continue;
        const std::string text = value.encrypted ? encryptValue(value.plain) : value.plain;
        if (!value.plain.empty() && text.empty()) {
            // Never store an empty text in place of a secret that could not be encrypted.
            succeeded = false;
            continue;
        }
        if (writeSucceeded(node, value.name, text))
            m_heldValues[key] = value.plain;
        else
            succeeded = false;
    }
    return succeeded;
}

// ---------------------------------------------------------------------------------------------

bool DMTClientConfig::read()
{
    if (!m_tree->nodeExists(m_root))
        return false;
    m_tree->refreshNodeChildren(m_syncmlNode.get());
    resetError();
    // Registry errors stay in the last-error state across the steps: one test at the end.
    readAccessConfig(*m_syncmlNode);
    readDeviceConfig(*m_syncmlNode);
    // The step results are not used: this one, for instance, gives false when no source exists
    // yet, which is not a failed read.
    readSourcesConfig();
    readRootConfig();
    return getLastErrorCode() == 0;
}

bool DMTClientConfig::save()
{
    bool succeeded = saveAccessConfig(*m_syncmlNode);
    // The call stands left of && so that an earlier failure cannot short-circuit it; each group is
    // written even when one before it failed.
    succeeded = saveDeviceConfig(*m_syncmlNode) && succeeded;
    if (m_sourcesNode) {
        for (unsigned int i = 0; i < getSyncSourceCount(); ++i)
            succeeded = saveSourceConfig(static_cast<int>(i), *m_sourcesNode) && succeeded;
    }
    succeeded = saveRootConfig() && succeeded;
    resetError();
    return succeeded;
}

AbstractSyncSourceConfig *DMTClientConfig::getSyncSourceConfig(unsigned int index, bool refresh)
{
    if (index >= getSyncSourceCount())
        return nullptr;
    // A refresh can replace all the records, so record pointers from earlier calls must not be
    // used after it.
    if (refresh)
        read();
    return SyncManagerConfig::getSyncSourceConfig(index);
}

AbstractSyncSourceConfig *DMTClientConfig::getSyncSourceConfig(const std::string &name,
                                                               bool refresh)
{
    if (name.empty())
        return nullptr;
    if (refresh)
        read();
    return SyncManagerConfig::getSyncSourceConfig(name);
}

// Root ----------------------------------------------------------------------------------------

std::vector<DMTClientConfig::StoredValue> DMTClientConfig::rootValues()
{
    // The session id is the session cookie of every request: kept like the validation key.
    return {{"sessionId", m_sessionId, true}, {"validationKey", m_validationKey, true}};
}

bool DMTClientConfig::readRootConfig()
{
    std::unique_ptr<ConfigurationNode> node(m_tree->readManagementNode(m_root));
    // An empty stored value leaves the session as this process holds it.
    const std::string sessionId = readValue(*node, "sessionId", true);
    // A stored value that does not decrypt also arrives here as "". The member then keeps its
    // text, rememberValues leaves the value pending, and the next save writes the member's text
    // over the unreadable one.
    if (!sessionId.empty())
        m_sessionId = sessionId;
    const std::string validationKey = readValue(*node, "validationKey", true);
    if (!validationKey.empty())
        m_validationKey = validationKey;
    rememberValues(*node, rootValues());
    return true;
}

bool DMTClientConfig::saveRootConfig()
{
    std::unique_ptr<ConfigurationNode> node(m_tree->readManagementNode(m_root));
    return storeValues(*node, rootValues());
}

// Access: Auth and Conn ----------------------------------------------------------------------

bool DMTClientConfig::readAccessConfig(ConfigurationNode &syncmlNode)
{
    std::unique_ptr<ConfigurationNode> auth = openChild(syncmlNode, "Auth");
    const bool authRead = readAuthConfig(*auth);
    std::unique_ptr<ConfigurationNode> conn = openChild(syncmlNode, "Conn");
    const bool connRead = readConnConfig(*conn);
    return authRead && connRead;
}

bool DMTClientConfig::saveAccessConfig(ConfigurationNode &syncmlNode)
{
    std::unique_ptr<ConfigurationNode> auth = openChild(syncmlNode, "Auth");
    const bool authSaved = saveAuthConfig(*auth);
    std::unique_ptr<ConfigurationNode> conn = openChild(syncmlNode, "Conn");
    const bool connSaved = saveConnConfig(*conn);
    return authSaved && connSaved;
}

// Names and encrypted flags must match those in readAuthConfig; with a differing flag, a secret
// would be stored in one form and read in the other.
std::vector<DMTClientConfig::StoredValue> DMTClientConfig::authValues()
{
    AccessConfig &access = *m_accessConfig;
    return {
        {"username", access.getUsername(), true},
        {"password", access.getPassword(), true},
        {"authenticationType", access.getAuthenticationType(), false},
        {"oauth2AccessToken", access.getOAuth2AccessToken(), true},
        {"oauth2RefreshToken", access.getOAuth2RefreshToken(), true},
        {"oauth2ExpiresIn", access.getOAuth2ExpiresIn(), false},
        {"oauth2ClientType", access.getOAuth2ClientType(), false},
        {"oauth2AccessTokenLastRefreshDate",
         std::to_string(access.getOAuth2AccessTokenLastRefreshDate()), false},
        {"oauth2Token", access.getOAuth2Token(), true},
    };
}

bool DMTClientConfig::readAuthConfig(ConfigurationNode &authNode)
{
    AccessConfig &access = *m_accessConfig;
    access.setAuthenticationType(readValue(authNode, "authenticationType", false));
    access.setUsername(readValue(authNode, "username", true));
    access.setPassword(readValue(authNode, "password", true));
    access.setOAuth2AccessToken(readValue(authNode, "oauth2AccessToken", true));
    access.setOAuth2RefreshToken(readValue(authNode, "oauth2RefreshToken", true));
    access.setOAuth2ExpiresIn(readValue(authNode, "oauth2ExpiresIn", false));
    access.setOAuth2ClientType(readValue(authNode, "oauth2ClientType", false));
    access.setOAuth2AccessTokenLastRefreshDate(
        parseInt64(readValue(authNode, "oauth2AccessTokenLastRefreshDate", false)));
    access.setOAuth2Token(readValue(authNode, "oauth2Token", true));
    // The list is built from the accessors, so it must follow the setters, and it holds the
    // normalised text. With no stored refresh date the date becomes 0, "0" is held, and save
    // writes nothing for it until the date changes.
    rememberValues(authNode, authValues());
    return true;
}

bool DMTClientConfig::saveAuthConfig(ConfigurationNode &authNode)
{
    return storeValues(authNode, authValues());
}

std::vector<DMTClientConfig::StoredValue> DMTClientConfig::connValues()
{
    AccessConfig &access = *m_accessConfig;
    return {
        {"syncUrl", access.getSyncUrl(), false},
        {"uploadUrl", access.getUploadUrl(), false},
        {"useProxy", flagText(access.getUseProxy()), false},
        {"proxyHost", access.getProxyHost(), false},
        {"proxyPort", std::to_string(access.getProxyPort()), false},
        {"proxyUsername", access.getProxyUsername(), true},
        {"proxyPassword", access.getProxyPassword(), true},
    };
}

bool DMTClientConfig::readConnConfig(ConfigurationNode &connNode)
{
    AccessConfig &access = *m_accessConfig;
    access.setSyncUrl(readValue(connNode, "syncUrl", false));
    access.setUploadUrl(readValue(connNode, "uploadUrl", false));
    const std::string useProxy = readValue(connNode, "useProxy", false);
    access.setUseProxy(useProxy == "1" || useProxy == "true");
    access.setProxyHost(readValue(connNode, "proxyHost", false));
    const int64_t port = parseInt64(readValue(connNode, "proxyPort", false));
    // The range is tested on the 64-bit value, before narrowing. "70000" gives 0, and so does
    // "4294967376", which would turn into port 80 if it were cut to 32 bits first.
    access.setProxyPort(port < 0 || port > 65535 ? 0 : static_cast<int32_t>(port));
    access.setProxyUsername(readValue(connNode, "proxyUsername", true));
    access.setProxyPassword(readValue(connNode, "proxyPassword", true));
    rememberValues(connNode, connValues());
    return true;
}

bool DMTClientConfig::saveConnConfig(ConfigurationNode &connNode)
{
    return storeValues(connNode, connValues());
}

// Device ---------------------------------------------------------------------------------------

bool DMTClientConfig::readDeviceConfig(ConfigurationNode &syncmlNode)
{
    std::unique_ptr<ConfigurationNode> devInfo = openChild(syncmlNode, "DevInfo");
    return readDevInfoConfig(*devInfo);
}

bool DMTClientConfig::saveDeviceConfig(ConfigurationNode &syncmlNode)
{
    std::unique_ptr<ConfigurationNode> devInfo = openChild(syncmlNode, "DevInfo");
    return saveDevInfoConfig(*devInfo);
}

bool DMTClientConfig::readDevInfoConfig(ConfigurationNode &devInfoNode)
{
    setDeviceId(readValue(devInfoNode, "devID", false));
    rememberValues(devInfoNode, {{"devID", getDeviceId(), false}});
    return true;
}

bool DMTClientConfig::saveDevInfoConfig(ConfigurationNode &devInfoNode)
{
    return storeValues(devInfoNode, {{"devID", getDeviceId(), false}});
}

// Secrets --------------------------------------------------------------------------------------

std::string DMTClientConfig::encryptValue(const std::string &text)
{
    // The key text is asked for on each call, so it must be the same at save and at the later read
    // for a secret to come back.
    return CodecUtils::encryptToBase64(text, getEncryptionKey());
}

std::string DMTClientConfig::decryptValue(const std::string &text)
{
    return CodecUtils::decryptFromBase64(text, getEncryptionKey());
}

// Sources --------------------------------------------------------------------------------------

bool DMTClientConfig::initializeSyncSources(const std::string &suffix)
{
    m_sourcesNode.reset(m_tree->readManagementNode(m_root + suffix));
    return true;
}

bool DMTClientConfig::readSourcesConfig()
{
    if (!m_sourcesNode)
        return false;
    m_tree->refreshNodeChildren(m_sourcesNode.get());
    const int count = m_sourcesNode->getChildrenMaxCount();
    // Fresh records on every read: a record never keeps properties of the source it held before.
    m_sourceConfigs.clear();
    m_sourceCount = 0;
    if (count <= 0)
        return false;
    for (int i = 0; i < count; ++i)
        m_sourceConfigs.push_back(std::make_unique<SyncSourceConfig>());
    // The count is set before the records are filled. If the second of three sources fails to
    // read, the method returns false with three records in place, the last one still blank.
    m_sourceCount = static_cast<unsigned int>(count);
    for (int i = 0; i < count; ++i) {
        if (!readSourceConfigFromNode(i, *m_sourcesNode))
            return false;
    }
    return true;
}

bool DMTClientConfig::readSourceConfigFromNode(int index, ConfigurationNode &sourcesNode)
{
    std::unique_ptr<ConfigurationNode> child(sourcesNode.getChild(index));
    // A position without a child counts as read and leaves its fresh record blank, so the records
    // after it keep their index.
    if (!child)
        return true;
    return readSourceConfig(index, sourcesNode, *child);
}

// Puts the two dedicated values first, then gathers the custom properties by running
// setSourceNodePropMap with a writer that appends to the list and does not touch the registry.
// iterateProperties holds the record's lock meanwhile, so the writer must not call back into the
// record.
std::vector<DMTClientConfig::StoredValue> DMTClientConfig::sourceValues(
    const SyncSourceConfig &record)
{
    std::vector<StoredValue> values{
        {"name", record.getName(), false},
        {kLastSyncServerTime, std::to_string(record.getLastSyncServerTime()), false},
    };
    setSourceNodePropMap collect(nullptr, [&values](const std::string &name,
                                                    const std::string &value) {
        values.push_back({name, value, false});
        return true;
    });
    record.iterateProperties(collect);
    return values;
}

bool DMTClientConfig::readSourceConfig(int index, ConfigurationNode &, ConfigurationNode &sourceNode)
{
    if (index < 0 || static_cast<size_t>(index) >= m_sourceConfigs.size())
        return false;
    auto *record = dynamic_cast<SyncSourceConfig *>(m_sourceConfigs[index].get());
    if (!record)
        return false;
    record->setName(readValue(sourceNode, "name", false));
    record->setLastSyncServerTime(parseInt64(readValue(sourceNode, kLastSyncServerTime, false)));
    for (const auto &property : sourceNode.readAllProperties()) {
        if (property.first != "name" && property.first != kDummyKey)
            record->setProperty(property.first, property.second);
    }
    rememberValues(sourceNode, sourceValues(*record));
    return true;
}

bool DMTClientConfig::saveSourceConfig(int index, ConfigurationNode &sourcesNode)
{
    AbstractSyncSourceConfig *record = SyncManagerConfig::getSyncSourceConfig(
        static_cast<unsigned int>(index));
    if (!record)
        return true;
    // The child at this position is used even when its name differs from the record's. Records
    // must not be reordered between read and save, or the values of one source land in the node of
    // another.
    std::unique_ptr<ConfigurationNode> child(sourcesNode.getChild(index));
    if (!child)
        child = openChild(sourcesNode, record->getName());
    return saveSourceConfigProperties(index, sourcesNode, *child);
}

bool DMTClientConfig::saveSourceConfigProperties(int index, ConfigurationNode &,
                                                 ConfigurationNode &sourceNode)
{
    const auto *record = dynamic_cast<SyncSourceConfig *>(
        SyncManagerConfig::getSyncSourceConfig(static_cast<unsigned int>(index)));
    if (!record)
        return true;
    return storeValues(sourceNode, sourceValues(*record));
}

// ---------------------------------------------------------------------------------------------

setSourceNodePropMap::setSourceNodePropMap(ConfigurationNode *node, Writer writer)
    : m_node(node), m_writer(std::move(writer))
{
}

bool setSourceNodePropMap::operator()(const std::pair<std::string, std::string> &property)
{
    const std::string &name = property.first;
    // readSourceConfig also copies lastSyncServerTime into the record's map as text. With "100"
    // there and 200 set on the record since, letting it through would list 200 and then 100, and
    // storeValues would write the old time last.
    if (name == "name" || name == kDummyKey || name == kLastSyncServerTime)
        return true;
    bool written = false;
    // A writer takes precedence over the node; with neither, the property counts as failed.
    if (m_writer)
        written = m_writer(name, property.second);
    else if (m_node)
        written = writeSucceeded(*m_node, name, property.second);
    if (!written)
        m_succeeded = false;
    return written;
}

} // namespace Nembrik
