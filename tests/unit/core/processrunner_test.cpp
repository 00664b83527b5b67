/*
 * Starts child processes through ProcessRunner and checks its state and its signals. start()
 * launches a child that the runner follows: a normal exit arrives as processEnded with the exit
 * code, while a crash, terminate() or a failed launch arrives as processAborted. Tests record
 * these signals with QSignalSpy and wait for them on the event loop through waitFor. A detached
 * child is not followed in this way.
 */
#include "core/QProcessRunner.h"

#include "TestEnvironment.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

const char *const kShell = "/bin/sh";

// Waits on the event loop until the spy holds count signals (bounded, never a fixed sleep).
bool waitFor(QSignalSpy &spy, int count)
{
    // At most 600 waits of 100 ms, about one minute. Each wait returns early when a signal comes,
    // and signals recorded before the call count too.
    for (int i = 0; i < 600 && spy.count() < count; ++i)
        spy.wait(100);
    return spy.count() >= count;
}

} // namespace

TEST(ProcessRunnerTest, UnusableProgramsNeverStart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string plain = dir.filePath("plain").toStdString();
    TestFiles::writeFile(plain, "#!/bin/sh\nexit 0\n");
    // An empty name, a missing file, a file without execute permission and a folder all give state
    // 0, while a usable program gives 1.
    for (const std::string &program : {std::string(), dir.filePath("missing").toStdString(), plain,
                                       dir.path().toStdString()}) {
        auto runner = createProcessRunner(program, {});
        QSignalSpy started(runner.get(), &ProcessRunner::processStarted);
        EXPECT_EQ(runner->getState(), 0) << program;
        EXPECT_FALSE(runner->start()) << program;
        EXPECT_FALSE(runner->startDetached()) << program;
        runner->terminate();
        EXPECT_FALSE(runner->isRunning());
        // Delivers pending events, so that a late processStarted would still be counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(started.count(), 0);
    }
}

TEST(ProcessRunnerTest, EndedProcessReportsItsCodeAndRunsAgain)
{
    auto runner = createProcessRunner(kShell, {"-c", "exit 7"});
    QSignalSpy started(runner.get(), &ProcessRunner::processStarted);
    QSignalSpy ended(runner.get(), &ProcessRunner::processEnded);
    QSignalSpy aborted(runner.get(), &ProcessRunner::processAborted);
    runner->terminate(); // not running: nothing happens
    EXPECT_EQ(runner->getState(), 1);

    ASSERT_TRUE(runner->start());
    EXPECT_TRUE(runner->isRunning());
    EXPECT_FALSE(runner->start());
    ASSERT_TRUE(waitFor(ended, 1));
    // The first index picks the signal, the second its argument.
    EXPECT_EQ(ended.at(0).at(0).toInt(), 7);
    EXPECT_FALSE(runner->isRunning());
    EXPECT_EQ(started.count(), 1);

    ASSERT_TRUE(runner->start());
    // The spy keeps the first end, so the second run brings the count to 2.
    ASSERT_TRUE(waitFor(ended, 2));
    EXPECT_EQ(aborted.count(), 0);
}

TEST(ProcessRunnerTest, CrashAndTerminateReportAborted)
{
    // "$$" is the process id of the shell, which thus dies from a signal instead of exiting with a
    // code.
    auto crashing = createProcessRunner(kShell, {"-c", "kill -SEGV $$"});
    QSignalSpy crashed(crashing.get(), &ProcessRunner::processAborted);
    QSignalSpy crashEnded(crashing.get(), &ProcessRunner::processEnded);
    ASSERT_TRUE(crashing->start());
    ASSERT_TRUE(waitFor(crashed, 1));
    EXPECT_EQ(crashEnded.count(), 0);
    EXPECT_FALSE(crashing->isRunning());

    auto sleeping = createProcessRunner(kShell, {"-c", "sleep 60"});
    QSignalSpy startedSpy(sleeping.get(), &ProcessRunner::processStarted);
    QSignalSpy stopped(sleeping.get(), &ProcessRunner::processAborted);
    ASSERT_TRUE(sleeping->start());
    // The child must be known to run before terminate(), so that the test stops a running process
    // and not a pending launch.
    ASSERT_TRUE(waitFor(startedSpy, 1));
    sleeping->terminate();
    ASSERT_TRUE(waitFor(stopped, 1));
    EXPECT_FALSE(sleeping->isRunning());
}

TEST(ProcessRunnerTest, FailedLaunchEndsStopped)
{
    // An executable file that cannot be executed: the launch itself fails.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("broken");
    TestFiles::writeFile(path.toStdString(), "#!/nonexistent/interpreter\n");
    // The execute permission makes the runner accept the file, hence state 1 below. Only the
    // launch then fails, because the interpreter named in the first line does not exist.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    auto runner = createProcessRunner(path.toStdString(), {});
    ASSERT_EQ(runner->getState(), 1);
    QSignalSpy aborted(runner.get(), &ProcessRunner::processAborted);
    QSignalSpy started(runner.get(), &ProcessRunner::processStarted);
    runner->start();
    ASSERT_TRUE(waitFor(aborted, 1));
    EXPECT_FALSE(runner->isRunning());
    EXPECT_EQ(started.count(), 0);
    EXPECT_FALSE(runner->startDetached());
}

TEST(ProcessRunnerTest, SlotMayRestartFromTheEndSignal)
{
    auto runner = createProcessRunner(kShell, {"-c", "exit 0"});
    int ends = 0;
    // A direct connection runs the slot inside the emission, so the runner must already count as
    // stopped when it emits, or start() would refuse. The counter limits this to one restart.
    QObject::connect(runner.get(), &ProcessRunner::processEnded, runner.get(), [&](int) {
        if (++ends == 1)
            EXPECT_TRUE(runner->start());
    }, Qt::DirectConnection);
    QSignalSpy ended(runner.get(), &ProcessRunner::processEnded);
    ASSERT_TRUE(runner->start());
    ASSERT_TRUE(waitFor(ended, 2));
    EXPECT_EQ(ends, 2);
}

TEST(ProcessRunnerTest, DetachedProcessStaysRunning)
{
    auto runner = createProcessRunner(kShell, {"-c", "exit 0"});
    QSignalSpy started(runner.get(), &ProcessRunner::processStarted);
    EXPECT_TRUE(runner->startDetached());
    // The command exits at once, yet the runner still reports running and refuses start(), since
    // it gets no end signal from a detached child.
    EXPECT_TRUE(runner->isRunning());
    EXPECT_EQ(started.count(), 1);
    EXPECT_FALSE(runner->start());
}
