/*
 * Runs one request off the main thread for the derived dialogs and turns its status into messages
 * or signals. Buttons made by the two create functions call the virtual press handlers; an accept
 * handler is expected to pass its work to runRequest() and a failed status to
 * handleRequestError(). The main thread stays inside runRequest() until the request has ended, so
 * the request may capture the dialog.
 */
#include "widgets/dialogs/RequestDialog.h"

#include "app/common/BrandingInterface.h"
#include "dovaris/DVMediaRequestManager.h"
#include "utils/Logging.h"
#include "widgets/dialogs/MsgBox.h"
#include "widgets/dialogs/ProgressDialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QPushButton>
#include <QtConcurrent>

using Nembrik::DVRequestStatus;

RequestDialog::RequestDialog(const BrandingInterface *brand, ClientConfig *config,
                             std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                             QWidget *parent)
    : RaiseDialog(parent), m_brand(brand), m_config(config), m_requestManager(std::move(requestManager))
{
    // Starts from the flags RaiseDialog has already set, so only the close button is taken away.
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(brand->getLogoPixmap().scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
}

// Defined here because the header only forward-declares the request manager, and unique_ptr needs
// the full type to delete it.
RequestDialog::~RequestDialog() = default;

QPushButton *RequestDialog::createDefaultButton(QDialogButtonBox *box, const QString &text)
{
    if (!box)
        return nullptr;
    auto *button = new QPushButton(text, box);
    button->setObjectName("m_defaultButton");
    box->addButton(button, QDialogButtonBox::AcceptRole);
    connect(button, &QPushButton::clicked, this, &RequestDialog::acceptButtonPressed);
    return button;
}

QPushButton *RequestDialog::createNoDefaultButton(QDialogButtonBox *box, const QString &text)
{
    if (!box)
        return nullptr;
    auto *button = new QPushButton(text, box);
    button->setObjectName("m_noDefaultButton");
    box->addButton(button, QDialogButtonBox::RejectRole);
    connect(button, &QPushButton::clicked, this, &RequestDialog::cancelButtonPressed);
    return button;
}

void RequestDialog::showErrorMessage(const QString &text)
{
    ErrorMessageBox box(m_brand, text, tr("Ok"), this);
    box.exec();
}

void RequestDialog::handleRequestError(DVRequestStatus status)
{
    // Stored first, so that directly connected receivers of logoutRequest() already see the new
    // status.
    m_lastStatus = status;
    if (status == DVRequestStatus::AccessDenied) {
        emit logoutRequest();
        reject();
    } else if (status == DVRequestStatus::NetworkError) {
        showErrorMessage(tr("Network error\nPlease check your connection"));
    } else {
        showErrorMessage(tr("An error occured\nPlease try again later"));
    }
}

DVRequestStatus RequestDialog::runRequest(const char *logText, std::function<DVRequestStatus()> request,
                                          Wait wait)
{
    LOG(INFO) << logText;
    ProgressDialog busy(this);
    busy.setLabelText(tr("Please wait..."));
    // The request starts on a pool thread, so it must not touch widgets or wait for the main
    // thread, which may be blocked below.
    QFuture<DVRequestStatus> future = QtConcurrent::run(std::move(request));
    if (wait == Wait::ModalBusyBox) {
        QFutureWatcher<DVRequestStatus> watcher;
        // The watcher reports through the main thread's event loop, so a request that ends after
        // the check below still closes the running box.
        connect(&watcher, &QFutureWatcherBase::finished, &busy, &QWidget::close);
        watcher.setFuture(future);
        // The watcher may have finished before its connection was made.
        if (!future.isFinished())
            busy.exec();
    } else {
        busy.open();
        // open() returns before the box is painted; without this pass over the events it could
        // stay blank while the thread blocks.
        if (wait == Wait::DrawThenBlock)
            QCoreApplication::processEvents();
        future.waitForFinished();
    }
    busy.close();
    return future.result();
}

void RequestDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    RaiseDialog::keyPressEvent(event);
}
