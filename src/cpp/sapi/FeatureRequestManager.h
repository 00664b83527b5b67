#pragma once

#include "dovaris/DVRequestStatus.h"
#include "sapi/GetFeatureResponse.h"

#include <memory>
#include <vector>

namespace Nembrik {
class DVMediaRequestManager;
}

namespace Sapi {

/// Asks the server which optional features are switched on for the user ("/sapi/features").
class FeatureRequestManager
{
public:
    /// Takes the request manager over.
    explicit FeatureRequestManager(std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager);
    virtual ~FeatureRequestManager();

    /// The features in reply order (emptied first, also on failure): InvalidResponse for a reply
    /// that is neither a feature list nor an error object, GenericError for an error object;
    /// transport and session failures as the request manager's GET gives them.
    Nembrik::DVRequestStatus getFeatures(std::vector<Feature> &features);

private:
    std::unique_ptr<Nembrik::DVMediaRequestManager> m_requestManager;
};

} // namespace Sapi
