#pragma once

namespace KEP {

/// What the application shows of a login or logout. The numbers are fixed: the application
/// compares them and carries them in futures.
enum class RequestResult : int {
    Success = 0,
    InvalidCredentials = 1,          // the server refused the credentials
    Forbidden = 2,                   // the account may not use the service
    PaymentRequired = 3,             // the account needs a subscription
    NetworkError = 5,                // the server could not be reached or answered nonsense
    NotSupported = 7,                // the server does not support the request
    GenericError = 9,                // any other failure
    ProxyAuthenticationRequired = 10 // the proxy demands credentials
};

} // namespace KEP
