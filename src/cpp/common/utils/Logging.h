#pragma once

// Logging of both programs and the shared library. Every file that logs includes this header
// and writes LOG(DEBUG|INFO|WARNING|ERROR) << "Qualified::method: reason"; the logger records
// the source file, line and function of each call, which the line format does not print.

#include <easylogging++.h>

#include <string>

/// Configures every logger: file output only to logFilePath, line format
/// "%datetime %tzone [%level] %msg" with %tzone = "GMT %+2d" (whole hours of the local UTC offset),
/// a size check on every write and numbered backups on roll-over. Resets the backup state.
void configureLogging(const std::string &logFilePath);
/// Maximum size of the log file in bytes; a write that reaches it rotates the file.
void setLogMaxFileSize(int bytes);
/// Number of numbered backups <base>_1.<ext> (newest) … <base>_n.<ext> kept beside the log.
void setLogMaxBackups(unsigned int count);
void setLogDebugEnabled(bool enabled);
/// The logger's pre-roll-out callback: shifts the backups and copies the full log to <base>_1.<ext>.
/// Runs inside the logger's write, so it never logs.
void rotateLogFile(const char *fileName, std::size_t size);
