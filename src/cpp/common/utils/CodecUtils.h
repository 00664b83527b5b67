#pragma once

// Authenticated encryption of stored secrets: AES-256-GCM with the SHA-256 of a caller-supplied
// key text as the key, a fresh 16-byte IV per call, a 16-byte tag and no associated data.
//
// Hex form: HEX(ciphertext || tag) followed by HEX(iv) (always the last 32 digits), upper-case;
// 2 * (n + 16) + 32 digits for n plain bytes. Stored form: Base64 of the hex form. The empty
// plain text is stored as "". Every failure gives "" and one Error line that never shows the key
// or a value.

#include <string>

namespace Nembrik {

class CodecUtils
{
public:
    /// Hex form of plain under keyText; "" for an empty plain text or on failure.
    static std::string encryptAES(const std::string &keyText, const std::string &plain);
    /// Plain text of a hex form (either letter case); "" when it is too short, altered, or made
    /// under another key.
    static std::string decryptAES(const std::string &keyText, const std::string &hex);

    /// Base64 of encryptAES(keyText, plain).
    static std::string encryptToBase64(const std::string &plain, const std::string &keyText);
    /// decryptAES(keyText, Base64-decoded stored); "" without a log line for an empty text.
    static std::string decryptFromBase64(const std::string &stored, const std::string &keyText);
};

} // namespace Nembrik
