// Idle cost of the file-system watcher: a tree of 100,000 files in 1,000 folders is watched and
// left alone; the process's CPU time (getrusage) over the idle period is reported, together with
// the time it took to set the watches.

#include "components/fswatcher/FsWatcher.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_IdleWatcher(benchmark::State &state)
{
    const int folders = 1000, filesPerFolder = 100;
    const int idleSeconds = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    for (int f = 0; f < folders; ++f) {
        const QString folder = dir.filePath(QString("f%1").arg(f));
        QDir().mkpath(folder);
        for (int i = 0; i < filesPerFolder; ++i)
            std::ofstream((folder + QString("/file%1").arg(i)).toStdString()) << "x";
    }
    for (auto _ : state) {
        const double setupStart = cpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        FsWatcher watcher;
        watcher.addDirectory(dir.path());
        // The watches are set on the worker: a change shows when they are in place.
        std::atomic<bool> ready{false};
        QObject::connect(&watcher, &FsWatcher::itemAdded, [&ready](const QString &) { ready = true; });
        for (int n = 0; !ready; ++n) {
            std::ofstream((dir.filePath(QString("probe%1").arg(n))).toStdString()) << "x";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const double setupCpu = cpuSeconds() - setupStart;
        const double setupWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

        const double idleStart = cpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        const double idleCpu = cpuSeconds() - idleStart;

        state.counters["setup_wall_ms"] = setupWall * 1000;
        state.counters["setup_cpu_ms"] = setupCpu * 1000;
        state.counters["idle_cpu_ms"] = idleCpu * 1000;
        state.counters["idle_cpu_percent"] = idleCpu / idleSeconds * 100;
    }
    state.counters["files"] = folders * filesPerFolder;
    state.counters["folders"] = folders;
}
BENCHMARK(BM_IdleWatcher)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
