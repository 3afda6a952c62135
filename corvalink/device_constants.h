// Values that the devices themselves define and that the library and the device
// simulator must agree on. The built-in values here are our defaults; a site that
// knows its devices' values overrides them at start-up from a settings file
// (LoadDeviceConstants), without rebuilding.
//
// The simulator uses the defaults straight from this header (it needs no library
// code for that); the library reads the live values through the functions below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corva {

constexpr size_t kScramblerTableSize = 17;
using ScramblerTableBytes = std::array<uint8_t, kScramblerTableSize>;

// The table of the packet scrambler (see ScramblePacket).
inline constexpr ScramblerTableBytes kDefaultScramblerTable = {
    0x3C, 0xA7, 0x51, 0xE9, 0x0D, 0x86, 0x72, 0xBF, 0x14,
    0xD3, 0x68, 0x2E, 0x95, 0xC1, 0x4B, 0xF0, 0x7A,
};

// The guard word at the start of most encrypted newer-platform request payloads. Some
// messages carry it least significant byte first, others most significant first, so
// the value reads the same in either byte order (bytes 5A A5 A5 5A).
inline constexpr uint32_t kDefaultCmdGuardWord = 0x5AA5A55Au;

// The fixed challenge of the newer platform's log-in request (request 200): 46
// characters and a terminating zero, sent whole and encrypted.
inline constexpr size_t kChallengeTextLength = 46;
using ChallengeTextBytes = std::array<char, kChallengeTextLength + 1>;
inline constexpr ChallengeTextBytes kDefaultChallengeText = {
    "Quorvane platform authentication challenge v01"};

// The fixed command text of the newer platform's drop-frame request (request 61): 14
// characters and a terminating zero, sent in place of a password.
inline constexpr size_t kDropFrameTextLength = 14;
using DropFrameTextBytes = std::array<char, kDropFrameTextLength + 1>;
inline constexpr DropFrameTextBytes kDefaultDropFrameText = {"Drop Frame Now"};

// The newer platform's answer to an accepted log-in (reply 0x80C9) and to an accepted
// password change (reply 0x80CB): 22 and 11 characters, each with a terminating zero,
// compared whole after decryption.
inline constexpr size_t kAuthAnswerTextLength = 22;
using AuthAnswerTextBytes = std::array<char, kAuthAnswerTextLength + 1>;
inline constexpr AuthAnswerTextBytes kDefaultAuthAnswerText = {"Quorvane login granted"};
inline constexpr size_t kPasswordChangeAnswerTextLength = 11;
using PasswordChangeAnswerTextBytes = std::array<char, kPasswordChangeAnswerTextLength + 1>;
inline constexpr PasswordChangeAnswerTextBytes kDefaultPasswordChangeAnswerText = {"Pwd changed"};

// The maker's two assigned MAC address prefixes (first three bytes). A device whose
// address begins with neither has not been given a valid address yet.
using MacPrefix = std::array<uint8_t, 3>;
using MakerMacPrefixBytes = std::array<MacPrefix, 2>;
inline constexpr MakerMacPrefixBytes kDefaultMakerMacPrefixes = {{{0x02, 0x51, 0x56}, {0x06, 0x51, 0x56}}};

// The download protocol's fixed words (all written least significant byte first):
// the pair that opens a first-platform configuration message (96), the pair that
// opens a first-platform options message (97), and the tag inside the scrambled
// option field of both platforms.
using GuardPair = std::array<uint32_t, 2>;
inline constexpr GuardPair kDefaultConfigurationGuardPair = {0xC0F1A6E5u, 0x3B7D9124u};
inline constexpr GuardPair kDefaultOptionsGuardPair = {0x0B7E4C19u, 0xD4A2E863u};
inline constexpr uint32_t kDefaultOptionsTag = 0x7F3C0A95u;

// The option-field scrambler (see ScrambleField): a 16-bit multiplier and 15 one-byte
// addends, one per step between the 16 scrambled bytes.
constexpr size_t kFieldScramblerAddendCount = 15;
using FieldScramblerAddends = std::array<uint8_t, kFieldScramblerAddendCount>;
inline constexpr uint16_t kDefaultFieldScramblerMultiplier = 0x9E37;
inline constexpr FieldScramblerAddends kDefaultFieldScramblerAddends = {
    0x5D, 0xA3, 0x17, 0xC9, 0x6E, 0x21, 0xF4, 0x8B, 0x3A, 0xD6, 0x49, 0x92, 0x0F, 0xE5, 0x78,
};

static_assert(std::char_traits<char>::length(kDefaultChallengeText.data()) == kChallengeTextLength);
static_assert(std::char_traits<char>::length(kDefaultDropFrameText.data()) == kDropFrameTextLength);
static_assert(std::char_traits<char>::length(kDefaultAuthAnswerText.data()) == kAuthAnswerTextLength);
static_assert(std::char_traits<char>::length(kDefaultPasswordChangeAnswerText.data()) ==
              kPasswordChangeAnswerTextLength);

// The live values: the defaults unless a settings file replaced them.
const ScramblerTableBytes& ScramblerTable();
uint32_t CmdGuardWord();
// With its terminating zero (kChallengeTextLength + 1 bytes).
const ChallengeTextBytes& ChallengeText();
// With its terminating zero (kDropFrameTextLength + 1 bytes).
const DropFrameTextBytes& DropFrameText();
// With their terminating zeros (kAuthAnswerTextLength + 1, kPasswordChangeAnswerTextLength
// + 1 bytes).
const AuthAnswerTextBytes& AuthAnswerText();
const PasswordChangeAnswerTextBytes& PasswordChangeAnswerText();
const MakerMacPrefixBytes& MakerMacPrefixes();
const GuardPair& ConfigurationGuardPair();
const GuardPair& OptionsGuardPair();
uint32_t OptionsTag();
uint16_t FieldScramblerMultiplier();
const FieldScramblerAddends& FieldScramblerAddendTable();

// Reads overrides from an INI file, e.g.
//   [protocol]
//   scrambler=3CA751E90D8672BF14D3682E95C14BF07A
//   guardword=5AA5A55A
//   challenge="... exactly 46 characters ..."
//   dropframe=Drop Frame Now
//   authanswer=... exactly 22 characters ...
//   passwordanswer=... exactly 11 characters ...
//   macprefix1=02:51:56
//   macprefix2=06:51:56
//   configguard1=C0F1A6E5
//   configguard2=3B7D9124
//   optionsguard1=0B7E4C19
//   optionsguard2=D4A2E863
//   optionstag=7F3C0A95
//   fieldmultiplier=9E37
//   fieldaddends=5DA317C96E21F48B3AD649920FE578
// scrambler: 34 hexadecimal digits; guardword: the 32-bit number as 8 hexadecimal
// digits, most significant first (blanks between digits are allowed in both). The
// guard word is written least significant byte first by most messages and most
// significant first by a few, so a site value whose bytes do not read the same both
// ways is carried faithfully in each order. challenge and dropframe: exactly 46 and 14
// printable Latin-1 characters (quote the value to keep leading or trailing blanks or
// commas); authanswer and passwordanswer likewise, exactly 22 and 11 characters
// (the newer platform's log-in and password-change answers). macprefix1 and macprefix2: 6 hexadecimal digits each, colons and blanks
// between digits allowed. configguard1/2, optionsguard1/2 and optionstag: 8 hexadecimal
// digits each, most significant first (they travel least significant byte first);
// fieldmultiplier: 4 hexadecimal digits; fieldaddends: 30 (the 15 addends in order).
// Keys that are absent keep their current values. All values are checked
// before any is applied: on failure nothing changes, false is returned and `error`
// (when given) says why. Call it at start-up, before any other thread uses the library.
bool LoadDeviceConstants(const std::string& path, std::string* error = nullptr);

// Where a site keeps its device constants file: device-constants.ini in the user's
// config folder below Quorvane/ (on Linux normally ~/.config/Quorvane), shared by both
// programs. Empty (with `error`) when the config folder is unknown.
std::string DeviceConstantsPath(std::string* error = nullptr);

// Back to the built-in values (start-up and tests).
void ResetDeviceConstants();

}  // namespace corva
