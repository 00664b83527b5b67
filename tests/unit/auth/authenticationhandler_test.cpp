// The application's result of a login or logout.

#include "core/auth/SapiAuthenticationHandler.h"

#include <gtest/gtest.h>

using KEP::RequestResult;
using Nembrik::DVRequestStatus;

namespace {

// One row of the table. The name becomes the last part of the test name, so it must be unique and
// hold only letters, digits and underscores, as GoogleTest demands.
struct ResultCase
{
    const char *name;
    DVRequestStatus status;
    RequestResult result;
};

class ToRequestResult : public ::testing::TestWithParam<ResultCase>
{
};

} // namespace

TEST_P(ToRequestResult, Maps)
{
    // A static call, so the mapping is tested without building a handler or a connection.
    EXPECT_EQ(KEP::SapiAuthenticationHandler::toRequestResult(GetParam().status), GetParam().result);
}

// The mapping is not reversible: InvalidResponse and NetworkError both give NetworkError, and
// three statuses end in GenericError. A row runs as, for example,
// Statuses/ToRequestResult.Maps/Proxy, which can be used as a filter.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ToRequestResult,
    ::testing::Values(ResultCase{"Success", DVRequestStatus::Success, RequestResult::Success},
                      ResultCase{"AccessDenied", DVRequestStatus::AccessDenied, RequestResult::InvalidCredentials},
                      ResultCase{"InvalidResponse", DVRequestStatus::InvalidResponse, RequestResult::NetworkError},
                      ResultCase{"NetworkError", DVRequestStatus::NetworkError, RequestResult::NetworkError},
                      ResultCase{"NotSupported", DVRequestStatus::NotSupported, RequestResult::NotSupported},
                      ResultCase{"PaymentRequired", DVRequestStatus::PaymentRequired, RequestResult::PaymentRequired},
                      ResultCase{"Forbidden", DVRequestStatus::Forbidden, RequestResult::Forbidden},
                      ResultCase{"Proxy", DVRequestStatus::ProxyAuthenticationRequired,
                                 RequestResult::ProxyAuthenticationRequired},
                      // Neither is the network: maintenance and a bad argument are other failures.
                      ResultCase{"ServiceUnavailable", DVRequestStatus::ServiceUnavailable, RequestResult::GenericError},
                      ResultCase{"InvalidParam", DVRequestStatus::InvalidParam, RequestResult::GenericError},
                      ResultCase{"ServerInternalError", DVRequestStatus::ServerInternalError,
                                 RequestResult::GenericError}),
    [](const auto &info) { return std::string(info.param.name); });

// Pins the numeric values, which code that handles the result as a plain int would see. An
// enumerator inserted ahead of these without a value of its own could shift them, for example
// NetworkError from 5 to 6, and fail here.
TEST(RequestResultNumbers, AreFixed)
{
    EXPECT_EQ(static_cast<int>(RequestResult::NetworkError), 5);
    EXPECT_EQ(static_cast<int>(RequestResult::NotSupported), 7);
    EXPECT_EQ(static_cast<int>(RequestResult::GenericError), 9);
    EXPECT_EQ(static_cast<int>(RequestResult::ProxyAuthenticationRequired), 10);
}
