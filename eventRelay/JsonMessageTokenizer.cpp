/*
 * Cuts text into its top-level JSON objects by counting braces outside strings, without checking
 * the JSON within. Each parse of non-empty data starts a new result list and drops its leftover
 * text, so an object split over two calls is not joined. JsonMessageHandler owns a tokenizer and
 * passes the calls on.
 */
#include "eventRelay/JsonMessageTokenizer.h"

#include "utils/Logging.h"

JsonMessageTokenizer::JsonMessageTokenizer(QObject *parent)
    : QObject(parent)
{
}

bool JsonMessageTokenizer::parse(const QByteArray &data)
{
    // Returns before the list is cleared, so getMessages still gives the earlier objects; the
    // false result tells the caller.
    if (data.isEmpty()) {
        emit invalidDataStream();
        return false;
    }
    m_messages.clear();
    m_pending += QString::fromUtf8(data);

    int depth = 0;
    int start = 0;
    bool inString = false;
    bool escaped = false;
    // A stray closing brace takes depth to -1 and ends the scan; objects found before it stay in
    // the list.
    for (int i = 0; i < m_pending.size() && depth >= 0; ++i) {
        const QChar c = m_pending.at(i);
        if (inString) {
            // An escaped quote doesn't end the string, so in {"a":"\"}"} the first brace after it
            // is still text.
            if (escaped)
                escaped = false;
            else if (c == QLatin1Char('\\'))
                escaped = true;
            else if (c == QLatin1Char('"'))
                inString = false;
        } else if (c == QLatin1Char('"')) {
            inString = depth > 0; // quotes outside an object are just skipped text
        } else if (c == QLatin1Char('{')) {
            if (depth == 0)
                start = i;
            ++depth;
        } else if (c == QLatin1Char('}')) {
            --depth;
            if (depth == 0) {
                // In x{"a":{}} start is 1, the inner brace only brings depth back to 1, and the
                // last one at 8 yields the 8 characters from 1.
                const QString message = m_pending.mid(start, i - start + 1);
                m_messages.append(message);
                emit jsonMessageFound(message);
            }
        }
    }

    if (depth != 0) {
        emit invalidDataStream();
        LOG(WARNING) << "JsonMessageTokenizer::parse: unbalanced text of " << m_pending.size()
                     << " characters dropped";
    }
    m_pending.clear();
    emit jsonMessageDataStreamCompleted();
    return depth == 0;
}

QStringList JsonMessageTokenizer::getMessages() const
{
    return m_messages;
}

JsonMessageHandler::JsonMessageHandler()
    : m_tokenizer(new JsonMessageTokenizer())
{
}

JsonMessageHandler::~JsonMessageHandler()
{
    delete m_tokenizer;
}

bool JsonMessageHandler::parse(const QByteArray &data)
{
    return m_tokenizer->parse(data);
}

QStringList JsonMessageHandler::getJsonMessagesList()
{
    return m_tokenizer->getMessages();
}
