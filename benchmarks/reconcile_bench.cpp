// Reconciling one pass of a large account: a cache of N unchanged items and M changes on each
// side (local edits, server edits and new server files), with the pass's filters and a few
// shared folders installed. The change lists are built outside the timed part.
#include "dovaris/DVSyncItemInfo.h"
#include "sync/items/CacheSyncItem.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/items/LocalSyncItem.h"
#include "sync/reconcile/ReconcileChanges.h"
#include "sync/items/RemoteSyncItem.h"
#include "sync/reconcile/SharedFolderHelper.h"
#include "sync/filters/FileSizeFilter.h"
#include "sync/filters/FileTypeFilter.h"
#include "sync/filters/InvalidCharsFilter.h"
#include "utils/Logging.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace Sync;

namespace {

// Times one call of ReconcileChanges::reconcile on generated data in which no two changes touch
// the same item. filePath and record derive their values from one index, so the cache, the local
// side and the remote side agree on item i without sharing objects. buildPass fills a Pass from
// them. BM_Reconcile builds a new Pass and a new reconciler with its filters in each iteration
// while the clock is stopped, times the call and then checks the number of changes that came back.
const bool loggingOff = [] {
    // Runs while statics are initialised, before the first benchmark, so the times do not include
    // the writing of log lines.
    el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Enabled, "false");
    return true;
}();

const std::string Root = "/home/user/Root";

// Albums hold 50 files and are numbered across the whole account, 20 to each Photos folder: 1234
// gives "Photos 1/Album 24/IMG_101234.JPG" below Root. The parent guid in record uses the same i /
// 50, so files of one album share one parent.
std::string filePath(int i)
{
    return Root + "/Photos " + std::to_string(i / 1000) + "/Album " + std::to_string(i / 50) +
        "/IMG_" + std::to_string(100000 + i) + ".JPG";
}

// Two records with the same i differ in nothing but the etag, which is how buildPass makes a
// server edit: "n" against the cached "e" + i.
std::unique_ptr<Nembrik::DVSyncItemInfo> record(int i, const std::string &etag)
{
    auto entry = std::make_unique<Nembrik::DVSyncItemInfo>();
    entry->setGuid("g" + std::to_string(i));
    entry->setParentGuid("p" + std::to_string(i / 50));
    entry->setName("IMG_" + std::to_string(100000 + i) + ".JPG");
    entry->setLocalItemPath(filePath(i));
    entry->setSize(123456);
    entry->setModificationTime(1700000000);
    entry->setStatus(1);
    entry->setValidationStatus(1);
    entry->setRemoteItemEtag(etag);
    entry->setId(i + 1);
    return entry;
}

std::unique_ptr<CacheSyncItem> cacheItem(int i)
{
    return std::make_unique<CacheSyncItem>(ItemType::File, record(i, "e" + std::to_string(i)));
}

struct Pass
{
    SyncItemList<CacheSyncItem> cache;
    SyncItemMultiList<ChangeSyncItem> local;
    SyncItemMultiList<ChangeSyncItem> remote;
};

/// cacheCount unchanged items; changes local edits of the first items, changes/2 server edits
/// and changes/2 new server files.
void buildPass(Pass &pass, int cacheCount, int changes)
{
    for (int i = 0; i < cacheCount; ++i)
        pass.cache.add(cacheItem(i));
    for (int i = 0; i < changes; ++i) {
        // Size and modification time both differ from the values in record, so the file counts as
        // edited against its cache entry.
        auto local = std::make_unique<LocalSyncItem>(ItemType::File);
        local->setPath(filePath(i));
        local->setName("IMG_" + std::to_string(100000 + i) + ".JPG");
        local->setSize(654321);
        local->setModificationTime(1700000100);
        // The change owns a second cacheItem(i), equal to the one in pass.cache but a separate
        // object, as each holder takes a unique_ptr.
        auto change = std::make_unique<ChangeSyncItem>(ItemType::File, std::move(local), cacheItem(i));
        change->setChangeKind({ChangeType::Modified, ChangeLocation::Local});
        pass.local.add(std::move(change));
    }
    for (int k = 0; k < changes; ++k) {
        const bool edit = k % 2 == 0;
        // Keeps the three groups of changes apart. With 10000 cached items and 1000 changes, local
        // edits use 0 to 999, server edits the even numbers 1000 to 1998, and new files the odd
        // numbers 10001 to 10999, which the cache does not hold. This needs cacheCount to be at
        // least 2 * changes - 1.
        const int i = edit ? changes + k : cacheCount + k;
        auto remoteItem = std::make_unique<RemoteSyncItem>(ItemType::File, record(i, "n"));
        auto change = std::make_unique<ChangeSyncItem>(
            ItemType::File, std::move(remoteItem),
            edit ? cacheItem(i) : std::unique_ptr<CacheSyncItem>());
        change->setChangeKind({edit ? ChangeType::Modified : ChangeType::Created,
                               ChangeLocation::Remote});
        change->setParentGuid("p" + std::to_string(i / 50));
        pass.remote.add(std::move(change));
    }
}

void BM_Reconcile(benchmark::State &state)
{
    const int cacheCount = static_cast<int>(state.range(0));
    const int changes = static_cast<int>(state.range(1));
    // The generated files lie below "Photos" folders, so none is inside one of these shared
    // folders; access alternates between 0 and 1.
    std::vector<FolderPermissions> shared(20);
    for (std::size_t i = 0; i < shared.size(); ++i) {
        shared[i].path = Root + "/Shared " + std::to_string(i);
        shared[i].access = static_cast<int32_t>(i % 2);
        shared[i].shareType = 1;
    }
    const auto helper = std::make_shared<SharedFolderHelper>(shared);
    for (auto _ : state) {
        state.PauseTiming();
        auto pass = std::make_unique<Pass>();
        buildPass(*pass, cacheCount, changes);
        ReconcileChanges reconciler(nullptr, nullptr, nullptr, nullptr, Root);
        reconciler.setFileSizeFilter(std::make_unique<FileSizeFilter>(1, 4294967296LL));
        reconciler.setInvalidCharsFilter(
            std::make_unique<InvalidCharsFilter>("[\\\\/:*?\"<>|]", Root));
        reconciler.setFileTypeFilter(std::make_unique<FileTypeFilter>(
            std::vector<std::string> {".tmp", ".lnk", ".partial", ".part", ".crdownload"}));
        reconciler.setSharedFolderHelper(helper);
        state.ResumeTiming();

        SyncItemMultiList<ChangeSyncItem> out =
            reconciler.reconcile(pass->local, pass->remote, pass->cache);
        benchmark::DoNotOptimize(out.size());

        state.PauseTiming();
        // Every local and every remote change must survive. A generator change that makes indexes
        // overlap, or gives files a name, size or ending that a filter rejects, can break this
        // count.
        if (out.size() != static_cast<std::size_t>(2 * changes))
            state.SkipWithError("unexpected number of changes");
        // Freed while the clock is stopped, so that releasing the large lists is not part of the
        // measured time.
        out.clear();
        pass.reset();
        state.ResumeTiming();
    }
    state.counters["changes"] = 2.0 * changes;
}

} // namespace

BENCHMARK(BM_Reconcile)->Args({10000, 1000})->Args({100000, 10000})->Unit(benchmark::kMillisecond);
