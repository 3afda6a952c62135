// Helpers of the builder tests: devices on a recorded interface list, and a decoder that
// opens a captured copy independently of the library (headers read by offset, payloads
// decrypted with OpenSSL's own calls under a key derived here).
#pragma once

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "corvalink/builders.h"
#include "corvalink/device_constants.h"
#include "corvalink/ntpdevices.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "senders_support.h"

namespace builders_test {

using senders_test::Bytes;
using senders_test::Sent;

// What travelled in one copy.
enum class Kind { Standard, Digits, NewerPlain, NewerEncrypted };

inline const char* KindName(Kind k)
{
    switch (k) {
    case Kind::Standard: return "standard";
    case Kind::Digits: return "display digits";
    case Kind::NewerPlain: return "newer plain";
    case Kind::NewerEncrypted: return "newer encrypted";
    }
    return "?";
}

inline uint32_t Be32At(const Bytes& b, size_t at)
{
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
inline uint16_t Be16At(const Bytes& b, size_t at)
{
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}

inline Bytes DeriveKey(const corva::MacAddress& mac, const std::string& password)
{
    Bytes key(32, 0);
    unsigned length = 0;
    HMAC(EVP_sha256(), mac.data(), static_cast<int>(mac.size()), reinterpret_cast<const uint8_t*>(password.data()),
         password.size(), key.data(), &length);
    EXPECT_EQ(length, 32u);
    return key;
}

inline Bytes DecryptCfb(const Bytes& key, const uint8_t* iv, const Bytes& in)
{
    Bytes out(in.size() + 16, 0);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, tail = 0;
    EXPECT_EQ(EVP_DecryptInit_ex(ctx, EVP_aes_256_cfb128(), nullptr, key.data(), iv), 1);
    EXPECT_EQ(EVP_DecryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())), 1);
    EXPECT_EQ(EVP_DecryptFinal_ex(ctx, out.data() + n, &tail), 1);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

// One copy taken apart. `payload` is the plaintext; `wire` what followed the header.
struct Opened {
    Kind kind = Kind::Standard;
    bool scrambled = false;
    uint16_t command = 0;
    uint32_t familyId = 0;
    uint32_t deviceId = 0;
    corva::MacAddress mac{};
    Bytes wire;
    Bytes payload;
};

constexpr uint32_t kStandard1 = 0x673FB123u, kStandard2 = 0xA121E7D5u;
constexpr uint32_t kDigits1 = 0x2381D765u, kDigits2 = 0x10B32FE1u;
constexpr uint32_t kNewer1 = 0x5A837B91u, kNewer2 = 0xEE4BAB32u;

// `key`: the device key for an encrypted newer-platform copy (empty: none expected).
inline Opened Open(const Sent& s, const Bytes& key)
{
    Opened o;
    const Bytes& b = s.bytes;
    EXPECT_GE(b.size(), 44u);
    if (b.size() < 44)
        return o;
    o.scrambled = s.scramble;
    o.wire.assign(b.begin() + 44, b.end());
    const uint32_t m1 = Be32At(b, 0), m2 = Be32At(b, 4);
    if (m1 == kNewer1 && m2 == kNewer2) {
        EXPECT_TRUE(s.tarnholm);
        o.command = Be16At(b, 8);
        std::memcpy(o.mac.data(), b.data() + 10, 6);
        bool zeroIv = true;
        for (size_t i = 16; i < 32; ++i)
            zeroIv = zeroIv && b[i] == 0;
        if (zeroIv) {
            o.kind = Kind::NewerPlain;
            o.payload = o.wire;
        } else {
            o.kind = Kind::NewerEncrypted;
            EXPECT_FALSE(key.empty()) << "an encrypted copy where none was expected";
            if (!key.empty())
                o.payload = DecryptCfb(key, b.data() + 16, o.wire);
        }
        return o;
    }
    EXPECT_FALSE(s.tarnholm);
    if (m1 == kDigits1 && m2 == kDigits2)
        o.kind = Kind::Digits;
    else
        EXPECT_TRUE(m1 == kStandard1 && m2 == kStandard2) << std::hex << m1 << " " << m2;
    o.command = Be16At(b, 10);
    o.familyId = Be32At(b, 12);
    o.deviceId = Be32At(b, 16);
    std::memcpy(o.mac.data(), b.data() + 20, 6);
    o.payload = o.wire;
    return o;
}

// Bytes 0-11: `text` then zeros.
inline Bytes PasswordField(const std::string& text)
{
    Bytes f(12, 0);
    std::memcpy(f.data(), text.data(), text.size());
    return f;
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline Bytes Zeros(size_t n)
{
    return Bytes(n, 0);
}

// A recognisable non-zero filling of `n` bytes.
inline Bytes Pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8) + 1);
    return b;
}

template <class Array>
void Fill(Array& a, uint8_t seed)
{
    const Bytes p = Pattern(a.size(), seed);
    std::copy(p.begin(), p.end(), a.begin());
}

// Writes a settings file for LoadDeviceConstants.
class ConstantsFile {
public:
    ConstantsFile() { EXPECT_TRUE(dir_.isValid()); }
    std::string Write(const std::string& content)
    {
        const std::string path = dir_.filePath("site.ini").toStdString();
        std::ofstream(path, std::ios::trunc) << content;
        return path;
    }

private:
    QTemporaryDir dir_;
};

// Sends recorded while the guard word is 0x11223344: its bytes differ, so the order in
// which a payload carries it shows.
class GuardedSends : public senders_test::RecordedSends {
protected:
    void SetUp() override
    {
        RecordedSends::SetUp();
        corva::ResetDeviceConstants();
        std::string error;
        ASSERT_TRUE(corva::LoadDeviceConstants(file_.Write("[protocol]\nguardword=11223344\n"), &error)) << error;
    }
    void TearDown() override
    {
        corva::ResetDeviceConstants();
        RecordedSends::TearDown();
    }

    ConstantsFile file_;
};

// A device heard on `intf` at `address`, on the interface's own subnet.
inline void PlaceDevice(CNetAppliance& d, const corva::MacAddress& mac, const char* address, CNetInterface* intf)
{
    d.SetMacAddress(mac.data());
    d.ShortId = CNetAppliance::ShortIdOf(mac.data());
    d.IpAddress = senders_test::Ip(address);
    d.Interface = intf;
    d.Transport = TRANSPORT_KIND_SAME_SUBNET;
}

}  // namespace builders_test
