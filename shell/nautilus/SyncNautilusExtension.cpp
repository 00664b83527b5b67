// GLib first: its headers use names that Qt's keywords would take.
#include <gio/gio.h>
#include <glib-unix.h>
extern "C" { // the module entry points are declared without C linkage
#include <nautilus-extension.h>
}

#include "shell/nautilus/SyncNautilusExtension.h"

#include "external/badgestate/SyncTagChanges.h"
#include "shell/ctxmenu/MainProcessBridge.h"
#include "shell/ctxmenu/MenuChoice.h"

#include "brand/BrandNames.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cerrno>

#include <unistd.h>

namespace {

// Names under which a menu item carries its command number and its paths from commandItem() to
// activateCommand().
const char *const kCommandKey = "sync-command";
const char *const kPathsKey = "sync-paths";
// While the application is not running, its changes socket is tried this often.
constexpr guint kReconnectSeconds = 2;

struct SyncNautilusExtension
{
    // Must stay the first member: GObject treats a pointer to the instance as a pointer to its
    // parent.
    GObject parent;
};

struct SyncNautilusExtensionClass
{
    GObjectClass parent;
};

// Zero until sync_nautilus_extension_register_type() has run, so the type can be asked for only
// after that.
GType g_extensionType = 0;

const SyncStatusInfo &statusInfo()
{
    static const SyncStatusInfo info(BRAND_ORGANISATION, BRAND_APPLICATION, BRAND_ASCII_NAME);
    return info;
}

/// The local path of a file, empty for anything not on a local file system.
QString localPath(NautilusFileInfo *file)
{
    // The location and the path string both belong to the caller. The path is a copy of its own,
    // so the location can be released before it is read.
    GFile *location = nautilus_file_info_get_location(file);
    if (!location)
        return {};
    char *path = g_file_get_path(location);
    g_object_unref(location);
    const QString result = path ? QString::fromUtf8(path) : QString();
    g_free(path);
    return result;
}

// --- Files given an answer, so that a change of their state can make Nautilus ask again --------
//
// Nautilus keeps one file object per location while it shows the location; the weak reference
// drops the entry when the object goes. Everything here runs on Nautilus's main thread.

struct ShownFile
{
    // Not owned: the extension holds no reference that would keep the file object alive.
    NautilusFileInfo *file;
    QString *path; // the weak reference's data
};

QHash<QString, ShownFile> g_shownFiles;

// Runs while the object is being destroyed, so only its address is compared. The comparison keeps
// an entry that by now belongs to another object for the same path. The string is deleted last
// because the lookup uses it.
void fileGone(gpointer data, GObject *gone)
{
    auto *path = static_cast<QString *>(data);
    const auto found = g_shownFiles.find(*path);
    if (found != g_shownFiles.end() && G_OBJECT(found->file) == gone)
        g_shownFiles.erase(found);
    delete path;
}

void rememberFile(const QString &path, NautilusFileInfo *file)
{
    const auto found = g_shownFiles.find(path);
    if (found != g_shownFiles.end()) {
        // Nautilus asks about the same object repeatedly; returning here avoids adding a weak
        // reference each time.
        if (found->file == file)
            return;
        // The old weak reference has to go before its string is deleted, or fileGone() would later
        // be called with a dangling pointer.
        g_object_weak_unref(G_OBJECT(found->file), fileGone, found->path);
        delete found->path;
    }
    auto *key = new QString(path);
    g_object_weak_ref(G_OBJECT(file), fileGone, key);
    g_shownFiles.insert(path, {file, key});
}

// The weak references are withdrawn as well as the entries, because one left behind would call
// fileGone() after the module has shut down.
void forgetShownFiles()
{
    for (const ShownFile &shown : qAsConst(g_shownFiles)) {
        g_object_weak_unref(G_OBJECT(shown.file), fileGone, shown.path);
        delete shown.path;
    }
    g_shownFiles.clear();
}

/// Makes Nautilus ask again about one path, or about every file shown for an empty path.
void invalidate(const QString &path)
{
    if (path.isEmpty()) {
        SyncStatusInfo::clearCache();
        // Loops over a copy, so that a change to the hash during the loop cannot upset the
        // iteration.
        const QList<ShownFile> shown = g_shownFiles.values();
        for (const ShownFile &entry : shown)
            nautilus_file_info_invalidate_extension_info(entry.file);
        return;
    }
    SyncStatusInfo::forget(path);
    // A path that was never asked about, or whose file object is gone, needs nothing more than the
    // forgotten state.
    const auto found = g_shownFiles.constFind(path);
    if (found != g_shownFiles.constEnd())
        nautilus_file_info_invalidate_extension_info(found->file);
}

// --- The subscription to the application's change announcements --------------------------------

struct Subscription
{
    // A descriptor of -1 and source ids of 0 stand for "none"; GLib never gives out 0 as a source
    // id.
    int fd = -1;
    guint watch = 0;
    guint retry = 0;
    SyncTagChanges::Stream stream;
};

Subscription g_subscription;

// Declared early because the functions form a circle: the timer calls connectToChanges(), which
// installs readChanges(), which starts the timer again when the connection ends.
gboolean connectToChanges(gpointer);

void scheduleReconnect()
{
    if (g_subscription.retry == 0)
        g_subscription.retry = g_timeout_add_seconds(kReconnectSeconds, connectToChanges, nullptr);
}

void closeSubscription()
{
    // The watch goes before the descriptor is closed, so that the main loop never polls a closed
    // or reused number. The fresh stream keeps leftovers of this connection out of the next one.
    if (g_subscription.watch != 0)
        g_source_remove(g_subscription.watch);
    if (g_subscription.fd >= 0)
        ::close(g_subscription.fd);
    g_subscription.watch = 0;
    g_subscription.fd = -1;
    g_subscription.stream = SyncTagChanges::Stream();
}

// Reads until nothing is waiting, which needs a non-blocking descriptor; with a blocking one the
// last read would hold up Nautilus's main loop. End of stream and errors other than EINTR and
// EAGAIN count as a lost connection.
gboolean readChanges(gint fd, GIOCondition, gpointer)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            for (const QString &path : g_subscription.stream.feed(QByteArray(buffer, static_cast<int>(n))))
                invalidate(path);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return G_SOURCE_CONTINUE;
        break; // the application went away
    }
    g_subscription.watch = 0; // removed by the return below
    closeSubscription();
    invalidate(QString()); // no state is known any more
    scheduleReconnect();
    return G_SOURCE_REMOVE;
}

// Serves as the timer's callback and is also called directly by instanceInit(). G_SOURCE_CONTINUE
// therefore also tells a direct caller that no connection was made.
gboolean connectToChanges(gpointer)
{
    const int fd = SyncTagChanges::connectToService(QStringLiteral(BRAND_SYNC_TAG_CHANGES_SERVER));
    if (fd < 0)
        return G_SOURCE_CONTINUE; // the timer tries again
    g_subscription.fd = fd;
    // Hang-up and error are watched too, so that the end of the application reaches readChanges()
    // even without data. The cast is needed because combining the flags gives an int in C++.
    g_subscription.watch = g_unix_fd_add(fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), readChanges, nullptr);
    g_subscription.retry = 0; // removed by the return below
    invalidate(QString()); // states may have changed while nobody told us
    return G_SOURCE_REMOVE;
}

// --- Nautilus's questions ----------------------------------------------------------------------

NautilusOperationResult updateFileInfo(NautilusInfoProvider *, NautilusFileInfo *file, GClosure *,
                                       NautilusOperationHandle **)
{
    const QString path = localPath(file);
    if (path.isEmpty())
        return NAUTILUS_OPERATION_COMPLETE;
    // Remembered whatever the state is: a file without an emblem now may get one after a later
    // announcement.
    rememberFile(path, file);
    const char *emblem = emblemForState(statusInfo().state(path));
    // Shown with G_MESSAGES_DEBUG=<ASCII name>.
    g_log(BRAND_ASCII_NAME, G_LOG_LEVEL_DEBUG, "state of %s: %s", path.toUtf8().constData(), emblem ? emblem : "none");
    if (emblem)
        nautilus_file_info_add_emblem(file, emblem);
    // The answer is given at once, so the closure and the handle for delayed answers stay unused.
    return NAUTILUS_OPERATION_COMPLETE;
}

void freePaths(gpointer paths)
{
    delete static_cast<QStringList *>(paths);
}

void activateCommand(NautilusMenuItem *item, gpointer)
{
    const int command = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kCommandKey));
    const auto *paths = static_cast<const QStringList *>(g_object_get_data(G_OBJECT(item), kPathsKey));
    if (!paths)
        return;
    MainProcessBridge bridge;
    bridge.executeCommand(command, *paths);
}

// The caller receives the reference to the new item. The command number is part of the name, so
// the items of one menu differ: command 3 ends in "::command-3".
NautilusMenuItem *commandItem(int command, const QStringList &paths)
{
    const QByteArray name = BRAND_ASCII_NAME "::command-" + QByteArray::number(command);
    NautilusMenuItem *item = nautilus_menu_item_new(name.constData(), commandText(command).toUtf8().constData(),
                                                    nullptr, nullptr);
    g_object_set_data(G_OBJECT(item), kCommandKey, GINT_TO_POINTER(command));
    // The item gets its own copy of the list, since it is activated long after getFileItems() has
    // returned; freePaths() deletes the copy together with the item.
    g_object_set_data_full(G_OBJECT(item), kPathsKey, new QStringList(paths), freePaths);
    g_signal_connect(item, "activate", G_CALLBACK(activateCommand), nullptr);
    return item;
}

GList *getFileItems(NautilusMenuProvider *, GList *files)
{
    // Files without a local path are left out and not counted: three selected files, one of them
    // remote, make a count of 2. With none left, value(0) is an empty string and chooseMenu()
    // offers nothing.
    QStringList paths;
    for (GList *entry = files; entry; entry = entry->next) {
        const QString path = localPath(NAUTILUS_FILE_INFO(entry->data));
        if (!path.isEmpty())
            paths << path;
    }
    MainProcessBridge bridge;
    const MenuChoice choice = chooseMenu(bridge, paths.value(0), paths.size());
    const std::vector<int> commands = menuCommands(choice);
    if (commands.empty())
        return nullptr;
    // The start and move-to menus have a single command, which is shown directly instead of in a
    // submenu.
    if (choice.kind != MenuKind::Folder && choice.kind != MenuKind::File)
        return g_list_append(nullptr, commandItem(commands.front(), paths));
    NautilusMenuItem *top = nautilus_menu_item_new(BRAND_ASCII_NAME "::submenu", kDisplayName, nullptr, nullptr);
    NautilusMenu *submenu = nautilus_menu_new();
    for (int command : commands) {
        NautilusMenuItem *item = commandItem(command, paths);
        nautilus_menu_append_item(submenu, item);
        // The submenu holds its own reference to the item, and the top item one to the submenu, so
        // the local ones are given up. The reference to the top item passes to Nautilus with the
        // list.
        g_object_unref(item);
    }
    nautilus_menu_item_set_submenu(top, submenu);
    g_object_unref(submenu);
    return g_list_append(nullptr, top);
}

void infoProviderInit(gpointer iface, gpointer)
{
    static_cast<NautilusInfoProviderInterface *>(iface)->update_file_info = updateFileInfo;
}

void menuProviderInit(gpointer iface, gpointer)
{
    static_cast<NautilusMenuProviderInterface *>(iface)->get_file_items = getFileItems;
}

void classInit(gpointer, gpointer) {}

void instanceInit(GTypeInstance *, gpointer)
{
    // A direct call has no timer behind it, so a failed attempt has to start one here.
    if (g_subscription.fd < 0 && connectToChanges(nullptr) == G_SOURCE_CONTINUE)
        scheduleReconnect();
}

} // namespace

// The results are string literals and must not be freed. Without a default label, the compiler can
// warn when a new state is not handled.
const char *emblemForState(BadgeState state)
{
    switch (state) {
    case BadgeState::Synced:
        return BRAND_EMBLEM_PREFIX "-in-sync";
    case BadgeState::InProgress:
        return "emblem-synchronizing";
    case BadgeState::Error:
        return BRAND_EMBLEM_PREFIX "-error";
    case BadgeState::Excluded:
        return BRAND_EMBLEM_PREFIX "-excluded";
    case BadgeState::Shared:
        return "emblem-shared";
    case BadgeState::AvValidating:
        return BRAND_EMBLEM_PREFIX "-validating";
    case BadgeState::None:
        break;
    }
    return nullptr;
}

GType sync_nautilus_extension_get_type(void)
{
    return g_extensionType;
}

void sync_nautilus_extension_register_type(GTypeModule *module)
{
    // GLib copies these structures, so they may be local. The type comes first because the
    // interfaces are added to its id.
    const GTypeInfo info = {sizeof(SyncNautilusExtensionClass), nullptr, nullptr, classInit, nullptr, nullptr,
                            sizeof(SyncNautilusExtension), 0, instanceInit, nullptr};
    g_extensionType = g_type_module_register_type(module, G_TYPE_OBJECT, BRAND_NAUTILUS_TYPE, &info, GTypeFlags(0));
    const GInterfaceInfo infoProvider = {infoProviderInit, nullptr, nullptr};
    g_type_module_add_interface(module, g_extensionType, NAUTILUS_TYPE_INFO_PROVIDER, &infoProvider);
    const GInterfaceInfo menuProvider = {menuProviderInit, nullptr, nullptr};
    g_type_module_add_interface(module, g_extensionType, NAUTILUS_TYPE_MENU_PROVIDER, &menuProvider);
}

// Ids and descriptor are reset on the way, so a second call finds nothing left to do.
void sync_nautilus_extension_shutdown(void)
{
    if (g_subscription.retry != 0)
        g_source_remove(g_subscription.retry);
    g_subscription.retry = 0;
    closeSubscription();
    forgetShownFiles();
}
