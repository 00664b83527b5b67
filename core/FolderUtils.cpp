/*
 * Asks the server for the root folder through a request manager the object owns, which must not be
 * null, and returns the status unchanged.
 */
#include "core/FolderUtils.h"

#include "dovaris/DVMediaRequestManager.h"
#include "utils/Logging.h"

using Nembrik::DVRequestStatus;

FolderUtils::FolderUtils(std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager)
    : m_requestManager(std::move(requestManager))
{
}

// Defined where DVMediaRequestManager is complete, as the unique_ptr member requires.
FolderUtils::~FolderUtils() = default;

DVRequestStatus FolderUtils::createFolders()
{
    std::string guid;
    const DVRequestStatus status = m_requestManager->getRootFolderGuid(guid);
    if (status != DVRequestStatus::Success)
        LOG(ERROR) << "FolderUtils::createFolders: Error retrieving root folder";
    else
        LOG(INFO) << "Root folder setup success";
    return status;
}
