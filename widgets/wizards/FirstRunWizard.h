#pragma once

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class BrandingInterface;
class ClientConfig;
class FileSystemRootFolderManager;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTreeView;

namespace Sync {
class LocalScanner;
}

/*
 * The first run of a new user: a welcome page, the choice of the root folder (created when the
 * page is left) and, when the new root folder is empty and the account has more than one valid
 * remote folder, the choice of the folders to sync. It cannot be cancelled.
 */
class FirstRunWizard : public QDialog
{
    Q_OBJECT
public:
    /// brand, config and rootFolderManager are borrowed; remoteFolders are root-relative ("./").
    FirstRunWizard(const BrandingInterface *brand, ClientConfig *config,
                   const std::string &defaultRootFolderPath, const std::vector<std::string> &remoteFolders,
                   FileSystemRootFolderManager *rootFolderManager,
                   std::unique_ptr<Sync::LocalScanner> localScanner, QWidget *parent = nullptr);
    ~FirstRunWizard() override;

    /// The root folder created; empty when none was.
    std::string getRootFolderPath() const { return m_rootFolderPath; }
    /// The local subfolders of the new root folder, or the folders chosen on the last page.
    std::vector<std::string> getSelectedFolders() const { return m_folders; }

public slots:
    void next();
    /// Does nothing: neither Escape nor closing ends the wizard.
    void reject() override {}

private:
    void init(const std::string &defaultRootFolderPath);
    void browse();
    void chooseFolder(const QString &path);
    bool createRootFolderPath(const std::string &path);
    bool prepareSelectiveSyncPage(const std::vector<std::string> &remoteFolders, const std::string &rootPath);
    QString withAppName(QString text) const;
    void showError(const QString &text);

    const BrandingInterface *m_brand;
    ClientConfig *m_config;
    std::string m_rootFolderPath;
    std::vector<std::string> m_remoteFolders;
    FileSystemRootFolderManager *m_rootFolderManager;
    std::vector<std::string> m_folders;
    std::unique_ptr<Sync::LocalScanner> m_localScanner;

    QStackedWidget *m_stackedWidget;
    QLabel *m_chooseFolderImgLabel;
    QLabel *m_chooseFolderTitleLabel;
    QLabel *m_chooseFolderDescLabel;
    QLineEdit *m_chooseFolderPathEdit;
    QPushButton *m_chooseFolderBrowseButton;
    QLabel *m_selSyncImgLabel;
    QLabel *m_selSyncTitleLabel;
    QLabel *m_selSyncDescLabel;
    QTreeView *m_foldersTreeView;
    QPushButton *m_nextButton;
};
