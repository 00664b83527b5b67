#pragma once

#include <cstdint>
#include <string>

/// The account's current subscription.
struct Subscription {
    std::string plan;
    std::string status;     // e.g. "canceled"
    std::string deleteDate; // as the server sends it; "" when none
};

/// One subscription plan on offer.
struct SubscriptionPlan {
    std::string name;
    int32_t maxLicenses = 0; // 0 when the server gives none
};
