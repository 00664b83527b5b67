#pragma once

#include "sync/filters/FolderVerdicts.h"

#include <regex>
#include <string>

namespace Sync {

/*
 * Tells whether a name, or a folder above a path inside the root folder, holds characters the
 * service does not accept: a match of the configured pattern (ECMAScript, case-insensitive,
 * anywhere in the name) or a control character (0x01-0x1F, 0x7F), which Linux names may hold
 * and the JSON messages cannot carry. The pattern is compiled once, in the constructor; an
 * invalid pattern throws std::regex_error there. The verdict on each folder is remembered: one
 * filter per pass, not for concurrent use.
 */
class InvalidCharsFilter
{
public:
    InvalidCharsFilter(std::string pattern, std::string rootFolder);
    virtual ~InvalidCharsFilter() = default;

    /// False for an empty name.
    bool hasInvalidChars(const std::string &name) const;
    /// Some folder above path and strictly below the root folder has an invalid name; the root
    /// folder and what lies above it are never tested.
    bool isInInvalidFolder(const std::string &path) const;

private:
    std::string m_pattern;
    std::string m_rootFolder;
    std::regex m_expression;
    mutable FolderVerdicts m_folders;   // folders with an invalid name at or above them
};

} // namespace Sync
