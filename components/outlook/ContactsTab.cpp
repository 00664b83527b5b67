/*
 * Shows the contact sync settings and writes changes straight to the client configuration. The
 * constructor only builds the widgets and connects the clicks; setup() loads the stored values, so
 * it has to run before the tab shows the real settings. Turning sync on goes through
 * enableContacts(), which first settles a running refresh with allowIfRefresh(), then lets
 * enableOutlookSync() make sure there is a folder, and last asks for a refresh.
 */
#include "components/outlook/ContactsTab.h"

#include "app/common/BrandingInterface.h"
#include "components/outlook/BusyTask.h"
#include "components/outlook/OutlookConnector.h"
#include "components/outlook/OutlookPickerDialog.h"
#include "components/refreshcontroller/RefreshState.h"
#include "core/ClientConfig.h"
#include "utils/Logging.h"
#include "widgets/dialogs/CancelRefreshWaitableDialog.h"
#include "widgets/dialogs/MsgBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {
const char *const kContactsApp = "Outlook";
}

ContactsTab::ContactsTab(const BrandingInterface *brand, const RefreshState *refreshState, ClientConfig *config,
                         QWidget *parent)
    : ContactsTabInterface(parent), m_brand(brand), m_refreshState(refreshState), m_config(config)
{
    setObjectName(QStringLiteral("ContactsTab"));
    resize(433, 358);
    setWindowTitle(QStringLiteral("Form"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(20);
    layout->setContentsMargins(20, 30, 20, 20);
    // The texts given to the labels, boxes and button while the layout is built are placeholders;
    // the tr() texts further down replace them.
    m_contactAppUnavailableLabel = new QLabel(QStringLiteral("ContactApp Unavailable"), this);
    m_contactAppUnavailableLabel->setObjectName(QStringLiteral("m_contactAppUnavailableLabel"));
    m_contactAppUnavailableLabel->setWordWrap(true);
    layout->addWidget(m_contactAppUnavailableLabel);
    m_enableContactsCheckBox = new QCheckBox(QStringLiteral("enable contact sync"), this);
    m_enableContactsCheckBox->setObjectName(QStringLiteral("m_enableContactsCheckBox"));
    layout->addWidget(m_enableContactsCheckBox);
    m_contactsDescriptionLabel = new QLabel(QStringLiteral("contact sync"), this);
    m_contactsDescriptionLabel->setObjectName(QStringLiteral("m_contactsDescriptionLabel"));
    m_contactsDescriptionLabel->setWordWrap(true);
    layout->addWidget(m_contactsDescriptionLabel);
    m_outlookSetupWidget = new QWidget(this);
    m_outlookSetupWidget->setObjectName(QStringLiteral("m_outlookSetupWidget"));
    auto *grid = new QGridLayout(m_outlookSetupWidget);
    grid->setObjectName(QStringLiteral("gridLayout_3"));
    grid->setSpacing(10);
    grid->setContentsMargins(0, 0, 0, 0);
    m_outlookFolderLabel = new QLabel(QStringLiteral("Outlook folder"), m_outlookSetupWidget);
    m_outlookFolderLabel->setObjectName(QStringLiteral("m_outlookFolderLabel"));
    grid->addWidget(m_outlookFolderLabel, 0, 2);
    m_outlookFolderEdit = new QLineEdit(m_outlookSetupWidget);
    m_outlookFolderEdit->setObjectName(QStringLiteral("m_outlookFolderEdit"));
    // The path is not typed by hand: it comes from the configuration, the picker or the default
    // folder lookup.
    m_outlookFolderEdit->setReadOnly(true);
    m_outlookFolderEdit->setMinimumWidth(200);
    grid->addWidget(m_outlookFolderEdit, 1, 2);
    m_outlookSelectButton = new QPushButton(QStringLiteral("select"), m_outlookSetupWidget);
    m_outlookSelectButton->setObjectName(QStringLiteral("m_outlookSelectButton"));
    grid->addWidget(m_outlookSelectButton, 1, 3);
    m_outlookSubfolderCheckBox = new QCheckBox(QStringLiteral("subfolders"), m_outlookSetupWidget);
    m_outlookSubfolderCheckBox->setObjectName(QStringLiteral("m_outlookSubfolderCheckBox"));
    grid->addWidget(m_outlookSubfolderCheckBox, 2, 2);
    layout->addWidget(m_outlookSetupWidget);
    // Takes up the spare height, so the rows above stay together at the top.
    layout->addItem(new QSpacerItem(20, 132, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_enableContactsCheckBox->setText(tr("Enable contacts"));
    const QString cloudService = m_brand ? m_brand->getCloudServiceName() : QString();
    // The placeholders are filled after tr(), so a translation can put them where its grammar
    // needs them; replace() changes every occurrence.
    m_contactsDescriptionLabel->setText(
        tr("Your {CONTACTSAPP} address book will be kept in sync with your contacts at {CLOUDSERVICE} and with the "
           "address book of all your devices syncing against {CLOUDSERVICE}")
            .replace(QStringLiteral("{CLOUDSERVICE}"), cloudService)
            .replace(QStringLiteral("{CONTACTSAPP}"), QLatin1String(kContactsApp)));
    m_outlookSetupWidget->setVisible(true);
    m_outlookFolderLabel->setText(QStringLiteral("<b>") + tr("Outlook Contact Folder") + QStringLiteral("</b>"));
    m_outlookSelectButton->setText(tr("Select..."));
    m_outlookSubfolderCheckBox->setText(tr("Include subfolders"));
    // No program path at all means no Outlook: the install hint, not the 64-bit refusal.
    m_contactAppUnavailableLabel->setText(OutlookConnector::isOutlook32Bit() || !OutlookConnector::hasOutlookProgramPath()
                                              ? tr("To enable the contact sync, install Microsoft Outlook 32 bit")
                                              : tr("Microsoft Outlook 64 bit version is not supported"));

    // setChecked() does not emit clicked, so setup() and the resets below can set the boxes
    // without running these slots.
    connect(m_enableContactsCheckBox, &QCheckBox::clicked, this, &ContactsTab::enableContacts);
    connect(m_outlookSelectButton, &QPushButton::clicked, this, &ContactsTab::selectOutlookFolder);
    connect(m_outlookSubfolderCheckBox, &QCheckBox::clicked, this, &ContactsTab::setIncludeSubfolders);
}

void ContactsTab::setup()
{
    const bool available = OutlookConnector::isOutlookAvailable();
    const bool enabled = m_config->isContactsSyncEnabled();
    LOG(INFO) << "Contact sync setup: " << (available ? "available" : "NOT avaiable") << " - "
              << (enabled ? "enabled" : "disabled");
    // A stored "enabled" without Outlook shows as an unchecked box, but the configuration is not
    // touched, so the setting shows again when a later setup() finds Outlook.
    m_enableContactsCheckBox->setChecked(enabled && available);
    m_contactAppUnavailableLabel->setVisible(!available);
    m_enableContactsCheckBox->setEnabled(available);
    m_contactsDescriptionLabel->setEnabled(available);
    // Reads the box set above, so it has to come after that setChecked().
    m_outlookSetupWidget->setEnabled(available && m_enableContactsCheckBox->isChecked());
    showFolderPath(QString::fromStdString(m_config->getContactsFolderPath()));
    m_outlookSubfolderCheckBox->setChecked(m_config->getContactsUseSubfolders());
}

void ContactsTab::enableContacts(bool checked)
{
    if (!allowIfRefresh()) {
        // The click has already flipped the box; !checked puts it back, and the configuration
        // stays as it was.
        m_enableContactsCheckBox->setChecked(!checked);
        return;
    }
    // effective is what was reached, not what was asked for: when no folder can be found, checking
    // the box still stores "disabled".
    const bool effective = checked ? enableOutlookSync() : false;
    m_outlookSetupWidget->setEnabled(effective);
    m_config->setContactsSyncEnabled(effective);
    m_config->save();
    LOG(INFO) << "Contact sync " << (effective ? "enabled" : "disabled");
    // Sent after save(), so whoever handles the request finds the new setting stored.
    if (effective)
        emit refreshRequest();
}

bool ContactsTab::allowIfRefresh()
{
    if (!m_refreshState || !m_refreshState->isRefreshing())
        return true;
    LOG(INFO) << "Refresh is running, asking user to cancel or wait";
    CancelRefreshWaitableDialog dialog(m_brand,
                                       tr("An update is currently in progress. You can cancel the update to continue "
                                          "or wait for the update to finish.\nDo you want to cancel the update?"),
                                       *m_refreshState, parentWidget());
    // Connected before exec(), which returns only when the dialog closes, so that a cancel request
    // made in the dialog is passed on as the tab's own signal.
    connect(&dialog, &CancelRefreshWaitableDialog::refreshCancelRequest, this,
            &ContactsTabInterface::refreshCancelRequest);
    dialog.exec();
    return dialog.isCancelAccepted();
}

bool ContactsTab::enableOutlookSync()
{
    LOG(INFO) << "Enabling outlook sync";
    // A folder already stored is enough: Outlook is not asked, and folder and subfolder choice
    // stay as they are.
    if (!m_config->getContactsFolderPath().empty())
        return true;
    // The task runs on a pool thread, so it touches no widget and only hands back the path;
    // widgets and configuration are changed here afterwards.
    const QString path = runBehindBusyBox<QString>(
        this, tr("Please wait: checking connection with Outlook in progress..."), [] {
            OutlookConnector::getContactFolders();
            return OutlookConnector::getDefaultContactsFolder();
        });
    if (path.isEmpty()) {
        // An empty path means failure. The box is reset here because enableContacts() turns off
        // only the folder widgets and the stored setting.
        m_enableContactsCheckBox->setChecked(false);
        InfoMessageBox box(m_brand,
                           tr("Problem accessing Outlook: it is not possible to enable Contact sync. Please try to "
                              "restart Outlook"),
                           tr("Ok"), this);
        box.exec();
        return false;
    }
    showFolderPath(path);
    m_config->setContactsFolderPath(path.toStdString());
    // The default folder starts with its subfolders included; configuration and box are set
    // together so that they agree.
    m_config->setContactsUseSubfolders(true);
    m_outlookSubfolderCheckBox->setChecked(true);
    m_config->save();
    return true;
}

void ContactsTab::selectOutlookFolder()
{
    OutlookPickerDialog picker(m_brand, this);
    // Leaving the picker any other way keeps the old folder.
    if (picker.exec() != QDialog::Accepted)
        return;
    const QString folder = picker.getSelectedFolder();
    LOG(INFO) << "Selected Outlook folder " << folder.toStdString();
    showFolderPath(folder);
    m_config->setContactsFolderPath(folder.toStdString());
    m_config->save();
}

void ContactsTab::setIncludeSubfolders(bool checked)
{
    m_config->setContactsUseSubfolders(checked);
    m_config->save();
}

void ContactsTab::showFolderPath(const QString &path)
{
    m_outlookFolderEdit->setText(path);
    m_outlookFolderEdit->setToolTip(path);
    // setText() puts the cursor at the end, which would show the tail of a path wider than the
    // field. Position 0 shows its beginning, and the tooltip holds the whole path.
    m_outlookFolderEdit->setCursorPosition(0);
}

ContactsTabInterface *createContactsTab(const BrandingInterface *brand, const RefreshState *refreshState,
                                        ClientConfig *config, QWidget *parent)
{
    // The caller gets a plain pointer; with a parent given, Qt's object tree deletes the tab.
    return new ContactsTab(brand, refreshState, config, parent);
}
