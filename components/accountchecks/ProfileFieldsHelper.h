#pragma once

// Minimal version: only the e-mail editability question the login window asks. The account
// checks replace this file whole.

#include <memory>

namespace Sapi {
class ProfileRequestManagerInterface;
}

class ProfileFieldsHelper
{
public:
    /// Takes the request manager over.
    explicit ProfileFieldsHelper(std::unique_ptr<Sapi::ProfileRequestManagerInterface> requestManager);
    virtual ~ProfileFieldsHelper();

    /// Asks the server, on the calling thread: NotSupported gives true, any other failure false;
    /// on Success whether a field named exactly "email" is editable.
    bool isEmailEditable();

private:
    std::unique_ptr<Sapi::ProfileRequestManagerInterface> m_requestManager;
};
