// The transport against the stand-in service over loopback, HTTP and HTTPS (the fixture's test
// authority), beside curl against the same services in the same run:
// - a small authenticated GET: ours (one access manager per thread, connections kept alive),
//   curl keeping its connection alive, curl with a new connection per request
//   ("Connection: close"); curl fetches 100 URLs per process and is timed per request;
// - a small POST of ours (a new connection per request);
// - a 1 GiB download: time and peak memory (ru_maxrss) of a process of ours and of curl, each
//   writing a new file.
// Run: build/bench/connections_bench (the stand-in service is started from build/bin).
// The 1,000 uploads and downloads of 4 KiB are in transfers_bench.

#include "http/HttpConnection.h"
#include "http/HttpConnectionConfig.h"
#include "ioStream/FileInputStream.h"
#include "ioStream/FileOutputStream.h"
#include "ioStream/StringOutputStream.h"
#include "utils/Logging.h"

#include "standin/StandinService.h"
#include "standin/TestAuthority.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Nembrik;

namespace {

// 1,073,741,824 bytes, or 1,024 blocks of 1 MiB, which meets writePatternFile's demand for whole
// blocks.
constexpr int64_t kLargeSize = int64_t{1} << 30;
// Many requests per process spread the cost of starting the shell and curl thinly over each
// request.
constexpr int kCurlUrls = 100;

using bench::BenchConfig;

// Text that is not a JSON object gives an empty object, so the chained lookups end in empty
// values; the login relies on this to detect failure.
QJsonObject jsonOf(const std::string &text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// Makes a new HttpConnection for each call and fills reply whatever the status, so that callers
// can quote the answer in their error messages.
HttpRequestStatus request(const BenchConfig &config, HttpMethod method, const std::string &url,
                          const std::string &body, const HttpHeaderMap &headers, std::string &reply)
{
    HttpConnection connection(&config);
    connection.setRequestHeaders(headers);
    StringOutputStream out;
    const HttpRequestStatus status = connection.request(url, method, body, &out);
    reply = out.getString();
    return status;
}

// One stand-in service with a logged-in user.
struct Service
{
    // TLS is set up before the service starts, and the user is added before the login. The login
    // then supplies the session and validation key that authUrl, headers and curl depend on, so a
    // constructed Service is ready for authenticated requests.
    explicit Service(bool tls)
    {
        if (tls) {
            service.useTls(standin::TestAuthority::instance().server());
            standin::TestAuthority::trust();
        }
        if (!service.start())
            throw std::runtime_error("stand-in service: " + service.error());
        service.addUser("bench", "bench-pw");
        std::string reply;
        request(config, HttpMethod::POST, service.baseUrl() + "/sapi/login?action=login&responsetime=true",
                "login=bench&password=bench-pw", {{"Content-Type", "application/x-www-form-urlencoded"}}, reply);
        const QJsonObject data = jsonOf(reply).value("data").toObject();
        session = data.value("jsessionid").toString().toStdString();
        key = data.value("validationkey").toString().toStdString();
        // The login's status is not examined; a missing session id is what marks failure.
        if (session.empty())
            throw std::runtime_error("login failed: " + reply);
    }

    // The key is appended with "&", so path must already contain a query, such as "?action=get".
    std::string authUrl(const std::string &path) const { return service.baseUrl() + path + "&validationkey=" + key; }
    HttpHeaderMap headers() const { return {{"Accept", "*/*"}, {"Cookie", "JSESSIONID=" + session}}; }
    // Start of a shell command carrying the same session cookie as headers(). With TLS it also
    // names the test authority's file, without which curl would reject the certificate.
    std::string curl() const
    {
        return "curl -s -H 'Cookie: JSESSIONID=" + session + "'"
            + (service.isTls() ? " --cacert " + standin::TestAuthority::instance().caFile() : std::string());
    }

    standin::StandinService service;
    BenchConfig config;
    std::string session, key;
};

void ensureApplication()
{
    // QCoreApplication keeps references to argc and argv for its whole life, so these must be
    // static rather than local.
    static int argc = 1;
    static char name[] = "connections_bench";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        new QCoreApplication(argc, argv);
        // Static, so that the log's folder remains until the process exits.
        static QTemporaryDir logDir;
        configureLogging(logDir.filePath(QStringLiteral("bench.log")).toStdString());
    }
}

Service &service(bool tls)
{
    ensureApplication();
    // One service per scheme, indexed by the flag: 0 for HTTP, 1 for HTTPS. It is started on first
    // use and then shared, and since the benchmarks call this before their loops, start and login
    // are not timed.
    static std::unique_ptr<Service> services[2];
    if (!services[tls])
        services[tls] = std::make_unique<Service>(tls);
    return *services[tls];
}

double seconds(const QElapsedTimer &timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e9; }

const char *kSmallPath = "/sapi/media/folder/root?action=get";

void BM_SmallGet(benchmark::State &state)
{
    Service &s = service(state.range(0) != 0);
    std::string reply;
    const std::string url = s.authUrl(kSmallPath);
    for (auto _ : state) {
        if (request(s.config, HttpMethod::GET, url, "", s.headers(), reply) != HttpRequestStatus::Ok)
            state.SkipWithError("request failed");
    }
}

void curlSmall(benchmark::State &state, bool newConnection)
{
    Service &s = service(state.range(0) != 0);
    std::string command = s.curl() + (newConnection ? " -H 'Connection: close'" : "");
    // Each URL needs its own -o, or its body would go to standard output. The quotes keep the
    // shell from reading the "&" in the query as its background operator.
    for (int i = 0; i < kCurlUrls; ++i)
        command += " -o /dev/null '" + s.authUrl(kSmallPath) + "'";
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl failed");
        // Reports the time of one request: a process that takes 200 ms for its 100 URLs counts as
        // 2 ms.
        state.SetIterationTime(seconds(timer) / kCurlUrls);
    }
}

// A request with a body, on the kept-alive connection of the reads.
void BM_SmallPost(benchmark::State &state)
{
    Service &s = service(state.range(0) != 0);
    std::string reply;
    HttpHeaderMap headers = s.headers();
    headers["Content-Type"] = "application/json";
    const std::string url = s.authUrl("/sapi/media/folder/root?action=get");
    for (auto _ : state) {
        // Only RequestFailed counts as an error; an answer with another status is still a
        // completed round trip to measure.
        if (request(s.config, HttpMethod::POST, url, std::string(512, ' '), headers, reply) == HttpRequestStatus::RequestFailed)
            state.SkipWithError("request failed");
    }
}

void BM_SmallGetCurlKeepAlive(benchmark::State &state) { curlSmall(state, false); }
void BM_SmallGetCurlNewConnection(benchmark::State &state) { curlSmall(state, true); }

// The large file on the service, uploaded once; its download URL.
std::string largeUrl(Service &s)
{
    // One URL per scheme, filled only after the whole upload succeeds. The upload takes three
    // requests: read the root folder's id, announce the file's metadata, then send the content
    // under the id returned.
    static std::string url[2];
    const bool tls = s.service.isTls();
    if (!url[tls].empty())
        return url[tls];
    static QTemporaryDir dir;
    const std::string local = dir.filePath(QStringLiteral("large.bin")).toStdString();
    if (!bench::writePatternFile(local, kLargeSize))
        throw std::runtime_error("cannot write " + local);
    std::string reply;
    request(s.config, HttpMethod::GET, s.authUrl("/sapi/media/folder/root?action=get"), "", s.headers(), reply);
    // Going through QVariant accepts the folder id both as a JSON number and as a numeric string.
    const qlonglong root = jsonOf(reply).value("data").toObject().value("folders").toArray()[0].toObject()
                               .value("id").toVariant().toLongLong();
    HttpHeaderMap headers = s.headers();
    headers["Content-Type"] = "application/octet-stream";
    request(s.config, HttpMethod::POST,
            s.authUrl("/sapi/upload/file?action=save-metadata&responsetime=true&lastupdate=true"),
            R"({"data":{"name":"large.bin","size":)" + std::to_string(kLargeSize) + R"(,"folderid":)"
                + std::to_string(root) + "}}",
            headers, reply);
    const std::string id = jsonOf(reply).value("id").toString().toStdString();
    // The id from the metadata reply ties the content to the announced file. The map still holds
    // the cookie and content type set above.
    headers["X-nembrik-id"] = id;
    headers["X-nembrik-file-size"] = std::to_string(kLargeSize);
    // Used directly instead of through request(), whose body is a string: a stream spares this
    // process from holding 1 GiB in memory.
    HttpConnection connection(&s.config);
    connection.setRequestHeaders(headers);
    FileInputStream in(local);
    StringOutputStream out;
    if (connection.request(s.authUrl("/sapi/upload/file?action=save&lastupdate=true&acceptasynchronous=true"),
                           HttpMethod::POST, &in, &out) != HttpRequestStatus::Ok)
        throw std::runtime_error("upload failed: " + out.getString());
    url[tls] = jsonOf(out.getString()).value("metadata").toObject().value("files").toArray()[0].toObject()
                   .value("url").toString().toStdString();
    // Later downloads need only the service's copy, so the local gigabyte is released.
    QFile::remove(QString::fromStdString(local));
    return url[tls];
}

// Runs argv as a child; its peak resident memory in KiB, or -1 when it failed.
long runMeasured(const std::vector<std::string> &args)
{
    // The pointers refer into args, which outlives the call. The array is built before the fork,
    // so the child has nothing to do but exec, and execvp needs the closing null.
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit skips the exit handlers and buffered output copied
        // from the parent; 127 is the shell's code for a command not found.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // The pid test comes first because wait4 with -1 would wait for any child. wait4 returns the
    // usage of this one child, so an earlier, larger process cannot raise the figure.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    // Linux reports this value in KiB.
    return usage.ru_maxrss;
}

void download1GiB(benchmark::State &state, bool curl)
{
    Service &s = service(state.range(0) != 0);
    // Fetched before the loop, so the first call's upload stays out of the measured time.
    const std::string url = largeUrl(s);
    static QTemporaryDir dir;
    long peakKiB = 0;
    int n = 0;
    for (auto _ : state) {
        // The flag and counter keep names apart: the first files are "download-0-0.bin" for ours
        // and "download-1-0.bin" for curl.
        const std::string target = dir.filePath(QStringLiteral("download-%1-%2.bin").arg(curl).arg(n++)).toStdString();
        std::vector<std::string> args;
        if (curl) {
            args = {"curl", "-s", "-o", target, "-H", "Cookie: JSESSIONID=" + s.session, url};
            // Inserted behind the first element, which must remain the program name.
            if (s.service.isTls())
                args.insert(args.begin() + 1, {"--cacert", standin::TestAuthority::instance().caFile()});
        } else {
            // Runs this same executable again; the five arguments are what main recognizes as the
            // download child.
            args = {"/proc/self/exe", "--download", url, target, s.session};
        }
        QElapsedTimer timer;
        timer.start();
        // Process start and exit fall within the time for both clients, which keeps the comparison
        // even.
        const long kib = runMeasured(args);
        state.SetIterationTime(seconds(timer));
        // The size check comes after the clock is read and catches a short file even if the child
        // reported success.
        if (kib < 0 || QFile(QString::fromStdString(target)).size() != kLargeSize)
            state.SkipWithError("download failed");
        // Keeps the highest peak of all iterations; the counter below turns KiB into MiB, so
        // 51,200 is shown as 50.
        peakKiB = std::max(peakKiB, kib);
        QFile::remove(QString::fromStdString(target));
    }
    state.SetBytesProcessed(state.iterations() * kLargeSize);
    state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
}

void BM_Download1GiB(benchmark::State &state) { download1GiB(state, false); }
void BM_Download1GiBCurl(benchmark::State &state) { download1GiB(state, true); }

// The child of BM_Download1GiB: one download to a new file.
int downloadChild(const std::string &url, const std::string &target, const std::string &session)
{
    // The child is a fresh process image, so the parent's application object does not exist here
    // and must be made before the connection is used.
    ensureApplication();
    BenchConfig config;
    HttpConnection connection(&config);
    connection.setRequestHeader("Cookie", "JSESSIONID=" + session);
    FileOutputStream out(target);
    const HttpRequestStatus status = connection.request(url, HttpMethod::GET, "", &out);
    // Closed before returning, since the parent checks the file's size as soon as the child has
    // exited.
    out.close();
    return status == HttpRequestStatus::Ok ? 0 : 1;
}

} // namespace

// Wall-clock time is used because a request mostly waits for its answer, which this thread's CPU
// time would not show.
BENCHMARK(BM_SmallGet)->ArgName("tls")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallPost)->ArgName("tls")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
// Manual time takes the per-request value set in the loop. Five iterations mean five curl
// processes, or 500 requests per scheme.
BENCHMARK(BM_SmallGetCurlKeepAlive)->ArgName("tls")->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallGetCurlNewConnection)->ArgName("tls")->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMicrosecond);
// Two iterations transfer 2 GiB per scheme; the fixed count stops the library from choosing more.
BENCHMARK(BM_Download1GiB)->ArgName("tls")->Arg(0)->Arg(1)->UseManualTime()->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download1GiBCurl)->ArgName("tls")->Arg(0)->Arg(1)->UseManualTime()->Iterations(2)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Must precede the benchmark set-up, so that a child performs its one download and exits
    // without running benchmarks. The five arguments are program, flag, URL, target and session.
    if (argc == 5 && std::strcmp(argv[1], "--download") == 0)
        return downloadChild(argv[2], argv[3], argv[4]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
