// Throughput of the stand-in service over loopback: change-feed requests per second and
// MB/s of a 256 MiB upload and download. Run: build/bench/standin_bench
#include "standin/StandinService.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <memory>
#include <stdexcept>

using json = nlohmann::json;

namespace {

// Client and service share this process, and all requests go through one logged-in client in a
// static Env. The login supplies a session cookie and a validation key; url() appends the key, and
// the cookie goes along as a header. changeFeed repeats one GET with different start times.
// uploadBig sends metadata first and then the bytes under the returned id; it is the timed work of
// the upload benchmark and the untimed preparation of the download benchmark.
constexpr size_t bigSize = 256u * 1024 * 1024;

struct Env {
    standin::StandinService service;
    std::unique_ptr<httplib::Client> http;
    httplib::Headers cookie;
    std::string key;
    int64_t root = 0;

    Env()
    {
        if (!service.start())
            throw std::runtime_error(service.error());
        service.addUser("bench", "pw");
        root = service.rootId();
        json tree = json::array();
        for (int i = 0; i < 1000; ++i)
            tree.push_back({{"file", "f" + std::to_string(i) + ".txt"}, {"content", "x"}});
        service.seedTree(tree);
        http = std::make_unique<httplib::Client>("127.0.0.1", service.port());
        // One connection serves all requests, so the figures do not include a connect per request.
        // With TCP_NODELAY small requests leave at once instead of waiting to be merged.
        http->set_keep_alive(true);
        http->set_tcp_nodelay(true);
        http->set_read_timeout(120);
        http->set_write_timeout(120);
        auto res = http->Post("/sapi/login?action=login&responsetime=true", "login=bench&password=pw",
                              "application/x-www-form-urlencoded; charset=UTF-8");
        json j = json::parse(res->body);
        cookie = {{"Cookie", "JSESSIONID=" + j["data"]["jsessionid"].get<std::string>()}};
        key = j["data"]["validationkey"];
    }
    // The path must already have a query string, since the key is joined with "&":
    // "/sapi/media?action=get" becomes "/sapi/media?action=get&validationkey=" and the key.
    std::string url(const std::string &path) const { return path + "&validationkey=" + key; }
};

Env &env()
{
    static Env e;
    return e;
}

void changeFeed(benchmark::State &state, const char *from)
{
    Env &e = env();
    // Built once before the loop. The start time goes in unescaped, so it may hold only characters
    // that are valid in a query.
    const std::string url = e.url(std::string("/sapi/profile/changes?action=get&from=") + from +
                                  "&type=picture,video,audio,file,folder&responsetime=true");
    for (auto _ : state) {
        auto res = e.http->Get(url.c_str(), e.cookie);
        if (!res || res->status != 200)
            state.SkipWithError("change feed failed");
        benchmark::DoNotOptimize(res->body.size());
    }
    state.SetItemsProcessed(state.iterations());
}

// A fast check with nothing new, and a first sync that lists 1000 files.
void BM_ChangeFeedEmpty(benchmark::State &state) { changeFeed(state, "20990101T000000Z"); }
void BM_ChangeFeedThousandItems(benchmark::State &state) { changeFeed(state, "19700101T000000Z"); }

std::string uploadBig(Env &e, const std::string &bytes)
{
    // The size announced here and the one in the later header both come from bytes.size() and so
    // agree with the body.
    json meta = {{"data", {{"name", "big.bin"}, {"size", bytes.size()}, {"folderid", e.root}}}};
    auto m = e.http->Post(e.url("/sapi/upload/file?action=save-metadata&responsetime=true&lastupdate=true").c_str(),
                          e.cookie, meta.dump(), "application/octet-stream");
    std::string id = json::parse(m->body)["id"];
    // A copy, so that the two upload headers do not end up in the cookie headers used by other
    // requests.
    httplib::Headers headers = e.cookie;
    headers.emplace("X-nembrik-id", id);
    headers.emplace("X-nembrik-file-size", std::to_string(bytes.size()));
    auto res = e.http->Post(e.url("/sapi/upload/file?action=save&lastupdate=true&acceptasynchronous=true").c_str(),
                            headers, bytes, "application/octet-stream");
    // Only status "U" counts as success; an answer without a status yields the empty default and
    // throws as well.
    if (!res || json::parse(res->body).value("status", "") != "U")
        throw std::runtime_error("upload failed");
    return id;
}

void BM_Upload256MiB(benchmark::State &state)
{
    Env &e = env();
    // Filled before the loop, so that only the transfer is timed.
    std::string bytes(bigSize, 'u');
    for (auto _ : state)
        uploadBig(e, bytes);
    // Four passes make 1073741824 bytes. The product is 64-bit because eight passes would already
    // exceed a 32-bit int.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bigSize));
}

void BM_Download256MiB(benchmark::State &state)
{
    Env &e = env();
    std::string id = uploadBig(e, std::string(bigSize, 'd'));
    // The id arrives as a string but is sent as a number: "42" gives {"data":{"ids":[42]}}.
    auto media = e.http->Post(e.url("/sapi/media?action=get").c_str(), e.cookie,
                              json({{"data", {{"ids", {std::stoll(id)}}}}}).dump(), "application/json");
    std::string url = json::parse(media->body)["data"]["media"][0]["url"];
    // Drops scheme, host and port, because the client is already bound to the service. A URL
    // without "/sapi/" makes substr throw.
    std::string path = url.substr(url.find("/sapi/"));
    for (auto _ : state) {
        size_t received = 0;
        // The receiver counts the chunks and discards them, so the body is never held in memory.
        // Returning true continues the transfer; the total then exposes a short body.
        auto res = e.http->Get(path.c_str(), e.cookie, [&](const char *, size_t n) {
            received += n;
            return true;
        });
        if (!res || received != bigSize)
            state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bigSize));
}

} // namespace

// Wall-clock time is used because the service works on other threads, and the CPU time of the
// calling thread would leave out both that work and the waiting.
BENCHMARK(BM_ChangeFeedEmpty)->UseRealTime();
BENCHMARK(BM_ChangeFeedThousandItems)->UseRealTime();
BENCHMARK(BM_Upload256MiB)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
BENCHMARK(BM_Download256MiB)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
BENCHMARK_MAIN();
