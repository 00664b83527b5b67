/*
 * Runs AppRefreshController against small helper programs and checks how each pass ends. A test
 * links the helper in as the sync or contact-sync program, writes its mode file, starts a pass and
 * waits for an end signal. A pass runs the sync program and then, if contacts sync is enabled and
 * the sync result allows it, the contact-sync program. It ends with either refreshCompleted and a
 * code or refreshAborted. The arguments logged beside each program show what was really started.
 * The first two tests need no process: they cover the derived program paths and RefreshState.
 */
#include "components/refreshcontroller/AppRefreshController.h"
#include "components/refreshcontroller/RefreshState.h"

#include "CoreTestConfig.h"
#include "TestFiles.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const int kWaitMs = 60000; // an upper bound for conditions, never a pause

TEST(RefreshProgramPathsTest, CutAFinalExeAndAddTheSuffix)
{
    struct Row { const char *application, *sync, *contacts; };
    // A lower-case .exe is cut at the very end and nowhere else: C:/a.exe/b/client.exe loses its
    // last four characters but keeps the folder a.exe. An upper-case .EXE stays, and the suffix
    // goes behind it.
    const Row rows[] = {
        {"C:/Program Files/App/client.exe", "C:/Program Files/App/client-sync", "C:/Program Files/App/client-contact-sync"},
        {"C:/a.exe/b/client.exe", "C:/a.exe/b/client-sync", "C:/a.exe/b/client-contact-sync"},
        {"/opt/app/deskapp", "/opt/app/deskapp-sync", "/opt/app/deskapp-contact-sync"},
        {"/opt/app/client.EXE", "/opt/app/client.EXE-sync", "/opt/app/client.EXE-contact-sync"},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(AppRefreshController::syncProgramPath(row.application), row.sync);
        EXPECT_EQ(AppRefreshController::contactSyncProgramPath(row.application), row.contacts);
    }
}

TEST(RefreshStateTest, EverySetEmits)
{
    RefreshState state(false);
    QSignalSpy started(&state, &RefreshState::refreshStarted);
    QSignalSpy completed(&state, &RefreshState::refreshCompleted);
    // The state is already false, so neither call changes anything, yet both emit.
    state.setRefreshing(false);
    state.setRefreshing(false);
    EXPECT_EQ(completed.count(), 2);
    EXPECT_FALSE(state.isRefreshing());
    state.setRefreshing(true);
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(state.isRefreshing());
}

// The controller of an application in a temporary folder, whose sync and contact-sync programs
// are the refresh_child helper (symbolic links), steered through files beside them.
class AppRefreshControllerTest : public CoreConfigTest
{
protected:
    void SetUp() override
    {
        CoreConfigTest::SetUp();
        m_app = m_dir.filePath("app/client");
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath("app")));
        m_sync = AppRefreshController::syncProgramPath(m_app);
        m_contacts = AppRefreshController::contactSyncProgramPath(m_app);
    }
    void install(const QString &program)
    {
        // Linking fails if the name is taken, so a test that replaces a program must remove the
        // old file first.
        ASSERT_TRUE(QFile::link(QStringLiteral(TEST_BIN_DIR "/refresh_child"), program));
    }
    void setMode(const QString &program, const std::string &mode)
    {
        TestFiles::writeFile((program + ".mode").toStdString(), mode);
    }
    std::string calls(const QString &program) { return TestFiles::readFile((program + ".calls").toStdString()); }
    // How often the program was started with argument (the processes may log in either order).
    int callCount(const QString &program, const std::string &argument)
    {
        const std::string all = calls(program);
        int count = 0;
        // The line break in the search text keeps an argument from matching the beginning of a
        // longer one. Before the first start the log reads as "<missing>", which contains no match
        // and gives 0.
        for (std::size_t at = all.find(argument + "\n"); at != std::string::npos; at = all.find(argument + "\n", at + 1))
            ++count;
        return count;
    }
    void makeController()
    {
        m_controller = std::make_unique<AppRefreshController>(m_config, nullptr, m_app);
        // Takes the place of the real folder lookup. The lambda reads the member when it is
        // called, so a test can change the outcome after the controller is made.
        m_controller->setContactsFolderSetter([this](ClientConfig &) { return m_contactsFolderFound; });
        // A new controller gets new spies, so the counts start from zero after each
        // makeController.
        m_started = std::make_unique<QSignalSpy>(m_controller.get(), &AppRefreshController::refreshStarted);
        m_completed = std::make_unique<QSignalSpy>(m_controller.get(), &AppRefreshController::refreshCompleted);
        m_aborted = std::make_unique<QSignalSpy>(m_controller.get(), &AppRefreshController::refreshAborted);
    }
    // Waits until the pass has ended either way.
    bool waitForEnd(int ends)
    {
        // The number of ends is counted over the controller's whole life, completed and aborted
        // together, so a test passes 1 for its first pass, 2 for the second and so on. The running
        // check comes after the wait, because the pass must be over once its end was signalled.
        return QTest::qWaitFor([&] { return m_completed->count() + m_aborted->count() >= ends; }, kWaitMs)
               && !m_controller->isRefreshRunning();
    }
    // -1 stands for no completion yet. The helper's exit codes in these tests are 0 or more, so
    // the two cannot be confused.
    int lastCompleted() const { return m_completed->isEmpty() ? -1 : m_completed->last().at(0).toInt(); }

    QString m_app, m_sync, m_contacts;
    bool m_contactsFolderFound = true;
    std::unique_ptr<AppRefreshController> m_controller;
    std::unique_ptr<QSignalSpy> m_started, m_completed, m_aborted;
};

TEST_F(AppRefreshControllerTest, ReportsTheExitCodeOfTheSyncProgram)
{
    install(m_sync);
    makeController();
    int ends = 0;
    // One controller runs all four passes. Code 0 is passed on like the others and is not taken
    // for a missing result.
    for (int code : {1, 7, 13, 0}) {
        setMode(m_sync, "exit " + std::to_string(code));
        m_controller->startRefresh();
        ASSERT_TRUE(waitForEnd(++ends)) << code;
        EXPECT_EQ(lastCompleted(), code);
    }
    EXPECT_EQ(m_started->count(), 4);
    EXPECT_EQ(m_aborted->count(), 0);
    EXPECT_EQ(callCount(m_sync, "--refresh"), 4);
}

TEST_F(AppRefreshControllerTest, ACrashIsAbortedAndTheNextPassRuns)
{
    install(m_sync);
    makeController();
    setMode(m_sync, "crash");
    m_controller->startRefresh();
    // A crashed process has no exit code to report, so the pass ends as aborted. The second pass
    // shows that the controller did not stay in its running state.
    ASSERT_TRUE(waitForEnd(1));
    EXPECT_EQ(m_aborted->count(), 1);
    EXPECT_EQ(m_completed->count(), 0);

    setMode(m_sync, "exit 1");
    m_controller->startRefresh();
    ASSERT_TRUE(waitForEnd(2));
    EXPECT_EQ(lastCompleted(), 1);
}

TEST_F(AppRefreshControllerTest, AProgramThatCannotStartIsAborted)
{
    // Missing, and not executable: the runner refuses every start.
    for (bool present : {false, true}) {
        if (present)
            TestFiles::writeFile(m_sync.toStdString(), "#!/bin/sh\nexit 1\n");
        makeController();
        const std::size_t from = logSize();
        for (int attempt = 1; attempt <= 2; ++attempt) {
            m_controller->startRefresh();
            // Checked without waiting: a refused start emits refreshAborted before startRefresh
            // returns, and refreshStarted is never sent.
            EXPECT_EQ(m_aborted->count(), attempt);
        }
        EXPECT_EQ(m_started->count(), 0);
        EXPECT_NE(logSince(from).find("Error starting file system refresh process"), std::string::npos);
    }

    // Executable but not a program: the start is accepted and the launch fails.
    ASSERT_TRUE(QFile::remove(m_sync));
    // The literal is split because E is a hex digit and would be read as part of the \x7f escape.
    // The length 12 is that one byte plus the 11 characters of "ELF garbage".
    TestFiles::writeFile(m_sync.toStdString(), std::string("\x7f" "ELF garbage", 12));
    // The execute permission gets the file past the check that refused the two cases above. The
    // failure then arrives later, so this pass has to be waited for.
    ASSERT_TRUE(QFile::setPermissions(m_sync, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    makeController();
    m_controller->startRefresh();
    ASSERT_TRUE(waitForEnd(1));
    EXPECT_EQ(m_aborted->count(), 1);
    EXPECT_EQ(m_completed->count(), 0);

    // Once the file is a real program, the same controller runs passes again.
    ASSERT_TRUE(QFile::remove(m_sync));
    install(m_sync);
    setMode(m_sync, "exit 2");
    m_controller->startRefresh();
    ASSERT_TRUE(waitForEnd(2));
    EXPECT_EQ(lastCompleted(), 2);
}

TEST_F(AppRefreshControllerTest, StartWhileRunningIsDroppedAndCancelStopsThePass)
{
    install(m_sync);
    makeController();
    const std::size_t from = logSize();
    m_controller->cancelRefresh(); // nothing runs: only logged
    EXPECT_NE(logSince(from).find("Cancel refresh"), std::string::npos);
    // With no pass running, not even a --cancel process is started, so the program has no log.
    EXPECT_EQ(calls(m_sync), "<missing>");

    // In this mode the program runs until it is cancelled and then exits with 11.
    setMode(m_sync, "wait 11");
    m_controller->startRefresh();
    ASSERT_TRUE(m_started->wait(kWaitMs));
    // The second start is neither queued nor reported as aborted, which is why one start, one
    // --refresh and no abort are expected below.
    m_controller->startRefresh();
    EXPECT_TRUE(m_controller->isRefreshRunning());
    m_controller->cancelRefresh();
    ASSERT_TRUE(waitForEnd(1));
    // Cancelling starts the same program with --cancel and lets the running one end by itself. The
    // pass therefore completes with that program's code.
    EXPECT_EQ(lastCompleted(), 11);
    EXPECT_EQ(m_started->count(), 1);
    EXPECT_EQ(m_aborted->count(), 0);
    EXPECT_EQ(callCount(m_sync, "--refresh"), 1);
    EXPECT_EQ(callCount(m_sync, "--cancel"), 1);
}

TEST_F(AppRefreshControllerTest, ACancelAskedWhileTheLastOneRunsIsRepeated)
{
    install(m_sync);
    makeController();
    setMode(m_sync, "wait 11");
    // Keeps the first --cancel process alive until the file is removed, so the second
    // cancelRefresh is sure to arrive while it runs.
    TestFiles::writeFile((m_sync + ".cancelhold").toStdString(), "");
    TestFiles::writeFile((m_sync + ".canceldrop").toStdString(), ""); // the first request gets lost
    m_controller->startRefresh();
    ASSERT_TRUE(m_started->wait(kWaitMs));
    m_controller->cancelRefresh();
    m_controller->cancelRefresh();
    ASSERT_TRUE(QFile::remove(m_sync + ".cancelhold"));
    ASSERT_TRUE(waitForEnd(1));
    EXPECT_EQ(lastCompleted(), 11);
    EXPECT_EQ(callCount(m_sync, "--refresh"), 1);
    // The second request was remembered and sent once the first process had ended. Without that
    // repeat the sync program would wait on, since the first request was dropped, and the pass
    // would not end.
    EXPECT_EQ(callCount(m_sync, "--cancel"), 2);
}

TEST_F(AppRefreshControllerTest, ContactsSyncFollowsThePassAndTheCodesAreFolded)
{
    install(m_sync);
    install(m_contacts);
    m_config->setContactsSyncEnabled(true);
    makeController();
    struct Row { int sync, contacts, reported; };
    // A contacts code other than 1 is the one reported: 2 then 9 gives 9, and 1 then 2 gives 2.
    // When contacts ends with 1 the sync code stands, so 5 then 1 gives 5.
    const Row rows[] = {{1, 1, 1}, {5, 1, 5}, {13, 1, 13}, {2, 9, 9}, {1, 2, 2}};
    int ends = 0;
    for (const Row &row : rows) {
        setMode(m_sync, "exit " + std::to_string(row.sync));
        setMode(m_contacts, "exit " + std::to_string(row.contacts));
        m_controller->startRefresh();
        ASSERT_TRUE(waitForEnd(++ends));
        EXPECT_EQ(lastCompleted(), row.reported) << row.sync << " then " << row.contacts;
    }
    EXPECT_EQ(callCount(m_contacts, "--refresh"), 5);

    // Invalid credentials: no contact step.
    setMode(m_sync, "exit 7");
    m_controller->startRefresh();
    ASSERT_TRUE(waitForEnd(++ends));
    EXPECT_EQ(lastCompleted(), 7);
    EXPECT_EQ(callCount(m_contacts, "--refresh"), 5);

    // Cancelling during the contact step ends that program: aborted.
    setMode(m_sync, "exit 1");
    setMode(m_contacts, "wait 1");
    m_controller->startRefresh();
    // Waits for the sixth start in the contacts log, after the five rows above. A cancel sent
    // earlier would reach the sync step, which completes with a code and is not aborted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return callCount(m_contacts, "--refresh") == 6; }, kWaitMs));
    m_controller->cancelRefresh();
    ASSERT_TRUE(waitForEnd(++ends));
    EXPECT_EQ(m_aborted->count(), 1);
}

TEST_F(AppRefreshControllerTest, ContactsStepWithoutFolderOrProgram)
{
    install(m_sync);
    m_config->setContactsSyncEnabled(true);
    makeController();
    setMode(m_sync, "exit 1");

    // The contact-sync program is missing: aborted instead of completed.
    std::size_t from = logSize();
    m_controller->startRefresh();
    ASSERT_TRUE(waitForEnd(1));
    // The sync step had already ended with 1, but the failed contact step decides the outcome of
    // the whole pass.
    EXPECT_EQ(m_aborted->count(), 1);
    EXPECT_EQ(m_completed->count(), 0);
    EXPECT_NE(logSince(from).find("error starting contacts refresh process"), std::string::npos);

    // No default contacts folder: contacts sync is switched off and stored so.
    m_contactsFolderFound = false;
    from = logSize();
    m_controller->startRefresh();
    ASSERT_TRUE(waitForEnd(2));
    // The contact-sync program is still missing, yet the pass completes with the sync code:
    // without a folder the contact step is skipped before any start is tried.
    EXPECT_EQ(lastCompleted(), 1);
    EXPECT_NE(logSince(from).find("Client can't sync contacts, disabling contact sync"), std::string::npos);
    // Reads the stored configuration back, so the check sees what was saved and not just the value
    // in memory.
    ASSERT_TRUE(m_config->read());
    EXPECT_FALSE(m_config->isContactsSyncEnabled());
}

TEST_F(AppRefreshControllerTest, AReceiverMayStartAgainFromTheSignal)
{
    makeController(); // no sync program: every start is refused
    int restarts = 0;
    QObject::connect(m_controller.get(), &AppRefreshController::refreshAborted, [&] {
        // Restarts once only. A refused start emits the signal from inside startRefresh, so
        // restarting each time would recurse without end.
        if (++restarts == 1)
            m_controller->startRefresh();
    });
    m_controller->startRefresh();
    // One abort from the outer start and one from the nested one. The nested start would have been
    // dropped if the controller still counted as running while it emitted.
    EXPECT_EQ(m_aborted->count(), 2);
}

} // namespace
