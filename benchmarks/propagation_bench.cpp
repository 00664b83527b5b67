// The folder routines of the propagation run over many folder changes: every refused folder
// creation skips the changes below it, every deleted folder takes its children along. Both find
// the children with one range query on the path-ordered list, so a run grows as n log n; the
// per-folder scan below is what that replaces (n squared; run at 1000 and 2000 folders only, as
// 10000 takes minutes). Compare 1000 and 10000 folders.
#include "PropagationFakes.h"

#include "dovaris/FileSystemStore.h"
#include "event/EventSender.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/items/SyncItemList.h"
#include "sync/propagation/PropagateActionFactoryInterface.h"
#include "sync/propagation/PropagationManager.h"
#include "utils/Logging.h"
#include "utils/PathUtils.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace Sync;
using Nembrik::DVRequestStatus;

namespace {

/// Every refused folder and every failure is logged; the figures are about the list.
const bool loggingOff = [] {
    el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Enabled, "false");
    return true;
}();

/// Folder actions answer with a fixed status, file actions with Success.
class Factory : public PropagateActionFactoryInterface
{
public:
    explicit Factory(DVRequestStatus folderStatus) : m_action(folderStatus) { }
    std::unique_ptr<PropagateAction> getPropagateAction(const ChangeSyncItem &) const override
    {
        return std::make_unique<Action>(m_action);
    }

private:
    class Action : public PropagateAction
    {
    public:
        explicit Action(DVRequestStatus status) : m_status(status) { }
        DVRequestStatus propagate(const ChangeSyncItem &change) const override
        {
            return change.isFolder() ? m_status : DVRequestStatus::Success;
        }

    private:
        DVRequestStatus m_status;
    };
    DVRequestStatus m_action;
};

std::unique_ptr<ChangeSyncItem> change(ChangeType type, ItemType itemType, const std::string &path,
    int id)
{
    return PropagationFakes::localChange(type, ChangeLocation::Remote, itemType, path, 100, 0, id);
}

/// n sibling folders with two files each, all of one change type.
SyncItemMultiList<ChangeSyncItem> folderTree(int folders, ChangeType type)
{
    SyncItemMultiList<ChangeSyncItem> list;
    int id = 1;
    for (int i = 0; i < folders; ++i) {
        const std::string folder = "/r/Folder " + std::to_string(i);
        list.add(change(type, ItemType::Dir, folder, id++));
        list.add(change(type, ItemType::File, folder + "/a.jpg", id++));
        list.add(change(type, ItemType::File, folder + "/b.jpg", id++));
    }
    return list;
}

void runManager(benchmark::State &state, ChangeType type, DVRequestStatus folderStatus)
{
    PropagationFakes::FakeConfig config;
    EventSender sender("FileSystem", nullptr);
    Nembrik::FileSystemStore cache(nullptr, nullptr);
    Factory factory(folderStatus);
    for (auto _ : state) {
        state.PauseTiming();
        SyncItemMultiList<ChangeSyncItem> list = folderTree(static_cast<int>(state.range(0)), type);
        state.ResumeTiming();
        PropagationManager manager(factory, sender, cache, config);
        benchmark::DoNotOptimize(manager.propagateChanges(std::move(list)));
        state.PauseTiming();
        list.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

/// Every folder creation is refused: each skips the two changes below it.
void BM_RefusedFolderCreations(benchmark::State &state)
{
    runManager(state, ChangeType::Created, DVRequestStatus::NotFound);
}
BENCHMARK(BM_RefusedFolderCreations)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

/// Every folder is deleted: each takes its two files along (notifications, history events).
void BM_DeletedFolders(benchmark::State &state)
{
    runManager(state, ChangeType::Deleted, DVRequestStatus::Success);
}
BENCHMARK(BM_DeletedFolders)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

/// For comparison: the children of every folder found by scanning the whole list.
void BM_ScanPerFolderBaseline(benchmark::State &state)
{
    const SyncItemMultiList<ChangeSyncItem> list =
        folderTree(static_cast<int>(state.range(0)), ChangeType::Created);
    const std::vector<ChangeSyncItem *> all = list.getAllItems();
    for (auto _ : state) {
        std::size_t children = 0;
        for (const ChangeSyncItem *folder : all) {
            if (!folder->isFolder())
                continue;
            for (const ChangeSyncItem *other : all)
                children += Nembrik::PathUtils::isSubPath(folder->getPath(), other->getPath());
        }
        benchmark::DoNotOptimize(children);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScanPerFolderBaseline)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
