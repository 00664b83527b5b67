/*
 * Drives one child process through a small state machine. start() moves Ready to Running, and the
 * QProcess signals, routed to onFinished() and onError(), bring it back to Ready and are passed on
 * as the runner's own signals. A detached launch goes through a separate QProcess, so those
 * handlers never see its end.
 */
#include "core/QProcessRunner.h"

#include <QFileInfo>

std::unique_ptr<ProcessRunner> createProcessRunner(const std::string &program,
                                                   const std::vector<std::string> &arguments)
{
    return std::make_unique<QProcessRunner>(program, arguments);
}

QProcessRunner::QProcessRunner(const std::string &program, const std::vector<std::string> &arguments,
                               QObject *parent)
    : ProcessRunner(parent)
{
    m_program = QString::fromStdString(program);
    const QFileInfo info(m_program);
    if (m_program.isEmpty() || !info.exists() || !info.isExecutable() || info.isDir()) {
        // Returning before the connections is enough, since both start functions demand Ready and
        // nothing leaves Unusable.
        m_state = Unusable;
        return;
    }
    connect(&m_process, &QProcess::started, this, &ProcessRunner::processStarted);
    connect(&m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &QProcessRunner::onFinished);
    connect(&m_process, &QProcess::errorOccurred, this, &QProcessRunner::onError);
    for (const std::string &argument : arguments)
        m_arguments << QString::fromStdString(argument);
    m_process.setProgram(m_program);
    m_process.setArguments(m_arguments);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
}

QProcessRunner::~QProcessRunner()
{
    // Disconnected first, because killing and waiting would otherwise call the handlers and emit
    // signals from an object being destroyed. A detached child is not affected.
    m_process.disconnect(this);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool QProcessRunner::start()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != Ready)
            return false;
        // Set before the launch, so that a second start() is refused and onError() can tell that a
        // launch was pending.
        m_state = Running;
    }
    // Outside the lock: QProcess may report a failed launch from within start.
    m_process.start(QIODevice::ReadWrite);
    // True means the launch was requested; a failure is reported through processAborted.
    return true;
}

bool QProcessRunner::startDetached()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != Ready)
            return false;
        m_state = Running;
    }
    QProcess detached;
    detached.setProgram(m_program);
    detached.setArguments(m_arguments);
    detached.setStandardOutputFile(QProcess::nullDevice());
    detached.setStandardErrorFile(QProcess::nullDevice());
    if (!detached.startDetached()) {
        // A failed detached launch is reported by the return value alone, with no signal.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = Ready;
        return false;
    }
    // A detached process reports no end: the runner stays running.
    emit processStarted();
    return true;
}

void QProcessRunner::terminate()
{
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The second test leaves out a detached child: the state is Running then, but m_process
        // was never started.
        running = m_state == Running && m_process.state() != QProcess::NotRunning;
    }
    if (running)
        m_process.terminate();
}

void QProcessRunner::onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = Ready;
    }
    // On Unix a child ended by a signal counts as a crash, so terminate() can lead to
    // processAborted, without an exit code.
    if (exitStatus == QProcess::CrashExit)
        emit processAborted();
    else
        emit processEnded(exitCode);
}

void QProcessRunner::onError(QProcess::ProcessError error)
{
    // Other errors come with finished; a failed launch does not.
    if (error != QProcess::FailedToStart)
        return;
    bool wasRunning = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        wasRunning = m_state == Running;
        m_state = Ready;
    }
    if (wasRunning)
        emit processAborted();
}
