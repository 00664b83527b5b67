/*
 * Runs the settings window: the constructor builds and wires the pages once, and loadSettings()
 * later fills in the configured values and takes over the selective-sync manager. Sync passes and
 * the folder move are requested through refreshRequest(), refreshCancelRequest() and
 * moveRootFolder(); rootFolderMoved() has to be called back to finish a move. Logging out and
 * moving the folder first go through allowIfRefresh(), which asks the user about a running pass. A
 * changed folder selection comes in through the dialog's syncFoldersChanged() signal, after that
 * dialog has asked the same question itself.
 */
#include "widgets/settings/SettingsPanel.h"

#include "app/common/BrandingInterface.h"
#include "components/outlook/BusyTask.h"
#include "components/outlook/ContactsTab.h"
#include "components/refreshcontroller/RefreshState.h"
#include "components/selectiveSyncManager/SelectiveSyncManager.h"
#include "core/ClientConfig.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/PathUtils.h"
#include "widgets/dialogs/CancelRefreshWaitableDialog.h"
#include "widgets/dialogs/MsgBox.h"
#include "widgets/dialogs/ProgressDialog.h"
#include "widgets/dialogs/SendLogDialog.h"
#include "widgets/selectiveSync/SelectiveSyncDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using Nembrik::FileSystem;
using Nembrik::PathUtils;

namespace {

// Joins the items for a log line: "a" and "b" give "a, b", and an empty list gives an empty text.
// The separator goes in front of an item, and only once there is text before it.
std::string joined(const std::vector<std::string> &items)
{
    std::string text;
    for (const std::string &item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

// Makes a tab button without text or icon, which the constructor sets later. It is checkable so
// that the button group can keep the current tab pressed.
QToolButton *tabButton(const char *name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setCheckable(true);
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    return button;
}

QVBoxLayout *pageLayout(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 30, 20, 20);
    return layout;
}

// Returns the widget it was given, with its own type, so that creating, naming and storing fit in
// one assignment. Style sheets and findChild() select by these object names, so renaming one can
// break a lookup.
template <typename W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Takes up spare height between the sections of a page. The layout it is added to owns it.
QSpacerItem *vSpacer()
{
    return new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

} // namespace

SettingsPanel::SettingsPanel(const BrandingInterface *brand, const RefreshState &refreshState, ClientConfig *config,
                             LogoutAction logoutAction, QWidget *parent)
    : QWidget(parent)
    , m_brand(brand)
    , m_refreshState(refreshState)
    , m_config(config)
    , m_logoutAction(std::move(logoutAction))
{
    // Has to come first: the rest of the constructor uses the widgets made here, and the stacked
    // widget becomes the parent of the contacts tab.
    buildForm();
    setWindowFlags((windowFlags() & ~(Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint))
                   | Qt::CustomizeWindowHint);
    if (m_brand) {
        setWindowIcon(QIcon(m_brand->getAppIconPixmap()));
        setWindowTitle(m_brand->getApplicationName());
    }
    // Created once and refilled by setFolders() on each opening. As its parent, this panel also
    // becomes the parent of the question the dialog asks during a sync pass.
    m_selectiveSyncDialog = new SelectiveSyncDialog(m_brand, m_refreshState, this);

    // The contacts page is added third and so gets index 2, the id of its button. Without the
    // feature there is no page 2, and hiding the button keeps the user from asking for it.
    if (m_brand && m_brand->isContactsFeatureEnabled()) {
        m_contactsTab = createContactsTab(m_brand, &m_refreshState, m_config, m_stackedWidget);
        m_stackedWidget->addWidget(m_contactsTab);
    } else {
        m_contactsButton->hide();
    }

    connect(m_logoutButton, &QPushButton::clicked, this, &SettingsPanel::logoutButtonPressed);
    // Uses clicked, not toggled: setChecked() in loadSettings() does not emit clicked, so loading
    // the stored value does not write it back to the configuration.
    connect(m_autoStartCheckBox, &QCheckBox::clicked, this, &SettingsPanel::autostartChanged);
    connect(m_selectiveSyncButton, &QPushButton::clicked, this, &SettingsPanel::showSelectiveSyncDialog);
    connect(m_selectiveSyncDialog, &SelectiveSyncDialog::syncFoldersChanged, this,
            &SettingsPanel::saveSelectiveSyncFolders);
    // The dialog cannot cancel a sync pass, and neither can the panel; the request is passed on as
    // the panel's own signal.
    connect(m_selectiveSyncDialog, &SelectiveSyncDialog::refreshCancelRequest, this,
            &SettingsPanel::refreshCancelRequest);
    if (m_contactsTab) {
        connect(m_contactsTab, &ContactsTabInterface::refreshCancelRequest, this, &SettingsPanel::refreshCancelRequest);
        connect(m_contactsTab, &ContactsTabInterface::refreshRequest, this, &SettingsPanel::refreshRequest);
    }
    connect(m_sendLogsButton, &QPushButton::clicked, this, &SettingsPanel::showSendLogDialog);
    connect(m_moveRootFolderButton, &QPushButton::clicked, this, &SettingsPanel::showSelectRootFolderDialog);
    // The ids are page indexes in m_stackedWidget, where the pages were added as advanced,
    // general, contacts. The buttons stand in another order on screen, so the ids must follow the
    // stack and not the row. The group is exclusive by default, which leaves one tab pressed at a
    // time.
    m_buttonGroup = new QButtonGroup(this);
    m_buttonGroup->addButton(m_advancedButton, 0);
    m_buttonGroup->addButton(m_generalButton, 1);
    m_buttonGroup->addButton(m_contactsButton, 2);
    // The overload has to be named because buttonClicked exists both with the id and with the
    // button as argument.
    connect(m_buttonGroup, QOverload<int>::of(&QButtonGroup::buttonClicked), this, &SettingsPanel::tabActivated);

    // Both calls are needed: checking a button from code does not emit buttonClicked, so
    // tabActivated() does not run and the page must be selected directly.
    m_stackedWidget->setCurrentIndex(1);
    m_generalButton->setChecked(true);
    if (m_brand) {
        m_generalButton->setIcon(QIcon(m_brand->getGeneralTabIcon()));
        m_contactsButton->setIcon(QIcon(m_brand->getContactsIcon()));
        m_advancedButton->setIcon(QIcon(m_brand->getAdvancedTabIcon()));
    }
    const QString cloudService = m_brand ? m_brand->getCloudServiceName() : QString();
    m_generalButton->setText(tr("General"));
    m_contactsButton->setText(tr("Contacts"));
    m_advancedButton->setText(tr("Advanced"));
    m_productLabel->setText(QStringLiteral("<b>") + withAppName(tr("{APPNAME} folder")) + QStringLiteral("</b>"));
    // Placeholders are filled in after tr(), since the translation is looked up by the text that
    // still contains them. Without a brand they are replaced by nothing.
    m_productDescLabel->setText(withAppName(tr("Files and folders in {APPNAME} folder are automatically synced to your "
                                               "other computers and are made available on your phones, tablets or "
                                               "{CLOUDSERVICE}"))
                                    .replace(QStringLiteral("{CLOUDSERVICE}"), cloudService));
    m_selectiveSyncButton->setText(tr("Selective sync..."));
    m_moveRootFolderTitleLabel->setText(QStringLiteral("<b>") + withAppName(tr("{APPNAME} folder location"))
                                        + QStringLiteral("</b>"));
    m_moveRootFolderDescLabel->setText(withAppName(
        tr("You can choose a different location for your {APPNAME} folder. All of your content will be saved in it")));
    m_moveRootFolderButton->setText(tr("Move"));
    m_accountLabel->setText(QStringLiteral("<b>") + tr("Account") + QStringLiteral("</b>"));
    m_logoutButton->setText(tr("Logout"));
    m_autoStartLabel->setText(withAppName(tr("Autostart {APPNAME} when system starts")));
    m_troubleshootingLabel->setText(QStringLiteral("<b>") + tr("Troubleshooting") + QStringLiteral("</b>"));
    m_sendLogDescriptionLabel->setText(tr("In case you encounter issues while using the application..."));
    m_sendLogsButton->setText(tr("View log..."));

    // Only reported here, so the panel still works for everything else; logoutButtonPressed()
    // checks again before it uses the action.
    if (!m_logoutAction)
        LOG(ERROR) << "Logout Action not set. Logout will not work";
}

SettingsPanel::~SettingsPanel() = default;

// Creates the widgets and layouts but leaves most texts, icons and connections to the constructor.
// The order of the addWidget() calls on m_stackedWidget fixes the page indexes used as button ids.
void SettingsPanel::buildForm()
{
    setObjectName(QStringLiteral("SettingsPanel"));
    resize(450, 415);
    setMinimumWidth(450);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    m_buttonBackGroundWgt = named(new QWidget(this), "m_buttonBackGroundWgt");
    auto *tabs = new QHBoxLayout(m_buttonBackGroundWgt);
    tabs->setSpacing(10);
    tabs->setContentsMargins(10, 0, 10, 0);
    m_generalButton = tabButton("m_generalButton", m_buttonBackGroundWgt);
    m_contactsButton = tabButton("m_contactsButton", m_buttonBackGroundWgt);
    m_advancedButton = tabButton("m_advancedButton", m_buttonBackGroundWgt);
    tabs->addWidget(m_generalButton);
    tabs->addWidget(m_contactsButton);
    tabs->addWidget(m_advancedButton);
    tabs->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addWidget(m_buttonBackGroundWgt);

    m_stackedWidget = named(new QStackedWidget(this), "m_stackedWidget");
    layout->addWidget(m_stackedWidget);

    m_advancedPage = named(new QWidget(m_stackedWidget), "m_advancedPage");
    QVBoxLayout *advanced = pageLayout(m_advancedPage);
    m_troubleshootingLabel = named(new QLabel(m_advancedPage), "m_troubleshootingLabel");
    m_sendLogDescriptionLabel = named(new QLabel(m_advancedPage), "m_sendLogDescriptionLabel");
    m_sendLogDescriptionLabel->setTextFormat(Qt::RichText);
    m_sendLogDescriptionLabel->setWordWrap(true);
    m_sendLogsButton = named(new QPushButton(m_advancedPage), "m_sendLogsButton");
    advanced->addWidget(m_troubleshootingLabel);
    advanced->addWidget(m_sendLogDescriptionLabel);
    advanced->addWidget(m_sendLogsButton, 0, Qt::AlignRight);
    advanced->addItem(vSpacer());
    // First page added, so index 0.
    m_stackedWidget->addWidget(m_advancedPage);

    m_generalPage = named(new QWidget(m_stackedWidget), "m_generalPage");
    QVBoxLayout *general = pageLayout(m_generalPage);
    m_productLabel = named(new QLabel(m_generalPage), "m_productLabel");
    m_productDescLabel = named(new QLabel(m_generalPage), "m_productDescLabel");
    m_productDescLabel->setWordWrap(true);
    m_selectiveSyncButton = named(new QPushButton(m_generalPage), "m_selectiveSyncButton");
    general->addWidget(m_productLabel);
    general->addWidget(m_productDescLabel);
    general->addWidget(m_selectiveSyncButton, 0, Qt::AlignRight);
    general->addItem(vSpacer());
    m_moveRootFolderTitleLabel = named(new QLabel(m_generalPage), "m_moveRootFolderTitleLabel");
    m_moveRootFolderDescLabel = named(new QLabel(m_generalPage), "m_moveRootFolderDescLabel");
    m_moveRootFolderDescLabel->setWordWrap(true);
    general->addWidget(m_moveRootFolderTitleLabel);
    general->addWidget(m_moveRootFolderDescLabel);
    auto *moveRow = new QHBoxLayout;
    m_moveRootFolderPathLineEdit = named(new QLineEdit(m_generalPage), "m_moveRootFolderPathLineEdit");
    // The path is for display only; it changes through the Move button and is refreshed by
    // rootFolderMoved().
    m_moveRootFolderPathLineEdit->setReadOnly(true);
    m_moveRootFolderButton = named(new QPushButton(m_generalPage), "m_moveRootFolderButton");
    moveRow->addWidget(m_moveRootFolderPathLineEdit);
    moveRow->addWidget(m_moveRootFolderButton);
    general->addLayout(moveRow);
    general->addItem(vSpacer());
    m_accountLabel = named(new QLabel(m_generalPage), "m_accountLabel");
    general->addWidget(m_accountLabel);
    auto *accountRow = new QHBoxLayout;
    m_accountName = named(new QLabel(m_generalPage), "m_accountName");
    m_logoutButton = named(new QPushButton(m_generalPage), "m_logoutButton");
    accountRow->addWidget(m_accountName);
    accountRow->addItem(new QSpacerItem(30, 13, QSizePolicy::Expanding, QSizePolicy::Minimum));
    accountRow->addWidget(m_logoutButton);
    general->addLayout(accountRow);
    general->addItem(vSpacer());
    auto *autoStartRow = new QHBoxLayout;
    m_autoStartCheckBox = named(new QCheckBox(m_generalPage), "m_autoStartCheckBox");
    // The box carries no text and is held at its bare size, leaving the rest of the row to a
    // separate label, which can wrap a long translation where a check box cannot.
    m_autoStartCheckBox->setFixedSize(m_autoStartCheckBox->sizeHint());
    m_autoStartLabel = named(new QLabel(m_generalPage), "m_autoStartLabel");
    m_autoStartLabel->setWordWrap(true);
    autoStartRow->addWidget(m_autoStartCheckBox);
    autoStartRow->addWidget(m_autoStartLabel);
    general->addLayout(autoStartRow);
    m_stackedWidget->addWidget(m_generalPage);
}

// Works on its own copy of the text, because replace() changes the string in place. With the
// application name "MyApp", "{APPNAME} folder" becomes "MyApp folder"; each occurrence is
// replaced.
QString SettingsPanel::withAppName(QString text) const
{
    return text.replace(QStringLiteral("{APPNAME}"), m_brand ? m_brand->getApplicationName() : QString());
}

void SettingsPanel::showError(const QString &text)
{
    ErrorMessageBox box(m_brand, text, tr("Ok"), this);
    box.exec();
}

// Ends a rejected folder choice: the plain text goes to the log and the translated one, with the
// name filled in, to the user. Returning void lets callers write "return refuse(...)".
void SettingsPanel::refuse(const char *logText, const QString &message)
{
    LOG(INFO) << logText;
    showError(withAppName(message));
}

// Fills the page from the configuration and can be called again to reload it. The manager may be
// null; selective sync is then switched off in the panel, as it is when the configuration disables
// syncing.
void SettingsPanel::loadSettings(std::unique_ptr<SelectiveSyncManager> selectiveSyncManager)
{
    if (m_brand && m_brand->isUserFullNameShown())
        m_accountName->setText(QString::fromStdString(m_config->getUserFirstName() + " " + m_config->getUserLastName()));
    else
        m_accountName->setText(QString::fromStdString(m_config->getUserId()));
    m_autoStartCheckBox->setChecked(m_config->isAutostartEnabled());
    m_selectiveSyncManager = std::move(selectiveSyncManager);
    // Tests the member, not the parameter, which is null after the move above.
    m_selectiveSyncButton->setEnabled(m_selectiveSyncManager && !m_config->isSyncDisabled());
    if (m_contactsTab)
        m_contactsTab->setup();
    m_moveRootFolderPathLineEdit->setText(QDir::toNativeSeparators(QString::fromStdString(m_config->getRootFolderPath())));
}

void SettingsPanel::tabActivated(int id)
{
    m_stackedWidget->setCurrentIndex(id);
}

// Tells whether an action that must not overlap a sync pass may go on. It returns true at once
// when none is running; otherwise it blocks in a modal question and returns whether the user
// accepted the cancel. Callers must stop on false.
bool SettingsPanel::allowIfRefresh()
{
    if (!m_refreshState.isRefreshing())
        return true;
    LOG(INFO) << "Refresh is running, asking user to cancel or wait";
    CancelRefreshWaitableDialog dialog(m_brand,
                                       tr("An update is currently in progress. You can cancel the update to continue "
                                          "or wait for the update to finish.\nDo you want to cancel the update?"),
                                       m_refreshState, this);
    // Connected before exec(), because the request is raised while the question is open and would
    // otherwise reach nobody.
    connect(&dialog, &CancelRefreshWaitableDialog::refreshCancelRequest, this, &SettingsPanel::refreshCancelRequest);
    dialog.exec();
    return dialog.isCancelAccepted();
}

// Runs the logout action given to the constructor, once a running sync pass is out of the way. The
// result only goes to the log: loggedOut() is emitted whatever the action returned, so listeners
// cannot take it as proof of success.
void SettingsPanel::logoutButtonPressed()
{
    if (!m_logoutAction) {
        LOG(ERROR) << "Logout Action not set. Logout will not work";
        return;
    }
    if (!allowIfRefresh())
        return;
    LOG(INFO) << "Performing logout";
    const KEP::RequestResult result = runBehindBusyBox<KEP::RequestResult>(
        this, tr("Logout in progress, please wait..."), m_logoutAction);
    LOG(INFO) << "Logout ended with result " << static_cast<int>(result);
    emit loggedOut();
}

void SettingsPanel::autostartChanged(bool enabled)
{
    LOG(INFO) << "Autostart " << (enabled ? "enabled" : "disabled");
    m_config->setAutostartEnabled(enabled);
}

// Opens the folder picker at the path shown in the panel. The result is empty when the user
// cancels. Symbolic links are kept as chosen and not resolved to their target.
QString SettingsPanel::chooseRootFolderLocation()
{
    return QFileDialog::getExistingDirectory(this, withAppName(tr("Choose your {APPNAME} folder location")),
                                             m_moveRootFolderPathLineEdit->text(),
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

// Takes the user from the folder picker to the move. The choice is turned into a destination path,
// checked, confirmed, and only then handed to the listener of moveRootFolder(). Each early return
// leaves the configuration and the shown path as they were.
void SettingsPanel::showSelectRootFolderDialog()
{
    LOG(INFO) << "Showing root folder selection dialog";
    const QString chosen = chooseRootFolderLocation();
    if (chosen.isEmpty()) {
        LOG(INFO) << "Root folder selection dialog dismissed";
        return;
    }
    std::string path = PathUtils::removeTrailingSlashes(chosen.toUtf8().toStdString());
    const std::string suffix = "/" + (m_brand ? m_brand->getApplicationName() : QString()).toUtf8().toStdString();
    // The destination has to end in the application's own folder: with the name "MyApp",
    // "/data/work" becomes "/data/work/MyApp", while "/data/MyApp" stays. The slash in the suffix
    // matters, as "/data/OldMyApp" must still get its own subfolder. The size test comes first
    // because the subtraction is unsigned and would wrap for a path shorter than the suffix.
    if (path.size() < suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
        path += suffix;
    const std::string root = m_config->getRootFolderPath();
    // Picking the parent of the current folder ends up here too: for the root "/data/MyApp", the
    // choice "/data" has just been extended to the same path. Tested before pathExists(), which
    // would give a less fitting message for it.
    if (PathUtils::isSamePath(path, root))
        return refuse("User selected same root folder", tr("This folder is already your {APPNAME} folder"));
    if (PathUtils::isSubPath(root, path))
        return refuse("User selected subfolder of root folder", tr("Cannot move inside {APPNAME} folder"));
    if (FileSystem::isOnNetworkDrive(path))
        return refuse("User selected root folder on a network drive",
                      tr("Your {APPNAME} folder cannot be created on a network drive. Please choose another location"));
    if (FileSystem::isOnRemovableDrive(path))
        return refuse("User selected root folder on a removable drive",
                      tr("Your {APPNAME} folder cannot be created on a removable drive. Please choose another location"));
    // The destination itself must not exist yet, so the move cannot mix its content with another
    // folder's.
    if (FileSystem::pathExists(path))
        return refuse("User selected already existing folder as root folder", tr("A {APPNAME} folder is already present"));

    LOG(INFO) << "Asking move confirmation to user";
    const QString destination = QDir::toNativeSeparators(QString::fromUtf8(path.c_str()));
    // The destination goes in last, so a path that happens to contain "{APPNAME}" is shown
    // unchanged. Native separators are for this message only; the signal below carries the path as
    // checked.
    QuestionMessageBox question(m_brand,
                                withAppName(tr("Your {APPNAME} folder and all its content will be moved from the "
                                               "current location to {destinationPath}"))
                                    .replace(QStringLiteral("{destinationPath}"), destination),
                                tr("Ok"), tr("Cancel"), this);
    question.exec();
    if (!question.isDefaultButtonClicked()) {
        LOG(INFO) << "User refused to continue root folder move";
        return;
    }
    // Asked after the confirmation, so a running pass is not cancelled for a move the user then
    // declines.
    if (!allowIfRefresh()) {
        LOG(INFO) << "User refused to continue root folder move while refresh in progress";
        return;
    }
    ProgressDialog progress(this);
    progress.setLabelText(withAppName(tr("Moving {APPNAME} folder, please wait...")));
    // Connected before the move is requested, so that the closing signal cannot be missed. The
    // connection ends with the box.
    connect(this, &SettingsPanel::closeProgressDialog, &progress, &QWidget::close);
    // The controller moves the folder when the queued signal arrives inside the box's loop.
    emit moveRootFolder(QString::fromUtf8(path.c_str()));
    // Blocks until the box closes, which rootFolderMoved() brings about through
    // closeProgressDialog(). If the move ran to its end inside the emit above, the box would be
    // closed before it opened and would then stay up.
    progress.exec();
}

// Finishes what showSelectRootFolderDialog() began. The progress box is closed first so that it
// does not stay up together with the error box. On success the path is read back from the
// configuration, which must hold the new root by then; on failure the old path stays on display. A
// sync pass is requested in both cases, after any error box has been dismissed.
void SettingsPanel::rootFolderMoved(bool success)
{
    LOG(INFO) << "Root folder move operation complete with " << (success ? "success" : "error");
    emit closeProgressDialog();
    if (success)
        m_moveRootFolderPathLineEdit->setText(
            QDir::toNativeSeparators(QString::fromStdString(m_config->getRootFolderPath())));
    else
        showError(withAppName(tr("Error trying to move {APPNAME} folder")));
    emit refreshRequest();
}

// Reads the lists anew on each opening, so the dialog starts from the stored selection and not
// from ticks left by a cancelled edit. It is shown without blocking; the result comes later
// through saveSelectiveSyncFolders().
void SettingsPanel::showSelectiveSyncDialog()
{
    if (!m_selectiveSyncManager) {
        LOG(ERROR) << "Selective sync is not setup";
        return;
    }
    if (!m_selectiveSyncManager->readCache(false)) {
        LOG(ERROR) << "Unable to read selective sync cache!";
        return;
    }
    LOG(INFO) << "Showing selective sync dialog";
    const std::vector<std::string> enabled = m_selectiveSyncManager->getEnabledFolders();
    const std::vector<std::string> disabled = m_selectiveSyncManager->getDisabledFolders();
    const std::vector<std::string> invalid = m_selectiveSyncManager->getInvalidFolders();
    LOG(DEBUG) << "Selective sync enabled dirs: " << joined(Nembrik::LogUtils::obfuscatePaths(enabled));
    LOG(DEBUG) << "Selective sync disabled dirs: " << joined(Nembrik::LogUtils::obfuscatePaths(disabled));
    LOG(DEBUG) << "Selective sync invalid dirs: " << joined(Nembrik::LogUtils::obfuscatePaths(invalid));
    m_selectiveSyncDialog->setFolders(m_config->getRootFolderPath(), enabled, disabled, invalid);
    // Set before show(), since a change of modality has no effect on a window that is already
    // visible.
    m_selectiveSyncDialog->setWindowModality(Qt::WindowModal);
    m_selectiveSyncDialog->show();
    m_selectiveSyncDialog->raise();
    m_selectiveSyncDialog->activateWindow();
}

// Called by the dialog once the user has confirmed and no sync pass stands in the way. Invalid
// folders are not handed back, as the dialog cannot change them. The new pass is requested only
// after the lists are saved, so that it works from the new selection.
void SettingsPanel::saveSelectiveSyncFolders()
{
    if (!m_selectiveSyncManager)
        return;
    const std::vector<std::string> enabled = m_selectiveSyncDialog->getEnabledFolders();
    const std::vector<std::string> disabled = m_selectiveSyncDialog->getDisabledFolders();
    LOG(INFO) << "Selective sync folders changed:";
    LOG(INFO) << "Enabled folders: " << joined(Nembrik::LogUtils::obfuscatePaths(enabled));
    LOG(INFO) << "Disabled folders: " << joined(Nembrik::LogUtils::obfuscatePaths(disabled));
    m_selectiveSyncManager->setEnabledFolders(enabled);
    m_selectiveSyncManager->setDisabledFolders(disabled);
    // A failed save keeps the old selection: say so rather than run a pass as if it had worked.
    if (!m_selectiveSyncManager->saveCache(false)) {
        LOG(ERROR) << "Unable to save selective sync cache";
        showError(tr("An error occured\nPlease try again later"));
        return;
    }
    emit refreshRequest();
}

void SettingsPanel::showSendLogDialog()
{
    LOG(INFO) << "Showing send log dialog";
    SendLogDialog dialog(m_brand, m_config, this);
    dialog.loadLogs();
    // With this set beforehand, exec() keeps the dialog window-modal; otherwise it would block the
    // whole application.
    dialog.setWindowModality(Qt::WindowModal);
    dialog.exec();
}
