/*
 * Starts helper processes that compete for one key and watches them from outside, through their
 * state, exit codes and the marker files they write. A winning instance puts "ready" in its marker
 * and holds on until another process sends it a request under the same key. The processes of one
 * test share a single config folder, where the lock for a key lies. The last test does the same
 * inside this process, with several handler objects in place of helpers.
 */
#include "RelayTestSupport.h"
#include "TestEnvironment.h"

#include "modules/singleAppHandler/SingleAppHandler.h"
#include "platform/localsocket/LocalSocket.h"

#include <QFile>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using RelayTest::finishedOk;
using RelayTest::startHelper;
using RelayTest::waitUntil;

namespace {

class SingleInstanceTest : public ::testing::Test
{
protected:
    QString marker(const char *name) const { return m_dir.filePath(name); }
    // A file that can't be opened yet gives an empty list, so a poll may begin before the helper
    // has created its marker. Skipping empty parts keeps the final newline from counting as a
    // line.
    QStringList lines(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
    }
    // The config folder is the same for each instance of a test, so two instances with equal keys
    // meet at the same lock file. Without a marker argument the helper gets three arguments
    // instead of four.
    void startInstance(QProcess &process, const QString &key, const QString &mode, const QString &markerFile = QString())
    {
        QStringList arguments {key, m_dir.filePath("config"), mode};
        if (!markerFile.isEmpty())
            arguments << markerFile;
        startHelper(process, "single_instance", arguments);
    }
    // Runs a short-lived instance to its end. The starting value of -1 is no exit code the tests
    // expect, so it fails the comparison if no code gets stored.
    int exitCodeOf(const QString &key, const QString &mode)
    {
        QProcess process;
        startInstance(process, key, mode);
        int code = -1;
        finishedOk(process, &code);
        return code;
    }

    // Belongs to the fixture object, which is new for each test, so no lock or marker carries over
    // from one test to the next.
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(SingleInstanceTest, TwoStartsAtOnceExactlyOneWins)
{
    const QString key = "Acme-BoxApp-SingleApplication";
    QProcess first;
    QProcess second;
    startInstance(first, key, "hold", marker("first"));
    startInstance(second, key, "hold", marker("second"));
    // The loser ends at once; the winner runs until it is told to close.
    ASSERT_TRUE(waitUntil([&] { return first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning; }));
    QProcess &loser = first.state() == QProcess::NotRunning ? first : second;
    // Compares addresses, not states, because the winner may change state later while the roles
    // must stay fixed.
    QProcess &winner = &loser == &first ? second : first;
    const QString winnerMarker = &winner == &first ? marker("first") : marker("second");
    const int loserCode = loser.exitCode();
    ASSERT_TRUE(loserCode == 3 || loserCode == 4) << loserCode; // sent, or the winner was not listening yet
    ASSERT_TRUE(waitUntil([&] { return lines(winnerMarker).contains("ready"); }));
    // Code 3 means the loser's request was sent, so "new" must turn up in the winner's marker.
    // With code 4 nothing was delivered and there is nothing to wait for.
    if (loserCode == 3) {
        EXPECT_TRUE(waitUntil([&] { return lines(winnerMarker).contains("new"); }));
    }
    EXPECT_TRUE(lines(&loser == &first ? marker("first") : marker("second")).isEmpty());

    EXPECT_EQ(exitCodeOf(key, "close"), 0);
    EXPECT_TRUE(finishedOk(winner));
}

TEST_F(SingleInstanceTest, KilledHolderLeavesLockAndSocketToTheNextStart)
{
    const QString key = "Acme-BoxApp-SingleApplication";
    QProcess crashed;
    startInstance(crashed, key, "hold", marker("crashed"));
    ASSERT_TRUE(waitUntil([&] { return lines(marker("crashed")).contains("ready"); }));
    // The holder gets no chance to clean up. The two file checks below prove that leftovers really
    // exist, as otherwise the next start would have nothing to overcome.
    crashed.kill();
    ASSERT_TRUE(waitUntil([&] { return crashed.state() == QProcess::NotRunning; }));
    ASSERT_TRUE(QFile::exists(m_dir.filePath("config/" + key + ".lock")));
    ASSERT_TRUE(QFile::exists(Nembrik::LocalSocket::localServerPath(key)));

    QProcess next;
    startInstance(next, key, "hold", marker("next"));
    // Waiting also ends when the process exits, so a refused start fails right away with its exit
    // code instead of running into the timeout.
    ASSERT_TRUE(waitUntil([&] { return lines(marker("next")).contains("ready") || next.state() == QProcess::NotRunning; }));
    ASSERT_EQ(next.state(), QProcess::Running) << next.exitCode();
    EXPECT_EQ(exitCodeOf(key, "close"), 0);
    EXPECT_TRUE(finishedOk(next));
}

TEST_F(SingleInstanceTest, ProgramKeysAreIndependent)
{
    const QString deskKey = "Acme-BoxApp-SingleApplication";
    // One key is a prefix of the other, so a comparison by prefix would make the two programs
    // block each other.
    const QString syncKey = deskKey + "-sync";
    QProcess desk;
    QProcess sync;
    startInstance(desk, deskKey, "hold", marker("desk"));
    startInstance(sync, syncKey, "hold", marker("sync"));
    ASSERT_TRUE(waitUntil([&] { return lines(marker("desk")).contains("ready") && lines(marker("sync")).contains("ready"); }));

    EXPECT_EQ(exitCodeOf(syncKey, "cancel"), 0);
    int code = -1;
    // The result is ignored on purpose: the cancelled instance is expected to end with 5, which
    // the next line checks.
    finishedOk(sync, &code);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(desk.state(), QProcess::Running);
    EXPECT_EQ(exitCodeOf(deskKey, "close"), 0);
    EXPECT_TRUE(finishedOk(desk));
}

TEST_F(SingleInstanceTest, InProcessRequestsAndAnUnreachableHolder)
{
    const QString folder = m_dir.filePath("config");
    // Must be constructed before the second handler: the first one finds no running instance and
    // becomes the receiver of the requests.
    SingleAppHandler holder("inproc", folder);
    ASSERT_FALSE(holder.isRunning());
    QSignalSpy cancel(&holder, &SingleAppHandler::cancelRefreshReceived);
    QSignalSpy close(&holder, &SingleAppHandler::closeRunningAppReceived);
    QSignalSpy newInstance(&holder, &SingleAppHandler::newAppInstanceReceived);
    {
        SingleAppHandler second("inproc", folder);
        ASSERT_TRUE(second.isRunning());
        EXPECT_TRUE(second.sendCancelRefresh());
        EXPECT_TRUE(second.sendNewAppInstance());
        EXPECT_TRUE(second.sendCloseRunningApp());
    }
    // Each count must be exactly 1, so a request delivered twice fails as well as a lost one. The
    // sender is already destroyed here, and its requests must still arrive.
    EXPECT_TRUE(waitUntil([&] { return cancel.count() == 1 && newInstance.count() == 1 && close.count() == 1; }));

    // A lock held by a live process that does not listen: the request cannot be delivered.
    QLockFile foreign(folder + "/deaf.lock");
    ASSERT_TRUE(foreign.tryLock(0));
    SingleAppHandler sender("deaf", folder);
    EXPECT_TRUE(sender.isRunning());
    EXPECT_FALSE(sender.sendCloseRunningApp());
    const std::string log = TestEnvironment::readLog();
    EXPECT_NE(log.find("Sending close running app message"), std::string::npos);
    EXPECT_NE(log.find("Unable to connect to running app"), std::string::npos);
}
