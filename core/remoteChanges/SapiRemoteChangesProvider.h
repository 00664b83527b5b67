#pragma once

#include "core/remoteChanges/RemoteChangesProviderInterface.h"
#include "dovaris/DVRequestStatus.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ClientConfig;

namespace KEP {
class CoreFactory;
}

namespace Nembrik {
class DVMediaRequestManager;
}

/// Tells between sync passes whether the server holds changes for the user (one request for all
/// sources since the last sync), applies the changes of shared-folder links to the folder cache
/// and refreshes the grace-period flag. The progress lives in the configuration: the last sync
/// time (advanced only when no content source changed) and the last folder-links check time.
class SapiRemoteChangesProvider : public RemoteChangesProviderInterface
{
public:
    /// The configuration is borrowed; the request manager is taken over.
    SapiRemoteChangesProvider(ClientConfig &config, std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager,
                              std::vector<std::string> sourceNames, std::string contactSourceName);
    ~SapiRemoteChangesProvider() override;

    RemoteChangesRequestStatusInfo getChanges() override;
    bool checkSubscription(RemoteChangesRequestStatusInfo &info) override;

    void processSourcesWithChanges(const std::vector<std::string> &sources, int64_t serverTime,
                                   RemoteChangesRequestStatusInfo &info);
    void processFolderLinksUpdates(std::vector<std::string> &paths);

    static int convertRequestStatus(Nembrik::DVRequestStatus status);

private:
    ClientConfig &m_config;
    std::unique_ptr<Nembrik::DVMediaRequestManager> m_requestManager;
    std::unique_ptr<KEP::CoreFactory> m_coreFactory; // the item cache, opened on first use
    std::vector<std::string> m_sourceNames;
    std::string m_contactSourceName;
};
