#pragma once

#include <string>
#include <vector>

/// The result of one remote-changes check.
struct RemoteChangesRequestStatusInfo
{
    enum Status : int {
        Success = 0,
        NetworkError = 1,
        ServerError = 2,
        InvalidCredentials = 3,
        InvalidRequest = 4,
        OtherError = 6,
        TermsNotAccepted = 7,
        NoResult = 8, // a fresh record; never the result of a check
    };

    int status = NoResult;
    std::vector<std::string> changedSources; // content sources with pending changes
    std::vector<std::string> changedPaths;   // local paths of folders whose shared link changed
    bool gracePeriodChanged = false;
    bool profileChanged = false;
    bool featureChanged = false;
};
