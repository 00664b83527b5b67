// GLib first: its headers use names that Qt's keywords would take.
#include <gmodule.h>
#include <gio/gio.h>
extern "C" { // the module entry points are declared without C linkage
#include <nautilus-extension.h>
}

#include "ShellTestSupport.h"

#include "external/badgestate/SyncStatusInfo.h"
#include "platform/shell/ShellChangeNotify.h"

#include <QDeadlineTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace ShellTest;
using Nembrik::ShellChangeNotify::Event;

namespace {

// --- A file as Nautilus describes it to extensions ---------------------------------------------

struct TestFileInfo
{
    // Has to stay the first member: GObject treats a pointer to the instance as a pointer to its
    // parent.
    GObject parent;
    char *path;
    gboolean directory;
    // Held by pointer because GObject hands out zeroed memory and runs no C++ constructor;
    // newFileInfo creates the vector and testFileInfoFinalize deletes it.
    std::vector<std::string> *emblems;
    int invalidated; // times the extension made Nautilus ask again
};

struct TestFileInfoClass
{
    GObjectClass parent;
};

// Returns a new reference that the caller must drop, as fileUri does.
GFile *fileLocation(NautilusFileInfo *info)
{
    return g_file_new_for_path(reinterpret_cast<TestFileInfo *>(info)->path);
}

char *fileUri(NautilusFileInfo *info)
{
    GFile *file = fileLocation(info);
    char *uri = g_file_get_uri(file);
    g_object_unref(file);
    return uri;
}

char *fileName(NautilusFileInfo *info)
{
    return g_path_get_basename(reinterpret_cast<TestFileInfo *>(info)->path);
}

gboolean fileIsDirectory(NautilusFileInfo *info)
{
    return reinterpret_cast<TestFileInfo *>(info)->directory;
}

GFileType fileType(NautilusFileInfo *info)
{
    return fileIsDirectory(info) ? G_FILE_TYPE_DIRECTORY : G_FILE_TYPE_REGULAR;
}

gboolean fileIsGone(NautilusFileInfo *) { return FALSE; }

// Returns a copy because the caller of this interface method frees the string.
char *fileScheme(NautilusFileInfo *) { return g_strdup("file"); }

// Keeps every name in the order it arrives, duplicates included, so an emblem added twice would
// show in the comparison.
void fileAddEmblem(NautilusFileInfo *info, const char *emblem)
{
    reinterpret_cast<TestFileInfo *>(info)->emblems->push_back(emblem);
}

void fileInvalidate(NautilusFileInfo *info)
{
    ++reinterpret_cast<TestFileInfo *>(info)->invalidated;
}

void fileInfoInterfaceInit(gpointer iface, gpointer)
{
    auto *file = static_cast<NautilusFileInfoInterface *>(iface);
    file->is_gone = fileIsGone;
    file->get_name = fileName;
    file->get_uri = fileUri;
    file->get_activation_uri = fileUri;
    file->get_uri_scheme = fileScheme;
    file->is_directory = fileIsDirectory;
    file->get_file_type = fileType;
    file->get_location = fileLocation;
    file->add_emblem = fileAddEmblem;
    file->invalidate_extension_info = fileInvalidate;
}

void testFileInfoFinalize(GObject *object)
{
    auto *self = reinterpret_cast<TestFileInfo *>(object);
    g_free(self->path);
    delete self->emblems;
    // Chains up so that GObject can release its own data. The parent is looked up from the
    // object's actual class, which holds as long as no type derives from this one.
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void testFileInfoClassInit(gpointer klass, gpointer)
{
    G_OBJECT_CLASS(klass)->finalize = testFileInfoFinalize;
}

GType testFileInfoType()
{
    // A type name can be registered only once per process, hence the static. The interface is
    // added before the type is returned, so no instance can exist without it.
    static const GType type = [] {
        const GTypeInfo info = {sizeof(TestFileInfoClass), nullptr, nullptr, testFileInfoClassInit, nullptr, nullptr,
                                sizeof(TestFileInfo), 0, nullptr, nullptr};
        const GType registered = g_type_register_static(G_TYPE_OBJECT, "TestFileInfo", &info, GTypeFlags(0));
        const GInterfaceInfo fileInfo = {fileInfoInterfaceInit, nullptr, nullptr};
        g_type_add_interface_static(registered, NAUTILUS_TYPE_FILE_INFO, &fileInfo);
        return registered;
    }();
    return type;
}

// The caller owns the one reference; dropping it also frees the path and the emblem list.
TestFileInfo *newFileInfo(const QString &path, bool directory)
{
    auto *info = static_cast<TestFileInfo *>(g_object_new(testFileInfoType(), nullptr));
    info->path = g_strdup(path.toUtf8().constData());
    info->directory = directory;
    info->emblems = new std::vector<std::string>;
    info->invalidated = 0;
    return info;
}

// --- Loading the extension as Nautilus does ----------------------------------------------------

struct ExtensionModule
{
    GTypeModule parent;
    GModule *library;
    // The three entry points are filled in by moduleLoad and are valid only while the library is
    // open.
    void (*initialize)(GTypeModule *);
    void (*shutdown)();
    void (*listTypes)(const GType **, int *);
};

struct ExtensionModuleClass
{
    GTypeModuleClass parent;
};

// Run by GLib when the module is first used. On FALSE, g_type_module_use fails, extensionObjects
// stays empty and the fixture's SetUp stops at its check for the providers.
gboolean moduleLoad(GTypeModule *typeModule)
{
    auto *module = reinterpret_cast<ExtensionModule *>(typeModule);
    module->library = g_module_open(NAUTILUS_EXTENSION_MODULE, GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
    if (!module->library)
        return FALSE;
    // All three symbols are required; if one is missing, the library is closed again before
    // anything in it has run.
    if (!g_module_symbol(module->library, "nautilus_module_initialize", reinterpret_cast<gpointer *>(&module->initialize)) ||
        !g_module_symbol(module->library, "nautilus_module_shutdown", reinterpret_cast<gpointer *>(&module->shutdown)) ||
        !g_module_symbol(module->library, "nautilus_module_list_types", reinterpret_cast<gpointer *>(&module->listTypes))) {
        g_module_close(module->library);
        return FALSE;
    }
    // The extension gets the GTypeModule itself because it registers its dynamic types against it.
    module->initialize(typeModule);
    return TRUE;
}

void moduleUnload(GTypeModule *typeModule)
{
    auto *module = reinterpret_cast<ExtensionModule *>(typeModule);
    // Must come before the library is closed, since the function lives in it.
    module->shutdown();
    g_module_close(module->library);
}

void extensionModuleClassInit(gpointer klass, gpointer)
{
    G_TYPE_MODULE_CLASS(klass)->load = moduleLoad;
    G_TYPE_MODULE_CLASS(klass)->unload = moduleUnload;
}

/// The extension's objects, made once per process (types of a module stay registered).
std::vector<GObject *> &extensionObjects()
{
    // The static keeps the first outcome, even an empty list after a failed load, so later tests
    // do not try again.
    static std::vector<GObject *> objects = [] {
        std::vector<GObject *> made;
        const GTypeInfo info = {sizeof(ExtensionModuleClass), nullptr, nullptr, extensionModuleClassInit, nullptr,
                                nullptr, sizeof(ExtensionModule), 0, nullptr, nullptr};
        const GType type = g_type_register_static(G_TYPE_TYPE_MODULE, "TestExtensionModule", &info, GTypeFlags(0));
        auto *module = static_cast<GTypeModule *>(g_object_new(type, nullptr));
        if (!g_type_module_use(module))
            return made;
        const GType *types = nullptr;
        int count = 0;
        // The array belongs to the extension and is only read here.
        reinterpret_cast<ExtensionModule *>(module)->listTypes(&types, &count);
        for (int i = 0; i < count; ++i)
            made.push_back(static_cast<GObject *>(g_object_new(types[i], nullptr)));
        return made;
    }();
    return objects;
}

template <class Interface>
Interface *provider(GType interfaceType)
{
    // Returns the first object that implements the interface, or null. The pointer is borrowed:
    // the list in extensionObjects keeps the reference.
    for (GObject *object : extensionObjects())
        if (G_TYPE_CHECK_INSTANCE_TYPE(object, interfaceType))
            return reinterpret_cast<Interface *>(object);
    return nullptr;
}

/// A menu item list as text: "<label>" or "<label> [<inner>;...]".
std::vector<std::string> describe(GList *items)
{
    std::vector<std::string> lines;
    for (GList *entry = items; entry; entry = entry->next) {
        char *label = nullptr;
        NautilusMenu *menu = nullptr;
        // g_object_get returns a copy of the label and a new reference to the submenu, so both are
        // released below.
        g_object_get(entry->data, "label", &label, "menu", &menu, nullptr);
        std::string line = label ? label : "";
        g_free(label);
        if (menu) {
            // Submenus are described by recursion, with a semicolon after each entry: a menu "Acme
            // Box" with one command "Get link" becomes "Acme Box [Get link;]".
            GList *inner = nautilus_menu_get_items(menu);
            line += " [";
            for (const std::string &text : describe(inner))
                line += text + ";";
            line += "]";
            nautilus_menu_item_list_free(inner);
            g_object_unref(menu);
        }
        lines.push_back(line);
    }
    return lines;
}

// Gives the item itself when it has no submenu, as with "Move to Acme Box", and otherwise the
// first entry of the submenu, such as "Get link". The list must not be empty. The result is
// borrowed, so it is to be used while the list is still held.
NautilusMenuItem *firstCommand(GList *items)
{
    auto *item = static_cast<NautilusMenuItem *>(items->data);
    NautilusMenu *menu = nullptr;
    g_object_get(item, "menu", &menu, nullptr);
    if (!menu)
        return item;
    GList *inner = nautilus_menu_get_items(menu);
    g_object_unref(menu);
    auto *first = static_cast<NautilusMenuItem *>(inner->data);
    nautilus_menu_item_list_free(inner); // the submenu keeps its items
    return first;
}

class NautilusAdapterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        programFiles();
        ASSERT_TRUE(m_folders.ok);
        SyncStatusInfo::setTimeouts(10000, 10000);
        SyncStatusInfo::clearCache();
        m_info = provider<NautilusInfoProvider>(NAUTILUS_TYPE_INFO_PROVIDER);
        m_menu = provider<NautilusMenuProvider>(NAUTILUS_TYPE_MENU_PROVIDER);
        ASSERT_NE(m_info, nullptr);
        ASSERT_NE(m_menu, nullptr);
    }

    /// The menu items of a selection; the list stays owned here.
    std::vector<std::string> itemsFor(const std::vector<std::pair<QString, bool>> &selection)
    {
        // The test's own references to the files end right after the call, so a command activated
        // later depends on what the provider kept for itself.
        GList *files = nullptr;
        for (const auto &entry : selection)
            files = g_list_append(files, newFileInfo(entry.first, entry.second));
        // Frees the previous list before the pointer to it is overwritten.
        clearItems();
        m_items = nautilus_menu_provider_get_file_items(m_menu, files);
        g_list_free_full(files, g_object_unref);
        return describe(m_items);
    }

    void clearItems()
    {
        // GLib's empty list is a null pointer, so a selection without items leaves nothing to
        // free.
        if (m_items)
            nautilus_menu_item_list_free(m_items);
        m_items = nullptr;
    }
    void TearDown() override { clearItems(); }

    ConfiguredRootFolder m_folders;
    // Both providers are borrowed from extensionObjects and shared by all tests, so TearDown does
    // not release them.
    NautilusInfoProvider *m_info = nullptr;
    NautilusMenuProvider *m_menu = nullptr;
    GList *m_items = nullptr;
};

using Lines = std::vector<std::string>;

// The service's status values and the emblems they get.
const std::pair<int, const char *> kEmblems[] = {
    {1, nullptr},
    {2, "emblem-boxapp-excluded"},
    {4, "emblem-boxapp-in-sync"},
    {6, "emblem-boxapp-validating"},
    {8, "emblem-boxapp-error"},
    {10, "emblem-synchronizing"},
    {12, "emblem-shared"}};

/// The emblems the extension gives a file now.
std::vector<std::string> askAbout(NautilusInfoProvider *provider, TestFileInfo *file)
{
    // Drops the emblems of an earlier question, so the result holds only this answer.
    file->emblems->clear();
    NautilusOperationHandle *handle = nullptr;
    // Does nothing when called, because the answer is expected to be complete on return.
    GClosure *complete = g_cclosure_new(G_CALLBACK(+[] {}), nullptr, nullptr);
    // A new closure has one floating reference. Taking a second and sinking the first leaves
    // exactly one, which the unref below gives back.
    g_closure_ref(complete);
    g_closure_sink(complete);
    EXPECT_EQ(nautilus_info_provider_update_file_info(provider, NAUTILUS_FILE_INFO(file), complete, &handle),
              NAUTILUS_OPERATION_COMPLETE);
    g_closure_unref(complete);
    return *file->emblems;
}

/// Announces a change through the application's shell notifications until the extension has
/// acted on it (it subscribes on its own, again every two seconds while the service is away),
/// running the main loop it watches the subscription from.
bool announceUntil(Event event, const QString &path, const std::function<bool()> &seen)
{
    // Allows a minute in all and repeats the announcement every 200 ms, because one sent before
    // the extension has subscribed may go unheard. The change can thus arrive more than once,
    // which is why callers test for "more than 0" and not for an exact count.
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        Nembrik::ShellChangeNotify::notify(event, path);
        QDeadlineTimer round(200);
        while (!round.hasExpired()) {
            // Handles whatever is pending without blocking, so the deadlines are still looked at
            // when nothing arrives.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (seen())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return false;
}

TEST_F(NautilusAdapterTest, EmblemOfEachSyncState)
{
    RunningSyncTagService service;
    ASSERT_TRUE(service.start());
    // Each state gets a path of its own, so no answer can come from one kept for another state.
    // Status 1 expects an empty list.
    for (const auto &state : kEmblems) {
        const QString path = m_folders.root + QStringLiteral("/state-%1").arg(state.first);
        service.setStatus(path, state.first);
        TestFileInfo *file = newFileInfo(path, false);
        const std::vector<std::string> expected = state.second ? std::vector<std::string> {state.second}
                                                               : std::vector<std::string> {};
        EXPECT_EQ(askAbout(m_info, file), expected) << "status " << state.first;
        g_object_unref(file);
    }
}

TEST(NautilusEmblems, SixDistinctEmblemsEachFoundInTheThemeOrInstalledByTheBuild)
{
    std::set<std::string> names;
    for (const auto &state : kEmblems) {
        if (!state.second)
            continue;
        const QString name = QString::fromUtf8(state.second);
        names.insert(state.second);
        // Debian's theme has full-colour emblems for some states; the brand's own lie in the
        // build's hicolor tree, which the install copies.
        const bool inTheme = QFile::exists("/usr/share/icons/Adwaita/16x16/emblems/" + name + ".png");
        const bool own = QFile::exists(BUILD_SHARE_DIR "/icons/hicolor/scalable/emblems/" + name + ".svg");
        // Exactly one of the two must hold: an emblem found in both places fails, and so does one
        // found in neither.
        EXPECT_NE(inTheme, own) << state.second;
    }
    // The set drops repeated names, so two states sharing an emblem would give 5.
    EXPECT_EQ(names.size(), 6u);
}

TEST_F(NautilusAdapterTest, AChangedStateMakesNautilusAskAgainAboutThatFile)
{
    RunningSyncTagService service;
    ASSERT_TRUE(service.start());
    const QString changed = m_folders.root + QStringLiteral("/file.txt");
    const QString other = m_folders.root + QStringLiteral("/Folder");
    service.setStatus(changed, 10);
    service.setStatus(other, 4);
    TestFileInfo *file = newFileInfo(changed, false);
    TestFileInfo *folder = newFileInfo(other, true);
    EXPECT_EQ(askAbout(m_info, file), Lines {"emblem-synchronizing"});
    EXPECT_EQ(askAbout(m_info, folder), Lines {"emblem-boxapp-in-sync"});
    // Serves only as a marker in the stream of announcements; no status is set for it.
    TestFileInfo *mark = newFileInfo(m_folders.root + QStringLiteral("/mark"), false);
    askAbout(m_info, mark);
    // Once subscribed (which makes Nautilus ask again about everything) and past every earlier
    // announcement, only what is announced from now on counts.
    ASSERT_TRUE(announceUntil(Event::AssociationChanged, QString(), [&] { return folder->invalidated > 0; }));
    mark->invalidated = 0;
    // Sent after the association changes. Once the marker has been invalidated, the earlier ones
    // are through, provided they arrive in the order sent, and the counters can start from zero.
    ASSERT_TRUE(announceUntil(Event::UpdateItem, m_folders.root + QStringLiteral("/mark"),
                              [&] { return mark->invalidated > 0; }));
    file->invalidated = 0;
    folder->invalidated = 0;

    // The transfer ends: the application announces the file, Nautilus asks again and the
    // answer kept from before is not used.
    service.setStatus(changed, 4);
    ASSERT_TRUE(announceUntil(Event::UpdateItem, changed, [&] { return file->invalidated > 0; }));
    // An update names one path, so the folder, though asked about before, must not be touched.
    EXPECT_EQ(folder->invalidated, 0);
    // The first answer for this path was status 10. Getting the emblem of status 4 shows that the
    // announcement also dropped the kept answer.
    EXPECT_EQ(askAbout(m_info, file), Lines {"emblem-boxapp-in-sync"});

    // A root refresh (association change) concerns every file shown.
    const int before = file->invalidated;
    ASSERT_TRUE(announceUntil(Event::AssociationChanged, QString(), [&] { return folder->invalidated > 0; }));
    EXPECT_GT(file->invalidated, before);
    g_object_unref(file);
    g_object_unref(folder);
    g_object_unref(mark);
}

TEST_F(NautilusAdapterTest, MenuItemsFollowTheSameDecisionsAndReachTheApplication)
{
    const QString file = m_folders.root + "/file.txt";
    const QString folder = m_folders.root + "/Folder";
    const QString out = m_folders.outside + "/out.txt";
    // With no service running, the only item offers to start the application. The escapes are the
    // UTF-8 bytes of an accented e.
    EXPECT_EQ(itemsFor({{file, false}}), Lines {"D\xc3\xa9marrer Acme Box"});

    RecordingToolsService service;
    ASSERT_TRUE(service.started());
    ToolsOptions options;
    options.linkAllowed = true;
    options.hasLink = true;
    service.setOptions(options);
    // The root folder itself gets no items, and neither does a selection of several entries that
    // all lie inside it.
    EXPECT_EQ(itemsFor({{m_folders.root, true}}), Lines {});
    EXPECT_EQ(itemsFor({{file, false}, {folder, true}}), Lines {});
    EXPECT_EQ(itemsFor({{file, false}}), Lines {"Acme Box [Get link;]"});
    // A folder gets one command more than a file under the same options. The outer parentheses
    // keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(itemsFor({{folder, true}}), (Lines {"Acme Box [Get link;Make it private;]"}));

    // Building the menus sends frames too, so the count is taken just before activation and only
    // one more is awaited.
    const std::size_t queries = service.frames().size();
    // m_items still holds the menu of the last selection, the folder, so this activates its "Get
    // link".
    nautilus_menu_item_activate(firstCommand(m_items));
    ASSERT_TRUE(service.waitForFrames(queries + 1));
    EXPECT_EQ(parseFrame(service.frames().back()), std::make_pair(std::string("GET_LINK"), QStringList {folder}));

    // One entry outside the root is enough to turn the offer into a move.
    EXPECT_EQ(itemsFor({{out, false}, {file, false}}), Lines {"Move to Acme Box"});
    const std::size_t before = service.frames().size();
    nautilus_menu_item_activate(firstCommand(m_items));
    ASSERT_TRUE(service.waitForFrames(before + 1));
    // The frame carries the whole selection in its original order, including the file that already
    // lies inside the root.
    EXPECT_EQ(parseFrame(service.frames().back()), std::make_pair(std::string("MOVE_TO"), QStringList {out, file}));
}

} // namespace
