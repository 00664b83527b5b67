#pragma once

#include <QObject>

#include <memory>
#include <string>
#include <vector>

/// Runs one program with one argument list as a child process and reports its life by signals.
/// It can be started again once its process ended.
class ProcessRunner : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~ProcessRunner() override = default;

    virtual bool start() = 0;
    virtual bool startDetached() = 0;
    virtual void terminate() = 0;
    /// 0 unusable, 1 ready, 2 running.
    virtual int getState() = 0;
    virtual bool isRunning() = 0;

signals:
    void processStarted();
    void processEnded(int status);
    void processKilled();
    void processAborted();
};

/// A runner without a parent object for the program (UTF-8 path) and arguments.
std::unique_ptr<ProcessRunner> createProcessRunner(const std::string &program,
                                                   const std::vector<std::string> &arguments);
