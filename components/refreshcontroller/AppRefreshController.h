#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class ClientConfig;
class ProcessRunner;

/// Runs each sync pass as a child process (the sync program with "--refresh"), cancels it through
/// a second one ("--cancel"), runs the contact-sync program after the pass when contacts sync is
/// on, and reports the two exit codes folded into one sync status. Signals are emitted with the
/// lock released, so a receiver may call startRefresh or cancelRefresh at once.
class AppRefreshController : public QObject
{
    Q_OBJECT
public:
    /// Stores Outlook's default contacts folder in the configuration; false when none could be.
    using ContactsFolderSetter = std::function<bool(ClientConfig &config)>;

    /// applicationPath: the program beside which the two programs live; empty for this process's.
    AppRefreshController(ClientConfig *config, QObject *parent = nullptr, const QString &applicationPath = QString());
    ~AppRefreshController() override;

    /// The program paths for an application path: a final ".exe" cut off, then "-sync" or
    /// "-contact-sync".
    static QString syncProgramPath(const QString &applicationPath);
    static QString contactSyncProgramPath(const QString &applicationPath);

    /// Used after a pass that may be followed by contacts sync; none answers false.
    void setContactsFolderSetter(ContactsFolderSetter setter);

    void startRefresh();
    void cancelRefresh();
    bool isRefreshRunning();

signals:
    void refreshStarted();
    void refreshCompleted(int exitStatus);
    void refreshCanceled();
    void refreshAborted();

public slots:
    void onRefreshCompleted(int exitCode);
    void onFileSystemRefreshCompleted(int exitCode);

private:
    void onCancelEnded();

    std::unique_ptr<ProcessRunner> m_refreshRunner;
    std::unique_ptr<ProcessRunner> m_cancelRunner;
    std::unique_ptr<ProcessRunner> m_contactsRunner;
    std::mutex m_mutex;
    int m_fileSystemStatus = 1; // the pass's code, kept while the contact-sync program runs
    bool m_cancelPending = false; // a cancel asked while the previous one still ran
    ClientConfig *m_config;
    ContactsFolderSetter m_contactsFolderSetter;
};
