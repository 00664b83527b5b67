#include "utils/CodecUtils.h"

#include "utils/Logging.h"

#include <QByteArray>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

namespace Nembrik {

namespace {

constexpr size_t kIvSize = 16;
constexpr size_t kTagSize = 16;
constexpr size_t kIvHexSize = 2 * kIvSize;

/// Bytes that are wiped when released: keys and decoded secrets.
class SecretBytes
{
public:
    explicit SecretBytes(size_t size) : m_bytes(size) {}
    ~SecretBytes() { OPENSSL_cleanse(m_bytes.data(), m_bytes.size()); }
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;
    SecretBytes(SecretBytes &&) = default;

    unsigned char *data() { return m_bytes.data(); }
    const unsigned char *data() const { return m_bytes.data(); }
    size_t size() const { return m_bytes.size(); }

private:
    std::vector<unsigned char> m_bytes;
};

/// SHA-256 of the key text.
SecretBytes deriveKey(const std::string &keyText)
{
    SecretBytes key(SHA256_DIGEST_LENGTH);
    SHA256(reinterpret_cast<const unsigned char *>(keyText.data()), keyText.size(), key.data());
    return key;
}

/// Hex digits only (POSIX keeps the class to 0-9, a-f and A-F in every locale).
bool isHex(const std::string &text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

/// Decodes hex digits of either case; the caller checks isHex and the even length first.
SecretBytes fromHex(const std::string &hex, size_t from, size_t digits)
{
    QByteArray decoded = QByteArray::fromHex(QByteArray::fromRawData(hex.data() + from, static_cast<int>(digits)));
    SecretBytes bytes(static_cast<size_t>(decoded.size()));
    std::copy(decoded.cbegin(), decoded.cend(), bytes.data());
    OPENSSL_cleanse(decoded.data(), static_cast<size_t>(decoded.size()));
    return bytes;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

/// A GCM context over the key and IV, for encryption or decryption; null on failure.
CipherContext gcmContext(bool encrypt, const SecretBytes &key, const unsigned char *iv)
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    const int ivLength = static_cast<int>(kIvSize);
    if (!context
        || EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, ivLength, nullptr) != 1
        || EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), iv, -1) != 1)
        return CipherContext(nullptr, &EVP_CIPHER_CTX_free);
    return context;
}

} // namespace

std::string CodecUtils::encryptAES(const std::string &keyText, const std::string &plain)
{
    if (plain.empty())
        return {};
    unsigned char iv[kIvSize];
    if (RAND_bytes(iv, static_cast<int>(kIvSize)) != 1) {
        LOG(ERROR) << "Nembrik::CodecUtils::encryptAES: cannot encrypt data - no random vector";
        return {};
    }
    const SecretBytes key = deriveKey(keyText);
    CipherContext context = gcmContext(true, key, iv);
    std::vector<unsigned char> sealed(plain.size() + kTagSize);
    int length = 0;
    int last = 0;
    if (!context
        || EVP_EncryptUpdate(context.get(), sealed.data(), &length,
                             reinterpret_cast<const unsigned char *>(plain.data()),
                             static_cast<int>(plain.size())) != 1
        || EVP_EncryptFinal_ex(context.get(), sealed.data() + length, &last) != 1
        || static_cast<size_t>(length + last) != plain.size()
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                               sealed.data() + plain.size()) != 1) {
        LOG(ERROR) << "Nembrik::CodecUtils::encryptAES: cannot encrypt data - the cipher failed";
        return {};
    }
    sealed.insert(sealed.end(), iv, iv + kIvSize);
    return QByteArray::fromRawData(reinterpret_cast<const char *>(sealed.data()), static_cast<int>(sealed.size()))
        .toHex()
        .toUpper()
        .toStdString();
}

std::string CodecUtils::decryptAES(const std::string &keyText, const std::string &hex)
{
    if (hex.size() <= kIvHexSize) {
        if (!hex.empty())
            LOG(ERROR) << "Nembrik::CodecUtils::decryptAES: encrytped data should have a size at least "
                       << kIvHexSize;
        return {};
    }
    if (!isHex(hex) || hex.size() % 2 != 0) {
        LOG(ERROR) << "Nembrik::CodecUtils::decryptAES: cannot decrypt data - not a hex text";
        return {};
    }
    const size_t sealedDigits = hex.size() - kIvHexSize;
    if (sealedDigits < 2 * kTagSize) {
        LOG(ERROR) << "Nembrik::CodecUtils::decryptAES: cannot decrypt data - shorter than its tag";
        return {};
    }
    SecretBytes sealed = fromHex(hex, 0, sealedDigits);
    const SecretBytes iv = fromHex(hex, sealedDigits, kIvHexSize);
    const SecretBytes key = deriveKey(keyText);
    const size_t plainSize = sealed.size() - kTagSize;

    CipherContext context = gcmContext(false, key, iv.data());
    SecretBytes plain(plainSize + 1); // never empty, so data() is a valid output
    int length = 0;
    int last = 0;
    const bool opened =
        context
        && EVP_DecryptUpdate(context.get(), plain.data(), &length, sealed.data(),
                             static_cast<int>(plainSize)) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                               sealed.data() + plainSize) == 1
        && EVP_DecryptFinal_ex(context.get(), plain.data() + length, &last) == 1;
    if (!opened) {
        LOG(ERROR) << "Nembrik::CodecUtils::decryptAES: cannot decrypt data - "
                      "the data were altered or made under another key";
        return {};
    }
    return std::string(reinterpret_cast<const char *>(plain.data()), static_cast<size_t>(length + last));
}

std::string CodecUtils::encryptToBase64(const std::string &plain, const std::string &keyText)
{
    const std::string hex = encryptAES(keyText, plain);
    if (hex.empty())
        return {};
    return QByteArray::fromStdString(hex).toBase64().toStdString();
}

std::string CodecUtils::decryptFromBase64(const std::string &stored, const std::string &keyText)
{
    if (stored.empty())
        return {};
    return decryptAES(keyText, QByteArray::fromBase64(QByteArray::fromStdString(stored)).toStdString());
}

} // namespace Nembrik
