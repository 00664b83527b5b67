#include "dovaris/DVItemsStore.h"
#include "dovaris/DVSyncItemInfo.h"

#include "TestEnvironment.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace Nembrik;

namespace {

// One process writes the store file in batches while this one reads and updates it, as the
// sync process and the application do. Neither may see an error.
TEST(StoreProcesses, WriterAndReaderShareOneFile)
{
    QTemporaryDir dir;
    const std::string db = dir.filePath("media_items.db").toStdString();
    const int total = 20000;
    const std::size_t logBefore = TestEnvironment::readLog().size();

    QProcess writer;
    writer.setProcessChannelMode(QProcess::MergedChannels);
    writer.start(QStringLiteral(TEST_BIN_DIR "/store_writer"),
                 {QString::fromStdString(db), QString::number(total), QStringLiteral("500")});
    ASSERT_TRUE(writer.waitForStarted()) << writer.errorString().toStdString();

    // Both processes may create the file's tables at the same moment.
    DVItemsStore store("media_items", db);
    ASSERT_FALSE(store.isInitFailed());
    int reads = 0;
    std::size_t seen = 0;
    bool sawPartialTable = false;
    while (writer.state() != QProcess::NotRunning || reads == 0) {
        DVStoreEntryList all;
        ASSERT_TRUE(store.getAllEntries({"id", "status"}, "", false, nullptr, all));
        ASSERT_GE(all.size(), seen);   // committed rows never disappear
        seen = all.size();
        sawPartialTable = sawPartialTable || (seen > 0 && seen < std::size_t(total));
        if (!all.empty()) {
            std::unique_ptr<DVStoreEntry> byPath = store.getEntry("local_item_path", "writer/w0");
            ASSERT_TRUE(byPath);
            all[0]->setIntProperty("status", 12);
            ASSERT_TRUE(store.updateEntries({all[0]}));
        }
        ++reads;
        writer.waitForFinished(5);
    }
    const std::string output = writer.readAll().toStdString();
    EXPECT_EQ(writer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(writer.exitCode(), 0) << output;

    DVStoreEntryList all;
    ASSERT_TRUE(store.getAllEntries(all, "", false, nullptr));
    EXPECT_EQ(all.size(), std::size_t(total));
    EXPECT_TRUE(sawPartialTable) << "the reader never ran while the writer wrote (" << reads << " reads)";
    const std::string log = TestEnvironment::readLog().substr(logBefore);
    EXPECT_EQ(log.find("Nembrik::DVStore"), std::string::npos) << log;
}

} // namespace
