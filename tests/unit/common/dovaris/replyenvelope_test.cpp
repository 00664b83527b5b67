// The reply envelope: each step answers what the envelope names, or leaves the status.

#include "dovaris/ReplyEnvelope.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

using namespace Nembrik;

namespace {

const int kUntouched = ReplyEnvelope::kUntouched;
const ESMPStatus kBefore = ESMP_EMPTY_ARGUMENT; // a value no step gives here

struct EnvelopeCase {
    const char *name;
    std::string reply;
    ReplyEnvelope envelope;
    // The callback returns this value separately from errorFound, so the two can disagree:
    // MalformedErrorObject pairs ESMP_INVALID_JSON with false, while ErrorReply pairs ESMP_OK with
    // true.
    int checkResult;  // what the error-object check answers
    bool errorFound;
    bool goesOn;      // a tree comes back
    int status;       // kUntouched: the status stays kBefore
};

// GoogleTest prints the parameter through this operator, so a failing row shows its name instead
// of the raw bytes of the struct.
std::ostream &operator<<(std::ostream &out, const EnvelopeCase &c) { return out << c.name; }

class OpenReply : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(OpenReply, AnswersEachStep)
{
    const EnvelopeCase &c = GetParam();
    ESMPStatus status = kBefore;
    // The callback ignores the parsed tree and answers from the row, so the reply text need not
    // hold an error object: ErrorReply sends just {} and still takes the error path.
    const DVJsonReader::Tree tree = openReply("Test::op", c.reply, &status, c.envelope,
        [&](const cJSON *, bool &found) {
            found = c.errorFound;
            return static_cast<ESMPStatus>(c.checkResult);
        });
    EXPECT_EQ(tree != nullptr, c.goesOn);
    // Starting from kBefore separates a status left alone from one set to ESMP_OK. ErrorReplyRead
    // must end at ESMP_OK, while SilentError, with the same reply and check answers, must still
    // hold ESMP_EMPTY_ARGUMENT.
    EXPECT_EQ(static_cast<int>(status), c.status == kUntouched ? static_cast<int>(kBefore) : c.status);
}

const ReplyEnvelope kCommon;
const ReplyEnvelope kKeepsError = ReplyEnvelope().errorReplyGives(ESMP_OK);
const ReplyEnvelope kQuiet = ReplyEnvelope().silent();

INSTANTIATE_TEST_SUITE_P(Steps, OpenReply, ::testing::Values(
    // the common answers
    EnvelopeCase{"EmptyText", "", kCommon, ESMP_OK, false, false, ESMP_EMPTY_REPLY},
    EnvelopeCase{"NotJson", "{nope", kCommon, ESMP_OK, false, false, ESMP_INVALID_JSON},
    EnvelopeCase{"MalformedErrorObject", "{}", kCommon, ESMP_INVALID_JSON, false, false, ESMP_INVALID_JSON},
    EnvelopeCase{"ErrorReply", "{}", kCommon, ESMP_OK, true, false, ESMP_ERROR_REPLY},
    EnvelopeCase{"Data", R"({"data":{}})", kCommon, ESMP_OK, false, true, kUntouched},
    // named differences
    EnvelopeCase{"ErrorReplyRead", "{}", kKeepsError, ESMP_OK, true, false, ESMP_OK},
    EnvelopeCase{"MalformedReadsAsEmpty", "{}", ReplyEnvelope().malformedErrorGives(ESMP_EMPTY_REPLY),
                 ESMP_INVALID_JSON, false, false, ESMP_EMPTY_REPLY},
    EnvelopeCase{"SilentEmpty", "", kQuiet, ESMP_OK, false, false, kUntouched},
    EnvelopeCase{"SilentError", "{}", kQuiet, ESMP_OK, true, false, kUntouched},
    // without the error object an error-looking reply is data
    EnvelopeCase{"NoErrorObject", "{}", ReplyEnvelope().withoutErrorObject(), ESMP_INVALID_JSON, true, true, kUntouched}),
    [](const ::testing::TestParamInfo<EnvelopeCase> &info) { return std::string(info.param.name); });

TEST(ReplyEnvelopeTest, EmptyTextLogsTheEnvelopesLine)
{
    // The log may already hold text from other tests, so its length is taken first and just the
    // part after it is searched. Both calls pass a null status and an empty check, which openReply
    // has to accept when the reply is empty.
    const std::size_t from = TestEnvironment::readLog().size();
    openReply("Test::quiet", "", nullptr, ReplyEnvelope().emptyLogs("nothing came"), {});
    openReply("Test::common", "", nullptr, ReplyEnvelope(), {});
    const std::string log = TestEnvironment::readLog().substr(from);
    EXPECT_NE(log.find("Test::quiet: nothing came"), std::string::npos);
    EXPECT_NE(log.find("Test::common: invalid JSON message"), std::string::npos);
}

} // namespace
