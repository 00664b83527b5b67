#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class BrandingInterface;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTreeView;
class RefreshState;
class SelectiveSyncModel;

/// Lets the user choose the remote folders synced to this computer. OK is enabled only while
/// the choice differs from the folders last set; after OK the lists are taken over (once a
/// running sync pass, if any, has been cancelled) and syncFoldersChanged() is emitted.
class SelectiveSyncDialog : public QDialog
{
    Q_OBJECT
public:
    /// brand and refreshState are borrowed.
    SelectiveSyncDialog(const BrandingInterface *brand, const RefreshState &refreshState,
                        QWidget *parent = nullptr);
    ~SelectiveSyncDialog() override;

    void setFolders(const std::string &rootPath, const std::vector<std::string> &enabled,
                    const std::vector<std::string> &disabled, const std::vector<std::string> &invalid);
    std::vector<std::string> getEnabledFolders() const;
    std::vector<std::string> getDisabledFolders() const;

signals:
    void syncFoldersChanged();
    void refreshCancelRequest();

public slots:
    void changed();
    void applyChanges();

private:
    QLabel *m_descriptionLabel;
    QTreeView *m_foldersTreeView;
    QDialogButtonBox *m_buttonBox;
    QStringList m_disabled;
    QStringList m_enabled;
    QStringList m_invalid;
    QStringList m_initialDisabled;
    QStringList m_initialEnabled;
    QStringList m_initialInvalid;
    QPushButton *m_okButton;
    QPushButton *m_cancelButton;
    const BrandingInterface *m_brand;
    const RefreshState &m_refreshState;
    std::unique_ptr<SelectiveSyncModel> m_model;
};
