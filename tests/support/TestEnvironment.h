#pragma once

#include <string>

class BrandingInterface;

/// Process-wide test environment, set up by the test main before anything else runs:
/// HOME and the XDG folders point into a temporary folder of this process, so no test
/// reaches the real user's files, and logging goes to a file there.
namespace TestEnvironment {

void setUp(const char *programName);
void tearDown();

/// The temporary folder that stands in for the user's home.
std::string homeDir();
/// The log file every test of this process writes through the configured logger.
std::string logFilePath();
/// Everything logged so far (flushes first).
std::string readLog();

/// The sample branding plug-in, loaded from the "brand" folder next to the test program.
const BrandingInterface *brand();

} // namespace TestEnvironment
