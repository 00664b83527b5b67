/*
 * Passes raw message text to the category handlers and checks which signals come out, with what
 * argument, and what is logged. A table drives the sync engine handler through its categories and
 * through malformed input, with a spy on each signal so that a stray one is noticed. Further tests
 * send several messages in one buffer, where a bad message must not stop those behind it. The
 * handlers tested here answer with an empty string in each case.
 */
#include "RelayTestSupport.h"
#include "TestEnvironment.h"

#include "eventRelay/AppSingleInstanceMessageHandler.h"
#include "eventRelay/SyncEngineJsonMessageHandler.h"
#include "utils/LogUtils.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// One row of the dispatch table. The name becomes part of the test's name, so it must be unique
// and made of letters and digits.
struct DispatchCase
{
    const char *name;
    const char *frame;
    const char *signal; // the one signal expected, or "" for none
    const char *body;   // its argument as compact JSON (the whole text for HISTORY)
};

class SyncEngineDispatch : public ::testing::TestWithParam<DispatchCase>
{
};

// Brings both kinds of signal argument to text, so that one comparison serves the whole table.
// QJsonObject keeps its keys sorted, so an expected body must list its keys in that order,
// whatever order the frame used.
QString compact(const QVariant &argument)
{
    // The exact type is checked as well as convertibility, so that an argument sent as plain text,
    // as for HISTORY, is compared unchanged and not turned into an object first.
    if (argument.canConvert<QJsonObject>() && argument.userType() == qMetaTypeId<QJsonObject>())
        return QString::fromUtf8(QJsonDocument(argument.value<QJsonObject>()).toJson(QJsonDocument::Compact));
    return argument.toString();
}

} // namespace

TEST_P(SyncEngineDispatch, EmitsTheSignalOfTheCategory)
{
    const DispatchCase &c = GetParam();
    SyncEngineJsonMessageHandler handler;
    // The spies must be connected before the frame is processed, or they would miss its signals.
    // They are held by pointer because a QSignalSpy can't be copied or moved into the list.
    const std::vector<std::pair<std::string, std::unique_ptr<QSignalSpy>>> spies = [&] {
        std::vector<std::pair<std::string, std::unique_ptr<QSignalSpy>>> list;
        list.emplace_back("syncStatusChanged", std::make_unique<QSignalSpy>(&handler, &SyncEngineJsonMessageHandler::syncStatusChanged));
        list.emplace_back("syncSourceStatusChanged", std::make_unique<QSignalSpy>(&handler, &SyncEngineJsonMessageHandler::syncSourceStatusChanged));
        list.emplace_back("sourceChangesRecieved", std::make_unique<QSignalSpy>(&handler, &SyncEngineJsonMessageHandler::sourceChangesRecieved));
        list.emplace_back("sourceItemStatusChanged", std::make_unique<QSignalSpy>(&handler, &SyncEngineJsonMessageHandler::sourceItemStatusChanged));
        list.emplace_back("transportStatusChanged", std::make_unique<QSignalSpy>(&handler, &SyncEngineJsonMessageHandler::transportStatusChanged));
        list.emplace_back("sourceItemExcluded", std::make_unique<QSignalSpy>(&handler, &SyncEngineJsonMessageHandler::sourceItemExcluded));
        list.emplace_back("historyEventReceived", std::make_unique<QSignalSpy>(&handler, &SyncEngineJsonMessageHandler::historyEventReceived));
        return list;
    }();

    EXPECT_EQ(handler.processData(c.frame), "");
    // Goes through all the spies, not just the expected one, so a message that sets off two
    // different signals fails.
    for (const auto &[name, spy] : spies) {
        // Compares text, not pointers. An empty expected signal matches no name, so such a row
        // demands a count of 0 from each spy.
        if (name == c.signal) {
            // Stops the test on a wrong count, because reading the first emission below needs one
            // to be there.
            ASSERT_EQ(spy->count(), 1) << name;
            EXPECT_EQ(compact(spy->at(0).at(0)).toStdString(), c.body);
        } else {
            EXPECT_EQ(spy->count(), 0) << name;
        }
    }
}

// The "item" and "history" rows have braces inside strings, which must not count when the end of a
// message is sought: "a}b" has to arrive whole. A missing body, or one that is an array, still
// emits the signal with "{}", whereas a category in lower case or of a non-string type emits
// nothing. The "unbalanced" row lacks its last brace and so never forms a complete message.
INSTANTIATE_TEST_SUITE_P(
    Messages, SyncEngineDispatch,
    ::testing::Values(
        DispatchCase {"status", R"({"x-category":"SYNC_PROCESS_STATUS","x-body":{"status":11}})", "syncStatusChanged", R"({"status":11})"},
        DispatchCase {"source", R"({"x-body":{"name":"fs","status":6,"totalItems":3,"totalSize":9},"x-category":"REFRESH_SOURCE_STATUS"})",
                      "syncSourceStatusChanged", R"({"name":"fs","status":6,"totalItems":3,"totalSize":9})"},
        DispatchCase {"item", R"({"x-body":{"ID":"1","activityType":"UPLOADED","itemName":"a}b"},"x-category":"SOURCE_ITEM_MODIFICATION"})",
                      "sourceItemStatusChanged", R"({"ID":"1","activityType":"UPLOADED","itemName":"a}b"})"},
        DispatchCase {"changes", R"({"x-body":{"changes":[]},"x-category":"SOURCE_CHANGES"})", "sourceChangesRecieved", R"({"changes":[]})"},
        DispatchCase {"transport", R"({"x-body":{"item":"i","size":"5"},"x-category":"TRANSPORT_STATUS"})", "transportStatusChanged",
                      R"({"item":"i","size":"5"})"},
        DispatchCase {"excluded", R"({"x-body":{"ID":"e","isFolder":true},"x-category":"SOURCE_ITEM_EXCLUDED"})", "sourceItemExcluded",
                      R"({"ID":"e","isFolder":true})"},
        DispatchCase {"history", R"({"x-body":{"guid":"g","path":"/r/{x}"},"x-category":"HISTORY"})", "historyEventReceived",
                      R"({"x-body":{"guid":"g","path":"/r/{x}"},"x-category":"HISTORY"})"},
        DispatchCase {"missingBody", R"({"x-category":"SYNC_PROCESS_STATUS"})", "syncStatusChanged", "{}"},
        DispatchCase {"bodyNotAnObject", R"({"x-category":"SYNC_PROCESS_STATUS","x-body":[1]})", "syncStatusChanged", "{}"},
        DispatchCase {"lowerCase", R"({"x-category":"sync_process_status","x-body":{"status":1}})", "", ""},
        DispatchCase {"categoryNotAString", R"({"x-category":7})", "", ""},
        DispatchCase {"notJson", "{this is not json}", "", ""},
        // Qt's reader would leak the first of two values of one name: never handed to it.
        DispatchCase {"repeatedName", R"({"x-category":"SYNC_PROCESS_STATUS","x-body":{"status":1,"status":{"a":[]}}})", "", ""},
        DispatchCase {"unbalanced", R"({"x-category":"SYNC_PROCESS_STATUS")", "", ""}),
    [](const ::testing::TestParamInfo<DispatchCase> &info) { return std::string(info.param.name); });

TEST(SyncEngineJsonMessageHandler, LogsBrokenAndUnknownMessagesAndGoesOn)
{
    SyncEngineJsonMessageHandler handler;
    QSignalSpy status(&handler, &SyncEngineJsonMessageHandler::syncStatusChanged);
    // A null pointer is accepted and treated as no data.
    EXPECT_EQ(handler.processData(nullptr), "");
    // Three messages in one buffer: the first doesn't parse, the second has an unknown category,
    // and the third is valid. The single signal counted below shows that handling went on to the
    // end.
    EXPECT_EQ(handler.processData("{broken}{\"x-category\":\"NOPE\"}{\"x-category\":\"SYNC_PROCESS_STATUS\"}"), "");
    EXPECT_EQ(status.count(), 1);
    std::string log = TestEnvironment::readLog();
    EXPECT_NE(log.find("Error while parsing"), std::string::npos);
    // A message that failed to parse is logged once and goes no further.
    EXPECT_EQ(log.find("wrong category (category \"\", 0 bytes)"), std::string::npos);
    // Bodies carry paths: with obfuscation on only the category is logged.
    ASSERT_TRUE(Nembrik::LogUtils::isObfuscationEnabled());
    // The 21 bytes are the length of that one message with its braces, not of the whole buffer.
    EXPECT_NE(log.find("Received a message with wrong category (category \"NOPE\", 21 bytes)"), std::string::npos);
    // The category is unknown again, so the message is logged, and the path in its body gives the
    // search below something that would show up if the text were written out.
    handler.processData(R"({"x-body":{"path":"/secret/name"},"x-category":"NOPE"})");
    EXPECT_EQ(TestEnvironment::readLog().find("/secret/name"), std::string::npos);

    Nembrik::LogUtils::setObfuscationEnabled(false);
    handler.processData(R"({"x-category":"PLAIN"})");
    // Switched back before the log is checked, since the setting isn't tied to this handler and
    // would otherwise carry over to tests that run later in the process.
    Nembrik::LogUtils::setObfuscationEnabled(true);
    EXPECT_NE(TestEnvironment::readLog().find("Received a message with wrong category {\"x-category\":\"PLAIN\"}"), std::string::npos);
}

TEST(CategoryHandlers, SingleInstanceAndContactsMessages)
{
    AppSingleInstanceMessageHandler single;
    QSignalSpy newInstance(&single, &AppSingleInstanceMessageHandler::newAppInstanceStarting);
    QSignalSpy close(&single, &AppSingleInstanceMessageHandler::closeRunningApp);
    QSignalSpy cancel(&single, &AppSingleInstanceMessageHandler::cancelRefresh);
    // Separate spies count emissions but can't tell which of two signals came first, so these
    // slots record a number each when called.
    std::vector<int> order;
    QObject::connect(&single, &AppSingleInstanceMessageHandler::cancelRefresh, [&] { order.push_back(3); });
    QObject::connect(&single, &AppSingleInstanceMessageHandler::closeRunningApp, [&] { order.push_back(2); });

    // The messages must be handled in the order they stand in the buffer: cancel pushes 3, then
    // close pushes 2.
    EXPECT_EQ(single.processData(R"({"x-category":"CANCEL_REFRESH"}{"x-category":"CLOSE_RUNNING_APP"})"), "");
    EXPECT_EQ(order, (std::vector<int> {3, 2}));
    EXPECT_EQ(single.processData(R"({"x-category":"NEW_INSTANCE_IS_TRYING_TO_START"})"), "");
    // A category that belongs to the contacts handler. This handler must ignore it, as the counts
    // below confirm.
    EXPECT_EQ(single.processData(R"({"x-category":"CONTACT_CHANGED"})"), "");
    EXPECT_EQ(single.processData(R"({"x-category":"cancel_refresh"}{oops})"), "");
    EXPECT_EQ(single.processData(nullptr), "");
    // Counted only after all the input, so the wrongly cased, malformed and null input above must
    // have added nothing to the one emission of each signal.
    EXPECT_EQ(newInstance.count(), 1);
    EXPECT_EQ(close.count(), 1);
    EXPECT_EQ(cancel.count(), 1);

    ContactsListenerMessageHandler contacts;
    QSignalSpy changed(&contacts, &ContactsListenerMessageHandler::contactsChanged);
    // The signal is emitted although the message carries a body this category has no use for.
    EXPECT_EQ(contacts.processData(R"({"x-category":"CONTACT_CHANGED","x-body":{"ignored":true}})"), "");
    EXPECT_EQ(contacts.processData(R"({"x-category":"CANCEL_REFRESH"})"), "");
    EXPECT_EQ(changed.count(), 1);
}
