#pragma once

#include <QJsonDocument>

#include <string>

namespace Sapi {

/// Parses the text up to its first NUL. On a parse error logs the Error
/// "<method>: Error <reason> while parsing: <document>" and answers false.
bool parseJsonDocument(const std::string &json, const char *method, QJsonDocument &document);

/// The document in compact form, for log lines.
std::string compactJson(const QJsonDocument &document);

} // namespace Sapi
