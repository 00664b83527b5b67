/*
 * Runs registry scripts against a store rooted in a temporary directory and checks both the
 * returned code and the keys left behind. The fixture creates two keys before each test, and
 * expectOthersKept() looks for them after each script that must be refused, so a refusal that
 * comes after a deletion still fails. Scripts write to HKCR, while the checks read
 * Software\Classes of the local machine hive, where the accepted script's value turns up.
 */
#include "platform/registry/RegistryStore.h"
#include "platform/shellabi/Registrar.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using Nembrik::RegistryHive;
using Nembrik::RegistryStore;
using ShellAbi::RegistrarOptions;
using ShellAbi::runRegistryScript;

namespace {

class RegistrarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no script runs before the
        // root is set.
        ASSERT_TRUE(m_dir.isValid());
        RegistryStore::setRootPath(m_dir.path().toStdString());
        for (const char *key : {"Software\\Classes\\Keep", "Software\\Classes\\CLSID\\{0A1B2C3D-0000-0000-0000-000000000001}"})
            ASSERT_TRUE(hklm().createKey(key));
    }
    // The root is static state of the store, so it is replaced before m_dir's destructor removes
    // the directory.
    void TearDown() override { RegistryStore::setRootPath(""); }

    static RegistryStore &hklm() { return RegistryStore::forHive(RegistryHive::LocalMachine); }
    void expectOthersKept(const std::string &script)
    {
        EXPECT_TRUE(hklm().keyExists("Software\\Classes\\Keep")) << script;
        EXPECT_TRUE(hklm().keyExists("Software\\Classes\\CLSID\\{0A1B2C3D-0000-0000-0000-000000000001}")) << script;
    }

private:
    QTemporaryDir m_dir;
};

} // namespace

// A key name with an empty step names its parent: the script is refused, nothing is touched.
TEST_F(RegistrarTest, EmptyKeyNamesAreRefused)
{
    RegistrarOptions options;
    options.replacements["EMPTY"] = "";
    const struct {
        const char *script;
        bool doRegister;
    } cases[] = {
        {"HKCR { Delete '' }", true},
        {"HKCR { Delete '\\' }", true},
        {"HKCR { NoRemove CLSID { ForceRemove '' = s x } }", true},
        {"HKCR { NoRemove CLSID { ForceRemove '%EMPTY%' } }", true},
        {"HKCR { NoRemove 'CLSID\\' { ForceRemove 'x' } }", true},
        {"HKCR { NoRemove '\\CLSID' { Delete x } }", true},
        {"HKCR { 'Keep\\\\x' }", true},
        {"HKCR { '' }", false},
        {"HKCR { NoRemove CLSID { '\\' } }", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(runRegistryScript(c.script, c.doRegister, options), E_INVALIDARG) << c.script;
        expectOthersKept(c.script);
    }

    // Steps between backslashes still name keys below each other.
    const char *sound = "HKCR { NoRemove 'Keep\\Sub' { val v = s 1 } }";
    ASSERT_EQ(runRegistryScript(sound, true, options), S_OK);
    std::string data;
    EXPECT_TRUE(hklm().getValue("Software\\Classes\\Keep\\Sub", "v", data));
    EXPECT_EQ(data, "1");
    // Unregistering removes Sub, while NoRemove leaves its parent Keep in place.
    EXPECT_EQ(runRegistryScript("HKCR { NoRemove Keep { Sub } }", false, options), S_OK);
    EXPECT_FALSE(hklm().keyExists("Software\\Classes\\Keep\\Sub"));
    expectOthersKept(sound);
}
