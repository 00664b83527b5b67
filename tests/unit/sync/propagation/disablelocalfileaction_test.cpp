// Disabling a file of an excluded folder: the local copy goes, the cache row stays as disabled.

#include "PropagationFakes.h"
#include "TestFiles.h"

#include "sync/scan/LocalScanner.h"
#include "sync/propagation/DisableLocalFileAction.h"
#include "utils/FileSystem.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Sync;
using namespace PropagationFakes;

namespace {

// Runs the same disable twice, with the file on disk and with the file already gone, and expects
// the same row and history from both.
TEST(DisableLocalFileAction, DeletesTheFileAndKeepsTheRowAsDisabled)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const auto cache = makeCache(folder);
    RecordingEventSender sender;
    DisableLocalFileAction action(*cache, sender);

    for (const bool onDisk : {true, false}) {
        SCOPED_TRACE(onDisk ? "file on disk" : "file already gone");
        const std::string path = folder + (onDisk ? "/a.txt" : "/gone.txt");
        if (onDisk)
            TestFiles::writeFile(path, "content");
        // 7 is the length of "content", so the row's size matches the file written above.
        auto row = entry(ItemType::File, path, 7, "g-" + nameOf(path));
        row->setLuid("1234");
        // The row takes the modification time from the disk, so that the file counts as unchanged
        // and may be deleted. A missing file has no time to read.
        if (onDisk)
            row->setModificationTime(createLocalSyncItem(path)->getModificationTime());
        ASSERT_TRUE(cache->addItem(row.get()));
        const auto stored = cache->getItemByPath(path);
        ASSERT_TRUE(stored);
        // Both sides get their own clone because each item owns its record, and stored stays
        // usable here.
        ChangeSyncItem change(ItemType::File,
            std::make_unique<RemoteSyncItem>(ItemType::File,
                std::unique_ptr<Nembrik::DVSyncableItem>(stored->clone())),
            std::make_unique<CacheSyncItem>(ItemType::File,
                std::unique_ptr<Nembrik::DVSyncableItem>(stored->clone())));
        change.setChangeKind({ChangeType::Disabled, ChangeLocation::Local});
        // The sender outlives the loop pass, and exactly one entry is expected from each.
        sender.history.clear();

        EXPECT_EQ(action.propagate(change), Nembrik::DVRequestStatus::Success);

        EXPECT_FALSE(Nembrik::FileSystem::pathExists(path));
        const auto after = cache->getItemByPath(path);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->getGuid(), "g-" + nameOf(path));
        EXPECT_EQ(after->getName(), nameOf(path));
        EXPECT_EQ(after->getSize(), 7);
        // A file already gone counts as deleted.
        EXPECT_EQ(after->getStatus(), 13);
        // The "1234" set before must be cleared, while guid, name and size stay as they were.
        EXPECT_EQ(after->getLuid(), "");
        ASSERT_EQ(sender.history.size(), 1u);
        EXPECT_EQ(sender.history[0].path, path);
        EXPECT_EQ(sender.history[0].operation, 5);
        EXPECT_EQ(sender.history[0].result, 1);
    }
}

// The row says 7 bytes and the file holds 26, so the file counts as edited and neither it nor its
// row may be touched.
TEST(DisableLocalFileAction, KeepsAFileChangedSinceTheLastSync)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const auto cache = makeCache(folder);
    RecordingEventSender sender;
    const std::string path = folder + "/edited.txt";
    TestFiles::writeFile(path, "edited after the last sync");
    auto row = entry(ItemType::File, path, 7, "g-edited");
    ASSERT_TRUE(cache->addItem(row.get()));
    const auto stored = cache->getItemByPath(path);
    // The empty pointer is typed to say which kind of counterpart is absent; this change carries
    // the cache row alone.
    ChangeSyncItem change(ItemType::File, std::unique_ptr<RemoteSyncItem>(),
        std::make_unique<CacheSyncItem>(ItemType::File,
            std::unique_ptr<Nembrik::DVSyncableItem>(stored->clone())));
    change.setChangeKind({ChangeType::Disabled, ChangeLocation::Local});

    // Keeping an edited file is a normal outcome and not an error, so the result is still Success.
    EXPECT_EQ(DisableLocalFileAction(*cache, sender).propagate(change),
        Nembrik::DVRequestStatus::Success);

    EXPECT_TRUE(Nembrik::FileSystem::pathExists(path));
    EXPECT_EQ(cache->getItemByPath(path)->getStatus(), 1);
    // Nothing was deleted, so nothing is reported.
    EXPECT_TRUE(sender.history.empty());
}

} // namespace
