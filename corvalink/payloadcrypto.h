// The payload cryptography of the newer platform: the device key derived from the
// password, AES-256-CFB128 over request and reply payloads, and the random
// initialisation vectors that travel in the header.
//
// Every function reports failure by a negative code and never leaves partial or stale
// output behind: on failure the output buffer is zeroed, so a caller that ignored the
// code would at worst send zeros, never plaintext or key material. A caller must not
// send anything when a code is negative.
//
// Known weaknesses of the protocol, kept because the devices require them: the key is
// an unstretched HMAC of the password, and CFB carries no authentication tag.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <openssl/types.h>

constexpr std::size_t kDeviceKeySize = 32;
constexpr std::size_t kPayloadIvSize = 16;
constexpr std::size_t kDeviceMacSize = 6;

using DeviceKey = std::array<uint8_t, kDeviceKeySize>;
using PayloadIv = std::array<uint8_t, kPayloadIvSize>;

// Results of the functions below.
enum PayloadCryptoResult : int {
    PAYLOAD_CRYPTO_OK = 0,
    PAYLOAD_CRYPTO_BAD_ARGUMENT = -1,  // a null buffer with a non-zero length
    PAYLOAD_CRYPTO_LIBRARY_ERROR = -2, // an OpenSSL call failed
    PAYLOAD_CRYPTO_NO_RANDOM = -3,     // the random generator could not deliver
};

// The optional `libctx` selects the OpenSSL library context (nullptr: the default
// one); it lets tests run the functions against a context that cannot serve them.

// HMAC-SHA-256 of `message` under `key` (any length) into `mac`.
int HmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> message,
               std::span<uint8_t, 32> mac, OSSL_LIB_CTX* libctx = nullptr);

// The device key: HMAC-SHA-256 with the device's 6 MAC bytes as the key and the
// password's characters (bytes, no terminator) as the message.
int DeriveDeviceKey(std::span<const uint8_t, kDeviceMacSize> mac, std::string_view password, DeviceKey& key,
                    OSSL_LIB_CTX* libctx = nullptr);

// AES-256 in CFB mode with 128-bit feedback, no padding: `out` receives exactly `length`
// bytes. `in` and `out` may be the same buffer (in place) but must not otherwise overlap.
// A length of 0 does nothing and succeeds.
int EncryptPayloadCfb(std::span<const uint8_t, kDeviceKeySize> key, std::span<const uint8_t, kPayloadIvSize> iv,
                      const uint8_t* in, std::size_t length, uint8_t* out, OSSL_LIB_CTX* libctx = nullptr);
int DecryptPayloadCfb(std::span<const uint8_t, kDeviceKeySize> key, std::span<const uint8_t, kPayloadIvSize> iv,
                      const uint8_t* in, std::size_t length, uint8_t* out, OSSL_LIB_CTX* libctx = nullptr);

// A fresh initialisation vector from the cryptographic random generator.
int RandomIv(std::span<uint8_t, kPayloadIvSize> iv, OSSL_LIB_CTX* libctx = nullptr);
