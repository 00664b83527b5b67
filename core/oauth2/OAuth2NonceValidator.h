#pragma once

// Checks the id_token of an OAuth2 login: the nonce this login attempt put into its authorization
// URL, the RS256 signature with one of the brand's public keys, and the standard claims (expiry,
// audience, issuer when one is configured).
//
//   OAuth2NonceValidator validator;
//   validator.setup(brand->getIdTokenKeyIds(), brand->getIdTokenPublicKeys());
//   validator.setClientId(brand->getOAuth2ClientId());
//   url += "&nonce=" + validator.getNonce();
//   ... exchange the authorization code ...
//   if (!validator.validateIdToken(idToken)) ... the login fails, the tokens are not taken ...

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <string>

class OAuth2NonceValidator
{
public:
    /// Allowed difference between our clock and the issuer's when the expiry is checked.
    static constexpr int64_t ClockSkewSeconds = 300;

    /// Makes a new random nonce; no keys, no client id.
    OAuth2NonceValidator();

    /// A new random UUID without braces (36 characters).
    QString getNonce() const { return m_nonce; }

    /// Replaces the keys: keyIds[i] names publicKeys[i], the Base64 body of a SubjectPublicKeyInfo.
    /// Lists of different length leave no key at all (Error line).
    void setup(const QStringList &keyIds, const QStringList &publicKeys);
    /// The brand's OAuth2 client id; the token's "aud" must equal it or, as an array, hold it.
    /// Without a client id every token fails.
    void setClientId(const QString &clientId) { m_clientId = clientId.toStdString(); }
    /// The issuer the token's "iss" must equal; empty (the default) does not check "iss".
    void setIssuer(const QString &issuer) { m_issuer = issuer.toStdString(); }

    /// True only when the form, nonce, header, key id, signature and claims all pass; every
    /// failure is one Error line naming the check (never the token).
    bool validateIdToken(const std::string &idToken);

    /// Base64url to standard Base64: "_" -> "/", "-" -> "+", "=" padding for a remainder of 2 or 3.
    static std::string toBase64(std::string part);
    /// The PEM text of a public key body, wrapped at 64 characters.
    static std::string toPem(const std::string &publicKey);

private:
    bool validateNonce(const std::string &payloadPart);
    /// Sets m_keyId.
    bool validateHeader(const std::string &headerPart);
    bool verifySignature(const std::string &headerPart, const std::string &payloadPart,
                         const std::string &signaturePart, const std::string &pem);
    bool validateClaims(const std::string &payloadPart);

    QString m_nonce;
    std::map<std::string, std::string> m_keys; // key id -> PEM
    std::string m_keyId;                       // of the token being checked
    std::string m_clientId;
    std::string m_issuer;
};
