// Reply parsers of the media and item JSON layers on large replies: a change list of 100,000 ids
// and a list of 1,000 file or folder records.

#include "dovaris/DVFolderJsonParser.h"
#include "dovaris/DVItemJsonParser.h"
#include "utils/Logging.h"

#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// {"requesttime":...,"data":{"<source>":{"N":[...],"U":[...],"D":[...]},...}} holding `count`
// ids spread over the five sources the sync pass asks for.
std::string makeChangeList(int count)
{
    const char *const sources[] = {"picture", "video", "audio", "file", "folder"};
    const char *const kinds[] = {"N", "U", "D"};
    std::string reply = "{\"requesttime\":1700000000999,\"data\":{";
    // Five sources with three lists each make 15 lists. Integer division can leave a remainder:
    // 100,000 / 15 gives 6,666.
    const int perList = count / 15;
    // Increases by one across all the lists, so no id occurs twice.
    int64_t id = 1000000000;
    char number[32];
    for (int s = 0; s < 5; ++s) {
        reply += std::string(s ? "," : "") + "\"" + sources[s] + "\":{";
        for (int k = 0; k < 3; ++k) {
            reply += std::string(k ? "," : "") + "\"" + kinds[k] + "\":[";
            // The last list, "D" of "folder", takes what the other 14 leave: 100,000 - 14 * 6,666
            // = 6,676. This keeps the total exact, which the check in BM_PendingChangesFiveSources
            // relies on.
            const int n = (s == 4 && k == 2) ? count - 14 * perList : perList;
            for (int i = 0; i < n; ++i) {
                std::snprintf(number, sizeof number, "%s%" PRId64, i ? "," : "", id++);
                reply += number;
            }
            reply += "]";
        }
        reply += "}";
    }
    reply += "}}";
    return reply;
}

// Ids are written as quoted strings here, while makeFolderList writes them as numbers.
std::string makeFileList(int count)
{
    std::string reply = "{\"data\":{\"media\":[";
    char item[512];
    for (int i = 0; i < count; ++i) {
        // The %03d completes the times to 13 digits: i = 7 turns 1700000000 into 1700000000007.
        // The folder ids repeat after 50 records, from 1000 to 1049.
        std::snprintf(item, sizeof item,
                      "%s{\"id\":\"%d\",\"name\":\"r\\u00e9sum\\u00e9 %d.pdf\",\"size\":%d,\"creationdate\":1700000000%03d,"
                      "\"date\":1700000100%03d,\"modificationdate\":1700000050%03d,\"url\":\"http://127.0.0.1:8080/d/%d\","
                      "\"etag\":\"9f86d081884c7d659a2feaa0c55ad015\",\"folder\":%d,\"status\":\"U\"}",
                      i ? "," : "", 2000000 + i, i, i * 977, i % 1000, i % 1000, i % 1000, i, 1000 + i % 50);
        reply += item;
    }
    reply += "]}}";
    return reply;
}

std::string makeFolderList(int count)
{
    std::string reply = "{\"data\":{\"folders\":[";
    char item[384];
    for (int i = 0; i < count; ++i) {
        // Ten consecutive folders share a parent: i = 25 has id 1025 and parentid 1002.
        std::snprintf(item, sizeof item,
                      "%s{\"id\":%d,\"name\":\"Folder %d\",\"magic\":false,\"date\":1700000100%03d,\"parentid\":%d,"
                      "\"devicename\":\"laptop\",\"access\":\"readwrite\",\"shareallowed\":true,\"linkallowed\":true,"
                      "\"type\":\"plain\"}",
                      i ? "," : "", 1000 + i, i, i % 1000, 1000 + i / 10);
        reply += item;
    }
    reply += "]}}";
    return reply;
}

// Switches off the loggers for the whole process, so that writing log lines does not count in the
// parse times. Each benchmark calls it, since a filter may select any one of them alone.
void quietLogging()
{
    el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Enabled, "false");
}

void BM_GetChangesResponse(benchmark::State &state)
{
    quietLogging();
    // Built before the loop, so making the text is not timed.
    const std::string reply = makeChangeList(100000);
    Nembrik::DVItemJsonParser parser;
    for (auto _ : state) {
        // A new response for each iteration, so no ids pile up from the one before. Its
        // construction and destruction are part of the measured time.
        Nembrik::GetChangesResponse response;
        int64_t time = 0;
        Nembrik::ESMPStatus status = Nembrik::ESMP_OK;
        if (!parser.parseGetChangesResponse(reply, response, &time, &status))
            state.SkipWithError("reply refused");
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
    state.counters["ids"] = 100000;
}
BENCHMARK(BM_GetChangesResponse)->Unit(benchmark::kMillisecond);

// The remote scan's path: which sources changed, then the ids of each of the five sources.
void BM_PendingChangesFiveSources(benchmark::State &state)
{
    quietLogging();
    const std::string reply = makeChangeList(100000);
    const std::vector<std::string> sources{"picture", "video", "audio", "file", "folder"};
    Nembrik::DVItemJsonParser parser;
    for (auto _ : state) {
        std::vector<std::string> changed;
        int64_t time = 0;
        Nembrik::ESMPStatus status = Nembrik::ESMP_OK;
        // Fills in the names of the sources that have changes; the loop below then passes the
        // whole reply to the parser again for each of them. With all five changed, the text is
        // handed over six times per iteration.
        parser.parseItemsChangesObjectForPendingChanges(reply, sources, changed, &time, &status);
        std::size_t total = 0;
        for (const std::string &source : changed) {
            // Declared inside the loop so that the ids of one source are not counted again with
            // the next. The fourth list is added to the total too, though makeChangeList writes
            // none for it.
            std::vector<std::string> n, u, d, l;
            parser.parseItemsChangesObject(reply, source, n, u, d, l, &time, &status);
            total += n.size() + u.size() + d.size() + l.size();
        }
        // An exact comparison catches ids counted twice or sources left out as well as lost ids.
        if (total != 100000)
            state.SkipWithError("ids lost");
    }
    state.counters["ids"] = 100000;
}
BENCHMARK(BM_PendingChangesFiveSources)->Unit(benchmark::kMillisecond);

void BM_FileRecords(benchmark::State &state)
{
    quietLogging();
    const std::string reply = makeFileList(1000);
    Nembrik::DVItemJsonParser parser;
    for (auto _ : state) {
        Nembrik::DVEntryList list;
        Nembrik::ESMPStatus status = Nembrik::ESMP_OK;
        parser.parseMediaListObject(reply, list, &status);
        // The number of records decides whether the parse worked; the status is not looked at.
        if (list.size() != 1000)
            state.SkipWithError("records lost");
    }
    // Sets the throughput from the size of the reply, so the figure is in bytes of JSON and not in
    // records.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
    state.counters["records"] = 1000;
}
BENCHMARK(BM_FileRecords)->Unit(benchmark::kMillisecond);

void BM_FolderRecords(benchmark::State &state)
{
    quietLogging();
    const std::string reply = makeFolderList(1000);
    Nembrik::DVFolderJsonParser parser;
    for (auto _ : state) {
        // The list starts empty in each iteration; with one kept across iterations, the check for
        // exactly 1,000 records could fail from the second one on.
        Nembrik::DVEntryList list;
        Nembrik::ESMPStatus status = Nembrik::ESMP_OK;
        parser.parseFoldersListObject(reply, list, &status);
        if (list.size() != 1000)
            state.SkipWithError("records lost");
    }
    state.counters["records"] = 1000;
}
BENCHMARK(BM_FolderRecords)->Unit(benchmark::kMillisecond);

} // namespace
