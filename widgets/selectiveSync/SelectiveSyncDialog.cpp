/*
 * Shows the remote folders as a check-box tree and gives back the enabled and disabled lists the
 * user settles on. Each setFolders() call builds a new model, which drops the ticks of an earlier,
 * cancelled edit. Ticks change only that model, and its changed() signal drives the OK button. The
 * lists behind getEnabledFolders() and getDisabledFolders() stay as set until applyChanges()
 * copies the model's lists over them, so Cancel has nothing to undo. Listeners read them when
 * syncFoldersChanged() arrives.
 */
#include "widgets/selectiveSync/SelectiveSyncDialog.h"

#include "app/common/BrandingInterface.h"
#include "components/refreshcontroller/RefreshState.h"
#include "external/utils/Containers.h"
#include "widgets/dialogs/CancelRefreshWaitableDialog.h"
#include "widgets/selectiveSync/SelectiveSyncItemDelegate.h"
#include "widgets/selectiveSync/SelectiveSyncModel.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

QStringList toQStringList(const std::vector<std::string> &paths)
{
    QStringList out;
    for (const std::string &path : paths)
        out << QString::fromStdString(path);
    return out;
}

// Writes UTF-8 because toQStringList() reads UTF-8 through fromStdString(); a valid path with
// non-ASCII letters thus comes back byte for byte.
std::vector<std::string> toVector(const QStringList &paths)
{
    std::vector<std::string> out;
    for (const QString &path : paths)
        out.push_back(path.toUtf8().toStdString());
    return out;
}

} // namespace

SelectiveSyncDialog::SelectiveSyncDialog(const BrandingInterface *brand, const RefreshState &refreshState,
                                         QWidget *parent)
    : QDialog(parent), m_brand(brand), m_refreshState(refreshState)
{
    setObjectName("SelectiveSyncDialog");
    resize(465, 420);
    auto *layout = new QVBoxLayout(this);
    m_descriptionLabel = new QLabel(this);
    m_descriptionLabel->setObjectName("m_descriptionLabel");
    layout->addWidget(m_descriptionLabel);
    m_foldersTreeView = new QTreeView(this);
    m_foldersTreeView->setObjectName("m_foldersTreeView");
    SelectiveSyncItemDelegate::setUpView(m_foldersTreeView);
    layout->addWidget(m_foldersTreeView);
    m_buttonBox = new QDialogButtonBox(Qt::Horizontal, this);
    m_buttonBox->setObjectName("m_buttonBox");
    layout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint)
                   & ~(Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint));
    if (m_brand)
        setWindowIcon(QIcon(m_brand->getAppIconPixmap()));
    // The button box emits accepted() or rejected() according to the role, so the buttons need no
    // connections of their own.
    m_okButton = m_buttonBox->addButton(tr("Ok"), QDialogButtonBox::AcceptRole);
    m_okButton->setObjectName("m_okButton");
    m_cancelButton = m_buttonBox->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    m_cancelButton->setObjectName("m_cancelButton");
    setWindowTitle(tr("Selective Sync"));
    m_descriptionLabel->setText(tr("Only the selected folders will sync to this computer.\n"
                                   "Disabled folders will be removed but still available on cloud"));
    // Slots run in the order they were connected: accept() has already hidden the dialog when
    // applyChanges() starts, which is why that method calls show() when the user turns its
    // question down.
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &SelectiveSyncDialog::applyChanges);
}

SelectiveSyncDialog::~SelectiveSyncDialog()
{
    // The view lets go of the model before the model goes.
    m_foldersTreeView->setModel(nullptr);
}

void SelectiveSyncDialog::setFolders(const std::string &rootPath, const std::vector<std::string> &enabled,
                                     const std::vector<std::string> &disabled,
                                     const std::vector<std::string> &invalid)
{
    m_initialEnabled = m_enabled = toQStringList(enabled);
    m_initialDisabled = m_disabled = toQStringList(disabled);
    m_initialInvalid = m_invalid = toQStringList(invalid);
    auto model = std::make_unique<SelectiveSyncModel>(QString::fromStdString(rootPath), m_enabled,
                                                      m_disabled, m_invalid);
    // setModel() gives the view a new selection model without deleting the old one, so the old one
    // is remembered here and deleted below. On the first call it is null and the delete does
    // nothing.
    QItemSelectionModel *oldSelection = m_foldersTreeView->selectionModel();
    m_foldersTreeView->setModel(model.get());
    m_model = std::move(model); // the previous model goes only now that the view has let go
    m_foldersTreeView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_foldersTreeView->header()->setStretchLastSection(false);
    delete oldSelection;
    m_okButton->setEnabled(false);
    connect(m_model.get(), &SelectiveSyncModel::changed, this, &SelectiveSyncDialog::changed);
}

std::vector<std::string> SelectiveSyncDialog::getEnabledFolders() const { return toVector(m_enabled); }

std::vector<std::string> SelectiveSyncDialog::getDisabledFolders() const { return toVector(m_disabled); }

void SelectiveSyncDialog::changed()
{
    if (!m_model)
        return;
    // Compares with the lists given to setFolders(). The invalid list is left out because the
    // model has no way to change it.
    m_okButton->setEnabled(!(Containers::equal(m_model->getDisabledFolders(), m_initialDisabled)
                             && Containers::equal(m_model->getEnabledFolders(), m_initialEnabled)));
}

void SelectiveSyncDialog::applyChanges()
{
    if (m_refreshState.isRefreshing()) {
        hide();
        // The question hangs on the parent widget, since this dialog is hidden while it is open.
        CancelRefreshWaitableDialog question(
            m_brand,
            tr("An update is currently in progress. You can cancel the update to continue or wait "
               "for the update to finish.\nDo you want to cancel the update?"),
            m_refreshState, parentWidget());
        connect(&question, &CancelRefreshWaitableDialog::refreshCancelRequest, this,
                &SelectiveSyncDialog::refreshCancelRequest);
        question.exec();
        // The model is untouched at this point, so the dialog comes back with the user's ticks and
        // nothing is emitted.
        if (!question.isCancelAccepted()) {
            show();
            return;
        }
    }
    // The lists must be taken over before the signal, because a directly connected slot reads them
    // through the getters while the emit is still running.
    if (m_model) {
        m_disabled = m_model->getDisabledFolders();
        m_enabled = m_model->getEnabledFolders();
    }
    emit syncFoldersChanged();
}
