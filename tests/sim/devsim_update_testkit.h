// Request bytes of the download protocol, built by hand from the message tables, and the
// opening of what a simulated device sends back: for the tests that drive the simulator
// process. The key and the cipher are OpenSSL's straight.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "corvalink/device_constants.h"

namespace update_kit {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

inline const uint8_t kMac[6] = {0x02, 0x51, 0x56, 0x00, 0x33, 0x44};
inline const char kMacText[] = "02:51:56:00:33:44";
inline const char kPassword[] = "update me";

inline void Be16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
inline void Be32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline uint32_t ReadBe16(const Bytes& b, size_t at) { return static_cast<uint32_t>((b.at(at) << 8) | b.at(at + 1)); }
inline uint32_t ZCrc(const Bytes& b) { return static_cast<uint32_t>(crc32(crc32(0, Z_NULL, 0), b.data(), static_cast<uInt>(b.size()))); }

inline Bytes Cfb(const uint8_t* iv, const Bytes& in, bool enc) {
  uint8_t key[32];
  unsigned len = 0;
  HMAC(EVP_sha256(), kMac, 6, reinterpret_cast<const unsigned char*>(kPassword), sizeof kPassword - 1, key, &len);
  Bytes out(in.size());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0, m = 0;
  EVP_CipherInit_ex(ctx, EVP_aes_256_cfb128(), nullptr, key, iv, enc ? 1 : 0);
  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// A newer-platform request, encrypted unless `plain`.
inline Bytes Message(uint16_t code, const Bytes& payload, bool plain = false) {
  Bytes b(44, 0);
  Be32(b, 0, 0x5A837B91);
  Be32(b, 4, 0xEE4BAB32);
  Be16(b, 8, code);
  std::copy(kMac, kMac + 6, b.begin() + 10);
  if (plain) {
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
  }
  for (size_t i = 0; i < 16; ++i) b[16 + i] = static_cast<uint8_t>(0x11 * (i + 1));
  const Bytes c = Cfb(b.data() + 16, payload, true);
  b.insert(b.end(), c.begin(), c.end());
  return b;
}

inline Bytes Guarded(size_t n) {
  Bytes p(n, 0);
  Be32(p, 0, corva::kDefaultCmdGuardWord);
  return p;
}

// The requests a program sends through an update, encrypted.
inline Bytes LogIn() {
  const auto& challenge = corva::kDefaultChallengeText;
  return Message(200, Bytes(challenge.begin(), challenge.end()));
}
inline Bytes ProgrammingCommand(uint32_t flags) {
  Bytes p = Guarded(16);
  Be32(p, 12, flags);
  return Message(9, p);
}
inline Bytes Configuration() { return Message(96, Guarded(130)); }
inline Bytes Options() { return Message(97, Guarded(30)); }
// Begin download of `image` as module `product` of family 372.
inline Bytes BeginDownload(uint32_t product, const Bytes& image) {
  Bytes p = Guarded(24);
  Be16(p, 12, 372);
  Be16(p, 14, product);
  Be32(p, 16, static_cast<uint32_t>(image.size()));
  Be32(p, 20, ZCrc(image));
  return Message(91, p);
}
// A block: number at 4-5, length at 7-8, data from 9, CRC-32 of the data at 777.
inline Bytes Block(uint32_t number, const Bytes& data) {
  Bytes p = Guarded(781);
  Be16(p, 4, number);
  Be16(p, 7, static_cast<uint32_t>(data.size()));
  std::copy(data.begin(), data.end(), p.begin() + 9);
  Be32(p, 777, ZCrc(data));
  return Message(93, p);
}

struct Frame {
  uint16_t code = 0;
  Bytes plain;
};

// Opens a device's datagram or frame: the code at 8, the payload decrypted when the IV is
// not zero.
inline Frame Open(const Bytes& b) {
  Frame fr;
  if (b.size() < 44) return fr;
  fr.code = static_cast<uint16_t>(ReadBe16(b, 8));
  const Bytes payload(b.begin() + 44, b.end());
  const bool enc = std::any_of(b.begin() + 16, b.begin() + 32, [](uint8_t x) { return x != 0; });
  fr.plain = enc ? Cfb(b.data() + 16, payload, false) : payload;
  return fr;
}

}  // namespace update_kit
