/*
 * Tests the encryption of configuration values with a text key. A stored value is Base64 over
 * upper-case hex digits, and the digits hold the ciphertext, a 16-byte tag and a 16-byte
 * initialization vector in that order. The tests take this form apart with two small Base64
 * helpers to alter single digits and expect an empty result for damaged data. Log output is
 * compared from a remembered offset, because the log keeps growing across tests.
 */
#include "utils/CodecUtils.h"

#include "TestEnvironment.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

using Nembrik::CodecUtils;

namespace {

// With 25 characters this is not an AES key length of 16, 24 or 32 bytes, so the functions must
// accept text of other lengths.
const std::string kKey = "key text+0123456789abcdef";

using TestEnvironment::logSince;

std::string hexOf(const std::string &stored)
{
    return QByteArray::fromBase64(QByteArray::fromStdString(stored)).toStdString();
}

std::string base64Of(const std::string &hex)
{
    return QByteArray::fromStdString(hex).toBase64().toStdString();
}

TEST(CodecUtils, RoundTripsAndHasTheStoredForm)
{
    // The explicit length of 10 keeps the embedded NUL and the text behind it in the value.
    const std::string values[] = {"x", "p\xC3\xA4ssw\xC3\xB6rd \xE2\x82\xAC", std::string(1000, 'z'),
                                  std::string("nul\0inside", 10)};
    for (const std::string &plain : values) {
        const std::string stored = CodecUtils::encryptToBase64(plain, kKey);
        EXPECT_EQ(CodecUtils::decryptFromBase64(stored, kKey), plain);
        const std::string hex = hexOf(stored);
        // Two digits per byte of text and tag, then 32 digits for the vector: the one-letter value
        // gives 2 * (1 + 16) + 32 = 66.
        EXPECT_EQ(hex.size(), 2 * (plain.size() + 16) + 32);
        EXPECT_TRUE(std::none_of(hex.begin(), hex.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); }));
        EXPECT_EQ(CodecUtils::decryptAES(kKey, CodecUtils::encryptAES(kKey, plain)), plain);
    }
    // An empty value is passed through as empty and gets neither tag nor vector, while an empty
    // key is accepted.
    EXPECT_EQ(CodecUtils::encryptToBase64("", kKey), "");
    EXPECT_EQ(CodecUtils::encryptAES(kKey, ""), "");
    EXPECT_EQ(CodecUtils::decryptFromBase64(CodecUtils::encryptToBase64("v", ""), ""), "v");
}

// Values as configurations hold them: stored before, they must read back after any change of the
// cipher's implementation.
TEST(CodecUtils, ReadsStoredValues)
{
    struct Row { const char *stored; const char *plain; };
    // These strings must stay as they are; replacing them with newly encrypted ones would let an
    // incompatible format change pass.
    const Row rows[] = {
        {"MzlDMDMwMUZBQTgzQUQyMjVFQjkyN0Q4NjBDNDQ5RDBDRUFBOTVFRkY5MENBMUZDQzc3QUJGQTg1MDVGMEQ3NjIwQTVDRDIxOUZDM0U4RDVERENDQTU3QUY0M0Y=",
         "TopSecretValue"},
        {"NUEzNEIxMEVDMjQ1MDlBMTVCMkNCNDg2OTUwQUQzQUM2Njg1NkRGMjFCNDM3MzU1RTFFODM3MTlGRDM0OEY0NTU3MTNCRjU5Q0U5Njk4RkUxMTBEOTJDOTc0OUY=",
         "p\xC3\xA4ssw\xC3\xB6rd \xE2\x82\xAC"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(CodecUtils::decryptFromBase64(row.stored, kKey), row.plain) << row.plain;
}

TEST(CodecUtils, EachEncryptionDrawsANewVector)
{
    const std::string a = CodecUtils::encryptToBase64("same", kKey);
    const std::string b = CodecUtils::encryptToBase64("same", kKey);
    EXPECT_NE(a, b);
    // The last 32 digits are compared on their own to show that the vectors differ, not merely the
    // ciphertext.
    EXPECT_NE(hexOf(a).substr(hexOf(a).size() - 32), hexOf(b).substr(hexOf(b).size() - 32));
}

TEST(CodecUtils, LowerCaseHexDecrypts)
{
    std::string hex = CodecUtils::encryptAES(kKey, "secret");
    // Digits are written in upper case, but reading must accept both cases.
    std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    EXPECT_EQ(CodecUtils::decryptAES(kKey, hex), "secret");
}

TEST(CodecUtils, RejectsAlteredOrForeignDataWithoutShowingIt)
{
    const std::string plain = "TopSecretValue";
    // The 14 characters give 92 digits: 0 to 27 are ciphertext, 28 to 59 the tag and 60 to 91 the
    // vector.
    const std::string hex = CodecUtils::encryptAES(kKey, plain);
    std::string flippedTag = hex;
    // Index 92 - 33 = 59 is the last digit of the tag. The choice between two digits guarantees a
    // real change whatever stood there.
    flippedTag[hex.size() - 33] = flippedTag[hex.size() - 33] == 'A' ? 'B' : 'A';
    std::string flippedCipher = hex;
    flippedCipher[0] = flippedCipher[0] == '0' ? '1' : '0';
    std::string flippedIv = hex;
    flippedIv.back() = flippedIv.back() == '0' ? '1' : '0';
    const std::string swapped = hex.substr(hex.size() - 32) + hex.substr(0, hex.size() - 32);
    std::string notHex = hex;
    // G is the first letter that is no hex digit; the length stays right, so only the digit check
    // can object.
    notHex[4] = 'G';

    struct Row { const char *what; std::string stored; std::string key; };
    // The last row has 10 + 32 = 42 digits, enough to pass the length check, but its 5 bytes
    // before the vector cannot hold a 16-byte tag.
    const Row rows[] = {
        {"wrong key", base64Of(hex), kKey + "x"},
        {"flipped tag digit", base64Of(flippedTag), kKey},
        {"flipped ciphertext digit", base64Of(flippedCipher), kKey},
        {"flipped vector digit", base64Of(flippedIv), kKey},
        {"swapped halves", base64Of(swapped), kKey},
        {"not hex", base64Of(notHex), kKey},
        {"ciphertext shorter than the tag", base64Of(hex.substr(0, 10) + hex.substr(hex.size() - 32)), kKey},
    };
    for (const Row &row : rows) {
        // Taken anew for each row, so a message logged for an earlier row cannot satisfy this one.
        const size_t offset = TestEnvironment::readLog().size();
        EXPECT_EQ(CodecUtils::decryptFromBase64(row.stored, row.key), "") << row.what;
        const std::string log = logSince(offset);
        EXPECT_NE(log.find("Nembrik::CodecUtils::decryptAES: cannot decrypt data - "), std::string::npos) << row.what;
        // A failed decryption must put neither the plain text nor the key into the log.
        EXPECT_EQ(log.find(plain), std::string::npos) << row.what;
        EXPECT_EQ(log.find(kKey), std::string::npos) << row.what;
    }
}

TEST(CodecUtils, TooShortDataLogsTheSizeLineAndEmptyDataNothing)
{
    size_t offset = TestEnvironment::readLog().size();
    // 32 digits are only as long as a vector, with nothing left to decrypt, so they are already
    // refused as too short.
    EXPECT_EQ(CodecUtils::decryptFromBase64(base64Of(std::string(32, 'A')), kKey), "");
    EXPECT_NE(logSince(offset).find("Nembrik::CodecUtils::decryptAES: encrytped data should have a size at least 32"),
              std::string::npos);

    offset = TestEnvironment::readLog().size();
    // Empty input is an unset value and not an error, hence the silent log.
    EXPECT_EQ(CodecUtils::decryptFromBase64("", kKey), "");
    EXPECT_EQ(CodecUtils::decryptAES(kKey, ""), "");
    EXPECT_EQ(logSince(offset), "");
}

} // namespace
