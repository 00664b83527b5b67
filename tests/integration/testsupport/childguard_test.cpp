// The children of a test process end with it, however it ends: here a test process that holds a
// running stand-in service and a plain child program is killed with SIGKILL, as a test runner's
// timeout does.

#include "TestEnvironment.h"
#include "TestFiles.h"
#include "WaitUntil.h"
#include "standin/StandinService.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const char *const kPidFileVariable = "CHILDGUARD_PID_FILE";

// Alive and not a zombie: a killed orphan stays a zombie until whoever adopted it reaps it.
bool processRuns(pid_t pid)
{
    const std::string stat = TestFiles::readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

} // namespace

// The child half: runs only when started by the test below, holds a service until it is killed.
TEST(ChildGuard, HoldsAServiceUntilKilled)
{
    const char *pidFile = std::getenv(kPidFileVariable);
    if (!pidFile)
        GTEST_SKIP() << "the child half of KilledTestProcessTakesItsServiceWithIt";
    standin::StandinService service;
    ASSERT_TRUE(service.start()) << service.error();
    service.addUser("alice", "pw");
    QProcess plain; // started as tests start helper programs: nothing of its own ties it to us
    plain.start("sleep", {"600"});
    ASSERT_TRUE(plain.waitForStarted());
    std::ofstream(std::string(pidFile) + ".part") << service.pid() << " " << plain.processId() << "\n";
    std::rename((std::string(pidFile) + ".part").c_str(), pidFile);
    ASSERT_TRUE(TestWait::waitUntil([] { return false; }, 600000)); // killed long before
}

TEST(ChildGuard, KilledTestProcessTakesItsServiceWithIt)
{
    if (std::getenv(kPidFileVariable))
        GTEST_SKIP() << "not in the child half";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pidFile = dir.filePath("service.pid");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kPidFileVariable, pidFile);
    env.remove("NEMBRIK_TEST_PROCESS_GROUP"); // a test process of its own, as the test runner starts it
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ChildGuard.HoldsAServiceUntilKilled"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(TestWait::waitUntil([&] { return QFile::exists(pidFile) || child.state() == QProcess::NotRunning; }, 60000));
    ASSERT_TRUE(QFile::exists(pidFile)) << "the child test ended early";
    std::istringstream pids(TestFiles::readFile(pidFile.toStdString()));
    pid_t service = 0, plain = 0;
    pids >> service >> plain;
    ASSERT_TRUE(service > 0 && plain > 0);
    ASSERT_TRUE(processRuns(service) && processRuns(plain));

    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_TRUE(TestWait::waitUntil([&] { return !processRuns(service); }, 30000))
        << "stand-in service " << service << " outlived its test process";
    EXPECT_TRUE(TestWait::waitUntil([&] { return !processRuns(plain); }, 30000))
        << "child program " << plain << " outlived its test process";
}
