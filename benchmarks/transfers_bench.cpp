// Transfers of the media request manager against the stand-in service over loopback, beside curl
// doing the same transfers in the same run: MB/s of a 256 MiB upload (metadata and data) and
// download, and files per second for 1,000 files of 4 KiB each way.
// Both sides make the same requests on kept-alive connections: an upload is save-metadata then the
// data, a download the GET of the file's address, each side writing every file over one target
// file. The stand-in keeps the account's usage as a running total, so what the
// account already holds does not change its cost per request, whichever side runs first.
// Run: build/bench/transfers_bench (the stand-in service is started from build/bin).

#include "core/ClientConfig.h"
#include "dovaris/DVItemJsonParser.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/DownloadDVSyncItem.h"
#include "dovaris/UploadDVSyncItem.h"
#include "ioStream/FileInputStream.h"
#include "ioStream/FileOutputStream.h"
#include "platform/registry/RegistryStore.h"
#include "utils/Logging.h"

#include <QCoreApplication>
#include <QDir>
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

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Nembrik;

namespace {

// 256 shifted left by 20 bits is 268435456 bytes, the length of the large file and the size every
// large upload announces.
constexpr int64_t kLargeSize = int64_t{256} << 20;
constexpr int kSmallCount = 1000;
constexpr int64_t kSmallSize = 4096;

// The stand-in service, a configuration logged in as one user, and the local files.
struct Setup
{
    // Runs in dependency order: environment and registry paths before the configuration is opened,
    // the service before the user is created, the login before the session is read, and the
    // session before rootFolder() asks for the root. Each failure that is checked throws, so
    // ~Setup() does not run then, though the members already built are still destroyed.
    Setup()
    {
        // Everything the configuration writes stays in the temporary folder.
        qputenv("HOME", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", dir.filePath("data-home").toUtf8());
        qputenv("XDG_CACHE_HOME", dir.filePath("cache").toUtf8());
        // QCoreApplication keeps a reference to argc and the argv pointer, so all three are static
        // and outlive this constructor.
        static int argc = 1;
        static char name[] = "transfers_bench";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        configureLogging(dir.filePath(QStringLiteral("bench.log")).toStdString());
        RegistryStore::setRootPath(dir.filePath("registry").toStdString());

        // Resolving the link gives the real path of the running program, so the service is found
        // relative to it, whatever the working directory: build/bench/transfers_bench leads to
        // build/bench/../bin/standin-service.
        const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        const QString binary = QFileInfo(program).dir().filePath(QStringLiteral("../bin/standin-service"));
        process.start(binary, {"--port", "0", "--data", dir.filePath("data")});
        // Waits up to 5 seconds for the process to start and then up to 10 for its first output,
        // which the next statement reads the port from.
        if (!process.waitForStarted(5000) || !process.waitForReadyRead(10000))
            throw std::runtime_error("stand-in service did not start: " + binary.toStdString());
        base = "http://127.0.0.1:" + QString::fromUtf8(process.readLine()).trimmed().section(':', -1).toStdString();
        // The JSON body sits in single quotes for the shell, so its double quotes reach curl
        // unchanged. A nonzero status means that curl could not run or could not complete the
        // exchange.
        if (std::system(("curl -s -o /dev/null -X POST -H 'Content-Type: application/json' --data "
                         "'{\"login\":\"bench\",\"password\":\"bench-pw\"}' '" + base + "/standin/users'")
                            .c_str()) != 0)
            throw std::runtime_error("cannot create the user");
        // Each repetition uploads a new item of the same name as the last one.
        if (std::system(("curl -s -o /dev/null -X POST -H 'Content-Type: application/json' --data "
                         "'{\"duplicates\":true}' '" + base + "/standin/names'").c_str()) != 0)
            throw std::runtime_error("cannot allow duplicate names");

        config = ClientConfig::getInstance("Acme/TransfersBench", "sapi");
        if (config == nullptr)
            throw std::runtime_error("no configuration");
        config->setSyncUrl(base);
        config->save();
        manager = std::make_unique<DVMediaRequestManager>("file", "files", new DVItemJsonParser, *config);
        UserCredentials credentials;
        credentials.username = "bench";
        credentials.password = "bench-pw";
        if (manager->loginWithCredentials(credentials) != DVRequestStatus::Success)
            throw std::runtime_error("login failed");
        // The curl side reuses the session and key of the manager's login, so both sides work in
        // one session. They are read after the login and before rootFolder(), which sends both.
        session = config->getSessionId();
        key = config->getValidationKey();
        rootId = rootFolder();

        largeFile = dir.filePath("large.bin").toStdString();
        bench::writePatternFile(largeFile, kLargeSize);
        smallFile = dir.filePath("small.bin").toStdString();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before anything reads it.
        std::ofstream(smallFile, std::ios::binary) << std::string(kSmallSize, 's');
        // curl's -o option does not create missing folders, so the download folder has to exist
        // beforehand.
        QDir().mkpath(dir.filePath("spool"));
    }
    // The manager was built on the configuration and goes first. The service is killed and waited
    // for here, while its data folder still exists: dir is the first member and therefore
    // destroyed last.
    ~Setup()
    {
        manager.reset();
        delete config;
        process.kill();
        process.waitForFinished(5000);
    }

    // Appends with "&", so the path must already carry a query, as "/sapi/upload/file?action=save"
    // does.
    std::string authUrl(const std::string &path) const { return base + path + "&validationkey=" + key; }

    // Needs base, session and key to be set. Takes data.folders[0].id from the reply; going
    // through a variant accepts the id as a JSON number or as a string, so 42 and "42" both give
    // 42.
    int64_t rootFolder()
    {
        const std::string reply = run("curl -s -H 'Cookie: JSESSIONID=" + session + "' '"
                                      + authUrl("/sapi/media/folder/root?action=get") + "'");
        const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(reply)).object();
        return root.value("data").toObject().value("folders").toArray()[0].toObject()
            .value("id").toVariant().toLongLong();
    }

    // Runs the command through the shell and returns its standard output, or an empty string when
    // the pipe cannot be opened. The exit status is not passed on, so a caller can judge the run
    // only by the text.
    static std::string run(const std::string &command)
    {
        std::string out;
        FILE *pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr)
            return out;
        char buffer[4096];
        // fread returns 0 at the end of the output, which ends the loop. The buffer has no
        // terminating null, hence the append by length.
        for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
        return out;
    }

    // Builds a new item with its own stream at the start of the file, so one local file can be
    // uploaded any number of times. Index 7 gives the name file7.bin.
    std::unique_ptr<UploadDVSyncItem> uploadItem(const std::string &path, int64_t size, int index) const
    {
        auto info = std::make_unique<DVSyncItemInfo>();
        info->setName("file" + std::to_string(index) + ".bin");
        info->setSize(size);
        info->setParentGuid(std::to_string(rootId));
        info->setCreationDate(1700000000000);
        info->setModificationDate(1700000000000);
        return std::make_unique<UploadDVSyncItem>(std::move(info), std::make_unique<FileInputStream>(path));
    }

    /// Metadata, then data, as the engine uploads a new file; the server's record on Success.
    bool upload(const std::string &path, int64_t size, int index, DVSyncItemInfo *record)
    {
        // The same item goes through both requests. If the metadata request fails, the data is not
        // sent, and false stands for a failure of either.
        auto item = uploadItem(path, size, index);
        int64_t lastUpdate = 0;
        return manager->uploadItemMetaData(item.get(), &lastUpdate, false) == DVRequestStatus::Success
               && manager->uploadItemData(item.get(), &lastUpdate, nullptr, nullptr, record)
                      == DVRequestStatus::Success;
    }

    bool download(const DVSyncItemInfo &record, const std::string &spool)
    {
        // Removes the file of the previous download, so that a later size check cannot be met by
        // old content. If there is none, the call fails harmlessly and its result is ignored.
        std::remove(spool.c_str());
        // The item takes ownership of its record, so it gets a clone and the stored record stays
        // usable for further downloads.
        DownloadDVSyncItem item(std::unique_ptr<DVSyncItemInfo>(record.clone()),
                                std::make_unique<FileOutputStream>(spool));
        return manager->downloadItem(&item, nullptr) == DVRequestStatus::Success;
    }

    // With size 4096, index 7 and root 42 the body is
    // {"data":{"name":"curl7.bin","size":4096,"folderid":42}}. It contains no single quote, which
    // lets curlMetadata() wrap it in single quotes for the shell.
    std::string metadataBody(int64_t size, int index) const
    {
        return "{\"data\":{\"name\":\"curl" + std::to_string(index) + ".bin\",\"size\":" + std::to_string(size)
               + ",\"folderid\":" + std::to_string(rootId) + "}}";
    }
    std::string curlMetadata(int64_t size, int index) const
    {
        return "-X POST -H 'Content-Type: application/octet-stream' --data '" + metadataBody(size, index)
               + "' '" + authUrl("/sapi/upload/file?action=save-metadata&responsetime=true&lastupdate=true") + "'";
    }
    // --data-binary sends the file byte for byte, where --data would strip line breaks. The empty
    // Expect header keeps curl from announcing a large body and waiting for a go-ahead before
    // sending it.
    std::string curlData(const std::string &path, int64_t size, const std::string &id) const
    {
        return "-o /dev/null -X POST --data-binary @" + path
               + " -H 'Content-Type: application/octet-stream' -H 'Expect:' -H 'X-nembrik-id: " + id
               + "' -H 'X-nembrik-file-size: " + std::to_string(size) + "' '"
               + authUrl("/sapi/upload/file?action=save&lastupdate=true&acceptasynchronous=true") + "'";
    }
    std::string cookie() const { return "-H 'Cookie: JSESSIONID=" + session + "' "; }

    /// Item ids of the metadata replies that one curl process printed one after another.
    static std::vector<std::string> ids(const std::string &replies)
    {
        std::vector<std::string> found;
        // Each match moves past the six characters of "id":" and reads up to the next quote:
        // {"id":"17"}{"id":"18"} gives 17 and 18. An id written as a bare number is not matched.
        for (size_t at = 0; (at = replies.find("\"id\":\"", at)) != std::string::npos;) {
            at += 6;
            found.push_back(replies.substr(at, replies.find('"', at) - at));
        }
        return found;
    }

    QTemporaryDir dir;
    QProcess process;
    ClientConfig *config = nullptr;
    std::unique_ptr<DVMediaRequestManager> manager;
    std::string base, session, key, largeFile, smallFile;
    int64_t rootId = 0;
    // Filled by BM_Upload256MiB, where each iteration passes it again, and read by both large
    // downloads for the file's address.
    DVSyncItemInfo largeRecord;
    // Filled by BM_Upload1000Files4KiB and read by both small downloads; the curl uploads leave it
    // alone.
    std::vector<std::unique_ptr<DVSyncItemInfo>> smallRecords;
};

// Built on the first call and shared by all benchmarks. They call it ahead of their timed loops,
// so starting the service and writing the files is not measured.
Setup &setup()
{
    static Setup instance;
    return instance;
}

double seconds(const QElapsedTimer &timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e9; }

void BM_Upload256MiB(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        if (!s.upload(s.largeFile, kLargeSize, 0, &s.largeRecord))
            state.SkipWithError("upload failed");
    }
    state.SetBytesProcessed(state.iterations() * kLargeSize);
}

// The timed span covers both curl processes, including their start, and the search for the id
// between them. The id from the metadata reply ties the data request to its item; the size test
// comes first, so id[0] is read only when it exists.
void BM_Upload256MiBCurl(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const std::vector<std::string> id = Setup::ids(Setup::run("curl -s " + s.cookie() + s.curlMetadata(kLargeSize, 0)));
        if (id.size() != 1 || std::system(("curl -s " + s.cookie() + s.curlData(s.largeFile, kLargeSize, id[0])).c_str()) != 0)
            state.SkipWithError("curl failed");
        state.SetIterationTime(seconds(timer));
    }
    state.SetBytesProcessed(state.iterations() * kLargeSize);
}

void BM_Download256MiB(benchmark::State &state)
{
    Setup &s = setup();
    const std::string spool = s.dir.filePath("spool/large.bin").toStdString();
    for (auto _ : state) {
        // The address is tested first, so without a stored upload no request is made. The size
        // test afterwards catches a download that reported success but left a file of another
        // length.
        if (s.largeRecord.getRemoteItemUrl().empty() || !s.download(s.largeRecord, spool)
            || QFileInfo(QString::fromStdString(spool)).size() != kLargeSize)
            state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(state.iterations() * kLargeSize);
}

void BM_Download256MiBCurl(benchmark::State &state)
{
    Setup &s = setup();
    const std::string target = s.dir.filePath("spool/large-curl.bin").toStdString();
    // The address is in single quotes because an "&" in it would otherwise end the shell command.
    // The record does not change during this benchmark, so one command serves all iterations.
    const std::string command = "curl -s -o " + target + " " + s.cookie() + "'" + s.largeRecord.getRemoteItemUrl() + "'";
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl failed");
        state.SetIterationTime(seconds(timer));
    }
    state.SetBytesProcessed(state.iterations() * kLargeSize);
}

void BM_Upload1000Files4KiB(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        // Keeps only the records of the current iteration, so the downloads fetch each file once
        // however many iterations ran.
        s.smallRecords.clear();
        for (int i = 0; i < kSmallCount; ++i) {
            s.smallRecords.push_back(std::make_unique<DVSyncItemInfo>());
            if (!s.upload(s.smallFile, kSmallSize, i, s.smallRecords.back().get())) {
                state.SkipWithError("upload failed");
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kSmallCount);
}

/// Writes a curl configuration of one request per block, "next" between them; its path.
std::string curlConfig(Setup &s, const std::string &name, const std::vector<std::string> &blocks)
{
    // curl forgets a request's options at "next", so every block must repeat its own headers, and
    // each must end in a line break. The stream closes on return, so the file is complete before
    // curl opens it.
    const std::string path = s.dir.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (size_t i = 0; i < blocks.size(); ++i)
        out << (i ? "next\n" : "") << blocks[i];
    return path;
}

// Writes one option line, such as output = "/dev/null". Double quotes inside the value must
// already be escaped by the caller.
std::string quoted(const std::string &key, const std::string &value)
{
    return key + " = \"" + value + "\"\n";
}

// One curl process for the 1,000 metadata requests and one for the 1,000 data requests (each on
// one kept-alive connection).
void BM_Upload1000Files4KiBCurl(benchmark::State &state)
{
    Setup &s = setup();
    const std::string cookie = quoted("header", "Cookie: JSESSIONID=" + s.session);
    const std::string octets = quoted("header", "Content-Type: application/octet-stream");
    std::vector<std::string> metadata;
    for (int i = 0; i < kSmallCount; ++i) {
        std::string body = s.metadataBody(kSmallSize, i);
        std::string escaped;
        // The body goes inside a quoted configuration value, so each double quote gets a
        // backslash: {"data" becomes {\"data\".
        for (char c : body)
            escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
        metadata.push_back(cookie + octets + "request = \"POST\"\n" + quoted("data-binary", escaped)
                           + quoted("url", s.authUrl("/sapi/upload/file?action=save-metadata&responsetime=true&lastupdate=true")));
    }
    const std::string metadataConfig = curlConfig(s, "metadata.curl", metadata);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const std::vector<std::string> ids = Setup::ids(Setup::run("curl -s -K " + metadataConfig));
        // The data requests need the ids just received, so their configuration is built and
        // written within the timed span, unlike the metadata one, which is ready before the loop.
        std::vector<std::string> data;
        for (const std::string &id : ids)
            data.push_back(cookie + octets + quoted("header", "Expect:") + quoted("header", "X-nembrik-id: " + id)
                           + quoted("header", "X-nembrik-file-size: " + std::to_string(kSmallSize))
                           + quoted("data-binary", "@" + s.smallFile) + quoted("output", "/dev/null")
                           + quoted("url", s.authUrl("/sapi/upload/file?action=save&lastupdate=true&acceptasynchronous=true")));
        const std::string dataConfig = curlConfig(s, "data.curl", data);
        // A metadata request that brought no id shows up as a list shorter than 1000, since run()
        // reports no status.
        if (ids.size() != kSmallCount || std::system(("curl -s -K " + dataConfig).c_str()) != 0)
            state.SkipWithError("curl failed");
        state.SetIterationTime(seconds(timer));
    }
    state.SetItemsProcessed(state.iterations() * kSmallCount);
}

void BM_Download1000Files4KiB(benchmark::State &state)
{
    Setup &s = setup();
    const std::string spool = s.dir.filePath("spool/small.bin").toStdString();
    for (auto _ : state) {
        for (const auto &record : s.smallRecords) {
            if (!s.download(*record, spool)) {
                state.SkipWithError("download failed");
                break;
            }
        }
    }
    // Counts the records really present, so a shorter list left by a failed upload does not
    // inflate the rate.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.smallRecords.size()));
}

void BM_Download1000Files4KiBCurl(benchmark::State &state)
{
    Setup &s = setup();
    const std::string target = s.dir.filePath("spool/small-curl.bin").toStdString();
    // The blocks are prepared outside the timed span. All name the same output file, so each
    // download overwrites the one before.
    std::vector<std::string> blocks;
    for (const auto &record : s.smallRecords)
        blocks.push_back(quoted("header", "Cookie: JSESSIONID=" + s.session) + quoted("output", target)
                         + quoted("url", record->getRemoteItemUrl()));
    const std::string config = curlConfig(s, "download.curl", blocks);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (std::system(("curl -s -K " + config).c_str()) != 0)
            state.SkipWithError("curl failed");
        state.SetIterationTime(seconds(timer));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.smallRecords.size()));
}

} // namespace

// Uploads first: the downloads fetch what they stored.
BENCHMARK(BM_Upload256MiB)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
// The curl variants report the spans they pass to SetIterationTime, while the manager's use
// wall-clock time; both therefore include waiting for the service.
BENCHMARK(BM_Upload256MiBCurl)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download256MiB)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download256MiBCurl)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
// One iteration already makes 1000 uploads of two requests each.
BENCHMARK(BM_Upload1000Files4KiB)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upload1000Files4KiBCurl)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download1000Files4KiB)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download1000Files4KiBCurl)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
