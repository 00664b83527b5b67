#pragma once

#include <QDialog>

class BrandingInterface;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
struct OutlookFolder;

/// Lets the user choose a contacts folder of Outlook. The folders are read each time the dialog
/// is shown; the stores' root folders are listed bold and cannot be chosen.
class OutlookPickerDialog : public QDialog
{
    Q_OBJECT
public:
    /// Data role marking the item of a store's root folder.
    static constexpr int kRootRole = Qt::UserRole + 1;

    OutlookPickerDialog(const BrandingInterface *brand, QWidget *parent = nullptr);

    /// The FolderPath of the selected folder, or "".
    QString getSelectedFolder() const;

signals:
    void showDialog();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void loadFolders();
    void addFolder(const OutlookFolder &folder, QTreeWidgetItem *parentItem);
    void updateOkButton();

    const BrandingInterface *m_brand;
    QLabel *m_warningLabel;
    QTreeWidget *m_foldersTreeWidget;
    QPushButton *m_cancelButton;
    QPushButton *m_okButton;
};
