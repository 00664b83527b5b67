/*
 * Exercises the registry store through its public calls: keys and values, case rules, deletion,
 * file modes, failing writes and use by several processes. The store's root path is static, so the
 * fixture points it at a fresh folder before each test and resets it afterwards. Each hive is one
 * database file below that root, which lets the tests check the outcome on disk as well as through
 * the store. Two tests start a helper program that writes to the same hive from another process.
 */
#include "platform/registry/RegistryStore.h"
#include "platform/registry/SqliteRegistryStore.h"

#include "RootProof.h"
#include "TinyTmpfs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using Nembrik::RegistryHive;
using Nembrik::RegistryStore;

namespace {

// The registry folder is only named here, not created: that is left to the first write, and one
// test relies on its absence.
class RegistryStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path().toStdString() + "/registry";
        RegistryStore::setRootPath(m_root);
    }
    // Runs before m_dir is destroyed, so the store does not go on pointing at a folder that is
    // about to be deleted.
    void TearDown() override { RegistryStore::setRootPath(""); }

    RegistryStore &hkcu() { return RegistryStore::forHive(RegistryHive::CurrentUser); }
    std::string hiveFile() const { return m_root + "/HKEY_CURRENT_USER.db"; }
    // A missing value marks the test as failed but does not stop it, and an empty string is
    // returned.
    std::string value(const std::string &key, const std::string &name)
    {
        std::string data;
        EXPECT_TRUE(hkcu().getValue(key, name, data)) << key << " / " << name;
        return data;
    }

    QTemporaryDir m_dir;
    std::string m_root;
};

// Gives -1 when the path is missing, which no real mode equals.
int modeOf(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

TEST_F(RegistryStoreTest, NamesMatchWithoutCaseAndKeepTheirFirstSpelling)
{
    ASSERT_TRUE(hkcu().setValue("Software\\Org\\App", "userId", "42"));
    ASSERT_TRUE(hkcu().setValue("SOFTWARE\\org\\APP", "USERID", "43"));

    EXPECT_EQ(value("software\\ORG\\app", "UserId"), "43");
    std::vector<std::string> keys;
    ASSERT_EQ(hkcu().enumSubKeys("", keys), 0);
    // Both spellings led to one key, and a listing shows the spelling it was created with.
    EXPECT_EQ(keys, std::vector<std::string>{"Software"});
    RegistryStore::Values values;
    ASSERT_EQ(hkcu().enumValues("Software\\Org\\App", values), 0);
    ASSERT_EQ(values.size(), 1u);
    // The second write changed the data only; the name keeps its first spelling.
    EXPECT_EQ(values[0].first, "userId");
    EXPECT_EQ(values[0].second, "43");
}

TEST_F(RegistryStoreTest, SubKeysAreSortedWithoutCase)
{
    for (const char *name : {"gamma", "Beta", "alpha", "Delta"})
        ASSERT_TRUE(hkcu().createKey(std::string("Software\\") + name));
    std::vector<std::string> keys;
    ASSERT_EQ(hkcu().enumSubKeys("Software", keys), 0);
    // A plain byte order would put the capitals first: Beta, Delta, alpha, gamma.
    EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "Beta", "Delta", "gamma"}));
    EXPECT_EQ(hkcu().subKeyCount("Software"), 4);
}

TEST_F(RegistryStoreTest, AnyNameStaysInsideTheHive)
{
    const std::vector<std::string> names = {"a/b", "..", ".", "../../escape", "%2F", "line\nbreak",
                                            ".hidden", "", "\xC3\xA9t\xC3\xA9"};
    for (const std::string &name : names) {
        // An empty key part is replaced by a word, but the value below is still written under the
        // empty name.
        const std::string key = "Software\\" + (name.empty() ? std::string("empty") : name);
        ASSERT_TRUE(hkcu().setValue(key, name, "data of " + name)) << name;
        EXPECT_EQ(value(key, name), "data of " + name);
    }
    // Nothing but the hive file (and no journal left over) in the registry folder.
    EXPECT_EQ(QDir(QString::fromStdString(m_root)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"HKEY_CURRENT_USER.db"});
    // If key parts became folders, Software/../../escape below the registry folder would end up
    // exactly here.
    EXPECT_FALSE(QFile::exists(m_dir.path() + "/escape"));
}

TEST_F(RegistryStoreTest, ValuesKeepTheirBytes)
{
    // The length is given because the text holds a zero byte; without it the string would end
    // after the a.
    const std::string binary("a\0b\xff", 4);
    ASSERT_TRUE(hkcu().setValue("K", "bin", binary));
    ASSERT_TRUE(hkcu().setValue("K", "empty", ""));
    EXPECT_EQ(value("K", "bin"), binary);
    // The helper also checks that the value was found, so an empty value is kept apart from a
    // missing one.
    EXPECT_EQ(value("K", "empty"), "");
}

TEST_F(RegistryStoreTest, QueriesCreateNothing)
{
    std::string data;
    std::vector<std::string> names;
    RegistryStore::Values values;
    EXPECT_FALSE(hkcu().keyExists("Software"));
    // -1 means that the key does not exist; an existing key without subkeys gives 0, as at the end
    // of this test.
    EXPECT_EQ(hkcu().subKeyCount("Software"), -1);
    EXPECT_EQ(hkcu().enumSubKeys("Software", names), ENOENT);
    EXPECT_EQ(hkcu().enumValues("Software", values), ENOENT);
    EXPECT_FALSE(hkcu().getValue("Software", "x", data));
    EXPECT_EQ(hkcu().deleteValue("Software", "x"), ENOENT);
    EXPECT_EQ(hkcu().deleteTree("Software"), ENOENT);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_root))) << "a query created the registry folder";

    ASSERT_TRUE(hkcu().createKey("Software"));
    EXPECT_FALSE(hkcu().keyExists("Software\\Org"));
    EXPECT_FALSE(hkcu().getValue("Software\\Org", "x", data));
    EXPECT_EQ(hkcu().subKeyCount("Software"), 0);
}

TEST_F(RegistryStoreTest, DeleteTreeRemovesEverythingBelowAndOnlyThat)
{
    // Creates the whole chain S, S\A, S\A\B and S\A\B\C in one call.
    ASSERT_TRUE(hkcu().setValue("S\\A\\B\\C", "v", "1"));
    ASSERT_TRUE(hkcu().setValue("S\\A", "v", "2"));
    // AB begins with A but is a sibling, so a delete that compared bare prefixes would take it
    // too.
    ASSERT_TRUE(hkcu().setValue("S\\AB", "v", "3"));

    EXPECT_EQ(hkcu().deleteTree("s\\a"), 0);
    EXPECT_FALSE(hkcu().keyExists("S\\A"));
    EXPECT_FALSE(hkcu().keyExists("S\\A\\B\\C"));
    EXPECT_EQ(value("S\\AB", "v"), "3");
    // A key of the same name made again starts empty.
    ASSERT_TRUE(hkcu().createKey("S\\A"));
    // A count above 0 would mean that B had been left in the file and became visible again under
    // the new key.
    EXPECT_EQ(hkcu().subKeyCount("S\\A"), 0);

    EXPECT_EQ(hkcu().deleteTree("S\\missing"), ENOENT);
    // The empty key stands for the top of the hive, which cannot be deleted in one go.
    EXPECT_EQ(hkcu().deleteTree(""), EINVAL);
    EXPECT_EQ(hkcu().deleteValue("S\\AB", "V"), 0);
    EXPECT_EQ(hkcu().deleteValue("S\\AB", "v"), ENOENT);
}

TEST_F(RegistryStoreTest, HivesAreSeparateFiles)
{
    RegistryStore &hklm = RegistryStore::forHive(RegistryHive::LocalMachine);
    ASSERT_TRUE(hklm.setValue("Software\\Org\\App_inst", "installDir", "/opt/app"));
    std::string data;
    EXPECT_FALSE(hkcu().getValue("Software\\Org\\App_inst", "installDir", data));
    EXPECT_TRUE(hklm.getValue("software\\org\\app_inst", "INSTALLDIR", data));
    EXPECT_EQ(data, "/opt/app");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(m_root + "/HKEY_LOCAL_MACHINE.db")));
}

TEST_F(RegistryStoreTest, FoldersAreOwnerOnlyAndFilesPrivate)
{
    // Two folder levels are missing, and both must be created with mode 0700, not just the last.
    const std::string root = m_dir.path().toStdString() + "/deep/registry";
    RegistryStore::setRootPath(root);
    ASSERT_TRUE(hkcu().setValue("K", "secret", "x"));
    EXPECT_EQ(modeOf(m_dir.path().toStdString() + "/deep"), 0700);
    EXPECT_EQ(modeOf(root), 0700);
    EXPECT_EQ(modeOf(root + "/HKEY_CURRENT_USER.db"), 0600);
}

TEST_F(RegistryStoreTest, WriteBelowAFileFails)
{
    QFile file(m_dir.path() + "/plainfile");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A regular file stands where a folder is needed, so the registry folder cannot be created.
    // Writes report this, and the query simply finds nothing.
    RegistryStore::setRootPath(m_dir.path().toStdString() + "/plainfile/registry");
    EXPECT_FALSE(hkcu().setValue("K", "v", "x"));
    EXPECT_FALSE(hkcu().createKey("K"));
    EXPECT_FALSE(hkcu().keyExists("K"));
}

TEST_F(RegistryStoreTest, WriteIntoAReadOnlyFolderFails)
{
    ASSERT_TRUE(hkcu().setValue("K", "v", "before"));
    bool written = true;
    {
        // Mode 0500 lets the owner read and enter the folder but create nothing in it, such as a
        // journal beside the database.
        const WriteProtected locked(m_root, 0500);
        ASSERT_TRUE(locked.protects());
        written = hkcu().setValue("K", "v", "after");
    }
    // Checked after the block, when the guard has ended, so the read below works on an unlocked
    // folder.
    EXPECT_FALSE(written);
    EXPECT_EQ(value("K", "v"), "before");
}

TEST_F(RegistryStoreTest, WriteToAFullDiskFailsAndLosesNothingStored)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_root)));
    // The mount point has to exist first, hence the mkpath above; the store then works on the tiny
    // disk without knowing it.
    TinyTmpfs disk(m_root);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
    const std::string big(4000, 'x');
    int stored = 0;
    bool failed = false;
    // Stops at the first failure, so values 0 to stored - 1 were reported as written and the one
    // numbered stored was not. At most 200 * 4000 = 800,000 bytes are tried.
    for (int i = 0; i < 200 && !failed; ++i) {
        if (hkcu().setValue("K", "v" + std::to_string(i), big))
            ++stored;
        else
            failed = true;
    }
    ASSERT_TRUE(failed) << "the disk never became full";
    ASSERT_GT(stored, 0);
    std::string data;
    // The refused value must not be there even in part, while each one reported as written must
    // still be complete.
    EXPECT_FALSE(hkcu().getValue("K", "v" + std::to_string(stored), data));
    for (int i = 0; i < stored; ++i)
        EXPECT_EQ(value("K", "v" + std::to_string(i)), big) << i;
}

TEST_F(RegistryStoreTest, FixedFileStore)
{
    // This store is given its own file and does not follow the root path, so the key must not
    // appear in the hive.
    Nembrik::SqliteRegistryStore store(m_dir.path().toStdString() + "/fixed.db");
    ASSERT_TRUE(store.setValue("A", "b", "c"));
    EXPECT_TRUE(store.keyExists("a"));
    EXPECT_FALSE(hkcu().keyExists("A"));
}

// Two real processes write different values of one key at the same time; none may be lost.
TEST_F(RegistryStoreTest, TwoProcessesWritingOneKeyLoseNothing)
{
    const int count = 60;
    const QString helper = QStringLiteral(TEST_BIN_DIR "/registry_writer");
    ASSERT_TRUE(QFile::exists(helper)) << helper.toStdString();
    const QString key = QStringLiteral("Software\\Org\\App\\shared");
    QProcess first;
    QProcess second;
    first.start(helper, {QString::fromStdString(m_root), key, "first", QString::number(count)});
    // Started before the first is waited for, so that the two overlap. The upper-case key makes
    // them also race to create one key under two spellings.
    second.start(helper, {QString::fromStdString(m_root), key.toUpper(), "second", QString::number(count)});
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAll().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();

    RegistryStore::Values values;
    ASSERT_EQ(hkcu().enumValues(key.toStdString(), values), 0);
    // 2 * 60 = 120 different names; a smaller number would mean that one process had overwritten
    // the other's work.
    EXPECT_EQ(values.size(), 2u * count);
    for (const char *prefix : {"first", "second"}) {
        for (int i = 0; i < count; ++i) {
            const std::string name = prefix + std::to_string(i);
            EXPECT_EQ(value(key.toStdString(), name), "value of " + name);
        }
    }
    std::vector<std::string> keys;
    ASSERT_EQ(hkcu().enumSubKeys("Software\\Org\\App", keys), 0);
    EXPECT_EQ(keys.size(), 1u) << "one key, whatever the spelling each process used";
}

// A scope keeps the hive open between operations but holds no lock there: after a query that
// ended inside its transaction, another process writes, and the scope's next query sees it.
TEST_F(RegistryStoreTest, OpenScopeHoldsNoLockBetweenOperations)
{
    const QString helper = QStringLiteral(TEST_BIN_DIR "/registry_writer");
    const std::string key = "Software\\Org\\App";
    ASSERT_TRUE(hkcu().setValue(key, "mine", "1"));
    {
        const RegistryStore::OpenScope scope;
        // A second scope inside the first must be allowed and must not bring back a lock.
        const RegistryStore::OpenScope nested;
        std::string data;
        // The value is missing, so this query ends early; a read transaction left open here would
        // block the writer started next.
        EXPECT_FALSE(hkcu().getValue(key, "other0", data));
        QProcess writer;
        writer.start(helper, {QString::fromStdString(m_root), QString::fromStdString(key), "other", "3"});
        ASSERT_TRUE(writer.waitForFinished(60000));
        EXPECT_EQ(writer.exitCode(), 0) << "the other process could not write while the scope lived";
        // Read through the hive that stayed open, so it must show the other process's write and
        // not an older state.
        EXPECT_EQ(value(key, "other2"), "value of other2");
        EXPECT_TRUE(hkcu().setValue(key, "mine", "2"));
    }
    // The write made inside the scope is still there once both scopes have ended, and the hive can
    // be used without one.
    EXPECT_EQ(value(key, "mine"), "2");
    EXPECT_EQ(hkcu().deleteTree("Software"), 0);
    EXPECT_FALSE(hkcu().keyExists(key));
}

} // namespace
