#pragma once

// Last-error state of the configuration operations: the code and message of the last failing
// registry operation on the calling thread. Successful operations leave it as it is; readers
// reset it, run their operations and then test the code, all on one thread.

#include <string>

namespace Nembrik {

/// Codes set by the configuration nodes (besides system error codes).
enum ConfigErrorCode {
    ERR_INVALID_CONTEXT = 10000,   ///< "Invalid context path: ..."
    ERR_WRITE_PROPERTY = 10001,    ///< "Could not write property: ..."
    ERR_DELETE = 10002,            ///< "Could not delete node: ..." / "Could not delete property: ..."
};

/// Longest message kept by setErrorF, in bytes.
constexpr int kMaxErrorMessageLength = 511;

int getLastErrorCode();
/// The message of the last error on this thread.
std::string getLastErrorMsg();
void resetError();
/// Sets code and message; a null message gives "".
void setError(int code, const char *message);
/// Sets the code and a printf-formatted message cut at 511 bytes (never inside a UTF-8 sequence).
/// When the format yields nothing the previous message stays.
void setErrorF(int code, const char *format, ...) __attribute__((format(printf, 2, 3)));

} // namespace Nembrik
