#include "TestEnvironment.h"

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "sync/items/ChangeSyncItem.h"
#include "utils/LogUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

using namespace Sync;
using Nembrik::DVSyncItemInfo;

namespace {

// The start value is the log's length taken earlier in the test, which keeps lines logged by
// previous tests out of the count.
std::size_t logCountSince(std::size_t start, const std::string &what)
{
    return TestEnvironment::logCount(start, what);
}

// The name is whatever follows the last slash: "/r/a.txt" gives "a.txt". For a path without a
// slash, rfind returns npos, adding 1 wraps to 0, and the whole path becomes the name.
std::unique_ptr<DVSyncItemInfo> record(const std::string &path, const std::string &guid)
{
    auto entry = std::make_unique<DVSyncItemInfo>();
    entry->setLocalItemPath(path);
    entry->setName(path.substr(path.rfind('/') + 1));
    entry->setGuid(guid);
    return entry;
}

// The size of 30 differs from the 20 of remote items and the 10 of local ones, so getSize on a
// change tells which source answered.
std::unique_ptr<CacheSyncItem> cacheItem(const std::string &path, const std::string &guid,
                                         const std::string &parentGuid = "p")
{
    auto entry = record(path, guid);
    entry->setParentGuid(parentGuid);
    entry->setSize(30);
    return std::make_unique<CacheSyncItem>(ItemType::File, std::move(entry));
}

// No parent guid is set here; a test that needs one sets it on the record or on the change.
std::unique_ptr<RemoteSyncItem> remoteItem(const std::string &path, const std::string &guid)
{
    auto entry = record(path, guid);
    entry->setSize(20);
    return std::make_unique<RemoteSyncItem>(ItemType::File, std::move(entry));
}

// The path need not exist, because the name and size are set by hand and not read from a file.
std::unique_ptr<LocalSyncItem> localItem(const std::string &path)
{
    auto item = std::make_unique<LocalSyncItem>(ItemType::File);
    item->setPath(path);
    item->setName(path.substr(path.rfind('/') + 1));
    item->setSize(10);
    return item;
}

TEST(ChangeSyncItem, NewChangeHasDefinedDefaults)
{
    // The pointers are typed because the constructor is overloaded for a local or a remote first
    // item; a bare nullptr would not tell the two apart.
    ChangeSyncItem change(ItemType::File, std::unique_ptr<LocalSyncItem>(),
                          std::unique_ptr<CacheSyncItem>());
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(change.getChangeKind(), (ChangeKind {ChangeType::NotDefined, ChangeLocation::Local}));
    EXPECT_EQ(change.getTargetStatus(), Nembrik::EItemInfoStatus::Pending);
    EXPECT_FALSE(change.isProcessed());
    EXPECT_FALSE(change.isSelectiveSyncChange());
    EXPECT_EQ(change.getPath(), "");
    EXPECT_EQ(change.getName(), "");
    EXPECT_EQ(change.getGuid(), "");
    EXPECT_EQ(change.getSize(), 0);
    EXPECT_EQ(change.getCacheItemId(), 0);
    EXPECT_EQ(change.getCacheEntry(), nullptr);
}

TEST(ChangeSyncItem, DerivedValuesTakeTheFirstSourcePresent)
{
    // Path, name and size come from the local item before the cache item. The local item offers no
    // guid, so that one falls through to the cache item's "cg".
    ChangeSyncItem local(ItemType::File, localItem("/r/local"), cacheItem("/r/cache", "cg"));
    EXPECT_EQ(local.getPath(), "/r/local");
    EXPECT_EQ(local.getName(), "local");
    EXPECT_EQ(local.getGuid(), "cg");
    EXPECT_EQ(local.getSize(), 10);
    // A path set on the change itself outranks the paths of all the items it holds.
    local.setPath("/r/rebuilt");
    EXPECT_EQ(local.getPath(), "/r/rebuilt");

    // A remote item that is not deleted also goes before the cache item, and unlike a local item
    // it supplies the guid as well.
    ChangeSyncItem remote(ItemType::File, remoteItem("/r/remote", "rg"),
                          cacheItem("/r/cache", "cg"));
    EXPECT_EQ(remote.getPath(), "/r/remote");
    EXPECT_EQ(remote.getGuid(), "rg");
    EXPECT_EQ(remote.getSize(), 20);
    EXPECT_EQ(remote.getName(), "remote");

    // A deleted placeholder yields to the cache item's path, but still gives its guid.
    auto placeholder = std::make_unique<RemoteSyncItem>(ItemType::File, std::string("rg"));
    placeholder->setDeleted(true);
    ChangeSyncItem deleted(ItemType::File, std::move(placeholder), cacheItem("/r/cache", "cg"));
    EXPECT_EQ(deleted.getPath(), "/r/cache");
    EXPECT_EQ(deleted.getGuid(), "rg");

    // A local item attached later takes over at once: the path is worked out when asked for, not
    // fixed at construction.
    deleted.setLocalItem(localItem("/r/new"));
    EXPECT_EQ(deleted.getPath(), "/r/new");
}

TEST(ChangeSyncItem, CloneIsDeepAndNotProcessed)
{
    // All three items and every flag checked below are given values other than their defaults, so
    // a field that clone forgot would show up.
    ChangeSyncItem change(ItemType::File, remoteItem("/r/a", "rg"), cacheItem("/r/a", "cg"));
    change.setLocalItem(localItem("/r/a"));
    change.setChangeKind({ChangeType::Disabled, ChangeLocation::Remote});
    change.setProcessed(true);
    change.setSelectiveSyncChange(true);
    change.setTargetStatus(Nembrik::EItemInfoStatus::Disabled);
    change.setParentGuid("pg");
    change.setPath("/r/b");
    change.getRemoteItem()->setDeleted(true);

    std::unique_ptr<ChangeSyncItem> copy = change.clone();
    // The processed flag is the one value here that clone does not carry over; the copy counts as
    // work still to do.
    EXPECT_FALSE(copy->isProcessed());
    EXPECT_TRUE(copy->isSelectiveSyncChange());
    EXPECT_EQ(copy->getTargetStatus(), Nembrik::EItemInfoStatus::Disabled);
    EXPECT_EQ(copy->getChangeKind(), (ChangeKind {ChangeType::Disabled, ChangeLocation::Remote}));
    EXPECT_EQ(copy->getParentGuid(), "pg");
    EXPECT_EQ(copy->getPath(), "/r/b");
    ASSERT_NE(copy->getLocalItem(), nullptr);
    ASSERT_NE(copy->getRemoteItem(), nullptr);
    EXPECT_TRUE(copy->getRemoteItem()->isDeleted());
    // Different addresses show that the copy has its own records, so changing or destroying one
    // change leaves the other intact.
    EXPECT_NE(copy->getRemoteEntry(), change.getRemoteEntry());
    EXPECT_NE(copy->getCacheEntry(), change.getCacheEntry());
    EXPECT_NE(copy->getLocalItem(), change.getLocalItem());
}

TEST(ChangeSyncItem, ParentGuidFollowsTheRemoteItemUntilOneIsSet)
{
    auto remote = remoteItem("/r/a", "rg");
    // The parent guid is put on the remote record before the change takes ownership of it.
    remote->getEntry()->setParentGuid("server-parent");
    ChangeSyncItem change(ItemType::File, std::move(remote), std::unique_ptr<CacheSyncItem>());
    change.setPath("/r/moved");   // the rebuilt path shares the parent guid's storage
    change.followRemoteParentGuid();
    EXPECT_EQ(change.getParentGuid(), "server-parent");
    // After followRemoteParentGuid the change reads the guid from the record at each call, so this
    // later edit is seen without following again, by a clone too.
    change.getRemoteEntry()->setParentGuid("moved-parent");
    EXPECT_EQ(change.getParentGuid(), "moved-parent");
    EXPECT_EQ(change.clone()->getParentGuid(), "moved-parent");

    // Setting an empty guid counts as setting one: it ends the following and gives "", rather than
    // falling back to "moved-parent". The rebuilt path must survive this, as both share storage.
    change.setParentGuid(std::string());
    EXPECT_EQ(change.getParentGuid(), "");
    EXPECT_EQ(change.clone()->getParentGuid(), "");
    EXPECT_EQ(change.getPath(), "/r/moved");
}

TEST(ChangeSyncItem, PrintsTheLogForm)
{
    // The setter returns the former value, which is kept so the process-wide setting can be
    // restored for the tests that run afterwards.
    const bool previous = Nembrik::LogUtils::setObfuscationEnabled(false);
    // With no remote item, both the guid and the path in the printed form come from the cache
    // item.
    ChangeSyncItem change(ItemType::Dir, std::unique_ptr<RemoteSyncItem>(),
                          cacheItem("/r/d", "g7"));
    change.setChangeKind({ChangeType::ReDownload, ChangeLocation::Local});
    std::ostringstream out;
    out << change;
    EXPECT_EQ(out.str(), "{ ReDownload Local DIR (g7: /r/d)}");
    Nembrik::LogUtils::setObfuscationEnabled(true);
    std::ostringstream hashed;
    hashed << change;
    EXPECT_EQ(hashed.str().find("/r/d"), std::string::npos);
    Nembrik::LogUtils::setObfuscationEnabled(previous);

    // A value outside the enumeration prints nothing instead of failing, so only the separator
    // stands before the second name.
    std::ostringstream outOfRange;
    outOfRange << static_cast<ChangeType>(10) << "|" << ChangeType::ModifiedDisabled;
    EXPECT_EQ(outOfRange.str(), "|ModifiedDisabled");
}

TEST(ChangeItemUtils, CreateItemCopiesItemsAndTakesTheCacheType)
{
    // The log length is taken before the call so that exactly one message can be tied to it.
    const std::size_t start = TestEnvironment::readLog().size();
    EXPECT_EQ(ChangeItemUtils::createItem(ChangeType::Created, nullptr, nullptr), nullptr);
    EXPECT_EQ(logCountSince(start, "cannot create change items: local and cache item are null"),
              1u);

    // createItem gets no type argument, so a folder record in a folder item is needed to show that
    // the change takes its type from the cache item.
    auto folderEntry = std::make_unique<Nembrik::DVFolderItemInfo>();
    folderEntry->setParentGuid("parent");
    folderEntry->setLocalItemPath("/r/x");
    CacheSyncItem cached(ItemType::Dir, std::move(folderEntry));
    std::unique_ptr<ChangeSyncItem> deleted =
        ChangeItemUtils::createItem(ChangeType::Deleted, nullptr, &cached);
    ASSERT_NE(deleted, nullptr);
    EXPECT_TRUE(deleted->isFolder());
    EXPECT_EQ(deleted->getLocalItem(), nullptr);
    EXPECT_EQ(deleted->getParentGuid(), "parent");
    EXPECT_EQ(deleted->getChangeKind(), (ChangeKind {ChangeType::Deleted, ChangeLocation::Local}));
    // The caller keeps its cache item, here a local variable, and the change works on a separate
    // record; the same holds for the local item below.
    EXPECT_NE(deleted->getCacheEntry(), cached.getEntry());

    // Without a cache item there is no known parent, so the guid stays empty, and the type comes
    // from the local item.
    auto local = localItem("/r/new");
    std::unique_ptr<ChangeSyncItem> created =
        ChangeItemUtils::createItem(ChangeType::Created, local.get(), nullptr);
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->isFile());
    EXPECT_EQ(created->getParentGuid(), "");
    EXPECT_NE(created->getLocalItem(), local.get());
    EXPECT_EQ(created->getPath(), "/r/new");
}

TEST(ChangeItemUtils, ReDownloadHasRemoteAndCacheItemsButIsLocal)
{
    // Only a cache item goes in. The change gets a remote item built from it, with a record of its
    // own, so a later edit to one side does not alter the other.
    std::unique_ptr<CacheSyncItem> cached = cacheItem("/r/f", "g", "pg");
    std::unique_ptr<ChangeSyncItem> change = ChangeItemUtils::createReDownloadItem(*cached);
    // The location is Local even though a remote item is present, so code must take the direction
    // from the change kind and not from which items exist.
    EXPECT_EQ(change->getChangeKind(),
              (ChangeKind {ChangeType::ReDownload, ChangeLocation::Local}));
    ASSERT_NE(change->getRemoteItem(), nullptr);
    ASSERT_NE(change->getCacheItem(), nullptr);
    EXPECT_FALSE(change->getRemoteItem()->isDeleted());
    EXPECT_NE(change->getRemoteEntry(), change->getCacheEntry());
    EXPECT_NE(change->getRemoteSyncItemInfo(), nullptr);
    EXPECT_EQ(change->getParentGuid(), "pg");
    EXPECT_EQ(change->getPath(), "/r/f");
}

TEST(SyncItemUtils, MovesCompareBytesExactly)
{
    // Equal paths mean no move. A difference in letter case alone, "A.txt" against "a.txt", does
    // count, since the comparison does not fold case.
    ChangeSyncItem sameName(ItemType::File, localItem("/r/a.txt"), cacheItem("/r/a.txt", "g"));
    EXPECT_FALSE(SyncItemUtils::isLocallyMoved(sameName));
    ChangeSyncItem caseOnly(ItemType::File, localItem("/r/A.txt"), cacheItem("/r/a.txt", "g"));
    EXPECT_TRUE(SyncItemUtils::isLocallyMoved(caseOnly));

    const std::size_t start = TestEnvironment::readLog().size();
    // Both checks need a cache item to compare with. Without one each answers false and logs a
    // message, which makes two.
    ChangeSyncItem noCache(ItemType::File, localItem("/r/a"), std::unique_ptr<CacheSyncItem>());
    EXPECT_FALSE(SyncItemUtils::isLocallyMoved(noCache));
    EXPECT_FALSE(SyncItemUtils::isRemotelyMoved(noCache));
    EXPECT_EQ(logCountSince(start, "wrong intput parameters"), 2u);

    // A remote move is decided by the parent guid: "p" against the cached "p" is no move, "other"
    // is one.
    ChangeSyncItem remote(ItemType::File, remoteItem("/r/a.txt", "g"),
                          cacheItem("/r/a.txt", "g", "p"));
    remote.setParentGuid("p");
    EXPECT_FALSE(SyncItemUtils::isRemotelyMoved(remote));
    remote.setParentGuid("other");
    EXPECT_TRUE(SyncItemUtils::isRemotelyMoved(remote));
    remote.setParentGuid("p");
    remote.setPath("/r/b/a.txt"); // re-keyed below a folder moved on this side
    EXPECT_FALSE(SyncItemUtils::isRemotelyMoved(remote));
}

TEST(SyncItemUtils, MetadataOnlyAndUnvalidatedChanges)
{
    // Each row gives the validation status on both sides and the remote etag; the cached etag is
    // "e1" throughout.
    struct Row
    {
        const char *name;
        int32_t cacheValidation;
        int32_t remoteValidation;
        const char *remoteEtag;
        bool expected;
    };
    // In these rows the answer is true when the cache status is 0 or 5, the remote status is 0 or
    // 1, and the etags agree. The second row, 5 to 0 with "e1", passes; the fifth fails on "e2"
    // alone, and the sixth because -1 means no validation is recorded.
    const Row rows[] = {
        {"scanning, accepted", 0, 1, "e1", true}, {"awaiting, scanning", 5, 0, "e1", true},
        {"accepted in cache", 1, 1, "e1", false}, {"remote awaiting", 0, 5, "e1", false},
        {"content changed", 0, 1, "e2", false},   {"no validation", -1, 1, "e1", false},
    };
    for (const Row &row : rows) {
        // The records are built anew for each row, as the change takes ownership of them.
        auto cacheEntry = record("/r/f", "g");
        cacheEntry->setValidationStatus(row.cacheValidation);
        cacheEntry->setRemoteItemEtag("e1");
        auto remoteEntry = record("/r/f", "g");
        remoteEntry->setValidationStatus(row.remoteValidation);
        remoteEntry->setRemoteItemEtag(row.remoteEtag);
        ChangeSyncItem change(
            ItemType::File,
            std::make_unique<RemoteSyncItem>(ItemType::File, std::move(remoteEntry)),
            std::make_unique<CacheSyncItem>(ItemType::File, std::move(cacheEntry)));
        change.setChangeKind({ChangeType::Modified, ChangeLocation::Remote});
        EXPECT_EQ(SyncItemUtils::isMetadataOnlyRemoteChange(change), row.expected) << row.name;
        // The same data seen as a local change must answer false, even in the rows where the
        // remote change answered true.
        change.setChangeKind({ChangeType::Modified, ChangeLocation::Local});
        EXPECT_FALSE(SyncItemUtils::isMetadataOnlyRemoteChange(change)) << row.name;
    }

    // This record meets the conditions: validation status 5 and status Synced. The checks below
    // then alter one condition at a time, so a wrong answer points to the condition that was
    // ignored.
    auto entry = record("/r/f", "g");
    entry->setValidationStatus(5);
    entry->setStatus(Nembrik::EItemInfoStatus::Synced);
    ChangeSyncItem local(ItemType::File, localItem("/r/f"),
                         std::make_unique<CacheSyncItem>(ItemType::File, std::move(entry)));
    for (ChangeType type : {ChangeType::Modified, ChangeType::Deleted}) {
        local.setChangeKind({type, ChangeLocation::Local});
        EXPECT_TRUE(SyncItemUtils::isUnvalidatedLocalChange(local));
    }
    local.setChangeKind({ChangeType::Created, ChangeLocation::Local});
    EXPECT_FALSE(SyncItemUtils::isUnvalidatedLocalChange(local));
    local.setChangeKind({ChangeType::Modified, ChangeLocation::Remote});
    EXPECT_FALSE(SyncItemUtils::isUnvalidatedLocalChange(local));
    local.setChangeKind({ChangeType::Modified, ChangeLocation::Local});
    // The kind is back to a local modification, which was accepted above, so the record's status
    // alone turns the answer to false.
    local.getCacheEntry()->setStatus(Nembrik::EItemInfoStatus::UploadPending);
    EXPECT_FALSE(SyncItemUtils::isUnvalidatedLocalChange(local));
}

} // namespace

TEST(ChangeSyncItem, PrintedFormEdgeCases)
{
    const bool previous = Nembrik::LogUtils::setObfuscationEnabled(false);
    // This deleted item has a path of its own, yet the cached path is printed: the deleted flag
    // decides, not an empty path. The guid still comes from the remote item.
    auto deleted = remoteItem("/r/placeholder", "g9");
    deleted->setDeleted(true);
    // Out-of-range type, kind and location print as empty text while the separators stay, which is
    // why the second case expects four spaces before the bracket.
    struct Case {
        std::unique_ptr<ChangeSyncItem> change;
        ChangeKind kind;
        std::string expected;
    } cases[] = {
        {std::make_unique<ChangeSyncItem>(ItemType::File, std::unique_ptr<LocalSyncItem>(),
                                          std::unique_ptr<CacheSyncItem>()),
         {ChangeType::Created, ChangeLocation::Local}, "{ Created Local FILE (: )}"},
        {std::make_unique<ChangeSyncItem>(static_cast<ItemType>(5), std::unique_ptr<LocalSyncItem>(),
                                          std::unique_ptr<CacheSyncItem>()),
         {static_cast<ChangeType>(-1), static_cast<ChangeLocation>(2)}, "{    (: )}"},
        {std::make_unique<ChangeSyncItem>(ItemType::File, std::move(deleted), cacheItem("/r/cached", "c1")),
         {ChangeType::Deleted, ChangeLocation::Remote}, "{ Deleted Remote FILE (g9: /r/cached)}"},
        {std::make_unique<ChangeSyncItem>(ItemType::File, localItem("/r/new.txt"),
                                          std::unique_ptr<CacheSyncItem>()),
         {ChangeType::Created, ChangeLocation::Local}, "{ Created Local FILE (: /r/new.txt)}"},
    };
    for (Case &c : cases) {
        c.change->setChangeKind(c.kind);
        std::ostringstream out;
        out << *c.change;
        EXPECT_EQ(out.str(), c.expected);
    }
    // Obfuscation hashes the path only.
    Nembrik::LogUtils::setObfuscationEnabled(true);
    std::ostringstream hashed;
    hashed << *cases[2].change;
    // Searching backwards from position 0 can match at the very start only, so this tests a
    // prefix: kind, location, type and guid stay readable.
    EXPECT_EQ(hashed.str().rfind("{ Deleted Remote FILE (g9: ", 0), 0u);
    EXPECT_EQ(hashed.str().find("cached"), std::string::npos);
    Nembrik::LogUtils::setObfuscationEnabled(previous);
}
