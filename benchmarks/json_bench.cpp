// JSON engine on a change-list-shaped reply of about 1 MiB, and log path obfuscation.

#include "utils/LogUtils.h"
#include "utils/cJSON.h"

#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// {"data":{"files":[{...}, ...],"folders":[{...}, ...]},"cursor":...}: many small items with
// 13-digit ids, names (some non-ASCII, some escaped), sizes and millisecond times.
std::string makeChangeList(std::size_t targetBytes)
{
    // Files and folders grow in separate strings because one loop produces both, while the reply
    // holds them in two arrays.
    std::string files;
    std::string folders;
    char item[512];
    // The size is tested before an item is added, so the text passes the target by less than one
    // item plus the wrapper.
    for (int64_t i = 0; files.size() + folders.size() < targetBytes; ++i) {
        // Consecutive ids are 7919 apart: i = 2 gives 1700000015838. The parentId values lie 1 to
        // 9 below an id, so they match no item in the list.
        const int64_t id = 1700000000000 + i * 7919;
        const int64_t modifiedMs = 1700000000123 + i * 1000;
        // Items 0, 10, 20 and so on are folders, the other nine in ten are files.
        if (i % 10 == 0) {
            std::snprintf(item, sizeof item,
                          "%s{\"id\":%" PRId64 ",\"parentId\":%" PRId64 ",\"name\":\"Folder %" PRId64
                          "\",\"createdMs\":%" PRId64 ",\"modifiedMs\":%" PRId64 ",\"deleted\":false}",
                          folders.empty() ? "" : ",", id, id - 1, i, modifiedMs - 5000, modifiedMs);
            folders += item;
        } else {
            std::snprintf(item, sizeof item,
                          "%s{\"id\":%" PRId64 ",\"parentId\":%" PRId64 ",\"name\":\"r\\u00e9sum\\u00e9 %" PRId64
                          " caf\xC3\xA9.pdf\",\"size\":%" PRId64 ",\"createdMs\":%" PRId64
                          ",\"modifiedMs\":%" PRId64 ",\"version\":%" PRId64
                          ",\"hash\":\"9f86d081884c7d659a2feaa0c55ad015\",\"shared\":%s,\"ratio\":%" PRId64
                          ".25}",
                          files.empty() ? "" : ",", id, id - (i % 10), i, (i * 104729) % 50000000,
                          modifiedMs - 5000, modifiedMs, i % 17, i % 3 ? "false" : "true", i % 100);
            files += item;
        }
    }
    return "{\"data\":{\"files\":[" + files + "],\"folders\":[" + folders
           + "]},\"cursor\":1700000999999,\"hasMore\":true}";
}

// Built once, on first use and ahead of the timing loops, so parsing and printing work on the same
// text.
const std::string &changeList()
{
    static const std::string text = makeChangeList(1 << 20);
    return text;
}

void BM_JsonParse(benchmark::State &state)
{
    const std::string &text = changeList();
    for (auto _ : state) {
        cJSON *root = cJSON_Parse(text.c_str());
        if (!root) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(root);
        // Freeing the tree is inside the loop, so the reported time covers parse and delete
        // together.
        cJSON_Delete(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["docBytes"] = static_cast<double>(text.size());
    // This further parse runs after the timing has ended and just counts the items.
    if (cJSON *root = cJSON_Parse(text.c_str())) {
        const cJSON *data = cJSON_GetObjectItem(root, "data");
        state.counters["items"] = cJSON_GetArraySize(cJSON_GetObjectItem(data, "files"))
                                  + cJSON_GetArraySize(cJSON_GetObjectItem(data, "folders"));
        cJSON_Delete(root);
    }
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

void BM_JsonPrint(benchmark::State &state)
{
    // Parsed once before the loop, so the parse does not count in the print time.
    cJSON *root = cJSON_Parse(changeList().c_str());
    if (!root) {
        state.SkipWithError("parse failed");
        return;
    }
    std::size_t printedSize = 0;
    for (auto _ : state) {
        char *printed = cJSON_PrintUnformatted(root);
        if (!printed) {
            state.SkipWithError("print failed");
            break;
        }
        benchmark::DoNotOptimize(printed);
        printedSize = std::char_traits<char>::length(printed);
        // free() matches cJSON's default allocator; with other hooks installed this would have to
        // change too.
        std::free(printed);
    }
    cJSON_Delete(root);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(printedSize));
}
BENCHMARK(BM_JsonPrint)->Unit(benchmark::kMillisecond);

void BM_ObfuscatePath(benchmark::State &state)
{
    // A process-wide switch that is not set back, so it stays on for whatever runs afterwards.
    Nembrik::LogUtils::setObfuscationEnabled(true);
    const std::string path = "/Users/alice/Documents/Projects/2024/report-final.pdf";
    for (auto _ : state)
        benchmark::DoNotOptimize(Nembrik::LogUtils::obfuscatePath(path));
}
BENCHMARK(BM_ObfuscatePath);

} // namespace
