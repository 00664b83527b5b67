#pragma once

// What the file-manager extensions know of the desktop application: its root folder (from its
// configuration in the registry store), whether it answers on the tools service, the tools
// options of a path, and the menu commands sent to it or starting it.

#include "core/toolsOptions/ToolsOptions.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

class ToolsActionNotification;
class ToolsActionNotificationsClient;

/// Path predicates of the root folder, for either separator (the native one by default).
namespace RootFolderPaths {
constexpr QChar nativeSeparator = QChar('/');
bool isInsideRootFolder(const QString &path, const QString &root, QChar separator = nativeSeparator);
bool isRootFolder(const QString &path, const QString &root, QChar separator = nativeSeparator);
bool isDirectChild(const QString &path, const QString &root);
/// A configured root path with every "/" turned into the separator.
QString withSeparator(const QString &path, QChar separator = nativeSeparator);
} // namespace RootFolderPaths

/// The brand's Program Files folder: $NEMBRIK_PROGRAM_FILES (else the build's install prefix),
/// then the application name and "/"; it holds the translations ("i18n/"). Empty when neither is
/// set.
QString applicationFolder();
/// Where the desktop application's program may be, in order: the Program Files folder, beside the
/// folder of the module that holds this code ("../bin/"), the install prefix's "bin/", this build.
QStringList mainAppCandidates();
/// The first candidate that is an executable file; none gives "" and a log line naming them all.
QString findMainAppProgram(const QStringList &candidates);
/// findMainAppProgram(mainAppCandidates()).
QString mainAppProgramPath();

class MainProcessBridge
{
public:
    /// Menu commands, as offsets from the menu's first command id.
    enum Command { SubmenuCommand = 0, MoveToCommand = 1, StartCommand = 2, GetLinkCommand = 3, MakePrivateCommand = 4 };

    MainProcessBridge();
    virtual ~MainProcessBridge();

    virtual QString getRootFolderPath();
    /// One connection: open, send, close. False when the listener did not take it.
    virtual bool sendNotification(const ToolsActionNotification &notification);
    /// One connection: open, send, read one reply, close; true only when all succeeded.
    virtual bool sendNotificationForReply(const ToolsActionNotification &notification, std::string &reply);
    virtual bool isMainAppRunning();
    virtual bool startMainApp();
    /// Move-to, get-link and make-private send their notification with all paths; start
    /// starts the application; any other offset does nothing and gives false.
    virtual bool executeCommand(int command, const QStringList &paths);
    virtual bool isInsideRootFolder(const QString &path, const QString &root);
    virtual bool isRootFolder(const QString &path, const QString &root);
    virtual bool isDirectory(const QString &path);
    virtual bool isDirectChild(const QString &path, const QString &root);
    /// The options the application gives; get link and share allowed when it does not answer.
    virtual ToolsOptions getToolsOptions(const QString &path);
    virtual std::unique_ptr<ToolsActionNotificationsClient> createClient(const QString &serviceName);

private:
    std::unique_ptr<ToolsActionNotification> m_pendingNotification;
    bool m_lastResult = false;
    QString m_serviceName;
};
