/*
 * Drives a sync pass through up to three child processes and turns their endings into signals.
 * startRefresh launches the file pass; when it ends, onFileSystemRefreshCompleted either reports
 * its code or launches the contact sync, whose end onRefreshCompleted merges with the stored code.
 * Cancelling takes a helper process for the file pass and a terminate call for the contact sync.
 * The mutex guards the state changes when passes start, are cancelled or end, and is released
 * before a runner is started or a signal emitted.
 */
#include "components/refreshcontroller/AppRefreshController.h"

#include "core/ClientConfig.h"
#include "core/ProcessRunner.h"
#include "utils/Logging.h"

#include <QCoreApplication>

namespace {

// Pass results after which contacts sync runs: Success, Generic error, Server and Client quota
// exceeded, Root folder unavailable, Grace period, Root folder cache error.
bool contactsMayFollow(int code)
{
    // Also applied to the contact-sync program's own exit code in onRefreshCompleted.
    switch (code) {
    case 1: case 2: case 5: case 6: case 12: case 13: case 20: return true;
    default: return false;
    }
}

QString programStem(const QString &applicationPath)
{
    // Case matters: "client.exe" becomes "client" and then "client-sync", while "client.EXE" is
    // kept whole and gives "client.EXE-sync".
    const QString suffix = QStringLiteral(".exe");
    return applicationPath.endsWith(suffix, Qt::CaseSensitive) ? applicationPath.chopped(suffix.size())
                                                               : applicationPath;
}

} // namespace

QString AppRefreshController::syncProgramPath(const QString &applicationPath)
{
    return programStem(applicationPath) + QStringLiteral("-sync");
}

QString AppRefreshController::contactSyncProgramPath(const QString &applicationPath)
{
    return programStem(applicationPath) + QStringLiteral("-contact-sync");
}

AppRefreshController::AppRefreshController(ClientConfig *config, QObject *parent, const QString &applicationPath)
    : QObject(parent), m_config(config)
{
    const QString application = applicationPath.isEmpty() ? QCoreApplication::applicationFilePath() : applicationPath;
    const std::string syncProgram = syncProgramPath(application).toStdString();
    m_refreshRunner = createProcessRunner(syncProgram, {"--refresh"});
    m_cancelRunner = createProcessRunner(syncProgram, {"--cancel"});
    m_contactsRunner = createProcessRunner(contactSyncProgramPath(application).toStdString(), {"--refresh"});

    connect(m_refreshRunner.get(), &ProcessRunner::processStarted, this, &AppRefreshController::refreshStarted);
    connect(m_refreshRunner.get(), &ProcessRunner::processEnded, this, &AppRefreshController::onFileSystemRefreshCompleted);
    connect(m_refreshRunner.get(), &ProcessRunner::processKilled, this, &AppRefreshController::refreshCanceled);
    connect(m_refreshRunner.get(), &ProcessRunner::processAborted, this, &AppRefreshController::refreshAborted);

    // processStarted is left unconnected here, so launching the contact sync does not announce a
    // second refreshStarted within the same pass.
    connect(m_contactsRunner.get(), &ProcessRunner::processEnded, this, &AppRefreshController::onRefreshCompleted);
    connect(m_contactsRunner.get(), &ProcessRunner::processKilled, this, &AppRefreshController::refreshCanceled);
    connect(m_contactsRunner.get(), &ProcessRunner::processAborted, this, &AppRefreshController::refreshAborted);

    // Only to repeat a cancel that was asked while the previous one still ran.
    connect(m_cancelRunner.get(), &ProcessRunner::processEnded, this, &AppRefreshController::onCancelEnded);
    connect(m_cancelRunner.get(), &ProcessRunner::processAborted, this, &AppRefreshController::onCancelEnded);
}

// Defined here because the header only forward-declares ProcessRunner, and unique_ptr needs the
// complete type to delete it.
AppRefreshController::~AppRefreshController() = default;

void AppRefreshController::setContactsFolderSetter(ContactsFolderSetter setter)
{
    m_contactsFolderSetter = std::move(setter);
}

bool AppRefreshController::isRefreshRunning()
{
    return m_refreshRunner->isRunning() || m_contactsRunner->isRunning();
}

void AppRefreshController::startRefresh()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A start during either program is ignored without a signal, as the contact sync belongs
        // to the running pass.
        if (m_refreshRunner->isRunning() || m_contactsRunner->isRunning())
            return;
        // Clears what the previous pass left: 1 means success, and an old pending cancel must not
        // hit this pass.
        m_fileSystemStatus = 1;
        m_cancelPending = false;
    }
    // The runner may report a failed launch from within start: outside the lock.
    if (!m_refreshRunner->start()) {
        LOG(ERROR) << "Error starting file system refresh process";
        emit refreshAborted();
    }
}

void AppRefreshController::cancelRefresh()
{
    LOG(INFO) << "Cancel refresh";
    bool refreshRunning = false;
    bool contactsRunning = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        refreshRunning = m_refreshRunner->isRunning();
        contactsRunning = m_contactsRunner->isRunning();
    }
    if (refreshRunning && !m_cancelRunner->start()) {
        // A refused start has two meanings: if the earlier helper still runs, the request is
        // remembered for onCancelEnded; otherwise the launch failed and is only logged.
        if (m_cancelRunner->isRunning()) {
            LOG(INFO) << "Cancel refresh: the previous cancel request still runs; repeated when it ends";
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cancelPending = true;
        } else {
            LOG(ERROR) << "Error trying to cancel file system refresh process";
        }
    }
    if (contactsRunning)
        m_contactsRunner->terminate();
}

void AppRefreshController::onCancelEnded()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // With the pass already over there is nothing left to cancel; a flag still set is cleared
        // by the next startRefresh.
        if (!m_cancelPending || !m_refreshRunner->isRunning())
            return;
        // Cleared before the restart, so the end of the repeated cancel does not trigger yet
        // another one.
        m_cancelPending = false;
    }
    if (!m_cancelRunner->start())
        LOG(ERROR) << "Error trying to cancel file system refresh process";
}

void AppRefreshController::onFileSystemRefreshCompleted(int exitCode)
{
    LOG(INFO) << "FileSystem sync completed: " << exitCode;
    {
        // A unique_lock, because the lock has to be given up midway, before the contact sync is
        // launched.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cancelPending = false;
        if (contactsMayFollow(exitCode) && m_config && m_config->isContactsSyncEnabled()) {
            // The setter runs with the mutex held, so it must not call startRefresh or
            // cancelRefresh: std::mutex is not recursive and they would deadlock.
            if (m_contactsFolderSetter && m_contactsFolderSetter(*m_config)) {
                LOG(INFO) << "Starting contacts sync...";
                // Stored before the launch, since onRefreshCompleted needs it as soon as the
                // contact sync ends.
                m_fileSystemStatus = exitCode;
                lock.unlock();
                if (m_contactsRunner->start())
                    return; // reported when the contact-sync program ends
                LOG(ERROR) << "error starting contacts refresh process";
                // Takes the place of refreshCompleted: the file pass's exit code is not reported
                // in this case.
                emit refreshAborted();
                return;
            }
            LOG(WARNING) << "Client can't sync contacts, disabling contact sync";
            // Reached when no setter is installed or it answers false. The switch-off is saved, so
            // later passes skip contacts until it is enabled again; this pass still reports its
            // own code.
            m_config->setContactsSyncEnabled(false);
            m_config->save();
        }
    }
    emit refreshCompleted(exitCode);
}

void AppRefreshController::onRefreshCompleted(int exitCode)
{
    // A file pass problem outlives a tolerable contacts result, but not a worse one: pass 5 with
    // contacts 1 gives 5, pass 5 with contacts 3 gives 3, pass 1 with contacts 2 gives 2.
    const int status = contactsMayFollow(exitCode) && m_fileSystemStatus != 1 ? m_fileSystemStatus : exitCode;
    emit refreshCompleted(status);
}
