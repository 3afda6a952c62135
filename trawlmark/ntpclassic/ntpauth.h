// The NTP authentication records of a first-platform master clock, free of widgets: the
// table of fifteen MD5 keys shared by client and server (`AUTH_KEYS`), the client's and
// the server's switches (`AUTH_CLIENT`, `AUTH_SERVER`), and the OK checks of the two
// authentication dialogs.
//
// The dialogs edit the table in its long form, fifteen 36-byte entries from byte 12
// {key number, trusted, 33-byte zero-padded text, zero}. Devices that take only short
// keys keep it in the form they send, fifteen 18-byte entries {key number, trusted, 16
// key bytes} in bytes 12-281, and are written back in that form; KeyTableForEditing and
// StoreKeyTable convert at the dialogs' copy-in and copy-back, so the device object, the
// comparison and the write stay in the device's own form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "trawlmark/clockconfig/entrychecks.h"

class CTzk1000NetAppliance;

namespace clockconfig {

constexpr size_t kAuthKeyCount = 15;
constexpr size_t kAuthKeysSize = 584;
constexpr size_t kAuthKeyEntriesAt = 12;
constexpr size_t kLongKeyEntrySize = 36;
constexpr size_t kLongKeyTextSize = 33;
constexpr size_t kShortKeyEntrySize = 18;
constexpr size_t kShortKeyTextSize = 16;
constexpr size_t kKeyEditMaxLength = 61;
using AuthKeyTable = std::array<uint8_t, kAuthKeysSize>;

constexpr size_t kAuthClientSize = 32;
using AuthClientRecord = std::array<uint8_t, kAuthClientSize>;
constexpr size_t kAuthServerSize = 26;
using AuthServerRecord = std::array<uint8_t, kAuthServerSize>;

// The device's table in the long form the dialogs edit.
AuthKeyTable KeyTableForEditing(const CTzk1000NetAppliance& device);
// Writes an edited long-form table into the device object in the device's own form
// (for the short form only bytes 12-281 change).
void StoreKeyTable(const AuthKeyTable& edited, CTzk1000NetAppliance& device);

// Entry k (0-14) of a long-form table.
uint8_t KeyNumber(const AuthKeyTable& table, size_t k);
bool KeyTrusted(const AuthKeyTable& table, size_t k);
void SetKeyTrusted(AuthKeyTable& table, size_t k, bool trusted);
std::string KeyText(const AuthKeyTable& table, size_t k);

// Which of the two dialogs checks, and what the device takes.
enum class AuthSide { Client, Server };
struct KeyLimits {
    AuthSide side = AuthSide::Client;
    bool currentScheme = false;  // family id with bit 0x800
    bool longKeys = false;       // the device takes 32-character keys
};
KeyLimits KeyLimitsOf(AuthSide side, const CTzk1000NetAppliance& device);

// One side's switches: its MD5 byte, its key-number byte and the name in the texts.
struct AuthSwitch {
    size_t md5;
    size_t keyNumber;
    const char* name;  // "Primary", "Secondary", "Broadcast", "Multicast"
};

// The client's switches: primary (12, 13, 14), secondary (15, 16, 17) and
// broadcast/multicast (18, 19, 20), each MD5, ignore unauthenticated, key number.
constexpr size_t kClientSideCount = 3;
extern const AuthSwitch kClientSides[kClientSideCount];
// The server's: MD5 for client requests 12, ignore unauthenticated 13, broadcast MD5 14
// with key 15, multicast MD5 16 with key 17.
constexpr size_t kServerSideCount = 2;
extern const AuthSwitch kServerSides[kServerSideCount];

// The client's or the server's switches, in the order the dialog checks them.
std::span<const AuthSwitch> SidesOf(AuthSide side);

// What the operator entered, and which of it they acted on (by default all of it).
struct AuthEntries {
    std::array<std::string, kAuthKeyCount> keys;
    std::array<bool, kAuthKeyCount> trusted{};
    std::array<std::string, kClientSideCount> keyNumbers;  // per side, the server uses two
    // The key's text was edited; its trusted box was clicked.
    std::array<bool, kAuthKeyCount> keyEdited = AllActed<kAuthKeyCount>();
    std::array<bool, kAuthKeyCount> trustActed = AllActed<kAuthKeyCount>();
    // Per side: its key-number edit was edited; its MD5 box was clicked.
    std::array<bool, kClientSideCount> numberEdited = AllActed<kClientSideCount>();
    std::array<bool, kClientSideCount> md5Acted = AllActed<kClientSideCount>();

    template <size_t N>
    static constexpr std::array<bool, N> AllActed()
    {
        std::array<bool, N> all{};
        all.fill(true);
        return all;
    }
};

// OK of either dialog: the keys, then the key numbers, then the trust of each enabled
// side. `table` and `switches` (the AUTH_CLIENT or AUTH_SERVER record, whose MD5 bytes
// the dialog set as the boxes were clicked) are scratch copies that take the accepted
// entries.
// Only what the person acted on is rewritten and checked: an entry whose text was edited
// gets its number (k+1), its zero last byte and the trimmed text, with the length and
// character checks; a trusted key's text must not be empty when either its text or its
// box was acted on; a key number is read when it was edited and checked with its side's
// MD5 switch when either was; an enabled side's key must be trusted when its switch, its
// number or that key's box was acted on. Everything else keeps the device's bytes.
std::optional<Refusal> CheckAuthentication(const KeyLimits& limits, const AuthEntries& entries, AuthKeyTable& table,
                                           corva::ByteSpan switches);

}  // namespace clockconfig
