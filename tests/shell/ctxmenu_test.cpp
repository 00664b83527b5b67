/*
 * Drives the built context-menu library as a file manager would: get the class factory, create a
 * handler, initialize it with a selection, let it fill a menu, then invoke a command by its
 * offset. The menu goes into a MenuRecorder and is compared as lines of text. Whether a
 * RecordingToolsService is running decides between the start item and the other items, and its
 * frames show which command arrived with which paths. The last tests cover registration, object
 * lifetime and a failing registry write.
 */
#include "ShellTestSupport.h"

#include "shell/ctxmenu/HandlerRegistration.h"

#include "platform/registry/RegistryStore.h"
#include "platform/shellabi/ShellHandles.h"
#include "platform/registry/SqliteRegistryStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ShellTest;
using Nembrik::RegistryHive;
using Nembrik::RegistryStore;

namespace {

// First command id given to the handler. Item ids are this plus an offset, while InvokeCommand
// takes the offset alone: "101 Move to" is invoked as 1.
constexpr UINT kFirst = 100;

/// A menu as text: "-" for a separator, "<id> <text>" for an item, "[...]" for a submenu.
std::vector<std::string> describe(const MenuRecorder &menu)
{
    std::vector<std::string> lines;
    for (const MenuItemRecord &item : menu.items) {
        if (item.separator) {
            lines.push_back("-");
            continue;
        }
        std::string line = std::to_string(item.id) + " " + QString::fromStdU16String(item.text).toStdString();
        if (item.submenu) {
            line += " [";
            // Inner items are described by the same function and each ends with ";", giving for
            // example "100 Acme Box [103 Get link;104 Make it private;]".
            for (const std::string &inner : describe(*item.submenu))
                line += inner + ";";
            line += "]";
        }
        lines.push_back(line);
    }
    return lines;
}

using Lines = std::vector<std::string>;

class ContextMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        programFiles();
        ASSERT_TRUE(m_module.loaded()) << m_module.library.errorString().toStdString();
        ASSERT_TRUE(m_folders.ok);
    }

    // Returns through a parameter because ASSERT macros need a void function. A failure leaves
    // only this function, and the caller carries on with a null pointer.
    void create(ComPtr<IShellExtInit> &init)
    {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(m_module.getClassObject(CLSID_FileContextMenuExt, IID_IClassFactory, factory.out()), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IShellExtInit, init.out()), S_OK);
    }

    /// Right-click on the paths; the menu starts with the given number of items of its own.
    struct Shown
    {
        // Two interface pointers to the handler, each with its own reference, so the object lives
        // until both are released.
        ComPtr<IShellExtInit> init;
        ComPtr<IContextMenu> menu;
        MenuRecorder recorder;
        // Stays a failure if setup stops before the menu has been asked for.
        HRESULT result = E_FAIL;
    };
    void rightClick(Shown &shown, const QStringList &paths, UINT flags = CMF_NORMAL, UINT index = 0)
    {
        create(shown.init);
        // Destroyed when this function returns, so the handler has to take the paths during
        // Initialize; commands invoked later depend on them.
        FakeDataObject data(paths);
        ASSERT_EQ(shown.init->Initialize(nullptr, &data, nullptr), S_OK);
        ASSERT_EQ(shown.init->QueryInterface(IID_IContextMenu, shown.menu.out()), S_OK);
        shown.result = shown.menu->QueryContextMenu(&shown.recorder, index, kFirst, kFirst + 50, flags);
    }
    Lines menuFor(const QStringList &paths)
    {
        Shown shown;
        rightClick(shown, paths);
        // The result is the highest command offset plus one, 4 + 1. It is the same whichever items
        // are shown, even for an empty menu.
        EXPECT_EQ(shown.result, 5);
        return describe(shown.recorder);
    }
    static HRESULT invoke(IContextMenu *menu, int offset)
    {
        CMINVOKECOMMANDINFO info {};
        info.cbSize = sizeof info;
        // A command chosen from the menu is passed as a small number in the pointer itself, not as
        // the address of a string.
        info.lpVerb = reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(offset));
        return menu->InvokeCommand(&info);
    }

    ConfiguredRootFolder m_folders;
    // These references point into m_folders, so they have to be declared after it.
    const QString &m_root = m_folders.root;
    const QString &m_outside = m_folders.outside;
    LoadedModule m_module {QStringLiteral(CTXMENU_MODULE)};
};

// With no service running, selections inside and outside the root get the same menu.
TEST_F(ContextMenuTest, ApplicationNotAnsweringOffersOnlyStart)
{
    const Lines start {"-", "102 D\xc3\xa9marrer Acme Box", "-"};
    EXPECT_EQ(menuFor({m_root + "/file.txt"}), start);
    EXPECT_EQ(menuFor({m_outside + "/out.txt"}), start);

    Shown shown;
    rightClick(shown, {m_root + "/file.txt"});
    // Other menu tests share this folder, so an old marker has to go before the start is checked.
    QFile::remove(startedMarker());
    EXPECT_EQ(invoke(shown.menu.p, 2), S_OK);
    EXPECT_TRUE(waitFor([] { return QFile::exists(startedMarker()); }));
    // A command that cannot reach the application is reported.
    EXPECT_EQ(invoke(shown.menu.p, 3), E_FAIL);
}

TEST_F(ContextMenuTest, MenuDecisionsAndCommandsReachTheApplication)
{
    RecordingToolsService service;
    ASSERT_TRUE(service.started());
    const QString file = m_root + "/file.txt";
    const QString folder = m_root + "/Folder";

    // The root itself gets no menu, with or without a trailing slash, and neither do two items
    // inside it.
    EXPECT_EQ(menuFor({m_root}), Lines {});
    EXPECT_EQ(menuFor({m_root + "/"}), Lines {});
    EXPECT_EQ(menuFor({file, folder}), Lines {});

    ToolsOptions both;
    both.linkAllowed = true;
    both.hasLink = true;
    ToolsOptions privateOnly;
    privateOnly.hasLink = true;
    // The options have to be set before the menu is built, as the handler asks for them while
    // building it.
    service.setOptions(privateOnly);
    EXPECT_EQ(menuFor({file}), Lines {}); // a file has no make-private item
    EXPECT_EQ(menuFor({folder}), (Lines {"-", "100 Acme Box [104 Make it private;]", "-"}));
    service.setOptions(both);
    EXPECT_EQ(menuFor({file}), (Lines {"-", "100 Acme Box [103 Get link;]", "-"}));
    EXPECT_EQ(menuFor({folder}), (Lines {"-", "100 Acme Box [103 Get link;104 Make it private;]", "-"}));

    // Move-to whatever the count, and all paths go with it.
    const QStringList outside {m_outside + "/out.txt", file, m_outside};
    // One of the three paths is inside the root, yet the paths outside decide and the whole
    // selection is offered for moving.
    EXPECT_EQ(menuFor(outside), (Lines {"-", "101 Move to Acme Box", "-"}));

    const std::size_t before = service.frames().size();
    struct Command
    {
        QStringList paths;
        int offset;
        const char *category;
    };
    for (const Command &command : {Command {outside, 1, "MOVE_TO"}, Command {{file}, 3, "GET_LINK"},
                                   Command {{folder}, 4, "MAKE_PRIVATE"}}) {
        Shown shown;
        rightClick(shown, command.paths);
        // Counted after the menu is built, because building it can send an options query. The next
        // frame is then the command, and back() finds it.
        const std::size_t count = service.frames().size();
        EXPECT_EQ(invoke(shown.menu.p, command.offset), S_OK);
        ASSERT_TRUE(service.waitForFrames(count + 1));
        EXPECT_EQ(parseFrame(service.frames().back()), std::make_pair(std::string(command.category), command.paths));
    }
    EXPECT_GT(service.frames().size(), before);
}

TEST_F(ContextMenuTest, PositionsIdsAndBitmap)
{
    RecordingToolsService service;
    ASSERT_TRUE(service.started());
    Shown shown;
    MENUITEMINFOW own {};
    own.cbSize = sizeof own;
    own.fMask = MIIM_TYPE;
    own.fType = MFT_SEPARATOR;
    // Inserted by position: these two separators stand for items the menu already has.
    ShellAbi::InsertMenuItemW(&shown.recorder, 0, 1, &own);
    ShellAbi::InsertMenuItemW(&shown.recorder, 1, 1, &own);
    rightClick(shown, {m_outside + "/out.txt"}, CMF_NORMAL, 1);
    // Two own items plus three inserted at index 1: own, separator, item, separator, own.
    ASSERT_EQ(shown.recorder.items.size(), 5u);
    const MenuItemRecord &item = shown.recorder.items[2];
    EXPECT_TRUE(shown.recorder.items[1].separator);
    EXPECT_EQ(item.id, kFirst + 1);
    EXPECT_TRUE(shown.recorder.items[3].separator);
    EXPECT_TRUE(shown.recorder.items[4].separator); // the menu's own, pushed down
    // The bitmap outlives the builder and the handler object: the menu is still on screen.
    shown.menu.reset();
    shown.init.reset();
    EXPECT_TRUE(ShellAbi::isLiveBitmap(item.bitmap));
    // The mask has to name the bitmap, since a menu ignores fields the mask leaves out.
    EXPECT_EQ(item.mask & MIIM_BITMAP, MIIM_BITMAP);
}

TEST_F(ContextMenuTest, DefaultOnlyVerbsAndCommandString)
{
    RecordingToolsService service;
    ASSERT_TRUE(service.started());
    Shown shown;
    // With this flag the file manager wants only the default action, so the handler adds nothing
    // and reports no ids used.
    rightClick(shown, {m_outside + "/out.txt"}, CMF_DEFAULTONLY);
    EXPECT_EQ(shown.result, S_OK);
    EXPECT_TRUE(shown.recorder.items.empty());

    CMINVOKECOMMANDINFO info {};
    info.cbSize = sizeof info;
    // Here lpVerb is a real string, which the handler has to tell apart from an offset and refuse.
    info.lpVerb = "open";
    EXPECT_EQ(shown.menu->InvokeCommand(&info), E_FAIL);
    EXPECT_EQ(invoke(shown.menu.p, 0), E_FAIL); // the submenu item is no command

    // Filled with x so that a missing terminator would show. The size counts characters, so 4
    // leaves room for "Acm" and the final zero.
    WCHAR wideBuffer[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(shown.menu->GetCommandString(1, GCS_VERBW, nullptr, reinterpret_cast<LPSTR>(wideBuffer), 4), S_OK);
    EXPECT_EQ(std::u16string(wideBuffer), u"Acm");
    char narrow[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(shown.menu->GetCommandString(1, GCS_HELPTEXTA, nullptr, narrow, 4), S_OK);
    EXPECT_STREQ(narrow, "Acm");
    // A validation request writes no text, so the buffer has to stay as it was.
    char untouched[4] = {'x', 'x', 'x', 0};
    EXPECT_EQ(shown.menu->GetCommandString(1, GCS_VALIDATEA, nullptr, untouched, 4), S_OK);
    EXPECT_STREQ(untouched, "xxx");
}

// A handler that has accepted a selection is given three bad ones in turn. Each call has to fail
// without touching the paths it already holds.
TEST_F(ContextMenuTest, InitializeFailuresKeepTheSelection)
{
    RecordingToolsService service;
    ASSERT_TRUE(service.started());
    Shown shown;
    rightClick(shown, {m_outside + "/out.txt"});
    EXPECT_EQ(shown.init->Initialize(nullptr, nullptr, nullptr), E_INVALIDARG);
    FakeDataObject noDrop({m_root});
    noDrop.offerDrop = false;
    EXPECT_EQ(shown.init->Initialize(nullptr, &noDrop, nullptr), E_FAIL);
    FakeDataObject locked({m_root});
    // The data is handed over here, but locking its memory fails, which is a later step than the
    // missing format above.
    locked.lockable = false;
    EXPECT_EQ(shown.init->Initialize(nullptr, &locked, nullptr), E_FAIL);
    MenuRecorder again;
    // Had the root from a failed call been taken over, this menu would be empty; the move item
    // proves the first selection is still in use.
    EXPECT_EQ(shown.menu->QueryContextMenu(&again, 0, kFirst, kFirst + 50, CMF_NORMAL), 5);
    EXPECT_EQ(describe(again), (Lines {"-", "101 Move to Acme Box", "-"}));

    // Unreadable (empty) names are left out; nothing readable gives no menu.
    FakeDataObject empty(QStringList {QString()});
    // This call succeeds and does replace the selection, unlike the failures above.
    EXPECT_EQ(shown.init->Initialize(nullptr, &empty, nullptr), S_OK);
    MenuRecorder none;
    EXPECT_EQ(shown.menu->QueryContextMenu(&none, 0, kFirst, kFirst + 50, CMF_NORMAL), 5);
    EXPECT_TRUE(none.items.empty());
}

TEST_F(ContextMenuTest, RegistrationKeysAndLifetime)
{
    const std::string clsid = "{37313BFB-6628-48AB-B299-FA995B09F311}";
    auto &hklm = RegistryStore::forHive(RegistryHive::LocalMachine);
    ASSERT_EQ(m_module.registerServer(), S_OK);
    std::string value;
    ASSERT_TRUE(hklm.getValue("Software\\Classes\\CLSID\\" + clsid, "", value));
    EXPECT_EQ(value, "AcmeBox.FileContextMenuExt Class");
    ASSERT_TRUE(hklm.getValue("Software\\Classes\\CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel", value));
    EXPECT_EQ(value, "Apartment");
    ASSERT_TRUE(hklm.getValue("Software\\Classes\\CLSID\\" + clsid + "\\InprocServer32", "", value));
    // Compared in canonical form, because the same library can be written with links or relative
    // parts in its path.
    EXPECT_EQ(QDir(QString::fromStdString(value)).canonicalPath(), QDir(QStringLiteral(CTXMENU_MODULE)).canonicalPath());
    // "*" covers files and "Folder" covers folders; the handler has to be registered under both.
    for (const char *type : {"*", "Folder"}) {
        ASSERT_TRUE(hklm.getValue(std::string("Software\\Classes\\") + type + "\\shellex\\ContextMenuHandlers\\" + clsid, "", value));
        EXPECT_EQ(value, "AcmeBox.FileContextMenuExt");
    }
    ASSERT_EQ(m_module.unregisterServer(), S_OK);
    EXPECT_FALSE(hklm.keyExists("Software\\Classes\\CLSID\\" + clsid));
    EXPECT_FALSE(hklm.keyExists("Software\\Classes\\*\\shellex\\ContextMenuHandlers\\" + clsid));
    EXPECT_FALSE(hklm.keyExists("Software\\Classes\\Folder\\shellex\\ContextMenuHandlers\\" + clsid));

    // S_OK means that no object of the library is alive and it may be unloaded.
    EXPECT_EQ(m_module.canUnloadNow(), S_OK);
    {
        ComPtr<IShellExtInit> init;
        create(init);
        EXPECT_EQ(m_module.canUnloadNow(), S_FALSE);
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(m_module.getClassObject(CLSID_FileContextMenuExt, IID_IClassFactory, factory.out()), S_OK);
        ComPtr<IUnknown> aggregated;
        // An outer object is passed in, which asks for aggregation; the factory has to refuse it.
        EXPECT_EQ(factory->CreateInstance(init.p, IID_IUnknown, aggregated.out()), CLASS_E_NOAGGREGATION);
        ComPtr<IClassFactory> other;
        // A valid identifier that names an interface rather than a class of this library.
        EXPECT_EQ(m_module.getClassObject(IID_IContextMenu, IID_IClassFactory, other.out()), CLASS_E_CLASSNOTAVAILABLE);
    }
    // The pointers in the block have been released, so the library's object count has to be back
    // at zero.
    EXPECT_EQ(m_module.canUnloadNow(), S_OK);
}

/// A store whose writes below one key fail.
class FailingStore : public Nembrik::SqliteRegistryStore
{
public:
    FailingStore(const std::string &failingPrefix)
        : Nembrik::SqliteRegistryStore(RegistryHive::LocalMachine), m_prefix(failingPrefix) {}
    bool setValue(const std::string &key, const std::string &name, const std::string &data) override
    {
        // rfind from position 0 tests whether the key starts with the prefix.
        // "Software\\Classes\\*\\shellex" is refused without reaching the store, while keys under
        // "Software\\Classes\\CLSID" are written as usual.
        return key.rfind(m_prefix, 0) != 0 && SqliteRegistryStore::setValue(key, name, data);
    }

private:
    std::string m_prefix;
};

TEST_F(ContextMenuTest, FailingFileTypeKeyFailsRegistration)
{
    FailingStore store("Software\\Classes\\*");
    EXPECT_TRUE(FAILED(registerContextMenuHandler(store, "/lib/libctxmenu.so")));
    // Holds only while "*" is registered before "Folder"; with the order swapped, the key would
    // exist by the time the write fails.
    EXPECT_FALSE(store.keyExists("Software\\Classes\\Folder\\shellex")); // stopped at the failure
}

} // namespace
