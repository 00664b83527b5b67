// The local side of a pass over 100,000 files in 10,010 folders (10 top folders of 1,000 folders
// of 10 files): the local scan, loading the cache rows (store, root-relative paths made absolute,
// cache items) and the local change build, against a bare readdir + stat walk of the same tree
// in the same run. Once with nothing changed, once with one top folder (10,000 files) renamed.
// Every figure is the best of the rounds (wall time, warm page cache), so load on a shared
// machine does not decide the ratios.
#include "SyncedTree.h"

#include "dovaris/DVFolderItemsStore.h"
#include "dovaris/DVItemsStore.h"
#include "dovaris/DVStoreLocalPathDecorator.h"
#include "dovaris/FileSystemStore.h"
#include "sync/store/FsStoreHelper.h"
#include "sync/scan/LocalChangeBuilder.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace Sync;

namespace {

// With these numbers statWalk returns 110,010 for the root: 100,000 files and 10,010 folders, the
// root itself not counted.
constexpr int TopFolders = 10;
constexpr int FoldersPerTop = 1000;
constexpr int FilesPerFolder = 10;

// The clock's starting point is arbitrary, so just the difference between two calls has a meaning.
// Being steady, it does not jump when the system time is set.
double nowMs()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts the entries below the path. Subfolders are collected first and entered after closedir, so
// one directory is open at a time however deep the tree is. A folder that cannot be opened counts
// as 0 entries, and an entry whose stat fails is left out.
std::size_t statWalk(const std::string &path)
{
    DIR *dir = ::opendir(path.c_str());
    if (!dir)
        return 0;
    std::size_t count = 0;
    std::vector<std::string> folders;
    while (const dirent *entry = ::readdir(dir)) {
        // Skips "." and "..", without which the walk would never end. Other names with a leading
        // dot, such as ".a" or "..b", are counted.
        if (entry->d_name[0] == '.'
            && (entry->d_name[1] == '\0' || (entry->d_name[1] == '.' && entry->d_name[2] == '\0')))
            continue;
        struct stat st;
        // The name is looked up relative to the open directory, which saves resolving the full
        // path for each entry. Flag 0 follows symbolic links.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0)
            continue;
        ++count;
        if (S_ISDIR(st.st_mode))
            folders.push_back(path + "/" + entry->d_name);
    }
    ::closedir(dir);
    for (const std::string &folder : folders)
        count += statWalk(folder);
    return count;
}

// A tree on disk and a store that describes it as already synced. Members are built in order and
// destroyed in reverse: root needs dir, and the store goes before the directory that holds its
// databases.
struct Fixture
{
    QTemporaryDir dir;
    // The tree has its own subfolder so that the databases, which lie beside it, are not scanned
    // as part of it.
    std::string root = dir.path().toStdString() + "/root";
    std::unique_ptr<Nembrik::FileSystemStore> store;
    std::unique_ptr<LocalScanner> scanner = LocalTree::standardScanner();

    Fixture()
    {
        ::mkdir(root.c_str(), 0700);
        for (int t = 0; t < TopFolders; ++t) {
            const std::string top = root + "/t" + std::to_string(t);
            ::mkdir(top.c_str(), 0700);
            for (int f = 0; f < FoldersPerTop; ++f) {
                const std::string folder = top + "/f" + std::to_string(f);
                ::mkdir(folder.c_str(), 0700);
                for (int i = 0; i < FilesPerFolder; ++i) {
                    const std::string file = folder + "/file" + std::to_string(i) + ".txt";
                    FILE *out = std::fopen(file.c_str(), "w");
                    // Each file contains its own path, so no two have the same content.
                    std::fprintf(out, "%s", file.c_str());
                    std::fclose(out);
                }
            }
        }
        const std::string base = dir.path().toStdString();
        store = std::make_unique<Nembrik::FileSystemStore>(
            std::make_unique<Nembrik::DVFolderItemsStoreLocalPathDecorator>(
                std::make_unique<Nembrik::DVFolderItemsStore>("folder_items",
                                                              base + "/folder_items.db"),
                root),
            std::make_unique<Nembrik::DVItemsStoreLocalPathDecorator>(
                std::make_unique<Nembrik::DVItemsStore>("media_items", base + "/media_items.db"),
                root));
        // Keeps the entries alive while the two lists below point to them; it must not be
        // destroyed before addFolders and addItems have run.
        std::vector<std::unique_ptr<Nembrik::DVSyncableItem>> owned;
        std::vector<Nembrik::DVStoreEntry *> folders;
        std::vector<Nembrik::DVStoreEntry *> files;
        // The rows are made from a scan of the finished tree, so an unchanged tree matches the
        // store.
        for (const auto &entry : scanner->scanFolder(root)) {
            owned.push_back(LocalTree::syncedEntry(*entry.second));
            (entry.second->isFolder() ? folders : files).push_back(owned.back().get());
        }
        store->addFolders(folders);
        store->addItems(files);
    }
};

// Shared by both benchmarks, so one that alters the tree has to put it back.
Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

struct Timings
{
    // Larger than any real duration, so the first round replaces each value through std::min.
    double walk = 1e18, scan = 1e18, load = 1e18, build = 1e18, pass = 1e18;
    std::size_t changes = 0;

    void report(benchmark::State &state) const
    {
        state.counters["walk_ms"] = walk;
        state.counters["scan_ms"] = scan;
        state.counters["load_ms"] = load;
        state.counters["build_ms"] = build;
        state.counters["pass_ms"] = pass;
        // The two bests may come from different rounds. A walk of 100 ms and a pass of 250 ms give
        // 2.5.
        state.counters["pass_vs_walk"] = pass / walk;
        state.counters["changes"] = static_cast<double>(changes);
    }
};

void onePass(Fixture &f, Timings &t)
{
    double start = nowMs();
    benchmark::DoNotOptimize(statWalk(f.root));
    t.walk = std::min(t.walk, nowMs() - start);

    // The pass starts together with the scan and leaves the bare walk out.
    const double passStart = nowMs();
    start = passStart;
    SyncItemList<LocalSyncItem> local = f.scanner->scanFolder(f.root);
    t.scan = std::min(t.scan, nowMs() - start);
    start = nowMs();
    SyncItemList<CacheSyncItem> cache = FsStoreHelper(f.store.get()).getCacheItems();
    t.load = std::min(t.load, nowMs() - start);
    start = nowMs();
    const auto changes = LocalChangeBuilder().build(local, cache, {}, {});
    // One reading ends both the build and the pass. The pass also includes the moments between its
    // stages, so it can exceed the sum of the three.
    const double end = nowMs();
    t.build = std::min(t.build, end - start);
    t.pass = std::min(t.pass, end - passStart);
    // Holds the count of the latest round, unlike the times, which keep the best.
    t.changes = changes.size();
}

void BM_LocalPassNoChange(benchmark::State &state)
{
    Fixture &f = fixture();
    Timings timings;
    for (auto _ : state)
        onePass(f, timings);
    if (timings.changes != 0)
        state.SkipWithError("changes found in an unchanged tree");
    timings.report(state);
}
BENCHMARK(BM_LocalPassNoChange)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LocalPassFolderRenamed(benchmark::State &state)
{
    Fixture &f = fixture();
    const std::string from = f.root + "/t3";
    const std::string to = f.root + "/t3-renamed";
    Timings timings;
    // The rename happens before onePass and is undone after it, so neither falls within the
    // reported figures. Undoing it lets each round start from the tree the store describes.
    for (auto _ : state) {
        ::rename(from.c_str(), to.c_str());
        onePass(f, timings);
        ::rename(to.c_str(), from.c_str());
    }
    // The folder's 1,000 subfolders and 10,000 files must not appear as changes of their own.
    if (timings.changes != 1)
        state.SkipWithError("the renamed folder is not one change");
    timings.report(state);
}
// The iteration count is the number of rounds from which the best times are taken.
BENCHMARK(BM_LocalPassFolderRenamed)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
