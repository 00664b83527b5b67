/*
 * Checks the platform layer against throwaway state: a temporary directory takes the place of the
 * registry, the machine id file and, in some tests, the home or config folder. The fixture points
 * process-wide settings there and puts them back after a test, while ScopedEnv does the same for
 * environment variables. The tests then show which input a result follows, such as the context
 * given to init, the machine id or the recorded install folder. The autostart tests read the
 * .desktop file on disk, and the last test covers the rules for its Exec value without the
 * fixture.
 */
#include "client/PlatformAdapter.h"
#include "platform/device/LinuxDevice.h"
#include "platform/registry/RegistryStore.h"

#include "RootProof.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include <QByteArray>
#include <QDir>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace Nembrik;

namespace {

/// Sets an environment variable for one test and restores it.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const std::string &value) : m_name(name)
    {
        if (const char *old = std::getenv(name)) {
            m_had = true;
            // Copied before setenv runs, because the pointer from getenv may no longer be valid
            // once the environment changes.
            m_old = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_had)
            ::setenv(m_name, m_old.c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Held as a bare pointer, so the name must outlive the object; the tests pass string literals.
    const char *m_name;
    // Tells a variable that was unset from one set to empty text, so the destructor knows whether
    // to restore or to unset.
    bool m_had = false;
    std::string m_old;
};

using TestFiles::readFile;

class PlatformAdapterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs without its
        // directory.
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.path().toStdString();
        RegistryStore::setRootPath(m_path + "/registry");
    }
    // These settings are global to the process. Left as they are, they would point the next test
    // at a directory that is deleted with this fixture.
    void TearDown() override
    {
        RegistryStore::setRootPath("");
        LinuxDevice::setMachineIdFiles({});
        PlatformAdapter::reset();
    }
    void useMachineId(const std::string &content)
    {
        const std::string file = m_path + "/machine-id";
        // The temporary stream is closed at the end of the statement, so the content is on disk
        // before the device code looks for it.
        std::ofstream(file) << content;
        // The first path does not exist, so a test passes only if the lookup moves on to the
        // second file.
        LinuxDevice::setMachineIdFiles({m_path + "/missing-id", file});
    }

    QTemporaryDir m_dir;
    std::string m_path;
};

TEST_F(PlatformAdapterTest, InitOnceUnlessForced)
{
    // Starts from the uninitialized state, since the next line checks the default context.
    PlatformAdapter::reset();
    EXPECT_EQ(PlatformAdapter::getAppContext(), "Nembrik/SDK");
    PlatformAdapter::init("Org/First");
    const std::string firstFolder = PlatformAdapter::getConfigFolder();
    PlatformAdapter::init("Org/Second");
    EXPECT_EQ(PlatformAdapter::getAppContext(), "Org/First");
    EXPECT_NE(TestEnvironment::readLog().find("PlatformAdapter::init(): already initialized."), std::string::npos);

    // The second argument forces a new initialization; without it the call above logged a message
    // and kept Org/First.
    PlatformAdapter::init("Org/Second", true);
    EXPECT_EQ(PlatformAdapter::getAppContext(), "Org/Second");
    EXPECT_NE(TestEnvironment::readLog().find("PlatformAdapter::init(): forcing to a new initialization."), std::string::npos);
    EXPECT_EQ(PlatformAdapter::getConfigFolder(), PlatformAdapter::getHomeFolder() + "/.config/Org/Second");
    EXPECT_NE(PlatformAdapter::getConfigFolder(), firstFolder);
}

TEST_F(PlatformAdapterTest, ConfigFolderUsesForwardSlashesOnly)
{
    // A backslash is a legal character in a Linux file name. The home folder comes back unchanged,
    // while the config folder turns it into a slash, as it does with the one in the context.
    ScopedEnv home("HOME", m_path + "/back\\slash");
    PlatformAdapter::init("Org\\App", true);
    EXPECT_EQ(PlatformAdapter::getHomeFolder(), m_path + "/back\\slash");
    EXPECT_EQ(PlatformAdapter::getConfigFolder(), m_path + "/back/slash/.config/Org/App");
}

TEST_F(PlatformAdapterTest, DeviceIdComesFromTheMachineIdAlone)
{
    const std::string id = "0123456789abcdef0123456789abcdef";
    useMachineId(id + "\n");
    const std::string expected = "kez-" + QCryptographicHash::hash(QByteArray::fromStdString(id), QCryptographicHash::Md5).toBase64().toStdString();
    EXPECT_EQ(getDeviceIdentifier(), expected);
    // Four characters of prefix plus 24 of Base64 for the 16-byte MD5 digest make 28.
    EXPECT_EQ(getDeviceIdentifier().size(), 28u);
    EXPECT_EQ(readMachineGuid(true), id);
    EXPECT_EQ(getMachineId(), LinuxDevice::userName() + "+" + id);

    // The user name is part of getMachineId() but must not reach the device identifier, so another
    // USER gives the same value.
    ScopedEnv user("USER", "someone-else");
    EXPECT_EQ(getDeviceIdentifier(), expected);
}

TEST_F(PlatformAdapterTest, WithoutAMachineIdTheDeviceIdFollowsTheClock)
{
    // This text counts as having no machine id, just as a missing file would.
    useMachineId("uninitialized\n");
    EXPECT_EQ(readMachineGuid(), "");
    EXPECT_EQ(getMachineId(), LinuxDevice::userName() + "+");
    const std::string first = getDeviceIdentifier();
    // Waiting more than one second puts the two calls in different whole seconds, so a clock read
    // in seconds has moved on too.
    QThread::msleep(1100);
    const std::string second = getDeviceIdentifier();
    EXPECT_EQ(first.size(), 28u);
    EXPECT_NE(first, second);
}

TEST_F(PlatformAdapterTest, MachineFacts)
{
    EXPECT_FALSE(LinuxDevice::userName().empty());
    EXPECT_FALSE(getLocalComputerName().empty());
    EXPECT_GT(LinuxDevice::processMemoryKb(), 0);
    EXPECT_GE(getProcessMemoryUsageMb(), 0);
}

TEST_F(PlatformAdapterTest, InstallDirIsRecordedOrTheProgramFolder)
{
    const std::string programFolder = QFileInfo(QString::fromStdString(LinuxDevice::programPath())).absolutePath().toStdString();
    EXPECT_EQ(getInstallDir("Org/App"), programFolder);
    // The context Org/App maps to a key with a backslash for the slash and _inst at the end.
    // Org/Other has no such key and still falls back to the program folder.
    ASSERT_TRUE(RegistryStore::forHive(RegistryHive::LocalMachine).setValue("Software\\Org\\App_inst", "installDir", "/opt/box"));
    EXPECT_EQ(getInstallDir("Org/App"), "/opt/box");
    EXPECT_EQ(getInstallDir("Org/Other"), programFolder);
}

TEST_F(PlatformAdapterTest, AutostartRegisterCheckAndRemove)
{
    // Keeps the test away from the autostart folder of the user who runs it.
    ScopedEnv config("XDG_CONFIG_HOME", m_path + "/config");
    const std::string file = m_path + "/config/autostart/Box.desktop";
    EXPECT_FALSE(isAutostartRegistered("Acme/Box"));

    ASSERT_TRUE(registerAutostart("Acme/Box", true));
    EXPECT_TRUE(isAutostartRegistered("Acme/Box"));
    const std::string content = readFile(file);
    EXPECT_NE(content.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    EXPECT_NE(content.find("\nExec=" + LinuxDevice::programPath() + "\n"), std::string::npos) << content;

    // An Exec that differs in letter case only is not ours.
    std::string changed = content;
    // The replaced range runs from Exec= up to the line break and leaves the break in place, so
    // the rest of the entry is untouched.
    const std::string::size_type exec = changed.find("Exec=");
    changed.replace(exec, changed.find('\n', exec) - exec, "EXEC=" + LinuxDevice::programPath());
    std::ofstream(file) << changed;
    EXPECT_FALSE(isAutostartRegistered("Acme/Box"));

    ASSERT_TRUE(registerAutostart("Acme/Box", false));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
    EXPECT_FALSE(isAutostartRegistered("Acme/Box"));
    EXPECT_TRUE(registerAutostart("Acme/Box", false)) << "removing a missing entry is no failure";
}

TEST_F(PlatformAdapterTest, AutostartFollowsTheRecordedInstallFolder)
{
    ScopedEnv config("XDG_CONFIG_HOME", m_path + "/config");
    ASSERT_TRUE(RegistryStore::forHive(RegistryHive::LocalMachine).setValue("Software\\Acme\\Box_inst", "installDir", "/opt/my box"));
    ASSERT_TRUE(registerAutostart("Acme/Box", true));
    // The folder comes from the registry but the file name from the running program. The space in
    // the folder is what puts the quotes around the Exec value.
    const std::string program = QFileInfo(QString::fromStdString(LinuxDevice::programPath())).fileName().toStdString();
    EXPECT_NE(readFile(m_path + "/config/autostart/Box.desktop").find("\nExec=\"/opt/my box/" + program + "\"\n"), std::string::npos);
    EXPECT_TRUE(isAutostartRegistered("Acme/Box"));
}

TEST_F(PlatformAdapterTest, AutostartEntryThatCannotBeWrittenKeepsTheOldOne)
{
    ScopedEnv config("XDG_CONFIG_HOME", m_path + "/config");
    const std::string file = m_path + "/config/autostart/Box.desktop";
    ASSERT_TRUE(XdgAutostart::setRegistered("Box", "/usr/bin/deskapp", true));
    const std::string before = readFile(file);
    // Half the size of the old entry is too little for the new one, whose path is longer, so the
    // write has to fail partway.
    EXPECT_EQ(callUnderFileSizeLimit(before.size() / 2,
                                     [] { return XdgAutostart::setRegistered("Box", "/opt/another folder/deskapp", true); }),
              0);
    EXPECT_EQ(readFile(file), before);
    // Hidden files are listed as well, so a leftover temporary file under a dotted name would show
    // up here.
    EXPECT_EQ(QDir(QString::fromStdString(m_path + "/config/autostart")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"Box.desktop"});
}

TEST(XdgAutostart, ExecValueQuotesAndRefuses)
{
    struct Row { const char *path; const char *exec; };
    // A space, a dollar sign or a backslash brings quotes, and a percent sign is doubled without
    // them. Escaping happens twice, once for the quotes and once for the file's string format: the
    // dollar sign gets two backslashes in front and a single backslash becomes four. A relative
    // path or one with a line break, which would start a line of its own in the entry, gives an
    // empty value.
    const Row rows[] = {
        {"/usr/bin/deskapp", "/usr/bin/deskapp"},
        {"/opt/My App/deskapp", "\"/opt/My App/deskapp\""},
        {"/opt/100%/deskapp", "/opt/100%%/deskapp"},
        {"/opt/a$b/deskapp", "\"/opt/a\\\\$b/deskapp\""},
        {"/opt/a\\b/deskapp", "\"/opt/a\\\\\\\\b/deskapp\""},
        {"relative/deskapp", ""},
        {"/opt/a\nExec=/bin/evil", ""},
        {"", ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(XdgAutostart::execValue(row.path), row.exec) << row.path;
    // A path without a usable Exec value makes registration fail, and so does an empty entry name.
    EXPECT_FALSE(XdgAutostart::setRegistered("Box", "relative/deskapp", true));
    EXPECT_FALSE(XdgAutostart::setRegistered("", "/usr/bin/deskapp", true));
}

} // namespace
