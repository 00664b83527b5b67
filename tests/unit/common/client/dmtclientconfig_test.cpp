/*
 * Checks how the client configuration is loaded from and saved to the registry store, here kept in
 * a temporary directory. A test plants raw values or sets them on a TestConfig, runs read or save,
 * and then looks at the raw store or at a second TestConfig that reads the same tree. Sources take
 * a separate path: initializeSyncSources names their node, readSourcesConfig loads them, and save
 * writes them along with the rest. The store root is static state shared by all of these objects,
 * which is why two configurations can meet in one tree and why the fixture sets and resets it.
 */
#include "client/DMTClientConfig.h"
#include "platform/registry/RegistryStore.h"
#include "spdm/DMTree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Nembrik;

namespace {

// The same place as the "Software/Org/App" given to DMTree, written with the separators the store
// uses.
const char *const kAppKey = "Software\\Org\\App";

/// The tree mapping with the application's own parts filled in trivially.
class TestConfig : public DMTClientConfig
{
public:
    // The default key is the same for each object, so one can decrypt what another saved; a test
    // passes a different key to make decryption fail. m_key is set only after the base constructor
    // has finished, so getEncryptionKey must not be needed before then.
    explicit TestConfig(const std::string &key = "test key")
        : DMTClientConfig(new DMTree("Software/Org/App")), m_key(key)
    {
    }
    std::string getUserId() override { return {}; }
    void setUsername(const std::string &username) override { getAccessConfig().setUsername(username); }
    void setPassword(const std::string &password) override { getAccessConfig().setPassword(password); }
    std::string getUserAgent() override { return {}; }
    // The device id lives in this class, so loading and saving it has to go through these two
    // accessors rather than a field of the base.
    std::string getDeviceId() override { return m_deviceId; }
    void setDeviceId(const std::string &deviceId) override { m_deviceId = deviceId; }
    void setUserQuota(int64_t) override {}
    void setUserUsedSpace(uint64_t) override {}
    void setUserUnlimitedQuota(bool) override {}
    int64_t getUserQuota() override { return -1; }
    uint64_t getUserUsedSpace() override { return 0; }
    bool isUserUnlimitedQuota() override { return false; }
    std::string getLocalStorageLimit() override { return {}; }
    std::string getRootFolderPath() override { return {}; }
    std::string getCacheFolder() override { return {}; }
    std::vector<std::string> getSelectedFolders() override { return {}; }
    int64_t getLastFsSyncTime() override { return 0; }
    void setLastFsSyncTime(int64_t) override {}
    void setGroupUsedSpace(uint64_t) override {}
    uint64_t getGroupUsedSpace() override { return 0; }
    std::vector<std::string> getAudioExtensions() override { return {}; }
    std::vector<std::string> getPictureExtensions() override { return {}; }
    std::vector<std::string> getVideoExtensions() override { return {}; }
    std::string getEncryptionKey() override { return m_key; }

    // Gives null if there is no source at that index or it has another type. The tests use the
    // result unchecked, so they assert the source count first or rely on a source they planted.
    SyncSourceConfig *source(unsigned int index)
    {
        return dynamic_cast<SyncSourceConfig *>(getSyncSourceConfig(index));
    }

private:
    std::string m_key;
    std::string m_deviceId;
};

/// Collects the custom properties of a record.
struct Collect : iteratorCallbackAbstract
{
    std::map<std::string, std::string> properties;
    bool operator()(const std::pair<std::string, std::string> &property) override
    {
        // insert keeps the first value if a name comes twice.
        properties.insert(property);
        return true;
    }
};

class DMTClientConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path().toStdString() + "/registry";
        // Set before a test makes its first config, as the store would otherwise work outside the
        // temporary directory.
        RegistryStore::setRootPath(m_root);
    }
    // Runs before m_dir is destroyed, so the static root does not go on pointing to a deleted
    // directory.
    void TearDown() override { RegistryStore::setRootPath(""); }

    RegistryStore &hkcu() { return RegistryStore::forHive(RegistryHive::CurrentUser); }
    // The result of getValue is dropped, so a missing value and an empty one look alike here. Call
    // getValue directly where the difference matters.
    std::string stored(const std::string &key, const std::string &name)
    {
        std::string data;
        hkcu().getValue(key, name, data);
        return data;
    }
    // A failed assertion leaves only this helper; the calling test goes on.
    void store(const std::string &key, const std::string &name, const std::string &data)
    {
        ASSERT_TRUE(hkcu().setValue(key, name, data));
    }
    /// A store root that cannot be created: its parent is a file (works as root too).
    void breakStore()
    {
        const QString file = m_dir.path() + "/plainfile";
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        // Only the root moves; the data under m_root stays, and a test can go back to it.
        RegistryStore::setRootPath(file.toStdString() + "/registry");
    }

    QTemporaryDir m_dir;
    std::string m_root;
};

TEST_F(DMTClientConfigTest, FreshRootReadsEmptyValuesAndCreatesTheNodes)
{
    ASSERT_TRUE(hkcu().createKey(kAppKey));
    TestConfig config;
    // Both values are set before the read to show what it overwrites: the port falls from 8080 to
    // 0 because nothing is stored, while the session id survives.
    config.setSessionId("kept");
    config.getAccessConfig().setProxyPort(8080);
    ASSERT_TRUE(config.read());
    EXPECT_EQ(config.getProxyPort(), 0);
    EXPECT_EQ(config.getOAuth2AccessTokenLastRefreshDate(), 0);
    EXPECT_EQ(config.getSyncUrl(), "");
    EXPECT_EQ(config.getDeviceId(), "");
    EXPECT_EQ(config.getSessionId(), "kept") << "an empty stored session keeps the held one";
    // No save was called, so read itself must have created these nodes.
    for (const char *key : {"spds", "spds\\syncml", "spds\\syncml\\Auth", "spds\\syncml\\Conn",
                            "spds\\syncml\\DevInfo"})
        EXPECT_TRUE(hkcu().keyExists(std::string(kAppKey) + "\\" + key)) << key;
}

TEST_F(DMTClientConfigTest, MissingRootReadsFalseAndCreatesNothing)
{
    TestConfig config;
    EXPECT_FALSE(config.read());
    // Even the topmost part of the path must be absent, so a failed read leaves no trace in the
    // store.
    EXPECT_FALSE(hkcu().keyExists("Software"));
}

TEST_F(DMTClientConfigTest, ProxyFlagAndNumberForms)
{
    const std::string conn = std::string(kAppKey) + "\\spds\\syncml\\Conn";
    struct Row { const char *stored; bool value; };
    // Only "1" and lower-case "true" count as set; anything else in the table reads as false,
    // without an error.
    for (const Row &row : {Row{"1", true}, Row{"true", true}, Row{"TRUE", false}, Row{"yes", false},
                           Row{"0", false}}) {
        store(conn, "useProxy", row.stored);
        TestConfig config;
        ASSERT_TRUE(config.read());
        EXPECT_EQ(config.getUseProxy(), row.value) << row.stored;
    }
    store(conn, "useProxy", "true");
    // Leading blanks are skipped and reading stops at the first character that is not a digit,
    // which gives 3128.
    store(conn, "proxyPort", " 3128abc");
    TestConfig config;
    ASSERT_TRUE(config.read());
    EXPECT_EQ(config.getProxyPort(), 3128);
    config.getAccessConfig().setUseProxy(false);
    ASSERT_TRUE(config.save());
    // The flag was stored as "true", but a save writes the short form, "0" or "1".
    EXPECT_EQ(stored(conn, "useProxy"), "0");
    config.getAccessConfig().setUseProxy(true);
    config.getAccessConfig().setProxyPort(8888);
    ASSERT_TRUE(config.save());
    EXPECT_EQ(stored(conn, "useProxy"), "1");
    EXPECT_EQ(stored(conn, "proxyPort"), "8888");
}

TEST_F(DMTClientConfigTest, SecretsAreStoredEncryptedAndRoundTrip)
{
    ASSERT_TRUE(hkcu().createKey(kAppKey));
    const std::string auth = std::string(kAppKey) + "\\spds\\syncml\\Auth";
    const std::string conn = std::string(kAppKey) + "\\spds\\syncml\\Conn";
    {
        TestConfig config;
        ASSERT_TRUE(config.read());
        config.setUsername("user@example.org");
        config.setPassword("pa55word");
        config.setOAuth2AccessToken("access-token");
        config.setOAuth2RefreshToken("refresh-token");
        config.setOAuth2Token("{\"t\":1}");
        // Negative and beyond 32 bits, to check the sign and the full width on the way through the
        // stored text.
        config.setOAuth2AccessTokenLastRefreshDate(-1234567890123);
        config.getAccessConfig().setProxyUsername("proxy-user");
        config.getAccessConfig().setProxyPassword("proxy-pass");
        config.setSessionId("session-cookie");
        config.setValidationKey("validation-key");
        config.setDeviceId("kez-device");
        ASSERT_TRUE(config.save());
    }
    struct Row { std::string key; const char *name; const char *plain; };
    const Row rows[] = {
        {auth, "username", "user@example.org"}, {auth, "password", "pa55word"},
        {auth, "oauth2AccessToken", "access-token"}, {auth, "oauth2RefreshToken", "refresh-token"},
        {auth, "oauth2Token", "{\"t\":1}"}, {conn, "proxyUsername", "proxy-user"},
        {conn, "proxyPassword", "proxy-pass"}, {kAppKey, "sessionId", "session-cookie"},
        {kAppKey, "validationKey", "validation-key"},
    };
    for (const Row &row : rows) {
        const std::string text = stored(row.key, row.name);
        // Needed because an empty text would pass the next check as well.
        EXPECT_FALSE(text.empty()) << row.name;
        EXPECT_EQ(text.find(row.plain), std::string::npos) << row.name;
    }
    // The refresh date and the device id are not secrets and are stored as readable text.
    EXPECT_EQ(stored(auth, "oauth2AccessTokenLastRefreshDate"), "-1234567890123");
    EXPECT_EQ(stored(std::string(kAppKey) + "\\spds\\syncml\\DevInfo", "devID"), "kez-device");

    // A new object holds none of the values set above, so what it returns must come from the
    // store.
    TestConfig again;
    ASSERT_TRUE(again.read());
    EXPECT_EQ(again.getUsername(), "user@example.org");
    EXPECT_EQ(again.getPassword(), "pa55word");
    EXPECT_EQ(again.getOAuth2AccessToken(), "access-token");
    EXPECT_EQ(again.getOAuth2RefreshToken(), "refresh-token");
    EXPECT_EQ(again.getOAuth2Token(), "{\"t\":1}");
    EXPECT_EQ(again.getOAuth2AccessTokenLastRefreshDate(), -1234567890123);
    EXPECT_EQ(again.getProxyUsername(), "proxy-user");
    EXPECT_EQ(again.getProxyPassword(), "proxy-pass");
    EXPECT_EQ(again.getSessionId(), "session-cookie");
    EXPECT_EQ(again.getValidationKey(), "validation-key");
    EXPECT_EQ(again.getDeviceId(), "kez-device");

    // Under another key nothing decrypts: the secrets read empty, and the next save stores the
    // empty values rather than keeping texts that no longer mean anything.
    TestConfig otherKey("another key");
    ASSERT_TRUE(otherKey.read());
    EXPECT_EQ(otherKey.getPassword(), "");
    EXPECT_EQ(otherKey.getOAuth2RefreshToken(), "");
    // No setter was called on otherKey, yet the save has to write: a secret that could not be
    // decrypted counts as changed.
    ASSERT_TRUE(otherKey.save());
    EXPECT_EQ(stored(auth, "oauth2RefreshToken"), "");
}

TEST_F(DMTClientConfigTest, SourcesPairByPositionAndNewOnesGetTheirOwnNode)
{
    const std::string sources = std::string(kAppKey) + "\\sources";
    // The node names differ from the source names on purpose: a save that looked for a node called
    // "beta" would miss k2.
    store(sources + "\\k1", "name", "alpha");
    store(sources + "\\k2", "name", "beta");
    store(sources + "\\k2", "lastSyncServerTime", "200");
    // "color" has no accessor of its own and is carried along as a custom property.
    store(sources + "\\k2", "color", "blue");
    store(sources + "\\k3", "name", "gamma");

    TestConfig config;
    ASSERT_TRUE(config.initializeSyncSources("/sources"));
    ASSERT_TRUE(config.read());
    ASSERT_TRUE(config.readSourcesConfig());
    ASSERT_EQ(config.getSyncSourceCount(), 3u);
    EXPECT_EQ(config.source(0)->getName(), "alpha");
    EXPECT_EQ(config.source(1)->getName(), "beta");
    EXPECT_EQ(config.source(1)->getLastSyncServerTime(), 200);
    // Index 3 is one past the end and gives null, also with the second argument set.
    EXPECT_EQ(config.getSyncSourceConfig(3u, true), nullptr);

    config.source(1)->setLastSyncServerTime(5);
    // A custom property of that name never replaces the dedicated value.
    config.source(1)->setProperty("lastSyncServerTime", "999");
    auto *added = new SyncSourceConfig();
    added->setName("delta");
    added->setLastSyncServerTime(7);
    config.setSyncSourceConfig(added);
    ASSERT_TRUE(config.save());
    // The loaded source goes back to the node it came from, k2, with the accessor's 5 and not the
    // property's 999. The added source has no node yet and gets one named after itself.
    EXPECT_EQ(stored(sources + "\\k2", "lastSyncServerTime"), "5");
    EXPECT_EQ(stored(sources + "\\k2", "name"), "beta");
    EXPECT_EQ(stored(sources + "\\delta", "name"), "delta");
    EXPECT_EQ(stored(sources + "\\delta", "lastSyncServerTime"), "7");

    // A re-read builds fresh records: with k1 and k2 gone, the record at beta's old position now
    // holds gamma and must not carry beta's "color" into gamma's node.
    ASSERT_EQ(hkcu().deleteTree(sources + "\\k1"), 0);
    ASSERT_EQ(hkcu().deleteTree(sources + "\\k2"), 0);
    ASSERT_TRUE(config.readSourcesConfig());
    ASSERT_EQ(config.getSyncSourceCount(), 2u);
    // The nodes left are "delta" and "k3", read in that order, so the source added last now comes
    // first.
    EXPECT_EQ(config.source(0)->getName(), "delta");
    EXPECT_EQ(config.source(1)->getName(), "gamma");
    Collect properties;
    config.source(1)->iterateProperties(properties);
    EXPECT_EQ(properties.properties.count("color"), 0u);
    ASSERT_TRUE(config.save());
    // A false result proves that the value does not exist; stored() would also return an empty
    // string for one that was written empty.
    std::string data;
    EXPECT_FALSE(hkcu().getValue(sources + "\\k3", "color", data));

    // No children: no sources yet.
    ASSERT_EQ(hkcu().deleteTree(sources), 0);
    // The failed read must also drop the two records loaded before.
    EXPECT_FALSE(config.readSourcesConfig());
    EXPECT_EQ(config.getSyncSourceCount(), 0u);
}

TEST_F(DMTClientConfigTest, SaveReportsAFailedWriteAndRetriesItLater)
{
    ASSERT_TRUE(hkcu().createKey(kAppKey));
    TestConfig config;
    // The read has to succeed while the store still works, so that only the save below can fail.
    ASSERT_TRUE(config.read());
    config.setSessionId("fresh session");
    config.setSyncUrl("https://example.org");
    breakStore();
    EXPECT_FALSE(config.save());

    RegistryStore::setRootPath(m_root);
    // No setter is called in between: the changes must still be marked as unsaved after the failed
    // attempt, or this save would succeed without writing them.
    ASSERT_TRUE(config.save());
    TestConfig again;
    ASSERT_TRUE(again.read());
    EXPECT_EQ(again.getSessionId(), "fresh session");
    EXPECT_EQ(again.getSyncUrl(), "https://example.org");
}

// Two configurations over one tree, as the two programs hold: a save writes only what its own
// object changed, so it never brings back a value the other one stored after the read.
TEST_F(DMTClientConfigTest, SaveKeepsValuesAnotherWriterStoredMeanwhile)
{
    const std::string sources = std::string(kAppKey) + "\\sources";
    store(sources + "\\media", "name", "media");
    store(sources + "\\media", "lastSyncServerTime", "100");
    TestConfig first;
    TestConfig second;
    for (TestConfig *config : {&first, &second}) {
        // The sources node has to be known before readSourcesConfig can load from it.
        config->initializeSyncSources("/sources");
        // Set before the read, which keeps a held session id when the stored one is empty.
        config->setSessionId("old session");
        config->setOAuth2RefreshToken("old refresh");
        ASSERT_TRUE(config->read());
        ASSERT_TRUE(config->readSourcesConfig());
    }
    // Writes the pending changes of first, so that later only its new sync URL is left to save.
    ASSERT_TRUE(first.save());

    second.setSessionId("new session");
    second.setOAuth2RefreshToken("rotated refresh");
    second.source(0)->setLastSyncServerTime(300);
    ASSERT_TRUE(second.save());

    // At this point first still holds the old session and a sync time of 100. Writing all its
    // fields would turn the stored 300 back into 100.
    first.setSyncUrl("https://changed.example.org");
    ASSERT_TRUE(first.save());

    // A third object is used because first and second each hold values of their own that could
    // hide what is stored.
    TestConfig check;
    check.initializeSyncSources("/sources");
    ASSERT_TRUE(check.read());
    ASSERT_TRUE(check.readSourcesConfig());
    EXPECT_EQ(check.getSessionId(), "new session");
    EXPECT_EQ(check.getOAuth2RefreshToken(), "rotated refresh");
    EXPECT_EQ(check.source(0)->getLastSyncServerTime(), 300);
    EXPECT_EQ(check.getSyncUrl(), "https://changed.example.org");
}

} // namespace
