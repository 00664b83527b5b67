#pragma once

#include <memory>

namespace Sapi {
class ProfileRequestManagerInterface;
}

/// Whether the server lets the user change the e-mail address of the profile.
class ProfileFieldsHelper
{
public:
    /// Takes the request manager over.
    explicit ProfileFieldsHelper(std::unique_ptr<Sapi::ProfileRequestManagerInterface> requestManager);
    virtual ~ProfileFieldsHelper();

    /// Asks the server on the calling thread and waits: NotSupported gives true, any other
    /// failure false; on Success whether a field named exactly "email" is editable.
    bool isEmailEditable();

private:
    std::unique_ptr<Sapi::ProfileRequestManagerInterface> m_requestManager;
};
