#pragma once

// Minimal version: the root-folder request made after a login.

#include "dovaris/DVRequestStatus.h"

#include <memory>

namespace Nembrik {
class DVMediaRequestManager;
}

class FolderUtils
{
public:
    /// Takes the request manager over.
    explicit FolderUtils(std::unique_ptr<Nembrik::DVMediaRequestManager> requestManager);
    ~FolderUtils();

    /// Asks the server for the account's root folder; the guid is not kept.
    Nembrik::DVRequestStatus createFolders();

private:
    std::unique_ptr<Nembrik::DVMediaRequestManager> m_requestManager;
};
