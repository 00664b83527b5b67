#pragma once

// Which commands the extensions offer for a selection, and their texts. Shared by the
// context-menu module and the file-manager adapter.

#include "core/toolsOptions/ToolsOptions.h"

#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class MainProcessBridge;

/// The product's display name, never translated.
extern const char *const kDisplayName;

enum class MenuKind { Empty, Start, MoveTo, Folder, File };

struct MenuChoice
{
    MenuKind kind = MenuKind::Empty;
    ToolsOptions options;
};

/// The menu for a selection (first path, number of items): start when the application does not
/// answer; nothing without a root folder, for the root itself, for several items inside it or
/// when the path allows neither get link nor make private; move-to when the first item lies
/// outside; else the folder or the file menu. An empty first path gives nothing.
MenuChoice chooseMenu(MainProcessBridge &bridge, const QString &firstPath, int count);

/// The commands (MainProcessBridge::Command) of a menu, in their order: get link and make
/// private as the options allow for a folder, get link only for a file.
std::vector<int> menuCommands(const MenuChoice &choice);

/// The item text of a command in the user's language, "{APPNAME}" replaced by the display name.
QString commandText(int command);

/// Translated texts: group "extensions" of an INI file (UTF-8); the defaults without one.
class Translations
{
public:
    /// No file: every text is its default.
    explicit Translations(const QString &iniFile = QString());
    QString translatedText(const QString &key, const QString &defaultText) const;

    /// The process's translations: applicationFolder() + "i18n/<language>.ini" for the
    /// language of the system locale (or English).
    static const Translations &instance();

private:
    std::unique_ptr<QSettings> m_settings;
};

/// The language of a locale name ("fr_FR" -> "fr") when it is in the list; else the default
/// language, or the fallback when the default is empty.
QString getLanguage(const QString &localeName, const QStringList &languages, const QString &defaultLanguage,
                    const QString &fallbackLanguage);
