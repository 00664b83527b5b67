// The desktop application: a tray program that keeps the user's root folder in sync.

#include "components/appcontroller/AppController.h"
#include "modules/brandLoader/BrandLoader.h"
#include "modules/brandLoader/StyleSheet.h"
#include "modules/singleAppHandler/SingleAppHandler.h"

#include "app/common/AppConfig.h"
#include "app/common/BrandingInterface.h"
#include "utils/Logging.h"
#include "components/accountchecks/ProfileFieldsHelper.h"
#include "dovaris/DVMediaRequestManager.h"
#include "widgets/login/LoginWebView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTranslator>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// The translation's base name for a locale: the locale's language when the brand offers it
// (whole name first, then the language part), else the default, else the fallback; empty
// when none of them has a translation file in i18n.
QString getLanguage(const QString &localeName, const QStringList &supported, const QString &defaultLanguage,
                    const QString &fallbackLanguage)
{
    // The folder is found from the executable's location, so the directory the program was started
    // in doesn't matter.
    const QDir i18n(QCoreApplication::applicationDirPath() + "/i18n");
    // The empty name is refused first: its pattern would be "*.qm", which any translation file
    // matches.
    auto hasFile = [&i18n](const QString &lang) {
        return !lang.isEmpty() && !i18n.entryList({lang + "*.qm"}, QDir::Files).isEmpty();
    };
    // "de_AT" gives "de"; a name without an underscore gives itself, and the second round of the
    // loop then repeats the first.
    const QString language = localeName.section('_', 0, 0);
    // The locale's names form the outer loop, so the exact name wins over the brand's order: for
    // pt_BR and a brand listing pt before pt_BR, the result is pt_BR if it has a file. The brand's
    // spelling is returned, since the comparison ignores case but file names may not.
    for (const QString &candidate : {localeName, language})
        for (const QString &lang : supported)
            if (lang.compare(candidate, Qt::CaseInsensitive) == 0 && hasFile(lang))
                return lang;
    for (const QString &lang : {defaultLanguage, fallbackLanguage})
        if (hasFile(lang))
            return lang;
    return QString();
}

// Leaves the source texts in place when no language is found or the load fails. The application
// keeps only a pointer to the installed translator, so the caller must hold it for as long as
// texts are translated.
void handleI18n(QTranslator *translator, const BrandingInterface *branding)
{
    const QString localeName = QLocale::system().name();
    const QString lang = getLanguage(localeName, branding->getSupportedLanguages(), branding->getDefaultLanguage(),
                                     branding->getFallbackLanguage());
    if (lang.isEmpty())
        return;
    const QString folder = QFileInfo(QCoreApplication::applicationDirPath() + "/i18n").absoluteFilePath();
    if (translator->load(lang, folder, "", "") && QCoreApplication::installTranslator(translator))
        LOG(INFO) << "Loaded " << lang.toStdString() << " localization (locale " << localeName.toStdString() << " )";
}

// Starts at 1 to pass over the program name. The whole argument must match, so "--uninstall=1" is
// not "--uninstall".
bool hasArgument(int argc, char **argv, const char *argument)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], argument) == 0)
            return true;
    return false;
}

} // namespace

// The order of the steps matters: attributes and environment come before the application object,
// the branding before all that takes a name or folder from it, the single-instance check before
// any translation or tray work, and the translator before the first translated text. Returns the
// event loop's result, or 1 when the program can't start or can't reach the running instance.
int main(int argc, char **argv)
{
    // High-DPI scaling is likewise read while the application object is constructed; set later it
    // has no effect.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    // The web login's browser engine shares its GL contexts; it must be said before the
    // application exists.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    // The browser engine refuses to start as root with its sandbox ("Running as root without
    // --no-sandbox is not supported") and ends the program with it; it reads the switch when the
    // web login first creates it.
    const bool engineUnsandboxed = ::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    // A value already in the environment is kept, whatever it is, because engineUnsandboxed is
    // then false.
    if (engineUnsandboxed)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);

    // The log folder, the instance key, the translations and the style all come from the branding,
    // so there is no way to go on without it.
    const BrandingInterface *branding = loadBrandingPlugin("brand");
    if (!branding) {
        QMessageBox::critical(nullptr, QCoreApplication::applicationName(), "No branding plugin has been found",
                              QMessageBox::Ok);
        return 1;
    }
    QCoreApplication::setApplicationName(branding->getApplicationName());
    QCoreApplication::setApplicationVersion(branding->getVersion());
    QCoreApplication::setOrganizationName(branding->getOrganizationName());

    configureLogging(AppConfig::getLogsFolder(branding) + "applog.txt");
    setLogMaxFileSize(5242880);
    setLogMaxBackups(1);

    auto singleApp = std::make_unique<SingleAppHandler>(QString::fromStdString(AppConfig::getSingleInstanceKey(branding)),
                                                        QString::fromStdString(AppConfig::getConfigFolder(branding)));
    // A second process only passes a message on and ends, with 0 if it was sent and 1 if not. In
    // the running process the two messages arrive at handleQuit and activateAppUI, connected
    // below.
    if (singleApp->isRunning()) {
        const bool sent = hasArgument(argc, argv, "--uninstall") ? singleApp->sendCloseRunningApp()
                                                                 : singleApp->sendNewAppInstance();
        return sent ? 0 : 1;
    }

    LOG(INFO) << std::string(56, '*');
    LOG(INFO) << branding->getApplicationName().toStdString() << " " << branding->getVersion().toStdString() << " ("
              << branding->getBuildNumber().toStdString() << ")";
    if (engineUnsandboxed && branding->getAuthType() == QLatin1String("oauth2")) // only the web login starts it
        LOG(WARNING) << "main: running as root: the web login's browser engine runs without its sandbox";

    // The manager may stay null, hence the test. It sees the command line before a translator is
    // installed.
    std::unique_ptr<StartupActionsManager> startupActions;
    createStartupActionsManager(startupActions, nullptr);
    if (startupActions)
        startupActions->handle(argc, argv);

    auto translator = std::make_unique<QTranslator>();
    handleI18n(translator.get(), branding);
    // The direction follows the translated "Ok", not the system locale, so this must come after
    // handleI18n: an Arabic system without an Arabic translation stays left to right.
    QGuiApplication::setLayoutDirection(QObject::tr("Ok").isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);

    // Only the event loop overwrites this value, so a system without a tray ends with 1.
    int result = 1;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        QMessageBox::critical(nullptr, QCoreApplication::applicationName(),
                              "System tray cannot be detected on this system", QMessageBox::Ok);
    } else {
        // The program lives in the tray; without this, closing its last window would end the event
        // loop.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        loadStyleSheet(branding);
        // Registered before the controller is created, so the factory is in place for whatever
        // init starts. The view receives ownership of the request manager and the fields helper.
        AppController::setWebLoginFactory([](const BrandingInterface *brand, KEP::AuthenticationRequestHandler *handler,
                                             ClientConfig *config,
                                             std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                                             std::unique_ptr<ProfileFieldsHelper> fieldsHelper) -> LoginWidget * {
            return new LoginWebView(brand, handler, config, std::move(requestManager), std::move(fieldsHelper));
        });
        // The move leaves startupActions null here, so the reset at the end frees the manager only
        // when there was no tray.
        auto controller = std::make_unique<AppController>(branding, std::move(startupActions));
        // Both connections are made before init, as a signal emitted with nothing connected is
        // lost.
        QObject::connect(singleApp.get(), &SingleAppHandler::newAppInstanceReceived, controller.get(),
                         &AppController::activateAppUI);
        QObject::connect(singleApp.get(), &SingleAppHandler::closeRunningAppReceived, controller.get(),
                         &AppController::handleQuit);
        controller->init();
        // The controller is local to this block and is destroyed at its end, ahead of the
        // translator and the single-instance handler.
        result = app.exec();
    }
    // These go while the application object still exists; a QTranslator removes itself from it on
    // destruction.
    translator.reset();
    startupActions.reset();
    singleApp.reset();
    return result;
}
