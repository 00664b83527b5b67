// Remote scan and remote change building against the stand-in service over loopback:
// a first sync of 100,000 reported items (1,000 folders of 100 files), and a pass over the same
// account when nothing changed (one pending-changes request, the change builder over the full
// cache). Run: build/bench/remotescan_bench
#include "standin/StandinService.h"

#include "auth/UserCredentials.h"
#include "client/PlatformAdapter.h"
#include "core/ClientConfig.h"
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVMediaRequestManager.h"
#include "platform/registry/RegistryStore.h"
#include "sync/scan/RemoteChangeBuilder.h"
#include "sync/scan/RemoteScanner.h"
#include "utils/Logging.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <stdexcept>

using namespace Sync;
using json = nlohmann::json;

namespace {

// Measures scanner and change builder together, against a service that runs inside this process.
// The first call of env() starts and seeds the service, logs in and leaves a cache with just the
// root. FirstSync100k scans from time 0 and, on its first pass, turns the built changes into cache
// entries and notes the time for the next scan. UnchangedAccount reads that cache and that time,
// so it depends on FirstSync100k having run before it, which the order of registration gives.
const std::string kRoot = "/sync/Box";

struct Env
{
    // Declared first and so destroyed last: the log and the registry directory lie inside it and
    // must outlast the service.
    QTemporaryDir dir;
    standin::StandinService service;
    // Obtained from ClientConfig::getInstance and not deleted here.
    ClientConfig *config = nullptr;
    SyncItemList<CacheSyncItem> cache;   // the account as a finished first sync leaves it
    int64_t lastSync = 0;

    Env()
    {
        configureLogging(dir.path().toStdString() + "/bench.log");
        setLogDebugEnabled(false);
        if (!service.start())
            throw std::runtime_error(service.error());
        service.addUser("bench", "pw");
        // Seeds 1,000 folders and 100,000 files, 101,000 entries in total. The folders go in one
        // by one, each as an array with a single object whose children are its files.
        for (int f = 0; f < 1000; ++f) {
            json files = json::array();
            for (int i = 0; i < 100; ++i)
                files.push_back({{"file", "f" + std::to_string(i) + ".txt"}, {"content", "x"}});
            service.seedTree(json::array({{{"folder", "d" + std::to_string(f)}, {"children", files}}}));
        }
        // The registry root has to point into the temporary directory before the configuration is
        // fetched and the login runs.
        Nembrik::RegistryStore::setRootPath(dir.path().toStdString() + "/registry");
        Nembrik::PlatformAdapter::reset();
        config = ClientConfig::getInstance("Acme/RemoteScanBench", "sapi");
        config->setAuthenticationType("sapi");
        config->setSyncUrl(service.baseUrl());
        Nembrik::UserCredentials credentials;
        credentials.username = "bench";
        credentials.password = "pw";
        Nembrik::DVMediaRequestManager manager(*config);
        // Must follow addUser and setSyncUrl, as it logs in to the seeded service with that
        // account. A failure throws, so no benchmark goes on without a session.
        if (manager.loginWithCredentials(credentials) != Nembrik::DVRequestStatus::Success)
            throw std::runtime_error("login failed");
        cache.add(rootItem());
    }

    // The guid is the service's own root id in decimal, which ties the top folder of the account
    // to kRoot. Each call makes a new object because the list that receives it takes ownership;
    // the environment and FirstSync100k each need one. The service must be running.
    std::unique_ptr<CacheSyncItem> rootItem()
    {
        auto entry = std::make_unique<Nembrik::DVFolderItemInfo>();
        entry->setType(1);
        entry->setGuid(std::to_string(service.rootId()));
        auto root = std::make_unique<CacheSyncItem>(ItemType::Dir, std::move(entry));
        root->setPath(kRoot);
        return root;
    }
};

Env &env()
{
    // Built on first use inside a benchmark, before its timed loop, and then shared by both
    // benchmarks.
    static Env e;
    return e;
}

void FirstSync100k(benchmark::State &state)
{
    Env &e = env();
    // A separate cache with only the root, so that all passes build a first sync even after
    // e.cache has been filled.
    SyncItemList<CacheSyncItem> rootOnly;
    rootOnly.add(e.rootItem());
    std::size_t changes = 0;
    for (auto _ : state) {
        SyncItemMultiList<RemoteSyncItem> items;
        RemoteScanner scanner(*e.config);
        scanner.setFirstSync(true);
        int64_t serverTime = 0;
        if (scanner.scan(0, items, serverTime) != Nembrik::DVRequestStatus::Success)
            state.SkipWithError("scan failed");
        const auto built = RemoteChangeBuilder(kRoot, nullptr).build(items, rootOnly);
        changes = built.size();
        // A size of 1 means that only the root from the constructor is there. Later passes skip
        // this block; without the test they would add the same paths again.
        if (e.cache.size() == 1) {
            for (const auto &entry : built) {
                // The entry is cloned because built owns the original and goes away at the end of
                // the pass.
                auto item = std::make_unique<CacheSyncItem>(entry.second->getType(),
                                                            entry.second->getRemoteItem()->cloneEntry());
                item->setPath(std::string(entry.first));
                e.cache.add(std::move(item));
            }
            // One past the server time of the scan, so that the next scan starts after what this
            // one has already reported.
            e.lastSync = serverTime + 1;
        }
    }
    state.counters["changes"] = static_cast<double>(changes);
}
BENCHMARK(FirstSync100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void UnchangedAccount(benchmark::State &state)
{
    Env &e = env();
    std::size_t changes = 0;
    for (auto _ : state) {
        SyncItemMultiList<RemoteSyncItem> items;
        RemoteScanner scanner(*e.config);
        int64_t serverTime = 0;
        if (scanner.scan(e.lastSync, items, serverTime) != Nembrik::DVRequestStatus::Success)
            state.SkipWithError("scan failed");
        changes = RemoteChangeBuilder(kRoot, nullptr).build(items, e.cache).size();
    }
    state.counters["changes"] = static_cast<double>(changes);
    state.counters["cached"] = static_cast<double>(e.cache.size());
}
BENCHMARK(UnchangedAccount)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

// Requests wait in a local event loop of the calling thread, which needs the application object.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The service start and the login happen in here, through the first env() call, while app is
    // alive. They could not move to static initialisation.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
