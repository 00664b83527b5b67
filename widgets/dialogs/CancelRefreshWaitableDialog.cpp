/*
 * Runs a Yes/No question and, after a Yes during a refresh, emits the cancel request and holds the
 * caller in a busy box until the refresh state signals completion. The brand and the refresh state
 * are borrowed, so both must outlive the dialog.
 */
#include "widgets/dialogs/CancelRefreshWaitableDialog.h"

#include "app/common/BrandingInterface.h"
#include "components/refreshcontroller/RefreshState.h"
#include "utils/Logging.h"
#include "widgets/dialogs/ProgressDialog.h"

#include <QPushButton>

CancelRefreshWaitableDialog::CancelRefreshWaitableDialog(const BrandingInterface *brand,
                                                         const QString &text,
                                                         const RefreshState &refreshState,
                                                         QWidget *parent)
    : QMessageBox(parent), m_brand(brand), m_refreshState(refreshState)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(brand->getApplicationName());
    setIcon(QMessageBox::Question);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowIcon(QIcon(brand->getAppIconPixmap()));
    setText(text);
    m_yesButton = addButton(tr("Yes"), QMessageBox::AcceptRole);
    m_yesButton->setObjectName("m_yesButton");
    m_noButton = addButton(tr("No"), QMessageBox::RejectRole);
    m_noButton->setObjectName("m_noButton");
}

int CancelRefreshWaitableDialog::exec()
{
    const int result = QMessageBox::exec();
    // Both buttons are custom ones, so the answer is taken from clickedButton() and not from the
    // result value.
    m_cancelAccepted = clickedButton() == m_yesButton;
    LOG(INFO) << "User " << (m_cancelAccepted ? "accepted " : "refused ") << "to cancel refresh";
    // The refresh may have ended while the question was open; then no request is sent, though the
    // answer still counts as accepted.
    if (!m_cancelAccepted || !m_refreshState.isRefreshing())
        return result;

    ProgressDialog busy(parentWidget());
    busy.setLabelText(tr("Cancelling update, please wait..."));
    busy.setWindowIcon(QIcon(m_brand->getAppIconPixmap()));
    // Must come before the request is emitted: a refresh that completes before a later connection
    // would leave the box waiting for a signal already sent.
    connect(&m_refreshState, &RefreshState::refreshCompleted, &busy, &QWidget::close);
    LOG(INFO) << "Waiting refresh to complete...";
    emit refreshCancelRequest();
    // A receiver may end the pass before the box runs; the box could then never close.
    if (m_refreshState.isRefreshing())
        busy.exec();
    LOG(INFO) << "Refresh completed";
    return result;
}
