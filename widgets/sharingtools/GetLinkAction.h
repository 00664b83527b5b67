#pragma once

#include "dovaris/DVRequestStatus.h"

#include <QObject>
#include <QString>

#include <memory>

class BrandingInterface;
class ClientConfig;
class FeatureHelper;
class SecureLinkDialog;

namespace KEP {
class CoreUtils;
}
namespace Nembrik {
class DVMediaRequestManager;
}

/// One get-link request for a local item. Ends with getLinkRequestCompleted, or logoutRequest()
/// alone when the server refused the session. An action that is busy (waiting in a nested event
/// loop) must not be deleted: its owner asks isBusy() and replaces an idle action with close()
/// followed by deleteLater().
class GetLinkActionInterface : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /// True while the action waits for the server inside one of its own calls.
    virtual bool isBusy() const { return false; }

signals:
    /// itemName carries the item's local path as given; url is empty when the request failed.
    void getLinkRequestCompleted(Nembrik::DVRequestStatus result, const QString &itemName, const QString &url);
    void logoutRequest();

public slots:
    virtual void close() {}
    virtual void execute() = 0;
};

/// Base of the actions that run one request on the thread pool while the main thread waits.
class PlainGetLinkAction : public GetLinkActionInterface
{
    Q_OBJECT
public:
    PlainGetLinkAction(const QString &path, KEP::CoreUtils *coreUtils,
                       std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager);
    ~PlainGetLinkAction() override;
    bool isBusy() const override { return m_busy; }

public slots:
    void execute() override;

protected:
    /// The server request, on a pool thread: fills url and returns the result.
    virtual Nembrik::DVRequestStatus request(const std::string &path, std::string &url) = 0;

    KEP::CoreUtils *m_coreUtils;
    std::unique_ptr<Nembrik::DVMediaRequestManager> m_requestManager;

private:
    QString m_path;
    bool m_busy = false;
};

/// A shareable link for a file.
class MediaGetLinkAction : public PlainGetLinkAction
{
    Q_OBJECT
public:
    using PlainGetLinkAction::PlainGetLinkAction;

protected:
    Nembrik::DVRequestStatus request(const std::string &path, std::string &url) override;
};

/// A folder link without permissions; its id is written into the folder store.
class FolderGetLinkAction : public PlainGetLinkAction
{
    Q_OBJECT
public:
    using PlainGetLinkAction::PlainGetLinkAction;

protected:
    Nembrik::DVRequestStatus request(const std::string &path, std::string &url) override;
};

/// A folder link whose expiry and password the user sets in the secure-link dialog.
class FolderGetSecureLinkAction : public GetLinkActionInterface
{
    Q_OBJECT
public:
    FolderGetSecureLinkAction(const QString &path, const BrandingInterface *brand, KEP::CoreUtils *coreUtils,
                              ClientConfig *config, std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager);
    ~FolderGetSecureLinkAction() override;
    bool isBusy() const override;
    SecureLinkDialog *dialog() const { return m_dialog.get(); }

public slots:
    void close() override;
    void execute() override;

private:
    KEP::CoreUtils *m_coreUtils;
    std::unique_ptr<SecureLinkDialog> m_dialog;
};

/// A secure folder action when path is an existing folder and the account has "securelinks",
/// a plain folder action for other folders, a media action for a file or a missing path.
std::unique_ptr<GetLinkActionInterface>
createGetLinkAction(const QString &path, const BrandingInterface *brand, KEP::CoreUtils *coreUtils,
                    ClientConfig *config, std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                    const FeatureHelper *featureHelper);
