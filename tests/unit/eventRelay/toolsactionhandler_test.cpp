/*
 * Sends tool requests to the handler and checks its two kinds of result: action requests come out
 * as signals with an empty reply, while a query for tools options returns a serialized answer. The
 * fixture stores a shared folder first, because the handler answers from permissions loaded when
 * it is built. Expected answers come from a second provider over the same store, so no reply text
 * is written out by hand. The last tests repeat the query through a local server and while another
 * thread reloads the permissions.
 */
#include "CoreTestConfig.h"
#include "RelayTestSupport.h"
#include "TestEnvironment.h"

#include "core/SourcePluginManager.h"
#include "core/toolsOptions/ToolsOptionsProvider.h"
#include "dovaris/DVFolderItemInfo.h"
#include "eventRelay/QLocalServerEventRelay.h"
#include "eventRelay/ToolsActionMessageHandler.h"
#include "external/actionlink/SharePermissionsResponse.h"
#include "external/actionlink/ToolsActionNotification.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Nembrik;

namespace {

class ToolsActionHandlerTest : public CoreConfigTest
{
protected:
    // The base class comes first, as the plugin manager is built from its configuration. The
    // folder entry must be stored before a test calls handler(), or the permissions loaded there
    // wouldn't include it.
    void SetUp() override
    {
        CoreConfigTest::SetUp();
        m_plugins = std::make_unique<SourcePluginManager>(*m_config);
        m_store = m_plugins->getFileSystemStore();
        // A shared folder: only a provider that has loaded the permissions knows it is shared.
        // "\" is a name character like any other.
        m_shared = m_root + "/Shared\\Team";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_shared)));
        DVFolderItemInfo entry;
        entry.setLocalItemPath(m_shared);
        entry.setGuid("d:Shared");
        entry.setStatus(1);
        entry.setShareType(1);
        entry.setAccess(1);
        entry.setShareAllowed(true);
        entry.setLinkAllowed(true);
        entry.setLinkId(-1);
        ASSERT_TRUE(m_store->addFolder(&entry));
    }
    // Takes down in reverse order: the plugin manager was given the configuration by reference, so
    // it goes before the base class cleans up.
    void TearDown() override
    {
        m_plugins.reset();
        CoreConfigTest::TearDown();
    }
    std::unique_ptr<ToolsActionMessageHandler> handler()
    {
        return ToolsActionMessageHandlerFactory::createMessageHandler(std::make_unique<ToolsOptionsProvider>(m_store, *m_config));
    }
    // Uses a provider of its own, so the handler's answer is compared with one computed
    // separately. The explicit update is needed here, since a provider knows of the share only
    // after loading.
    std::string expectedReply(const std::string &path)
    {
        ToolsOptionsProvider provider(m_store, *m_config);
        provider.updateToolsOptions();
        return SharePermissionsResponse::serialize(provider.getToolsOptions(path));
    }
    std::unique_ptr<SourcePluginManager> m_plugins;
    // Not owned: it is obtained from m_plugins and must not be used once that is reset.
    FileSystemStore *m_store = nullptr;
    std::string m_shared;
};

} // namespace

TEST_F(ToolsActionHandlerTest, RequestsBecomeSignalsAndQueriesAreAnswered)
{
    auto tools = handler();
    QSignalSpy moveTo(tools.get(), &ToolsActionMessageHandler::notifyMoveTo);
    QSignalSpy getLink(tools.get(), &ToolsActionMessageHandler::getLinkAction);
    QSignalSpy makePrivate(tools.get(), &ToolsActionMessageHandler::makePrivateAction);

    // Paths arrive as sent: "\" is a name character.
    EXPECT_EQ(tools->processData(MoveToNotification({"/u/a\\b.txt", "/u/{b}.txt"}).serialize().c_str()), "");
    ASSERT_EQ(moveTo.count(), 1);
    // Each "\\" in the source is a single backslash in the path, and it must not turn into a
    // slash. The braces in the second path must not break up the message either.
    EXPECT_EQ(moveTo.at(0).at(0).toStringList(), (QStringList {"/u/a\\b.txt", "/u/{b}.txt"}));

    // Two requests joined in one buffer are both handled. Link and private requests pass on a
    // single path, so of "/r/one" and "/r/two" only the first reaches the signal.
    EXPECT_EQ(tools->processData((GetLinkNotification({"/r/one", "/r/two"}).serialize()
                                  + MakePrivateNotification({"\\r\\p"}).serialize()).c_str()), "");
    ASSERT_EQ(getLink.count(), 1);
    EXPECT_EQ(getLink.at(0).at(0).toString(), "/r/one");
    ASSERT_EQ(makePrivate.count(), 1);
    EXPECT_EQ(makePrivate.at(0).at(0).toString(), "\\r\\p");

    // The query reads the permissions loaded at construction; what follows it is not handled.
    const std::string expected = expectedReply(m_shared);
    // Guards the comparison below: if the share were unknown to both providers, their answers
    // would agree and prove nothing.
    ASSERT_TRUE(SharePermissionsResponse::deserialize(expected).shared);
    // The move request behind the query is there to be dropped: handling ends with the reply, so
    // the move count stays at the 1 reached earlier.
    const std::string frame = GetToolsOptionsNotification({QString::fromStdString(m_shared)}).serialize()
        + MoveToNotification({"/r/x"}).serialize();
    EXPECT_EQ(tools->processData(frame.c_str()), expected);
    EXPECT_EQ(moveTo.count(), 1);
    EXPECT_NE(TestEnvironment::readLog().find(": Tools option for " + expected), std::string::npos);
}

TEST_F(ToolsActionHandlerTest, UnusableRequestsAreLoggedAndIgnored)
{
    auto tools = handler();
    QSignalSpy moveTo(tools.get(), &ToolsActionMessageHandler::notifyMoveTo);
    QSignalSpy getLink(tools.get(), &ToolsActionMessageHandler::getLinkAction);
    // In order: an empty path list, no body, no category, an unknown category, a missing last
    // brace, and text in braces that isn't JSON. None may emit a signal or produce a reply.
    for (const char *frame : {R"({"x-body":{"items-path":[]},"x-category":"MOVE_TO"})",
                              R"({"x-category":"GET_LINK"})",
                              R"({"x-body":{"items-path":["/a"]}})",
                              R"({"x-body":{"items-path":["/a"]},"x-category":"OPEN"})",
                              R"({"x-body":{"items-path":["/a"]},"x-category":"MOVE_TO")",
                              "{not json}"})
        EXPECT_EQ(tools->processData(frame), "") << frame;
    EXPECT_EQ(tools->processData(nullptr), "");
    EXPECT_EQ(moveTo.count(), 0);
    EXPECT_EQ(getLink.count(), 0);
    const std::string log = TestEnvironment::readLog();
    EXPECT_NE(log.find("ToolsActionJsonMessageHandler::processData: unrecognized message received (no category or body found): "), std::string::npos);
    EXPECT_NE(log.find("ToolsActionJsonMessageHandler::processData: received a message with wrong category: "), std::string::npos);
    EXPECT_NE(log.find("ToolsActionJsonMessageHandler::processData: could not parse message"), std::string::npos);
    EXPECT_NE(log.find(" while parsing "), std::string::npos);
    // A message that failed to parse is logged once and goes no further.
    EXPECT_EQ(log.find("found): (category \"\", 0 bytes)"), std::string::npos);
}

TEST_F(ToolsActionHandlerTest, QueryThroughTheToolsServiceGetsAnUnterminatedReply)
{
    // The relay takes ownership of the handler. Being local to the test, it is destroyed before
    // TearDown resets the store that the handler's provider reads.
    QLocalServerEventRelay relay("BoxApp.ToolsService", handler());
    ASSERT_TRUE(relay.start());
    QProcess client;
    RelayTest::startHelper(client, "relay_client",
                           {"query", "BoxApp.ToolsService",
                            QString::fromStdString(GetToolsOptionsNotification({QString::fromStdString(m_shared)}).serialize())});
    ASSERT_TRUE(RelayTest::finishedOk(client));
    // Compares the whole output, so even one extra byte after the reply, such as a newline or a
    // zero, would fail.
    EXPECT_EQ(client.readAllStandardOutput().toStdString(), expectedReply(m_shared));
}

TEST_F(ToolsActionHandlerTest, QueriesAndUpdatesMayRunAtOnce)
{
    auto tools = handler();
    // Worked out before the second thread starts, so the reference value doesn't itself depend on
    // concurrent updates.
    const std::string expected = expectedReply(m_shared);
    const std::string query = GetToolsOptionsNotification({QString::fromStdString(m_shared)}).serialize();
    std::atomic<bool> done {false};
    // Reloads without pause, so that many of the 300 queries can overlap an update. A query that
    // saw a half-loaded state would give a different reply.
    std::thread updater([&] {
        while (!done)
            tools->updateToolsOptions();
    });
    // Mismatches are counted, not asserted in the loop: leaving the test early would destroy a
    // thread that hasn't been joined, which ends the whole program.
    int wrong = 0;
    for (int i = 0; i < 300; ++i)
        wrong += tools->processData(query.c_str()) != expected;
    // Must be set before the join, as the updater loops until it sees this flag and the join would
    // otherwise never return.
    done = true;
    updater.join();
    EXPECT_EQ(wrong, 0);
}
