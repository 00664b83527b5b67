// The download action over a real cache and a real spool folder, the server scripted.

#include "ActionTestFixture.h"

#include "dovaris/EItemInfoStatus.h"
#include "sync/propagation/DownloadFileAction.h"
#include "sync/store/IncomingItemsStore.h"

using namespace Sync;
using Nembrik::DVRequestStatus;

namespace {

class DownloadFileActionTest : public ActionTestFixture
{
protected:
    DVRequestStatus download(const ChangeSyncItem &change, std::unique_ptr<PropagationFakes::FakeRequestManager> script)
    {
        DownloadFileAction action(*cache, root + "/.spool", sender, quota, incoming, std::move(script));
        return action.propagate(change);
    }

    IncomingItemsStore incoming{nullptr};
};

} // namespace

// A file to fetch again (its folder re-selected, or a folder move the server refused) that the
// server no longer has: its cache row goes, so that no later pass tries it again.
TEST_F(DownloadFileActionTest, FileToFetchAgainThatTheServerNoLongerHasLeavesTheCache)
{
    const int32_t id = cacheFile(path("gone.txt"), 5, "g-gone", static_cast<int32_t>(Nembrik::EItemInfoStatus::Reenabled));
    const CacheSyncItem cached(ItemType::File, cache->getItemById(static_cast<unsigned long>(id)));
    const std::unique_ptr<ChangeSyncItem> change = ChangeItemUtils::createReDownloadItem(cached);
    auto script = manager();
    script->itemsCount = 0;

    EXPECT_EQ(download(*change, std::move(script)), DVRequestStatus::Success);
    EXPECT_EQ(cache->getItemById(static_cast<unsigned long>(id)), nullptr);
}
