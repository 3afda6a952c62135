/*
 * Wraps OpenSSL's EVP interface for AES-256-CFB payloads, HMAC-SHA256 and random IVs.
 * DeriveDeviceKey turns a device's MAC address and password into the key, RandomIv makes an IV,
 * and encryption and decryption both run through RunCfb with that key and IV. Each call fetches
 * and frees its own OpenSSL objects, so nothing carries over between calls. Failures are returned
 * as codes, and the output is wiped when an OpenSSL step fails, so callers must look at the code
 * before using the result.
 */
#include "corvalink/payloadcrypto.h"

#include <algorithm>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include "corvalink/debuglog.h"

namespace {

// The four deleters let unique_ptr release the OpenSSL objects on every return path, the early
// failure returns included.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct CipherFree {
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
struct MacCtxFree {
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};
struct MacFree {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};

// Logs the failed step with OpenSSL's reasons and empties its error queue, so that a
// stale entry cannot be blamed on a later, unrelated call.
int LibraryFailure(const char* caller, const char* step)
{
    // ERR_get_error removes the oldest entry and returns 0 once the queue is empty. An empty queue
    // still gets one log line, without a reason; otherwise there is one line per entry.
    unsigned long code = ERR_get_error();
    if (code == 0) Debug_Printf("%s - %s failed", caller, step);
    for (; code != 0; code = ERR_get_error()) {
        char reason[256];
        ERR_error_string_n(code, reason, sizeof reason);
        Debug_Printf("%s - %s failed: %s", caller, step, reason);
    }
    return PAYLOAD_CRYPTO_LIBRARY_ERROR;
}

// EVP's update calls take an int length; longer payloads go through in pieces.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

// Output is exactly as long as the input. CFB carries no integrity check, so decrypting with a
// wrong key also returns PAYLOAD_CRYPTO_OK, with meaningless bytes in `out`.
int RunCfb(bool encrypt, std::span<const uint8_t, kDeviceKeySize> key, std::span<const uint8_t, kPayloadIvSize> iv,
           const uint8_t* in, std::size_t length, uint8_t* out, OSSL_LIB_CTX* libctx)
{
    const char* caller = encrypt ? "EncryptPayloadCfb" : "DecryptPayloadCfb";
    // Tested before the pointers, so an empty payload succeeds even with null `in` and `out`.
    if (length == 0) return PAYLOAD_CRYPTO_OK;
    if (!in || !out) {
        // A missing input still clears `out`, so a caller cannot mistake its earlier contents for
        // a result.
        if (out) OPENSSL_cleanse(out, length);
        return PAYLOAD_CRYPTO_BAD_ARGUMENT;
    }
    // On any failure below, whatever part of `out` was written is wiped.
    const auto fail = [&](const char* step) {
        const int code = LibraryFailure(caller, step);
        // The whole length is wiped, not just the part written. If `in` and `out` are the same
        // buffer, the input is lost as well.
        OPENSSL_cleanse(out, length);
        return code;
    };

    std::unique_ptr<EVP_CIPHER, CipherFree> cipher(EVP_CIPHER_fetch(libctx, "AES-256-CFB", nullptr));
    if (!cipher) return fail("fetching AES-256-CFB");
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return fail("EVP_CIPHER_CTX_new");
    // Freeing the context wipes the expanded key it holds.
    if (EVP_CipherInit_ex2(ctx.get(), cipher.get(), key.data(), iv.data(), encrypt ? 1 : 0, nullptr) != 1)
        return fail("EVP_CipherInit_ex2");
    // CFB needs no padding; with it off, nothing may be added to the output, which the check after
    // the final call relies on.
    if (EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) return fail("EVP_CIPHER_CTX_set_padding");

    std::size_t done = 0;
    // The context carries the CFB state from one piece to the next, so the pieces give the same
    // bytes as one long call. 2.5 GiB goes as 1, 1 and 0.5 GiB, each of which fits in an int.
    while (done < length) {
        const std::size_t piece = std::min(length - done, kMaxPiece);
        int written = 0;
        if (EVP_CipherUpdate(ctx.get(), out + done, &written, in + done, static_cast<int>(piece)) != 1)
            return fail("EVP_CipherUpdate");
        // CFB is a stream mode: every input byte yields one output byte at once.
        if (written != static_cast<int>(piece)) return fail("EVP_CipherUpdate (short output)");
        done += piece;
    }
    int tail = 0;
    // One AES block, so the final call has somewhere to write that is not past the end of `out`.
    uint8_t scratch[16];
    if (EVP_CipherFinal_ex(ctx.get(), scratch, &tail) != 1) return fail("EVP_CipherFinal_ex");
    if (tail != 0) {
        OPENSSL_cleanse(scratch, sizeof scratch);
        return fail("EVP_CipherFinal_ex (unexpected trailing output)");
    }
    return PAYLOAD_CRYPTO_OK;
}

}  // namespace

// The digest is built in a local buffer and copied to `mac` only after every step has succeeded.
// The caller therefore gets either a complete MAC or 32 zero bytes with an error code, never a
// partial one.
int HmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> message, std::span<uint8_t, 32> mac,
               OSSL_LIB_CTX* libctx)
{
    static const char* const caller = "HmacSha256";
    // Sized for the largest digest OpenSSL supports, so an unexpected length is caught by the
    // comparison below instead of overrunning `mac`.
    uint8_t result[EVP_MAX_MD_SIZE];
    const auto fail = [&](const char* step) {
        const int code = LibraryFailure(caller, step);
        OPENSSL_cleanse(result, sizeof result);
        OPENSSL_cleanse(mac.data(), mac.size());
        return code;
    };
    // OpenSSL refuses a null key pointer even with length 0; an empty key is a valid
    // HMAC key (it is padded with zeros), so point at a zero byte instead.
    static const uint8_t kEmpty[1] = {0};
    const uint8_t* keyBytes = key.empty() ? kEmpty : key.data();
    const uint8_t* messageBytes = message.empty() ? kEmpty : message.data();

    std::unique_ptr<EVP_MAC, MacFree> hmac(EVP_MAC_fetch(libctx, "HMAC", nullptr));
    if (!hmac) return fail("fetching HMAC");
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(hmac.get()));
    if (!ctx) return fail("EVP_MAC_CTX_new");
    // A writable array because the parameter constructor takes a non-const char pointer; the
    // length 0 passed with it makes OpenSSL measure the string itself.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    // The real key size is passed, so an empty key still counts as length 0 although the pointer
    // leads to one byte.
    if (EVP_MAC_init(ctx.get(), keyBytes, key.size(), params) != 1) return fail("EVP_MAC_init");
    if (EVP_MAC_update(ctx.get(), messageBytes, message.size()) != 1) return fail("EVP_MAC_update");
    std::size_t length = 0;
    if (EVP_MAC_final(ctx.get(), result, &length, sizeof result) != 1) return fail("EVP_MAC_final");
    if (length != mac.size()) return fail("EVP_MAC_final (unexpected length)");
    std::copy(result, result + length, mac.begin());
    // When called from DeriveDeviceKey these bytes are the device key, so the stack copy is
    // cleared on success too.
    OPENSSL_cleanse(result, sizeof result);
    return PAYLOAD_CRYPTO_OK;
}

// The MAC address is the HMAC key and the password the message, and swapping them would give
// different keys. The password counts by its length without a terminator: "abc" contributes three
// bytes. An empty password is accepted and gives a key that depends on the MAC address alone. On
// failure `key` is all zeros.
int DeriveDeviceKey(std::span<const uint8_t, kDeviceMacSize> mac, std::string_view password, DeviceKey& key,
                    OSSL_LIB_CTX* libctx)
{
    const std::span<const uint8_t> message(reinterpret_cast<const uint8_t*>(password.data()), password.size());
    return HmacSha256(mac, message, key, libctx);
}

// The IV is not written to `out`; the receiver needs the same one to decrypt, and CFB calls for a
// fresh IV for each payload under one key.
int EncryptPayloadCfb(std::span<const uint8_t, kDeviceKeySize> key, std::span<const uint8_t, kPayloadIvSize> iv,
                      const uint8_t* in, std::size_t length, uint8_t* out, OSSL_LIB_CTX* libctx)
{
    return RunCfb(true, key, iv, in, length, out, libctx);
}

// `key` and `iv` must be those used to encrypt. A wrong IV spoils only the first 16 bytes, because
// later blocks depend on the preceding ciphertext.
int DecryptPayloadCfb(std::span<const uint8_t, kDeviceKeySize> key, std::span<const uint8_t, kPayloadIvSize> iv,
                      const uint8_t* in, std::size_t length, uint8_t* out, OSSL_LIB_CTX* libctx)
{
    return RunCfb(false, key, iv, in, length, out, libctx);
}

int RandomIv(std::span<uint8_t, kPayloadIvSize> iv, OSSL_LIB_CTX* libctx)
{
    // The strength argument 0 sets no minimum of its own for the generator.
    if (RAND_bytes_ex(libctx, iv.data(), iv.size(), 0) != 1) {
        LibraryFailure("RandomIv", "RAND_bytes");
        OPENSSL_cleanse(iv.data(), iv.size());
        // A code of its own replaces the one LibraryFailure returns, so callers can tell missing
        // randomness from other library errors. The IV is zeroed by then and must not be used for
        // encryption.
        return PAYLOAD_CRYPTO_NO_RANDOM;
    }
    return PAYLOAD_CRYPTO_OK;
}
