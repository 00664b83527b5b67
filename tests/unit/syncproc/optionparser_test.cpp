/*
 * Feeds OptionParser hand-built argv arrays and checks its answers against a fixed table of short
 * name, long name and whether a value must follow. One test goes through parse(), which reports
 * failure by its return value and errorMessage(); the other mostly calls parseArguments(), where
 * failures arrive as exceptions. Each table case gets a parser of its own, so nothing set in one
 * case is visible in the next.
 */
#include "syncproc/OptionParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using GetOpt::Option;
using GetOpt::OptionParser;

namespace {

std::vector<Option> table()
{
    return {{"-r", "--refresh", false}, {"-l", "--login", false}, {"-u", "--username", true},
            {"-p", "--password", true}, {"-v", "--verbose", false}, {"-f", "--magic-folder", true}};
}

struct Case
{
    std::vector<const char *> args; // after the program path
    bool ok;
    std::string error;
    std::vector<std::string> set;
    std::vector<std::string> unset;
};

} // namespace

TEST(OptionParserTest, ParsesElementsWholeWithFirstOccurrenceWinning)
{
    // An option that needs a value takes the next element whatever it looks like: in {"-u", "-r"}
    // the "-r" becomes the user name and the refresh flag stays unset. Messages about a missing
    // value give the short name even when the long one was typed, so "--username" is reported as
    // "-u".
    const std::vector<Case> cases = {
        {{}, true, "", {}, {"-r", "-v"}},
        {{"--refresh"}, true, "", {"-r"}, {"--refresh", ""}},
        {{"-r", "-r", "--verbose"}, true, "", {"-r", "-v"}, {"-l"}},
        {{"-u"}, false, "option \"-u\" requires an argument", {}, {}},
        {{"-r", "--username"}, false, "option \"-u\" requires an argument", {}, {}},
        {{"-u", "-r"}, true, "", {"-u"}, {"-r"}},
        {{"--refresh=x"}, false, "unrecognized option \"--refresh=x\"", {}, {}},
        {{"-rv"}, false, "unrecognized option \"-rv\"", {}, {}},
        {{"-R"}, false, "unrecognized option \"-R\"", {}, {}},
        {{"refresh"}, false, "unrecognized option \"refresh\"", {}, {}},
        {{"--cancel"}, false, "unrecognized option \"--cancel\"", {}, {}},
        {{"-r", "--"}, false, "unrecognized option \"--\"", {}, {}},
    };
    for (const Case &c : cases) {
        std::vector<const char *> argv = {"/bin/deskapp-sync"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // parse() gets no element count, so the null pointer is what ends the list.
        argv.push_back(nullptr);
        OptionParser parser(table());
        const std::string label = c.args.empty() ? std::string("(none)") : c.args.front();
        EXPECT_EQ(parser.parse(argv.data()), c.ok) << label;
        EXPECT_EQ(parser.errorMessage(), c.error) << label;
        for (const std::string &name : c.set)
            EXPECT_TRUE(parser.isSet(name)) << label << " " << name;
        for (const std::string &name : c.unset)
            EXPECT_FALSE(parser.isSet(name)) << label << " " << name;
    }
}

TEST(OptionParserTest, ThrowsForMissingListsAndKeepsTheOffendingName)
{
    OptionParser empty({});
    const char *argv[] = {"p", nullptr};
    EXPECT_THROW(empty.parseArguments(argv), GetOpt::invalid_opts_list);
    // The same empty table through parse(): the exception becomes false plus a message.
    EXPECT_FALSE(empty.parse(argv));
    EXPECT_EQ(empty.errorMessage(), "invalid options list");

    OptionParser parser(table());
    EXPECT_THROW(parser.parseArguments(nullptr), GetOpt::invalid_arg_list);
    const char *missing[] = {"p", "--magic-folder", nullptr};
    try {
        parser.parseArguments(missing);
        FAIL() << "no exception";
    } catch (const GetOpt::mandatory_option_arg_missing &e) {
        EXPECT_EQ(e.option, "-f");
    }
}
