#pragma once

#include "dovaris/DVRequestStatus.h"
#include "dovaris/DVUserProfile.h"

#include "components/accountchecks/BackgroundCheck.h"

#include <QObject>

#include <memory>
#include <utility>

namespace Nembrik {
class DVMediaRequestManager;
}

/// Fetches the user's profile in the background and hands it on; an access-denied answer asks
/// for a logout.
class ProfileChecker : public QObject
{
    Q_OBJECT
public:
    explicit ProfileChecker(std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                            QObject *parent = nullptr);
    /// Waits for a running request before the request manager goes.
    ~ProfileChecker() override;

public slots:
    /// Starts a check unless one runs (then dropped, not queued).
    void performRequest();
    void onProfileCheckCompleted(Nembrik::DVRequestStatus requestStatus, Nembrik::DVUserProfile profile);

signals:
    void profileChanged(Nembrik::DVUserProfile profile);
    void logoutRequest();

private:
    using Result = std::pair<Nembrik::DVRequestStatus, Nembrik::DVUserProfile>;

    std::unique_ptr<Nembrik::DVMediaRequestManager> m_requestManager;
    BackgroundCheck<Result> m_check;
};
