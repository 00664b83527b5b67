/*
 * Tests the client's in-memory configuration records: access data, sync sources and their free
 * properties. TestConfig makes the abstract manager config usable with fixed answers, so that the
 * behaviour under test is the base class's own. source() builds records to hand over, and Collect
 * gathers what a walk over the properties visits. The password test also steers the global list of
 * machine id files, because the stored password can be read only under the id it was sealed with.
 */
#include "client/AccessConfig.h"
#include "client/CustomConfig.h"
#include "client/SyncManagerConfig.h"
#include "client/SyncSourceConfig.h"
#include "platform/device/LinuxDevice.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Nembrik;

namespace {

/// The pure operations filled with nothing, to reach the base behaviour.
class TestConfig : public SyncManagerConfig
{
public:
    std::string getUserId() override { return {}; }
    // The two credential setters pass their value to the access record held by the base class. The
    // other setters here drop their argument and the getters return constants, so no test can read
    // back what it set through them.
    void setUsername(const std::string &username) override { m_accessConfig->setUsername(username); }
    void setPassword(const std::string &password) override { m_accessConfig->setPassword(password); }
    std::string getUserAgent() override { return {}; }
    std::string getDeviceId() override { return {}; }
    void setDeviceId(const std::string &) override {}
    void setUserQuota(int64_t) override {}
    void setUserUsedSpace(uint64_t) override {}
    void setUserUnlimitedQuota(bool) override {}
    int64_t getUserQuota() override { return -1; }
    uint64_t getUserUsedSpace() override { return 0; }
    bool isUserUnlimitedQuota() override { return false; }
    std::string getLocalStorageLimit() override { return "1024"; }
    std::string getRootFolderPath() override { return {}; }
    std::string getCacheFolder() override { return {}; }
    std::vector<std::string> getSelectedFolders() override { return {}; }
    int64_t getLastFsSyncTime() override { return 0; }
    void setLastFsSyncTime(int64_t) override {}
    void setGroupUsedSpace(uint64_t) override {}
    uint64_t getGroupUsedSpace() override { return 0; }
    bool save() override { return true; }
    bool read() override { return true; }
    std::vector<std::string> getAudioExtensions() override { return {}; }
    std::vector<std::string> getPictureExtensions() override { return {}; }
    std::vector<std::string> getVideoExtensions() override { return {}; }
};

// Returns a record made with new. The tests hand it to setSyncSourceConfig() and never delete it
// themselves. With an empty property argument the key "p" is not set.
SyncSourceConfig *source(const std::string &name, int64_t time, const std::string &property = {})
{
    auto *record = new SyncSourceConfig();
    record->setName(name);
    record->setLastSyncServerTime(time);
    if (!property.empty())
        record->setProperty("p", property);
    return record;
}

struct Collect : iteratorCallbackAbstract {
    std::vector<std::pair<std::string, std::string>> seen;
    bool operator()(const std::pair<std::string, std::string> &property) override
    {
        seen.push_back(property);
        // False lets the walk go on: the key order test receives both of its pairs this way.
        return false;
    }
};

TEST(AccessConfig, SyncUrlGainsHttpsOnlyWithoutAScheme)
{
    struct Row { const char *given; const char *stored; };
    const Row rows[] = {
        {"host.example/api", "https://host.example/api"},
        {"http://host", "http://host"},
        {"https://host", "https://host"},
        {"HTTPS://host", "HTTPS://host"},
        {"Http://host", "Http://host"},
        {"", ""},
        {"https:/host", "https://https:/host"},
    };
    for (const Row &row : rows) {
        AccessConfig access;
        access.setSyncUrl(row.given);
        EXPECT_EQ(access.getSyncUrl(), row.stored) << row.given;
    }
}

TEST(AccessConfig, Defaults)
{
    AccessConfig access;
    // The port has a value even though the proxy is off, so a port alone does not mean that a
    // proxy is in use.
    EXPECT_EQ(access.getProxyPort(), 8080);
    EXPECT_FALSE(access.getUseProxy());
    EXPECT_EQ(access.getOAuth2AccessTokenLastRefreshDate(), 0);
    EXPECT_EQ(access.getPassword(), "");
}

TEST(AccessConfig, PasswordIsKeptEncryptedUnderTheMachineId)
{
    QTemporaryDir dir;
    const QString idFile = dir.path() + "/machine-id";
    // Truncating drops the previous id, and the file closes when the lambda returns, so the next
    // password call reads complete content. A failed ASSERT in here leaves the lambda but not the
    // test.
    const auto writeId = [&idFile](const char *id) {
        QFile file(idFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(id);
    };
    writeId("0123456789abcdef0123456789abcdef\n");
    LinuxDevice::setMachineIdFiles({idFile.toStdString()});

    AccessConfig access;
    // The two escaped bytes are one UTF-8 letter, so the round trip also covers text outside
    // ASCII.
    access.setPassword("p\xC3\xA4ss");
    EXPECT_EQ(access.getPassword(), "p\xC3\xA4ss");
    // The record holds only the value sealed under the machine id: another machine reads nothing.
    writeId("fedcba9876543210fedcba9876543210\n");
    // The file changed after the password was set, so this shows that the id is read again when
    // the password is asked for.
    EXPECT_EQ(access.getPassword(), "");
    // With the first id back the password can be read again: the failed read did not damage the
    // stored value.
    writeId("0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(access.getPassword(), "p\xC3\xA4ss");
    access.setPassword("");
    EXPECT_EQ(access.getPassword(), "");
    // The list is global, and the directory it names is deleted at the end of this test.
    LinuxDevice::setMachineIdFiles({});
}

TEST(SyncManagerConfig, SourceRecordsReplaceByExactNameOrAppend)
{
    TestConfig config;
    EXPECT_TRUE(config.setSyncSourceConfig(source("media", 1, "a")));
    EXPECT_TRUE(config.setSyncSourceConfig(source("folder", 2)));
    EXPECT_EQ(config.getSyncSourceCount(), 2u);

    // The same name replaces the record where it stands: the count stays 2 and position 0 still
    // holds "media", now with time 5 and property "b".
    EXPECT_TRUE(config.setSyncSourceConfig(source("media", 5, "b")));
    EXPECT_EQ(config.getSyncSourceCount(), 2u);
    // An unsigned argument looks up by position, a string by name.
    AbstractSyncSourceConfig *media = config.getSyncSourceConfig(0u);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->getName(), "media");
    EXPECT_EQ(media->getLastSyncServerTime(), 5);
    Collect collect;
    // The cast to a reference throws if the stored record has another type, so a wrong type cannot
    // pass unnoticed.
    dynamic_cast<SyncSourceConfig &>(*media).iterateProperties(collect);
    EXPECT_EQ(collect.seen, (std::vector<std::pair<std::string, std::string>>{{"p", "b"}}));

    // Names are compared with their letter case, so "Media" does not replace "media" but becomes
    // the third record.
    EXPECT_TRUE(config.setSyncSourceConfig(source("Media", 6)));
    EXPECT_EQ(config.getSyncSourceCount(), 3u);
    EXPECT_EQ(config.getSyncSourceConfig("Media")->getLastSyncServerTime(), 6);
    EXPECT_EQ(config.getSyncSourceConfig("folder")->getLastSyncServerTime(), 2);
    // The three records have positions 0 to 2, so 3 is the first one past the end and gives null,
    // as an unknown name does.
    EXPECT_EQ(config.getSyncSourceConfig(3u), nullptr);
    EXPECT_EQ(config.getSyncSourceConfig(""), nullptr);
    EXPECT_EQ(config.getSyncSourceConfig("contacts"), nullptr);
    EXPECT_FALSE(config.setSyncSourceConfig(nullptr));
}

TEST(SyncManagerConfig, StateFlagAndAccessRecord)
{
    TestConfig config;
    EXPECT_FALSE(config.getStateFlag());
    // Returns the value from before the call, so the first caller gets false and a later one true.
    EXPECT_FALSE(config.testAndSetStateFlag());
    EXPECT_TRUE(config.testAndSetStateFlag());
    EXPECT_TRUE(config.getStateFlag());

    config.setSyncUrl("host");
    EXPECT_EQ(config.getSyncUrl(), "https://host");
    auto *access = new AccessConfig();
    access->setProxyHost("proxy");
    // The whole access record is exchanged, not merged: the proxy host arrives and the sync URL
    // set above is gone.
    config.setAccessConfig(access);
    EXPECT_EQ(config.getProxyHost(), "proxy");
    EXPECT_EQ(config.getSyncUrl(), "");
    // A null record is ignored and the current one stays in use.
    config.setAccessConfig(nullptr);
    EXPECT_EQ(config.getProxyHost(), "proxy");
}

TEST(CustomConfig, WalksInKeyOrderWithOverwrites)
{
    SyncSourceConfig record;
    record.setProperty("b", "2");
    record.setProperty("a", "1");
    record.setProperty("b", "3");
    Collect collect;
    record.iterateProperties(collect);
    // The walk follows the keys, not the order of insertion, and setting "b" again replaced 2 with
    // 3 without adding a second pair.
    EXPECT_EQ(collect.seen, (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "3"}}));
    // The cast picks the constructor that takes the abstract base; without it the ordinary copy
    // constructor would be tested. The properties must survive this route too.
    SyncSourceConfig copy(static_cast<const AbstractSyncSourceConfig &>(record));
    Collect copied;
    copy.iterateProperties(copied);
    EXPECT_EQ(copied.seen, collect.seen);
}

} // namespace
