#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

/// Small file helpers for tests that work on real temporary folders.
namespace TestFiles {

/// Creates or truncates path with exactly content; a failure fails the calling test.
inline void writeFile(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

/// Appends content to path, creating it when missing; a failure fails the calling test.
inline void appendFile(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << content;
    out.close();
    if (!out)
        ADD_FAILURE() << "cannot append to " << path;
}

/// The whole content of path; "<missing>" when it cannot be opened, so that an empty file and
/// a missing one never compare equal.
inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace TestFiles
