// The OAuth2 replies and credential data, and id tokens taken apart as they come.

#include "FuzzSupport.h"

#include "base/oauth2/OAuth2Credentials.h"
#include "base/oauth2/OAuth2JsonParser.h"
#include "core/oauth2/OAuth2NonceValidator.h"

using namespace Nembrik;

// Passes one text to each parser in turn without looking at the results, then to a validator that
// has a client id but no key and so must refuse it. The output strings and the status are shared,
// so later calls meet what earlier ones left.
FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input = fuzz::text(data, size);
    ESMPStatus status = ESMP_OK;
    OAuth2JsonParser parser;
    std::string access, refresh, expires, idToken, msisdn, platform, algorithm, keyId, nonce;
    int64_t refreshed = 0;
    parser.parseAccessTokenResponse(input, access, refresh, expires, idToken, status);
    OAuth2Credentials credentials;
    parser.parseOAuth2Credentials(input, credentials);
    parser.parseValidateResponse(input, access, refresh, expires, refreshed, msisdn, platform, status);
    parser.parseIdTokenHeader(input, algorithm, keyId, status);
    parser.parseIdTokenNonce(input, nonce, status);

    // Made anew for each input, so nothing carries over from the run before.
    OAuth2NonceValidator validator;
    validator.setClientId("box-desktop");
    FUZZ_CHECK(!validator.validateIdToken(input)); // no key is set up
    OAuth2NonceValidator::toPem(OAuth2NonceValidator::toBase64(input));
    return 0;
}
