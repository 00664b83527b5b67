#pragma once

// Reading one message text of a frame; shared by the handlers, not exported.

#include <QJsonObject>
#include <QString>

namespace MessageParsing {

struct Message
{
    bool parsed = false;
    QString errorText;  // the parser's, when not parsed
    QJsonObject object; // empty when not parsed or not an object
    QString document;   // the document as compact JSON, empty when not parsed
};

Message parse(const QString &text);
/// The string under "x-category" (or the given key).
QString category(const QJsonObject &object, const char *key = "x-category");
/// The document for a log line: with path obfuscation on only its category and size, as message
/// bodies carry file paths.
std::string loggable(const Message &message, const char *categoryKey = "x-category");

} // namespace MessageParsing
