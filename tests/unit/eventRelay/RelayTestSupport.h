#pragma once

// Shared by the event-relay tests: waiting on conditions while the event loop runs, and the
// client helper program.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace RelayTest {

/// Runs the event loop until the condition holds. The limit only ends a test that hangs.
inline bool waitUntil(const std::function<bool()> &condition, int limitMs = 120000)
{
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

/// Starts a test helper program (stderr discarded, stdout kept). logFile, when given, receives
/// the helper's log.
inline void startHelper(QProcess &process, const QString &name, const QStringList &arguments,
                        const QString &logFile = QString())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!logFile.isEmpty())
        environment.insert(QStringLiteral("RELAY_CLIENT_LOG"), logFile);
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral(TEST_BIN_DIR "/") + name, arguments);
}

/// Waits for the helper to end while the event loop runs; true when it exited with code 0.
inline bool finishedOk(QProcess &process, int *exitCode = nullptr)
{
    const bool ended = waitUntil([&] { return process.state() == QProcess::NotRunning; });
    if (exitCode)
        *exitCode = process.exitCode();
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace RelayTest
