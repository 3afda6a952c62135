// The payload cryptography, pinned by published vectors and by the OpenSSL
// command-line tool as an independent implementation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/provider.h>

#include "corvalink/payloadcrypto.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads two digits per byte, so "0b1" gives the single byte 0x0b: an odd last digit is dropped,
// and empty text gives no bytes. A pair that does not start with a hex digit makes std::stoul
// throw.
Bytes FromHex(const std::string& hex)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes the high four bits first, in lower case: 0xe9 becomes 'e' (14) and then '9'. Expected
// values are compared as text, so they must be in lower case too.
std::string ToHex(const uint8_t* data, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Takes vectors and arrays of bytes alike, since only data() and size() are used, and hands them
// to the two-argument overload.
template <class Container>
std::string ToHex(const Container& c)
{
    return ToHex(c.data(), c.size());
}

// A wrong length is reported but does not stop the helper: ASSERT_EQ returns without a value and
// cannot be used in a function that returns one. The copy is therefore bounded by the shorter
// length, and missing bytes stay zero.
template <std::size_t N>
std::array<uint8_t, N> ArrayFromHex(const std::string& hex)
{
    const Bytes bytes = FromHex(hex);
    std::array<uint8_t, N> out{};
    EXPECT_EQ(bytes.size(), N);
    std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
    return out;
}

// HMAC-SHA-256 (RFC 4231, test cases 1 and 2)

struct HmacVector {
    const char* name;
    Bytes key;
    std::string message;
    // Lower-case hex, since it is compared as text with the result of ToHex.
    const char* mac;
};

TEST(HmacSha256, MatchesThePublishedVectors)
{
    // The parentheses in Bytes(20, 0x0b) matter: they make twenty bytes of 0x0b, while braces
    // would make the two bytes 20 and 11.
    const HmacVector vectors[] = {
        {"case 1", Bytes(20, 0x0b), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"case 2", Bytes{'J', 'e', 'f', 'e'}, "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    };
    for (const HmacVector& v : vectors) {
        // Declared inside the loop, so the result of one case cannot pass for that of the next.
        std::array<uint8_t, 32> mac{};
        // A view of the characters without the terminating NUL. It owns nothing, so the vector's
        // string has to outlive it.
        const std::span<const uint8_t> message(reinterpret_cast<const uint8_t*>(v.message.data()), v.message.size());
        ASSERT_EQ(HmacSha256(v.key, message, mac), PAYLOAD_CRYPTO_OK) << v.name;
        EXPECT_EQ(ToHex(mac), v.mac) << v.name;
    }
}

// AES-256-CFB128 (NIST SP 800-38A, F.3.17 encryption and F.3.18 decryption)

class NistCfb128Aes256 : public ::testing::Test {
protected:
    // Gtest builds a new fixture object for each test, and the members are const, so no test can
    // change the vector for another.
    const DeviceKey key = ArrayFromHex<32>("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const PayloadIv iv = ArrayFromHex<16>("000102030405060708090a0b0c0d0e0f");
    // Four blocks of 16 bytes. Each literal is one block, and the ciphertext below is laid out the
    // same way.
    const Bytes plain = FromHex(
        "6bc1bee22e409f96e93d7e117393172a"
        "ae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52ef"
        "f69f2445df4f9b17ad2b417be66c3710");
    const Bytes cipher = FromHex(
        "dc7e84bfda79164b7ecd8486985d3860"
        "39ffed143b28b1c832113c6331e5407b"
        "df10132415e54b92a13ed0a8267ae2f9"
        "75a385741ab9cef82031623d55b1e471");
};

TEST_F(NistCfb128Aes256, EncryptsAllFourBlocks)
{
    // Filled with 0xEE so that a byte the call fails to write shows up as "ee" in the comparison.
    Bytes out(plain.size(), 0xEE);
    ASSERT_EQ(EncryptPayloadCfb(key, iv, plain.data(), plain.size(), out.data()), PAYLOAD_CRYPTO_OK);
    EXPECT_EQ(ToHex(out), ToHex(cipher));
}

TEST_F(NistCfb128Aes256, DecryptsAllFourBlocks)
{
    Bytes out(cipher.size(), 0xEE);
    ASSERT_EQ(DecryptPayloadCfb(key, iv, cipher.data(), cipher.size(), out.data()), PAYLOAD_CRYPTO_OK);
    EXPECT_EQ(ToHex(out), ToHex(plain));
}

// In CFB a ciphertext byte depends only on the key, the vector and the plaintext up to that byte,
// so cutting the input short leaves the earlier output as it was. The loop runs from 0 to 64
// inclusive and so covers the empty payload, both sides of each block boundary and the full
// vector.
TEST_F(NistCfb128Aes256, AnyLengthGivesTheSameLengthWithoutPadding)
{
    // Payloads are rarely whole blocks (21, 451, 902 bytes): the first n bytes of the
    // vector's ciphertext are the encryption of its first n plaintext bytes.
    for (std::size_t n = 0; n <= plain.size(); ++n) {
        Bytes out(n + 1, 0xEE);  // one guard byte past the end
        ASSERT_EQ(EncryptPayloadCfb(key, iv, plain.data(), n, out.data()), PAYLOAD_CRYPTO_OK) << n;
        EXPECT_TRUE(std::equal(cipher.begin(), cipher.begin() + n, out.begin())) << n;
        EXPECT_EQ(out[n], 0xEE) << "nothing written past " << n << " bytes";

        // Decrypts into the buffer that still holds the ciphertext of the step before, so the
        // plaintext matches only if the n bytes are really rewritten. The guard byte is checked
        // again because this is a second write.
        ASSERT_EQ(DecryptPayloadCfb(key, iv, cipher.data(), n, out.data()), PAYLOAD_CRYPTO_OK) << n;
        EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + n, out.begin())) << n;
        EXPECT_EQ(out[n], 0xEE);
    }
}

// Decryption is the delicate direction: CFB feeds each ciphertext block into the next one, and in
// place that block is overwritten by its own plaintext. An implementation has to keep it before
// writing.
TEST_F(NistCfb128Aes256, WorksInPlace)
{
    Bytes buffer = plain;
    ASSERT_EQ(EncryptPayloadCfb(key, iv, buffer.data(), buffer.size(), buffer.data()), PAYLOAD_CRYPTO_OK);
    EXPECT_EQ(ToHex(buffer), ToHex(cipher));
    ASSERT_EQ(DecryptPayloadCfb(key, iv, buffer.data(), buffer.size(), buffer.data()), PAYLOAD_CRYPTO_OK);
    EXPECT_EQ(ToHex(buffer), ToHex(plain));
}

TEST_F(NistCfb128Aes256, ANullBufferIsRefusedAndAnEmptyPayloadIsNoWork)
{
    Bytes out(16, 0xEE);
    // A missing input with a length of 16 is an error, and the output is cleared from 0xEE to zero
    // as well.
    EXPECT_EQ(EncryptPayloadCfb(key, iv, nullptr, 16, out.data()), PAYLOAD_CRYPTO_BAD_ARGUMENT);
    EXPECT_EQ(out, Bytes(16, 0)) << "no stale bytes are left for a careless caller to send";
    // With no output buffer there is nothing to clear, so only the status is checked.
    EXPECT_EQ(DecryptPayloadCfb(key, iv, plain.data(), 16, nullptr), PAYLOAD_CRYPTO_BAD_ARGUMENT);
    // With length 0 both pointers may be null; the length decides, not the pointers.
    EXPECT_EQ(EncryptPayloadCfb(key, iv, nullptr, 0, nullptr), PAYLOAD_CRYPTO_OK);
}

// Failures inside OpenSSL: a library context whose only provider offers no
// algorithms makes every fetch fail, as a broken installation would.

class BrokenLibrary : public ::testing::Test {
protected:
    // Uses a library context of its own, so the default context of the other tests keeps its
    // algorithms. The "null" provider has to be loaded explicitly: a context without any loaded
    // provider falls back to the default one, and the calls would succeed.
    void SetUp() override
    {
        ctx_ = OSSL_LIB_CTX_new();
        ASSERT_NE(ctx_, nullptr);
        nullProvider_ = OSSL_PROVIDER_load(ctx_, "null");
        ASSERT_NE(nullProvider_, nullptr);
    }
    // Runs even when an ASSERT ended SetUp early, which is why both members start as null. The
    // provider is unloaded before the context it belongs to is freed; freeing a null context does
    // nothing.
    void TearDown() override
    {
        if (nullProvider_) OSSL_PROVIDER_unload(nullProvider_);
        OSSL_LIB_CTX_free(ctx_);
    }
    OSSL_LIB_CTX* ctx_ = nullptr;
    OSSL_PROVIDER* nullProvider_ = nullptr;
};

TEST_F(BrokenLibrary, AFailedEncryptionLeavesNoPlaintextBehind)
{
    const DeviceKey key{};
    const PayloadIv iv{};
    // No byte of the text is zero, so a cleared buffer cannot be mistaken for one that still holds
    // it.
    const Bytes secret(21, 'p');
    Bytes out(secret.size(), 0xEE);
    EXPECT_EQ(EncryptPayloadCfb(key, iv, secret.data(), secret.size(), out.data(), ctx_), PAYLOAD_CRYPTO_LIBRARY_ERROR);
    EXPECT_EQ(out, Bytes(secret.size(), 0));

    // In place, input and output are the same memory, so clearing the output on failure also
    // destroys the caller's plaintext. Callers that want to retry need their own copy.
    Bytes inPlace = secret;
    EXPECT_EQ(EncryptPayloadCfb(key, iv, inPlace.data(), inPlace.size(), inPlace.data(), ctx_),
              PAYLOAD_CRYPTO_LIBRARY_ERROR);
    EXPECT_EQ(inPlace, Bytes(secret.size(), 0)) << "an in-place failure must not leave the plaintext to be sent";

    EXPECT_EQ(DecryptPayloadCfb(key, iv, secret.data(), secret.size(), out.data(), ctx_), PAYLOAD_CRYPTO_LIBRARY_ERROR);
}

TEST_F(BrokenLibrary, AFailedKeyDerivationLeavesNoKey)
{
    const std::array<uint8_t, 6> mac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    DeviceKey key;
    // Starts from 0xEE so that the comparison with an empty key proves the call cleared it, not
    // that it was zero beforehand.
    key.fill(0xEE);
    EXPECT_EQ(DeriveDeviceKey(mac, "secret", key, ctx_), PAYLOAD_CRYPTO_LIBRARY_ERROR);
    EXPECT_EQ(key, DeviceKey{});
}

TEST_F(BrokenLibrary, NoRandomnessMeansNoVector)
{
    PayloadIv iv;
    iv.fill(0xEE);
    EXPECT_EQ(RandomIv(iv, ctx_), PAYLOAD_CRYPTO_NO_RANDOM);
    EXPECT_EQ(iv, PayloadIv{});
}

// Two random 16-byte values agree by chance about once in 2^128 tries, so a failure here means the
// generator did not deliver.
TEST(RandomIv, GivesFreshVectors)
{
    PayloadIv a{};
    PayloadIv b{};
    ASSERT_EQ(RandomIv(a), PAYLOAD_CRYPTO_OK);
    ASSERT_EQ(RandomIv(b), PAYLOAD_CRYPTO_OK);
    EXPECT_NE(a, b);
    EXPECT_NE(a, PayloadIv{});
}

// Cross-checks with the OpenSSL command-line tool.

bool HaveOpensslTool()
{
    // The shell that std::system starts looks the program up in PATH; status 0 means it was found.
    return std::system("command -v openssl >/dev/null 2>&1") == 0;
}

class OpensslTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running. dir_ is then still empty, which
        // TearDown checks before it removes anything.
        if (!HaveOpensslTool()) GTEST_SKIP() << "the openssl program is not installed";
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // chose.
        char pattern[] = "/tmp/payloadcrypto_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    std::string Path(const char* name) const { return dir_ + "/" + name; }

    // The ASSERT needs a function returning void. It leaves only this function, so the calling
    // test records the failure and goes on.
    static void WriteFile(const std::string& path, const Bytes& data)
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        ASSERT_TRUE(f.good());
    }
    // Stream buffer iterators take the bytes as they are, without skipping white space. A file
    // that cannot be opened gives an empty result, which the comparison in the caller then
    // reports.
    static Bytes ReadFile(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // Runs `command`; true when it exits with 0.
    static bool Run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }
    // The standard output of `command`.
    static std::string Output(const std::string& command)
    {
        std::string out;
        // The deleter pclose closes the pipe and waits for the command on every return path. Its
        // exit status is not looked at; a failed command shows up as missing output.
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        if (!pipe) return out;
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
        return out;
    }

    std::string dir_;
};

TEST_F(OpensslTool, TheDeviceKeyIsTheHmacOfThePasswordUnderTheMac)
{
    const std::array<uint8_t, 6> mac{0x00, 0x1b, 0xc5, 0x0a, 0x7f, 0xe2};
    // Empty, ordinary, the longest the password field holds, and a Latin-1 byte.
    const std::string passwords[] = {"", "admin", "Abcdefghi10", std::string("pa\xe9ss", 5)};
    for (const std::string& password : passwords) {
        DeviceKey key{};
        ASSERT_EQ(DeriveDeviceKey(mac, password, key), PAYLOAD_CRYPTO_OK);
        WriteFile(Path("password"), Bytes(password.begin(), password.end()));
        // The address is the HMAC key and the password the message. The password goes through a
        // file, so neither the shell nor an argument encoding can alter it. The first 64
        // characters of the output are the 32-byte result; if the tool prints nothing, the
        // comparison fails.
        const std::string tool = Output("openssl dgst -sha256 -mac HMAC -macopt hexkey:" + ToHex(mac) + " -r '" +
                                        Path("password") + "'");
        // "-r" prints "<hex> *<file>".
        EXPECT_EQ(tool.substr(0, 64), ToHex(key)) << "password \"" << password << "\"";
    }
}

TEST_F(OpensslTool, OurCiphertextDecryptsWithTheToolAndTheToolsWithUs)
{
    const std::array<uint8_t, 6> mac{0x00, 0x1b, 0xc5, 0x0a, 0x7f, 0xe2};
    DeviceKey key{};
    ASSERT_EQ(DeriveDeviceKey(mac, "Geheim", key), PAYLOAD_CRYPTO_OK);

    // The lengths of a few real requests: a set-time request, a configuration section,
    // the network block, and the shortest possible.
    for (const std::size_t length : {std::size_t{1}, std::size_t{21}, std::size_t{451}, std::size_t{902}}) {
        Bytes payload(length);
        // The step of 7 is odd, so the pattern repeats only after 256 bytes and neighbouring
        // blocks differ. Adding the length shifts it: 21 bytes start with 21, 28, 35.
        for (std::size_t i = 0; i < length; ++i) payload[i] = static_cast<uint8_t>(i * 7 + length);
        PayloadIv iv{};
        ASSERT_EQ(RandomIv(iv), PAYLOAD_CRYPTO_OK);
        // Giving -K and -iv in hex passes the key and vector directly, with no passphrase or salt
        // involved. The trailing space lets the callers append -d or -e.
        const std::string toolArgs = "openssl enc -aes-256-cfb -K " + ToHex(key) + " -iv " + ToHex(iv) + " -nopad ";

        Bytes ours(length);
        ASSERT_EQ(EncryptPayloadCfb(key, iv, payload.data(), length, ours.data()), PAYLOAD_CRYPTO_OK);
        WriteFile(Path("ours.bin"), ours);
        ASSERT_TRUE(Run(toolArgs + "-d -in '" + Path("ours.bin") + "' -out '" + Path("opened.bin") + "'"));
        EXPECT_EQ(ReadFile(Path("opened.bin")), payload) << length << " bytes";

        WriteFile(Path("plain.bin"), payload);
        ASSERT_TRUE(Run(toolArgs + "-e -in '" + Path("plain.bin") + "' -out '" + Path("theirs.bin") + "'"));
        const Bytes theirs = ReadFile(Path("theirs.bin"));
        // Has to stop the test on a mismatch, because the decryption below reads `length` bytes
        // from this buffer.
        ASSERT_EQ(theirs.size(), length);
        Bytes opened(length);
        ASSERT_EQ(DecryptPayloadCfb(key, iv, theirs.data(), length, opened.data()), PAYLOAD_CRYPTO_OK);
        EXPECT_EQ(opened, payload) << length << " bytes";
    }
}

}  // namespace
