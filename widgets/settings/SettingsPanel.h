#pragma once

#include "core/auth/RequestResult.h"

#include <QWidget>

#include <functional>
#include <memory>

class BrandingInterface;
class ClientConfig;
class ContactsTabInterface;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class RefreshState;
class SelectiveSyncDialog;
class SelectiveSyncManager;

/// The preferences window: General (root-folder location, account, logout, autostart, selective
/// sync), Contacts (when the brand has the feature) and Advanced (the logs). It never talks to the
/// server: logout runs the action it is given; moving the root folder and starting or cancelling
/// a sync pass are signals to the application controller.
class SettingsPanel : public QWidget
{
    Q_OBJECT
public:
    using LogoutAction = std::function<KEP::RequestResult()>;

    /// brand, refreshState and config are borrowed.
    SettingsPanel(const BrandingInterface *brand, const RefreshState &refreshState, ClientConfig *config,
                  LogoutAction logoutAction, QWidget *parent = nullptr);
    ~SettingsPanel() override;

    /// Fills every control from the configuration and takes the manager over (null: none).
    void loadSettings(std::unique_ptr<SelectiveSyncManager> selectiveSyncManager);
    /// True when no pass runs, or when the user agreed to cancel the running one and it ended.
    bool allowIfRefresh();

signals:
    void loggedOut();
    void refreshCancelRequest();
    void refreshRequest();
    void moveRootFolder(QString destDir);
    void closeProgressDialog();

public slots:
    void rootFolderMoved(bool success);
    void saveSelectiveSyncFolders();
    void logoutButtonPressed();
    void autostartChanged(bool enabled);
    void showSelectiveSyncDialog();
    void showSendLogDialog();
    void tabActivated(int id);
    void showSelectRootFolderDialog();

protected:
    /// The folder chooser; "" when dismissed.
    virtual QString chooseRootFolderLocation();

private:
    void buildForm();
    QString withAppName(QString text) const;
    void showError(const QString &text);
    void refuse(const char *logText, const QString &message);

    const BrandingInterface *m_brand;
    const RefreshState &m_refreshState;
    ClientConfig *m_config;
    LogoutAction m_logoutAction;
    SelectiveSyncDialog *m_selectiveSyncDialog;
    std::unique_ptr<SelectiveSyncManager> m_selectiveSyncManager;
    ContactsTabInterface *m_contactsTab = nullptr;
    QButtonGroup *m_buttonGroup;

    QWidget *m_buttonBackGroundWgt;
    QToolButton *m_generalButton;
    QToolButton *m_contactsButton;
    QToolButton *m_advancedButton;
    QStackedWidget *m_stackedWidget;
    QWidget *m_advancedPage;
    QWidget *m_generalPage;
    QLabel *m_productLabel;
    QLabel *m_productDescLabel;
    QPushButton *m_selectiveSyncButton;
    QLabel *m_moveRootFolderTitleLabel;
    QLabel *m_moveRootFolderDescLabel;
    QLineEdit *m_moveRootFolderPathLineEdit;
    QPushButton *m_moveRootFolderButton;
    QLabel *m_accountLabel;
    QLabel *m_accountName;
    QPushButton *m_logoutButton;
    QCheckBox *m_autoStartCheckBox;
    QLabel *m_autoStartLabel;
    QLabel *m_troubleshootingLabel;
    QLabel *m_sendLogDescriptionLabel;
    QPushButton *m_sendLogsButton;
};
