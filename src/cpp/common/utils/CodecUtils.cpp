/*
 * Encrypts short texts with AES in GCM mode under a key hashed from a text, and decrypts them
 * again. The sealed form is hex: ciphertext, then the 16-byte tag, then the 16-byte IV, so
 * decryption cuts the IV off the end before it can start. The Base64 pair wraps that hex text, not
 * the raw bytes. Crypto++ exceptions are logged and turned into "", which is also the result for
 * empty input.
 */
#include "utils/CodecUtils.h"

#include "utils/Logging.h"

#include <QByteArray>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/gcm.h>
#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>

namespace Nembrik {

namespace {

constexpr size_t kIvSize = 16;
constexpr size_t kTagSize = 16;
// Two hex digits per byte: the IV takes the last 32 characters of a sealed text.
constexpr size_t kIvHexSize = 2 * kIvSize;

/// SHA-256 of the key text; SecByteBlock zeroes itself when released.
CryptoPP::SecByteBlock deriveKey(const std::string &keyText)
{
    // The 32-byte digest selects AES-256 whatever the length of the key text.
    CryptoPP::SecByteBlock key(CryptoPP::SHA256::DIGESTSIZE);
    CryptoPP::SHA256().CalculateDigest(key, reinterpret_cast<const CryptoPP::byte *>(keyText.data()),
                                       keyText.size());
    return key;
}

bool isHex(const std::string &text)
{
    // Explicit ranges keep the test independent of the locale. An empty text passes, so callers
    // check the length themselves.
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

std::string toHex(const CryptoPP::byte *data, size_t size)
{
    std::string hex;
    // The source pumps everything in its constructor and owns the attached filters, so hex is
    // complete on the next line.
    CryptoPP::StringSource source(data, size, true,
                                  new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), true));
    return hex;
}

/// Decodes hex digits of either case; the caller checks isHex and the even length first.
CryptoPP::SecByteBlock fromHex(const std::string &hex)
{
    std::string bytes;
    CryptoPP::StringSource source(hex, true,
                                  new CryptoPP::HexDecoder(new CryptoPP::StringSink(bytes)));
    CryptoPP::SecByteBlock block(reinterpret_cast<const CryptoPP::byte *>(bytes.data()),
                                 bytes.size());
    // The decoded bytes passed through an ordinary string, which does not clear its memory when
    // freed, so it is wiped once the block holds a copy.
    CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte *>(&bytes[0]), bytes.size());
    return block;
}

} // namespace

std::string CodecUtils::encryptAES(const std::string &keyText, const std::string &plain)
{
    // Empty text stays empty instead of becoming a sealed empty message; decryptAES returns "" for
    // it without logging.
    if (plain.empty())
        return {};
    try {
        CryptoPP::SecByteBlock iv(kIvSize);
        // GCM must not see the same IV twice under one key, and the key here is fixed by its text,
        // so each call draws a new random IV.
        CryptoPP::AutoSeededRandomPool().GenerateBlock(iv, iv.size());
        CryptoPP::SecByteBlock key = deriveKey(keyText);

        CryptoPP::GCM<CryptoPP::AES>::Encryption cipher;
        cipher.SetKeyWithIV(key, key.size(), iv, iv.size());
        std::string sealed;
        CryptoPP::StringSource source(
            plain, true,
            new CryptoPP::AuthenticatedEncryptionFilter(cipher, new CryptoPP::StringSink(sealed),
                                                        false, static_cast<int>(kTagSize)));
        // Five plain bytes give 5 + 16 = 21 sealed bytes, or 42 digits, and the IV adds 32 for a
        // total of 74.
        return toHex(reinterpret_cast<const CryptoPP::byte *>(sealed.data()), sealed.size())
               + toHex(iv, iv.size());
    } catch (const CryptoPP::Exception &e) {
        LOG(ERROR) << "Nembrik::CodecUtils::encryptAES: cannot encrypt data - " << e.what();
    }
    return {};
}

std::string CodecUtils::decryptAES(const std::string &keyText, const std::string &hex)
{
    // Exactly 32 digits would be an IV with nothing sealed before it, hence "<=" rather than "<".
    if (hex.size() <= kIvHexSize) {
        if (!hex.empty())
            LOG(ERROR) << "Nembrik::CodecUtils::decryptAES: encrytped data should have a size at least "
                       << kIvHexSize;
        return {};
    }
    // The Crypto++ hex decoder skips foreign characters, which would shift the IV; refuse them.
    if (!isHex(hex) || hex.size() % 2 != 0) {
        LOG(ERROR) << "Nembrik::CodecUtils::decryptAES: cannot decrypt data - not a hex text";
        return {};
    }
    try {
        // Of 74 digits the first 42 are ciphertext and tag, the last 32 the IV. This split must
        // match the order in which encryptAES joins them.
        const CryptoPP::SecByteBlock sealed = fromHex(hex.substr(0, hex.size() - kIvHexSize));
        const CryptoPP::SecByteBlock iv = fromHex(hex.substr(hex.size() - kIvHexSize));
        CryptoPP::SecByteBlock key = deriveKey(keyText);

        CryptoPP::GCM<CryptoPP::AES>::Decryption cipher;
        cipher.SetKeyWithIV(key, key.size(), iv, iv.size());
        std::string plain;
        // A wrong key or changed data fails the tag check and throws, so control skips the return
        // of plain and the caller gets "".
        CryptoPP::AuthenticatedDecryptionFilter filter(
            cipher, new CryptoPP::StringSink(plain),
            CryptoPP::AuthenticatedDecryptionFilter::DEFAULT_FLAGS
                | CryptoPP::AuthenticatedDecryptionFilter::THROW_EXCEPTION,
            static_cast<int>(kTagSize));
        // The Redirector passes data on without owning the filter. Attaching the filter directly
        // would make the source delete a local object.
        CryptoPP::ArraySource source(sealed, sealed.size(), true,
                                     new CryptoPP::Redirector(filter));
        return plain;
    } catch (const CryptoPP::Exception &e) {
        LOG(ERROR) << "Nembrik::CodecUtils::decryptAES: cannot decrypt data - " << e.what();
    }
    return {};
}

std::string CodecUtils::encryptToBase64(const std::string &plain, const std::string &keyText)
{
    // The argument order is swapped here: this pair takes the text first and the key second,
    // encryptAES and decryptAES the key first. Both are strings, so the compiler accepts a mix-up.
    const std::string hex = encryptAES(keyText, plain);
    if (hex.empty())
        return {};
    return QByteArray::fromStdString(hex).toBase64().toStdString();
}

std::string CodecUtils::decryptFromBase64(const std::string &stored, const std::string &keyText)
{
    if (stored.empty())
        return {};
    // Qt's decoder skips invalid characters by default, so damaged input is left for decryptAES to
    // reject by its length, hex or tag checks.
    return decryptAES(keyText, QByteArray::fromBase64(QByteArray::fromStdString(stored)).toStdString());
}

} // namespace Nembrik
