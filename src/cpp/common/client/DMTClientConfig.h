#pragma once

// The client configuration mapped onto the registry-backed configuration tree:
//
//   root                    "sessionId" (encrypted), "validationKey" (encrypted)
//   root/spds/syncml/Auth   "username"*, "password"*, "authenticationType", "oauth2AccessToken"*,
//                           "oauth2RefreshToken"*, "oauth2ExpiresIn", "oauth2ClientType",
//                           "oauth2AccessTokenLastRefreshDate", "oauth2Token"*
//   root/spds/syncml/Conn   "syncUrl", "uploadUrl", "useProxy", "proxyHost", "proxyPort",
//                           "proxyUsername"*, "proxyPassword"*
//   root/spds/syncml/DevInfo "devID"
//   <sources node>/<source> "name", "lastSyncServerTime", custom properties
//
// (* encrypted). Stored forms: plain text; flags written "1"/"0" and read true for "1" or
// "true"; integers in decimal; secrets in the codec's stored form under getEncryptionKey.
//
// Several processes keep their own configuration over the same tree. save therefore writes only
// the values this object changed since it last read or wrote them: a value another process
// stored in between survives a save that did not touch it.

#include "client/CustomConfig.h"
#include "client/SyncManagerConfig.h"
#include "spdm/ConfigurationNode.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Nembrik {

class DMTree;

class DMTClientConfig : public SyncManagerConfig
{
public:
    /// Takes ownership of tree; without one the tree is rooted at PlatformAdapter::getAppContext.
    explicit DMTClientConfig(DMTree *tree);
    ~DMTClientConfig() override;

    /// False, touching nothing, when the root node is missing. Otherwise reads Auth, Conn,
    /// DevInfo, the sources (readSourcesConfig) and the root properties; true when no registry
    /// operation failed.
    bool read() override;
    /// Writes Auth, Conn, DevInfo, the sources and the root properties that changed; false when
    /// any write failed (the value is then written again at the next save).
    bool save() override;

    /// Null for an index not below the source count (without reading); refresh reads first.
    AbstractSyncSourceConfig *getSyncSourceConfig(unsigned int index, bool refresh = false) override;
    /// Null for an empty name; refresh reads first.
    AbstractSyncSourceConfig *getSyncSourceConfig(const std::string &name,
                                                  bool refresh = false) override;

    virtual bool readRootConfig();
    virtual bool saveRootConfig();
    /// Auth, then Conn; true only when both were read.
    virtual bool readAccessConfig(ConfigurationNode &syncmlNode);
    virtual bool saveAccessConfig(ConfigurationNode &syncmlNode);
    virtual bool readDeviceConfig(ConfigurationNode &syncmlNode);
    virtual bool saveDeviceConfig(ConfigurationNode &syncmlNode);
    /// Fills record index from sourceNode: "name", "lastSyncServerTime" and every other property
    /// except "__DUMMY_KEY__" into the record's map.
    virtual bool readSourceConfig(int index, ConfigurationNode &sourcesNode,
                                  ConfigurationNode &sourceNode);
    /// The index-th stored child of the sources node; true when there is none.
    virtual bool readSourceConfigFromNode(int index, ConfigurationNode &sourcesNode);
    virtual bool saveSourceConfigProperties(int index, ConfigurationNode &sourcesNode,
                                            ConfigurationNode &sourceNode);
    /// Into the index-th stored child (records pair with children by position), or, for a record
    /// added since the last read, into a new child named after the source.
    virtual bool saveSourceConfig(int index, ConfigurationNode &sourcesNode);
    virtual bool readAuthConfig(ConfigurationNode &authNode);
    virtual bool saveAuthConfig(ConfigurationNode &authNode);
    virtual bool readConnConfig(ConfigurationNode &connNode);
    virtual bool saveConnConfig(ConfigurationNode &connNode);
    virtual bool readDevInfoConfig(ConfigurationNode &devInfoNode);
    virtual bool saveDevInfoConfig(ConfigurationNode &devInfoNode);
    /// Stored form of text under getEncryptionKey; "" for "".
    virtual std::string encryptValue(const std::string &text);
    /// Plain text of a stored form; "" when it does not decrypt (the codec logs why).
    virtual std::string decryptValue(const std::string &text);
    /// Key text of the stored secrets.
    virtual std::string getEncryptionKey() = 0;
    /// Opens the sources node root + suffix (suffix begins with "/"), releasing the previous one.
    virtual bool initializeSyncSources(const std::string &suffix);
    /// Reads every child of the sources node into fresh records, paired by position; false when
    /// there is no child (no sources yet) or no sources node, or a child failed to read.
    virtual bool readSourcesConfig();

    const std::string &getRootPath() const { return m_root; }

protected:
    /// Stored text of a flag ("1"/"0") and of an integer (shortest decimal).
    static std::string flagText(bool value) { return value ? "1" : "0"; }
    /// strtoll rules: leading blanks and a sign, digits up to the first other character; no
    /// digits give 0, overflow saturates.
    static int64_t parseInt64(const std::string &text);

    /// The node of a "/"-separated full name, children not read; owned by the caller.
    std::unique_ptr<ConfigurationNode> openNode(const std::string &fullName);

    /// One value as save writes it: name, plain text, whether it is stored encrypted.
    struct StoredValue
    {
        std::string name;
        std::string plain;
        bool encrypted;
    };

    /// Reads the stored form of name and returns its plain text. An encrypted value that does
    /// not decrypt gives "" and is written again at the next save, whatever it holds then.
    std::string readValue(ConfigurationNode &node, const std::string &name, bool encrypted);
    /// Notes each value as held since the last read: save writes it only once it differs.
    void rememberValues(ConfigurationNode &node, const std::vector<StoredValue> &values);
    /// Writes each value that differs from the one held since the last read or write; false when
    /// a write failed (that value stays pending for the next save).
    bool storeValues(ConfigurationNode &node, const std::vector<StoredValue> &values);

    ConfigurationNode *getSyncmlNode() { return m_syncmlNode.get(); }
    ConfigurationNode *getSourcesNode() { return m_sourcesNode.get(); }
    void releaseSourcesNode() { m_sourcesNode.reset(); }
    DMTree *getTree() { return m_tree.get(); }

private:
    std::vector<StoredValue> authValues();
    std::vector<StoredValue> connValues();
    std::vector<StoredValue> rootValues();
    std::vector<StoredValue> sourceValues(const SyncSourceConfig &record);
    std::unique_ptr<ConfigurationNode> openChild(ConfigurationNode &parent, const std::string &name);
    static std::string valueKey(ConfigurationNode &node, const std::string &name);

    std::unique_ptr<ConfigurationNode> m_syncmlNode;
    std::unique_ptr<ConfigurationNode> m_sourcesNode;
    std::string m_root;
    std::unique_ptr<DMTree> m_tree;
    /// Key path + "\n" + lower-case name -> the plain value this object last read or wrote.
    std::map<std::string, std::string> m_heldValues;
    /// Keys of values read since the last rememberValues that did not decrypt.
    std::vector<std::string> m_undecryptable;
};

/// Writes the custom properties of a source record into its node, except "name",
/// "__DUMMY_KEY__" and "lastSyncServerTime", which have dedicated values.
class setSourceNodePropMap : public iteratorCallbackAbstract
{
public:
    using Writer = std::function<bool(const std::string &name, const std::string &value)>;
    /// Writes through node->setPropertyValue unless a writer is given; node is not owned.
    explicit setSourceNodePropMap(ConfigurationNode *node, Writer writer = {});
    bool operator()(const std::pair<std::string, std::string> &property) override;
    /// False once a write failed.
    bool succeeded() const { return m_succeeded; }

private:
    ConfigurationNode *m_node;
    Writer m_writer;
    bool m_succeeded = true;
};

} // namespace Nembrik
