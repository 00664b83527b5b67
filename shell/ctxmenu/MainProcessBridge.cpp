/*
 * Connects the menu code with the desktop application: it finds the user's root folder in the
 * registry, compares paths with that folder, finds and starts the program, and exchanges messages
 * with its tools service. A menu command enters at executeCommand(), which either starts the
 * program or wraps the paths in a notification for sendNotification(). Each exchange uses a client
 * of its own from createClient(), so calls share no connection. Failures come back as false, an
 * empty string or default options.
 */
#include "shell/ctxmenu/MainProcessBridge.h"

#include "external/actionlink/SharePermissionsResponse.h"
#include "external/actionlink/ToolsActionNotification.h"
#include "external/actionlink/ToolsActionNotificationsClient.h"
#include "platform/registry/RegistryStore.h"

#include "brand/BrandNames.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <dlfcn.h>

namespace {

const char *const kApplicationKey = BRAND_REGISTRY_KEY;
const char *const kUserIdName = "userId";
const char *const kUsersName = "users";
const char *const kRootFolderPathName = "rootFolderPath";

bool hasSubKey(const std::string &key, const std::string &name)
{
    std::vector<std::string> names;
    Nembrik::RegistryStore::forHive(Nembrik::RegistryHive::CurrentUser).enumSubKeys(key, names);
    return std::find(names.begin(), names.end(), name) != names.end(); // case-sensitive
}

QString withTrailing(const QString &path, QChar separator)
{
    return path.endsWith(separator) ? path : path + separator;
}

int separatorCount(const QString &path)
{
    return static_cast<int>(path.count(QLatin1Char('\\')) + path.count(QLatin1Char('/')));
}

/// The folder of the module (program or loaded library) that holds this code.
QString moduleFolder()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<void *>(&moduleFolder), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

bool endsWithSeparator(const QString &path)
{
    return path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/'));
}

} // namespace

namespace RootFolderPaths {

// The separator is added to the root before comparing, so "/home/Rx/a" is not inside "/home/R",
// and neither is "/home/R" itself. An empty root would become "/" and match every absolute path;
// chooseMenu() stops before that.
bool isInsideRootFolder(const QString &path, const QString &root, QChar separator)
{
    return path.startsWith(withTrailing(root, separator), Qt::CaseSensitive);
}

// Both sides get a trailing separator, so "/home/R" and "/home/R/" are equal.
bool isRootFolder(const QString &path, const QString &root, QChar separator)
{
    return withTrailing(path, separator) == withTrailing(root, separator);
}

bool isDirectChild(const QString &path, const QString &root)
{
    // The root must end where a path component does: "C:\Rx\a" is no child of "C:\R".
    if (!path.startsWith(root, Qt::CaseSensitive))
        return false;
    // True when the root's end falls on a component boundary. The size test comes first so that
    // path[root.size()] is in range.
    const bool ownComponent = endsWithSeparator(root) || (path.size() > root.size() &&
                                                           (path[root.size()] == QLatin1Char('\\') ||
                                                            path[root.size()] == QLatin1Char('/')));
    if (!ownComponent)
        return false;
    // A closing separator adds no level and is taken off. For root "/R" (count 1), "/R/a/" gives 3
    // - 1 = 2 and is a child, while "/R/a/b" gives 3 and is not.
    const int pathCount = separatorCount(path) - (endsWithSeparator(path) ? 1 : 0);
    const int rootCount = separatorCount(root) - (endsWithSeparator(root) ? 1 : 0);
    return pathCount == rootCount + 1;
}

QString withSeparator(const QString &path, QChar separator)
{
    QString result = path;
    return result.replace(QLatin1Char('/'), separator);
}

} // namespace RootFolderPaths

QString applicationFolder()
{
    const char *configured = std::getenv("NEMBRIK_PROGRAM_FILES");
    // A variable that is set but empty still takes precedence over the build's prefix, and then
    // there is no folder.
    QString programFiles = configured ? QString::fromLocal8Bit(configured) : QStringLiteral(SHELL_PROGRAM_FILES);
    if (programFiles.isEmpty())
        return {};
    return withTrailing(programFiles, QLatin1Char('/')) + QStringLiteral(BRAND_APPLICATION "/");
}

QStringList mainAppCandidates()
{
    QStringList candidates;
    const QString folder = applicationFolder();
    if (!folder.isEmpty())
        candidates << folder + QStringLiteral(BRAND_PROGRAM_NAME);
    const QString module = moduleFolder();
    // cleanPath() resolves the ".." in the text: a module in "/opt/x/lib" gives "/opt/x/bin/" plus
    // the program name.
    if (!module.isEmpty())
        candidates << QDir::cleanPath(module + QStringLiteral("/../bin/" BRAND_PROGRAM_NAME));
    candidates << QStringLiteral(BRAND_INSTALLED_PROGRAM) << QStringLiteral(BRAND_BUILD_PROGRAM);
    return candidates;
}

QString findMainAppProgram(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        const QFileInfo program(candidate);
        // Directories can have execute permission as well, so isFile() is needed too.
        if (program.isFile() && program.isExecutable())
            return program.absoluteFilePath();
    }
    qWarning("%s: the desktop application was not found (looked for %s)", BRAND_DISPLAY_NAME,
             qPrintable(candidates.join(QStringLiteral(", "))));
    return {};
}

QString mainAppProgramPath()
{
    return findMainAppProgram(mainAppCandidates());
}

MainProcessBridge::MainProcessBridge() : m_serviceName(QStringLiteral(BRAND_TOOLS_SERVICE_SERVER)) {}

// Defined here because the header only declares the notification type, and unique_ptr needs the
// complete type to delete it.
MainProcessBridge::~MainProcessBridge() = default;

QString MainProcessBridge::getRootFolderPath()
{
    const Nembrik::RegistryStore &store = Nembrik::RegistryStore::forHive(Nembrik::RegistryHive::CurrentUser);
    const std::string appKey = kApplicationKey;
    std::string userId;
    // The path is looked up in steps: for userId "42" it is the rootFolderPath value of the subkey
    // users\42 below the application key. A missing step gives an empty string, on which
    // chooseMenu() stops early.
    if (!store.getValue(appKey, kUserIdName, userId) || userId.empty() || !hasSubKey(appKey, kUsersName))
        return {};
    const std::string usersKey = appKey + "\\" + kUsersName;
    if (!hasSubKey(usersKey, userId))
        return {};
    std::string root;
    if (!store.getValue(usersKey + "\\" + userId, kRootFolderPathName, root))
        return {};
    return RootFolderPaths::withSeparator(QString::fromStdString(root));
}

bool MainProcessBridge::sendNotification(const ToolsActionNotification &notification)
{
    std::unique_ptr<ToolsActionNotificationsClient> client = createClient(m_serviceName);
    if (!client->openConnection())
        return false;
    // The result is kept in a variable so that the connection is closed after a failed send as
    // well.
    const bool sent = client->sendMessage(notification);
    client->closeConnection();
    return sent;
}

bool MainProcessBridge::sendNotificationForReply(const ToolsActionNotification &notification, std::string &reply)
{
    std::unique_ptr<ToolsActionNotificationsClient> client = createClient(m_serviceName);
    if (!client->openConnection())
        return false;
    // The reply is read only after a successful send; when this is false, the caller must not use
    // reply.
    const bool ok = client->sendMessage(notification) && client->readMessage(reply);
    client->closeConnection();
    return ok;
}

bool MainProcessBridge::isMainAppRunning()
{
    std::unique_ptr<ToolsActionNotificationsClient> client = createClient(m_serviceName);
    // Running means that the service accepts a connection; no message is sent. The answer holds
    // for this moment, so later calls still have to handle a refused connection.
    m_lastResult = client->openConnection();
    if (m_lastResult)
        client->closeConnection();
    return m_lastResult;
}

bool MainProcessBridge::startMainApp()
{
    const QString program = mainAppProgramPath();
    // The program goes as one argument, never through a shell or hand-made quoting.
    m_lastResult = !program.isEmpty() && QProcess::startDetached(program, {});
    if (!program.isEmpty() && !m_lastResult)
        qWarning("%s: could not start %s", BRAND_DISPLAY_NAME, qPrintable(program));
    // True means that the process was launched, not that its service answers yet.
    return m_lastResult;
}

bool MainProcessBridge::executeCommand(int command, const QStringList &paths)
{
    // Drops the notification of the previous command; a new one stays owned by this object until
    // the next call.
    m_pendingNotification.reset();
    switch (command) {
    case MoveToCommand:
        m_pendingNotification = std::make_unique<MoveToNotification>(paths);
        break;
    case StartCommand:
        return startMainApp();
    case GetLinkCommand:
        m_pendingNotification = std::make_unique<GetLinkNotification>(paths);
        break;
    case MakePrivateCommand:
        m_pendingNotification = std::make_unique<MakePrivateNotification>(paths);
        break;
    default:
        return false;
    }
    return sendNotification(*m_pendingNotification);
}

bool MainProcessBridge::isInsideRootFolder(const QString &path, const QString &root)
{
    return RootFolderPaths::isInsideRootFolder(path, root);
}

bool MainProcessBridge::isRootFolder(const QString &path, const QString &root)
{
    return RootFolderPaths::isRootFolder(path, root);
}

bool MainProcessBridge::isDirectory(const QString &path)
{
    return QFileInfo(path).isDir();
}

bool MainProcessBridge::isDirectChild(const QString &path, const QString &root)
{
    return RootFolderPaths::isDirectChild(path, root);
}

ToolsOptions MainProcessBridge::getToolsOptions(const QString &path)
{
    std::string reply;
    if (sendNotificationForReply(GetToolsOptionsNotification(QStringList {path}), reply))
        return SharePermissionsResponse::deserialize(reply);
    // Without a reply, linkAllowed lets chooseMenu() go on and offer the link command.
    ToolsOptions defaults;
    defaults.shareAllowed = true;
    defaults.linkAllowed = true;
    return defaults;
}

std::unique_ptr<ToolsActionNotificationsClient> MainProcessBridge::createClient(const QString &serviceName)
{
    return std::make_unique<ToolsActionNotificationsClient>(serviceName.toStdString());
}
