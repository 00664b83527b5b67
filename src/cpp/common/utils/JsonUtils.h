#pragma once

// Fields of the JSON event messages ("x-category" messages) that the programs exchange.

#include <cstdint>
#include <string>

/// The text of a field of the message's top-level object; "" when the field holds no string.
/// Logs an error and returns "" when the message is not JSON or has no such field.
std::string getJsonField(const std::string &message, const std::string &field);

/// getJsonField of "x-category".
std::string getJsonCategory(const std::string &message);

/// The integer part of a JSON number (a double) in out; false, out unchanged, when the number is
/// not finite or its integer part lies outside int64_t.
bool jsonNumberToInt64(double value, int64_t &out);
