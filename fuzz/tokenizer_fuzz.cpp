// The message tokenizer of the local channels. Any text cut anywhere yields only balanced objects
// taken in order from the chunk, and no call carries anything into the next. Messages written by
// Qt's JSON writer come back whole however the frames group them.

#include "FuzzSupport.h"

#include "eventRelay/JsonMessageTokenizer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

namespace {

void checkChunk(JsonMessageTokenizer &tokenizer, const QByteArray &chunk)
{
    tokenizer.parse(chunk);
    JsonMessageTokenizer fresh;
    fresh.parse(chunk);
    FUZZ_CHECK(tokenizer.getMessages() == fresh.getMessages());
    const QString text = QString::fromUtf8(chunk);
    int from = 0;
    for (const QString &message : tokenizer.getMessages()) {
        FUZZ_CHECK(message.startsWith(QLatin1Char('{')) && message.endsWith(QLatin1Char('}')));
        const int at = text.indexOf(message, from);
        FUZZ_CHECK(at >= from);
        from = at + message.size();
    }
}

} // namespace

FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string text = in.ConsumeRandomLengthString(4096);
    JsonMessageTokenizer tokenizer;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(1, text.size() - pos);
        checkChunk(tokenizer, QByteArray::fromStdString(text.substr(pos, length)));
        pos += length;
    }

    // Whole messages of the writer, their texts taken from the rest of the input.
    std::vector<QString> written;
    while (in.remaining_bytes() > 0 && written.size() < 64) {
        const QString category = QString::fromStdString(in.ConsumeRandomLengthString(64));
        const QString path = QString::fromStdString(in.ConsumeRandomLengthString(64));
        const QJsonObject message {{QStringLiteral("x-category"), category},
                                   {QStringLiteral("x-body"), QJsonObject {{QStringLiteral("path"), path}}}};
        written.push_back(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }
    std::vector<QString> read;
    for (std::size_t first = 0; first < written.size();) {
        const std::size_t count = 1 + (written[first].size() + first) % 3;
        QByteArray frame;
        for (std::size_t i = first; i < written.size() && i < first + count; ++i)
            frame += written[i].toUtf8();
        FUZZ_CHECK(tokenizer.parse(frame));
        for (const QString &message : tokenizer.getMessages())
            read.push_back(message);
        first += count;
    }
    FUZZ_CHECK(read == written);
    return 0;
}
