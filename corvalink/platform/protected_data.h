// Protected storage of small secrets (saved passwords) for the current user on this
// computer: only the same user on the same computer can read a protected value back.
//
// A random 256-bit key per user lives in a file of its own, `protected-data.key`, in
// the user's config folder below Quorvane/ (on Linux $XDG_CONFIG_HOME/Quorvane, normally
// ~/.config/Quorvane). It is created on the first protection with mode 0600. It is taken
// when it is a regular file of exactly 32 bytes, owned by the user, whose mode lets the
// owner read it (and, if so set, write it) and nobody else anything: 0600 or 0400. Any
// other (0644, 0640, 0700, 0200, a set-id or sticky bit, another owner, a link) is refused
// with the reason, and nothing is protected or unprotected with it.
//
// A value is sealed with AES-256-GCM under a fresh random 96-bit IV, with the user id
// and the machine id bound in as associated data, so that a value copied to another
// user's settings or another computer is refused even where the key file came along.
// The machine id is that of /etc/machine-id (or /var/lib/dbus/machine-id); a system
// that has neither uses its host name instead, and "unknown" when that is empty too.
//
// The protected form is printable text: base64 of version (1 byte, 1) | IV (12 bytes) |
// ciphertext | GCM tag (16 bytes). A value that was altered, truncated or sealed for
// another user, computer or key is refused with an error; it never yields garbage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corva {

// Whose secrets: where the key file lives and which user and computer a value is bound to.
struct ProtectionScope {
    std::string keyFolder;  // folder holding protected-data.key
    uint64_t userId = 0;
    std::string machineId;
};

// The running user's scope: the key folder in the user's config folder, the effective
// user id and this computer's machine id. Empty (with `error`) when the user's config
// folder is unknown.
std::optional<ProtectionScope> CurrentProtectionScope(std::string* error = nullptr);

// Initialises the crypto library now. Code that may protect a secret while static
// objects are destroyed calls this while it is constructed, so the library's own
// clean-up at exit runs after that code.
void PrepareProtectedData();

// The longest secret that can be protected.
inline constexpr size_t kMaxProtectedSecret = 64 * 1024;

// The protected form of `plaintext` (at most kMaxProtectedSecret bytes), or empty with `error`. Creates
// the user's key on first use.
std::optional<std::string> ProtectSecret(std::string_view plaintext, std::string* error = nullptr);
std::optional<std::string> ProtectSecret(std::string_view plaintext, const ProtectionScope& scope,
                                         std::string* error = nullptr);

// The secret held by `protectedValue`, or empty with `error` when the value cannot be
// decrypted for this scope (malformed, altered, another user, computer or key, no key).
// Never creates a key.
std::optional<std::string> UnprotectSecret(std::string_view protectedValue, std::string* error = nullptr);
std::optional<std::string> UnprotectSecret(std::string_view protectedValue, const ProtectionScope& scope,
                                           std::string* error = nullptr);

// True when the running user's key file exists and would be used; else false with
// `error` saying why (missing, or refused for its type, owner, mode or size) and `path`
// (when given) naming the file.
bool ProtectionKeyUsable(std::string* error = nullptr, std::string* path = nullptr);

// The key file's name inside the scope's key folder.
inline constexpr const char* kProtectedDataKeyFile = "protected-data.key";

}  // namespace corva
