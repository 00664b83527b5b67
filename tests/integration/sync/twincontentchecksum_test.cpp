// The server-content checksum of twin detection after the first sync, against the stand-in.
#include "standin/StandinClientFixture.h"

#include "dovaris/DVItemJsonParser.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/DVSyncItemInfo.h"
#include "sync/utils/MediaRequestManagerFactory.h"
#include "sync/reconcile/TwinContentChecksum.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Nembrik;

namespace {

// Adds a private spool directory and a request manager factory to the logged-in client of the base
// fixture. The tests compare what the provider returns with what it leaves in the spool.
class TwinContentChecksumTest : public StandinClientFixture
{
protected:
    void SetUp() override
    {
        StandinClientFixture::SetUp();
        // A fatal failure in the base set-up ends just that function, so without this check the
        // lines below would go on with a half-built client.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_spool.isValid());
        ASSERT_NO_FATAL_FAILURE(logInAlice());
        m_factory = std::make_unique<Sync::MediaRequestManagerFactory>(
            std::vector<DVSyncSourceInfo> {DVSyncSourceInfo("file", "files", {}, true)},
            DVSyncSourceInfo("folder", "folders", {}, true), config);
    }
    void TearDown() override
    {
        // The factory was built with the config of the base fixture, so it goes before the base
        // tears down.
        m_factory.reset();
        StandinClientFixture::TearDown();
    }

    // Asks the service for the item with this id and returns a clone, which outlives the local
    // list and manager. Unless exactly one item comes back, the result is a blank item.
    std::unique_ptr<DVSyncItemInfo> record(const std::string &id)
    {
        DVMediaRequestManager files("file", "files", new DVItemJsonParser, *config);
        DVEntryList list;
        EXPECT_EQ(files.getFileItemsFromId(list, {id}), DVRequestStatus::Success);
        if (list.size() != 1)
            return std::make_unique<DVSyncItemInfo>();
        return std::unique_ptr<DVSyncItemInfo>(dynamic_cast<DVSyncItemInfo *>(list[0])->clone());
    }

    QTemporaryDir m_spool;
    std::unique_ptr<Sync::MediaRequestManagerFactory> m_factory;
};

TEST_F(TwinContentChecksumTest, GivesTheMd5OfTheServerCopyAndLeavesTheSpoolEmpty)
{
    const std::string id = service.addFile("notes.txt", "abc");
    const auto provider = Sync::makeSpoolChecksumProvider(*m_factory, m_spool.path().toStdString());

    EXPECT_EQ(provider(*record(id)), "900150983cd24fb0d6963f7d28e17f72");
    // An empty spool shows that the downloaded copy was removed again.
    EXPECT_TRUE(QDir(m_spool.path()).isEmpty());
}

TEST_F(TwinContentChecksumTest, FailedDownloadGivesNoChecksum)
{
    const std::string id = service.addFile("notes.txt", "abc");
    const auto provider = Sync::makeSpoolChecksumProvider(*m_factory, m_spool.path().toStdString());
    // The record is fetched before the fault is set, so the provider is the one that meets the
    // failing download.
    const auto server = record(id);
    service.control("fault", {{"kind", "status"}, {"path", "/sapi/download/file"},
                              {"status", 500}, {"count", 10}});

    EXPECT_EQ(provider(*server), "");
    EXPECT_TRUE(QDir(m_spool.path()).isEmpty());
}

} // namespace
