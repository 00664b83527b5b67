/*
 * Exercises a store for folder and item records, kept in two SQLite files of a temporary
 * directory, through its public calls. The tests build it with open(), which wraps both table
 * stores in decorators: paths below a root are turned into "./" paths on the way in and made
 * absolute again on the way out. Where the stored form matters, column() reads the database file
 * over a connection of its own, so that check does not pass through the code under test. Other
 * tests put null or unopenable table stores underneath to see how failures are reported. Each test
 * gets a new directory, so no rows carry over.
 */
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVFolderItemsStore.h"
#include "dovaris/DVItemsStore.h"
#include "dovaris/DVStoreLocalPathDecorator.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/FileSystemStore.h"

#include "TestEnvironment.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Nembrik;

namespace {

// Ends with a slash so that Root + "a.txt" is a full path; the conversion must also work for a
// root given without it.
const std::string Root = "/home/u/Root/";

// Reads a store file as another connection would, to see the stored form.
std::vector<std::string> column(const std::string &dbPath, const std::string &sql)
{
    std::vector<std::string> values;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    // A failed prepare leaves the list empty, so a missing file or table shows up as a mismatch in
    // the caller's comparison.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
            // SQLite gives a null pointer for SQL NULL, and a std::string must not be built from
            // that. The marker also keeps NULL apart from an empty text.
            values.push_back(text ? text : "<null>");
        }
    }
    // Finalize comes first, because sqlite3_close refuses to close a connection with an open
    // statement. Both calls accept null, so they may also run after a failed prepare.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return values;
}

// With an empty guid the setter is skipped, so the entry has no guid property instead of an empty
// one.
std::unique_ptr<DVFolderItemInfo> folder(const std::string &path, const std::string &guid = "")
{
    auto entry = std::make_unique<DVFolderItemInfo>();
    entry->setLocalItemPath(path);
    if (!guid.empty())
        entry->setGuid(guid);
    return entry;
}

std::unique_ptr<DVSyncItemInfo> file(const std::string &path, const std::string &guid = "")
{
    auto entry = std::make_unique<DVSyncItemInfo>();
    entry->setLocalItemPath(path);
    if (!guid.empty())
        entry->setGuid(guid);
    return entry;
}

class FileSystemStoreTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so nothing is written when the
    // directory could not be made.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    std::string dbPath(const std::string &table) const
    {
        return m_dir.filePath(QString::fromStdString(table)).toStdString() + ".db";
    }
    // The table store is the inner object and the decorator the outer one, so the table only sees
    // converted paths. Ownership passes inwards with the unique_ptrs. Each call makes a new store
    // over the same two files, so rows written by an earlier store of the same test are still
    // there.
    std::unique_ptr<FileSystemStore> open(const std::string &root = Root)
    {
        return std::make_unique<FileSystemStore>(
            std::make_unique<DVFolderItemsStoreLocalPathDecorator>(
                std::make_unique<DVFolderItemsStore>("folder_items", dbPath("folder_items")), root),
            std::make_unique<DVItemsStoreLocalPathDecorator>(
                std::make_unique<DVItemsStore>("media_items", dbPath("media_items")), root));
    }
    // The order by id gives the expectations a fixed sequence; without it SQLite promises none.
    std::vector<std::string> storedPaths(const std::string &table) const
    {
        return column(dbPath(table), "SELECT local_item_path FROM " + table + " ORDER BY id");
    }

    // Deletes the directory when the fixture goes. The stores are locals of the test bodies, so
    // they are closed by then.
    QTemporaryDir m_dir;
};

TEST_F(FileSystemStoreTest, StoresPathsRelativeToTheRoot)
{
    struct Case
    {
        std::string root;
        std::string path;
        std::string stored;
        std::string readBack;
    };
    // The root matches with or without its final slash, but only up to a whole path component:
    // with root "/home/u/Root", the path "/home/u/RootOld/b.txt" shares the prefix and still stays
    // absolute. A difference in case also makes a path foreign. The root itself is stored as "./"
    // and read back without a slash, so "/home/u/Root/" returns as "/home/u/Root".
    const std::vector<Case> cases = {
        {Root, Root + "a.txt", "./a.txt", Root + "a.txt"},
        {Root, "/home/u/Root", "./", "/home/u/Root"},
        {Root, Root, "./", "/home/u/Root"},
        {"/home/u/Root", "/home/u/Root/Docs/b", "./Docs/b", "/home/u/Root/Docs/b"},
        {"/home/u/Root", "/home/u/RootOld/b.txt", "/home/u/RootOld/b.txt", "/home/u/RootOld/b.txt"},
        {Root, "/home/u/root/a", "/home/u/root/a", "/home/u/root/a"},
        {Root, "/mnt/x/y", "/mnt/x/y", "/mnt/x/y"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.root + " | " + c.path);
        // The root is fixed when the decorators are built, so each case needs a store of its own.
        std::unique_ptr<FileSystemStore> store = open(c.root);
        // The files outlive the store of the previous case. Its row has to go, since exactly one
        // stored path is expected below and the guid "g1" is used again.
        ASSERT_TRUE(store->clear());
        std::unique_ptr<DVSyncItemInfo> entry = file(c.path, "g1");
        ASSERT_TRUE(store->addItem(entry.get()));
        EXPECT_EQ(entry->getLocalItemPath(), c.readBack);   // the caller's entry is absolute again
        EXPECT_GT(entry->getId(), 0);
        EXPECT_EQ(storedPaths("media_items"), std::vector<std::string>{c.stored});
        // The caller asks with the absolute path while the column holds the relative one, so the
        // argument must go through the same conversion as the entry did.
        std::unique_ptr<DVSyncItemInfo> found = store->getItemByPath(c.path);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->getLocalItemPath(), c.readBack);
        EXPECT_EQ(found->getId(), entry->getId());
        std::unique_ptr<DVSyncItemInfo> byGuid = store->getItemByGuid("g1");
        ASSERT_TRUE(byGuid);
        EXPECT_EQ(byGuid->getLocalItemPath(), c.readBack);
    }
}

TEST_F(FileSystemStoreTest, DecoratorLeavesCallersEntriesAndOtherFieldsAlone)
{
    std::unique_ptr<FileSystemStore> store = open();
    std::unique_ptr<DVFolderItemInfo> docs = folder(Root + "Docs", "g-docs");
    ASSERT_TRUE(store->addFolder(docs.get()));

    // An update writes a converted clone; the caller's entry keeps its absolute path.
    docs->setLocalItemPath(Root + "Papers");
    ASSERT_TRUE(store->updateFolder(docs.get()));
    EXPECT_EQ(docs->getLocalItemPath(), Root + "Papers");
    // One row, not two: the update replaced the row that addFolder wrote.
    EXPECT_EQ(storedPaths("folder_items"), std::vector<std::string>{"./Papers"});

    // Also when the update fails (a store that could not open).
    FileSystemStore broken(std::make_unique<DVFolderItemsStoreLocalPathDecorator>(
                               std::make_unique<DVFolderItemsStore>("folder_items", ""), Root),
                           std::make_unique<DVItemsStoreLocalPathDecorator>(
                               std::make_unique<DVItemsStore>("media_items", ""), Root));
    // Converting the caller's entry in place and restoring it only after a successful write would
    // leave "./Papers" in it here.
    EXPECT_FALSE(broken.updateFolder(docs.get()));
    EXPECT_EQ(docs->getLocalItemPath(), Root + "Papers");

    // A stored path that merely contains "./" later on is returned as it stands, and an entry
    // without a path passes unchanged.
    std::unique_ptr<DVSyncItemInfo> odd = file("a/./b", "g-odd");
    ASSERT_TRUE(store->addItem(odd.get()));
    auto pathless = std::make_unique<DVSyncItemInfo>();
    pathless->setGuid("g-none");
    ASSERT_TRUE(store->addItem(pathless.get()));
    // Writing back an empty path would make the property present. Absent and empty are different
    // states of an entry, so the decorator must not turn one into the other.
    EXPECT_FALSE(pathless->hasProperty("local_item_path"));
    // Only a "./" at the very start stands for the root. A search through the whole text would
    // find one at offset 2 of "a/./b" and damage the path.
    EXPECT_EQ(store->getItemByGuid("g-odd")->getLocalItemPath(), "a/./b");
    EXPECT_EQ(store->getItemByGuid("g-none")->getLocalItemPath(), "");
}

TEST_F(FileSystemStoreTest, PathLookupsAreByteExactAndCaseSensitive)
{
    std::unique_ptr<FileSystemStore> store = open();
    // The entry is a temporary that is gone once this statement ends, so the lookups below can
    // only be answered from what the store kept itself.
    ASSERT_TRUE(store->addFolder(folder(Root + "Docs", "upper").get()));
    ASSERT_TRUE(store->addFolder(folder(Root + "docs", "lower").get()));
    // The bytes c3 a9 are the precomposed form of the accented letter. The later lookup with e,
    // cc, 81 displays the same but differs in bytes, and names are not normalized before the
    // comparison.
    ASSERT_TRUE(store->addFolder(folder(Root + "Caf\xc3\xa9", "nfc").get()));

    EXPECT_EQ(store->getFolderGuidByPath(Root + "Docs"), "upper");
    EXPECT_EQ(store->getFolderGuidByPath(Root + "docs"), "lower");
    EXPECT_EQ(store->getFolderGuidByPath(Root + "DOCS"), "");
    // A final slash is not trimmed from a folder below the root, unlike that of the root itself,
    // which is found with or without it.
    EXPECT_EQ(store->getFolderGuidByPath(Root + "Docs/"), "");
    EXPECT_EQ(store->getFolderGuidByPath(Root + "Caf\xc3\xa9"), "nfc");
    EXPECT_EQ(store->getFolderGuidByPath(Root + "Cafe\xcc\x81"), "");   // NFD form is another name
    // A folder without a guid gives "" as well, and a file is not a folder.
    ASSERT_TRUE(store->addFolder(folder(Root + "NoGuid").get()));
    // An empty guid therefore does not prove that the folder is missing; a caller who must know
    // has to ask for the entry with getFolderByPath.
    EXPECT_EQ(store->getFolderGuidByPath(Root + "NoGuid"), "");
    ASSERT_TRUE(store->addItem(file(Root + "a.txt", "file").get()));
    EXPECT_FALSE(store->getFolderByPath(Root + "a.txt"));
    EXPECT_FALSE(store->getItemByPath(Root + "Docs"));

    // Of two rows with one path the newest wins.
    ASSERT_TRUE(store->addFolder(folder(Root + "Docs", "upper-2").get()));
    EXPECT_EQ(store->getFolderGuidByPath(Root + "Docs"), "upper-2");
}

TEST_F(FileSystemStoreTest, SharedFoldersAndTheirPermissions)
{
    std::unique_ptr<FileSystemStore> store = open();
    auto plain = folder(Root + "Plain", "g0");
    auto linked = folder(Root + "Linked", "g1");
    linked->setLinkId(7);
    auto shared = folder(Root + "Shared", "g2");
    shared->setShareType(2);
    shared->setAccess(0);
    shared->setShareAllowed(false);
    auto byUsers = folder(Root + "Users", "g3");
    byUsers->setShareType(1);
    byUsers->setLinkAllowed(false);
    for (auto *entry : {plain.get(), linked.get(), shared.get(), byUsers.get()})
        ASSERT_TRUE(store->addFolder(entry));

    // A folder counts as shared when it has a link or a share type other than 0. Plain has the
    // defaults, link id -1 and share type 0, and is left out. Linked gets in by its link alone,
    // the other two by their share type.
    EXPECT_EQ(store->getSharedFolderPaths(),
              (std::vector<std::string>{Root + "Linked", Root + "Shared", Root + "Users"}));
    const std::vector<Sync::FolderPermissions> permissions = store->getSharedFoldersPermissions();
    // Must stop the test on a mismatch, since the indexes below would run past the end.
    ASSERT_EQ(permissions.size(), 3u);
    EXPECT_EQ(permissions[0].path, Root + "Linked");
    EXPECT_EQ(permissions[0].guid, "g1");
    EXPECT_EQ(permissions[0].shareType, 0);
    EXPECT_TRUE(permissions[0].hasLink);
    EXPECT_EQ(permissions[1].shareType, 2);
    // Access 0 is a set value and must not be mistaken for an absent one. The link flag was never
    // set on this folder, so its true is the default of a new record, and hasLink is false because
    // the link id is still -1.
    EXPECT_EQ(permissions[1].access, 0);
    EXPECT_FALSE(permissions[1].shareAllowed);
    EXPECT_TRUE(permissions[1].linkAllowed);
    EXPECT_FALSE(permissions[1].hasLink);
    EXPECT_EQ(permissions[2].shareType, 1);
    EXPECT_FALSE(permissions[2].linkAllowed);
}

TEST_F(FileSystemStoreTest, FolderQueriesByStatusLinkIdAndParent)
{
    std::unique_ptr<FileSystemStore> store = open();
    auto disabled = folder(Root + "Off", "g-off");
    disabled->setStatus(EItemInfoStatus::Disabled);
    auto reenabled = folder(Root + "Back", "g-back");
    reenabled->setStatus(EItemInfoStatus::Reenabled);
    reenabled->setLinkId(42);
    reenabled->setParentGuid("p'1");   // a quote in a value is only data
    auto sibling = folder(Root + "Back/Sub");
    sibling->setParentGuid("p'1");     // a child without guid is left out
    for (auto *entry : {disabled.get(), reenabled.get(), sibling.get()})
        ASSERT_TRUE(store->addFolder(entry));

    EXPECT_EQ(store->getDisabledFolders(), std::vector<std::string>{Root + "Off"});
    EXPECT_EQ(store->getReenabledFolders(), std::vector<std::string>{Root + "Back"});
    // Both folders have this parent, but Back/Sub has no guid to report.
    EXPECT_EQ(store->getChildFolderGuids("p'1"), std::vector<std::string>{"g-back"});
    // An empty parent guid matches nothing, although the folder "Off" has no parent guid at all.
    EXPECT_TRUE(store->getChildFolderGuids("").empty());
    // The whole value is compared: "p" is only the beginning of "p'1".
    EXPECT_TRUE(store->getChildFolderGuids("p").empty());

    std::unique_ptr<DVFolderItemInfo> byLink = store->getFolderByLinkId("42");
    ASSERT_TRUE(byLink);
    EXPECT_EQ(byLink->getGuid(), "g-back");
    EXPECT_EQ(byLink->getLocalItemPath(), Root + "Back");
    // The text must be a number from its first to its last character. " 42" fails for the space,
    // which strtoll would skip, "42abc" for its tail, and the twenty nines because they exceed the
    // int64 maximum of 9223372036854775807.
    for (const char *bad : {"", "abc", "42 OR 1=1", "42abc", " 42", "99999999999999999999"})
        EXPECT_FALSE(store->getFolderByLinkId(bad)) << bad;
    EXPECT_FALSE(store->getFolderByLinkId("43"));
    // Off and Back/Sub both hold -1, so only the existence of a match is checked, not which of
    // them comes back.
    EXPECT_TRUE(store->getFolderByLinkId("-1"));   // the folders without a link
}

TEST_F(FileSystemStoreTest, PendingValidationGivesCopiesOfServerItems)
{
    std::unique_ptr<FileSystemStore> store = open();
    auto scanning = file(Root + "scan.jpg", "g-scan");
    scanning->setValidationStatus(0);
    scanning->setStatus(EItemInfoStatus::Synced);
    auto awaiting = file(Root + "await.jpg", "g-await");
    awaiting->setValidationStatus(5);
    awaiting->setStatus(EItemInfoStatus::Synced);
    auto uploading = file(Root + "up.jpg", "g-up");
    uploading->setValidationStatus(5);
    uploading->setStatus(EItemInfoStatus::UploadPending);
    auto accepted = file(Root + "ok.jpg", "g-ok");
    accepted->setValidationStatus(1);
    accepted->setStatus(EItemInfoStatus::Synced);
    auto noGuid = file(Root + "local.jpg");
    noGuid->setValidationStatus(0);
    for (auto *entry : {scanning.get(), awaiting.get(), uploading.get(), accepted.get(), noGuid.get()})
        ASSERT_TRUE(store->addItem(entry));

    // Wanted are items with validation status 0 or 5, a guid and a status that puts them on the
    // server. up.jpg drops out because its upload is still pending, ok.jpg by its validation
    // status 1, and local.jpg because it has no guid.
    ItemsList<DVSyncItemInfo> pending = store->getItemsPendingValidation();
    std::vector<std::string> guids;
    for (DVSyncItemInfo *item : pending)
        guids.push_back(item->getGuid());
    EXPECT_EQ(guids, (std::vector<std::string>{"g-scan", "g-await"}));
    // The comparison above does not end the test when it fails, so this guards the access to the
    // first element.
    ASSERT_FALSE(pending.empty());
    EXPECT_EQ(pending[0]->getLocalItemPath(), Root + "scan.jpg");
    pending[0]->setStatus(EItemInfoStatus::LocalOnly);   // a copy: the row stays as it was
    // The 1 is the number behind Synced, which was set on this item before it was added.
    EXPECT_EQ(store->getItemByGuid("g-scan")->getStatus(), 1);
}

TEST_F(FileSystemStoreTest, ListsComeOldestFirstAndBulkWritesOfNothingSucceed)
{
    std::unique_ptr<FileSystemStore> store = open();
    // Added in an order that is not the one by date. The two rows with date 2000 tie and must keep
    // the order in which they were added.
    const std::vector<std::pair<std::string, int64_t>> rows = {
        {"c", 3000}, {"a", 1000}, {"tie1", 2000}, {"tie2", 2000}};
    for (const auto &row : rows) {
        auto entry = folder(Root + row.first, row.first);
        entry->setCreationDate(row.second);
        ASSERT_TRUE(store->addFolder(entry.get()));
    }
    std::vector<std::string> order;
    // The returned list is a temporary, which the range-for keeps alive until the loop has ended.
    for (DVStoreEntry *entry : store->getAllFolders())
        order.push_back(entry->getStringProperty("guid"));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "tie1", "tie2", "c"}));

    // Empty batches never reach a store, not even a missing one.
    FileSystemStore missing(nullptr, nullptr);
    for (FileSystemStore *target : {store.get(), &missing}) {
        EXPECT_TRUE(target->addItems({}));
        EXPECT_TRUE(target->addFolders({}));
        EXPECT_TRUE(target->updateItems({}));
        EXPECT_TRUE(target->updateFolders({}));
        EXPECT_TRUE(target->removeItems({}));
        EXPECT_TRUE(target->removeFolders({}));
    }
    EXPECT_EQ(store->getAllFolders().size(), 4u);
}

TEST_F(FileSystemStoreTest, ItemsWithoutAddressKeepEverythingElseAndWritesKeepTheStoredAddress)
{
    std::unique_ptr<FileSystemStore> store = open();
    const std::string address = "https://host/sapi/download/file?action=get&id=7";
    // The names are added against their alphabetical order and without creation dates, so a result
    // that starts with "b.txt" cannot come from sorting by name.
    for (const char *name : {"b.txt", "a.txt"}) {
        auto entry = file(Root + name, name);
        entry->setRemoteItemUrl(address);
        entry->setUrl("https://host");
        entry->setChecksum("0123456789abcdef0123456789abcdef");
        entry->setSize(42);
        ASSERT_TRUE(store->addItem(entry.get()));
    }

    const DVStoreEntryList read = store->getAllItemsWithoutAddress();
    ASSERT_EQ(read.size(), 2u);
    // The list holds base pointers. The cast proves that the entries are real sync items and gives
    // access to their typed getters.
    auto *first = dynamic_cast<DVSyncItemInfo *>(read[0]);
    ASSERT_NE(first, nullptr);
    // The properties are absent, not empty, which is how the update below can leave a stored
    // address alone instead of clearing it.
    EXPECT_FALSE(first->hasProperty("remote_item_url"));
    EXPECT_FALSE(first->hasProperty("url"));
    EXPECT_EQ(first->getGuid(), "b.txt");   // the order of getAllItems
    EXPECT_EQ(first->getLocalItemPath(), Root + "b.txt");
    EXPECT_EQ(first->getStringProperty("checksum"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(first->getSize(), 42);

    // An update written from such an entry leaves the address it did not read.
    first->setSize(43);
    ASSERT_TRUE(store->updateItem(first));
    // The first value belongs to the updated row b.txt, the second to a.txt, which was not
    // touched.
    EXPECT_EQ(column(dbPath("media_items"), "SELECT remote_item_url FROM media_items ORDER BY id"),
              (std::vector<std::string>{address, address}));
    EXPECT_EQ(store->getItemByGuid("b.txt")->getSize(), 43);

    // Without a store there is nothing to read, and nothing fails.
    EXPECT_EQ(FileSystemStore(nullptr, nullptr).getAllItemsWithoutAddress().size(), 0u);
}

TEST_F(FileSystemStoreTest, InitFailureOfEitherStoreIsReported)
{
    std::unique_ptr<FileSystemStore> good = open();
    EXPECT_FALSE(good->isInitFailed());

    // The folder store can open, while the item store points into a directory that does not exist.
    // SQLite creates a missing file but not a missing directory.
    FileSystemStore itemsFailed(
        std::make_unique<DVFolderItemsStoreLocalPathDecorator>(
            std::make_unique<DVFolderItemsStore>("folder_items", dbPath("f2")), Root),
        std::make_unique<DVItemsStoreLocalPathDecorator>(
            std::make_unique<DVItemsStore>("media_items", m_dir.path().toStdString() + "/missing/x.db"),
            Root));
    EXPECT_TRUE(itemsFailed.isInitFailed());
    EXPECT_FALSE(itemsFailed.getFolderStore()->isInitFailed());
    EXPECT_FALSE(itemsFailed.clear());   // both removals run; one fails

    FileSystemStore missing(nullptr, nullptr);
    // Having no stores counts as a failed init. The calls below must still be possible: a lookup
    // gives null, an add gives false and a list comes back empty.
    EXPECT_TRUE(missing.isInitFailed());
    EXPECT_FALSE(missing.getItemByPath(Root + "a"));
    EXPECT_FALSE(missing.addItem(file(Root + "a").get()));
    EXPECT_TRUE(missing.getAllItems().empty());
}

} // namespace
