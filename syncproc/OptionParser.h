#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace GetOpt {

/// One command-line option: its short and long name, whether the next element is its argument,
/// and that argument once parsed.
struct Option
{
    Option(std::string shortName, std::string longName, bool takesArgument)
        : shortName(std::move(shortName)), longName(std::move(longName)), takesArgument(takesArgument)
    {
    }

    std::string shortName;
    std::string longName;
    bool takesArgument;
    std::string value;
};

class getopt_exception : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class invalid_arg_list : public getopt_exception
{
public:
    invalid_arg_list() : getopt_exception("invalid argument list") {}
};

class invalid_opts_list : public getopt_exception
{
public:
    invalid_opts_list() : getopt_exception("invalid options list") {}
};

class mandatory_option_arg_missing : public getopt_exception
{
public:
    explicit mandatory_option_arg_missing(const std::string &option)
        : getopt_exception("option \"" + option + "\" requires an argument"), option(option)
    {
    }
    std::string option;
};

class unrecognized_option : public getopt_exception
{
public:
    explicit unrecognized_option(const std::string &option)
        : getopt_exception("unrecognized option \"" + option + "\""), option(option)
    {
    }
    std::string option;
};

/// Matches each element whole against the table (short name, then long name, in table order).
/// No "=" forms, no bundling, no positional arguments; the first occurrence of an option wins.
class OptionParser
{
public:
    explicit OptionParser(std::vector<Option> options) : m_options(std::move(options)) {}

    /// argv ends with a null entry; its first entry is the program path. False (with the error
    /// message stored) when parsing failed.
    bool parse(const char *const *argv);
    /// As parse, but throws the getopt_exception.
    void parseArguments(const char *const *argv);

    bool isSet(const std::string &shortName) const;
    const std::string &errorMessage() const { return m_errorMessage; }

private:
    std::map<std::string, Option> m_parsed;
    std::vector<Option> m_options;
    std::string m_errorMessage;
};

} // namespace GetOpt
