/*
 * Checks how server items get a local path from their chain of parent guids, how those paths
 * follow folders that were moved locally, and how a server list compared with the cache turns into
 * changes. Server and cache entries below the root share one builder and the same defaults, so a
 * test changes just the field it is about. Containers own the items while maps and tests keep raw
 * pointers, so a pointer is taken before its item is moved into a container. Log checks note the
 * log's size, act, then count matches in the added text.
 */
#include "TestEnvironment.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "sync/scan/PathReconstruction.h"
#include "sync/scan/RemoteChangeBuilder.h"
#include "utils/Logging.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Sync;
using Nembrik::DVFolderItemInfo;
using Nembrik::DVSyncItemInfo;
using PathReconstruction::GuidMap;
using PathReconstruction::RemotePathResolver;

namespace {

// Has no trailing slash, so expected paths are written as kRoot + "/A" and the root folder itself
// is exactly this string.
const std::string kRoot = "/home/u/Box";

// Shared by remote() and cached(), so equal arguments give equal fields on both sides and the
// builder sees such a pair as unchanged.
std::unique_ptr<Nembrik::DVSyncableItem> record(ItemType type, const std::string &guid,
                                                const std::string &name, const std::string &parent,
                                                int64_t lastUpdate, const std::string &etag)
{
    std::unique_ptr<Nembrik::DVSyncableItem> entry;
    if (type == ItemType::Dir) {
        auto folder = std::make_unique<DVFolderItemInfo>();
        // Ordinary folders get type 0; remoteRoot() and cachedRoot() set 1 instead.
        folder->setType(0);
        entry = std::move(folder);
    } else {
        auto file = std::make_unique<DVSyncItemInfo>();
        // The etag is stored for files alone; for a folder the argument has no effect on the
        // record.
        file->setRemoteItemEtag(etag);
        entry = std::move(file);
    }
    entry->setGuid(guid);
    entry->setName(name);
    entry->setParentGuid(parent);
    entry->setServerLastUpdate(lastUpdate);
    return entry;
}

std::unique_ptr<RemoteSyncItem> remote(ItemType type, const std::string &guid, const std::string &name,
                                       const std::string &parent, int64_t lastUpdate = 100,
                                       const std::string &etag = "e1")
{
    return std::make_unique<RemoteSyncItem>(type, record(type, guid, name, parent, lastUpdate, etag));
}

std::unique_ptr<CacheSyncItem> cached(ItemType type, const std::string &guid, const std::string &path,
                                      const std::string &parent, int64_t lastUpdate = 100,
                                      const std::string &etag = "e1")
{
    // The name is the last path component: kRoot + "/A/B" gives "B". The root path gets an empty
    // name instead of "Box".
    const std::string name = path == kRoot ? "" : path.substr(path.rfind('/') + 1);
    auto item = std::make_unique<CacheSyncItem>(type, record(type, guid, name, parent, lastUpdate, etag));
    item->setPath(path);
    return item;
}

// Sets no parent guid, so a parent chain ends here. The name "root" must not show up in local
// paths: this folder stands for kRoot.
std::unique_ptr<RemoteSyncItem> remoteRoot(const std::string &guid = "root")
{
    auto entry = std::make_unique<DVFolderItemInfo>();
    entry->setType(1);
    entry->setGuid(guid);
    entry->setName("root");
    entry->setServerLastUpdate(100);
    return std::make_unique<RemoteSyncItem>(ItemType::Dir, std::move(entry));
}

// Carries the same guid, name and last update as remoteRoot(), so the builder tests can expect the
// pair to be pruned as unchanged. The local place comes from setPath, not from the name.
std::unique_ptr<CacheSyncItem> cachedRoot(const std::string &guid = "root")
{
    auto entry = std::make_unique<DVFolderItemInfo>();
    entry->setType(1);
    entry->setGuid(guid);
    entry->setName("root");
    entry->setServerLastUpdate(100);
    auto item = std::make_unique<CacheSyncItem>(ItemType::Dir, std::move(entry));
    item->setPath(kRoot);
    return item;
}

// Counts matches in the log text after offset start, which a test takes from readLog().size() just
// before the step it checks. Lines of earlier steps or tests therefore do not count. The offset
// must not exceed the log's present size, or substr throws.
std::size_t logCount(std::size_t start, const std::string &what)
{
    const std::string text = TestEnvironment::readLog().substr(start);
    std::size_t count = 0;
    // Going on from pos + 1 makes overlapping matches count too, and the loop ends when find
    // returns npos.
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++count;
    return count;
}

/// Records which guids the builder removes from the remote-changes cache.
class RecordingIncomingStore : public IncomingItemsStoreInterface
{
public:
    bool clear() override { return true; }
    bool removeItem(const RemoteSyncItem &item) override
    {
        removed.insert(item.getGuid());
        return true;
    }
    bool removeItems(const std::vector<RemoteSyncItem *> &items) override
    {
        for (const RemoteSyncItem *item : items)
            removed.insert(item->getGuid());
        return true;
    }
    // Reports success without keeping the items; the tests look just at the removals. Likewise
    // getItems returns an empty list.
    bool updateItems(SyncItemMultiList<RemoteSyncItem> &&) override { return true; }
    SyncItemMultiList<RemoteSyncItem> getItems() override { return {}; }
    bool removeFoldersByIds(const std::vector<unsigned int> &) override { return true; }
    bool removeFilesByIds(const std::vector<unsigned int> &) override { return true; }

    // Filled by both removal methods. As a set it drops duplicates and sorts the guids, so tests
    // compare contents without depending on the order of removal.
    std::set<std::string> removed;
};

// --- Path reconstruction ------------------------------------------------------------------------

class RemotePathTest : public ::testing::Test
{
protected:
    /// Server folders A (below the root) and C (below A); cached: root, A, B below A.
    void SetUp() override
    {
        add(remoteRoot());
        add(remote(ItemType::Dir, "A", "A", "root"));
        add(remote(ItemType::Dir, "C", "C", "A"));
        cache.add(cachedRoot());
        cache.add(cached(ItemType::Dir, "A", kRoot + "/A", "root"));
        cache.add(cached(ItemType::Dir, "B", kRoot + "/A/B", "A"));
        // Indexes the cached entries by guid. The map holds plain pointers, so cache must keep the
        // entries alive as long as secondary is in use.
        for (const auto &entry : cache)
            secondary[std::pmr::string(entry.second->getGuid())] = entry.second.get();
    }

    // Keeps the item in owned and, for a folder, also makes it findable by guid. Files are left
    // out of primary because they cannot be a parent. Adding a guid again redirects the map to the
    // new folder, while the old one lives on in owned, so earlier pointers stay valid.
    RemoteSyncItem *add(std::unique_ptr<RemoteSyncItem> item)
    {
        RemoteSyncItem *raw = item.get();
        if (raw->isFolder())
            primary[std::pmr::string(raw->getGuid())] = raw;
        owned.push_back(std::move(item));
        return raw;
    }

    // Builds a resolver for each call, so it works on the maps as they are now. Passing failure
    // lets a test learn why the returned path is empty.
    std::string pathOf(CacheSyncItem &item, RemotePathResolver::Failure *failure = nullptr)
    {
        RemotePathResolver resolver(primary, secondary, kRoot);
        return resolver.resolve(item, failure);
    }

    std::vector<std::unique_ptr<RemoteSyncItem>> owned;
    SyncItemList<CacheSyncItem> cache;
    // Folders from the server and entries from the cache, by guid. A parent is looked for in
    // primary first, then in secondary.
    GuidMap primary, secondary;
};

TEST_F(RemotePathTest, PlacesItemsByTheirParentChainPreferringServerFolders)
{
    // B is in the cache but not yet in the server list, so this first lookup has to fall back to
    // secondary for the parent.
    auto file = remote(ItemType::File, "f", "x.txt", "B");
    // B unchanged on the server: below its cached place.
    EXPECT_EQ(PathReconstruction::getRemoteItemPath(*file, primary, secondary, kRoot), kRoot + "/A/B/x.txt");
    // B moved below C on the server: the file follows it, and the server folders keep their path.
    add(remote(ItemType::Dir, "B", "B", "C"));
    // The chain is now B, C, A, root, with all four taken from the server list. The same file
    // object gives a new answer, so the path found before was not kept as final.
    EXPECT_EQ(PathReconstruction::getRemoteItemPath(*file, primary, secondary, kRoot),
              kRoot + "/A/C/B/x.txt");
    // Resolving the file also stores a path on the server folders passed on the way up, which is
    // why B and C can be asked directly.
    EXPECT_EQ(primary["B"]->getPath(), kRoot + "/A/C/B");
    EXPECT_EQ(primary["C"]->getPath(), kRoot + "/A/C");
    EXPECT_EQ(secondary["B"]->getPath(), kRoot + "/A/B"); // cached items keep theirs
    // The root resolves to kRoot itself, without its name "root" being added.
    EXPECT_EQ(pathOf(*primary["root"]), kRoot);
}

// Every case must give an empty path together with its own failure reason. The cases cover a
// missing parent, chains that come back to a folder already passed, and names that are not a
// single usable path component.
TEST_F(RemotePathTest, HostileChainsAreNeverPlaced)
{
    using Failure = RemotePathResolver::Failure;
    // Each case: folders added to the server list, then a file below the last guid.
    struct Case
    {
        const char *what;
        std::vector<std::vector<std::string>> folders;   // {guid, name, parent}
        std::string fileName;
        std::string fileParent;
        Failure failure;
    };
    // The explicit length of 3 keeps the zero byte and the "b" after it; without it the string
    // would end at "a" and be an ordinary name.
    const std::string nul("a\0b", 3);
    // In the fourth case K itself is fine: the walk goes K, P, Q and then meets P again, so a
    // check that looks just for a return to the starting folder would not end it.
    const std::vector<Case> cases = {
        {"unknown parent", {}, "x", "nowhere", Failure::UnknownParent},
        {"two folders as each other's parent", {{"P", "P", "Q"}, {"Q", "Q", "P"}}, "x", "P", Failure::Cycle},
        {"folder as its own parent", {{"S", "S", "S"}}, "x", "S", Failure::Cycle},
        {"cycle above a sound folder", {{"P", "P", "Q"}, {"Q", "Q", "P"}, {"K", "K", "P"}}, "x", "K", Failure::Cycle},
        {"dot-dot folder", {{"D", "..", "A"}}, "x", "D", Failure::UnsafeName},
        {"dot folder", {{"D", ".", "A"}}, "x", "D", Failure::UnsafeName},
        {"slash in folder name", {{"D", "../../etc", "A"}}, "x", "D", Failure::UnsafeName},
        {"empty folder name", {{"D", "", "A"}}, "x", "D", Failure::UnsafeName},
        {"dot-dot file", {}, "..", "A", Failure::UnsafeName},
        {"slash in file name", {}, "a/b", "A", Failure::UnsafeName},
        {"NUL in file name", {}, nul, "A", Failure::UnsafeName},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Puts new root, A and C items into primary, so a path stored on the old ones during an
        // earlier case no longer matters. Guids such as P and D are overwritten by the cases that
        // use them.
        SetUp(); // fresh maps
        for (const auto &f : c.folders)
            add(remote(ItemType::Dir, f[0], f[1], f[2]));
        auto file = remote(ItemType::File, "f", c.fileName, c.fileParent);
        // Starts as None, so the comparison below passes only if the resolver wrote the reason.
        Failure failure = Failure::None;
        EXPECT_EQ(pathOf(*file, &failure), "");
        EXPECT_EQ(failure, c.failure);
        // The free function reports no reason but must refuse the same items.
        EXPECT_EQ(PathReconstruction::getRemoteItemPath(*file, primary, secondary, kRoot), "");
    }
    setLogDebugEnabled(true); // the line is a Debug line
    const std::size_t start = TestEnvironment::readLog().size();
    auto orphan = remote(ItemType::File, "o", "x", "nowhere");
    EXPECT_EQ(pathOf(*orphan), "");
    // The guid in the message is that of the missing parent, "nowhere", not that of the item, "o".
    EXPECT_EQ(logCount(start, "Cannot get parent item for item with guid: nowhere"), 1u);
}

// These cached items have no parent guid but already carry a path, so the answer rests on that
// path: it is returned when it lies inside the root and refused otherwise.
TEST_F(RemotePathTest, OwnPathOutsideTheRootIsRefused)
{
    auto stray = cached(ItemType::Dir, "Z", "/etc", "");
    EXPECT_EQ(pathOf(*stray), "");
    auto inside = cached(ItemType::Dir, "Y", kRoot + "/Y", "");
    EXPECT_EQ(pathOf(*inside), kRoot + "/Y");
    // The path is /home/u/Box2/W, which begins with the text of kRoot but lies in a sibling
    // folder. A plain prefix comparison would accept it; the match has to end at a "/".
    auto sibling = cached(ItemType::Dir, "W", kRoot + "2/W", "");
    EXPECT_EQ(pathOf(*sibling), "");
}

TEST_F(RemotePathTest, DeepChainsEndWithoutRecursion)
{
    // 1,000 levels fit in a path; 50,000 do not and are refused, without a deep call stack.
    std::string parent = "A";
    // Grows by "/n", two characters a level, in step with the chain of folders.
    std::string expected = kRoot + "/A";
    for (int i = 0; i < 50000; ++i) {
        const std::string guid = "d" + std::to_string(i);
        add(remote(ItemType::Dir, guid, "n", parent));
        parent = guid;
        expected += "/n";
        // At i = 999 the chain has 1,000 added levels. The expected path is 11 + 2 + 2,000 + 2 =
        // 2,015 characters long and is still accepted.
        if (i == 999) {
            auto file = remote(ItemType::File, "f", "x", parent);
            EXPECT_EQ(pathOf(*file), expected + "/x");
        }
    }
    // With 50,000 levels the full path would take 100,015 characters. The reason must be
    // PathTooLong, which shows that the walk ended by its length limit and was not taken for a
    // cycle.
    auto file = remote(ItemType::File, "f", "x", parent);
    RemotePathResolver::Failure failure = RemotePathResolver::Failure::None;
    EXPECT_EQ(pathOf(*file, &failure), "");
    EXPECT_EQ(failure, RemotePathResolver::Failure::PathTooLong);
}

// --- Change chains and moved folders ---------------------------------------------------------

std::unique_ptr<ChangeSyncItem> localChange(ChangeType type, const std::string &path,
                                            std::unique_ptr<CacheSyncItem> cache, ItemType kind)
{
    // The local item holds the new path and the cache entry, if there is one, the old place. A
    // null cache stands for something created locally, which has no earlier place.
    auto local = std::make_unique<LocalSyncItem>(kind);
    local->setPath(path);
    // For a path without "/" rfind gives npos, and npos + 1 wraps to 0, so the whole text becomes
    // the name.
    local->setName(path.substr(path.rfind('/') + 1));
    auto change = std::make_unique<ChangeSyncItem>(kind, std::move(local), std::move(cache));
    change->setChangeKind({type, ChangeLocation::Local});
    return change;
}

// D was moved into E locally while f.txt inside D changed on the server. The remote change still
// has the old path, and the rebuild has to carry it to /E/D/f.txt.
TEST(PathReconstructionTest, RemoteChangeBelowLocallyMovedFolderFollowsIt)
{
    SyncItemList<CacheSyncItem> cache;
    cache.add(cachedRoot());
    cache.add(cached(ItemType::Dir, "gD", kRoot + "/D", "root"));
    cache.add(cached(ItemType::Dir, "gE", kRoot + "/E", "root"));
    cache.add(cached(ItemType::File, "gF", kRoot + "/D/f.txt", "gD"));

    SyncItemMultiList<ChangeSyncItem> localChanges, remoteChanges;
    auto moved = localChange(ChangeType::Modified, kRoot + "/E/D",
                             cached(ItemType::Dir, "gD", kRoot + "/D", "root"), ItemType::Dir);
    // Taken before the list takes ownership, because moved is null afterwards.
    ChangeSyncItem *movedFolder = moved.get();
    localChanges.add(std::move(moved));

    auto file = remote(ItemType::File, "gF", "f.txt", "gD", 200);
    // The path is set to the place below the old D on purpose; it is what the rebuild must
    // correct.
    file->setPath(kRoot + "/D/f.txt");
    auto fileChange = std::make_unique<ChangeSyncItem>(ItemType::File, std::move(file),
                                                       cached(ItemType::File, "gF", kRoot + "/D/f.txt", "gD"));
    fileChange->setChangeKind({ChangeType::Modified, ChangeLocation::Remote});
    ChangeSyncItem *remoteFile = fileChange.get();
    remoteChanges.add(std::move(fileChange));

    // The moved folder goes in the first list and the second is empty. The cache still describes D
    // at its old place, so the new parent can only come from the local change.
    PathReconstruction::rebuildPathesForChangeItems({movedFolder}, {}, localChanges, remoteChanges, cache, kRoot);
    EXPECT_EQ(movedFolder->getPath(), kRoot + "/E/D");
    EXPECT_EQ(remoteFile->getPath(), kRoot + "/E/D/f.txt");
    // A remote change whose path was rebuilt is also marked as processed.
    EXPECT_TRUE(remoteFile->isProcessed());

    // E moved into D at the same time: D would lie below itself.
    auto eMoved = localChange(ChangeType::Modified, kRoot + "/E/D/E",
                              cached(ItemType::Dir, "gE", kRoot + "/E", "root"), ItemType::Dir);
    ChangeSyncItem *eFolder = eMoved.get();
    localChanges.add(std::move(eMoved));
    localChanges.add(localChange(ChangeType::Modified, kRoot + "/E/D",
                                 cached(ItemType::Dir, "gD", kRoot + "/D", "root"), ItemType::Dir));
    const std::size_t start = TestEnvironment::readLog().size();
    // Walking up from E's new path /E/D/E first meets D's change at /E/D and then /E, which is gE
    // again, so the move is a circle and is logged once.
    EXPECT_TRUE(PathReconstruction::hasCircularMove(*eFolder, {eFolder}, localChanges, cache));
    EXPECT_EQ(logCount(start, "Circular folder move detected, folder with guid: gE"), 1u);
    // The chain of D is E and then the root. It does not contain the file change given as the
    // moved item, so no circle is reported.
    EXPECT_FALSE(PathReconstruction::hasCircularMove(*movedFolder, {remoteFile}, remoteChanges, cache));

    // Folders that stand in each other's chains: flattening ends.
    PathReconstruction::MovedFolderTable table{
        {eFolder, {{"D", "gD"}, {kRoot, "root"}}}, {movedFolder, {{"E", "gE"}, {kRoot, "root"}}}};
    EXPECT_FALSE(PathReconstruction::flattenSegments(table[0], table).empty());
}

// Local moves of D into E and of E into D in one pass (a circle that no disk can hold): the
// chains never reach the root, and neither the folders nor what lies below them get a path.
TEST(PathReconstructionTest, RebuiltPathOutsideTheRootIsRefused)
{
    SyncItemList<CacheSyncItem> cache;
    cache.add(cachedRoot());
    cache.add(cached(ItemType::Dir, "gD", kRoot + "/D", "root"));
    cache.add(cached(ItemType::Dir, "gE", kRoot + "/E", "root"));
    SyncItemMultiList<ChangeSyncItem> localChanges, remoteChanges;
    auto d = localChange(ChangeType::Modified, kRoot + "/E/D", cached(ItemType::Dir, "gD", kRoot + "/D", "root"),
                         ItemType::Dir);
    auto e = localChange(ChangeType::Modified, kRoot + "/E/D/E", cached(ItemType::Dir, "gE", kRoot + "/E", "root"),
                         ItemType::Dir);
    // Collected before the changes go into the list. D and E are no longer in the list after the
    // rebuild, so the test does not use these pointers again.
    const std::vector<ChangeSyncItem *> moves{d.get(), e.get()};
    localChanges.add(std::move(d));
    localChanges.add(std::move(e));
    localChanges.add(localChange(ChangeType::Created, kRoot + "/E/D/E/new.txt", nullptr, ItemType::File));
    // Lies directly in the root and has nothing to do with the circle, so it must survive the
    // rebuild.
    localChanges.add(localChange(ChangeType::Created, kRoot + "/other.txt", nullptr, ItemType::File));

    const std::size_t start = TestEnvironment::readLog().size();
    // The result is the number of refused changes: D, E and new.txt, which lies below both. They
    // are taken out of localChanges and each one logs a line, hence the same 3 further down.
    EXPECT_EQ(PathReconstruction::rebuildPathesForChangeItems(moves, {}, localChanges, remoteChanges, cache, kRoot),
              3u);

    ASSERT_EQ(localChanges.size(), 1u);
    EXPECT_EQ(localChanges.getAllItems().front()->getPath(), kRoot + "/other.txt");
    EXPECT_EQ(logCount(start, "is not inside the root folder"), 3u);
}

TEST(PathReconstructionTest, ChainOfPathWithoutParentIsEmpty)
{
    SyncItemList<CacheSyncItem> cache;
    SyncItemMultiList<ChangeSyncItem> changes;
    auto change = localChange(ChangeType::Created, "x", nullptr, ItemType::File);
    // A path without "/" has no parent part to cut off. The chain must come back empty instead of
    // looking up the same path again and again.
    change->setPath("nofolder");
    const std::size_t start = TestEnvironment::readLog().size();
    EXPECT_TRUE(PathReconstruction::getItemsParentGuid(*change, changes, cache).empty());
    EXPECT_EQ(logCount(start, ": Parent path is same as item path, is it drive root? nofolder"), 1u);
    // Segments run from the item up to the root, so they are joined in reverse: c, b, /a becomes
    // /a/b/c. The root segment brings the leading slash itself.
    EXPECT_EQ(PathReconstruction::joinSegments({{"c", "1"}, {"b", "2"}, {"/a", "3"}}), "/a/b/c");
    EXPECT_EQ(PathReconstruction::joinSegments({}), "");
}

// --- Remote change builder ---------------------------------------------------------------------

class RemoteChangeBuilderTest : public ::testing::Test
{
protected:
    // The cache knows the root, folder A and file f; the server list starts with just the root. A
    // test adds the server items it needs, and parents missing from that list are found in the
    // cache.
    void SetUp() override
    {
        cache.add(cachedRoot());
        cache.add(cached(ItemType::Dir, "A", kRoot + "/A", "root"));
        cache.add(cached(ItemType::File, "f", kRoot + "/A/f.txt", "A", 100, "e1"));
        server.add(remoteRoot());
    }

    // The builder gets a pointer to the recording store, so after this call store.removed shows
    // which guids it dropped from the store.
    SyncItemMultiList<ChangeSyncItem> build()
    {
        RemoteChangeBuilder builder(kRoot, &store);
        return builder.build(server, cache);
    }

    /// The only change of the list, or null.
    static ChangeSyncItem *only(const SyncItemMultiList<ChangeSyncItem> &changes)
    {
        // The pointer belongs to the list, so the caller must keep the list in a variable while
        // using it.
        return changes.size() == 1 ? changes.begin()->second.get() : nullptr;
    }

    SyncItemList<CacheSyncItem> cache;
    SyncItemMultiList<RemoteSyncItem> server;
    RecordingIncomingStore store;
};

// Compares one server file with its cached entry, changing one aspect at a time. A last update
// that differs by 1 still counts as equal, while 2 makes it Modified. A cached last update of 0
// counts as changed even when the server also says 0.
TEST_F(RemoteChangeBuilderTest, ClassifiesAgainstTheCacheEntry)
{
    struct Case
    {
        const char *what;
        std::string name;
        std::string parent;
        int64_t lastUpdate;
        std::string etag;
        int64_t cachedLastUpdate;
        ChangeType expected;   // NotChanged: pruned
        std::string path;
    };
    const std::vector<Case> cases = {
        {"equal fields", "f.txt", "A", 100, "e1", 100, ChangeType::NotChanged, ""},
        {"last update off by one", "f.txt", "A", 101, "e1", 100, ChangeType::NotChanged, ""},
        {"last update off by two", "f.txt", "A", 102, "e1", 100, ChangeType::Modified, "/A/f.txt"},
        {"cached last update 0", "f.txt", "A", 0, "e1", 0, ChangeType::Modified, "/A/f.txt"},
        {"other etag", "f.txt", "A", 100, "e2", 100, ChangeType::Modified, "/A/f.txt"},
        {"renamed", "g.txt", "A", 100, "e1", 100, ChangeType::Modified, "/A/g.txt"},
        {"moved to the root", "f.txt", "root", 100, "e1", 100, ChangeType::Modified, "/f.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Adds f again under the same path with the case's own cached time: 0 in one case, 100 in
        // the others.
        cache.add(cached(ItemType::File, "f", kRoot + "/A/f.txt", "A", c.cachedLastUpdate, "e1"));
        // This drops the server root as well. The parents "A" and "root" are then found in the
        // cache, and store.removed can hold nothing but "f".
        server.clear();
        store.removed.clear();
        server.add(remote(ItemType::File, "f", c.name, c.parent, c.lastUpdate, c.etag));
        const auto changes = build();
        if (c.expected == ChangeType::NotChanged) {
            EXPECT_TRUE(changes.empty());
            // A pruned item makes no change, and its guid is removed from the store.
            EXPECT_EQ(store.removed, std::set<std::string>{"f"});
            continue;
        }
        ChangeSyncItem *change = only(changes);
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(change->getChangeKind(), (ChangeKind{c.expected, ChangeLocation::Remote}));
        EXPECT_EQ(change->getPath(), kRoot + c.path);
        // The list is keyed by the full local path, so the key must agree with the path of the
        // change.
        EXPECT_EQ(changes.begin()->first, kRoot + c.path);
        EXPECT_EQ(change->getParentGuid(), c.parent);
        EXPECT_NE(change->getCacheItem(), nullptr);
        // An item that did become a change must stay in the store.
        EXPECT_TRUE(store.removed.empty());
    }
}

TEST_F(RemoteChangeBuilderTest, FolderWithOtherEtagOnlyIsPrunedAndNewItemsAreCreated)
{
    // Agrees with the cached A in name, parent and last update, so it is pruned together with the
    // root.
    server.add(remote(ItemType::Dir, "A", "A", "root", 100, "other"));
    server.add(remote(ItemType::Dir, "N", "New", "A"));
    // Its parent N is new too, so the path has to come from the server list. It uses the folder's
    // name "New", not its guid.
    server.add(remote(ItemType::File, "n", "n.txt", "N"));
    // The guid is cached, but for a file. A cache entry of the other type is no match, so this
    // counts as a new folder without a cache item.
    server.add(remote(ItemType::Dir, "f", "f-as-folder", "A")); // a cached file's guid
    const std::size_t start = TestEnvironment::readLog().size();
    const auto changes = build();
    std::set<std::string> created;
    for (const ChangeSyncItem *change : changes.getAllItems()) {
        EXPECT_EQ(change->getChangeType(), ChangeType::Created) << change->getPath();
        EXPECT_EQ(change->getCacheItem(), nullptr);
        created.insert(change->getPath());
    }
    EXPECT_EQ(created, (std::set<std::string>{kRoot + "/A/New", kRoot + "/A/New/n.txt",
                                              kRoot + "/A/f-as-folder"}));
    EXPECT_EQ(store.removed, (std::set<std::string>{"root", "A"}));
    // Pruned guids are gathered and logged in a single line, not in one line per item.
    EXPECT_EQ(logCount(start, "Pruning 2 items: [root, A] because last server update is equal"), 1u);
}

TEST_F(RemoteChangeBuilderTest, DeletionsAndItemsThatCannotBePlaced)
{
    // Makes a deleted server item that has just a type and a guid, with no name, parent or path.
    // Whatever the change needs beyond that must come from the cache.
    auto placeholder = [](ItemType type, const std::string &guid) {
        auto item = std::make_unique<RemoteSyncItem>(type, guid);
        item->setDeleted(true);
        return item;
    };
    server.add(placeholder(ItemType::File, "f"));       // cached: Deleted
    server.add(placeholder(ItemType::File, "A"));       // cached only as a folder: ignored
    server.add(placeholder(ItemType::Dir, "gone"));     // unknown: ignored
    cache.add(cached(ItemType::File, "g", kRoot + "/A/g.txt", "A"));
    server.add(remote(ItemType::File, "g", "g.txt", "elsewhere")); // cached, unplaceable: Deleted
    server.add(remote(ItemType::File, "h", "h.txt", "elsewhere")); // uncached, unplaceable: dropped
    server.add(remote(ItemType::File, "e", "", "A"));              // no name: stays in the cache
    const std::size_t start = TestEnvironment::readLog().size();
    const auto changes = build();

    std::map<std::string, const ChangeSyncItem *> byGuid;
    for (const ChangeSyncItem *change : changes.getAllItems())
        byGuid[change->getGuid()] = change;
    // Asserted first because operator[] on the map would quietly add a null entry for a missing
    // guid.
    ASSERT_EQ(byGuid.size(), 2u);
    EXPECT_EQ(byGuid["f"]->getChangeKind(), (ChangeKind{ChangeType::Deleted, ChangeLocation::Remote}));
    EXPECT_EQ(byGuid["f"]->getPath(), kRoot + "/A/f.txt");
    // Path and name were filled in from the cached entry, while the parent guid stays empty as in
    // the placeholder.
    EXPECT_EQ(byGuid["f"]->getRemoteItem()->getName(), "f.txt");
    EXPECT_EQ(byGuid["f"]->getParentGuid(), "");
    EXPECT_EQ(byGuid["g"]->getChangeType(), ChangeType::Deleted);
    EXPECT_EQ(byGuid["g"]->getPath(), kRoot + "/A/g.txt");
    // The root is pruned, the deletions of A and gone are ignored, and h is dropped. f and g
    // became changes, and e is kept although it made none.
    EXPECT_EQ(store.removed, (std::set<std::string>{"root", "A", "gone", "h"}));
    EXPECT_EQ(logCount(start, "Ignore delete of 2 items: [A, gone] because they not found in cache"), 1u);
    EXPECT_EQ(logCount(start, "Skipping 1 items - local path cannot be reconstructed. [(h : "), 1u);
    EXPECT_EQ(logCount(start, "Skipping item - name is empty. GUID: e"), 1u);
}

TEST_F(RemoteChangeBuilderTest, HostileItemsMakeNoChangeAndStayInTheCache)
{
    // A cached file whose folder now loops on the server, and new items below unsafe names.
    server.add(remote(ItemType::Dir, "A", "A", "L"));
    server.add(remote(ItemType::Dir, "L", "L", "A"));
    server.add(remote(ItemType::Dir, "U", "..", "root"));
    server.add(remote(ItemType::File, "u", "passwd", "U"));
    server.add(remote(ItemType::File, "s", "a/b", "root"));
    server.add(remote(ItemType::File, "f", "f.txt", "A", 200));
    const std::size_t start = TestEnvironment::readLog().size();
    const auto changes = build();
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(store.removed, std::set<std::string>{"root"});
    // The six are A and L in the loop, U named "..", u below it, s with a slash in its name, and f
    // below A. None of them is removed from the store; just the unchanged root is.
    EXPECT_EQ(logCount(start, "Sync::RemoteChangeBuilder::build: refusing 6 server items"), 1u);
}

TEST_F(RemoteChangeBuilderTest, NamesTheLocalScanSkipsOnlyRecordAnExclusion)
{
    struct Case
    {
        ItemType type;
        std::string name;
        std::string parent;
        bool excluded;
    };
    // Excluded by its own name and also the parent of HEAD, which has an ordinary name and is
    // excluded through this folder.
    server.add(remote(ItemType::Dir, "G", ".git", "root"));
    // Pairs that show the limits of the rules: a dot counts at the start of a name but not inside
    // "a.b", and the system folder name matches in another letter case for a folder but not for a
    // file.
    const std::vector<Case> cases = {
        {ItemType::File, ".config", "root", true},
        {ItemType::File, "Xsyncmetadata", "root", true},
        {ItemType::File, "xx.syncmetadata", "root", false},
        {ItemType::Dir, "system volume information", "root", true},
        {ItemType::File, "System Volume Information", "root", false},
        {ItemType::File, "HEAD", "G", true},   // below an excluded folder
        {ItemType::File, "a.b", "root", false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        server.add(remote(cases[i].type, "c" + std::to_string(i), cases[i].name, cases[i].parent));
    const auto changes = build();
    std::map<std::string, const ChangeSyncItem *> byGuid;
    for (const ChangeSyncItem *change : changes.getAllItems())
        byGuid[change->getGuid()] = change;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const ChangeSyncItem *change = byGuid["c" + std::to_string(i)];
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(change->getChangeType(), ChangeType::Created);
        // An excluded item is still reported as Created; the flag and the target status tell it
        // apart from one that would be synced.
        EXPECT_EQ(change->isSelectiveSyncChange(), cases[i].excluded);
        if (cases[i].excluded)
            EXPECT_EQ(change->getTargetStatus(), Nembrik::EItemInfoStatus::Excluded);
    }
    ASSERT_NE(byGuid["G"], nullptr);
    EXPECT_TRUE(byGuid["G"]->isSelectiveSyncChange());
}

} // namespace
