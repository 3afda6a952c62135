// Shared helpers of the newer-platform object tests: headers, payload patterns and an
// encryption done with OpenSSL directly (not through the library), so that the test
// and the library cannot share a mistake.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "corvalink/bytefields.h"
#include "corvalink/packets.h"
#include "corvalink/platform/event.h"
#include "corvalink/replywaiters.h"
#include "corvalink/tarnholm.h"

namespace tarnholm_test {

using Bytes = std::vector<uint8_t>;

inline const corva::MacAddress kMac = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
inline const std::array<uint8_t, 16> kIv = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                            0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// A newer-platform reply header carrying `command`, the MAC and the vector.
inline Bytes Header(uint16_t command, const std::array<uint8_t, 16>& iv = kIv)
{
    Bytes h(CV_HEADER_LENGTH, 0);
    CV_TarnholmHeader th;
    th.command = command;
    th.mac = kMac;
    th.iv = iv;
    EXPECT_TRUE(CV_WriteTarnholmHeader(th, h));
    return h;
}

// `n` bytes, none of them zero and no two neighbours alike.
inline Bytes Pattern(size_t n, uint8_t seed = 0)
{
    Bytes p(n);
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(1 + ((i + seed) * 37) % 255);
    return p;
}

// The device key as the devices derive it: HMAC-SHA-256, the MAC as the key, the
// password's characters as the message.
inline std::array<uint8_t, 32> DeviceKeyOf(const corva::MacAddress& mac, const std::string& password)
{
    std::array<uint8_t, 32> key{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), mac.data(), static_cast<int>(mac.size()),
         reinterpret_cast<const unsigned char*>(password.data()), password.size(), key.data(), &length);
    EXPECT_EQ(length, 32u);
    return key;
}

// AES-256-CFB128 as a device encrypts a reply.
inline Bytes Encrypt(const std::array<uint8_t, 32>& key, const Bytes& plain,
                     const std::array<uint8_t, 16>& iv = kIv)
{
    Bytes out(plain.size());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    int total = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_cfb128(), nullptr, key.data(), iv.data()), 1);
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size())), 1);
    total = n;
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + total, &n), 1);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// A waiter registered for `key` before the reply arrives.
struct Waiter {
    Waiter(CNetAppliance& d, uint16_t key) { EXPECT_EQ(AddReplyWaiter(d.ReplyWaiters[key], event), 0); }
    bool Woken() const { return event.IsSet(); }
    corva::Event event{corva::Event::Reset::Manual, false};
};

}  // namespace tarnholm_test
