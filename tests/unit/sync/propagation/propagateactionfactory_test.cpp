// The action class the factory picks for every change kind, item kind and selective-sync flag.

#include "FakeHttpConnection.h"
#include "PropagationFakes.h"
#include "TestEnvironment.h"

#include "dovaris/FileSystemStore.h"
#include "sync/store/IncomingItemsStore.h"
#include "sync/utils/MediaRequestManagerFactory.h"
#include "sync/propagation/QuotaHandler.h"
#include "sync/reconcile/SharedFolderHelper.h"
#include "sync/propagation/CreateLocalFolderAction.h"
#include "sync/propagation/DeleteLocalFileAction.h"
#include "sync/propagation/DeleteLocalFolderAction.h"
#include "sync/propagation/DeleteRemoteFileAction.h"
#include "sync/propagation/DeleteRemoteFolderAction.h"
#include "sync/propagation/DisableLocalFileAction.h"
#include "sync/propagation/DisableLocalFolderAction.h"
#include "sync/propagation/DownloadFileAction.h"
#include "sync/propagation/PropagateActionFactory.h"
#include "sync/propagation/SelectiveSyncCacheUpdateAction.h"
#include "sync/propagation/UpdateCacheUploadStatusAction.h"
#include "sync/propagation/UpdateLocalFolderAction.h"
#include "sync/propagation/UpdateRemoteFileAction.h"
#include "sync/propagation/UpdateRemoteFolderAction.h"
#include "sync/propagation/UploadFileAction.h"
#include "sync/propagation/UploadFolderAction.h"

#include <sstream>

using namespace Sync;
using namespace PropagationFakes;

namespace {

/// The action's class name, with "+disabled" for an action that disables after success; "none"
/// for null.
std::string describe(const PropagateAction *action)
{
    // Null needs its own answer: every cast below would also yield null for it, and it would end
    // up as "unknown" instead of "none".
    if (action == nullptr)
        return "none";
    const auto flagged = [](const char *name, bool disabled) {
        return std::string(name) + (disabled ? "+disabled" : "");
    };
    // Derived classes before their bases.
    if (auto *a = dynamic_cast<const UpdateRemoteFileAction *>(action))
        return flagged("UpdateRemoteFileAction", a->isDisableAfterSuccess());
    // A dynamic_cast to a base class also succeeds for objects of its derived classes, and the
    // first match wins. Moving a base class test up would report the derived action under the
    // wrong name.
    if (auto *a = dynamic_cast<const UploadFileAction *>(action))
        return flagged("UploadFileAction", a->isDisableAfterSuccess());
    if (auto *a = dynamic_cast<const UploadFolderAction *>(action))
        return flagged("UploadFolderAction", a->isDisableAfterSuccess());
    if (auto *a = dynamic_cast<const UpdateRemoteFolderAction *>(action))
        return flagged("UpdateRemoteFolderAction", a->isDisableAfterSuccess());
    if (dynamic_cast<const DeleteRemoteFileAction *>(action))
        return "DeleteRemoteFileAction";
    if (dynamic_cast<const DeleteRemoteFolderAction *>(action))
        return "DeleteRemoteFolderAction";
    if (dynamic_cast<const DeleteLocalFileAction *>(action))
        return "DeleteLocalFileAction";
    if (dynamic_cast<const DeleteLocalFolderAction *>(action))
        return "DeleteLocalFolderAction";
    if (dynamic_cast<const DownloadFileAction *>(action))
        return "DownloadFileAction";
    if (dynamic_cast<const CreateLocalFolderAction *>(action))
        return "CreateLocalFolderAction";
    if (dynamic_cast<const UpdateLocalFolderAction *>(action))
        return "UpdateLocalFolderAction";
    if (dynamic_cast<const UpdateCacheUploadStatusAction *>(action))
        return "UpdateCacheUploadStatusAction";
    if (dynamic_cast<const SelectiveSyncCacheUpdateAction *>(action))
        return "SelectiveSyncCacheUpdateAction";
    if (dynamic_cast<const DisableLocalFileAction *>(action))
        return "DisableLocalFileAction";
    if (dynamic_cast<const DisableLocalFolderAction *>(action))
        return "DisableLocalFolderAction";
    // No test expects this text, so an action class without a branch above makes its table row
    // fail instead of passing for "none".
    return "unknown";
}

// Builds a real PropagateActionFactory and asks it which action it would use, without ever running
// one. A test passes a change kind to actionFor, which builds the change, queries the factory and
// turns the result into text through describe, so the expectations can be plain strings.
class PropagateActionFactoryTest : public TempConfigFixture
{
protected:
    void SetUp() override
    {
        // The base has to be set up first, because the config passed to the request managers below
        // is not a member of this class but comes with the base.
        TempConfigFixture::SetUp();
        requestManagers = std::make_unique<MediaRequestManagerFactory>(
            std::vector<Nembrik::DVSyncSourceInfo>{
                Nembrik::DVSyncSourceInfo("file", "files", {}, true)},
            Nembrik::DVSyncSourceInfo("folder", "folders", {}, true), config);
        // The factory is given the dereferenced request managers, so they must exist before this
        // line.
        factory = std::make_unique<PropagateActionFactory>(cache, "/spool", sender, quota,
            *requestManagers, sharedFolders, incoming);
    }

    // Returns the describe() text for one kind of change. The action is a temporary that lives
    // until the end of the return statement, and the text is a string of its own, so nothing
    // refers to the action afterwards.
    std::string actionFor(ChangeType type, ChangeLocation location, ItemType itemType,
        bool selective = false)
    {
        // The same helper builds local and remote kinds alike, so the answer depends on the type
        // and location passed in and not on a differently built item.
        auto change = remoteChange(type, location, itemType, "/r/item.txt", 1, 1);
        change->setSelectiveSyncChange(selective);
        return describe(factory->getPropagateAction(*change).get());
    }

    // Declared before the quota handler, because members are initialised in the order of their
    // declaration and the handler is built from this one.
    FakeConfig quotaConfig;
    RecordingEventSender sender;
    QuotaHandler quota{quotaConfig};
    // This store and the one below are built from null pointers; the tests only pick actions and
    // put no rows into either.
    Nembrik::FileSystemStore cache{nullptr, nullptr};
    IncomingItemsStore incoming{nullptr};
    SharedFolderHelper sharedFolders;
    // Both pointers stay empty until SetUp, as they need the base's config. The factory comes last
    // so that it is destroyed before the request managers it was built with.
    std::unique_ptr<MediaRequestManagerFactory> requestManagers;
    std::unique_ptr<PropagateActionFactory> factory;
};

TEST_F(PropagateActionFactoryTest, EveryChangeKindMapsToItsActionClass)
{
    // The folder and file fields hold the describe() texts expected for the same kind on a folder
    // and on a file.
    struct Row
    {
        ChangeType type;
        ChangeLocation location;
        const char *folder;
        const char *file;
    };
    using T = ChangeType;
    const auto L = ChangeLocation::Local;
    const auto R = ChangeLocation::Remote;
    // Each change type appears once per location, so a missing combination is easy to spot. Local
    // RetryAdd gets the same classes as local Modified. A remotely modified file is downloaded
    // again, while a remotely modified folder is only updated. ReDownload has actions for the
    // Local location alone, although they are the ones that bring content down.
    const Row rows[] = {
        {T::NotDefined, L, "none", "none"},
        {T::NotDefined, R, "none", "none"},
        {T::NotChanged, L, "none", "none"},
        {T::NotChanged, R, "none", "none"},
        {T::Created, L, "UploadFolderAction", "UploadFileAction"},
        {T::Created, R, "CreateLocalFolderAction", "DownloadFileAction"},
        {T::Deleted, L, "DeleteRemoteFolderAction", "DeleteRemoteFileAction"},
        {T::Deleted, R, "DeleteLocalFolderAction", "DeleteLocalFileAction"},
        {T::Modified, L, "UpdateRemoteFolderAction", "UpdateRemoteFileAction"},
        {T::Modified, R, "UpdateLocalFolderAction", "DownloadFileAction"},
        {T::ReDownload, L, "CreateLocalFolderAction", "DownloadFileAction"},
        {T::ReDownload, R, "none", "none"},
        {T::RetryAdd, L, "UpdateRemoteFolderAction", "UpdateRemoteFileAction"},
        {T::RetryAdd, R, "none", "none"},
        {T::Disabled, L, "DisableLocalFolderAction", "DisableLocalFileAction"},
        {T::Disabled, R, "none", "none"},
        {T::CreatedDisabled, L, "UploadFolderAction+disabled", "UploadFileAction+disabled"},
        {T::CreatedDisabled, R, "none", "none"},
        {T::ModifiedDisabled, L, "UpdateRemoteFolderAction+disabled",
         "UpdateRemoteFileAction+disabled"},
        {T::ModifiedDisabled, R, "none", "none"},
    };
    for (const Row &row : rows) {
        // Type and location are printed into the failure message, since the rows have no name of
        // their own.
        std::ostringstream name;
        name << row.type << " " << row.location;
        // Each row is asked four times, as folder and file, with and without the selective-sync
        // flag; the 20 rows make 80 lookups.
        EXPECT_EQ(actionFor(row.type, row.location, ItemType::Dir), row.folder) << name.str();
        EXPECT_EQ(actionFor(row.type, row.location, ItemType::File), row.file) << name.str();
        // A selective-sync change only writes its status into the cache, whatever its kind.
        EXPECT_EQ(actionFor(row.type, row.location, ItemType::Dir, true),
            "SelectiveSyncCacheUpdateAction")
            << name.str();
        // Kinds that give "none" without the flag, such as NotDefined, must give this action too,
        // so the factory has to look at the flag before the kind.
        EXPECT_EQ(actionFor(row.type, row.location, ItemType::File, true),
            "SelectiveSyncCacheUpdateAction")
            << name.str();
    }
}

TEST_F(PropagateActionFactoryTest, MetadataOnlyRemoteChangeUpdatesTheCache)
{
    // Both entries are built from the same arguments, so that the validation status set below is
    // the one thing told apart.
    auto remoteEntry = entry(ItemType::File, "/r/a.txt", 1, "g-a");
    auto cacheEntry = entry(ItemType::File, "/r/a.txt", 1, "g-a");
    for (auto *e : {remoteEntry.get(), cacheEntry.get()}) {
        // The cast is unchecked and relies on entry() building a DVSyncItemInfo for
        // ItemType::File.
        static_cast<Nembrik::DVSyncItemInfo *>(e)->setRemoteItemEtag("etag-1");
        static_cast<Nembrik::DVSyncItemInfo *>(e)->setValidationStatus(1);
    }
    // Overrides the 1 from the loop on the cache side only: the remote entry has 1, the cache
    // entry 0, and the etags still match.
    static_cast<Nembrik::DVSyncItemInfo *>(cacheEntry.get())->setValidationStatus(0);
    // Takes over both entries and leaves the two local pointers empty, so everything set on them
    // has to be set before this point.
    ChangeSyncItem change(ItemType::File,
        std::make_unique<RemoteSyncItem>(ItemType::File, std::move(remoteEntry)),
        std::make_unique<CacheSyncItem>(ItemType::File, std::move(cacheEntry)));
    // By the table above this kind means DownloadFileAction for a file; the metadata check has to
    // win over it.
    change.setChangeKind({ChangeType::Modified, ChangeLocation::Remote});
    // Makes sure the change really qualifies. Without this, a change in the helper's rule would
    // look like a wrong choice by the factory.
    ASSERT_TRUE(SyncItemUtils::isMetadataOnlyRemoteChange(change));
    EXPECT_EQ(describe(factory->getPropagateAction(change).get()),
        "UpdateCacheUploadStatusAction");
}

TEST_F(PropagateActionFactoryTest, NoActionIsLoggedWithTheKind)
{
    // Remembers where the log ends now. The table test also asks for a remote ReDownload, so the
    // same message may already be in the log, and the search must start behind it.
    const std::size_t start = TestEnvironment::readLog().size();
    EXPECT_EQ(actionFor(ChangeType::ReDownload, ChangeLocation::Remote, ItemType::File), "none");
    EXPECT_NE(TestEnvironment::readLog().find(
                  "no propagation action found for such changes: type = ReDownload; location = "
                  "Remote",
                  start),
        std::string::npos);
}

} // namespace
