/*
 * Shows Outlook's contact folders as a tree and hands back the path of the chosen one. Each show
 * queues a load, which fetches the list behind a busy box and then builds the items recursively.
 * An item's tooltip doubles as the store for its folder path, and a data role marks the roots,
 * which keep the OK button disabled. The caller reads getSelectedFolder after the dialog has been
 * accepted, while the dialog object still exists.
 */
#include "components/outlook/OutlookPickerDialog.h"

#include "app/common/BrandingInterface.h"
#include "components/outlook/BusyTask.h"
#include "components/outlook/OutlookConnector.h"
#include "utils/Logging.h"
#include "widgets/dialogs/MsgBox.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTreeWidget>
#include <QVBoxLayout>

using FolderList = std::vector<std::unique_ptr<OutlookFolder>>;

OutlookPickerDialog::OutlookPickerDialog(const BrandingInterface *brand, QWidget *parent)
    : QDialog(parent), m_brand(brand)
{
    setObjectName(QStringLiteral("OutlookPickerDialog"));
    resize(400, 300);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    m_warningLabel = new QLabel(tr("Warning"), this);
    m_warningLabel->setObjectName(QStringLiteral("m_warningLabel"));
    layout->addWidget(m_warningLabel);
    m_foldersTreeWidget = new QTreeWidget(this);
    m_foldersTreeWidget->setObjectName(QStringLiteral("m_foldersTreeWidget"));
    m_foldersTreeWidget->setHeaderHidden(true);
    layout->addWidget(m_foldersTreeWidget);
    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("m_cancelButton"));
    m_okButton = new QPushButton(tr("Ok"), this);
    m_okButton->setObjectName(QStringLiteral("m_okButton"));
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okButton);
    layout->addLayout(buttons);

    setWindowFlags((windowFlags() & ~(Qt::WindowContextHelpButtonHint | Qt::WindowMaximizeButtonHint))
                   | Qt::CustomizeWindowHint);
    if (m_brand) {
        setWindowIcon(QIcon(m_brand->getAppIconPixmap()));
        setWindowTitle(m_brand->getApplicationName());
    }
    m_warningLabel->setText(QStringLiteral("<b>") + tr("NOTE:") + QStringLiteral("</b> ")
                            + tr("Please restart Outlook in order to apply any change"));

    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_foldersTreeWidget, &QTreeWidget::itemSelectionChanged, this, &OutlookPickerDialog::updateOkButton);
    // Queued so that loadFolders runs from the event loop after showEvent has returned; a direct
    // call would start the busy box and its wait while the dialog is still being shown.
    connect(this, &OutlookPickerDialog::showDialog, this, &OutlookPickerDialog::loadFolders, Qt::QueuedConnection);
    // Nothing is selected yet; from here on updateOkButton decides at each selection change.
    m_okButton->setEnabled(false);
}

void OutlookPickerDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    emit showDialog();
}

void OutlookPickerDialog::loadFolders()
{
    // Removes the items of an earlier show, which would otherwise be listed twice.
    m_foldersTreeWidget->clear();
    // The list travels through a shared pointer: QFuture needs a copyable result.
    const auto folders = runBehindBusyBox<std::shared_ptr<FolderList>>(this, tr("Loading..."), [] {
        // Captures nothing and touches no widget; the tree is filled only after the call has
        // returned.
        return std::make_shared<FolderList>(OutlookConnector::getContactFolders());
    });
    // getContactFolders reports a failure as an empty list, so an empty list is shown as a
    // connection error too.
    if (!folders || folders->empty()) {
        ErrorMessageBox box(m_brand, tr("Error connecting to Outlook. Please try again and consider to restart Outlook"),
                            tr("Ok"), this);
        box.exec();
        reject();
        return;
    }
    for (const std::unique_ptr<OutlookFolder> &folder : *folders)
        addFolder(*folder, nullptr);
    // Must follow the filling, since it expands just the items that exist at that moment.
    m_foldersTreeWidget->expandAll();
}

void OutlookPickerDialog::addFolder(const OutlookFolder &folder, QTreeWidgetItem *parentItem)
{
    // The constructor taking a parent inserts the item at once and gives the tree ownership;
    // setItemWidget below needs an item that is already in the tree.
    QTreeWidgetItem *item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(m_foldersTreeWidget);
    if (folder.isRoot) {
        item->setData(0, kRootRole, true);
        // An item's own text cannot be partly rich text, so a label draws the bold name and the
        // item's text stays empty.
        m_foldersTreeWidget->setItemWidget(item, 0, new QLabel(QStringLiteral("<b>") + folder.name + QStringLiteral("</b>")));
    } else {
        item->setText(0, folder.name);
    }
    // More than a hint: getSelectedFolder returns this text as the folder path, so it must stay
    // the unaltered path.
    item->setToolTip(0, folder.path);
    for (const std::unique_ptr<OutlookFolder> &subfolder : folder.subfolders)
        addFolder(*subfolder, item);
}

void OutlookPickerDialog::updateOkButton()
{
    const QList<QTreeWidgetItem *> selected = m_foldersTreeWidget->selectedItems();
    // The role's presence counts, not its value: an ordinary item never had it set and yields an
    // invalid QVariant. The size test comes first because first() must not be called on an empty
    // list.
    m_okButton->setEnabled(selected.size() == 1 && !selected.first()->data(0, kRootRole).isValid());
}

QString OutlookPickerDialog::getSelectedFolder() const
{
    const QList<QTreeWidgetItem *> selected = m_foldersTreeWidget->selectedItems();
    // Does not test for a root folder itself; it relies on the disabled OK button for that.
    if (selected.size() == 1)
        return selected.first()->toolTip(0);
    LOG(INFO) << "OutlookPickerDialog::getSelectedFolder" << " no item selected";
    return QString();
}
