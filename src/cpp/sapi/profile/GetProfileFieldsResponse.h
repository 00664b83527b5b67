#pragma once

#include "sapi/BaseResponse.h"
#include "sapi/profile/ProfileField.h"

#include <string>
#include <vector>

namespace Sapi {

/// {"data":{"profile":{"fields":[{"name":<text>,"editable":<bool>}, ...]}}}. Only a JSON true is
/// editable. An element without "name" or "editable" makes the whole reply unreadable (the
/// fields read before it stay in the list).
class GetProfileFieldsResponse : public BaseResponse
{
public:
    bool fromJson(const std::string &json) override;

    std::vector<ProfileField> getFields() const { return m_fields; }

private:
    std::vector<ProfileField> m_fields;
};

} // namespace Sapi
