/*
 * Checks how LocalChangeBuilder turns the difference between a scanned tree and the cache of the
 * last sync into a list of changes. A test fills a temporary tree, calls sync() to record it as
 * the cache, alters the disk or the cache entries, and then calls changes(). That call builds the
 * list in two ways, from a complete scan and from a scan that leaves out unchanged items, and
 * requires both to agree. The changes are compared as lines of text sorted by path, so an expected
 * list also proves that nothing else was reported.
 */
#include "LocalTree.h"
#include "TestEnvironment.h"

#include "dovaris/DVSyncItemInfo.h"
#include "sync/scan/LocalChangeBuilder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <sstream>
#include <string>
#include <vector>

using namespace Sync;
using LocalTree::guidOf;
using LocalTree::Tree;
using Nembrik::EItemInfoStatus;

namespace {

// The path must be the root or lie below it; the extra 1 skips the "/" after the root.
std::string relative(const Tree &tree, const std::string &path)
{
    return path == tree.root ? std::string(".") : path.substr(tree.root.size() + 1);
}

/// One line per change: type, path, and for a change paired with another path "<- old path".
std::vector<std::string> describe(const Tree &tree, const SyncItemMultiList<ChangeSyncItem> &changes)
{
    std::vector<std::string> out;
    for (const ChangeSyncItem *change : changes.getAllItems()) {
        std::ostringstream line;
        line << change->getChangeType() << " " << relative(tree, change->getPath());
        // The target status is printed for selective sync changes only, so the other lines stay
        // free of it.
        if (change->isSelectiveSyncChange())
            line << " status " << static_cast<int>(change->getTargetStatus());
        const CacheSyncItem *cache = change->getCacheItem();
        // The old path appears only when the change has both a cache item and a local item and
        // their paths differ. A deletion, which has nothing on disk, therefore never shows an
        // arrow.
        if (cache && change->getLocalItem() && cache->getPath() != change->getPath())
            line << " <- " << relative(tree, cache->getPath());
        out.push_back(line.str());
    }
    return out;
}

// Holds one sync round: the tree on disk, the scanner with the standard filters, and the cache
// that stands for the last synced state. What a test does before sync() is the old state, what it
// does afterwards is the change to be found.
struct Pass
{
    Tree tree;
    std::unique_ptr<LocalScanner> scanner = LocalTree::standardScanner();
    SyncItemList<CacheSyncItem> cache;

    /// Records the tree as synced.
    void sync() { cache = LocalTree::synced(scanner->scanFolder(tree.root)); }
    /// The changes of the pass's scan, which holds no unchanged item; a scan that holds every
    /// item, over a copy of the cache, must find the same.
    SyncItemMultiList<ChangeSyncItem> changes(const std::vector<std::string> &disabled = {})
    {
        // Building marks cache entries as matched, so the first run works on clones. Otherwise the
        // second run would start with the marks of the first.
        SyncItemList<CacheSyncItem> copy;
        for (const auto &entry : cache)
            copy.add(entry.second->clone());
        const SyncItemList<LocalSyncItem> local = scanner->scanFolder(tree.root);
        // The filtered items belong to the scan just made and must be taken before scanAndBuild
        // uses the same scanner again.
        const SyncItemList<LocalSyncItem> filtered = scanner->takeFilteredItems();
        const auto held = LocalChangeBuilder().build(local, copy, {}, disabled, &filtered);

        auto changes = LocalChangeBuilder().scanAndBuild(*scanner, tree.root, cache, {}, disabled);
        EXPECT_EQ(describe(tree, changes), describe(tree, held));
        // The marks must agree as well, not only the changes: an entry matched in one run and not
        // in the other is a difference that the text lines could miss.
        for (const auto &entry : cache)
            EXPECT_EQ(entry.second->isMatched(), copy.get(entry.first)->isMatched()) << entry.first;
        return changes;
    }
    // Entries stay keyed by the path they had at sync(), so a test can still reach one after its
    // file was moved or removed.
    CacheSyncItem &entry(const std::string &relativePath)
    {
        CacheSyncItem *item = cache.get(tree.path(relativePath));
        EXPECT_NE(item, nullptr) << relativePath;
        return *item;
    }
    // A plain rename keeps the inode and the modification time, by which a moved item can be known
    // again. ASSERT in a helper leaves only the helper; the calling test goes on.
    void rename(const std::string &from, const std::string &to) const
    {
        ASSERT_EQ(::rename(tree.path(from).c_str(), tree.path(to).c_str()), 0) << from;
    }
    void removeFolder(const std::string &relativePath) const
    {
        ASSERT_TRUE(QDir(QString::fromStdString(tree.path(relativePath))).removeRecursively());
    }
    /// Rewrites the file and gives it back its modification time.
    void edit(const std::string &relativePath, const std::string &content) const
    {
        // The times are read before the file is written, because writing sets a new modification
        // time. utimbuf holds whole seconds, so fractions are dropped.
        struct stat st;
        ASSERT_EQ(::stat(tree.path(relativePath).c_str(), &st), 0);
        tree.file(relativePath, content);
        const utimbuf times{st.st_atime, st.st_mtime};
        ASSERT_EQ(::utime(tree.path(relativePath).c_str(), &times), 0);
    }
};

// Fails unless exactly one change is filed at the path. One path can hold several changes, for
// example when a folder was replaced by a file.
ChangeSyncItem *only(const SyncItemMultiList<ChangeSyncItem> &changes, const std::string &path)
{
    const std::vector<ChangeSyncItem *> at = changes.getItems(path);
    EXPECT_EQ(at.size(), 1u) << path;
    return at.empty() ? nullptr : at.front();
}

} // namespace

TEST(LocalChangeBuilder, DetectsEachKindOfChange)
{
    Pass pass;
    pass.tree.file("same.txt", "same");
    pass.tree.file("gone.txt", "gone");
    pass.tree.file("grown.txt", "small");
    pass.tree.file("old-name.txt", "renamed content");
    pass.tree.folder("docs");
    pass.tree.file("docs/report.doc", "report");
    pass.sync();

    pass.tree.file("new.txt", "new");
    pass.tree.folder("fresh");
    pass.tree.file("fresh/inner.txt", "inner");
    ASSERT_EQ(::unlink(pass.tree.path("gone.txt").c_str()), 0);
    pass.tree.file("grown.txt", "much larger now");
    pass.rename("old-name.txt", "new-name.txt");
    pass.rename("docs/report.doc", "report.doc");
    // The standard filters reject .tmp names, so this file must not appear among the changes.
    pass.tree.file("same.txt.tmp", "temporary");

    // The order is by bytes of the path: new-name.txt comes before new.txt because "-" sorts
    // before ".". The folder docs gets no line, although a file has left it.
    const auto changes = pass.changes();
    EXPECT_EQ(describe(pass.tree, changes),
              (std::vector<std::string>{"Created fresh", "Created fresh/inner.txt", "Deleted gone.txt",
                                        "Modified grown.txt",
                                        "Modified new-name.txt <- old-name.txt", "Created new.txt",
                                        "Modified report.doc <- docs/report.doc"}));
    EXPECT_EQ(only(changes, pass.tree.path("new-name.txt"))->getParentGuid(), guidOf(pass.tree.root));
    // The parent is the folder the file is in now, the root, and not docs, where it was.
    EXPECT_EQ(only(changes, pass.tree.path("report.doc"))->getParentGuid(), guidOf(pass.tree.root));
    EXPECT_EQ(only(changes, pass.tree.path("new.txt"))->getParentGuid(), guidOf(pass.tree.root));
    // The folder fresh is new itself and has no guid yet, so its file cannot name a parent.
    EXPECT_EQ(only(changes, pass.tree.path("fresh/inner.txt"))->getParentGuid(), "");
    // An unchanged item yields no change, but its cache entry must be marked as matched, or it
    // would look deleted.
    EXPECT_TRUE(pass.entry("same.txt").isMatched());
}

TEST(LocalChangeBuilder, ExtensionChangeIsNewItemAndDeletion)
{
    Pass pass;
    pass.tree.file("photo.jpg", "picture");
    pass.tree.file("notes.txt", "notes");
    pass.sync();
    // Letter case counts in an extension, so going from .jpg to .JPG is treated like going from
    // .txt to .md. Each rename gives a creation and a deletion instead of one modification.
    pass.rename("photo.jpg", "photo.JPG");
    pass.rename("notes.txt", "notes.md");

    EXPECT_EQ(describe(pass.tree, pass.changes()),
              (std::vector<std::string>{"Created notes.md", "Deleted notes.txt", "Created photo.JPG",
                                        "Deleted photo.jpg"}));
    EXPECT_NE(TestEnvironment::readLog().find("Extension change detected: "), std::string::npos);
}

TEST(LocalChangeBuilder, RenamedFolderOfTenThousandFilesIsOneMove)
{
    Pass pass;
    pass.tree.folder("big/sub");
    // Files 0 to 8999 lie directly in big and the last 1000 in big/sub, so the move has to cover a
    // nested folder too.
    for (int i = 0; i < 10000; ++i)
        pass.tree.file("big/" + std::string(i < 9000 ? "" : "sub/") + "f" + std::to_string(i) + ".txt",
                       "content " + std::to_string(i));
    pass.sync();
    pass.rename("big", "renamed");

    const auto changes = pass.changes();
    EXPECT_EQ(describe(pass.tree, changes),
              std::vector<std::string>{"Modified renamed <- big"});
    // The moved folder keeps the guid it had under its old path.
    EXPECT_EQ(changes.getAllItems().front()->getGuid(), guidOf(pass.tree.path("big")));
    // No entry below the folder has a change of its own, so the matched mark is what keeps all of
    // them from being taken as deleted.
    for (const auto &entry : pass.cache)
        EXPECT_TRUE(entry.second->isMatched()) << entry.first;
    EXPECT_NE(TestEnvironment::readLog().find(
                  "No update for item, because it belongs to moved folder "),
              std::string::npos);
}

TEST(LocalChangeBuilder, EditedAndMovedFileIsOneModification)
{
    Pass pass;
    pass.tree.folder("a/sub");
    pass.tree.file("a/sub/kept.txt", "kept");
    pass.tree.file("a/sub/edited.txt", "before");
    pass.tree.file("loose.txt", "loose before");
    pass.sync();
    pass.rename("a", "b");
    // The modification time is put back, so the edit shows in the size alone: "before" has 6 bytes
    // and the new text 17.
    pass.edit("b/sub/edited.txt", "after, and longer");
    pass.tree.folder("c");
    pass.rename("loose.txt", "c/loose.txt");
    pass.edit("c/loose.txt", "loose after");

    // The folder move covers kept.txt, which gets no line, while edited.txt needs one for its
    // content. For loose.txt the move and the edit come together in a single line, although its
    // new parent c was created in the same pass.
    const auto changes = pass.changes();
    EXPECT_EQ(describe(pass.tree, changes),
              (std::vector<std::string>{"Modified b <- a", "Modified b/sub/edited.txt <- a/sub/edited.txt",
                                        "Created c", "Modified c/loose.txt <- loose.txt"}));
    // The edited file stays in its server folder, found through the moved folder's old path.
    const ChangeSyncItem *edited = only(changes, pass.tree.path("b/sub/edited.txt"));
    EXPECT_EQ(edited->getParentGuid(), guidOf(pass.tree.path("a/sub")));
    EXPECT_NE(edited->getLocalItem()->getChecksum(), edited->getCacheItem()->getChecksum());
}

TEST(LocalChangeBuilder, ItemsLeftOutByFiltersAreNotDeleted)
{
    Pass pass;
    pass.tree.file("emptied.txt", "content");
    pass.tree.file("renamed.txt", "content 2");
    pass.tree.file("already.txt", "content 3");
    pass.tree.folder("a/sub");
    pass.tree.file("a/moved.txt", "content 4");
    pass.tree.file("a/trashed.txt", "content 5");
    pass.tree.file("a/sub/in.txt", "content 6");
    pass.tree.folder("b");
    // Both b and this folder are made in advance because rename needs an existing target folder.
    // The scan leaves out names with a leading dot, so this one never enters the cache.
    pass.tree.folder(".Trash-0/files");
    pass.tree.folder("server");
    pass.sync();
    // Server-created items whose names the scan excludes, already in the cache.
    pass.tree.folder("server/.config");
    pass.tree.file("server/.config/settings", "s");
    // A scanner without the standard filters picks up .config and its contents. Merging them gives
    // the cache entries that the scanner of the pass will not return.
    pass.cache.merge(LocalTree::synced(LocalScanner().scanFolder(pass.tree.path("server/.config"))));
    pass.tree.file("emptied.txt", "");
    pass.rename("renamed.txt", "renamed.tmp");   // still on disk under an excluded name
    pass.rename("a/moved.txt", "b/moved.tmp");   // in another folder, too
    pass.rename("a/sub", "b/.sub");
    pass.rename("a/trashed.txt", ".Trash-0/files/trashed.txt");   // in a left-out folder: gone
    pass.tree.file("already.txt", "");
    // already.txt is as empty as emptied.txt, but its entry already has the status Excluded, so no
    // change is reported for it.
    pass.entry("already.txt").getEntry()->setStatus(EItemInfoStatus::Excluded);

    // Items that still exist under an excluded name are reported at their old path with a target
    // status. The folder a/sub speaks for a/sub/in.txt, which has no line, while trashed.txt
    // counts as deleted because its new folder is not scanned.
    EXPECT_EQ(describe(pass.tree, pass.changes()),
              (std::vector<std::string>{"Modified a/moved.txt status 15", "Modified a/sub status 15",
                                        "Deleted a/trashed.txt",
                                        "Modified emptied.txt status 15", "Modified renamed.txt status 15",
                                        "Modified server/.config status 15",
                                        "Modified server/.config/settings status 15"}));
}

TEST(LocalChangeBuilder, CacheStatusesCarryUnfinishedWork)
{
    Pass pass;
    for (const char *name : {"pending.txt", "written.txt", "plain.txt"})
        pass.tree.file(name, name);
    for (const char *name : {"outofbounds", "disabled", "reenabled", "plain"})
        pass.tree.folder(name);
    pass.tree.folder("gone17");
    pass.tree.folder("gone13");
    pass.tree.folder("gone18");
    pass.sync();
    // The folders vanish from disk after sync(), so their cache entries remain and can be given a
    // status below.
    for (const char *name : {"gone17", "gone13", "gone18"})
        pass.removeFolder(name);
    const std::pair<const char *, EItemInfoStatus> statuses[] = {
        {"pending.txt", EItemInfoStatus::UploadPending}, {"written.txt", EItemInfoStatus::WrittenLocally},
        {"outofbounds", EItemInfoStatus::OutOfBounds},   {"disabled", EItemInfoStatus::Disabled},
        {"reenabled", EItemInfoStatus::Reenabled},       {"gone17", EItemInfoStatus::Reenabled},
        {"gone13", EItemInfoStatus::Disabled},           {"gone18", EItemInfoStatus::InvalidChars},
    };
    for (const auto &s : statuses)
        pass.entry(s.first).getEntry()->setStatus(s.second);

    // The files and folders still on disk are unaltered, so their lines come from the cached
    // status alone. Reenabled gives Modified for a folder that exists and ReDownload for one that
    // is gone. The missing folders with Disabled and InvalidChars yield nothing, not even a
    // deletion, and neither do the two plain items.
    EXPECT_EQ(describe(pass.tree, pass.changes()),
              (std::vector<std::string>{"Disabled disabled", "ReDownload gone17", "RetryAdd outofbounds",
                                        "Modified pending.txt", "Modified reenabled",
                                        "Modified written.txt"}));
}

TEST(LocalChangeBuilder, DisabledFolders)
{
    Pass pass;
    pass.tree.folder("off/deep");
    pass.tree.file("off/accepted.txt", "accepted");
    pass.tree.file("off/unvalidated.txt", "unvalidated");
    pass.sync();
    // With validation status 0 this file gets no line below, unlike accepted.txt beside it.
    pass.entry("off/unvalidated.txt").getSyncItemInfo()->setValidationStatus(0);
    pass.tree.file("off/deep/new.txt", "new below");
    pass.tree.file("beside.txt", "new in the parent");

    // Inside the disabled folder a known file becomes Disabled and a new one CreatedDisabled, at
    // any depth shown here. The folders themselves get no line, and a new file outside is an
    // ordinary creation.
    EXPECT_EQ(describe(pass.tree, pass.changes({pass.tree.path("off")})),
              (std::vector<std::string>{"Created beside.txt", "Disabled off/accepted.txt",
                                        "CreatedDisabled off/deep/new.txt"}));
}

TEST(LocalChangeBuilder, KindChangeAndCompetingMoveSources)
{
    Pass pass;
    pass.tree.folder("was-folder");
    pass.tree.file("a.txt", "twin");
    pass.tree.file("b.txt", "twin");
    pass.sync();
    pass.removeFolder("was-folder");
    // The path is the same but the kind is not, so the cached folder cannot be matched with the
    // file. The result is a creation and a deletion filed under one path.
    pass.tree.file("was-folder", "now a file");
    // Both cached files qualify as the source of the move: the smaller path wins.
    pass.entry("b.txt").setCreationTime(pass.entry("a.txt").getCreationTime());
    // Only c.txt is new while a.txt and b.txt are both missing, so one of them becomes the source
    // and the other, b.txt, remains as a deletion.
    pass.rename("a.txt", "c.txt");
    ASSERT_EQ(::unlink(pass.tree.path("b.txt").c_str()), 0);

    EXPECT_EQ(describe(pass.tree, pass.changes()),
              (std::vector<std::string>{"Deleted b.txt", "Modified c.txt <- a.txt",
                                        "Created was-folder", "Deleted was-folder"}));
}

// A folder deleted and a new one made later that the file system gave the same inode number: the
// new folder was born after the old one, so it is new and the old one deleted; a moved folder
// stays a move.
TEST(LocalChangeBuilder, NewFolderOnTheInodeNumberOfADeletedOneIsNoMove)
{
    Pass pass;
    pass.tree.folder("old");
    pass.tree.file("old/f.txt", "f");
    pass.tree.folder("moved");
    pass.tree.file("moved/g.txt", "g");
    pass.sync();
    pass.removeFolder("old");
    pass.tree.folder("new");
    pass.rename("moved", "moved2");
    struct stat st;
    ASSERT_EQ(::stat(pass.tree.path("new").c_str(), &st), 0);
    // Reuse of an inode number cannot be forced, so the cached entry is given the number of the
    // new folder instead.
    pass.entry("old").getEntry()->setLuid(std::to_string(st.st_ino));
    // The old and the new folder are made almost at once in this test; moving the cached time back
    // by 60 makes the new one clearly the younger.
    pass.entry("old").setCreationTime(pass.entry("old").getCreationTime() - 60);

    // The file in the deleted folder has its own line, whereas moved/g.txt is covered by the move
    // of its folder.
    EXPECT_EQ(describe(pass.tree, pass.changes()),
              (std::vector<std::string>{"Modified moved2 <- moved", "Created new", "Deleted old",
                                        "Deleted old/f.txt"}));
}

TEST(LocalChangeBuilder, EqualSizeAndTimeIsNotAChange)
{
    Pass pass;
    pass.tree.file("same-size.txt", "aaaa");
    pass.sync();
    // Both texts have 4 bytes and the time is restored, so size and time match the cache. The
    // builder relies on those two and does not notice the new content.
    pass.edit("same-size.txt", "bbbb");
    EXPECT_TRUE(pass.changes().empty());
}
