// GLib first: its headers use names that Qt's keywords would take.
#include <gio/gio.h>
extern "C" { // the module entry points are declared without C linkage
#include <nautilus-extension.h>
}

#include "shell/nautilus/SyncNautilusExtension.h"

#include "shell/ctxmenu/MainProcessBridge.h"
#include "shell/ctxmenu/MenuChoice.h"

#include <QString>
#include <QStringList>

namespace {

// The names under which the desktop application runs.
const char *const kOrganisationName = "Sarnelo";
const char *const kApplicationName = "Sarnelo";
const char *const kAsciiName = "Sarnelo";

const char *const kCommandKey = "sync-command";
const char *const kPathsKey = "sync-paths";

struct SyncNautilusExtension
{
    GObject parent;
};

struct SyncNautilusExtensionClass
{
    GObjectClass parent;
};

GType g_extensionType = 0;

/// The local path of a file, empty for anything not on a local file system.
QString localPath(NautilusFileInfo *file)
{
    GFile *location = nautilus_file_info_get_location(file);
    if (!location)
        return {};
    char *path = g_file_get_path(location);
    g_object_unref(location);
    const QString result = path ? QString::fromUtf8(path) : QString();
    g_free(path);
    return result;
}

NautilusOperationResult updateFileInfo(NautilusInfoProvider *, NautilusFileInfo *file, GClosure *,
                                       NautilusOperationHandle **)
{
    const QString path = localPath(file);
    if (path.isEmpty())
        return NAUTILUS_OPERATION_COMPLETE;
    const SyncStatusInfo info(kOrganisationName, kApplicationName, kAsciiName);
    if (const char *emblem = emblemForState(info.state(path)))
        nautilus_file_info_add_emblem(file, emblem);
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

NautilusMenuItem *commandItem(int command, const QStringList &paths)
{
    const QByteArray name = "SyncExtension::command-" + QByteArray::number(command);
    NautilusMenuItem *item = nautilus_menu_item_new(name.constData(), commandText(command).toUtf8().constData(),
                                                    nullptr, nullptr);
    g_object_set_data(G_OBJECT(item), kCommandKey, GINT_TO_POINTER(command));
    g_object_set_data_full(G_OBJECT(item), kPathsKey, new QStringList(paths), freePaths);
    g_signal_connect(item, "activate", G_CALLBACK(activateCommand), nullptr);
    return item;
}

GList *getFileItems(NautilusMenuProvider *, GList *files)
{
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
    if (choice.kind != MenuKind::Folder && choice.kind != MenuKind::File)
        return g_list_append(nullptr, commandItem(commands.front(), paths));
    NautilusMenuItem *top = nautilus_menu_item_new("SyncExtension::submenu", kDisplayName, nullptr, nullptr);
    NautilusMenu *submenu = nautilus_menu_new();
    for (int command : commands) {
        NautilusMenuItem *item = commandItem(command, paths);
        nautilus_menu_append_item(submenu, item);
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
void instanceInit(GTypeInstance *, gpointer) {}

} // namespace

const char *emblemForState(BadgeState state)
{
    switch (state) {
    case BadgeState::Synced:
        return "emblem-default";
    case BadgeState::InProgress:
        return "emblem-synchronizing";
    case BadgeState::Error:
        return "emblem-important";
    case BadgeState::Excluded:
        return "emblem-unreadable";
    case BadgeState::Shared:
        return "emblem-shared";
    case BadgeState::AvValidating:
        return "emblem-system";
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
    const GTypeInfo info = {sizeof(SyncNautilusExtensionClass), nullptr, nullptr, classInit, nullptr, nullptr,
                            sizeof(SyncNautilusExtension), 0, instanceInit, nullptr};
    g_extensionType = g_type_module_register_type(module, G_TYPE_OBJECT, "SyncNautilusExtension", &info, GTypeFlags(0));
    const GInterfaceInfo infoProvider = {infoProviderInit, nullptr, nullptr};
    g_type_module_add_interface(module, g_extensionType, NAUTILUS_TYPE_INFO_PROVIDER, &infoProvider);
    const GInterfaceInfo menuProvider = {menuProviderInit, nullptr, nullptr};
    g_type_module_add_interface(module, g_extensionType, NAUTILUS_TYPE_MENU_PROVIDER, &menuProvider);
}
