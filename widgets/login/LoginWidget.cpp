/*
 * Carries out the login sequence shared by the form and the web window, which supply server,
 * credentials and message display through virtual functions. performOnlineLogin() puts the server
 * into the configuration and makes the login call; failure restores the old settings, success
 * stores the profile and starts postLoginAction(). That function checks terms, email address and
 * subscriptions, creates and scans the folders, and accepts the dialog last. The first step to
 * fail ends the sequence and the session is logged out. The shared configuration must be up to
 * date before the steps run, since their request managers and scanner are built from it.
 */
#include "widgets/login/LoginWidget.h"

#include "app/common/BrandingInterface.h"
#include "components/accountchecks/ProfileFieldsHelper.h"
#include "core/ClientConfig.h"
#include "core/CoreFactory.h"
#include "core/CoreUtils.h"
#include "dovaris/RootRelativePaths.h"
#include "core/auth/AuthenticationRequestHandler.h"
#include "dovaris/DVMediaRequestManager.h"
#include "sync/scan/PathReconstruction.h"
#include "sync/scan/RemoteScanner.h"
#include "utils/Logging.h"
#include "widgets/dialogs/ProgressDialog.h"
#include "widgets/dialogs/ProxyAuthDialog.h"
#include "widgets/emailValidation/AddEmailDialog.h"
#include "widgets/termsAndConditions/TermsAndConditionsDialog.h"

#include <QFutureWatcher>
#include <QIcon>
#include <QtConcurrent>

using KEP::RequestResult;
using Nembrik::DVRequestStatus;

namespace {

// Serves as the top folder while paths are rebuilt and is taken off again afterwards, so
// getRemoteItemPath() and toRelativePath() must be given the same name.
const char *const kFakeRoot = "fakeRootFolder";

// The texts are functions rather than constants so that tr() runs at the time of use, when the
// translators are installed, and not during static initialization.
QString loginProgressText() { return LoginWidget::tr("Login in progress, please wait..."); }
QString accessDeniedText() { return LoginWidget::tr("Authentication failed\nPlease check your username and password"); }
QString forbiddenText()
{
    return LoginWidget::tr("Your account is not currently authorized to access the service\n"
                           "Please contact the Customer Support");
}
QString networkErrorText() { return LoginWidget::tr("Network error\nPlease check your connection"); }
QString genericErrorText() { return LoginWidget::tr("An error occured\nPlease try again later"); }

} // namespace

LoginWidget::LoginWidget(const BrandingInterface *brand, KEP::AuthenticationRequestHandler *handler,
                         ClientConfig *config,
                         std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                         std::unique_ptr<ProfileFieldsHelper> fieldsHelper, QWidget *parent)
    : RaiseDialog(parent), m_brand(brand), m_handler(handler), m_config(config),
      m_requestManager(std::move(requestManager)), m_fieldsHelper(std::move(fieldsHelper))
{
    setWindowTitle(" ");
    // Adds to the existing flags, since setWindowFlags() replaces the whole set. Qt also hides a
    // visible window on this call, which doesn't matter during construction.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    if (m_brand)
        setWindowIcon(QIcon(m_brand->getAppIconPixmap()));
}

LoginWidget::~LoginWidget() = default;

void LoginWidget::performOnlineLogin()
{
    // All three values are taken before anything is changed, so that a failed attempt can be
    // rolled back. The user name and password are included although this function itself changes
    // only the server.
    const std::string previousUrl = m_config->getSyncUrl();
    const std::string previousUsername = m_config->getUsername();
    const std::string previousPassword = m_config->getPassword();
    const std::string url = serverUrl().toUtf8().toStdString();
    m_config->setSyncUrl(url);
    // Compared as stored, so that "host" and "https://host" are one server.
    const std::string storedUrl = m_config->getSyncUrl();
    const Nembrik::UserCredentials userCredentials = credentials();
    LOG(INFO) << "Performing login to server " << url;

    Nembrik::DVUserProfile profile;
    const RequestResult result = doServerLoginCall(userCredentials, profile);

    if (result != RequestResult::Success) {
        // Nothing of a failed attempt stays configured.
        m_config->setSyncUrl(previousUrl);
        // The rollback is complete before the switch, because its branches may load a new login
        // page or start another attempt, and that attempt records its own previous values.
        m_config->setUsername(previousUsername);
        m_config->setPassword(previousPassword);
    }

    switch (result) {
    case RequestResult::Success: {
        const std::string lastUser = m_config->getLastLoggedInUser();
        // Decides whether this is a different account from last time. The same user id on the same
        // server gives false; no earlier user, another id, or the same id on another server gives
        // true, as ids are compared within one server only.
        m_newUser = lastUser.empty() || storedUrl != previousUrl || lastUser != profile.userId;
        storeUserProfile(profile);
        m_config->save();
        // The step that failed has already passed its status to showRequestStatus(), so all that
        // remains is to end the session.
        if (!postLoginAction(profile))
            logoutAfterFailedStep();
        break;
    }
    case RequestResult::InvalidCredentials:
        showStatus(accessDeniedText());
        break;
    case RequestResult::Forbidden:
        showStatus(forbiddenText());
        break;
    case RequestResult::PaymentRequired:
        showStatus(tr("You are not currently authorized to access the service.\n"
                      "Please contact Customer Support"));
        break;
    case RequestResult::NetworkError:
        showStatus(networkErrorText());
        break;
    // Each accepted dialog starts a whole new attempt, which can end here again if the proxy
    // refuses once more. Cancelling ends the chain without a message.
    case RequestResult::ProxyAuthenticationRequired: {
        ProxyAuthDialog proxyDialog(m_brand, this);
        if (proxyDialog.exec() == QDialog::Accepted) {
            m_config->setProxyUsername(proxyDialog.getUsername());
            m_config->setProxyPassword(proxyDialog.getPassword());
            performOnlineLogin();
        }
        break;
    }
    default:
        showStatus(genericErrorText());
        break;
    }
}

// Makes the blocking login call on a worker thread while a progress dialog keeps the event loop
// running, then returns the result as if it were an ordinary call. The task gets its own copy of
// the credentials but writes straight into the caller's profile.
KEP::RequestResult LoginWidget::doServerLoginCall(const Nembrik::UserCredentials &credentials,
                                                  Nembrik::DVUserProfile &profile)
{
    ProgressDialog progress(this);
    progress.setLabelText(loginProgressText());
    QFutureWatcher<RequestResult> watcher;
    // Connected before setFuture(), so that even a task that ends at once closes the dialog.
    connect(&watcher, &QFutureWatcher<RequestResult>::finished, &progress, &QWidget::close);
    KEP::AuthenticationRequestHandler *handler = m_handler;
    // The profile is read only after the task has finished.
    Nembrik::DVUserProfile *out = &profile;
    watcher.setFuture(QtConcurrent::run([handler, credentials, out]() { return handler->login(credentials, *out); }));
    // finished() is delivered through the event loop, so it cannot be missed before exec runs.
    progress.exec();
    // The dialog can also be closed before the task is done. Waiting here keeps the profile alive
    // until the worker has stopped writing to it, and makes result() available.
    watcher.waitForFinished();
    const RequestResult result = watcher.result();
    LOG(INFO) << "Login ended with result " << static_cast<int>(result);
    return result;
}

// Changes the configuration in memory through its setters; the caller follows with save().
void LoginWidget::storeUserProfile(const Nembrik::DVUserProfile &profile)
{
    m_config->setUpUser(profile.userId);
    m_config->setUserFirstName(profile.firstName);
    m_config->setUserLastName(profile.lastName);
}

// Runs the steps in a fixed order and stops at the first that returns false. The progress dialog
// is passed to the two checks that may open a dialog of their own, so they can take it off the
// screen meanwhile.
bool LoginWidget::postLoginAction(const Nembrik::DVUserProfile &profile)
{
    LOG(INFO) << "Performing post login actions...";
    ProgressDialog progress(this);
    progress.setLabelText(loginProgressText());
    // open() returns at once, unlike exec(), so the steps below run while the dialog is up.
    progress.open();

    // The order differs by login type: email address before terms for a web login, terms before
    // email address for the form. Short-circuiting means a refusal in the first check never leads
    // to the second dialog.
    if (isWebLogin()) {
        if (!emailAddressIsSet(profile, progress) || !termsAndConditionsAreAccepted(profile, progress))
            return false;
    } else {
        if (!termsAndConditionsAreAccepted(profile, progress) || !emailAddressIsSet(profile, progress))
            return false;
    }
    if (!hasSubscriptionPlan()) {
        LOG(ERROR) << "Error while checking subscriptions...";
        return false;
    }
    if (!performFoldersCreation())
        return false;
    if (!performRemoteScan()) {
        LOG(ERROR) << "Error while performing remote folders scan...";
        return false;
    }
    LOG(INFO) << "Post login actions completed with success";
    progress.close();
    // Reached only after every step succeeded. It sets the result to Accepted, which
    // LoginWebView::acceptCredentials() tests before deciding to load another login page.
    QDialog::accept();
    return true;
}

bool LoginWidget::termsAndConditionsAreAccepted(const Nembrik::DVUserProfile &profile,
                                                ProgressDialog &progress)
{
    // Without a brand or an address for the terms there is nothing to show, so the check counts as
    // passed.
    if (!m_brand || m_brand->getTermsUrl().isEmpty()) {
        LOG(INFO) << "Terms and conditions check skipped, terms and condition url is empty";
        return true;
    }
    if (profile.acceptedTermsAndConditions)
        return true;
    // Closed before the question is shown, so that two modal windows don't compete, and reopened
    // only on acceptance because the sequence ends otherwise.
    progress.close();
    LOG(INFO) << "Terms and conditions not yet accepted, ask for acceptance to the user...";
    TermsAndConditionsDialog dialog(m_brand, m_config, newMediaRequestManager(), this);
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() == QDialog::Accepted) {
        progress.open();
        return true;
    }
    // The dialog's last request explains the failure. If that was a success, no message appears,
    // yet the step still fails.
    showRequestStatus(dialog.getLastRequestStatus());
    return false;
}

bool LoginWidget::emailAddressIsSet(const Nembrik::DVUserProfile &profile, ProgressDialog &progress)
{
    if (!m_brand || !m_brand->isEmailMandatory())
        return true;
    // Only the first entry counts: a list whose first address is empty is treated as no address,
    // even if a second one is filled in.
    if (!profile.emails.empty() && !profile.emails.front().address.empty())
        return true;
    // An address that can't be edited can't be asked for, so the login goes on without one.
    if (!m_fieldsHelper || !m_fieldsHelper->isEmailEditable())
        return true;
    LOG(INFO) << "Email address not set, ask user to add it...";
    progress.close();
    AddEmailDialog dialog(m_brand, m_config, newMediaRequestManager(), this);
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() == QDialog::Accepted) {
        progress.open();
        return true;
    }
    showRequestStatus(dialog.getLastRequestStatus());
    return false;
}

// True says that the requests succeeded, not that the user holds a plan: the content of the
// current subscription is not examined.
bool LoginWidget::hasSubscriptionPlan()
{
    std::vector<SubscriptionPlan> plans;
    DVRequestStatus status = m_requestManager->getSubcriptionPlans(plans);
    if (status != DVRequestStatus::Success) {
        LOG(ERROR) << "Error " << status << " while retrieving subscription plans";
        showRequestStatus(status);
        return false;
    }
    // With no plans on offer there is no subscription to look up, and the second request is
    // skipped.
    if (plans.empty())
        return true;
    Subscription subscription;
    status = m_requestManager->getCurrentSubsciption(subscription);
    if (status != DVRequestStatus::Success) {
        LOG(ERROR) << "Error " << status << " while retrieving current subscription";
        showRequestStatus(status);
        return false;
    }
    return true;
}

bool LoginWidget::performFoldersCreation()
{
    LOG(INFO) << "Performing root folder creation";
    // FolderUtils takes ownership of its manager, so it gets a new one and m_requestManager stays
    // with this object.
    KEP::FolderUtils folderUtils(newMediaRequestManager());
    const DVRequestStatus status = folderUtils.createFolders();
    // Can be called for any outcome, because showRequestStatus() stays silent on success.
    showRequestStatus(status);
    if (status != DVRequestStatus::Success) {
        LOG(ERROR) << "Error while creating folders...";
        return false;
    }
    return true;
}

// Collects the relative path of each named remote folder in m_remoteFolders. If the request fails,
// nothing is added to the list.
bool LoginWidget::performRemoteScan()
{
    LOG(INFO) << "Scanning remote folders";
    std::unique_ptr<Sync::RemoteScanner> scanner = newRemoteScanner();
    Sync::SyncItemMultiList<Sync::RemoteSyncItem> folders;
    const DVRequestStatus status = scanner->getFolders(folders);
    if (status == DVRequestStatus::Success) {
        const std::vector<Sync::RemoteSyncItem *> items = folders.getAllItems();
        // Filled completely before any path is built, because a folder may be listed ahead of its
        // parent. The map holds plain pointers into folders, which has to outlive it.
        Sync::PathReconstruction::GuidMap byGuid;
        for (Sync::RemoteSyncItem *item : items)
            byGuid.emplace(item->getGuid(), item);
        const Sync::PathReconstruction::GuidMap noCache;
        for (Sync::RemoteSyncItem *item : items) {
            // An item without a name can't form a path of its own, so it is left out of the result
            // but remains in the map for lookups.
            if (item->getName().empty()) {
                LOG(ERROR) << "Skipping item - name is empty. GUID: " << item->getGuid();
                continue;
            }
            std::string path = item->getPath();
            // A path that came with the item is used as it is; only a missing one is put together
            // from the items in the map.
            if (path.empty())
                path = Sync::PathReconstruction::getRemoteItemPath(*item, byGuid, noCache, kFakeRoot);
            m_remoteFolders.push_back(KEP::toRelativePath(kFakeRoot, path));
        }
    }
    showRequestStatus(status);
    return status == DVRequestStatus::Success;
}

// Turns a request status into a message for the user. Statuses without a text of their own get the
// generic one.
void LoginWidget::showRequestStatus(DVRequestStatus status)
{
    switch (status) {
    case DVRequestStatus::Success:
        return;
    case DVRequestStatus::AccessDenied:
        showStatus(accessDeniedText());
        return;
    case DVRequestStatus::NetworkError:
        showStatus(networkErrorText());
        return;
    case DVRequestStatus::Forbidden:
        showStatus(forbiddenText());
        return;
    default:
        showStatus(genericErrorText());
        return;
    }
}

// Builds a manager from the configuration as it stands at the call, so it works with the settings
// of the login just made. The receiver owns it.
std::unique_ptr<Nembrik::DVMediaRequestManager> LoginWidget::newMediaRequestManager()
{
    return KEP::CoreFactory(*m_config).getMediaRequestManager();
}

std::unique_ptr<Sync::RemoteScanner> LoginWidget::newRemoteScanner()
{
    return KEP::CoreFactory(*m_config).getRemoteScanner();
}

// Ends the session on the server side of a login whose later steps failed. Since the dialog was
// not accepted, the user can try again from the same window.
void LoginWidget::logoutAfterFailedStep()
{
    ProgressDialog progress(this);
    progress.setLabelText(loginProgressText());
    progress.open();
    m_handler->logout();
    progress.close();
}
