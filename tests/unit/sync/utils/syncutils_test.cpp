/*
 * Checks SyncUtils through its results: names for conflicting and downloaded items, the folders
 * selective sync leaves out, shared-folder permissions, the source that fits a file name, and the
 * statuses that end a sync. The naming tests share a fixture with a fresh temporary directory and
 * the UTC zone, and they create files there to make a name taken before the next call. The folder
 * tests build change lists and a cache through small helpers, then compare the returned guids in
 * exact order. Where a call should also log, the test notes the log's length first and counts
 * matches from that point.
 */
#include "TestEnvironment.h"

#include "client/SyncManagerConfig.h"
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "sync/utils/SyncUtils.h"
#include "utils/FileSystem.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

using namespace Sync;
using Nembrik::DVFolderItemInfo;
using Nembrik::DVRequestStatus;
using Nembrik::DVSyncItemInfo;
using Nembrik::DVSyncSourceInfo;

namespace {

// Day, month, minute and second are all below ten, so the expected stamp 05-03-2018-14-07-09 also
// shows missing zero padding, and 05-03 shows that the day comes before the month.
constexpr int64_t kMonday = 1520258829;   // Mon 5 March 2018 14:07:09 UTC

using TestEnvironment::logCount;

// The stream closes when the function returns, so the file is on disk before the caller's next
// name lookup.
void touch(const std::string &path)
{
    std::ofstream out(path, std::ios::binary);
    out << "x";
}

/// Runs the test body in UTC, so that stamps are predictable, and puts the zone back after.
class UtcZone
{
public:
    UtcZone()
    {
        const char *tz = std::getenv("TZ");
        // An unset TZ and an empty one are different settings, so a flag records whether the
        // variable existed rather than testing m_zone for emptiness.
        m_hadZone = tz != nullptr;
        // The value is copied because the pointer from getenv may no longer be valid after the
        // setenv below.
        if (m_hadZone)
            m_zone = tz;
        // tzset() has to follow each change of TZ, because localtime_r is not required to read the
        // variable again by itself.
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    ~UtcZone()
    {
        if (m_hadZone)
            setenv("TZ", m_zone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_hadZone = false;
    std::string m_zone;
};

// Walks the text one character at a time: the lead byte gives the length, and the bytes after it
// must be continuation bytes. For "\xc3\xa9", 0xC3 >> 5 is 6, so the length is 2, and 0xA9 & 0xC0
// is 0x80, so the pair passes. Empty text is valid.
bool isValidUtf8(const std::string &text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A continuation byte in lead position, such as 0xA9 left over from a split character,
        // matches no pattern and gets length 0.
        const std::size_t length = c < 0x80 ? 1
            : (c >> 5) == 0x6               ? 2
            : (c >> 4) == 0xE               ? 3
            : (c >> 3) == 0x1E              ? 4
                                            : 0;
        // The length check comes before the inner loop, so that a character cut off at the end is
        // reported instead of being read past the text.
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

class SyncUtilsNames : public ::testing::Test
{
protected:
    std::string root() const { return m_dir.path().toStdString(); }
    // Joins without normalising, so that parts such as ".." or "//" reach the function under test
    // unchanged.
    std::string path(const std::string &name) const { return root() + "/" + name; }

    // Google Test builds a new fixture for each test, so names taken in one test are free again in
    // the next.
    QTemporaryDir m_dir;
    UtcZone m_utc;
};

// No file is created here, so no name is taken and no counter appears. In ".profile" the last dot
// is the first character: the part before it is empty and the stamp comes first.
TEST_F(SyncUtilsNames, ConflictSuffixGoesBeforeTheLastDot)
{
    struct Row
    {
        const char *name;
        const char *expected;
    };
    const Row rows[] = {
        {"report.txt", "report-Mon-05-03-2018-14-07-09.txt"},
        {"archive.tar.gz", "archive.tar-Mon-05-03-2018-14-07-09.gz"},
        {"README", "README-Mon-05-03-2018-14-07-09"},
        {".profile", "-Mon-05-03-2018-14-07-09.profile"},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(SyncUtils::generateNameForConflictItem(row.name, path(row.name), kMonday),
                  path(row.expected))
            << row.name;
    }
}

// Both calls pass the same time and so produce the same stamp; what differs is the files on disk.
// With the plain stamped name taken the result ends in _1, and with that taken too it ends in _2.
TEST_F(SyncUtilsNames, TakenNamesGetACounter)
{
    touch(path("report-Mon-05-03-2018-14-07-09.txt"));
    EXPECT_EQ(SyncUtils::generateNameForConflictItem("report.txt", path("report.txt"), kMonday),
              path("report-Mon-05-03-2018-14-07-09_1.txt"));
    touch(path("report-Mon-05-03-2018-14-07-09_1.txt"));
    EXPECT_EQ(SyncUtils::generateNameForConflictItem("report.txt", path("report.txt"), kMonday),
              path("report-Mon-05-03-2018-14-07-09_2.txt"));
}

TEST_F(SyncUtilsNames, WeekdayIsEnglishInAnyLocale)
{
    // A null locale only asks for the current setting. The answer is copied into a string because
    // later setlocale calls may overwrite the buffer it points to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // Systems spell the codeset differently, so both forms are tried. Without either locale the
    // test would run under the old one and prove nothing, hence the skip.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr &&
        std::setlocale(LC_ALL, "de_DE.utf8") == nullptr)
        GTEST_SKIP() << "no German locale installed";
    const std::string name =
        SyncUtils::generateNameForConflictItem("a.txt", path("a.txt"), kMonday);
    // The locale is process-wide, so it is put back before the check and later tests do not
    // inherit it.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(name, path("a-Mon-05-03-2018-14-07-09.txt"));
}

// The stem is 120 two-byte characters and an "x", 241 bytes. The stamp adds 24 and ".txt" 4, which
// makes 269 bytes, more than the 255 that common file systems allow for one name, so the stem has
// to give way.
TEST_F(SyncUtilsNames, LongNamesAreShortenedToFitTheFileSystem)
{
    std::string stem;
    while (stem.size() < 240)
        stem += "\xc3\xa9";   // two-byte character, so a byte cut could split one
    stem += "x";
    struct Row
    {
        std::string name;
        std::string extension;
    };
    // The third name has its only dot in front, so everything after it counts as extension by the
    // last-dot rule. Its expected ending is left empty because that long part has to be cut as
    // well.
    const Row rows[] = {{stem + ".txt", ".txt"}, {stem, ""}, {"." + stem, ""}};
    for (const Row &row : rows) {
        std::string previous;
        // Each round creates the file it was given, so the next round needs a counter, and the
        // name must still fit with those extra bytes.
        for (int round = 0; round < 3; ++round) {
            const std::string result =
                SyncUtils::generateNameForConflictItem(row.name, path(row.name), kMonday);
            const std::string name = Nembrik::FileSystem::getFileName(result);
            EXPECT_LE(name.size(), SyncUtils::kMaxNameBytes);
            EXPECT_TRUE(isValidUtf8(name));
            // Shortening may take bytes from the name but not from the stamp, which must survive
            // whole.
            EXPECT_NE(name.find("-Mon-05-03-2018-14-07-09"), std::string::npos);
            if (!row.extension.empty()) {
                EXPECT_EQ(name.substr(name.size() - row.extension.size()), row.extension);
            }
            // In the first round previous is empty, so this also demands a non-empty result.
            EXPECT_NE(result, previous);
            EXPECT_EQ(Nembrik::FileSystem::getParentPath(result), root());
            // The name is one the file system takes.
            touch(result);
            EXPECT_TRUE(Nembrik::FileSystem::fileExists(result)) << name;
            previous = result;
        }
    }
}

TEST_F(SyncUtilsNames, ChangeWithoutLocalItemHasNoConflictName)
{
    // Taken before the call, so that the same message logged by an earlier test is not counted.
    const std::size_t start = TestEnvironment::readLog().size();
    // The null pointer is typed to select the constructor for remote items; the change then has no
    // local item to take a name, path or time from.
    ChangeSyncItem change(ItemType::File, std::unique_ptr<RemoteSyncItem>(),
                          std::unique_ptr<CacheSyncItem>());
    EXPECT_EQ(SyncUtils::generateNameForConflictItem(change), "");
    EXPECT_EQ(logCount(start, "Cannot generate item name because local item is null"), 1u);

    // With a local item present, the one-argument overload gives the same result as passing its
    // name, path and modification time separately.
    auto local = std::make_unique<LocalSyncItem>(ItemType::File);
    local->setPath(path("n.txt"));
    local->setName("n.txt");
    local->setModificationTime(kMonday);
    ChangeSyncItem withLocal(ItemType::File, std::move(local), std::unique_ptr<CacheSyncItem>());
    EXPECT_EQ(SyncUtils::generateNameForConflictItem(withLocal),
              path("n-Mon-05-03-2018-14-07-09.txt"));
}

// The change's path and the entry's name are set separately, so a test can make them disagree.
// Ownership passes from the entry to the remote item and on to the returned change.
std::unique_ptr<ChangeSyncItem> remoteChange(const std::string &path, const std::string &name,
                                             int64_t modificationTime)
{
    auto entry = std::make_unique<DVSyncItemInfo>();
    entry->setGuid("g");
    entry->setName(name);
    entry->setModificationTime(modificationTime);
    auto change = std::make_unique<ChangeSyncItem>(
        ItemType::File, std::make_unique<RemoteSyncItem>(ItemType::File, std::move(entry)),
        std::unique_ptr<CacheSyncItem>());
    change->setPath(path);
    return change;
}

// A free path comes back unchanged. Once a.txt exists, the result is the conflict name built from
// the remote modification time. The root is given without and then with a trailing slash, and both
// forms must be accepted.
TEST_F(SyncUtilsNames, DestinationIsTheChangePathOrAFreeNameBeside)
{
    EXPECT_EQ(SyncUtils::checkAndGetItemDestinationPath(
                  *remoteChange(path("a.txt"), "a.txt", kMonday), root()),
              path("a.txt"));
    touch(path("a.txt"));
    const std::size_t start = TestEnvironment::readLog().size();
    EXPECT_EQ(SyncUtils::checkAndGetItemDestinationPath(
                  *remoteChange(path("a.txt"), "a.txt", kMonday), root() + "/"),
              path("a-Mon-05-03-2018-14-07-09.txt"));
    EXPECT_EQ(logCount(start, "Path clash during download GUID: g path: "), 1u);
}

TEST_F(SyncUtilsNames, DestinationOutsideTheRootIsRefused)
{
    ASSERT_TRUE(Nembrik::FileSystem::createFolder(path("sub")));
    const std::string sibling = root() + "x/a.txt";   // begins with the root's name
    // The rows cover paths that climb out, paths with ".", ".." or empty parts even where they
    // would end inside, the root itself, and paths that are not below it. The sibling row shows
    // that comparing the leading text is not enough: the root must be followed by a separator. The
    // last row gives the length 4 explicitly, since the string would otherwise end at its null
    // character.
    const std::string refused[] = {
        path("../a.txt"), path("sub/../../a.txt"),
        path("./a.txt"),  path("sub/.."),
        root(),           root() + "/",
        path("sub//a"),   sibling,
        "/etc/passwd",    "",
        "relative/a.txt", path(std::string("a\0/b", 4)),
    };
    for (const std::string &dest : refused) {
        EXPECT_EQ(SyncUtils::checkAndGetItemDestinationPath(*remoteChange(dest, "a.txt", kMonday),
                                                            root()),
                  "")
            << dest;
    }
    // An empty root contains nothing, so even a path that was accepted before is refused.
    EXPECT_EQ(SyncUtils::checkAndGetItemDestinationPath(
                  *remoteChange(path("a.txt"), "a.txt", kMonday), ""),
              "");

    // A clash whose server-supplied name would lead the renamed copy out of the root.
    touch(path("sub/a.txt"));
    // The entry's name comes into play only because sub/a.txt now exists; the change's own path is
    // within the root.
    EXPECT_EQ(SyncUtils::checkAndGetItemDestinationPath(
                  *remoteChange(path("sub/a.txt"), "../../evil.txt", kMonday), root()),
              "");
    // The same clash with a plain name succeeds, which shows that the name caused the refusal, and
    // that the renamed copy stays in the folder of the original.
    EXPECT_EQ(SyncUtils::checkAndGetItemDestinationPath(
                  *remoteChange(path("sub/a.txt"), "a.txt", kMonday), root()),
              path("sub/a-Mon-05-03-2018-14-07-09.txt"));
}

// --- selective sync and shared folders ------------------------------------------------------

std::unique_ptr<DVFolderItemInfo> folderEntry(const std::string &path, const std::string &guid,
                                              int32_t status = 1)
{
    auto entry = std::make_unique<DVFolderItemInfo>();
    entry->setLocalItemPath(path);
    entry->setGuid(guid);
    entry->setStatus(status);
    return entry;
}

// A true magic sets type 1 on the entry. The first selective sync test uses it for /R, the folder
// that the expected log line refuses to remove.
void addRemoteFolder(SyncItemMultiList<ChangeSyncItem> &changes, const std::string &path,
                     const std::string &guid, bool magic = false,
                     ChangeType type = ChangeType::Created)
{
    auto entry = folderEntry(path, guid);
    if (magic)
        entry->setType(1);
    auto change = std::make_unique<ChangeSyncItem>(
        ItemType::Dir, std::make_unique<RemoteSyncItem>(ItemType::Dir, std::move(entry)),
        std::unique_ptr<CacheSyncItem>());
    change->setChangeKind({type, ChangeLocation::Remote});
    changes.add(std::move(change));
}

// The callers pass status 13 for a folder that is disabled in the cache; the default 1 stands for
// one that is not.
void addCachedFolder(SyncItemList<CacheSyncItem> &cache, const std::string &path,
                     const std::string &guid, int32_t status = 1)
{
    cache.add(std::make_unique<CacheSyncItem>(ItemType::Dir, folderEntry(path, guid, status)));
}

TEST(SyncUtilsSelectiveSync, DisablesUnselectedFoldersAndTheirDescendants)
{
    SyncItemMultiList<ChangeSyncItem> changes;
    addRemoteFolder(changes, "/R", "root", true);
    addRemoteFolder(changes, "/R/N", "n");       // neither selected nor cached: step 1
    addRemoteFolder(changes, "/R/N/M", "m");     // cached, not selected: parent disabled, step 3
    addRemoteFolder(changes, "/R/N/M/L", "l");   // not cached either: step 1
    addRemoteFolder(changes, "/R/S", "s");       // selected
    addRemoteFolder(changes, "/R/S/T", "t");     // below a selected folder, cached
    addRemoteFolder(changes, "/R/D/E", "e");     // cached, below a folder disabled in the cache
    addRemoteFolder(changes, "/R/X", "");        // no guid: never listed
    SyncItemList<CacheSyncItem> cache;
    addCachedFolder(cache, "/R", "root");
    addCachedFolder(cache, "/R/N/M", "m");
    addCachedFolder(cache, "/R/S/T", "t");
    addCachedFolder(cache, "/R/D", "d", 13);   // step 2
    addCachedFolder(cache, "/R/D/E", "e");

    const std::size_t start = TestEnvironment::readLog().size();
    const std::vector<std::string> guids =
        SyncUtils::getSelectiveSyncFoldersGuid(changes, cache, {"/R/S", "/R/S/T"});
    // The order is part of the expectation: first n and l, which are neither cached nor selected,
    // then d, which the cache has disabled, then e and m, whose parents d and n are listed by
    // then. The root, s, t and the folder without a guid stay out.
    EXPECT_EQ(guids, (std::vector<std::string> {"n", "l", "d", "e", "m"}));
    EXPECT_EQ(logCount(start, "Root folder can't be removed via selective sync"), 1u);
}

TEST(SyncUtilsSelectiveSync, EmptySelectionStillDisablesFoldersDisabledInTheCache)
{
    SyncItemMultiList<ChangeSyncItem> changes;
    addRemoteFolder(changes, "/R/N", "n");
    addRemoteFolder(changes, "/R/D/E", "e");
    SyncItemList<CacheSyncItem> cache;
    // An empty selection does not mean that everything is unselected: n and e are neither cached
    // nor selected, yet nothing is listed.
    EXPECT_TRUE(SyncUtils::getSelectiveSyncFoldersGuid(changes, cache, {}).empty());

    addCachedFolder(cache, "/R/D", "d", 13);
    // Once d is disabled in the cache, e follows as its descendant, while n still stays out.
    EXPECT_EQ(SyncUtils::getSelectiveSyncFoldersGuid(changes, cache, {}),
              (std::vector<std::string> {"d", "e"}));
}

// The change for /R/L holds only a local item, so there is no remote entry to read a guid from. It
// must be passed over without stopping the scan: c is still found as a new folder, and l comes
// from the cache.
TEST(SyncUtilsSelectiveSync, ToleratesChangesWithoutRemoteItem)
{
    SyncItemMultiList<ChangeSyncItem> changes;
    auto local = std::make_unique<LocalSyncItem>(ItemType::Dir);
    local->setPath("/R/L");
    auto change = std::make_unique<ChangeSyncItem>(ItemType::Dir, std::move(local),
                                                   std::unique_ptr<CacheSyncItem>());
    changes.add(std::move(change));
    addRemoteFolder(changes, "/R/L/C", "c");
    SyncItemList<CacheSyncItem> cache;
    addCachedFolder(cache, "/R/L", "l", 13);
    EXPECT_EQ(SyncUtils::getSelectiveSyncFoldersGuid(changes, cache, {"/R/S"}),
              (std::vector<std::string> {"c", "l"}));
}

TEST(SyncUtilsSharedFolders, ListsEachGuidOnceAfterTheRemoteChanges)
{
    const auto shared = [](const std::string &path, const std::string &guid, int32_t shareType,
                           int32_t access) {
        auto entry = folderEntry(path, guid);
        entry->setShareType(shareType);
        entry->setAccess(access);
        return entry;
    };
    SyncItemMultiList<ChangeSyncItem> remote;
    // Two remote changes carry the same guid and an empty path in their records. The path /R/one
    // is set on the changes afterwards, so it cannot have come from those records.
    for (int i = 0; i < 2; ++i) {
        remote.add(std::make_unique<ChangeSyncItem>(
            ItemType::Dir, std::make_unique<RemoteSyncItem>(ItemType::Dir, shared("", "s1", 1, 0)),
            std::unique_ptr<CacheSyncItem>()));
    }
    auto deleted = std::make_unique<ChangeSyncItem>(
        ItemType::Dir,
        std::make_unique<RemoteSyncItem>(ItemType::Dir, shared("/R/del", "s9", 1, 1)),
        std::unique_ptr<CacheSyncItem>());
    // A remotely deleted folder is left out although its record has a share type, so s9 must not
    // appear.
    deleted->setChangeKind({ChangeType::Deleted, ChangeLocation::Remote});
    remote.add(std::move(deleted));
    for (ChangeSyncItem *change : remote.getItems(""))
        change->setPath("/R/one");

    SyncItemMultiList<ChangeSyncItem> local;
    // The cached record supplies the guid and share type, and the change supplies the new path.
    // The result must show /R/two, not /R/two-old.
    auto localChange = std::make_unique<ChangeSyncItem>(
        ItemType::Dir, std::make_unique<LocalSyncItem>(ItemType::Dir),
        std::make_unique<CacheSyncItem>(ItemType::Dir, shared("/R/two-old", "s2", 2, 1)));
    localChange->setPath("/R/two");
    local.add(std::move(localChange));

    // Of the four cached folders only s3 adds a row: s1 and s2 are already listed from the
    // changes, and p has share type 0.
    SyncItemList<CacheSyncItem> cache;
    cache.add(std::make_unique<CacheSyncItem>(ItemType::Dir, shared("/R/one", "s1", 1, 1)));
    cache.add(std::make_unique<CacheSyncItem>(ItemType::Dir, shared("/R/two-old", "s2", 2, 1)));
    cache.add(std::make_unique<CacheSyncItem>(ItemType::Dir, shared("/R/three", "s3", 1, 1)));
    cache.add(std::make_unique<CacheSyncItem>(ItemType::Dir, shared("/R/plain", "p", 0, 1)));

    const std::vector<FolderPermissions> result =
        SyncUtils::getSharedFoldersPermissions(local, remote, cache);
    // Both remote changes for s1 are kept, so the duplicate check applies to what comes after
    // them: two rows for s1, one for s2 and one for s3.
    ASSERT_EQ(result.size(), 4u);
    EXPECT_EQ(result[0].guid, "s1");
    EXPECT_EQ(result[0].path, "/R/one");
    EXPECT_EQ(result[0].access, 0);   // the remote record's values
    EXPECT_EQ(result[1].guid, "s1");
    EXPECT_EQ(result[2].guid, "s2");
    EXPECT_EQ(result[2].path, "/R/two");
    EXPECT_EQ(result[2].shareType, 2);
    EXPECT_EQ(result[3].guid, "s3");
}

TEST(SyncUtils, SourceInfoByLowerCasedExtension)
{
    // The last argument decides how the list is read: true accepts the listed extensions, false
    // accepts what is not listed. So notes.txt and Makefile fall through to "file", while IMG.JPG,
    // compared as .jpg, goes to "picture".
    const std::vector<DVSyncSourceInfo> sources = {
        DVSyncSourceInfo("picture", "pictures", {".jpg", ".png"}, true),
        DVSyncSourceInfo("audio", "audios", {".mp3"}, true),
        DVSyncSourceInfo("file", "files", {".jpg", ".png", ".mp3"}, false),
    };
    EXPECT_EQ(SyncUtils::getSourceInfoForItem("IMG.JPG", sources).getName(), "picture");
    EXPECT_EQ(SyncUtils::getSourceInfoForItem("song.Mp3", sources).getName(), "audio");
    EXPECT_EQ(SyncUtils::getSourceInfoForItem("notes.txt", sources).getName(), "file");
    EXPECT_EQ(SyncUtils::getSourceInfoForItem("Makefile", sources).getName(), "file");
    // Only ASCII letters fold; a non-ASCII extension is compared as it is.
    EXPECT_EQ(SyncUtils::getSourceInfoForItem("x.JP\xc3\x89G", sources).getName(), "file");

    const std::size_t start = TestEnvironment::readLog().size();
    EXPECT_EQ(SyncUtils::getSourceInfoForItem("", sources).getName(), "");
    EXPECT_EQ(logCount(start, "item name is empty; cannot get syncSourceInfo"), 1u);
    // Without sources there is nothing to match, and the result is an info with an empty name, as
    // for an empty item name.
    EXPECT_EQ(SyncUtils::getSourceInfoForItem("a.jpg", {}).getName(), "");
    // An empty list with the flag true accepts any name, even one without an extension.
    const std::vector<DVSyncSourceInfo> withEmptyList = {
        DVSyncSourceInfo("picture", "pictures", {".jpg"}, true),
        DVSyncSourceInfo("any", "all", {}, true)};
    EXPECT_EQ(SyncUtils::getSourceInfoForItem("README", withEmptyList).getName(), "any");
}

/// The pure operations filled with nothing; only the abort flag matters here.
class AbortFlagConfig : public Nembrik::SyncManagerConfig
{
public:
    std::string getUserId() override { return {}; }
    void setUsername(const std::string &) override { }
    void setPassword(const std::string &) override { }
    std::string getUserAgent() override { return {}; }
    std::string getDeviceId() override { return {}; }
    void setDeviceId(const std::string &) override { }
    void setUserQuota(int64_t) override { }
    void setUserUsedSpace(uint64_t) override { }
    void setUserUnlimitedQuota(bool) override { }
    int64_t getUserQuota() override { return -1; }
    uint64_t getUserUsedSpace() override { return 0; }
    bool isUserUnlimitedQuota() override { return false; }
    std::string getLocalStorageLimit() override { return {}; }
    std::string getRootFolderPath() override { return {}; }
    std::string getCacheFolder() override { return {}; }
    std::vector<std::string> getSelectedFolders() override { return {}; }
    int64_t getLastFsSyncTime() override { return 0; }
    void setLastFsSyncTime(int64_t) override {}
    void setGroupUsedSpace(uint64_t) override { }
    uint64_t getGroupUsedSpace() override { return 0; }
    bool save() override { return true; }
    bool read() override { return true; }
    std::vector<std::string> getAudioExtensions() override { return {}; }
    std::vector<std::string> getPictureExtensions() override { return {}; }
    std::vector<std::string> getVideoExtensions() override { return {}; }
};

// A status that ends the sync by itself keeps its value even when the abort flag is set, as
// ServiceUnavailable shows. Any other status in the table ends the sync only with the flag set,
// and is then rewritten to OperationCanceled.
TEST(SyncUtils, EndSyncErrorAndTheAbortFlag)
{
    struct Row
    {
        DVRequestStatus status;
        bool abort;
        bool ends;
        DVRequestStatus after;
    };
    const Row rows[] = {
        {DVRequestStatus::AccessDenied, false, true, DVRequestStatus::AccessDenied},
        {DVRequestStatus::NetworkError, false, true, DVRequestStatus::NetworkError},
        {DVRequestStatus::ServiceUnavailable, true, true, DVRequestStatus::ServiceUnavailable},
        {DVRequestStatus::OperationCanceled, false, true, DVRequestStatus::OperationCanceled},
        {DVRequestStatus::NotFound, false, false, DVRequestStatus::NotFound},
        {DVRequestStatus::Success, false, false, DVRequestStatus::Success},
        {DVRequestStatus::Success, true, true, DVRequestStatus::OperationCanceled},
        {DVRequestStatus::NotFound, true, true, DVRequestStatus::OperationCanceled},
    };
    for (const Row &row : rows) {
        // Each row gets its own config, so a flag set for one row does not carry over to the next.
        AbortFlagConfig config;
        if (row.abort)
            config.testAndSetStateFlag();
        // A copy is passed because the call may write to its argument and the row is const.
        DVRequestStatus status = row.status;
        EXPECT_EQ(SyncUtils::isEndSyncError(status, config), row.ends)
            << static_cast<int>(row.status);
        EXPECT_EQ(status, row.after) << static_cast<int>(row.status);
    }
}

} // namespace
