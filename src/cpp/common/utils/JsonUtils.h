#pragma once

// Fields of the JSON event messages ("x-category" messages) that the programs exchange, and the
// one door through which any outside text reaches Qt's JSON reader.

#include <QByteArray>
#include <QJsonDocument>

#include <cstdint>
#include <string>

struct cJSON;

/// True when some object at or below item has two members of exactly the same name.
bool jsonRepeatsMemberName(const cJSON *item);

/*
 * Reads text with Qt's JSON reader, but only text that the library's JSON engine reads as well
 * and in which no object repeats a member name: Qt 5.15 leaks the first value of a repeated
 * name. Every text from a peer, a local channel or the server goes through here, never straight
 * to QJsonDocument::fromJson. Returns false for refused or malformed text: document is then
 * null and errorText (when given) says why.
 */
bool readJsonDocument(const QByteArray &text, QJsonDocument &document, std::string *errorText = nullptr);

/// The document of readJsonDocument; null for refused or malformed text.
QJsonDocument jsonDocumentOf(const QByteArray &text);

/// The text of a field of the message's top-level object; "" when the field holds no string.
/// Logs an error and returns "" when the message is not JSON or has no such field.
std::string getJsonField(const std::string &message, const std::string &field);

/// getJsonField of "x-category".
std::string getJsonCategory(const std::string &message);

/// The integer part of a JSON number (a double) in out; false, out unchanged, when the number is
/// not finite or its integer part lies outside int64_t.
bool jsonNumberToInt64(double value, int64_t &out);
