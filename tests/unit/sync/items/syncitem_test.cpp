/*
 * Tests the local, cache and remote sync items and the lists that hold them. The item tests cover
 * what is stored, what is read from disk on demand and remembered, and what a clone keeps.
 * SyncItemList holds one item per path, the last one added; SyncItemMultiList keeps equal keys in
 * the order stored, under a key that stays until it is renewed. Both lists own their items and
 * hand them over through merge or extractIf, and both order whole paths byte by byte even when a
 * path is stored in two parts. Several tests compare a list with a plain sorted vector.
 */
#include "TestEnvironment.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/ItemsList.h"
#include "sync/items/CacheSyncItem.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/items/LocalSyncItem.h"
#include "sync/items/RemoteSyncItem.h"
#include "sync/items/SyncItemList.h"
#include "sync/utils/SyncUtils.h"
#include "utils/FileSystem.h"
#include "utils/SharedRoots.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>
#include <string>

using namespace Sync;
using Nembrik::DVFolderItemInfo;
using Nembrik::DVSyncItemInfo;

namespace {

using TestFiles::writeFile;

// The search resumes one character after each hit, so overlapping hits count separately: "aa"
// occurs twice in "aaa".
std::size_t countOccurrences(const std::string &text, const std::string &what)
{
    std::size_t count = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + 1))
        ++count;
    return count;
}

/// Log text written since construction.
class LogWatch
{
public:
    // The start is a byte offset into the log. The log may only grow while a watch exists, because
    // substr throws once the offset lies beyond the end.
    LogWatch() : m_start(TestEnvironment::readLog().size()) { }
    std::string text() const { return TestEnvironment::readLog().substr(m_start); }
    std::size_t count(const std::string &what) const { return countOccurrences(text(), what); }

private:
    std::size_t m_start;
};

// Only the path and guid are set, so the other fields of the record still report what an unset
// property gives.
std::unique_ptr<DVSyncItemInfo> fileRecord(const std::string &path, const std::string &guid = "g")
{
    auto record = std::make_unique<DVSyncItemInfo>();
    record->setLocalItemPath(path);
    record->setGuid(guid);
    return record;
}

// The name is set after the path and from it, the case in which an item could share the two;
// nothing is read from disk.
std::unique_ptr<LocalSyncItem> localItem(const std::string &path, ItemType type = ItemType::File)
{
    auto item = std::make_unique<LocalSyncItem>(type);
    item->setPath(path);
    item->setName(Nembrik::FileSystem::getFileName(path));
    return item;
}

TEST(SyncItemCache, WithoutEntryReportsDefaultsAndIgnoresSetters)
{
    // A cache item keeps its values in its record, so without one the setters have nowhere to
    // write. The getters then give -1 for the size and 0, "" or null for the rest.
    CacheSyncItem item(ItemType::File, nullptr);
    item.setSize(10);
    item.setPath("/r/a");
    item.setName("a");
    item.setModificationTime(5);
    item.setCreationTime(6);
    EXPECT_EQ(item.getSize(), -1);
    EXPECT_EQ(item.getPath(), "");
    EXPECT_EQ(item.getName(), "");
    EXPECT_EQ(item.getModificationTime(), 0);
    EXPECT_EQ(item.getCreationTime(), 0);
    EXPECT_EQ(item.getStatus(), 0);
    EXPECT_EQ(item.getId(), 0);
    EXPECT_EQ(item.getServerLastUpdate(), 0);
    EXPECT_EQ(item.getGuid(), "");
    EXPECT_EQ(item.getChecksum(), "");
    EXPECT_EQ(item.getEntry(), nullptr);
    EXPECT_EQ(item.cloneEntry(), nullptr);
    EXPECT_FALSE(item.isMagicFolder());
    EXPECT_EQ(item.clone()->getEntry(), nullptr);
}

TEST(SyncItemCache, MapsOntoTheEntryWithoutCopying)
{
    auto record = fileRecord("/r/a.txt", "g1");
    record->setStringProperty("checksum", "abc");
    record->setServerLastUpdate(77);
    // The address is noted before ownership moves into the item; it stays usable as long as the
    // item lives.
    DVSyncItemInfo *raw = record.get();
    CacheSyncItem item(ItemType::File, std::move(record));
    item.setModificationTime(12);
    item.setSize(3);
    // The item counts modification time in seconds and the record in milliseconds, so 12 is stored
    // as 12000.
    EXPECT_EQ(raw->getModificationDate(), 12000);
    EXPECT_EQ(item.getSize(), 3);
    // A record without a status gives -1, whereas an item without a record gave 0 in the test
    // above.
    EXPECT_EQ(item.getStatus(), -1);   // the entry has none
    EXPECT_EQ(item.getChecksum(), "abc");
    EXPECT_EQ(item.getServerLastUpdate(), 77);
    EXPECT_EQ(item.getEntry(), raw);
    EXPECT_EQ(item.getSyncItemInfo(), raw);
    EXPECT_EQ(item.getFolderItemInfo(), nullptr);

    // A cache item's clone copies the record but starts unmatched, in contrast to a local item's
    // clone, which keeps the flag.
    item.setMatched(true);
    std::unique_ptr<CacheSyncItem> copy = item.clone();
    EXPECT_NE(copy->getEntry(), raw);
    EXPECT_NE(copy->getSyncItemInfo(), nullptr);
    EXPECT_EQ(copy->getPath(), "/r/a.txt");
    EXPECT_FALSE(copy->isMatched());
}

TEST(SyncItemCache, FolderChecksumAndMagicFolderFollowTheItemAndRecordType)
{
    // A folder item over a file record that holds "checksum" and "type" 1.
    auto record = fileRecord("/r/d");
    record->setStringProperty("checksum", "abc");
    record->setIntProperty("type", 1);
    // The item's type wins over the record's content: as a folder it reports no checksum, and
    // "type" 1 in a file record does not make it a magic folder.
    CacheSyncItem overFileRecord(ItemType::Dir, std::move(record));
    EXPECT_EQ(overFileRecord.getChecksum(), "");
    EXPECT_FALSE(overFileRecord.isMagicFolder());

    auto root = std::make_unique<DVFolderItemInfo>();
    root->setType(1);
    // The record's clone returns a raw pointer that the caller owns. It is taken before the
    // original moves into the first item, and shows that the same record under a file item is not
    // magic.
    auto rootAsFile = std::unique_ptr<DVFolderItemInfo>(root->clone());
    EXPECT_TRUE(CacheSyncItem(ItemType::Dir, std::move(root)).isMagicFolder());
    EXPECT_FALSE(CacheSyncItem(ItemType::File, std::move(rootAsFile)).isMagicFolder());
}

TEST(SyncItemRemote, PlaceholdersCarryOnlyTheGuid)
{
    // A folder placeholder gets type 0, access 1 and link id -1 along with its guid, so code that
    // reads these fields finds defined values.
    RemoteSyncItem folder(ItemType::Dir, std::string("fg"));
    const DVFolderItemInfo *record = folder.getFolderItemInfo();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getGuid(), "fg");
    EXPECT_EQ(record->getType(), 0);
    EXPECT_EQ(record->getAccess(), 1);
    EXPECT_EQ(record->getLinkId(), -1);
    // The name and path are absent rather than empty, so they can be told apart from values that
    // were received as empty.
    EXPECT_FALSE(record->hasProperty("name"));
    EXPECT_FALSE(record->hasProperty("local_item_path"));
    EXPECT_FALSE(folder.isDeleted());

    RemoteSyncItem file(ItemType::File, std::string("ff"));
    ASSERT_NE(file.getSyncItemInfo(), nullptr);
    EXPECT_EQ(file.getGuid(), "ff");
    EXPECT_EQ(file.getPath(), "");

    // The deleted flag belongs to the item and not to its record, so clone has to carry it over
    // separately.
    file.setDeleted(true);
    std::unique_ptr<RemoteSyncItem> copy = file.clone();
    EXPECT_TRUE(copy->isDeleted());
    EXPECT_EQ(copy->getGuid(), "ff");
    EXPECT_NE(copy->getEntry(), file.getEntry());
}

// The name and the path are independent fields, whatever the item shares between them.
TEST(SyncItemLocalName, StaysWhatWasSetWhenThePathChanges)
{
    // A null path or name leaves that field alone in the step, while an empty name is really set;
    // "name emptied" depends on the difference.
    struct Step { const char *path; const char *name; const char *expected; };
    const struct { const char *label; std::vector<Step> steps; } cases[] = {
        {"no name set", {{"/r/a.txt", nullptr, ""}}},
        {"name is the last component", {{"/r/a.txt", "a.txt", "a.txt"}, {"/s/a.txt", nullptr, "a.txt"}}},
        {"path renamed after the name", {{"/r/a.txt", "a.txt", "a.txt"}, {"/r/b.txt", nullptr, "a.txt"},
                                         {"/r/a.txt", nullptr, "a.txt"}}},
        {"name differs from the path", {{"/r/a.txt", "other", "other"}, {"/r/other", nullptr, "other"}}},
        {"path without a folder", {{"a", "a", "a"}, {"b", nullptr, "a"}}},
        {"name emptied", {{"/r/a", "a", "a"}, {nullptr, "", ""}, {"/r/b", nullptr, ""}}},
        {"name set before the path", {{nullptr, "a", "a"}, {"/r/a", nullptr, "a"}, {"/r/b", nullptr, "a"}}},
    };
    for (const auto &c : cases) {
        LocalSyncItem item(ItemType::File);
        for (const Step &step : c.steps) {
            if (step.path)
                item.setPath(step.path);
            if (step.name)
                item.setName(step.name);
            // The name is checked after each step, so a name that wrongly follows the path is
            // caught at the step where it changed and not just at the end.
            EXPECT_EQ(item.getName(), step.expected) << c.label << ", path " << item.getPath();
        }
        EXPECT_EQ(item.clone()->getName(), item.getName()) << c.label;
    }
}

// Times are kept as set, also those a scan never reads (before 1970, after 2106), by clones too.
TEST(SyncItemLocalTimes, KeepEveryValueSet)
{
    // The values sit around the limits of narrow storage: 0xFFFFFFFF is the largest that fits 32
    // unsigned bits and 0x100000000 the first that does not. The negative ones must not be taken
    // for "not set". Each value is paired with each other one, 64 pairs in all, because the two
    // times could disturb one another.
    const int64_t cases[] = {0, 1, 1'700'000'000, 0xFFFFFFFFLL, 0x100000000LL, -1, INT64_MIN,
                             INT64_MAX};
    for (const int64_t modified : cases) {
        for (const int64_t created : cases) {
            LocalSyncItem item(ItemType::File);
            item.setModificationTime(modified);
            item.setCreationTime(created);
            EXPECT_EQ(item.getModificationTime(), modified) << created;
            EXPECT_EQ(item.getCreationTime(), created) << modified;
            const std::unique_ptr<LocalSyncItem> copy = item.clone();
            EXPECT_EQ(copy->getModificationTime(), modified) << created;
            EXPECT_EQ(copy->getCreationTime(), created) << modified;
            // Set again to the other value: nothing of the first is left.
            copy->setModificationTime(created);
            copy->setCreationTime(modified);
            EXPECT_EQ(copy->getModificationTime(), created);
            EXPECT_EQ(copy->getCreationTime(), modified);
        }
    }
}

// Copies hold a path below a shared root relative to it; whatever asks for the path gets it whole.
TEST(SyncItemLocalSharedRoot, CopiesGiveTheWholePathBack)
{
    // This registers the root for later copies too, not just for one item, so it has to come
    // before the first clone below.
    LocalSyncItem::shareRoot("/shared/root");
    // "/shared/rootless" begins with the root's text but continues with "l" where a path below the
    // root has a slash, so it must not be cut.
    const struct { const char *label; const char *path; } cases[] = {
        {"below the root", "/shared/root/a/b.txt"},
        {"right below it", "/shared/root/b.txt"},
        {"the root itself", "/shared/root"},
        {"a sibling that begins alike", "/shared/rootless/b.txt"},
        {"elsewhere", "/other/b.txt"},
    };
    for (const auto &c : cases) {
        auto item = localItem(c.path);
        // No file exists at these paths, so "42" can only come from this call and must survive the
        // clone.
        item->setInode(42);
        const std::unique_ptr<LocalSyncItem> copy = item->clone();
        EXPECT_EQ(copy->getPath(), c.path) << c.label;
        EXPECT_EQ(copy->getName(), item->getName()) << c.label;
        EXPECT_EQ(copy->clone()->getPath(), c.path) << c.label;
        copy->setPath(c.path);   // the same path: the inode read by the scan stays
        EXPECT_EQ(copy->getLuid(), "42") << c.label;
        // The view needs the path in one piece; asking for it must leave getPath with the same
        // answer.
        EXPECT_EQ(copy->pathView(), c.path) << c.label;
        EXPECT_EQ(copy->getPath(), c.path) << c.label;

        // Here the item itself is shortened, not a copy of it, and the name must survive although
        // it may share the path's storage.
        auto moved = localItem(c.path);
        moved->compactPath();   // as a scan's item given to its change
        EXPECT_EQ(moved->getPath(), c.path) << c.label;
        EXPECT_EQ(moved->getName(), item->getName()) << c.label;

        // Only the path changes. The name stays as set, and with the inode forgotten the lookup on
        // disk finds no file, which gives "".
        const std::unique_ptr<LocalSyncItem> renamed = item->clone();
        renamed->setPath("/shared/root/moved/c.txt");
        EXPECT_EQ(renamed->getPath(), "/shared/root/moved/c.txt") << c.label;
        EXPECT_EQ(renamed->getName(), item->getName()) << c.label;
        EXPECT_EQ(renamed->getLuid(), "") << c.label;   // another path: the inode is forgotten
    }

    // A list of copies orders them by their whole paths.
    SyncItemList<LocalSyncItem> list;
    for (const char *p : {"/shared/rootless", "/shared/root/b", "/shared/root/a b", "/shared/root/a/c"})
        list.add(localItem(p)->clone());
    std::vector<std::string> paths;
    for (const auto &entry : list)
        paths.emplace_back(entry.first);
    // In bytes a space (0x20) comes before a slash (0x2F), so "/shared/root/a b" precedes
    // "/shared/root/a/c". The slash in turn comes before "l", so all items below the root precede
    // "/shared/rootless".
    EXPECT_EQ(paths, (std::vector<std::string>{"/shared/root/a b", "/shared/root/a/c",
                                               "/shared/root/b", "/shared/rootless"}));
    EXPECT_NE(list.get("/shared/root/a/c"), nullptr);
}

// GoogleTest builds a new fixture for each test, so each one gets its own empty directory, which
// is removed with the fixture.
class SyncItemLocal : public ::testing::Test
{
protected:
    std::string path(const std::string &name) const
    {
        return m_dir.path().toStdString() + "/" + name;
    }
    QTemporaryDir m_dir;
};

TEST_F(SyncItemLocal, ChecksumIsComputedOnceAndKeptByClone)
{
    const std::string file = path("a.txt");
    writeFile(file, "hello");
    auto item = localItem(file);
    // This first call reads the file and stores the result; the rest of the test depends on it
    // having happened before the content changes.
    EXPECT_EQ(item->getChecksum(), "5d41402abc4b2a76b9719d911017c592");

    item->setMatched(true);
    writeFile(file, "changed");   // not read again
    EXPECT_EQ(item->getChecksum(), "5d41402abc4b2a76b9719d911017c592");
    // With the file gone, the clone can give the checksum only if it copied the stored value. The
    // matched flag is kept as well.
    std::remove(file.c_str());
    std::unique_ptr<LocalSyncItem> copy = item->clone();
    EXPECT_EQ(copy->getChecksum(), "5d41402abc4b2a76b9719d911017c592");
    EXPECT_TRUE(copy->isMatched());
    EXPECT_EQ(copy->getPath(), file);
}

TEST_F(SyncItemLocal, ChecksumOfALargeFileMatchesTheFileSystemFacade)
{
    const std::string file = path("big.bin");
    std::string content;
    // The length of 3 MiB plus 17 bytes leaves a short rest after reads in power-of-two blocks,
    // and multiplying by 31 makes all 256 byte values appear in turn, so a skipped or repeated
    // block is likely to change the sum.
    for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i)
        content.push_back(static_cast<char>(i * 31));
    writeFile(file, content);
    EXPECT_EQ(localItem(file)->getChecksum(), Nembrik::FileSystem::getFileChecksum(file));
}

TEST_F(SyncItemLocal, FailedChecksumIsRetriedAndFolderHasNone)
{
    const std::string file = path("later.txt");
    auto item = localItem(file);
    // A failed read gives "" and is not remembered, so the next call tries again.
    EXPECT_EQ(item->getChecksum(), "");
    // The file is created empty on purpose: its checksum is still a full digest, which keeps an
    // empty file distinct from a failed read.
    writeFile(file, "");
    EXPECT_EQ(item->getChecksum(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(localItem(m_dir.path().toStdString(), ItemType::Dir)->getChecksum(), "");
}

TEST_F(SyncItemLocal, LuidIsTheInodeAndAFailureIsRetriedWithAWarningEachTime)
{
    const std::string file = path("f.txt");
    auto item = localItem(file);
    // The watch starts after the item is made, so it counts the warnings of the two failing calls
    // alone.
    LogWatch log;
    EXPECT_EQ(item->getLuid(), "");
    EXPECT_EQ(item->getLuid(), "");
    EXPECT_EQ(log.count("Cannot get luid for item: "), 2u);

    writeFile(file, "x");
    struct stat st
    { };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // This call succeeds and stores the inode. It has to come before the file is removed, since
    // the clone's answer below can then come only from the stored value.
    EXPECT_EQ(item->getLuid(), std::to_string(st.st_ino));
    std::remove(file.c_str());
    EXPECT_EQ(item->clone()->getLuid(), std::to_string(st.st_ino));
}

TEST_F(SyncItemLocal, FolderLuidComesFromItsMetadataFile)
{
    const std::string folder = path("sub");
    ASSERT_TRUE(Nembrik::FileSystem::createFolder(folder));
    std::string expected;
    // The file system helper supplies the reference value, and the item must report the same id
    // for the folder.
    ASSERT_TRUE(Nembrik::FileSystem::getFolderLuid(folder, expected));
    EXPECT_EQ(localItem(folder, ItemType::Dir)->getLuid(), expected);
}

TEST(SyncItemList, KeepsOneItemPerPathInByteOrder)
{
    SyncItemList<LocalSyncItem> list;
    for (const char *p : {"/r/a", "/r/B", "/r/a b", "/r/a/c", "/r/\xc3\xa9"})
        list.add(localItem(p));
    auto replacement = localItem("/r/a");
    // The raw pointer is kept to show later that the stored item is this very object and not the
    // first one added for "/r/a".
    LocalSyncItem *kept = replacement.get();
    list.add(std::move(replacement));
    // Adding null is ignored and creates no entry.
    list.add(nullptr);

    std::vector<std::string> paths;
    for (const LocalSyncItem *item : list.getAllItems())
        paths.push_back(item->getPath());
    // Bytes are compared as unsigned values: "B" (0x42) comes before "a" (0x61), and the two-byte
    // letter starting with 0xC3 goes last.
    EXPECT_EQ(paths,
              (std::vector<std::string> {"/r/B", "/r/a", "/r/a b", "/r/a/c", "/r/\xc3\xa9"}));
    EXPECT_EQ(list.get("/r/a"), kept);
    EXPECT_EQ(list.getItem("/r/A"), nullptr);

    // Two of the five items are marked, which leaves three; the first of them in order is "/r/a
    // b".
    list.get("/r/a")->setMatched(true);
    list.get("/r/B")->setMatched(true);
    ASSERT_EQ(list.getUnmatchedItems().size(), 3u);
    EXPECT_EQ(list.getUnmatchedItems().front()->getPath(), "/r/a b");
}

TEST(SyncItemList, ExtractIfHandsOverInOrderAndKeepsTheRest)
{
    SyncItemList<LocalSyncItem> list;
    for (const char *p : {"/r/d", "/r/a", "/r/c", "/r/b"}) {
        auto item = localItem(p);
        // Index 3 is the letter after "/r/", so "a" and "c" are matched and stay, while "b" and
        // "d" are taken out.
        item->setMatched(p[3] == 'a' || p[3] == 'c');
        list.add(std::move(item));
    }
    std::vector<std::string> taken;
    for (const auto &item : list.extractIf([](const LocalSyncItem &i) { return !i.isMatched(); }))
        taken.push_back(item->getPath());
    EXPECT_EQ(taken, (std::vector<std::string>{"/r/b", "/r/d"}));

    // An item added after the extraction must still sort in, here ahead of the two that stayed.
    list.add(localItem("/r/0"));
    std::vector<std::string> kept;
    for (const auto &entry : list)
        kept.emplace_back(entry.first);
    EXPECT_EQ(kept, (std::vector<std::string>{"/r/0", "/r/a", "/r/c"}));
    EXPECT_EQ(list.get("/r/b"), nullptr);
    EXPECT_NE(list.get("/r/c"), nullptr);
}

TEST(SyncItemList, MergeReplacesEqualPathsAndEmptiesTheOther)
{
    SyncItemList<LocalSyncItem> list;
    list.add(localItem("/r/a"));
    list.add(localItem("/r/c"));
    SyncItemList<LocalSyncItem> other;
    auto newer = localItem("/r/a");
    newer->setSize(42);
    other.add(std::move(newer));
    other.add(localItem("/r/b"));

    // The items of "other" win: "/r/a" ends up with size 42, and the three distinct paths a, b and
    // c remain.
    list.merge(other);
    EXPECT_TRUE(other.empty());
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list.get("/r/a")->getSize(), 42);

    // Merging into an empty list has nothing to compare with, yet it must empty the source in the
    // same way.
    SyncItemList<LocalSyncItem> empty;
    empty.merge(list);
    EXPECT_EQ(empty.size(), 3u);
    EXPECT_TRUE(list.empty());

    // Both lists stay usable: the one merged from is filled anew, the other takes more.
    for (SyncItemList<LocalSyncItem> *emptied : {&list, &other}) {
        emptied->add(localItem("/r/z"));
        EXPECT_EQ(emptied->size(), 1u);
        EXPECT_NE(emptied->get("/r/z"), nullptr);
    }
    empty.add(localItem("/r/0"));
    std::vector<std::string> paths;
    for (const auto &entry : empty)
        paths.emplace_back(entry.first);
    EXPECT_EQ(paths, (std::vector<std::string>{"/r/0", "/r/a", "/r/b", "/r/c"}));
}

// Cache items are ordered by the path in their records; items added after a read are sorted in
// at the next one, and of equal paths the one added last stays, also against a sorted one.
TEST(SyncItemList, CacheItemsAddedAfterAReadSortInAndTheLastAddedWins)
{
    // Both kinds of record then get the path and guid, so folder and file items differ only in
    // type and record class.
    const auto cacheItem = [](const std::string &path, const std::string &guid, ItemType type) {
        std::unique_ptr<Nembrik::DVSyncableItem> record;
        if (type == ItemType::Dir)
            record = std::make_unique<Nembrik::DVFolderItemInfo>();
        else
            record = fileRecord(path, guid);
        record->setLocalItemPath(path);
        record->setGuid(guid);
        return std::make_unique<CacheSyncItem>(type, std::move(record));
    };
    SyncItemList<CacheSyncItem> list;
    list.add(cacheItem("/r/b", "b1", ItemType::File));
    list.add(cacheItem("/r/d", "d1", ItemType::Dir));
    // This read makes the list sort what it has, so the items added next meet an already sorted
    // part.
    ASSERT_EQ(list.get("/r/b")->getGuid(), "b1");

    list.add(cacheItem("/r/a", "a1", ItemType::File));
    list.add(cacheItem("/r/b", "b2", ItemType::Dir));
    list.add(cacheItem("/r/c", "c1", ItemType::File));
    // This is the third item for "/r/b". It must replace "b2", added since the read, as well as
    // "b1" from before it.
    list.add(cacheItem("/r/b", "b3", ItemType::File));
    list.add(std::make_unique<CacheSyncItem>(ItemType::File, nullptr));   // path ""

    std::vector<std::string> seen;
    for (const auto &entry : list)
        seen.push_back(std::string(entry.first) + "=" + entry.second->getGuid());
    EXPECT_EQ(seen, (std::vector<std::string>{"=", "/r/a=a1", "/r/b=b3", "/r/c=c1", "/r/d=d1"}));
    // Seven items were added; the three for "/r/b" count as one, which leaves five.
    EXPECT_EQ(list.size(), 5u);
    // "/r/bb" is not stored and sorts after "/r/b", so the search lands on the next path, "/r/c".
    EXPECT_EQ(list.lowerBound("/r/bb")->first, "/r/c");
    EXPECT_EQ(list.get("/r/e"), nullptr);
}

// Cache items whose paths lie below a shared root are ordered, found and shown by their whole
// paths beside items whose paths are whole (the root itself, siblings that share its prefix),
// and a list's reads leave them held below the root.
TEST(SyncItemList, CacheItemsBelowASharedRootOrderAsWholePaths)
{
    Nembrik::SharedRoots::share("/s/Root");
    // The neighbours of the slash matter here: "-" (0x2D) sorts just before it and "0" (0x30) just
    // after, so "/s/Root-/x" comes before everything below the root and "/s/Root0" after it.
    // Comparing only the parts below the root would misplace both.
    const std::vector<std::string> paths{
        "/s/Root/b", "/s/Root", "/s/Root-/x", "/s/Root0", "/s/RootX/a", "/s/Root/a/\xc3\xa9",
        "/s/Root/a", "/s/Roo", "/s/Root/a b", "/s/Root//c", "", "/s/Root/"};
    SyncItemList<CacheSyncItem> list;
    for (const std::string &path : paths)
        list.add(std::make_unique<CacheSyncItem>(ItemType::File, fileRecord(path)));
    std::vector<std::string> sorted = paths;
    std::sort(sorted.begin(), sorted.end());

    std::vector<std::string> seen;
    for (const auto &entry : list) {
        seen.push_back(std::string(entry.first));
        EXPECT_EQ(seen.back(), entry.second->getPath());
        // Each item is looked up by the list's own key, which may be in two parts, and then by the
        // same path as one string; both must find the same object.
        EXPECT_EQ(list.get(entry.first), entry.second.get()) << seen.back();
        EXPECT_EQ(list.get(seen.back()), entry.second.get()) << seen.back();
    }
    EXPECT_EQ(seen, sorted);
    // The probes fall between stored paths. "/s/Root." lies after "/s/Root-/x" and before
    // "/s/Root/", and "/s/Root/a!" lies between "/s/Root/a b" and the paths below "/s/Root/a/".
    for (const char *probe : {"/s/Root/a!", "/s/Root/", "/s/Root.", "/s/Root/b0", "/s/Rooa"}) {
        const auto expected = std::lower_bound(sorted.begin(), sorted.end(), std::string(probe));
        const auto found = list.lowerBound(probe);
        // Both searches must agree on reaching the end before either result is read.
        ASSERT_EQ(found == list.end(), expected == sorted.end()) << probe;
        if (found != list.end())
            EXPECT_EQ(std::string(found->first), *expected) << probe;
    }
    EXPECT_EQ(list.get("/s/Root/zz"), nullptr);
    // The order of these checks counts: pathView joins the stored parts for good, so the divided
    // form has to be tested before it.
    EXPECT_EQ(list.get("/s/Root/a")->pathParts().head(), "/s/Root/");   // still held below it
    EXPECT_EQ(list.get("/s/RootX/a")->pathParts().head(), "");
    EXPECT_EQ(list.get("/s/Root/a")->pathView(), "/s/Root/a");        // a view makes it whole
    EXPECT_EQ(list.get("/s/Root/a")->pathParts().head(), "");
}

TEST(SyncItemMultiList, KeepsDuplicatesInInsertionOrder)
{
    SyncItemMultiList<RemoteSyncItem> list;
    list.add(std::make_unique<RemoteSyncItem>(ItemType::File, fileRecord("/r/x", "1")));
    list.add(std::make_unique<RemoteSyncItem>(ItemType::File, fileRecord("/r/a", "2")));
    list.add(std::make_unique<RemoteSyncItem>(ItemType::File, fileRecord("/r/x", "3")));
    // A null item is ignored here too and does not count towards the five checked below.
    list.add(std::unique_ptr<RemoteSyncItem>());

    SyncItemMultiList<RemoteSyncItem> other;
    other.add(std::make_unique<RemoteSyncItem>(ItemType::File, fileRecord("/r/x", "4")));
    // The key is given explicitly and need not be the item's path: this one is filed under "" and
    // therefore comes first.
    other.add("", std::make_unique<RemoteSyncItem>(ItemType::File, fileRecord("/r/y", "5")));
    // Merged items go behind those already stored under the same key, so "4" follows "1" and "3"
    // although it was alone in its own list.
    list.merge(other);
    EXPECT_TRUE(other.empty());

    std::vector<std::string> guids;
    for (const RemoteSyncItem *item : list.getItems("/r/x"))
        guids.push_back(item->getGuid());
    EXPECT_EQ(guids, (std::vector<std::string> {"1", "3", "4"}));
    EXPECT_TRUE(list.getItems("/r/none").empty());
    ASSERT_EQ(list.getAllItems().size(), 5u);
    EXPECT_EQ(list.getAllItems().front()->getGuid(), "5");   // stored under ""
}

TEST(SyncItemConvert, WrapsMatchingEntriesAndDeletesTheOthers)
{
    // The list takes raw pointers, so each record is released from its unique_ptr as it is added
    // and the list answers for it from then on.
    Nembrik::ItemsList<Nembrik::DVStoreEntry> entries;
    entries.push_back(fileRecord("/r/a", "first").release());
    auto folder = std::make_unique<DVFolderItemInfo>();
    folder->setLocalItemPath("/r/a");
    entries.push_back(folder.release());
    entries.push_back(fileRecord("/r/a", "second").release());

    LogWatch log;
    // The second template argument is the record class that is accepted. The folder record does
    // not fit it, so it is logged and left out, and the two file records stay under one path.
    auto remote = SyncUtils::convertItemList<SyncItemMultiList<RemoteSyncItem>, DVSyncItemInfo,
                                             RemoteSyncItem>(entries, ItemType::File);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(log.count("Store item has invalid type"), 1u);
    ASSERT_EQ(remote.getItems("/r/a").size(), 2u);
    EXPECT_FALSE(remote.getItems("/r/a")[0]->isDeleted());

    Nembrik::ItemsList<Nembrik::DVStoreEntry> folders;
    folders.push_back(fileRecord("/r/a", "first").release());
    folders.push_back(fileRecord("/r/a", "later").release());
    // The wider base class accepts both records, and the item type is taken from the argument:
    // file records become folder items. The target list keeps one item per path, so the later guid
    // wins.
    auto cache = SyncUtils::convertItemList<SyncItemList<CacheSyncItem>, Nembrik::DVSyncableItem,
                                            CacheSyncItem>(std::move(folders), ItemType::Dir);
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.get("/r/a")->getGuid(), "later");
    EXPECT_TRUE(cache.get("/r/a")->isFolder());
}

std::unique_ptr<ChangeSyncItem> changeAt(const std::string &path)
{
    // The name is left unset, since the list tests tell changes apart by path alone.
    auto local = std::make_unique<LocalSyncItem>(ItemType::File);
    local->setPath(path);
    return std::make_unique<ChangeSyncItem>(ItemType::File, std::move(local),
                                            std::unique_ptr<CacheSyncItem>());
}

/// "key=path" of every entry in iteration order; the local item's name tells the items apart.
std::vector<std::string> entries(const SyncItemMultiList<ChangeSyncItem> &list)
{
    std::vector<std::string> out;
    for (const auto &entry : list)
        out.push_back(std::string(entry.first) + "=" + entry.second->getPath());
    return out;
}

// Stores, reads, takes and erasures interleaved as the change builders and the reconciler do:
// in key order and out of it, equal keys, holes at the front and in the middle. After each step
// the list must read as every live item in key order, equal keys in the order stored.
TEST(SyncItemMultiList, InterleavedStoresAndReadsKeepKeyOrder)
{
    SyncItemMultiList<ChangeSyncItem> list;
    // The model is a plain vector in the order stored, with no cleverness of its own, so it serves
    // as the reference for the list.
    std::vector<std::pair<std::string, std::string>> model;   // (key, "key=path") as stored
    // Sorting by key alone with a stable sort keeps equal keys in the order stored, which is the
    // order the list promises.
    const auto expected = [&model] {
        std::vector<std::pair<std::string, std::string>> sorted = model;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        std::vector<std::string> out;
        for (const auto &entry : sorted)
            out.push_back(entry.second);
        return out;
    };
    // A fixed starting value makes the sequence the same on each run, so a failure at a given step
    // can be repeated. The result comes from the upper 16 bits, and the bound must not be 0.
    unsigned state = 7;
    const auto next = [&state](unsigned bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % bound;
    };
    int stored = 0;
    for (int step = 0; step < 3000; ++step) {
        // Of the ten outcomes, 0 to 3 store at the growing end, 4 and 5 store at a random key, 6
        // takes the first entry, 7 takes one by key, 8 erases a key and 9 just reads. An empty
        // model forces a store, since the others need an entry.
        const unsigned op = next(10);
        if (op < 6 || model.empty()) {
            // Mostly ascending keys, as a scan stores its new items; now and then an earlier one.
            const int at = op < 4 ? stored / 3 : static_cast<int>(next(static_cast<unsigned>(stored / 3 + 1)));
            // With stored / 3 three stores in a row share a key: 6, 7 and 8 give "/r/00002". The
            // zero padding makes byte order equal number order; without it "/r/10" would come
            // before "/r/9".
            char key[32];
            std::snprintf(key, sizeof key, "/r/%05d", at);
            // The running number makes each path unique, so entries with equal keys can still be
            // told apart.
            const std::string path = std::string(key) + "#" + std::to_string(stored++);
            list.add(key, changeAt(path));
            model.emplace_back(key, std::string(key) + "=" + path);
        } else if (op < 8) {
            // Take the first entry, or one found by its key.
            auto it = list.begin();
            // Of several entries under one key, lowerBound gives the first stored.
            if (op == 7)
                it = list.lowerBound(model[next(static_cast<unsigned>(model.size()))].first);
            // The text is copied before the take, because the iterator must not be read once its
            // entry is gone.
            const std::string gone = std::string(it->first) + "=" + it->second->getPath();
            list.take(it);
            model.erase(std::find_if(model.begin(), model.end(),
                                     [&gone](const auto &entry) { return entry.second == gone; }));
        } else if (op == 8) {
            // The key is copied and not referenced, because the model's elements move while it is
            // still being compared.
            const std::string key = model[next(static_cast<unsigned>(model.size()))].first;
            // The predicate sees the item and not its key, so the key is recognised as the part of
            // the path before "#". The number erased must equal the number in the model.
            EXPECT_EQ(list.eraseIf([&key](const ChangeSyncItem &c) { return c.getPath().rfind(key + "#", 0) == 0; }),
                      static_cast<std::size_t>(std::count_if(model.begin(), model.end(),
                                                             [&key](const auto &e) { return e.first == key; })));
            model.erase(std::remove_if(model.begin(), model.end(),
                                       [&key](const auto &e) { return e.first == key; }),
                        model.end());
        }
        // Reading only at some steps lets several stores, takes and erasures pile up in between,
        // so the list is also tested with unsorted additions and holes pending.
        if (step % 7 == 0 || op == 9) {
            ASSERT_EQ(entries(list), expected()) << "after step " << step;
            ASSERT_EQ(list.size(), model.size());
        }
    }
}

// A key is the path an item had when it was stored: a change whose path moves stays under its
// old key until its part of the list is keyed anew, and then goes after the changes already
// under its new key; keying anew below one folder leaves the rest and the processed flags alone.
TEST(SyncItemMultiList, KeysStayUntilKeyedAnewAndMovedChangesGoLast)
{
    SyncItemMultiList<ChangeSyncItem> list;
    list.add(changeAt("/r/b"));
    list.add(changeAt("/r/a/x"));
    list.add(changeAt("/r/a/y"));
    list.add(changeAt("/r/a b"));   // ' ' sorts before '/': not below "/r/a"
    list.add(changeAt("/r/ab"));
    ASSERT_EQ(list.getItems("/r/a/x").size(), 1u);

    // The pointers are fetched while the old keys still match; they stay valid later because
    // rekeying moves entries and not the items.
    ChangeSyncItem *x = list.getItems("/r/a/x").front();
    ChangeSyncItem *y = list.getItems("/r/a/y").front();
    // Changing the path does not touch the key, so the next checks still find x under "/r/a/x" and
    // do not find it first under "/r/b".
    x->setPath("/r/b");
    x->setProcessed(true);
    y->setPath("/r/c");
    EXPECT_EQ(list.getItems("/r/a/x").front(), x);
    EXPECT_TRUE(list.getItems("/r/b").front() != x);

    // The range goes by keys, so x and y are in it although their paths have already left the
    // folder. "/r/a b" and "/r/ab" are not.
    const auto below = list.getRangeBelow("/r/a/");
    std::vector<ChangeSyncItem *> inside;
    for (auto it = below.first; it != below.second; ++it)
        inside.push_back(it->second.get());
    EXPECT_EQ(inside, (std::vector<ChangeSyncItem *>{x, y}));

    // Now x moves to "/r/b" behind the change that was there first, and y to "/r/c". The folder is
    // given here without its trailing slash.
    list.rekeyBelow("/r/a");
    EXPECT_EQ(entries(list), (std::vector<std::string>{"/r/a b=/r/a b", "/r/ab=/r/ab", "/r/b=/r/b",
                                                       "/r/b=/r/b", "/r/c=/r/c"}));
    EXPECT_EQ(list.getItems("/r/b").back(), x);
    EXPECT_TRUE(x->isProcessed());
    EXPECT_EQ(list.size(), 5u);

    x->setPath("/r/0");
    // Unlike rekeyBelow, this renews every key in the list and also clears the processed flags.
    list.rekeyByPath();
    EXPECT_EQ(list.getAllItems().front(), x);
    EXPECT_FALSE(x->isProcessed());
}

// Taking items while walking the list (as the remote change builder does) keeps every other
// iterator valid, ranges and lookups skip what was taken or erased, and what is stored later
// sorts in after the equal keys already there.
TEST(SyncItemMultiList, TakingAndErasingLeaveTheRestInOrder)
{
    SyncItemMultiList<ChangeSyncItem> list;
    for (const char *path : {"/r/d/1", "/r/a", "/r/d/2", "/r/c", "/r/d/3", "/r/b"})
        list.add(changeAt(path));
    std::vector<std::unique_ptr<ChangeSyncItem>> taken;
    for (auto it = list.begin(); it != list.end();) {
        // The iterator steps on before its entry is taken, so the loop never advances from a
        // removed entry.
        const auto current = it++;
        // Four of the six are taken, at the front and in the middle, so the list keeps holes that
        // the following reads have to skip.
        if (current->first != "/r/c" && current->first != "/r/d/3")
            taken.push_back(list.take(current));
    }
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ(taken.front()->getPath(), "/r/a");
    EXPECT_EQ(entries(list), (std::vector<std::string>{"/r/c=/r/c", "/r/d/3=/r/d/3"}));
    // The folder works without a trailing slash as well. Of its three changes only "/r/d/3" is
    // left, so the range holds exactly one entry.
    const auto below = list.getRangeBelow("/r/d");
    ASSERT_NE(below.first, below.second);
    EXPECT_EQ(below.first->first, "/r/d/3");
    EXPECT_EQ(std::next(below.first), below.second);
    // "/r/b" itself was taken, so the search moves past its place to "/r/c".
    EXPECT_EQ(list.lowerBound("/r/b")->first, "/r/c");

    auto again = changeAt("/r/c");
    again->setProcessed(true);
    list.add(std::move(again));
    list.add(changeAt("/r/a"));
    // The list now holds "/r/a", "/r/c" twice and "/r/d/3". One "/r/c" is processed, which leaves
    // three.
    EXPECT_EQ(list.getUnprocessedItems().size(), 3u);
    ASSERT_EQ(list.getItems("/r/c").size(), 2u);
    EXPECT_TRUE(list.getItems("/r/c").back()->isProcessed());

    EXPECT_EQ(list.eraseIf([](const ChangeSyncItem &c) { return c.isProcessed(); }), 1u);
    // The extracted change arrives in a list of its own with its key, and the rest stays in order.
    SyncItemMultiList<ChangeSyncItem> out =
        list.extractIf([](const ChangeSyncItem &c) { return c.getPath() == "/r/a"; });
    EXPECT_EQ(entries(out), (std::vector<std::string>{"/r/a=/r/a"}));
    EXPECT_EQ(entries(list), (std::vector<std::string>{"/r/c=/r/c", "/r/d/3=/r/d/3"}));
    EXPECT_EQ(list.size(), 2u);
    // The first entry is taken until none is left; begin must then equal end, despite the holes
    // left behind.
    while (!list.empty())
        list.take(list.begin());
    EXPECT_EQ(list.begin(), list.end());
    EXPECT_TRUE(list.getAllItems().empty());
}

// The keys' bytes live with the list that holds the items: merged, moved or extracted entries
// keep readable keys after the list they came from is gone.
TEST(SyncItemMultiList, KeysOutliveTheListTheyCameFrom)
{
    SyncItemMultiList<ChangeSyncItem> list;
    list.add(changeAt("/r/kept"));
    // Short keys could fit in storage that happens to survive; keys over 300 bytes long make the
    // list set aside more room for them.
    std::string longPath(300, 'p');   // longer than the arena's first blocks
    {
        SyncItemMultiList<ChangeSyncItem> other;
        for (int i = 0; i < 50; ++i)
            other.add("/r/" + longPath + std::to_string(i), changeAt("/r/x" + std::to_string(i)));
        // The entries change owner here and "other" is destroyed at the end of the block, so any
        // key still pointing into it would dangle.
        list.merge(other);
        EXPECT_TRUE(other.empty());
        other.add(changeAt("/r/after"));   // the emptied list is usable again
        EXPECT_EQ(other.size(), 1u);
    }
    SyncItemMultiList<ChangeSyncItem> moved(std::move(list));
    // A list that was moved from starts again as an empty one, so it holds just this change.
    list.add(changeAt("/r/new"));
    EXPECT_EQ(entries(list), (std::vector<std::string>{"/r/new=/r/new"}));
    SyncItemMultiList<ChangeSyncItem> kept;
    {
        SyncItemMultiList<ChangeSyncItem> source = std::move(moved);
        // The comparison is exact, so only number 7 is taken and not 17 or 27. The remainder goes
        // back to "moved" before "source" is destroyed.
        kept = source.extractIf([](const ChangeSyncItem &c) { return c.getPath() == "/r/x7"; });
        moved = std::move(source);
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.begin()->first, "/r/" + longPath + "7");
    // One change came from the first list and 50 from the second; with one extracted, 50 remain.
    EXPECT_EQ(moved.size(), 50u);
    EXPECT_EQ(moved.getItems("/r/" + longPath + "49").front()->getPath(), "/r/x49");
    EXPECT_EQ(moved.getAllItems().front()->getPath(), "/r/kept");
}


// Keys are kept as a folder part shared between keys and a name: whatever the split, the list
// orders, finds and compares keys as the whole paths, byte by byte. Folders recur out of order
// (more than the arena remembers), and paths differ inside a folder part, across the split and
// without any "/".
TEST(SyncItemMultiList, SplitKeysOrderAndCompareAsWholePaths)
{
    // "/r/a/x" is listed twice on purpose, so equal keys are covered. "/r/a", "/r/a/" and "/r/a b"
    // divide into folder and name at different places although they begin alike.
    std::vector<std::string> paths{"", "a", "/", "//", "/r", "/r/", "/r/a", "/r/a/", "/r/a b",
                                   "/r/a/x", "/r/ab", "/r/ab/x", "/r/a/x/y", "/r/a\x7f", "/r/b/",
                                   "/ra", "r/a", "/r/a/x"};
    // The rounds are the outer loop, so each of the 40 folders comes back only after the 39
    // others.
    for (int round = 0; round < 3; ++round)
        for (int folder = 0; folder < 40; ++folder)
            paths.push_back("/r/f" + std::to_string(folder) + "/n" + std::to_string(round));
    SyncItemMultiList<ChangeSyncItem> list;
    for (const std::string &path : paths)
        list.add(path, changeAt(path));

    // The std::string order over whole paths, by unsigned bytes, is the reference for the list.
    std::vector<std::string> sorted = paths;
    std::stable_sort(sorted.begin(), sorted.end());
    std::vector<std::string> keys;
    for (const auto &entry : list) {
        keys.push_back(std::string(entry.first));
        // The size must be that of the whole path, both parts together, as callers treat the key
        // like a string.
        EXPECT_EQ(entry.first.size(), keys.back().size());
        EXPECT_EQ(entry.first, entry.second->getPath());
    }
    EXPECT_EQ(keys, sorted);

    std::vector<std::string> probes = paths;
    // These extra probes are not stored. Some fall between names in one folder, such as "/r/a/w"
    // before "/r/a/x", and others between folders, such as "/r/f1/" before "/r/f1/n0".
    for (const char *extra : {"/r/a/w", "/r/a/xa", "/r/f1", "/r/f1/", "/r/f39/n9", "/s", "0"})
        probes.push_back(extra);
    for (const std::string &probe : probes) {
        const auto expected = std::lower_bound(sorted.begin(), sorted.end(), probe);
        const auto found = list.lowerBound(probe);
        if (expected == sorted.end()) {
            EXPECT_EQ(found, list.end()) << probe;
            continue;
        }
        ASSERT_NE(found, list.end()) << probe;
        EXPECT_EQ(std::string(found->first), *expected) << probe;
        const auto inside = list.getItems(probe);
        // The count is 2 for "/r/a/x" and 0 for a probe that was not stored, in which case the
        // range must be empty.
        EXPECT_EQ(inside.size(), static_cast<std::size_t>(std::count(paths.begin(), paths.end(), probe)));
        for (const auto &entry : list) {
            const std::string whole(entry.first);
            // The offsets begin inside the folder part, inside the name or beyond the end,
            // depending on the key. From offset 3, "/r/a/x" is compared as "a/x", which reaches
            // across a slash.
            for (std::size_t pos : {0, 1, 3, 6}) {
                // std::string::compare throws when the offset exceeds the length, so it is capped
                // here. The key gets the offset as it is and has to treat one past its end as the
                // end.
                const int want = whole.compare(std::min(pos, whole.size()), probe.size(), probe);
                const int got = entry.first.compare(pos, probe.size(), probe);
                // Only the sign is compared, because the size of a comparison result is not fixed.
                EXPECT_EQ(want < 0, got < 0) << whole << " at " << pos << " against " << probe;
                EXPECT_EQ(want == 0, got == 0) << whole << " at " << pos << " against " << probe;
            }
        }
    }
}

} // namespace
