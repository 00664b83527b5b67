#pragma once

#include "dovaris/DVRequestStatus.h"
#include "widgets/dialogs/RaiseDialog.h"

#include <functional>
#include <memory>

class BrandingInterface;
class ClientConfig;
class QDialogButtonBox;
class QPushButton;

namespace Nembrik {
class DVMediaRequestManager;
}

/// Base of the dialogs that ask one question, send one request when the user agrees and report
/// the outcome. Owns its request manager; the brand and the configuration are borrowed. Escape
/// does nothing; the title bar has no close button.
class RequestDialog : public RaiseDialog
{
    Q_OBJECT
public:
    RequestDialog(const BrandingInterface *brand, ClientConfig *config,
                  std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                  QWidget *parent = nullptr);
    ~RequestDialog() override;

    /// The status of the last request (Success before any, and after a cancel).
    Nembrik::DVRequestStatus getLastRequestStatus() const { return m_lastStatus; }

signals:
    void requestRejected();
    void logoutRequest();

public slots:
    virtual void acceptButtonPressed() = 0;
    virtual void cancelButtonPressed() = 0;

protected:
    /// Stores the status; AccessDenied emits logoutRequest() and rejects the dialog, a network
    /// error and any other failure show a message and leave the dialog open.
    virtual void handleRequestError(Nembrik::DVRequestStatus status);

    /// A push button "m_defaultButton" (accept role, clicks go to acceptButtonPressed); null
    /// when box is null. createNoDefaultButton: "m_noDefaultButton", reject role, cancelButtonPressed.
    QPushButton *createDefaultButton(QDialogButtonBox *box, const QString &text);
    QPushButton *createNoDefaultButton(QDialogButtonBox *box, const QString &text);
    void showErrorMessage(const QString &text);

    enum class Wait {
        ModalBusyBox,    ///< the busy box runs modally until the request ends
        BlockOnFuture,   ///< the busy box is opened, then the main thread blocks on the request
        DrawThenBlock,   ///< as BlockOnFuture, after letting pending events draw the box once
    };
    /// Runs request on the global thread pool under a busy box "Please wait..." and returns its
    /// status. The caller acts on it: Success → its signal and accept(); else handleRequestError.
    Nembrik::DVRequestStatus runRequest(const char *logText,
                                        std::function<Nembrik::DVRequestStatus()> request, Wait wait);

    void setLastRequestStatus(Nembrik::DVRequestStatus status) { m_lastStatus = status; }
    Nembrik::DVMediaRequestManager &requestManager() { return *m_requestManager; }
    const BrandingInterface *brand() const { return m_brand; }
    ClientConfig *config() const { return m_config; }

    void keyPressEvent(QKeyEvent *event) override;

private:
    const BrandingInterface *m_brand;
    ClientConfig *m_config;
    std::unique_ptr<Nembrik::DVMediaRequestManager> m_requestManager;
    Nembrik::DVRequestStatus m_lastStatus = Nembrik::DVRequestStatus::Success;
};
