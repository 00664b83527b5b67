// Deletes carried to the server: the cache row goes only when the server's trash has the item.

#include "ActionTestFixture.h"

#include "sync/propagation/DeleteRemoteFileAction.h"
#include "sync/propagation/DeleteRemoteFolderAction.h"

#include <algorithm>

using namespace Sync;
using Nembrik::DVRequestStatus;

// Each test starts with a new fixture, but the cases looped over inside one test share the log,
// the sender and the cache.
class DeleteRemoteActionTest : public ActionTestFixture
{
};

// Runs one delete for each server answer. Success, in trash, not found and access denied all count
// as done and remove the row; a network error or an invalid response is passed on and the row
// stays, so the delete is not forgotten.
TEST_F(DeleteRemoteActionTest, FileDeleteByServerAnswer)
{
    const struct {
        const char *name;
        const char *guid;
        DVRequestStatus answer;
        // What propagate must return, which can differ from the answer: ItemInTrash comes in and
        // Success goes out.
        DVRequestStatus result;
        bool rowRemoved;
    } cases[] = {
        {"done.txt", "g1", DVRequestStatus::Success, DVRequestStatus::Success, true},
        {"trashed.txt", "g2", DVRequestStatus::ItemInTrash, DVRequestStatus::Success, true},
        {"gone.txt", "g3", DVRequestStatus::ErrorRetrievingMediaItem, DVRequestStatus::Success, true},
        {"foreign.txt", "g4", DVRequestStatus::MediaAccessDenied, DVRequestStatus::Success, true},
        {"offline.txt", "g5", DVRequestStatus::NetworkError, DVRequestStatus::NetworkError, false},
        {"refused.txt", "g6", DVRequestStatus::InvalidResponse, DVRequestStatus::InvalidResponse,
            false},
        {"never-uploaded.txt", "", DVRequestStatus::Success, DVRequestStatus::Success, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The counts checked below are for one case, so what the previous case recorded has to go
        // first.
        requests = {};
        sender.notifications.clear();
        sender.history.clear();
        const int32_t id = cacheFile(path(c.name), 1, c.guid);
        auto script = manager();
        // Holds a single answer. A second delete would get Success from the empty queue, but the
        // call count below would show it.
        script->deleteStatuses = {c.answer};
        DeleteRemoteFileAction action(*cache, sender, std::move(script));
        EXPECT_EQ(action.propagate(*change(ChangeType::Deleted, ItemType::File, "", id)), c.result);

        EXPECT_EQ(cache->getItemById(static_cast<unsigned long>(id)) == nullptr, c.rowRemoved);
        // A row without a guid was never on the server: it is removed without a request, and its
        // scripted answer stays unused.
        const bool asked = *c.guid != '\0';
        EXPECT_EQ(requests.calls.size(), asked ? 1u : 0u);
        // Takes both conditions: "offline.txt" was asked for but keeps its row, and
        // "never-uploaded.txt" loses its row without being asked for, so neither is reported.
        const bool reported = asked && c.rowRemoved;
        ASSERT_EQ(sender.notifications.size(), reported ? 1u : 0u);
        ASSERT_EQ(sender.history.size(), reported ? 1u : 0u);
        if (reported) {
            EXPECT_EQ(sender.notifications[0].code, 56);
            EXPECT_EQ(sender.notifications[0].id, std::to_string(id));
            EXPECT_EQ(sender.history[0].operation, 6);
        }
    }
}

// Builds the tree a, a/b, a/b/c and a/d, then checks the order of the requests. Only child before
// parent is required; the order of the siblings b and d is left open.
TEST_F(DeleteRemoteActionTest, FolderIsDeletedFromItsDeepestSubFolderUp)
{
    // The guid and parent guid pairs link the tree: fc lies in fb, and fb and fd lie in fa.
    const int32_t id = cacheFolder(path("a"), "fa");
    cacheFolder(path("a/b"), "fb", "fa");
    cacheFolder(path("a/b/c"), "fc", "fb");
    cacheFolder(path("a/d"), "fd", "fa");

    DeleteRemoteFolderAction action(*cache, sender, manager());
    EXPECT_EQ(action.propagate(*change(ChangeType::Deleted, ItemType::Dir, "", id)),
        DVRequestStatus::Success);
    ASSERT_EQ(requests.calls.size(), 4u);
    EXPECT_EQ(requests.calls.back(), "delete-folder fa");
    // Position of a call in the log. A call that was not made gives the end position, 4 here, so a
    // missing child request fails the comparisons below.
    const auto at = [&](const std::string &call) {
        return std::find(requests.calls.begin(), requests.calls.end(), call) - requests.calls.begin();
    };
    EXPECT_LT(at("delete-folder fc"), at("delete-folder fb"));
    EXPECT_LT(at("delete-folder fd"), at("delete-folder fa"));
    EXPECT_EQ(cache->getFolderByGuid("fa"), nullptr);
    // Four requests, but a single history entry, for the folder the change was about.
    ASSERT_EQ(sender.history.size(), 1u);
    EXPECT_EQ(sender.history[0].operation, 6);
    EXPECT_EQ(sender.history[0].path, path("a"));
}

// The scripted answer goes to the leaf, which is asked first. If the walk goes on, the top folder
// finds the queue empty and gets Success, so 2 requests mean that it was reached and 1 that the
// walk stopped at the leaf.
TEST_F(DeleteRemoteActionTest, FolderWalkStopsAtTheFirstRefusal)
{
    const struct {
        const char *name;
        DVRequestStatus leafAnswer;
        DVRequestStatus result;
        size_t requests;
    } cases[] = {
        {"invalid-id", DVRequestStatus::FolderInvalidFolderId, DVRequestStatus::Success, 2},
        {"in-trash", DVRequestStatus::ItemInTrash, DVRequestStatus::Success, 2},
        {"unreadable", DVRequestStatus::InvalidResponse, DVRequestStatus::InvalidResponse, 1},
        {"offline", DVRequestStatus::NetworkError, DVRequestStatus::NetworkError, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        requests = {};
        sender.history.clear();
        // The name differs in each case because failed cases leave their rows in the shared cache.
        const std::string top = std::string("top-") + c.name;
        const int32_t id = cacheFolder(path(top), top);
        cacheFolder(path(top + "/leaf"), top + "-leaf", top);
        auto script = manager();
        script->deleteStatuses = {c.leafAnswer};
        DeleteRemoteFolderAction action(*cache, sender, std::move(script));
        EXPECT_EQ(action.propagate(*change(ChangeType::Deleted, ItemType::Dir, "", id)), c.result);
        EXPECT_EQ(requests.calls.size(), c.requests);
        const bool done = c.result == DVRequestStatus::Success;
        EXPECT_EQ(cache->getFolderByGuid(top) == nullptr, done);
        EXPECT_EQ(sender.history.size(), done ? 1u : 0u);
    }
}

TEST_F(DeleteRemoteActionTest, FolderNeverSavedOnlyLosesItsRow)
{
    const int32_t id = cacheFolder(path("local-only"), "");
    DeleteRemoteFolderAction action(*cache, sender, manager());
    auto c = change(ChangeType::Deleted, ItemType::Dir, "", id);
    // Makes sure that the change really carries the row; otherwise the action would be tested
    // without the record it has to remove.
    ASSERT_NE(c->getCacheEntry(), nullptr);
    EXPECT_EQ(action.propagate(*c), DVRequestStatus::Success);
    EXPECT_TRUE(requests.calls.empty());
    // Looked up by path, as the row has no guid to find it by.
    EXPECT_TRUE(cache->getFolderByPath(path("local-only")) == nullptr);
}
