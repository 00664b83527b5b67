// After a file sync pass the refresh controller fills the contacts folder from Outlook and runs
// the contact-sync program (here its stand-in, built beside the tests).

#include "components/outlook/OutlookConnector.h"
#include "components/refreshcontroller/AppRefreshController.h"

#include "CoreTestConfig.h"
#include "TestFiles.h"
#include "outlook/OutlookFixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace OutlookTest;

namespace {

// Lays out a small program folder in the temporary directory, with links to helper programs under
// the names the controller starts. A pass therefore runs real child processes whose exit codes the
// tests choose.
class ContactSyncTest : public CoreConfigTest
{
protected:
    void SetUp() override
    {
        CoreConfigTest::SetUp();
        const QString app = m_dir.filePath("app/client");
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath("app")));
        // The name comes from the controller itself, so the link lies exactly where it will look.
        const QString sync = AppRefreshController::syncProgramPath(app);
        ASSERT_TRUE(QFile::link(QStringLiteral(TEST_BIN_DIR "/refresh_child"), sync));
        // The mode file beside the link tells the helper to exit with 1, the status both tests
        // expect from a plain pass.
        TestFiles::writeFile((sync + ".mode").toStdString(), "exit 1");
        ASSERT_TRUE(QFile::link(QStringLiteral(TEST_BIN_DIR "/deskapp-contact-sync"),
                                AppRefreshController::contactSyncProgramPath(app)));
        m_record = m_dir.filePath("contact-sync.record");
        // Child processes inherit the environment, which is how the contact-sync helper learns
        // where to record its arguments.
        qputenv("NEMBRIK_CONTACT_SYNC_RECORD", m_record.toUtf8());
        m_config->setContactsSyncEnabled(true);
        m_controller = std::make_unique<AppRefreshController>(m_config, nullptr, app);
        m_controller->setContactsFolderSetter(setDefaultOutlookContactsFolder);
        m_completed = std::make_unique<QSignalSpy>(m_controller.get(), &AppRefreshController::refreshCompleted);
    }
    void TearDown() override
    {
        // Removed again so that later tests in this process do not pass the values on to their
        // children.
        qunsetenv("NEMBRIK_CONTACT_SYNC_EXIT");
        qunsetenv("NEMBRIK_CONTACT_SYNC_RECORD");
        // The spy goes before the controller it watches.
        m_completed.reset();
        m_controller.reset();
        CoreConfigTest::TearDown();
    }
    // Runs one pass to its end and returns its status, or -1 if none came within a minute. Taking
    // the signal out of the spy lets the next call wait for its own.
    int runPass()
    {
        m_controller->startRefresh();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m_completed->isEmpty(); }, 60000));
        return m_completed->isEmpty() ? -1 : m_completed->takeFirst().at(0).toInt();
    }
    std::string record() { return TestFiles::readFile(m_record.toStdString()); }

    QString m_record;
    std::unique_ptr<AppRefreshController> m_controller;
    std::unique_ptr<QSignalSpy> m_completed;
};

TEST_F(ContactSyncTest, RunsWithOutlooksDefaultFolderAndFoldsItsStatus)
{
    OutlookRegistry registry(OutlookRegistry::Configured32, false);
    ScopedOutlook outlook(sampleStores(), "\\\\Personal\\Contacts");
    EXPECT_EQ(runPass(), 1);
    EXPECT_EQ(record(), "--refresh\n");
    // The folder was not set by the test: the pass took Outlook's default and stored it, with
    // subfolders switched on.
    EXPECT_EQ(m_config->getContactsFolderPath(), "\\\\Personal\\Contacts");
    EXPECT_TRUE(m_config->getContactsUseSubfolders());

    // The file sync still exits with 1, so a 9 can come from the contacts step alone.
    qputenv("NEMBRIK_CONTACT_SYNC_EXIT", "9");
    EXPECT_EQ(runPass(), 9) << "a failed contacts pass is the pass's status";
    // The record is appended to, so a second line proves a second run.
    EXPECT_EQ(record(), "--refresh\n--refresh\n");
}

// With this registry setup the pass itself still succeeds with 1, but contact syncing is turned
// off in the configuration and Outlook is not contacted.
TEST_F(ContactSyncTest, WithoutOutlookContactsSyncIsSwitchedOff)
{
    OutlookRegistry registry(OutlookRegistry::Configured64, false);
    ScopedOutlook outlook(sampleStores(), "\\\\Personal\\Contacts");
    EXPECT_EQ(runPass(), 1);
    EXPECT_FALSE(m_config->isContactsSyncEnabled());
    EXPECT_EQ(outlook->connectCount(), 0);
    EXPECT_FALSE(QFile::exists(m_record)) << "the contact-sync program did not run";
}

} // namespace
