/*
 * Checks that tool options come back unchanged from their text form, that unusable text gives all
 * flags off, and that a notification carries its category and path list as JSON.
 */
#include "external/actionlink/SharePermissionsResponse.h"
#include "external/actionlink/ToolsActionNotification.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

TEST(SharePermissionsResponse, EveryCombinationRoundTrips)
{
    // Four bits give the 16 combinations; bits 5, for example, sets shareAllowed and shared and
    // clears the other two.
    for (int bits = 0; bits < 16; ++bits) {
        ToolsOptions options;
        options.shareAllowed = bits & 1;
        options.linkAllowed = bits & 2;
        options.shared = bits & 4;
        options.hasLink = bits & 8;
        const ToolsOptions back = SharePermissionsResponse::deserialize(SharePermissionsResponse::serialize(options));
        EXPECT_EQ(back.shareAllowed, options.shareAllowed) << bits;
        EXPECT_EQ(back.linkAllowed, options.linkAllowed) << bits;
        EXPECT_EQ(back.shared, options.shared) << bits;
        EXPECT_EQ(back.hasLink, options.hasLink) << bits;
    }
    // Empty text, text that is no JSON, an array, and a string in place of a boolean: the word
    // "yes" must not count as true.
    for (const char *text : {"", "garbage", "[true]", R"({"shared":"yes"})"}) {
        const ToolsOptions options = SharePermissionsResponse::deserialize(text);
        EXPECT_FALSE(options.shareAllowed || options.linkAllowed || options.shared || options.hasLink) << text;
    }
}

TEST(ToolsActionNotification, SerializesCategoryAndPaths)
{
    // The blank, backslashes and braces must survive JSON escaping, so the parsed list is compared
    // with the original.
    const QStringList paths {"/home/u/a b.txt", "C:\\x\\{y}.doc"};
    const MoveToNotification moveTo(paths);
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(moveTo.serialize())).object();
    EXPECT_EQ(object.value(ToolsActionNotification::category_field_name).toString(), MoveToNotification::category);
    const QJsonObject body = object.value(ToolsActionNotification::body_field_name).toObject();
    EXPECT_EQ(body.value(FilesystemItemPathNotification::items_path_field_name).toVariant().toStringList(), paths);
    EXPECT_EQ(moveTo.getFilesystemItemPath(), paths);

    // The category depends on the type alone, so an empty path list is enough here.
    EXPECT_EQ(GetLinkNotification(QStringList()).getCategory(), GetLinkNotification::category);
    EXPECT_EQ(GetToolsOptionsNotification(QStringList()).getCategory(), GetToolsOptionsNotification::category);
    EXPECT_EQ(MakePrivateNotification(QStringList()).getCategory(), MakePrivateNotification::category);
}
