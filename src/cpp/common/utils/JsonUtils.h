#pragma once

// Fields of the JSON event messages ("x-category" messages) that the programs exchange.

#include <string>

/// The text of a field of the message's top-level object; "" when the field holds no string.
/// Logs an error and returns "" when the message is not JSON or has no such field.
std::string getJsonField(const std::string &message, const std::string &field);

/// getJsonField of "x-category".
std::string getJsonCategory(const std::string &message);
