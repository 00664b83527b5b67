// Items store on a real file: batched inserts, indexed lookups by path and guid, and loading the
// whole table. Lookup times should not grow with the table (compare the 1000 and 100000 rows).
#include "dovaris/DVItemsStore.h"
#include "dovaris/DVSyncItemInfo.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Nembrik;

namespace {

std::vector<std::unique_ptr<DVSyncItemInfo>> makeRecords(int count)
{
    std::vector<std::unique_ptr<DVSyncItemInfo>> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto item = std::make_unique<DVSyncItemInfo>();
        const std::string name = "file" + std::to_string(i) + ".jpg";
        item->setLuid(std::to_string(1000000 + i));
        item->setGuid("8f6c2a1e-" + std::to_string(i));
        item->setName(name);
        item->setSize(100000 + i);
        item->setCreationDate(1700000000000LL + i);
        item->setModificationDate(1700000000000LL + i);
        item->setContentType("image/jpeg");
        item->setStatus(EItemInfoStatus::Synced);
        item->setServerLastUpdate(1700000000 + i);
        item->setUrl("https://storage.example/u/");
        item->setParentGuid("parent-" + std::to_string(i / 100));
        item->setRemoteItemUrl("media/" + std::to_string(i));
        item->setNumUploadFailures(0);
        item->setLocalItemPath("Photos/" + std::to_string(i / 100) + "/" + name);
        item->setRemoteItemEtag("etag" + std::to_string(i));
        item->setLocalItemEtag("etag" + std::to_string(i));
        item->setValidationStatus(1);
        item->setIntProperty("parent_folder_id", i / 100);
        item->setServerModificationDate(1700000000000LL + i);
        item->setChecksum("0123456789abcdef0123456789abcdef");
        records.push_back(std::move(item));
    }
    return records;
}

std::vector<DVStoreEntry *> pointers(const std::vector<std::unique_ptr<DVSyncItemInfo>> &records)
{
    std::vector<DVStoreEntry *> out;
    out.reserve(records.size());
    for (const auto &record : records)
        out.push_back(record.get());
    return out;
}

// One populated store per table size, kept for all lookup benchmarks.
struct Populated
{
    explicit Populated(int count)
        : store("media_items", dir.filePath("media_items.db").toStdString()), records(makeRecords(count))
    {
        store.addEntries(pointers(records));
    }
    QTemporaryDir dir;
    DVItemsStore store;
    std::vector<std::unique_ptr<DVSyncItemInfo>> records;
};

Populated &populated(int count)
{
    static std::map<int, std::unique_ptr<Populated>> stores;
    auto &slot = stores[count];
    if (!slot)
        slot = std::make_unique<Populated>(count);
    return *slot;
}

void BM_InsertBatches(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        auto records = makeRecords(count);
        const std::vector<DVStoreEntry *> entries = pointers(records);
        auto store = std::make_unique<DVItemsStore>("media_items",
                                                    dir->filePath("media_items.db").toStdString());
        state.ResumeTiming();
        if (!store->addEntries(entries))
            state.SkipWithError("addEntries failed");
        state.PauseTiming();   // closing (the final checkpoint) and freeing are not insertion
        store.reset();
        records.clear();
        dir.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_InsertBatches)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void lookup(benchmark::State &state, const char *column)
{
    Populated &p = populated(static_cast<int>(state.range(0)));
    std::vector<std::string> keys;
    for (const auto &record : p.records)
        keys.push_back(record->getStringProperty(column));
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, keys.size() - 1);
    for (auto _ : state) {
        std::unique_ptr<DVStoreEntry> entry = p.store.getEntry(column, keys[pick(random)]);
        if (!entry)
            state.SkipWithError("lookup failed");
        benchmark::DoNotOptimize(entry);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LookupByPath(benchmark::State &state) { lookup(state, "local_item_path"); }
void BM_LookupByGuid(benchmark::State &state) { lookup(state, "guid"); }
BENCHMARK(BM_LookupByPath)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupByGuid)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_LoadAll(benchmark::State &state)
{
    Populated &p = populated(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto all = std::make_unique<DVStoreEntryList>();
        if (!p.store.getAllEntries(*all, "", false, nullptr) || all->size() != p.records.size())
            state.SkipWithError("getAllEntries failed");
        state.PauseTiming();
        all.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadAll)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
