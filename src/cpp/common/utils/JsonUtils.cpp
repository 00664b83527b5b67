#include "utils/JsonUtils.h"

#include "utils/Logging.h"
#include "utils/cJSON.h"

#include <QJsonObject>
#include <QJsonValue>

#include <memory>
#include <string_view>
#include <unordered_set>

bool jsonRepeatsMemberName(const cJSON *item)
{
    if (item == nullptr)
        return false;
    std::unordered_set<std::string_view> names;
    for (const cJSON *child = item->child; child != nullptr; child = child->next) {
        if (item->kind == cJSON_Object && child->name != nullptr && !names.insert(child->name).second)
            return true;
        if (jsonRepeatsMemberName(child)) // depth bounded by cJSON_MaxDepth
            return true;
    }
    return false;
}

bool readJsonDocument(const QByteArray &text, QJsonDocument &document, std::string *errorText)
{
    auto refuse = [&](const char *why) {
        document = QJsonDocument();
        if (errorText)
            *errorText = why;
        return false;
    };
    // The engine reads up to the first NUL: a text with one inside its first value fails there
    // and is refused; one after it is garbage that Qt refuses.
    const std::string copy(text.constData(), static_cast<std::size_t>(text.size()));
    const std::unique_ptr<cJSON, void (*)(cJSON *)> tree(cJSON_Parse(copy.c_str()), cJSON_Delete);
    // What the engine cannot read (too deep, an integer beyond 64 bits) could hide a repeated
    // name from the check, so it is refused too.
    if (!tree)
        return refuse("not JSON that the sync library reads");
    if (jsonRepeatsMemberName(tree.get()))
        return refuse("duplicate member name");
    QJsonParseError error {};
    document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return refuse(error.errorString().toUtf8().constData());
    return true;
}

QJsonDocument jsonDocumentOf(const QByteArray &text)
{
    QJsonDocument document;
    readJsonDocument(text, document);
    return document;
}

std::string getJsonField(const std::string &message, const std::string &field)
{
    QJsonDocument document;
    if (!readJsonDocument(QByteArray::fromRawData(message.data(), static_cast<int>(message.size())), document)) {
        LOG(ERROR) << "getJsonField: Error while parsing json event";
        return std::string();
    }
    const QJsonObject object = document.object();
    const auto it = object.constFind(QString::fromStdString(field));
    if (it == object.constEnd()) {
        LOG(ERROR) << "getJsonField: Error json message does not contain " << field;
        return std::string();
    }
    return it.value().toString().toStdString();
}

std::string getJsonCategory(const std::string &message)
{
    return getJsonField(message, "x-category");
}

bool jsonNumberToInt64(double value, int64_t &out)
{
    // -2^63 and 2^63 are exact doubles; a cast outside [-2^63, 2^63) is undefined.
    constexpr double limit = 9223372036854775808.0;
    if (!(value >= -limit && value < limit))
        return false;
    out = static_cast<int64_t>(value);
    return true;
}
