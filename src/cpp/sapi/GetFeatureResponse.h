#pragma once

#include "sapi/BaseResponse.h"

#include <string>
#include <vector>

namespace Sapi {

struct Feature
{
    std::string name;
    std::string status;
};

/// {"data":{"features":[{"name":<text>,"status":<text>}, ...]}}. An element without "name" or
/// "status" makes the whole reply unreadable (the features read before it stay in the list).
class GetFeatureResponse : public BaseResponse
{
public:
    bool fromJson(const std::string &json) override;

    std::vector<Feature> getFeatures() const { return m_features; }

private:
    std::vector<Feature> m_features;
};

} // namespace Sapi
