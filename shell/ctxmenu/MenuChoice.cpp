/*
 * Decides which commands a selection gets and how they read. chooseMenu() goes step by step from
 * the application's state to the path and its options, menuCommands() turns the result into an
 * ordered list of commands, and commandText() supplies the label of each. Labels come from one
 * shared Translations object, set up at first use from the system language, with English defaults
 * for missing entries.
 */
#include "shell/ctxmenu/MenuChoice.h"

#include "shell/ctxmenu/MainProcessBridge.h"

#include "brand/BrandNames.h"

#include <QLocale>

const char *const kDisplayName = BRAND_DISPLAY_NAME;

MenuChoice chooseMenu(MainProcessBridge &bridge, const QString &firstPath, int count)
{
    MenuChoice choice;
    if (firstPath.isEmpty())
        return choice;
    // Without the application, the root folder and the options are not looked at; starting it is
    // the one command offered.
    if (!bridge.isMainAppRunning()) {
        choice.kind = MenuKind::Start;
        return choice;
    }
    const QString root = bridge.getRootFolderPath();
    // The root test comes before the inside test, as a path "/R/" also begins with "/R/" and would
    // count as inside.
    if (root.isEmpty() || bridge.isRootFolder(firstPath, root))
        return choice;
    if (!bridge.isInsideRootFolder(firstPath, root)) {
        choice.kind = MenuKind::MoveTo;
        return choice;
    }
    // Options are requested for a single path, so several items inside the root folder end here.
    // The move-to choice above works for any count.
    if (count != 1)
        return choice;
    choice.options = bridge.getToolsOptions(firstPath);
    // With no link and no permission to make one, neither link command would apply.
    if (!choice.options.linkAllowed && !choice.options.hasLink)
        return choice;
    choice.kind = bridge.isDirectory(firstPath) ? MenuKind::Folder : MenuKind::File;
    return choice;
}

std::vector<int> menuCommands(const MenuChoice &choice)
{
    std::vector<int> commands;
    switch (choice.kind) {
    case MenuKind::Start:
        commands.push_back(MainProcessBridge::StartCommand);
        break;
    case MenuKind::MoveTo:
        commands.push_back(MainProcessBridge::MoveToCommand);
        break;
    case MenuKind::Folder:
        if (choice.options.linkAllowed)
            commands.push_back(MainProcessBridge::GetLinkCommand);
        if (choice.options.hasLink)
            commands.push_back(MainProcessBridge::MakePrivateCommand);
        break;
    case MenuKind::File:
        if (choice.options.linkAllowed)
            commands.push_back(MainProcessBridge::GetLinkCommand);
        break;
    case MenuKind::Empty:
        break;
    }
    return commands;
}

QString commandText(int command)
{
    const Translations &translations = Translations::instance();
    const QString name = QString::fromUtf8(kDisplayName);
    switch (command) {
    case MainProcessBridge::SubmenuCommand:
        return name;
    case MainProcessBridge::MoveToCommand:
        // The placeholder is replaced after translation, so each language can put the name where
        // it fits.
        return translations.translatedText(QStringLiteral("MOVETO_ACTION"), QStringLiteral("Move to {APPNAME}"))
            .replace(QStringLiteral("{APPNAME}"), name);
    case MainProcessBridge::StartCommand:
        return translations.translatedText(QStringLiteral("START_ACTION"), QStringLiteral("Start {APPNAME}"))
            .replace(QStringLiteral("{APPNAME}"), name);
    case MainProcessBridge::GetLinkCommand:
        return translations.translatedText(QStringLiteral("GETLINK_ACTION"), QStringLiteral("Get link"));
    case MainProcessBridge::MakePrivateCommand:
        return translations.translatedText(QStringLiteral("MAKEPRIVATE_ACTION"), QStringLiteral("Make it private"));
    default:
        return {};
    }
}

Translations::Translations(const QString &iniFile)
{
    if (iniFile.isEmpty())
        return;
    m_settings = std::make_unique<QSettings>(iniFile, QSettings::IniFormat);
    // Without the codec, accented letters stored as UTF-8 would be misread.
    m_settings->setIniCodec("UTF-8");
}

QString Translations::translatedText(const QString &key, const QString &defaultText) const
{
    if (!m_settings)
        return defaultText;
    // The prefix selects the [extensions] section of the file; a missing file or entry gives
    // defaultText.
    return m_settings->value(QStringLiteral("extensions/") + key, defaultText).toString();
}

const Translations &Translations::instance()
{
    // Runs once, at the first label; a later change of the system language has no effect on this
    // object.
    static const Translations translations = [] {
        const QStringList languages =
            QStringList {QStringLiteral("en")} + QStringLiteral("de,es,fr,it,pt,nl,pl,sv,da,nb,cs,tr").split(',');
        // The default is empty, so an unlisted language such as "ja_JP" ends at the fallback "en".
        const QString language = getLanguage(QLocale::system().name(), languages, QString(), QStringLiteral("en"));
        const QString folder = applicationFolder();
        if (language.isEmpty() || folder.isEmpty())
            return Translations();
        return Translations(folder + QStringLiteral("i18n/") + language + QStringLiteral(".ini"));
    }();
    return translations;
}

QString getLanguage(const QString &localeName, const QStringList &languages, const QString &defaultLanguage,
                    const QString &fallbackLanguage)
{
    // Keeps the part before "_" or "-" in lower case: "pt_BR" and "pt-BR" both become "pt".
    const QString language = localeName.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    if (!language.isEmpty() && languages.contains(language))
        return language;
    return defaultLanguage.isEmpty() ? fallbackLanguage : defaultLanguage;
}
