#pragma once

#include <QWidget>

class BrandingInterface;
class ClientConfig;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RefreshState;

/// The contacts page of the settings panel.
class ContactsTabInterface : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    void refreshCancelRequest();
    void refreshRequest();

public:
    /// Fills the page from the configuration and Outlook's availability.
    virtual void setup() = 0;
};

/// Switches the sync of Outlook contacts on and off, picks the contacts folder and whether its
/// subfolders are included; every change is saved in the configuration at once.
class ContactsTab : public ContactsTabInterface
{
    Q_OBJECT
public:
    /// brand, refreshState and config are borrowed.
    ContactsTab(const BrandingInterface *brand, const RefreshState *refreshState, ClientConfig *config,
                QWidget *parent = nullptr);

    void setup() override;

    void enableContacts(bool checked);
    bool allowIfRefresh();
    bool enableOutlookSync();
    void selectOutlookFolder();
    void setIncludeSubfolders(bool checked);

private:
    void showFolderPath(const QString &path);

    const BrandingInterface *m_brand;
    const RefreshState *m_refreshState;
    ClientConfig *m_config;
    QLabel *m_contactAppUnavailableLabel;
    QCheckBox *m_enableContactsCheckBox;
    QLabel *m_contactsDescriptionLabel;
    QWidget *m_outlookSetupWidget;
    QLabel *m_outlookFolderLabel;
    QLineEdit *m_outlookFolderEdit;
    QPushButton *m_outlookSelectButton;
    QCheckBox *m_outlookSubfolderCheckBox;
};

/// The contacts page; every argument but parent is borrowed.
ContactsTabInterface *createContactsTab(const BrandingInterface *brand, const RefreshState *refreshState,
                                        ClientConfig *config, QWidget *parent);
