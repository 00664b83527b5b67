// Items store on a real file: batched inserts, indexed lookups by path and guid, and loading the
// whole table. Lookup times should not grow with the table (compare the 1000 and 100000 rows).
// BM_LoadAll reads every row into store entries; BM_LoadAllRawSqlite reads the same rows of the
// same file with bare sqlite3 calls into plain structs (a text or number slot per column), the
// floor that BM_LoadAll is measured against.
#include "dovaris/DVItemsStore.h"
#include "dovaris/DVSyncItemInfo.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Nembrik;

namespace {

// Generates records whose guid, name and path are unique per index, and writes them to a database
// file in a temporary directory. The insert benchmark makes a new store for each pass; the others
// share the stores kept by populated(), one per row count. The raw readers open that same file
// through a second, read-only connection, and their results are compared with the store's. Row
// 12345, for example, has the path "Photos/123/file12345.jpg" and the parent "parent-123".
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

// The pointers do not own anything: records must stay alive and keep its elements for as long as
// the result is used.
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
    // Members are built in the order of their declaration, so dir exists before store asks it for
    // a path. Destruction runs backwards: the store closes its file before the directory is
    // removed.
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
    // The map holds pointers, so a returned reference stays valid when another size is added.
    // Filling a store happens on the first call for its size, which the callers make before their
    // timed loops.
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
        // Creating the store and its file stays outside the timed part; only addEntries is
        // measured.
        auto store = std::make_unique<DVItemsStore>("media_items",
                                                    dir->filePath("media_items.db").toStdString());
        state.ResumeTiming();
        if (!store->addEntries(entries))
            state.SkipWithError("addEntries failed");
        state.PauseTiming();   // closing (the final checkpoint) and freeing are not insertion
        // The store must be closed before its directory is deleted. The pointers in entries dangle
        // once records is cleared and must not be used after that.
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
    // The column name also serves as the property name, so each key is a value that the table
    // really holds and a lookup that finds nothing is a failure.
    for (const auto &record : p.records)
        keys.push_back(record->getStringProperty(column));
    // The fixed seed gives each run of the same build the same sequence of keys.
    std::mt19937 random(7);
    // Both bounds are inclusive, hence size() - 1. The table must not be empty, or the unsigned
    // subtraction would wrap round.
    std::uniform_int_distribution<std::size_t> pick(0, keys.size() - 1);
    for (auto _ : state) {
        // The entry is built and freed within the pass, so both belong to the lookup time.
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
        // The row count is checked too, so that a load that stops early is not reported as a fast
        // one.
        if (!p.store.getAllEntries(*all, "", false, nullptr) || all->size() != p.records.size())
            state.SkipWithError("getAllEntries failed");
        state.PauseTiming();
        // Freeing the entries is kept out of the load time, as the raw reader does with its rows.
        all.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadAll)->Arg(100000)->Unit(benchmark::kMillisecond);

// The media_items row as a hand-written reader would hold it: 12 text and 9 integer columns.
struct RawRow
{
    std::array<std::string, 12> text;
    // Zeroed, so slots without a column read as 0.
    std::array<int64_t, 9> number{};
};

// Sorts values by their stored type and not by column name: integers fill number, all else fills
// text, each in column order. A NULL therefore takes a text slot as an empty string. Values beyond
// 12 texts or 9 numbers are dropped. If the query cannot be prepared, stepping the null statement
// ends the loop at once and the result is 0, which the count check in BM_LoadAllRawSqlite catches.
std::size_t readRaw(sqlite3 *db, std::vector<std::unique_ptr<RawRow>> &rows)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM media_items", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        auto row = std::make_unique<RawRow>();
        const int columns = sqlite3_column_count(stmt);
        std::size_t texts = 0;
        std::size_t numbers = 0;
        for (int i = 0; i < columns; ++i) {
            if (sqlite3_column_type(stmt, i) == SQLITE_INTEGER) {
                if (numbers < row->number.size())
                    row->number[numbers++] = sqlite3_column_int64(stmt, i);
            } else if (texts < row->text.size()) {
                // The pointer is valid only until the next step, so the text is copied. The length
                // is asked for after the text, as it then refers to the UTF-8 form just returned.
                const unsigned char *text = sqlite3_column_text(stmt, i);
                row->text[texts++].assign(text ? reinterpret_cast<const char *>(text) : "",
                                          text ? sqlite3_column_bytes(stmt, i) : 0);
            }
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows.size();
}

// Every column value decoded by SQLite, nothing copied out: the bare cost of the query.
std::size_t touchRaw(sqlite3 *db)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM media_items", -1, &stmt, nullptr);
    std::size_t bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(stmt);
        for (int i = 0; i < columns; ++i) {
            if (sqlite3_column_type(stmt, i) == SQLITE_INTEGER) {
                // Only the lowest bit is added, so 7 adds 1 and 8 adds 0. The sum is not a true
                // byte count; it makes the result depend on each value read.
                bytes += static_cast<std::size_t>(sqlite3_column_int64(stmt, i) & 1);
            } else {
                benchmark::DoNotOptimize(sqlite3_column_text(stmt, i));
                bytes += sqlite3_column_bytes(stmt, i);
            }
        }
    }
    sqlite3_finalize(stmt);
    return bytes;
}

// Returns a connection that the caller must close, or null on failure. The file name has to match
// the one in Populated. Opening read-only means the raw readers cannot change the store's data.
sqlite3 *openRaw(Populated &p)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(p.dir.filePath("media_items.db").toStdString().c_str(), &db,
                        SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and that handle has to be
        // closed too.
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

void BM_LoadAllRawSqlite(benchmark::State &state)
{
    Populated &p = populated(static_cast<int>(state.range(0)));
    sqlite3 *db = openRaw(p);
    if (!db) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        std::vector<std::unique_ptr<RawRow>> rows;
        if (readRaw(db, rows) != p.records.size())
            state.SkipWithError("row count differs");
        state.PauseTiming();
        // Only the reading is timed, not the release of the row objects.
        rows.clear();
        state.ResumeTiming();
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadAllRawSqlite)->Arg(100000)->Unit(benchmark::kMillisecond);

// Counts only the CPU time of the calling thread, so waiting and work on other threads are left
// out. 2 s and 500000000 ns give 2000 + 500 = 2500 ms.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The readers in turn on the same file, thread CPU time; the best round of each is kept so that
// load on a shared machine does not decide the ratios: "store_vs_raw" against the raw reader
// into plain rows, "store_vs_touch" against decoding the columns without keeping them.
void BM_LoadAllStoreVsRaw(benchmark::State &state)
{
    Populated &p = populated(static_cast<int>(state.range(0)));
    sqlite3 *db = openRaw(p);
    if (!db) {
        state.SkipWithError("open failed");
        return;
    }
    // Larger than any real time, so the first round always replaces it.
    double bestStore = 1e18;
    double bestRaw = 1e18;
    double bestTouch = 1e18;
    for (auto _ : state) {
        double begin = threadCpuMs();
        benchmark::DoNotOptimize(touchRaw(db));
        bestTouch = std::min(bestTouch, threadCpuMs() - begin);

        std::vector<std::unique_ptr<RawRow>> raw;
        double start = threadCpuMs();
        readRaw(db, raw);
        bestRaw = std::min(bestRaw, threadCpuMs() - start);
        // The rows are released between the two measured spans, so the cost falls on neither
        // reader and the store does not run with them still in memory.
        raw.clear();

        auto all = std::make_unique<DVStoreEntryList>();
        start = threadCpuMs();
        p.store.getAllEntries(*all, "", false, nullptr);
        bestStore = std::min(bestStore, threadCpuMs() - start);
        // Checked after the clock was read, so the comparison costs the store nothing.
        if (all->size() != p.records.size())
            state.SkipWithError("getAllEntries failed");
    }
    sqlite3_close(db);
    state.counters["raw_ms"] = bestRaw;
    state.counters["store_ms"] = bestStore;
    // The ratios use the best times, which may come from different rounds. A store time of 300 ms
    // against 150 ms raw gives 2.0; higher means a slower store.
    state.counters["store_vs_raw"] = bestStore / bestRaw;
    state.counters["touch_ms"] = bestTouch;
    state.counters["store_vs_touch"] = bestStore / bestTouch;
}
// Eight rounds give each reader eight chances at an undisturbed time. The time that the library
// prints covers all three readers and the freeing, so the counters are the figures to compare.
BENCHMARK(BM_LoadAllStoreVsRaw)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace
