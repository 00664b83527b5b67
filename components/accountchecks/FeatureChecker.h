#pragma once

#include "dovaris/DVRequestStatus.h"
#include "sapi/GetFeatureResponse.h"

#include "components/accountchecks/BackgroundCheck.h"

#include <QObject>

#include <memory>
#include <utility>
#include <vector>

namespace Sapi {
class FeatureRequestManager;
}

/// Fetches the server's feature list in the background and hands it on; an access-denied answer
/// asks for a logout.
class FeatureChecker : public QObject
{
    Q_OBJECT
public:
    explicit FeatureChecker(std::unique_ptr<Sapi::FeatureRequestManager> requestManager,
                            QObject *parent = nullptr);
    /// Waits for a running request before the request manager goes.
    ~FeatureChecker() override;

public slots:
    /// Starts a check unless one runs (then dropped, not queued).
    void performRequest();
    void onfeatureCheckCompleted(Nembrik::DVRequestStatus requestStatus, std::vector<Sapi::Feature> feature);

signals:
    void featureChanged(std::vector<Sapi::Feature> features);
    void logoutRequest();

private:
    using Result = std::pair<Nembrik::DVRequestStatus, std::vector<Sapi::Feature>>;

    std::unique_ptr<Sapi::FeatureRequestManager> m_requestManager;
    BackgroundCheck<Result> m_check;
};
