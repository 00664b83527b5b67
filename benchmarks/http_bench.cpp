// The HTTP transport against the stand-in service over loopback, beside curl doing the same
// transfers in the same run: time per small request, and MB/s of a 256 MiB download and upload.
// Run: build/bench/http_bench (the stand-in service is started from build/bin).

#include "http/HttpConnection.h"
#include "http/HttpConnectionConfig.h"
#include "ioStream/FileInputStream.h"
#include "ioStream/FileOutputStream.h"
#include "ioStream/StringOutputStream.h"
#include "utils/Logging.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

using namespace Nembrik;

namespace {

// 268,435,456 bytes. The same constant sets the size of the generated file, the size announced in
// the metadata and in the X-nembrik-file-size header, the check after a download and the MB/s
// figure, so a change here keeps them in step.
constexpr int64_t kLargeSize = int64_t{256} << 20;

using bench::BenchConfig;

// Text that does not parse, or whose top level is not an object, gives an empty object. Chained
// lookups on it then yield empty strings and zeros instead of failing, so a bad reply shows up
// later as an empty id, key or URL.
QJsonObject jsonOf(const std::string &text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// The stand-in service with one logged-in user and a 256 MiB file on both sides.
struct Service
{
    // Each step feeds the next: the port gives the base URL, the login gives the session and key,
    // these give the root folder's id, and the upload needs that id and the local file.
    Service()
    {
        // QCoreApplication keeps referring to argc and argv for as long as it lives, so they are
        // static, not locals of the constructor.
        static int argc = 1;
        static char name[] = "http_bench";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        configureLogging(dir.filePath(QStringLiteral("bench.log")).toStdString());

        // /proc/self/exe links to the running binary, so the service is found relative to the
        // executable and not to the working directory: build/bench/http_bench leads to
        // build/bench/../bin/standin-service.
        const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        const QString binary = QFileInfo(program).dir().filePath(QStringLiteral("../bin/standin-service"));
        process.start(binary, {"--port", "0", "--data", dir.filePath("data")});
        // A throw here skips ~Service, but the members are already built and get destroyed;
        // QProcess's destructor kills a child that did start.
        if (!process.waitForStarted(5000) || !process.waitForReadyRead(10000))
            throw std::runtime_error("stand-in service did not start: " + binary.toStdString());
        // The port is taken from the service's first output line, as the text after the last
        // colon, so earlier colons do not matter: a line ending in ":40123" gives 40123. trimmed()
        // drops the line end that readLine keeps.
        const QString first = QString::fromUtf8(process.readLine()).trimmed();
        base = "http://127.0.0.1:" + first.section(':', -1).toStdString();

        std::string reply;
        request(HttpMethod::POST, base + "/standin/users", R"({"login":"bench","password":"bench-pw"})",
                "application/json", reply);
        // The user has to exist before this login. Neither of these two requests carries a Cookie
        // header, because the session is still empty.
        request(HttpMethod::POST, base + "/sapi/login?action=login&responsetime=true",
                "login=bench&password=bench-pw", "application/x-www-form-urlencoded; charset=UTF-8", reply);
        const QJsonObject data = jsonOf(reply).value("data").toObject();
        session = data.value("jsessionid").toString().toStdString();
        key = data.value("validationkey").toString().toStdString();
        request(HttpMethod::GET, authUrl("/sapi/media/folder/root?action=get"), "", "", reply);
        // The first entry of the folders array is taken as the root. Going through QVariant
        // accepts the id as a JSON number or as a string of digits; a missing one becomes 0.
        rootId = jsonOf(reply).value("data").toObject().value("folders").toArray()[0].toObject()
                     .value("id").toVariant().toLongLong();

        localFile = dir.filePath("large.bin").toStdString();
        bench::writePatternFile(localFile, kLargeSize);
        // This one upload provides the URL that both download benchmarks fetch.
        downloadUrl = upload();
    }
    ~Service()
    {
        // The wait gives the service up to five seconds to exit before the temporary directory
        // holding its data is removed.
        process.kill();
        process.waitForFinished(5000);
    }

    // The path must already have a query, since the key is appended with "&": "/x?action=get"
    // becomes "/x?action=get&validationkey=...".
    std::string authUrl(const std::string &path) const { return base + path + "&validationkey=" + key; }

    // Each call builds its own HttpConnection, so BM_SmallRequest times that setup too. An empty
    // session or content type leaves its header out, and the reply is filled in whatever the
    // status, which callers have to check themselves.
    HttpRequestStatus request(HttpMethod method, const std::string &url, const std::string &body,
                              const std::string &contentType, std::string &reply)
    {
        HttpConnection connection(&config);
        connection.setRequestHeader("Accept", "*/*");
        if (!session.empty())
            connection.setRequestHeader("Cookie", "JSESSIONID=" + session);
        if (!contentType.empty())
            connection.setRequestHeader("Content-Type", contentType);
        StringOutputStream out;
        const HttpRequestStatus status = connection.request(url, method, body, &out);
        reply = out.getString();
        return status;
    }

    // A new pending item of the large file's size; its id.
    std::string newItem()
    {
        std::string reply;
        request(HttpMethod::POST, authUrl("/sapi/upload/file?action=save-metadata&responsetime=true&lastupdate=true"),
                R"({"data":{"name":"large.bin","size":)" + std::to_string(kLargeSize)
                    + R"(,"folderid":)" + std::to_string(rootId) + "}}",
                "application/octet-stream", reply);
        // The id has to be a JSON string here; a number would come out as an empty string.
        return jsonOf(reply).value("id").toString().toStdString();
    }

    std::string uploadUrl() const
    {
        return authUrl("/sapi/upload/file?action=save&lastupdate=true&acceptasynchronous=true");
    }

    // Uploads the large file through the connection; the download URL of the new content.
    std::string upload()
    {
        // The item comes first because its id goes into the X-nembrik-id header of the content
        // upload.
        const std::string id = newItem();
        HttpConnection connection(&config);
        connection.setRequestHeader("Cookie", "JSESSIONID=" + session);
        connection.setRequestHeader("Content-Type", "application/octet-stream");
        connection.setRequestHeader("X-nembrik-id", id);
        connection.setRequestHeader("X-nembrik-file-size", std::to_string(kLargeSize));
        FileInputStream in(localFile);
        StringOutputStream out;
        if (connection.request(uploadUrl(), HttpMethod::POST, &in, &out) != HttpRequestStatus::Ok)
            throw std::runtime_error("upload failed: " + out.getString());
        return jsonOf(out.getString()).value("metadata").toObject().value("files").toArray()[0]
            .toObject().value("url").toString().toStdString();
    }

    std::string curlUpload(const std::string &id) const
    {
        // --data-binary sends the file's bytes unchanged. The empty "Expect:" removes the header
        // with which curl may wait for a go-ahead before a large body, a pause that would count in
        // its time. The quotes keep the shell from reading the "&" in the URL as a command
        // separator.
        return "curl -s -o /dev/null -X POST --data-binary @" + localFile + " -H 'Cookie: JSESSIONID="
            + session + "' -H 'Content-Type: application/octet-stream' -H 'Expect:' -H 'X-nembrik-id: " + id
            + "' -H 'X-nembrik-file-size: " + std::to_string(kLargeSize) + "' '" + uploadUrl() + "'";
    }

    // Declared first and so destroyed last, after the process that works inside it.
    QTemporaryDir dir;
    QProcess process;
    BenchConfig config;
    std::string base, session, key, localFile, downloadUrl;
    int64_t rootId = 0;
};

// Built on the first call and then shared. The benchmarks call this before their timing loops, so
// starting the service and the first upload do not count in any result.
Service &service()
{
    static Service instance;
    return instance;
}

double seconds(const QElapsedTimer &timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e9; }

void BM_SmallRequest(benchmark::State &state)
{
    Service &s = service();
    std::string reply;
    for (auto _ : state) {
        if (s.request(HttpMethod::GET, s.base + "/sapi/system/information?action=get", "", "", reply)
            != HttpRequestStatus::Ok)
            state.SkipWithError("request failed");
    }
}

// curl fetching 100 URLs in one process (one connection, kept alive), per request.
void BM_SmallRequestCurl(benchmark::State &state)
{
    Service &s = service();
    std::string command = "curl -s";
    // Each -o covers one URL, so it is repeated; otherwise the remaining bodies would go to
    // standard output.
    for (int i = 0; i < 100; ++i)
        command += " -o /dev/null '" + s.base + "/sapi/system/information?action=get'";
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl failed");
        // The start of the shell and of curl is spread over the 100 requests: a run of 50 ms is
        // reported as 500 µs per request.
        state.SetIterationTime(seconds(timer) / 100);
    }
}

void BM_Download256MiB(benchmark::State &state)
{
    Service &s = service();
    const std::string target = s.dir.filePath("download.bin").toStdString();
    for (auto _ : state) {
        // With the old file gone, the size check below cannot be met by what an earlier iteration
        // left behind.
        QFile::remove(QString::fromStdString(target));
        HttpConnection connection(&s.config);
        connection.setRequestHeader("Cookie", "JSESSIONID=" + s.session);
        FileOutputStream out(target);
        if (connection.request(s.downloadUrl, HttpMethod::GET, "", &out) != HttpRequestStatus::Ok
            || QFileInfo(QString::fromStdString(target)).size() != kLargeSize)
            state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(state.iterations() * kLargeSize);
}

void BM_Download256MiBCurl(benchmark::State &state)
{
    Service &s = service();
    const std::string target = s.dir.filePath("download-curl.bin").toStdString();
    const std::string command = "curl -s -o " + target + " -H 'Cookie: JSESSIONID=" + s.session + "' '"
        + s.downloadUrl + "'";
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl failed");
        state.SetIterationTime(seconds(timer));
    }
    state.SetBytesProcessed(state.iterations() * kLargeSize);
}

void BM_Upload256MiB(benchmark::State &state)
{
    Service &s = service();
    for (auto _ : state) {
        // Creating the item, setting the headers and opening the file stay outside the clock, so
        // the timed part is the transfer itself. Each iteration needs a new item and a stream that
        // starts at the beginning of the file.
        state.PauseTiming();
        const std::string id = s.newItem();
        HttpConnection connection(&s.config);
        connection.setRequestHeader("Cookie", "JSESSIONID=" + s.session);
        connection.setRequestHeader("Content-Type", "application/octet-stream");
        connection.setRequestHeader("X-nembrik-id", id);
        connection.setRequestHeader("X-nembrik-file-size", std::to_string(kLargeSize));
        FileInputStream in(s.localFile);
        StringOutputStream out;
        state.ResumeTiming();
        if (connection.request(s.uploadUrl(), HttpMethod::POST, &in, &out) != HttpRequestStatus::Ok)
            state.SkipWithError("upload failed");
    }
    state.SetBytesProcessed(state.iterations() * kLargeSize);
}

void BM_Upload256MiBCurl(benchmark::State &state)
{
    Service &s = service();
    for (auto _ : state) {
        // newItem() runs before the timer starts, which leaves its request out just as PauseTiming
        // does in BM_Upload256MiB.
        const std::string command = s.curlUpload(s.newItem());
        QElapsedTimer timer;
        timer.start();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl failed");
        state.SetIterationTime(seconds(timer));
    }
    state.SetBytesProcessed(state.iterations() * kLargeSize);
}

} // namespace

// Wall time is used because a transfer spends much of its time waiting on the socket, which CPU
// time would leave out.
BENCHMARK(BM_SmallRequest)->UseRealTime()->Unit(benchmark::kMicrosecond);
// UseManualTime goes with the SetIterationTime calls in the curl benchmarks; the two must be
// changed together. Five iterations make 500 requests.
BENCHMARK(BM_SmallRequestCurl)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Download256MiB)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download256MiBCurl)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upload256MiB)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upload256MiBCurl)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
