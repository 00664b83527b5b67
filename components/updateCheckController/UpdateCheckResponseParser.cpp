/*
 * Turns the text of an update-check reply into an UpdateCheckReceipt, checking the members one
 * after another and stopping at the first that is absent or empty. Values are collected in local
 * variables and copied to the receipt only at the end, so a failed parse leaves the caller's
 * receipt as it was.
 */
#include "components/updateCheckController/UpdateCheckResponseParser.h"

#include "utils/JsonUtils.h"
#include "utils/Logging.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Returns false so that a check can log its reason and leave parse() in one statement.
bool fail(const char *reason)
{
    LOG(ERROR) << "UpdateCheckResponseParser::parse" << reason;
    return false;
}
} // namespace

bool UpdateCheckResponseParser::parse(const std::string &json, UpdateCheckReceipt &receipt) const
{
    if (json.empty())
        return fail(": invalid argument: empty json string");
    const QJsonDocument document = jsonDocumentOf(QByteArray::fromStdString(json));
    if (!document.isObject())
        return fail(": error parsing JSON message");
    const QJsonObject root = document.object();
    if (!root.contains("data"))
        return fail(": missing data field in json object");
    // toObject() gives an empty object for a value of another type, so such a "data" fails at the
    // version check.
    const QJsonObject data = root.value("data").toObject();
    if (!data.contains("version"))
        return fail(": missing version field in json object");
    const QString version = data.value("version").toString();
    if (version.isEmpty())
        return fail(": missing value for version field in json object");
    if (!data.contains("size"))
        return fail(": missing size field in json object");
    // The size has to be a JSON string: "1048576" passes, while the bare number 1048576 becomes an
    // empty string and is refused.
    const QString size = data.value("size").toString();
    if (size.isEmpty())
        return fail(": missing value for size field in json object");
    // Only the presence of this member is required; its value is not read.
    if (!data.contains("activationdate"))
        return fail(": missing activation date field in json object");
    if (!data.contains("downloadurl"))
        return fail(": missing downloadUrl field in json object");
    const QJsonObject url = data.value("downloadurl").toObject();
    if (!url.contains("portalurl"))
        return fail(": missing portalUrl field in json object");
    const QString portal = url.value("portalurl").toString();
    if (portal.isEmpty())
        return fail(": missing value for portal url field in json object");
    if (!url.contains("downloadpath"))
        return fail(": missing downloadPath field in json object");
    const QString path = url.value("downloadpath").toString();
    if (path.isEmpty())
        return fail(": missing value for download path field in json object");

    receipt.version = version.toStdString();
    receipt.portalUrl = portal.toStdString();
    receipt.downloadPath = path.toStdString();
    receipt.size = size.toStdString();
    return true;
}
