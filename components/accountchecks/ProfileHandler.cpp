/*
 * Turns each fetched profile into at most one signal. The names are stored first, then the terms
 * flag is looked at, then the e-mail list, where the first status found in a fixed order decides.
 * The last notified address is remembered, so an unchanged profile stays silent.
 */
#include "components/accountchecks/ProfileHandler.h"

#include "app/common/BrandingInterface.h"
#include "components/accountchecks/ProfileFieldsHelper.h"
#include "core/ClientConfig.h"
#include "utils/Logging.h"

#include <algorithm>

using Nembrik::UserEmailInfo;

namespace {

enum EmailStatus : int32_t { Valid = 0, NotYetValidated = 1, Validating = 2 };

// The pointer leads into the given vector, so it is valid only while that list lives unchanged;
// null means no entry has the status.
const UserEmailInfo *firstWithStatus(const std::vector<UserEmailInfo> &emails, int32_t status)
{
    const auto it = std::find_if(emails.begin(), emails.end(),
                                 [status](const UserEmailInfo &email) { return email.status == status; });
    return it == emails.end() ? nullptr : &*it;
}

} // namespace

ProfileHandler::ProfileHandler(const BrandingInterface *brand, ClientConfig *config,
                               std::unique_ptr<ProfileFieldsHelper> fieldsHelper, QObject *parent)
    : QObject(parent)
    , m_brand(brand)
    , m_config(config)
    , m_fieldsHelper(std::move(fieldsHelper))
{
}

ProfileHandler::~ProfileHandler() = default;

void ProfileHandler::resetNotifiedEmail()
{
    m_lastNotifiedEmail = UserEmailInfo();
}

bool ProfileHandler::notifyIfChanged(const UserEmailInfo &email, const char *statusText)
{
    // Status and address both count: the same address going from 1 to 2 is notified again.
    if (email.status == m_lastNotifiedEmail.status && email.address == m_lastNotifiedEmail.address)
        return false;
    LOG(INFO) << "Notifying email validation status: " << statusText;
    m_lastNotifiedEmail = email;
    return true;
}

void ProfileHandler::profileChanged(Nembrik::DVUserProfile profile)
{
    m_config->setUserFirstName(profile.firstName);
    m_config->setUserLastName(profile.lastName);

    if (!profile.acceptedTermsAndConditions) {
        LOG(INFO) << "Terms and conditions not accepted";
        emit termsNotAccepted();
        return;
    }
    if (!m_brand->isEmailMandatory() && !m_brand->isEmailCheckEnabled())
        return;
    // This is a blocking server request on the calling thread, so the brand's settings are tested
    // before it.
    if (!m_fieldsHelper || !m_fieldsHelper->isEmailEditable())
        return;

    // An address being validated wins over an unvalidated one, and that over a valid one: with
    // statuses 0, 1 and 2 in the list only the entry with 2 is notified.
    if (const UserEmailInfo *email = firstWithStatus(profile.emails, Validating)) {
        if (notifyIfChanged(*email, "validating"))
            emit emailPendingValidation(QString::fromStdString(email->address));
        return;
    }
    if (const UserEmailInfo *email = firstWithStatus(profile.emails, NotYetValidated)) {
        if (notifyIfChanged(*email, "not yet validated"))
            emit emailNotYetValidated(QString::fromStdString(email->address));
        return;
    }
    if (const UserEmailInfo *email = firstWithStatus(profile.emails, Valid)) {
        if (notifyIfChanged(*email, "valid"))
            emit emailValid(QString::fromStdString(email->address));
        return;
    }
    LOG(INFO) << "Notifying email validation status: missing";
    m_lastNotifiedEmail = UserEmailInfo();
    emit emailMissing();
}
