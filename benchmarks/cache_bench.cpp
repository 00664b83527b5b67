// The cache as a sync pass sees it: opening the caches of 100,000 items (the stores' set-up with
// its damage check), loading the items once (FsStoreHelper::getCacheItems over the decorated
// stores), and re-pathing a moved folder with 10,000 children in one statement per table.
#include "client/PlatformAdapter.h"
#include "core/ClientConfig.h"
#include "core/SourcePluginManager.h"
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVFolderItemsStore.h"
#include "dovaris/DVItemsStore.h"
#include "dovaris/DVStoreLocalPathDecorator.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/FileSystemStore.h"
#include "platform/registry/RegistryStore.h"
#include "sync/store/FsStoreHelper.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace Nembrik;

namespace {

// The closing "/" lets callers append a folder name directly, as in Root + "Photos".
const std::string Root = "/home/u/Sync/";

// A filled pair of cache tables. The temporary folder is declared before the store, so the store
// is destroyed first and its databases are closed before their folder is deleted.
struct Cache
{
    QTemporaryDir dir;
    std::unique_ptr<FileSystemStore> store;

    /// The tables in folder, or in a temporary folder of their own when folder is empty.
    explicit Cache(int files, int folders, const std::string &folderPath, const std::string &folder = {})
    {
        // Here folder is the database location; the variable of the same name in the loop below is
        // a cache entry and hides it.
        const auto db = [&](const char *table) {
            return (folder.empty() ? dir.path().toStdString() : folder) + "/" + table + ".db";
        };
        store = std::make_unique<FileSystemStore>(
            std::make_unique<DVFolderItemsStoreLocalPathDecorator>(
                std::make_unique<DVFolderItemsStore>("folder_items", db("folder_items")), Root),
            std::make_unique<DVItemsStoreLocalPathDecorator>(
                std::make_unique<DVItemsStore>("media_items", db("media_items")), Root));
        // The store receives raw pointers, so owned keeps the entries alive until the constructor
        // ends. Clearing entries between the two calls keeps the folders out of the items table's
        // batch.
        std::vector<std::unique_ptr<DVStoreEntry>> owned;
        std::vector<DVStoreEntry *> entries;
        for (int i = 0; i < folders; ++i) {
            auto folder = std::make_unique<DVFolderItemInfo>();
            folder->setGuid("d" + std::to_string(i));
            folder->setLocalItemPath(folderPath + "/" + std::to_string(i));
            folder->setStatus(EItemInfoStatus::Synced);
            entries.push_back(folder.get());
            owned.push_back(std::move(folder));
        }
        store->addFolders(entries);
        entries.clear();
        for (int i = 0; i < files; ++i) {
            auto item = std::make_unique<DVSyncItemInfo>();
            const std::string name = "file" + std::to_string(i) + ".jpg";
            item->setGuid("f" + std::to_string(i));
            item->setName(name);
            item->setSize(100000 + i);
            item->setCreationDate(1700000000000LL + i);
            item->setModificationDate(1700000000000LL + i);
            item->setStatus(EItemInfoStatus::Synced);
            // Files are dealt out to the folders in turn: with 1,000 folders, file 1234 gets the
            // parent "d234". A cache without folders divides by 1 instead of 0.
            item->setParentGuid("d" + std::to_string(i % (folders ? folders : 1)));
            item->setRemoteItemEtag("etag" + std::to_string(i));
            item->setChecksum("0123456789abcdef0123456789abcdef");
            item->setValidationStatus(1);
            // Uses the same remainder as the parent guid, so both point to one folder: file 1234
            // lies in "<folderPath>/234/file1234.jpg".
            item->setLocalItemPath(folderPath + "/" + std::to_string(i % (folders ? folders : 1)) + "/" + name);
            entries.push_back(item.get());
            owned.push_back(std::move(item));
        }
        store->addItems(entries);
    }
};

void BM_LoadCacheItems(benchmark::State &state)
{
    const int files = static_cast<int>(state.range(0));
    // One entry in a hundred is a folder: 100,000 gives 99,000 files and 1,000 folders, so the sum
    // stays the number reported as items processed.
    Cache cache(files - files / 100, files / 100, Root + "Photos");
    for (auto _ : state) {
        // The list is built and destroyed within the iteration, so the measured time includes
        // freeing it.
        Sync::SyncItemList<Sync::CacheSyncItem> items = Sync::FsStoreHelper(cache.store.get()).getCacheItems();
        benchmark::DoNotOptimize(items.size());
    }
    state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_LoadCacheItems)->Arg(100000)->Unit(benchmark::kMillisecond);

// The stores as a pass opens them (SourcePluginManager: every table's damage check, then the
// stores), over a cache of 100,000 items in 1,000 folders.
void BM_OpenCaches(benchmark::State &state)
{
    QTemporaryDir home;
    // Home, configuration and registry locations are redirected before the configuration is
    // requested, so that the run works in the temporary home and not in the user's own.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    RegistryStore::setRootPath(home.filePath("registry").toStdString());
    PlatformAdapter::reset();
    ClientConfig *config = ClientConfig::getInstance("Acme/CacheBench", "sapi");
    if (config == nullptr) {
        state.SkipWithError("no configuration");
        return;
    }
    config->setLoggedIn(true);
    config->setUpUser("bench");
    // Must be the same root under which the cache is filled below.
    config->setRootFolderPath(Root);
    const int files = static_cast<int>(state.range(0));
    {
        // The inner block destroys the filling stores before timing starts. The databases outlive
        // it because they are written to the configuration's cache folder, not to the temporary
        // folder that Cache owns.
        Cache cache(files - files / 100, files / 100, Root + "Photos", config->getCacheFolder());
    }
    for (auto _ : state) {
        // Made and destroyed in each iteration, so the time covers closing the stores as well as
        // opening them.
        SourcePluginManager stores(*config);
        benchmark::DoNotOptimize(stores.getFileSystemStore());
    }
    state.SetItemsProcessed(state.iterations() * files);
    // This function disposes of the configuration itself, while the temporary home still exists;
    // the registry path and the platform adapter are reset afterwards for the benchmarks that
    // follow.
    delete config;
    RegistryStore::setRootPath("");
    PlatformAdapter::reset();
}
BENCHMARK(BM_OpenCaches)->Arg(100000)->Unit(benchmark::kMillisecond);

// SQLite's quick check alone on the items table of 100,000 rows (what BM_OpenCaches spends on it).
void BM_QuickCheckItemsTable(benchmark::State &state)
{
    const int files = static_cast<int>(state.range(0));
    // Its store stays open during the loop, so the check runs on a second connection to the same
    // file.
    Cache cache(files - files / 100, files / 100, Root + "Photos");
    const std::string path = cache.dir.filePath("media_items.db").toStdString();
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_stmt *stmt = nullptr;
        // The chain stops at the first failing call, which leaves stmt null if opening or
        // preparing fails. The argument 1 lets SQLite stop after the first problem it finds.
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr) != SQLITE_OK
            || sqlite3_step(stmt) != SQLITE_ROW)
            state.SkipWithError("check failed");
        // Finalizing comes first, since sqlite3_close refuses a connection that still has
        // statements. Both calls accept null, so the failure path needs no branch of its own.
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * files);
    state.counters["file_MiB"] = static_cast<double>(QFileInfo(QString::fromStdString(path)).size()) / (1 << 20);
}
BENCHMARK(BM_QuickCheckItemsTable)->Arg(100000)->Unit(benchmark::kMillisecond);

// A folder of 10,000 children (files and sub-folders) moved there and back in a cache that also
// holds 90,000 other items.
void BM_MoveFolderChildren(benchmark::State &state)
{
    const int children = static_cast<int>(state.range(0));
    // 10,000 children become 9,900 files and 100 folders below "A", so both tables have rows to
    // re-path.
    Cache cache(children - children / 100, children / 100, Root + "A");
    std::vector<std::unique_ptr<DVStoreEntry>> owned;
    std::vector<DVStoreEntry *> entries;
    for (int i = 0; i < 90000; ++i) {
        auto item = std::make_unique<DVSyncItemInfo>();
        // The prefix "o" keeps these guids apart from the "d" and "f" ones made by Cache. Their
        // paths lie outside "A" and "Z", so they add rows to search but none to move.
        item->setGuid("o" + std::to_string(i));
        item->setLocalItemPath(Root + "Other/" + std::to_string(i));
        entries.push_back(item.get());
        owned.push_back(std::move(item));
    }
    cache.store->addItems(entries);
    Sync::FsStoreHelper helper(cache.store.get());
    bool forward = true;
    for (auto _ : state) {
        // The direction alternates because each move leaves the children under the other path;
        // repeating A to Z would find nothing to move the second time.
        const bool ok = forward ? helper.updateChildrenWithParentPath(Root + "A", Root + "Z")
                                : helper.updateChildrenWithParentPath(Root + "Z", Root + "A");
        if (!ok)
            state.SkipWithError("move failed");
        forward = !forward;
    }
    state.SetItemsProcessed(state.iterations() * children);
}
BENCHMARK(BM_MoveFolderChildren)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
