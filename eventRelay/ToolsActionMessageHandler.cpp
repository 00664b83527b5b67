/*
 * Turns requests from the file-manager tools into signals or a reply. processData cuts the frame
 * into JSON texts and takes a category and a path list from each; actions are emitted as signals
 * on the calling thread, while a tools-options query goes through getToolsOptionsResponse and its
 * text is returned at once. Queries and updateToolsOptions share the provider, so each access to
 * it holds m_providerMutex.
 */
#include "eventRelay/ToolsActionMessageHandler.h"

#include "core/toolsOptions/ToolsOptionsProvider.h"
#include "eventRelay/MessageParsing.h"
#include "external/actionlink/SharePermissionsResponse.h"
#include "external/actionlink/ToolsActionNotification.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <QJsonArray>

namespace {
const char *const kWhere = "ToolsActionJsonMessageHandler::processData";
} // namespace

ToolsActionMessageHandler::ToolsActionMessageHandler(QObject *parent)
    : QObject(parent)
{
}

ToolsActionJsonMessageHandler::ToolsActionJsonMessageHandler(std::unique_ptr<ToolsOptionsProvider> provider, QObject *parent)
    : ToolsActionMessageHandler(parent)
    , m_toolsOptionsProvider(std::move(provider))
{
    // A virtual call from a constructor cannot reach an override in a derived class; the qualified
    // name says so openly.
    ToolsActionJsonMessageHandler::updateToolsOptions();
}

// Defined here because the header only forward-declares ToolsOptionsProvider, and unique_ptr needs
// the complete type to delete it.
ToolsActionJsonMessageHandler::~ToolsActionJsonMessageHandler() = default;

void ToolsActionJsonMessageHandler::updateToolsOptions()
{
    std::lock_guard<std::mutex> lock(m_providerMutex);
    if (m_toolsOptionsProvider)
        m_toolsOptionsProvider->updateToolsOptions();
}

std::string ToolsActionJsonMessageHandler::getToolsOptionsResponse(std::string path)
{
    // Without a provider these default options are serialized, so the client still gets a full
    // answer.
    ToolsOptions options;
    {
        std::lock_guard<std::mutex> lock(m_providerMutex);
        if (m_toolsOptionsProvider)
            options = m_toolsOptionsProvider->getToolsOptions(path);
    }
    return SharePermissionsResponse::serialize(options);
}

std::string ToolsActionJsonMessageHandler::processData(const char *data)
{
    if (!data)
        return {};
    // An unbalanced or empty frame fails here, and none of its messages is dispatched.
    if (!parse(QByteArray(data))) {
        LOG(ERROR) << kWhere << ": could not parse message";
        return {};
    }
    const char *categoryKey = ToolsActionNotification::category_field_name;
    for (const QString &text : getJsonMessagesList()) {
        const MessageParsing::Message message = MessageParsing::parse(text);
        if (!message.parsed) {
            LOG(ERROR) << kWhere << ": " << message.errorText.toStdString() << " while parsing "
                       << MessageParsing::loggable(message, categoryKey);
            continue; // nothing to dispatch, and logged once
        }
        const QString category = MessageParsing::category(message.object, categoryKey);
        const QJsonObject body = message.object.value(QLatin1String(ToolsActionNotification::body_field_name)).toObject();
        QStringList paths;
        // Going through QVariant turns a number into text, so 5 becomes "5", where
        // QJsonValue::toString() would give an empty string.
        for (const QJsonValue &value : body.value(QLatin1String(FilesystemItemPathNotification::items_path_field_name)).toArray())
            paths.append(value.toVariant().toString()); // as sent: "\" is a name character

        // Past this check there is at least one path, which the paths.first() calls below rely on.
        if (category.isEmpty() || body.isEmpty() || paths.isEmpty()) {
            LOG(DEBUG) << kWhere << ": unrecognized message received (no category or body found): "
                       << MessageParsing::loggable(message, categoryKey);
            continue;
        }
        // A move takes the whole list, the other requests only its first path: for ["/a","/b"] a
        // move gets both and a link request gets "/a".
        if (category == QLatin1String(MoveToNotification::category)) {
            emit notifyMoveTo(paths);
        } else if (category == QLatin1String(GetLinkNotification::category)) {
            emit getLinkAction(paths.first());
        } else if (category == QLatin1String(GetToolsOptionsNotification::category)) {
            const std::string reply = getToolsOptionsResponse(paths.first().toStdString());
            LOG(DEBUG) << Nembrik::LogUtils::obfuscatePath(paths.first().toStdString()) << ": Tools option for " << reply;
            // With MOVE_TO, GET_TOOLS_OPTIONS and GET_LINK in one frame, the first is emitted, the
            // second is answered and the third is not looked at.
            return reply; // a query ends the frame
        } else if (category == QLatin1String(MakePrivateNotification::category)) {
            emit makePrivateAction(paths.first());
        } else {
            LOG(DEBUG) << kWhere << ": received a message with wrong category: "
                       << MessageParsing::loggable(message, categoryKey);
        }
    }
    return {};
}

std::unique_ptr<ToolsActionMessageHandler> ToolsActionMessageHandlerFactory::createMessageHandler(
    std::unique_ptr<ToolsOptionsProvider> provider)
{
    return std::make_unique<ToolsActionJsonMessageHandler>(std::move(provider));
}
