#pragma once

#include <cstddef>
#include <string>

class BrandingInterface;

/// Process-wide test environment, set up by the test main before anything else runs:
/// HOME and the XDG folders point into a temporary folder of this process, so no test
/// reaches the real user's files, and logging goes to a file there. Every child process that a
/// test starts ends when the test process ends, however it ends (a guarded process group).
namespace TestEnvironment {

void setUp(const char *programName);
void tearDown();

/// The temporary folder that stands in for the user's home.
std::string homeDir();
/// The log file every test of this process writes through the configured logger.
std::string logFilePath();
/// Everything logged so far (flushes first).
std::string readLog();
/// A mark in the log: its length now.
std::size_t logMark();
/// What was logged since the mark.
std::string logSince(std::size_t mark);
/// How often what was logged since the mark.
std::size_t logCount(std::size_t mark, const std::string &what);
/// Number of lines of a logged text.
int lineCount(const std::string &text);

/// The sample branding plug-in, loaded from the "brand" folder next to the test program.
const BrandingInterface *brand();

} // namespace TestEnvironment
