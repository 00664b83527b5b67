#pragma once

#include <QJsonObject>
#include <QStringList>

#include <string>

/// A request of the file-manager tools to the desktop application, sent as compact JSON:
/// {"x-body":{"items-path":[...]},"x-category":"<category>"}.
class ToolsActionNotification
{
public:
    static constexpr const char *category_field_name = "x-category";
    static constexpr const char *body_field_name = "x-body";

    virtual ~ToolsActionNotification() = default;
    virtual std::string getCategory() const = 0;
    virtual QJsonObject getBody() const = 0;
    /// The category under category_field_name and the body under body_field_name.
    virtual std::string serialize() const;
};

/// The item paths a request is about.
class FilesystemItemPathNotification
{
public:
    static constexpr const char *items_path_field_name = "items-path";

    explicit FilesystemItemPathNotification(const QStringList &paths) : m_paths(paths) {}
    virtual ~FilesystemItemPathNotification() = default;
    QStringList getFilesystemItemPath() const { return m_paths; }

protected:
    /// {"items-path":[paths]}
    QJsonObject pathsBody() const;

private:
    QStringList m_paths;
};

/// A request with a category (Derived::category) and a list of item paths.
template <class Derived>
class ItemPathNotification : public ToolsActionNotification, public FilesystemItemPathNotification
{
public:
    explicit ItemPathNotification(const QStringList &paths) : FilesystemItemPathNotification(paths) {}
    std::string getCategory() const override { return Derived::category; }
    QJsonObject getBody() const override { return pathsBody(); }
};

/// Move the items into the root folder.
class MoveToNotification : public ItemPathNotification<MoveToNotification>
{
public:
    static constexpr const char *category = "MOVE_TO";
    using ItemPathNotification::ItemPathNotification;
};

/// Make a link for the first item.
class GetLinkNotification : public ItemPathNotification<GetLinkNotification>
{
public:
    static constexpr const char *category = "GET_LINK";
    using ItemPathNotification::ItemPathNotification;
};

/// Which actions the first item allows; answered with a SharePermissionsResponse.
class GetToolsOptionsNotification : public ItemPathNotification<GetToolsOptionsNotification>
{
public:
    static constexpr const char *category = "GET_TOOLS_OPTIONS";
    using ItemPathNotification::ItemPathNotification;
};

/// Remove the link of the first item.
class MakePrivateNotification : public ItemPathNotification<MakePrivateNotification>
{
public:
    static constexpr const char *category = "MAKE_PRIVATE";
    using ItemPathNotification::ItemPathNotification;
};
