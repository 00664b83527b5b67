// The sync process's option parser over any argument list (the input's NUL-separated texts).
// A parse that succeeds sets exactly the options that stand in the list as options, never one
// taken as another's argument.

#include "FuzzSupport.h"

#include "syncproc/OptionParser.h"

#include <set>
#include <string>
#include <vector>

namespace {

// Splits the input into an argument list, runs the parser on it and works out the expected options
// with a simple scan of its own. Both sides start from the same table, and a failed parse is
// checked only for having an error message.
std::vector<GetOpt::Option> table()
{
    return {{"-r", "--refresh", false}, {"-u", "--username", true}, {"-p", "--password", true},
            {"-v", "--verbose", false}, {"-c", "--cancel", false},  {"-f", "--magic-folder", true},
            {"-", "--", false},         {"", "--empty-short", true}};
}

} // namespace

FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> arguments {"deskapp-sync"};
    std::string current;
    for (size_t i = 0; i < size && arguments.size() < 64; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    // The text after the last NUL has no terminator of its own, so it is added here; empty input
    // thus gives one empty argument.
    arguments.push_back(current);
    std::vector<const char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(argument.c_str());
    // The parser gets no count, so the null pointer marks the end of the list.
    argv.push_back(nullptr);

    GetOpt::OptionParser parser(table());
    const bool parsed = parser.parse(argv.data());
    FUZZ_CHECK(parsed == parser.errorMessage().empty());
    if (!parsed)
        return 0;
    std::set<std::string> expected;
    const std::vector<GetOpt::Option> options = table();
    for (size_t i = 1; i < arguments.size(); ++i) {
        for (const GetOpt::Option &option : options) {
            if (arguments[i] == option.shortName || arguments[i] == option.longName) {
                expected.insert(option.shortName);
                // Steps over the option's argument: for "-u", "-r" only -u is expected.
                i += option.takesArgument ? 1 : 0;
                break;
            }
        }
    }
    // An option without a short name must never count as set under the empty name.
    for (const GetOpt::Option &option : options)
        FUZZ_CHECK(parser.isSet(option.shortName) == (!option.shortName.empty() && expected.count(option.shortName) != 0));
    return 0;
}
