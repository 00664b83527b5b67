#pragma once

#include "core/ProcessRunner.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

/*
 * A ProcessRunner over QProcess. A program path that is empty, missing or not executable makes
 * the runner unusable for good. The child's output goes to the null device. State changes are
 * made under the runner's lock and every signal is emitted after it is released, so a slot may
 * start the runner again. A launch that fails ends in the ready state with processAborted;
 * processStarted follows the actual start of the child.
 */
class QProcessRunner : public ProcessRunner
{
    Q_OBJECT
public:
    enum State { Unusable = 0, Ready = 1, Running = 2 };

    QProcessRunner(const std::string &program, const std::vector<std::string> &arguments,
                   QObject *parent = nullptr);
    ~QProcessRunner() override;

    bool start() override;
    bool startDetached() override;
    void terminate() override;
    int getState() override { return m_state; }
    bool isRunning() override { return m_state == Running; }

private:
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onError(QProcess::ProcessError error);

    std::atomic<int> m_state{Ready};
    QString m_program;
    QStringList m_arguments;
    std::mutex m_mutex;
    QProcess m_process;
};
