/*
 * Drives the overlay module through its COM class objects and its registration entry points, then
 * checks its answers and the registry keys it leaves. A single table of six overlays supplies the
 * class ids and the expected values. The fixture points the registry store at a temporary folder
 * before each test, so what registration writes can be read back through the same store. Status
 * tests also start a sync tag service and give it a state per path. The last test uses no fixture
 * and feeds reply texts straight to the status reader.
 */
#include "ShellTestSupport.h"

#include "platform/registry/RegistryStore.h"
#include "platform/shellabi/ShellHandles.h"
#include "external/badgestate/SyncStatusInfo.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ShellTest;
using Nembrik::RegistryHive;
using Nembrik::RegistryStore;

namespace {

// The name is also the start of the class description in the registry: "SyncOverlayError" is
// registered as "SyncOverlayError Class".
struct Expected
{
    const char *name;
    GUID clsid;
    // The two leading spaces belong to the key name and are compared exactly. They sort the key
    // ahead of names that begin with a digit or a letter.
    const char *key;
    int index;
    // In the shell's contract a lower number wins, so the error overlay with 0 goes before the one
    // in progress with 1.
    int priority;
    int status; // the service's status that this overlay shows
};

// Some tests pick rows by position (0, 2 and 5), so a new order changes which class they exercise.
const Expected kOverlays[] = {
    {"SyncOverlayInSync", {0xD42E89D2, 0x10A6, 0x48E2, {0xBB, 0xB9, 0x5A, 0x51, 0xE5, 0x0C, 0xA5, 0xC4}},
     "  002_BoxAppSyncOverlayInSync", 0, 2, 4},
    {"SyncOverlayInProgress", {0x5589CB01, 0xB5AD, 0x4762, {0xA7, 0x01, 0x97, 0x54, 0x3F, 0xF7, 0x66, 0x3E}},
     "  001_BoxAppSyncOverlayInProgress", 1, 1, 10},
    {"SyncOverlayError", {0x42ED31EF, 0x8E24, 0x4B3B, {0xAF, 0x22, 0x99, 0xC4, 0x81, 0x92, 0x57, 0x2E}},
     "  000_BoxAppSyncOverlayError", 2, 0, 8},
    {"SyncOverlayExcluded", {0xD5F66377, 0x1D2D, 0x4AD2, {0x82, 0x70, 0x5F, 0x07, 0x96, 0x65, 0x05, 0xE3}},
     "  003_BoxAppSyncOverlayExcluded", 3, 10, 2},
    {"SyncOverlayInSyncShared", {0xDFB41DBE, 0x10C6, 0x47C7, {0x84, 0xE8, 0x3B, 0x06, 0x28, 0x61, 0xFB, 0x2A}},
     "  004_BoxAppSyncOverlayInSyncShared", 4, 2, 12},
    {"SyncOverlayAvValidating", {0x7A720A1D, 0x913B, 0x403B, {0x88, 0xCE, 0x18, 0xDE, 0x58, 0x0E, 0x2F, 0x7F}},
     "  005_BoxAppSyncOverlayAvValidating", 5, 2, 6},
};

// Status 1 has no row in the table, so every overlay must refuse it; the other six values match
// one row each.
const int kStatuses[] = {1, 2, 4, 6, 8, 10, 12};
const char *const kOverlayParent = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellIconOverlayIdentifiers";

std::string clsidText(const GUID &g)
{
    return ShellAbi::guidToString(g);
}

class IconBadgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_registry.isValid());
        // The root is a static setting, not one of the fixture's own. TearDown therefore resets it
        // while the temporary folder still exists.
        RegistryStore::setRootPath(m_registry.path().toStdString());
        ASSERT_TRUE(m_module.loaded()) << m_module.library.errorString().toStdString();
        // The short limits are for the file manager's thread; a busy test machine gets more.
        SyncStatusInfo::setTimeouts(10000, 10000);
        // The cache is static too: without this, a state kept from an earlier test could answer in
        // place of the service.
        SyncStatusInfo::clearCache();
    }
    void TearDown() override { RegistryStore::setRootPath(""); }

    // Fills an out parameter and returns void, because gtest's ASSERT macros return without a
    // value.
    void createOverlay(const GUID &clsid, ComPtr<IShellIconOverlayIdentifier> &overlay)
    {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(m_module.getClassObject(clsid, IID_IClassFactory, factory.out()), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IShellIconOverlayIdentifier, overlay.out()), S_OK);
    }

    static RegistryStore &hklm() { return RegistryStore::forHive(RegistryHive::LocalMachine); }
    static RegistryStore &hkcu() { return RegistryStore::forHive(RegistryHive::CurrentUser); }

    // The result of the enumeration is ignored, so an empty list does not prove that the parent
    // key exists; the registration test checks that separately.
    static std::vector<std::string> overlayKeys()
    {
        std::vector<std::string> names;
        hklm().enumSubKeys(kOverlayParent, names);
        return names;
    }

    // Declared before the module because members are destroyed in reverse order: the folder goes
    // last.
    QTemporaryDir m_registry;
    LoadedModule m_module {QStringLiteral(ICONBADGE_MODULE)};
};

// Asks all 42 pairs of overlay and status. For item-4 only SyncOverlayInSync may say S_OK and the
// other five must say S_FALSE; item-1 gets S_FALSE from all six.
TEST_F(IconBadgeTest, EachOverlayClaimsExactlyItsOwnStatus)
{
    RunningSyncTagService service;
    ASSERT_TRUE(service.start());
    for (int status : kStatuses)
        service.setStatus(QStringLiteral("/home/u/Cloud/item-%1").arg(status), status);

    for (const Expected &expected : kOverlays) {
        ComPtr<IShellIconOverlayIdentifier> overlay;
        createOverlay(expected.clsid, overlay);
        for (int status : kStatuses) {
            const std::u16string path = wide(QStringLiteral("/home/u/Cloud/item-%1").arg(status));
            EXPECT_EQ(overlay->IsMemberOf(path.c_str(), 0), status == expected.status ? S_OK : S_FALSE)
                << expected.name << " asked about status " << status;
        }
    }
    // The service got each path exactly as given.
    EXPECT_TRUE(service.askedPaths().contains(QStringLiteral("/home/u/Cloud/item-12")));
}

// No service is started here. Both a missing service and a null path must read as "not a member",
// not as an error code.
TEST_F(IconBadgeTest, NoServiceOrNoPathMeansNoBadge)
{
    ComPtr<IShellIconOverlayIdentifier> overlay;
    createOverlay(kOverlays[0].clsid, overlay);
    const std::u16string path = u"/home/u/Cloud/a";
    EXPECT_EQ(overlay->IsMemberOf(path.c_str(), 0), S_FALSE);
    EXPECT_EQ(overlay->IsMemberOf(nullptr, 0), S_FALSE);
}

TEST_F(IconBadgeTest, PriorityAndIconOfEachOverlay)
{
    for (const Expected &expected : kOverlays) {
        ComPtr<IShellIconOverlayIdentifier> overlay;
        createOverlay(expected.clsid, overlay);
        int priority = -1;
        EXPECT_EQ(overlay->GetPriority(&priority), S_OK);
        EXPECT_EQ(priority, expected.priority) << expected.name;

        WCHAR file[4096] = {};
        int index = -1;
        DWORD flags = 0;
        ASSERT_EQ(overlay->GetOverlayInfo(file, 4096, &index, &flags), S_OK);
        EXPECT_EQ(index, expected.index) << expected.name;
        EXPECT_EQ(flags, ISIOI_ICONFILE | ISIOI_ICONINDEX);
        // Both sides are made canonical, so links or ".." in either spelling do not matter.
        EXPECT_EQ(QDir(QString::fromStdU16String(file)).canonicalPath(), QDir(QStringLiteral(ICONBADGE_MODULE)).canonicalPath());

        // A path that does not fit would name another file.
        WCHAR small[1] = {u'x'};
        EXPECT_EQ(overlay->GetOverlayInfo(small, 1, &index, &flags), E_FAIL);
        EXPECT_EQ(overlay->GetOverlayInfo(nullptr, 4096, &index, &flags), E_POINTER);
        EXPECT_EQ(overlay->GetPriority(nullptr), E_POINTER);
    }
}

TEST_F(IconBadgeTest, InterfacesAndUnknownClass)
{
    ComPtr<IShellIconOverlayIdentifier> overlay;
    createOverlay(kOverlays[5].clsid, overlay);
    ComPtr<IDispatch> dispatch;
    EXPECT_EQ(overlay->QueryInterface(IID_IDispatch, dispatch.out()), S_OK);
    ComPtr<IUnknown> menu;
    EXPECT_EQ(overlay->QueryInterface(IID_IContextMenu, menu.out()), E_NOINTERFACE);
    EXPECT_EQ(menu.p, nullptr);

    ComPtr<IClassFactory> factory;
    // An interface id stands in for a class id the module does not offer.
    EXPECT_EQ(m_module.getClassObject(IID_IContextMenu, IID_IClassFactory, factory.out()), CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(m_module.getClassObject(kOverlays[0].clsid, IID_IClassFactory, factory.out()), S_OK);
    ComPtr<IUnknown> aggregated;
    // The outer object is not null, which asks for aggregation. IID_IUnknown is the one interface
    // COM permits in that case, so the refusal can only be about aggregation itself.
    EXPECT_EQ(factory->CreateInstance(overlay.p, IID_IUnknown, aggregated.out()), CLASS_E_NOAGGREGATION);
}

TEST_F(IconBadgeTest, RegistrationWritesSixOverlayKeysAndRemovesThem)
{
    ASSERT_EQ(m_module.registerServer(), S_OK);
    std::vector<std::string> names = overlayKeys();
    ASSERT_EQ(names.size(), 6u);
    for (const Expected &expected : kOverlays) {
        EXPECT_NE(std::find(names.begin(), names.end(), expected.key), names.end()) << '"' << expected.key << '"';
        std::string value;
        // An empty value name means the default value of the key.
        ASSERT_TRUE(hklm().getValue(std::string(kOverlayParent) + "\\" + expected.key, "", value));
        EXPECT_EQ(value, clsidText(expected.clsid));
        const std::string classKey = "Software\\Classes\\CLSID\\" + clsidText(expected.clsid);
        ASSERT_TRUE(hklm().getValue(classKey, "", value));
        EXPECT_EQ(value, std::string(expected.name) + " Class");
        ASSERT_TRUE(hklm().getValue(classKey + "\\InprocServer32", "", value));
        EXPECT_EQ(QDir(QString::fromStdString(value)).canonicalPath(), QDir(QStringLiteral(ICONBADGE_MODULE)).canonicalPath());
        ASSERT_TRUE(hklm().getValue(classKey + "\\InprocServer32", "ThreadingModel", value));
        EXPECT_EQ(value, "Apartment");
        EXPECT_TRUE(hklm().keyExists(classKey + "\\Programmable"));
        ASSERT_TRUE(hklm().getValue(classKey + "\\TypeLib", "", value));
        EXPECT_EQ(value, "{4C4802DF-D52E-49AD-87BE-1663FBD0EE7C}");
        ASSERT_TRUE(hklm().getValue(classKey + "\\Version", "", value));
        EXPECT_EQ(value, "1.0");
    }
    EXPECT_FALSE(hkcu().keyExists("Software\\Classes\\CLSID"));

    ASSERT_EQ(m_module.unregisterServer(), S_OK);
    // Unregistering removes the module's own keys but must leave the shared parents, where other
    // programs keep entries too.
    EXPECT_TRUE(hklm().keyExists(kOverlayParent));
    EXPECT_TRUE(overlayKeys().empty());
    EXPECT_TRUE(hklm().keyExists("Software\\Classes\\CLSID"));
    EXPECT_EQ(hklm().subKeyCount("Software\\Classes\\CLSID"), 0);
}

// "USER" and "user" both select the current user's hive, so case does not count. "users" and a
// null command line select the machine hive, so a mere prefix is not enough.
TEST_F(IconBadgeTest, InstallPerUserOnlyForTheWordUser)
{
    const std::string classKey = "Software\\Classes\\CLSID\\" + clsidText(kOverlays[0].clsid);
    ASSERT_EQ(m_module.install(1, u"USER"), S_OK);
    EXPECT_TRUE(hkcu().keyExists(classKey));
    EXPECT_FALSE(hklm().keyExists(classKey));
    // Only the class keys move to the user's hive; the overlay keys are in the machine hive even
    // now.
    EXPECT_EQ(overlayKeys().size(), 6u);
    ASSERT_EQ(m_module.install(0, u"user"), S_OK);
    EXPECT_FALSE(hkcu().keyExists(classKey));
    EXPECT_TRUE(overlayKeys().empty());

    ASSERT_EQ(m_module.install(1, u"users"), S_OK);
    EXPECT_TRUE(hklm().keyExists(classKey));
    EXPECT_FALSE(hkcu().keyExists(classKey));
    ASSERT_EQ(m_module.install(0, nullptr), S_OK);
    EXPECT_FALSE(hklm().keyExists(classKey));
}

TEST_F(IconBadgeTest, FailedInstallIsRolledBack)
{
    // The machine hive cannot be opened: the per-user class keys succeed, the overlay keys fail.
    ASSERT_TRUE(QDir(m_registry.path()).mkpath(QStringLiteral("HKEY_LOCAL_MACHINE.db")));
    const HRESULT hr = m_module.install(1, u"user");
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    std::vector<std::string> left;
    hkcu().enumSubKeys("Software\\Classes\\CLSID", left);
    // The user's hive can still be written, so the class keys stored before the failure have to be
    // taken out again by the install itself.
    EXPECT_TRUE(left.empty()) << left.size() << " class keys left behind";
    EXPECT_TRUE(FAILED(m_module.registerServer()));
}

TEST_F(IconBadgeTest, ModuleStaysLoadedWhileObjectsLive)
{
    ASSERT_EQ(m_module.canUnloadNow(), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(m_module.getClassObject(kOverlays[2].clsid, IID_IClassFactory, factory.out()), S_OK);
    EXPECT_EQ(m_module.canUnloadNow(), S_FALSE);
    ComPtr<IShellIconOverlayIdentifier> overlay;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IShellIconOverlayIdentifier, overlay.out()), S_OK);
    factory->LockServer(1);
    factory.reset();
    EXPECT_EQ(m_module.canUnloadNow(), S_FALSE);
    overlay.reset();
    EXPECT_EQ(m_module.canUnloadNow(), S_FALSE); // the server lock
    // A new factory can undo the lock taken through the released one, because the count belongs to
    // the module and not to a factory.
    ASSERT_EQ(m_module.getClassObject(kOverlays[2].clsid, IID_IClassFactory, factory.out()), S_OK);
    factory->LockServer(0);
    factory.reset();
    EXPECT_EQ(m_module.canUnloadNow(), S_OK);
}

} // namespace

TEST(SyncStatusInfoTest, ReplyIsReadOnlyWhenWholeAndWithoutARepeatedName)
{
    const struct {
        const char *reply;
        bool whole;
        int status;
    } cases[] = {
        {R"({"sync-tag-item-path":"","sync-tag-item-status":4})", true, 4},
        {R"({"sync-tag-item-path":"","sync-tag-item-status":"4"})", true, -1},
        {R"({"sync-tag-item-status":1e300})", true, -1},
        {R"({"sync-tag-item-path":"","sync-tag-item-st)", false, -1},
        {R"({"sync-tag-item-status":4,"sync-tag-item-status":12})", false, -1}, // never to Qt's reader
    };
    for (const auto &c : cases) {
        // 99 appears in no row, so a whole reply that leaves the status untouched fails. The text
        // "4" and the number 1e300, which no int can hold, must both give -1 although their
        // replies are whole.
        int status = 99;
        EXPECT_EQ(SyncStatusInfo::readReply(c.reply, status), c.whole) << c.reply;
        if (c.whole) {
            EXPECT_EQ(status, c.status) << c.reply;
        }
    }
}
