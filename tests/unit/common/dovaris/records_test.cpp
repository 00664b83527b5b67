#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/DVSyncSourceInfo.h"
#include "dovaris/ItemsList.h"
#include "utils/LogUtils.h"
#include "utils/SharedRoots.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Nembrik;

namespace {

TEST(StoreEntry, EmptyRecordReadsAbsentValues)
{
    DVSyncableItem item;
    EXPECT_EQ(item.getName(), "");
    EXPECT_EQ(item.getId(), -1);
    EXPECT_EQ(item.getSize(), -1);
    EXPECT_EQ(item.getStatus(), -1);
    EXPECT_EQ(item.getServerLastUpdate(), -1);
    // Absent times in seconds read as 0, unlike the other numbers, which read as -1. A caller
    // cannot tell an absent time from the epoch by this getter.
    EXPECT_EQ(item.getCreationTime(), 0);
    EXPECT_EQ(item.getModificationTime(), 0);
    EXPECT_FALSE(item.hasProperty("name"));
    std::ostringstream out;
    item.dump(out);
    // The three groups are printed even when they are empty, and each ends with a space.
    EXPECT_EQ(out.str(), "text fields [] int32 fields [] int64 fields [] ");
}

TEST(StoreEntry, TimesTruncateTowardZero)
{
    DVSyncableItem item;
    // Dates are in milliseconds and times in seconds. 2500 gives 2, and -2500 gives -2, where
    // rounding down would give -3.
    item.setCreationDate(2500);
    EXPECT_EQ(item.getCreationTime(), 2);
    item.setCreationDate(-2500);
    EXPECT_EQ(item.getCreationTime(), -2);
    // Goes the other way: the seconds are stored as milliseconds, so both getters read the same
    // field.
    item.setModificationTime(3);
    EXPECT_EQ(item.getModificationDate(), 3000);
    EXPECT_EQ(item.getModificationTime(), 3);
}

TEST(StoreEntry, MapsAreIndependent)
{
    DVSyncableItem item;
    item.setStatus(4);
    EXPECT_EQ(item.getStatus(), 4);
    item.setStringProperty("only_text", "4");
    // The text "4" is not converted to a number. A field that exists only as text is absent for
    // both number getters, though hasProperty finds it.
    EXPECT_EQ(item.getIntProperty("only_text"), -1);
    EXPECT_EQ(item.getInt64Property("only_text"), -1);
    EXPECT_TRUE(item.hasProperty("only_text"));
    item.setInt64Property("status", 99);   // another map: the int32 value stays
    EXPECT_EQ(item.getStatus(), 4);
}

// Texts of a layout share one block: every rewrite, in any order and of any length, must leave
// the other fields as they were. Values are compared with a plain map kept beside the entry.
TEST(StoreEntry, LayoutTextsSurviveRewritesInAnyOrder)
{
    const char *names[] = {"luid", "guid", "name", "url", "local_item_path", "checksum", "note"};
    DVSyncItemInfo item;
    std::map<std::string, std::string> expected;
    for (int round = 0; round < 40; ++round) {
        // Steps of 5 through 7 names reach each name once in 7 rounds, in the order 0, 5, 3, 1, 6,
        // 4, 2, so neighbouring texts are not rewritten one after the other.
        const std::string name = names[(round * 5) % 7];
        // The lengths run 0, 37, 74, 21, 58 and so on, so texts both grow and shrink. The letter
        // changes with the round, which makes a leftover of an older value visible.
        const std::string value(static_cast<std::size_t>((round * 37) % 90), char('a' + round % 26));
        item.setStringProperty(name, value);
        expected[name] = value;
        for (const auto &field : expected)
            ASSERT_EQ(item.getStringProperty(field.first), field.second)
                << field.first << " after setting " << name << " in round " << round;
    }
    item.setStringProperty("luid", "");   // empty, yet present
    EXPECT_TRUE(item.hasProperty("luid"));
    // An absent field would give an empty optional, which does not equal an empty view, so this
    // too tells empty from absent.
    EXPECT_EQ(item.findStringProperty("luid"), std::string_view());
    std::unique_ptr<DVSyncItemInfo> copy(item.clone());
    // The copy was taken before this change and must not follow it.
    item.setName("changed");
    EXPECT_EQ(copy->getName(), expected["name"]);
    EXPECT_EQ(copy->getStringProperty("note"), expected["note"]);
}

// The block's text offsets are 16 bits wide until the texts pass 64 KiB: growing past that, and
// shrinking again, keeps every text and number.
TEST(StoreEntry, TextsPastSixtyFourKiBKeepEveryValue)
{
    DVSyncItemInfo item;
    // The largest value uses all the bytes of the number, so a partial overwrite by a moving text
    // would show.
    item.setSize(INT64_MAX);
    item.setStatus(7);
    item.setGuid("guid");
    item.setChecksum("sum");
    // "guid" and "sum" take 7 bytes, so the first path brings the texts to exactly 65535, the
    // largest 16-bit offset. The next ones go past it, and the last makes the block small again.
    for (const std::size_t length : {std::size_t(65535 - 7), std::size_t(65536), std::size_t(200000),
                                     std::size_t(3)}) {
        const std::string path(length, 'p');
        item.setLocalItemPath(path);
        EXPECT_EQ(item.getLocalItemPath(), path) << length;
        EXPECT_EQ(item.getGuid(), "guid") << length;
        EXPECT_EQ(item.getStringProperty("checksum"), "sum") << length;
        EXPECT_EQ(item.getSize(), INT64_MAX) << length;
        EXPECT_EQ(item.getStatus(), 7) << length;
        std::unique_ptr<DVSyncItemInfo> copy(item.clone());
        EXPECT_EQ(copy->getLocalItemPath(), path) << length;
        EXPECT_EQ(copy->getStringProperty("checksum"), "sum") << length;
    }
}

TEST(StoreEntry, DumpMergesSlotAndOtherFieldsByName)
{
    DVFolderItemInfo item;   // its defaults: access, link_allowed, link_id, share_allowed, ...
    item.setGuid("g");
    item.setStringProperty("aaa", "first");
    item.setStringProperty("zzz", "last");
    item.setIntProperty("size", 3);   // "size" is an int64 slot: this is another field
    std::ostringstream out;
    item.dump(out);
    // Fields are sorted by name within each group, wherever they are held: "aaa" and "zzz" stand
    // around the guid, and the int32 "size" falls between share_type and type.
    EXPECT_EQ(out.str(), "text fields [aaa = first, guid = g, zzz = last, ] int32 fields [access = 1, "
                         "link_allowed = 1, share_allowed = 1, share_type = 0, size = 3, type = 0, ] "
                         "int64 fields [link_id = -1, ] ");
    // The int32 field of the same name does not fill the int64 one, which still reads as absent.
    EXPECT_EQ(item.getSize(), -1);
}

TEST(StoreEntry, CloneIsIndependentAndKeepsType)
{
    DVSyncItemInfo item;
    item.setName("a.txt");
    item.setSize(10);
    // Called through a base reference, so it shows that clone() dispatches on the real type and
    // that no fields are cut off in the copy.
    std::unique_ptr<DVStoreEntry> copy(static_cast<const DVStoreEntry &>(item).clone());
    ASSERT_NE(dynamic_cast<DVSyncItemInfo *>(copy.get()), nullptr);
    copy->setStringProperty("name", "b.txt");
    EXPECT_EQ(item.getName(), "a.txt");
    EXPECT_EQ(copy->getInt64Property("size"), 10);

    DVFolderItemInfo folder;
    std::unique_ptr<DVStoreEntry> folderCopy(static_cast<const DVStoreEntry &>(folder).clone());
    EXPECT_NE(dynamic_cast<DVFolderItemInfo *>(folderCopy.get()), nullptr);
}

// Paths below a shared root are held without it: every way a path is read must give it as set,
// also after the block moved under a rewrite, in a copy and after a view read.
TEST(StoreEntry, PathsBelowSharedRootsReadAsSet)
{
    // Nothing takes these roots back at the end of the test, so tests that run later in the same
    // process see them too.
    SharedRoots::share("/home/u/Root/");   // held as "/home/u/Root"
    SharedRoots::share("/mnt/Other");
    SharedRoots::share("/home/u/Root/Inner");
    SharedRoots::share("/");               // not a root
    // The cases sit at the edges of the prefix match: the root with and without its slash, a
    // sibling that only begins like the root, a path one letter too short, a doubled slash, and a
    // root inside another root.
    const std::vector<std::string> paths = {
        "/home/u/Root",                       // the root itself
        "/home/u/Root/",                      // the root with its slash
        "/home/u/Root/a",                     // right below
        "/home/u/Root/Docs/deep/b.txt",
        "/home/u/RootOld/b.txt",              // a sibling with the same prefix
        "/home/u/Roo",
        "/home/u/Root//double",
        "/home/u/Root/Inner/x",               // below two roots
        "/home/u/Root/caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.txt",
        "/home/u/Root/a\tb\x01\x7f #%?*:'\"",   // marks and control bytes
        "/mnt/Other/c",                       // another share's root
        "/mnt/Otherwise/c",
        "./a/b",                              // the stored form
        "",
        std::string("/home/u/Root/") + std::string(70000, 'n'),   // 32-bit text ends
    };
    for (const std::string &path : paths) {
        // Cut to 60 characters, so the path with 70000 letters does not flood a failure message.
        SCOPED_TRACE(path.substr(0, 60));
        DVSyncItemInfo file;
        DVFolderItemInfo folder;
        DVSyncableItem plain;
        // The vector's type is spelled out because the three addresses have different pointer
        // types, from which a bare list could not find a common one.
        for (DVSyncableItem *item : std::vector<DVSyncableItem *>{&file, &folder, &plain}) {
            item->setGuid("g");
            item->setLocalItemPath(path);
            item->setName("n");
            EXPECT_EQ(item->getLocalItemPath(), path);
            EXPECT_EQ(item->getStringProperty("local_item_path"), path);
            // Taken before the guid is rewritten, so the copy must still give "g" at the end,
            // while the original has 300 letters.
            std::unique_ptr<DVSyncableItem> copy(item->clone());
            item->setGuid(std::string(300, 'g'));   // the texts after the guid move
            EXPECT_EQ(item->getLocalItemPath(), path);
            EXPECT_EQ(item->getName(), "n");
            EXPECT_EQ(copy->getLocalItemPath(), path);
            const bool previous = LogUtils::setObfuscationEnabled(false);
            std::ostringstream shown;
            copy->dump(shown);
            LogUtils::setObfuscationEnabled(previous);
            EXPECT_NE(shown.str().find("local_item_path = " + path + ", "), std::string::npos);
            // A view needs the whole path in one piece of memory, though it is held without its
            // root. The write that follows checks that the path is still intact after such a read.
            EXPECT_EQ(copy->findStringProperty("local_item_path").value_or("<none>"), path);
            copy->setSize(5);
            EXPECT_EQ(copy->getLocalItemPath(), path);
            EXPECT_EQ(copy->getGuid(), "g");
            EXPECT_TRUE(item->hasProperty("local_item_path"));
        }
    }
}

TEST(StoreEntry, DumpObfuscatesPathAndName)
{
    DVSyncItemInfo item;
    item.setLocalItemPath("Docs/report.txt");
    item.setName("report.txt");
    item.setGuid("g-1");
    item.setStatus(1);
    item.setSize(5);

    // The setter returns the old value. It is saved only at this first call and restored after
    // both dumps; the second call would return the true set here.
    const bool previous = LogUtils::setObfuscationEnabled(true);
    std::ostringstream hidden;
    item.dump(hidden);
    LogUtils::setObfuscationEnabled(false);
    std::ostringstream plain;
    item.dump(plain);
    LogUtils::setObfuscationEnabled(previous);

    // The folder and the file name must both be gone. "report" stands in the path and in the name,
    // so this covers the two fields at once, while the guid stays readable.
    EXPECT_EQ(hidden.str().find("Docs"), std::string::npos);
    EXPECT_EQ(hidden.str().find("report"), std::string::npos);
    EXPECT_NE(hidden.str().find("guid = g-1, "), std::string::npos);
    EXPECT_EQ(plain.str(), "text fields [guid = g-1, local_item_path = Docs/report.txt, "
                           "name = report.txt, ] int32 fields [status = 1, ] int64 fields "
                           "[size = 5, ] ");
}

// Counts its own destructions in an int of the caller, which must therefore outlive the object.
struct Counted : DVStoreEntry
{
    explicit Counted(int *deleted) : m_deleted(deleted) {}
    ~Counted() override { ++*m_deleted; }
    int *m_deleted;
};

TEST(ItemsList, OwningListDeletesAndNotOwningLeavesEntries)
{
    int deleted = 0;
    {
        ItemsList<DVStoreEntry> owning;
        owning.push_back(std::make_unique<Counted>(&deleted));
        // The cast picks the raw pointer overload, since a bare nullptr would fit the unique_ptr
        // one as well. A null entry is accepted and skipped on deletion, so the count is 2 for
        // three entries.
        owning.push_back(static_cast<DVStoreEntry *>(nullptr));
        owning.push_back(new Counted(&deleted));
    }
    EXPECT_EQ(deleted, 2);

    deleted = 0;
    // Lives on the stack, so a list that owned it would delete memory that did not come from new.
    // It dies at the end of the test, after the last count has been compared.
    Counted kept(&deleted);
    {
        ItemsList<DVStoreEntry> borrowed;
        borrowed.push_back(&kept);
        // Lists own their entries by default, so this must be set before the list goes out of
        // scope.
        borrowed.setNotOwning(true);
    }
    EXPECT_EQ(deleted, 0);

    std::vector<std::unique_ptr<DVStoreEntry>> taken;
    {
        ItemsList<DVStoreEntry> list;
        list.push_back(std::make_unique<Counted>(&deleted));
        // Hands the ownership over and leaves the list empty, so the entry dies with the taken
        // vector and not with the list.
        taken = list.takeAll();
        EXPECT_TRUE(list.empty());
    }
    EXPECT_EQ(deleted, 0);
    taken.clear();
    EXPECT_EQ(deleted, 1);
}

struct UrlCase { const char *name; const char *url; const char *value; const char *full; };

class FullUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(FullUrl, JoinsRelativeValues)
{
    DVSyncItemInfo item;
    item.setUrl(GetParam().url);
    item.setRemoteItemUrl(GetParam().value);
    EXPECT_EQ(item.getRemoteItemUrl(), GetParam().full);
}

INSTANTIATE_TEST_SUITE_P(Records, FullUrl, ::testing::Values(
    UrlCase{"RelativeWithBase", "http://h/b/", "x/1", "http://h/b/x/1"},
    UrlCase{"RelativeWithoutBase", "", "x/1", ""},
    UrlCase{"AbsoluteIgnoresBase", "http://h/", "https://o/x", "https://o/x"},
    UrlCase{"SchemeSeparatorInside", "http://h/", "a://b", "a://b"},
    UrlCase{"SchemeSeparatorAlone", "http://h/", "://", "://"},
    UrlCase{"TwoCharacters", "http://h/", "ab", "http://h/ab"},
    UrlCase{"Empty", "http://h/", "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SyncItemInfo, ValidationLetters)
{
    // The letters are case-sensitive. One that is not known gives -1, the number that absent
    // values read as.
    const std::pair<char, int> cases[] = {{'V', 0}, {'U', 1}, {'C', 2}, {'I', 3}, {'X', 4},
                                          {'A', 5}, {'F', 6}, {'v', -1}, {'?', -1}};
    for (const auto &c : cases) {
        DVSyncItemInfo item;
        item.setValidationStatusCode(c.first);
        EXPECT_EQ(item.getValidationStatus(), c.second) << "letter " << c.first;
    }
}

TEST(SyncItemInfo, LocalItemAndServerState)
{
    DVSyncItemInfo item;
    item.setId(7);
    item.setLuid("7");   // luid equal to the id: the path decides
    EXPECT_FALSE(item.hasLocalItem());
    item.setLocalItemPath("a.txt");
    EXPECT_TRUE(item.hasLocalItem());
    item.setLocalItemPath("");
    // The id is 7, so a luid of "1234" points to a local item even though the path is empty.
    item.setLuid("1234");
    EXPECT_TRUE(item.hasLocalItem());

    DVSyncItemInfo noId;
    noId.setLuid("-1");   // an absent id counts as -1
    EXPECT_FALSE(noId.hasLocalItem());

    item.setGuid("g");
    item.setStatus(EItemInfoStatus::UploadPending);
    // The guid alone does not put an item on the server while its upload is pending.
    // WrittenLocally counts as on the server but not yet as synced.
    EXPECT_FALSE(item.isOnServer());
    EXPECT_FALSE(item.isSynced());
    item.setStatus(EItemInfoStatus::WrittenLocally);
    EXPECT_TRUE(item.isOnServer());
    EXPECT_FALSE(item.isSynced());
    item.setStatus(EItemInfoStatus::Synced);
    EXPECT_TRUE(item.isSynced());
}

TEST(SyncItemInfo, CloneMakesRemoteUrlAbsoluteOrKeepsIt)
{
    DVSyncItemInfo withBase;
    withBase.setUrl("http://h/");
    withBase.setRemoteItemUrl("media/1");
    std::unique_ptr<DVSyncItemInfo> copy(withBase.clone());
    // Reads the raw property, because getRemoteItemUrl joins the base itself and would hide
    // whether the clone stored the absolute form.
    EXPECT_EQ(copy->getStringProperty("remote_item_url"), "http://h/media/1");

    // No base to join with: the relative value survives, so an update written from the clone
    // does not wipe the stored URL.
    DVSyncItemInfo withoutBase;
    withoutBase.setRemoteItemUrl("media/1");
    std::unique_ptr<DVSyncItemInfo> kept(withoutBase.clone());
    // getRemoteItemUrl gives "" when there is no base, so a clone that simply copied its result
    // would lose the value.
    EXPECT_EQ(kept->getStringProperty("remote_item_url"), "media/1");

    DVSyncItemInfo noUrl;
    std::unique_ptr<DVSyncItemInfo> none(noUrl.clone());
    // A record without the URL must not gain an empty one by being cloned.
    EXPECT_FALSE(none->hasProperty("remote_item_url"));
}

TEST(FolderItemInfo, NewRecordDefaultsAndCloneFlags)
{
    DVFolderItemInfo folder;
    EXPECT_FALSE(folder.isMagic());
    EXPECT_EQ(folder.getAccess(), 1);
    EXPECT_EQ(folder.getShareType(), 0);
    EXPECT_TRUE(folder.isShareAllowed());
    EXPECT_TRUE(folder.isLinkAllowed());
    EXPECT_EQ(folder.getLinkId(), -1);
    EXPECT_FALSE(folder.hasProperty("parent_id"));

    folder.setType(1);
    EXPECT_TRUE(folder.isMagic());
    folder.setIntProperty("share_allowed", 7);   // as a parser may store it
    folder.setLinkAllowed(false);
    std::unique_ptr<DVFolderItemInfo> copy(folder.clone());
    // The clone turns the flag into 0 or 1: any nonzero value, such as the 7 set above, becomes 1.
    EXPECT_EQ(copy->getIntProperty("share_allowed"), 1);
    EXPECT_EQ(copy->getIntProperty("link_allowed"), 0);
    EXPECT_TRUE(copy->isMagic());
}

TEST(SyncSourceInfo, DefaultHasOneEmptyExtension)
{
    const DVSyncSourceInfo info;
    // The list holds one empty string and is not an empty list, so code that loops over the
    // extensions runs once for a default source.
    EXPECT_EQ(info.getExtensions(), std::vector<std::string>{""});
    EXPECT_TRUE(info.isInclusive());
    EXPECT_EQ(info.getName(), "");

    const DVSyncSourceInfo audio("audio", "audios", {".mp3"}, false);
    EXPECT_EQ(audio.getListKey(), "audios");
    EXPECT_FALSE(audio.isInclusive());
}

} // namespace
