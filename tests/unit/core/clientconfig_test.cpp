/*
 * Drives ClientConfig against a registry tree in a temporary directory and compares what its
 * accessors say with the raw values in the store. The fixture moves the global store root, resets
 * the platform adapter and owns the single instance that getInstance hands out. That instance has
 * to be deleted before a new one can load the tree, which is how the tests stand in for a
 * restarted program. The usual path is to log in, change values, save and reopen; other tests
 * write to the store directly, break it, reload it under running threads or let a second process
 * write to it.
 */
#include "core/ClientConfig.h"

#include "client/PlatformAdapter.h"
#include "platform/registry/RegistryStore.h"

#include "TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <string>
#include <thread>
#include <vector>

using namespace Nembrik;

namespace {

// The two constants name one place: the store key is the context with its slash turned into a
// backslash, below Software. Change them together, or the raw reads look in the wrong key.
const char *const kContext = "Acme/Box";
const char *const kAppKey = "Software\\Acme\\Box";

class ClientConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp also keeps the test body from running.
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path().toStdString() + "/registry";
        RegistryStore::setRootPath(m_root);
        PlatformAdapter::reset();
        // The key file lies in the home folder, outside the temporary tree. One left by an aborted
        // run would change the encryption key of this test, hence the removal here as well as in
        // TearDown.
        QFile::remove(keyFile());
    }
    void TearDown() override
    {
        // Deleting the instance lets the next test's getInstance build its own. In a test that
        // never opened one, or whose open failed, the pointer is null and the delete does nothing.
        delete m_config;
        m_config = nullptr;
        QFile::remove(keyFile());
        RegistryStore::setRootPath("");
        PlatformAdapter::reset();
    }

    // While an instance is alive this returns that same one, which is why logIn can call it again
    // after a test has already opened the configuration. The result is null when the configuration
    // cannot be stored.
    ClientConfig *open()
    {
        PlatformAdapter::reset();
        m_config = ClientConfig::getInstance(kContext, "sapi");
        return m_config;
    }
    /// A new process's view: a new instance over the same tree.
    ClientConfig *reopen()
    {
        // Without this delete, open would return the old object with its values still in memory,
        // and a check after reopen would prove nothing about the store.
        delete m_config;
        m_config = nullptr;
        return open();
    }
    /// Logs alice in the way the login sequence leaves it.
    void logIn(const std::string &userId = "alice")
    {
        // An ASSERT that fails in this helper leaves only the helper; the calling test goes on.
        ASSERT_NE(open(), nullptr);
        m_config->setLoggedIn(true);
        m_config->setUpUser(userId);
        ASSERT_TRUE(m_config->save());
    }

    static QString keyFile()
    {
        return QString::fromStdString(QDir::homePath().toStdString() + "/.config/" + kContext
                                      + "/credential.key");
    }
    RegistryStore &hkcu() { return RegistryStore::forHive(RegistryHive::CurrentUser); }
    // Gives an empty string both for a missing value and for an empty one. A test that must tell
    // them apart calls getValue and looks at its result.
    std::string stored(const std::string &key, const std::string &name)
    {
        std::string data;
        hkcu().getValue(key, name, data);
        return data;
    }
    std::string app(const std::string &name) { return stored(kAppKey, name); }
    // Writes past the configuration object, so values it has already loaded change only after a
    // read or a reopen.
    void storeApp(const std::string &name, const std::string &value)
    {
        ASSERT_TRUE(hkcu().setValue(kAppKey, name, value));
    }
    static std::string userKey(const std::string &folder = "alice")
    {
        return std::string(kAppKey) + "\\users\\" + folder;
    }
    /// A store root whose parent is a file: every write fails, also for root.
    void breakStore()
    {
        QFile file(m_dir.path() + "/plainfile");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        RegistryStore::setRootPath(file.fileName().toStdString() + "/registry");
    }
    // A mark is taken before the step under test, so that logSince sees only what was logged from
    // there on and not the lines of earlier steps.
    static size_t logMark() { return TestEnvironment::logMark(); }
    static std::string logSince(size_t mark) { return TestEnvironment::logSince(mark); }

    QTemporaryDir m_dir;
    // A subfolder of the temporary directory, which leaves breakStore room to put its plain file
    // beside the tree.
    std::string m_root;
    // Owned by the fixture; it is the same object that getInstance returns to other callers, so it
    // must not be deleted twice.
    ClientConfig *m_config = nullptr;
};

TEST_F(ClientConfigTest, NewTreeGetsDefaultsAndReadsThemBack)
{
    const size_t mark = logMark();
    ASSERT_NE(open(), nullptr);
    EXPECT_NE(logSince(mark).find("Config not found, create from scratch"), std::string::npos);
    // With an instance alive, other arguments are ignored and the existing object comes back.
    EXPECT_EQ(ClientConfig::getInstance("Other/Context", "oauth2"), m_config);

    // The id is the prefix "kez-" and 24 more characters, 28 in all. Searching backwards from
    // position 0 can only match at the start, so it works as a prefix test.
    const std::string deviceId = stored(std::string(kAppKey) + "\\spds\\syncml\\DevInfo", "devID");
    EXPECT_EQ(deviceId.rfind("kez-", 0), 0u);
    EXPECT_EQ(deviceId.size(), 28u);
    EXPECT_EQ(app("firstRun"), "1");
    EXPECT_EQ(app("obfuscateFileNames"), "1");
    EXPECT_EQ(app("nembrik_swv"), "31.0.2");
    EXPECT_EQ(app("isLoggedIn"), "0");
    const std::string auth = std::string(kAppKey) + "\\spds\\syncml\\Auth";
    EXPECT_EQ(stored(auth, "authenticationType"), "sapi");
    EXPECT_EQ(stored(auth, "oauth2ClientType"), "windows");
    EXPECT_EQ(stored(std::string(kAppKey) + "\\spds\\syncml\\Conn", "proxyPort"), "8080");

    // The second start finds the tree, so it neither logs the message nor makes a new device id:
    // the one stored by the first start must come back.
    const size_t again = logMark();
    ASSERT_NE(reopen(), nullptr);
    EXPECT_EQ(logSince(again).find("Config not found"), std::string::npos);
    EXPECT_TRUE(m_config->isFirstRun());
    EXPECT_TRUE(m_config->isObfuscateFileNames());
    EXPECT_EQ(m_config->getDeviceId(), deviceId);
    EXPECT_EQ(m_config->getAuthTypeId(), AuthType::Sapi);
    m_config->setClientVersion("1.2.3");
    EXPECT_EQ(m_config->getUserAgent(), "zol windows client 1.2.3 (31.0.2)");
}

TEST_F(ClientConfigTest, SoftwareVersionUpgradeComparesNumerically)
{
    struct Row { const char *stored; bool upgraded; };
    // 31.0.10 is the telling row: as text it sorts before 31.0.2, as a version it is newer and
    // must stay. A missing version counts as old, and a newer one such as 32 is not lowered.
    const Row rows[] = {{"30.5", true}, {"31.0.1", true}, {"", true}, {"31.0.2", false},
                        {"31.0.10", false}, {"32", false}};
    ASSERT_NE(open(), nullptr);
    for (const Row &row : rows) {
        // The upgrade happens while the configuration opens, so the old version is stored first
        // and the mark is set just before the reopen.
        storeApp("nembrik_swv", row.stored);
        const size_t mark = logMark();
        ASSERT_NE(reopen(), nullptr);
        EXPECT_EQ(app("nembrik_swv"), row.upgraded ? "31.0.2" : row.stored) << row.stored;
        EXPECT_EQ(logSince(mark).find(std::string("New version installed (") + row.stored
                                      + " to 31.0.2)") != std::string::npos,
                  row.upgraded)
            << row.stored;
    }
}

TEST_F(ClientConfigTest, ApplicationFlagsAndTheLoginMarker)
{
    ASSERT_NE(open(), nullptr);
    storeApp("firstRun", "true");
    storeApp("isLoggedIn", "1");
    storeApp("loggedInEnd", "");
    // Zero is the success value of deleteValue, whereas setValue reports success as true.
    ASSERT_TRUE(hkcu().deleteValue(kAppKey, "obfuscateFileNames") == 0);
    ASSERT_NE(reopen(), nullptr);
    EXPECT_FALSE(m_config->isFirstRun()) << "only \"1\" is true";
    EXPECT_TRUE(m_config->isObfuscateFileNames()) << "on unless turned off";
    EXPECT_TRUE(m_config->isLoggedIn());
    EXPECT_FALSE(m_config->isLoggedInEnd());

    storeApp("obfuscateFileNames", "0");
    storeApp("loggedInEnd", "1");   // not the encrypted form: does not decrypt
    // Here the same instance reloads the tree, so the direct writes above become visible without a
    // reopen.
    ASSERT_TRUE(m_config->read());
    EXPECT_FALSE(m_config->isObfuscateFileNames());
    EXPECT_FALSE(m_config->isLoggedInEnd());

    m_config->setLoggedInEnd(true);
    ASSERT_TRUE(m_config->save());
    // The marker is stored in a form that is neither empty nor the plain "1" rejected above, and
    // only a new instance that can decrypt it reports true.
    EXPECT_FALSE(app("loggedInEnd").empty());
    EXPECT_NE(app("loggedInEnd"), "1");
    ASSERT_NE(reopen(), nullptr);
    EXPECT_TRUE(m_config->isLoggedInEnd());
}

TEST_F(ClientConfigTest, ClearLoginDataForgetsTheLiveCredentials)
{
    // The credentials are set and saved first, so that the empty values found later come from the
    // clearing and not from never having been written.
    logIn();
    m_config->setSessionId("session");
    m_config->setValidationKey("key");
    m_config->setPassword("secret");
    m_config->setLoggedInEnd(true);
    m_config->setRootFolderPath("/home/alice/Box");
    ASSERT_TRUE(m_config->save());
    EXPECT_FALSE(app("sessionId").empty());
    // The session id is stored like the validation key, never in clear.
    EXPECT_EQ(app("sessionId").find("session"), std::string::npos);

    // There is no save after this call: clearLoginData has to empty the stored values itself, or
    // the next start would find the old login again.
    m_config->clearLoginData();
    EXPECT_FALSE(m_config->isLoggedIn());
    EXPECT_EQ(m_config->getUserId(), "");
    EXPECT_EQ(m_config->getSyncSourceCount(), 0u);
    EXPECT_EQ(app("isLoggedIn"), "0");
    EXPECT_EQ(app("userId"), "");
    EXPECT_EQ(app("sessionId"), "");
    EXPECT_EQ(app("validationKey"), "");
    EXPECT_EQ(app("loggedInEnd"), "");
    EXPECT_EQ(stored(std::string(kAppKey) + "\\spds\\syncml\\Auth", "password"), "");
    // The user's node stays for the next login, without any copy of the credentials.
    EXPECT_EQ(stored(userKey(), "rootFolderPath"), "/home/alice/Box/");
    std::string data;
    // The values must be absent, not just empty, so getValue's result is checked here instead of
    // the text from stored.
    EXPECT_FALSE(hkcu().getValue(userKey(), "password", data));
    EXPECT_FALSE(hkcu().getValue(userKey(), "username", data));
}

TEST_F(ClientConfigTest, ListsAreCompactJsonArraysWrittenAtOnce)
{
    ASSERT_NE(open(), nullptr);
    const size_t mark = logMark();
    // The list setters write through at once, so the store is checked without a save.
    m_config->setSelectedFolders({"/Photos"});
    EXPECT_EQ(app("selectedFolders"), "[\"/Photos\"]");
    EXPECT_EQ(logSince(mark).find("Photos"), std::string::npos) << "paths are logged obfuscated";
    EXPECT_NE(logSince(mark).find("Setting selected folders: "), std::string::npos);
    EXPECT_EQ(m_config->getSelectedFolders(), std::vector<std::string>{"/Photos"});
    // An empty list is stored as an empty string, not as "[]".
    m_config->setSelectedFolders({});
    EXPECT_EQ(app("selectedFolders"), "");
    // Text that is not JSON, JSON that is not an array and an empty value all read as an empty
    // list, not as an error.
    for (const char *junk : {"not json", "{\"a\":1}", ""}) {
        storeApp("selectedFolders", junk);
        EXPECT_TRUE(m_config->getSelectedFolders().empty()) << junk;
    }
    m_config->setPictureExtensions({".jpg", ".png"});
    EXPECT_EQ(app("pictureExtensions"), "[\".jpg\",\".png\"]");
    EXPECT_EQ(m_config->getPictureExtensions().size(), 2u);
}

TEST(ClientConfigUserFolder, UnsafeIdsAreHashed)
{
    const auto md5 = [](const char *text) {
        return QCryptographicHash::hash(QByteArray(text), QCryptographicHash::Md5).toHex().toStdString();
    };
    EXPECT_EQ(ClientConfig::userFolderNameFor("alice"), "alice");
    EXPECT_EQ(ClientConfig::userFolderNameFor("12345"), "12345");
    // The ids hold path separators, a colon, a wildcard or control characters, or are empty, dot
    // names, or begin with a dot or end in a dot or blank. Each is replaced by its MD5 in hex, 16
    // bytes written as 32 characters, so it can serve as a folder name.
    for (const char *id : {"a/b", "a\\b", "A:B", "x*y", "", ".", "..", ".hidden", "name.",
                           "name ", "line\nbreak", "tab\there"}) {
        const std::string folder = ClientConfig::userFolderNameFor(id);
        EXPECT_EQ(folder, md5(id)) << "\"" << id << "\"";
        EXPECT_EQ(folder.size(), 32u);
    }
}

TEST_F(ClientConfigTest, UserNodeSourcesAndSyncTimes)
{
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(m_config->getLastFsSyncTime(), 0) << "no source, no pass";
    // An empty id sets up no user.
    m_config->setUpUser("");
    EXPECT_EQ(m_config->getUserId(), "");

    logIn();
    ASSERT_EQ(m_config->getSyncSourceCount(), 2u);
    EXPECT_NE(m_config->getSyncSourceConfig("media"), nullptr);
    EXPECT_NE(m_config->getSyncSourceConfig("folder"), nullptr);
    EXPECT_EQ(m_config->getUserQuota(), -1);
    EXPECT_EQ(m_config->getUserUsedSpace(), 0u);
    EXPECT_FALSE(m_config->isContactsSyncConfigured());

    // The setter moves both sources to 200, and the getter returns the older of the two. Once
    // media falls back to 150 while folder stays at 200, the answer is 150, so one lagging source
    // holds back the whole time.
    m_config->setLastFsSyncTime(200);
    EXPECT_EQ(m_config->getLastSyncTime(), 200);
    m_config->getSyncSourceConfig("media")->setLastSyncServerTime(150);
    EXPECT_EQ(m_config->getLastFsSyncTime(), 150);
    m_config->setLastFsSyncTime(200);
    m_config->setContactsSyncEnabled(true);
    m_config->setContactsUseSubfolders(true);
    m_config->setContactsFolderPath("\\\\Outlook\\Contacts");
    m_config->setUserQuota(1000);
    m_config->setUserUsedSpace(250);
    ASSERT_TRUE(m_config->save());
    // Written straight to the store after the save, so the reopened configuration meets a contact
    // time of 100 beside file times of 200. With contacts enabled the older one, 100, wins.
    ASSERT_TRUE(hkcu().setValue(userKey(), "lastContactSync", "100"));

    ASSERT_NE(reopen(), nullptr);
    EXPECT_EQ(m_config->getUserId(), "alice");
    EXPECT_TRUE(m_config->isContactsSyncEnabled());
    EXPECT_TRUE(m_config->getContactsUseSubfolders());
    EXPECT_EQ(m_config->getContactsFolderPath(), "\\\\Outlook\\Contacts");
    EXPECT_EQ(m_config->getLastFsSyncTime(), 200);
    EXPECT_EQ(m_config->getLastSyncTime(), 100) << "contacts are older";
    EXPECT_EQ(m_config->getUserQuota(), 1000);
    EXPECT_EQ(m_config->getUserUsedSpace(), 250u);
    // The overall time can only reach 300 if the contact time moves too; left at 100 it would hold
    // the result down.
    m_config->setLastSyncTime(300);
    EXPECT_EQ(m_config->getLastSyncTime(), 300);

    const std::string cache = m_config->getCacheFolder();
    EXPECT_EQ(cache, PlatformAdapter::getConfigFolder() + "/cache/alice");
    EXPECT_TRUE(QFileInfo(QString::fromStdString(m_config->getThumbFolder())).isDir());
}

TEST_F(ClientConfigTest, UnsafeUserIdStaysInsideTheConfigurationFolder)
{
    // Used as it stands, this id would turn "/cache/.." into the configuration folder itself. The
    // hashed name has to appear in the cache path and in the store key alike.
    logIn("..");
    const std::string folder = ClientConfig::userFolderNameFor("..");
    EXPECT_EQ(m_config->getUserFolderName(), folder);
    EXPECT_EQ(m_config->getCacheFolder(), PlatformAdapter::getConfigFolder() + "/cache/" + folder);
    EXPECT_TRUE(hkcu().keyExists(userKey(folder) + "\\sources\\media"));
}

TEST_F(ClientConfigTest, RootFolderPathSlashRuleAndUpgrade)
{
    ASSERT_NE(open(), nullptr);
    struct Row { const char *path; const char *kept; };
    // Exactly one slash ends a path that is set. The empty path stays empty, since a slash added
    // to it would name the root of the file system.
    for (const Row &row : {Row{"C:/Users/x/Drive", "C:/Users/x/Drive/"},
                           Row{"/home/x/Drive/", "/home/x/Drive/"}, Row{"", ""}}) {
        m_config->setRootFolderPath(row.path);
        EXPECT_EQ(m_config->getRootFolderPath(), row.kept) << row.path;
    }

    // A new user has no root folder yet, from an older version neither: the first-run wizard
    // chooses one, which is no error.
    const std::size_t mark = TestEnvironment::logMark();
    logIn("bob");
    EXPECT_EQ(m_config->getRootFolderPath(), "");
    EXPECT_EQ(TestEnvironment::logSince(mark).find("[ERROR]"), std::string::npos) << TestEnvironment::logSince(mark);

    // A root folder kept at application level by an older version moves into the user's node when
    // that user is set up, and gains the closing slash. The old value is then emptied, so a later
    // user does not inherit it.
    storeApp("magicFolderPath", "/home/alice/OldDrive");
    logIn();
    EXPECT_EQ(m_config->getRootFolderPath(), "/home/alice/OldDrive/");
    EXPECT_EQ(stored(userKey(), "rootFolderPath"), "/home/alice/OldDrive/");
    EXPECT_EQ(app("magicFolderPath"), "");
}

TEST_F(ClientConfigTest, PercentageIsStoredWithoutTheLocale)
{
    // The text behind setlocale's result may be overwritten by the next call, so it is copied
    // before the locale changes.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    logIn();
    // With a decimal comma, locale-bound formatting would store "12,500000", and locale-bound
    // parsing of "12.500000" could stop at 12. The store must hold a point whatever the locale.
    m_config->setPreviousUsedPercentage(12.5);
    const bool saved = m_config->save();
    ASSERT_NE(reopen(), nullptr);
    const double read = m_config->getPreviousUsedPercentage();
    // The locale goes back before the result of the save is checked, because a failed ASSERT
    // leaves the test at once.
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_TRUE(saved);
    EXPECT_EQ(stored(userKey(), "previousUsedPercentage"), "12.500000");
    EXPECT_DOUBLE_EQ(read, 12.5);
}

TEST_F(ClientConfigTest, FailedStoreIsReported)
{
    logIn();
    m_config->setSessionId("fresh login");
    breakStore();
    const size_t mark = logMark();
    EXPECT_FALSE(m_config->save());
    EXPECT_NE(logSince(mark).find("ClientConfig::save: error saving client config"),
              std::string::npos);

    // A configuration that cannot be stored is no configuration.
    delete m_config;
    // The pointer is cleared after the delete, so TearDown does not free the object again when
    // open gives null.
    m_config = nullptr;
    EXPECT_EQ(open(), nullptr);
}

TEST_F(ClientConfigTest, KeySettingFileReplacesTheDefaultKeyText)
{
    ASSERT_NE(open(), nullptr);
    // The key is a text, a colon and the machine id, so what follows the first colon must be the
    // machine id.
    const std::string defaultKey = m_config->getEncryptionKey();
    EXPECT_EQ(defaultKey.substr(defaultKey.find(':') + 1), getMachineId());
    m_config->setValidationKey("validation");
    ASSERT_TRUE(m_config->save());

    // Opening a file for writing does not create its folders.
    QDir().mkpath(QFileInfo(keyFile()).path());
    QFile file(keyFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Replaced Setting Text\n");
    file.close();
    // The file takes effect on the next call, without a reopen, and its closing line break is not
    // part of the key.
    EXPECT_EQ(m_config->getEncryptionKey(), "Replaced Setting Text:" + getMachineId());
    const size_t mark = logMark();
    ASSERT_NE(reopen(), nullptr);
    // A value stored under another key reads as empty. It is not overwritten by that, which is why
    // removing the file below brings "validation" back.
    EXPECT_EQ(m_config->getValidationKey(), "") << "stored under the other key";
    EXPECT_EQ(logSince(mark).find("Replaced Setting Text"), std::string::npos);

    QFile::remove(keyFile());
    ASSERT_NE(reopen(), nullptr);
    EXPECT_EQ(m_config->getValidationKey(), "validation");
}

// The programs reload the configuration while other threads copy session, tokens and URLs.
TEST_F(ClientConfigTest, AccessorsAreSafeWhileReadReloads)
{
    logIn();
    m_config->setSessionId("session");
    m_config->setSyncUrl("https://example.org");
    ASSERT_TRUE(m_config->save());
    // The threads take these flags and the configuration by reference, so they must be joined
    // before the test ends. Both are atomic because several threads touch them at once.
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                // Each reload loads the same values, so a reader must never see anything else; an
                // empty session in the middle of a reload would count as wrong.
                if (m_config->getSessionId() != "session"
                    || m_config->getSyncUrl() != "https://example.org")
                    ++wrong;
                // The results do not matter here. The calls, and the setter below, mix other reads
                // and a write into the reloads.
                m_config->getLastFsSyncTime();
                m_config->getUserAgent();
                m_config->getCacheFolder();
                m_config->setUserQuota(5);
            }
        });
    }
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(m_config->read());
    stop = true;
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(wrong, 0);
}

// deskapp and syncproc each hold a ClientConfig over one tree. syncproc stores a new session, a
// rotated refresh token and a sync time; deskapp's next save (a settings change) keeps them.
TEST_F(ClientConfigTest, TwoProcessesKeepEachOthersNewerValues)
{
    logIn();
    m_config->setSessionId("old session");
    m_config->setOAuth2RefreshToken("old refresh");
    m_config->setLastFsSyncTime(100);
    ASSERT_TRUE(m_config->save());

    // A real second process is needed, because getInstance gives only one configuration per
    // process.
    const QString helper = QStringLiteral(TEST_BIN_DIR "/config_writer");
    ASSERT_TRUE(QFile::exists(helper)) << helper.toStdString();
    QProcess writer;
    // Merging the error output into the normal output lets readAll show both if the helper fails.
    writer.setProcessChannelMode(QProcess::MergedChannels);
    writer.start(helper, {QString::fromStdString(m_root), kContext, "sessionId=new session",
                          "validationKey=new key", "refreshToken=rotated refresh",
                          "lastFsSyncTime=777"});
    ASSERT_TRUE(writer.waitForFinished(60000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAll().toStdString();

    // This instance still has the old session and tokens in memory. Its save must write the two
    // settings changed here without putting those old values back over the helper's.
    m_config->setDebugMode(true);
    m_config->setSyncUrl("https://changed.example.org");
    ASSERT_TRUE(m_config->save());
    // Switched off after the save and therefore only in memory; the true value expected after the
    // reopen comes from the store.
    m_config->setDebugMode(false);

    ASSERT_NE(reopen(), nullptr);
    EXPECT_EQ(m_config->getSessionId(), "new session");
    EXPECT_EQ(m_config->getValidationKey(), "new key");
    EXPECT_EQ(m_config->getOAuth2RefreshToken(), "rotated refresh");
    EXPECT_EQ(m_config->getLastFsSyncTime(), 777);
    EXPECT_EQ(m_config->getSyncUrl(), "https://changed.example.org");
    EXPECT_TRUE(m_config->isDebugMode());
    m_config->setDebugMode(false);
}

} // namespace
