/*
 * Walks the argument vector once and files each matched option under its short name, where isSet()
 * looks it up. parse() runs the throwing parseArguments() and turns its exceptions into false plus
 * a stored message.
 */
#include "syncproc/OptionParser.h"

#include <cstring>

namespace GetOpt {

bool OptionParser::parse(const char *const *argv)
{
    try {
        parseArguments(argv);
        return true;
    } catch (const getopt_exception &e) {
        m_errorMessage = e.what();
        return false;
    }
}

void OptionParser::parseArguments(const char *const *argv)
{
    if (argv == nullptr)
        throw invalid_arg_list();
    if (m_options.empty())
        throw invalid_opts_list();
    // An empty vector must stop here, because the loop starts at argv + 1, which would lie past
    // the terminator.
    if (argv[0] == nullptr)
        return;
    for (const char *const *current = argv + 1; *current != nullptr; ++current) {
        const std::string element = *current;
        const Option *match = nullptr;
        for (const Option &option : m_options) {
            if (element == option.shortName || element == option.longName) {
                match = &option;
                break;
            }
        }
        if (match == nullptr)
            throw unrecognized_option(element);
        Option parsed = *match;
        if (parsed.takesArgument) {
            // The next element is the value whatever it looks like: if -a takes an argument, "-a
            // -b" stores "-b".
            if (current[1] == nullptr)
                throw mandatory_option_arg_missing(parsed.shortName);
            ++current;
            parsed.value = *current;
        }
        m_parsed.emplace(parsed.shortName, std::move(parsed));
    }
}

bool OptionParser::isSet(const std::string &shortName) const
{
    return !shortName.empty() && m_parsed.count(shortName) != 0;
}

} // namespace GetOpt
