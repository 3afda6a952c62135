// The rules of the NTP clock dialogs that need no window: the fields of the clock's four
// configuration sequences that the dialogs edit, the display snapshot built from the
// clock's status record, the time-out and number entries, the daylight-saving and
// time-zone mappings onto the shared rule, the entry checks before a write, the write of
// the four sequences with their verifications, and the user digit record of request 20.
//
// The sequences are held by CNtpDigClock in host order (little-endian): the mode word of
// sequence 0 and every multi-byte field are read and written with corva::le16/le32.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/timedate/dstrule.h"
#include "uikit/actedfields.h"
#include "uikit/writtenbytes.h"

class CNtpDigClock;

namespace displays {

// ---- sequence 0 (RABNTPCLK-CFG_0) ----
constexpr size_t kCfg0ZoneOffset = 0;   // 32-bit, seconds, opposite sign to the zone rule's bias
// The daylight-saving rule: its two parts and biases, bytes 4-33.
constexpr size_t kCfg0DstFirstPart = 4, kDstPartLength = 11;
constexpr size_t kCfg0StandardBias = 15;
constexpr size_t kCfg0DstSecondPart = 19;
constexpr size_t kCfg0DaylightBias = 30;
constexpr size_t kCfg0DstEnd = 34;
constexpr size_t kCfg0Brightness = 34;  // 1-14
constexpr size_t kCfg0DisplayMode = 35;
constexpr size_t kCfg0PrimaryServer = 36;
constexpr size_t kCfg0SecondaryServer = 102;
constexpr size_t kServerTextSize = 64;
constexpr size_t kCfg0ModeWord = 170;
constexpr uint8_t kDisplayTime = 1, kDisplayDate = 2, kDisplayAlternate = 4;
constexpr int kBrightnessMin = 1, kBrightnessMax = 14;

// Bits of the mode word.
enum : uint32_t {
    kModeQuery = 0x1,
    kModeBroadcast = 0x2,
    kMode24Hour = 0x8,
    kModeDayFirst = 0x10,     // dd/mm/yy
    kModeMulticast = 0x20,
    kModeYearFirst = 0x40,    // yy/mm/dd
    kModeLeadingZeros = 0x80,
};

// ---- sequence 1 (RABNTPCLK-CFG_1) ----
constexpr size_t kCfg1Telnet = 0;
constexpr size_t kCfg1TelnetPort = 1;
constexpr size_t kCfg1ListenTimeout = 15;  // 32-bit, seconds

// ---- sequence 3 (RABNTPCLK-CFG_3) ----
constexpr size_t kCfg3Dashes = 0;
constexpr size_t kCfg3FaceCorrectionOff = 1;  // 0: the hourly clock-face correction is on
constexpr size_t kCfg3DaylightSaving = 2;
constexpr size_t kCfg3DashHours = 3;          // 0-240
constexpr size_t kCfg3ConfiguredServer = 4;   // 0: the DHCP server's NTP servers are used
constexpr size_t kCfg3DhcpZone = 5;           // 1: the zone is also taken from DHCP
constexpr size_t kCfg3FaceMode = 6;           // 2 sweep, 3 step
// The switch of the user digit control ("User Display Control"): 1 while the operator
// controls the digits. No other field names this byte, so it carries the switch.
constexpr size_t kCfg3UserDigits = 7;
constexpr size_t kCfg3AlternateInterval = 8;  // 1-120 s
constexpr unsigned kDashHoursMax = 240;
constexpr unsigned kAlternateMin = 1, kAlternateMax = 120;

uint32_t ModeWord(const CNtpDigClock& clock);
void SetModeWord(CNtpDigClock& clock, uint32_t mode);
std::string ServerText(const CNtpDigClock& clock, bool primary);
// The text cut to 64 characters and zero-padded to the field.
void SetServerText(CNtpDigClock& clock, bool primary, const std::string& text);
uint32_t ListenTimeout(const CNtpDigClock& clock);
void SetListenTimeout(CNtpDigClock& clock, uint32_t seconds);

// ---- models ----
constexpr uint32_t kModelNoBrightness = 256;
constexpr uint32_t kModel24Hour = 0x10000;
bool IsAnalogModel(uint32_t deviceId);
bool IsFourDigitModel(uint32_t deviceId);

// ---- the display snapshot ----
// The characters of the status digit codes (low 6 bits); codes 26-63 show a blank.
inline constexpr char DigitCodeTable[] = "0123456789-      ABCDEFIL ";
constexpr size_t kDigitCodeCount = sizeof(DigitCodeTable) - 1;
char DigitChar(uint8_t code);
// The counter's unlit separator.
constexpr char kUnlitSeparator = '\x01';

// Status record bytes the snapshot reads.
constexpr size_t kStatusClockTime = 0;  // 32-bit, seconds since 1980-01-01
constexpr size_t kStatusDigits = 5;     // 5-10
constexpr size_t kStatusFlags = 11;     // bit 0 synchronised, bit 1 hand position known

struct Snapshot {
    std::string text;        // the counter's text (digital models)
    std::string statusLine;  // "Synchronized" ...
    bool handsKnown = false; // analog: the hands follow the clock time
    int hour = 0, minute = 0, second = 0;
};
// The snapshot of a status record (at least 49 bytes) of a clock of `deviceId`;
// `firmware150`: the firmware is 1.5.0 or later.
Snapshot BuildSnapshot(const uint8_t* status, size_t size, uint32_t deviceId, bool firmware150);

// ---- entries ----
// A whole decimal number typed into an edit: blanks around it allowed, an empty text is
// 0; nothing for any other character or a value above 2^32 - 1. The value is never cut.
std::optional<uint32_t> ReadWholeNumber(const std::string& text);
// "Invalid Value. Must be in the range of LO-HI."
std::string RangeMessage(uint32_t low, uint32_t high);
// The refusal of a typed dash-hours text that is no number in 0-240 ("Invalid Value. Must
// be in the range of 0-240."); none for a valid one.
std::optional<std::string> DashHoursRefusal(const std::string& text);

// The listening time-out as shown: whole minutes as minutes, else "S" and the seconds.
std::string TimeoutText(uint32_t seconds);
// The seconds a typed time-out stands for: "S" and seconds, or minutes. Nothing for a
// text that is no number, or minutes whose seconds do not fit 32 bits.
std::optional<uint32_t> ParseTimeout(const std::string& text);
constexpr uint32_t kTimeoutMinutesMax = 0xFFFFFFFFu / 60;

// The NTP mode boxes: `box` is kModeQuery, kModeMulticast or kModeBroadcast, `ticked` its
// new state. Ticking one mode clears the other two; unticking falls back to query.
uint32_t ModeAfterClick(uint32_t mode, uint32_t box, bool ticked);

// ---- daylight saving and time zone ----
timedate::DstRule DstRuleOf(const CNtpDigClock& clock);
// Writes back what the daylight-saving dialog edits, and, when the person acted on the
// dialog's "Use UTC" box (`utcActed`), its state into sequence 3 byte 2; otherwise that byte
// stays as the clock holds it (any value but 0 shows the box ticked).
void ApplyDstRule(CNtpDigClock& clock, const timedate::DstRule& rule, bool utcActed);
timedate::DstRule ZoneRuleOf(const CNtpDigClock& clock);
void ApplyZoneRule(CNtpDigClock& clock, const timedate::DstRule& rule);
// The DHCP choice offered by the time-zone dialog: sequence 3 byte 5 from firmware 1.8.4
// on a clock using DHCP, otherwise none (255).
uint8_t ZoneDhcpChoice(const CNtpDigClock& clock);
// Where the rule's bytes lie in the clock's sequences ("SEQ_0", "SEQ_3"), for the two
// dialogs' declared bytes: the daylight-saving dialog's (the time reference in sequence 3,
// the transitions and biases in sequence 0), the time-zone dialog's offset and its DHCP
// choice.
uikit::Placement DstRulePlacement();
uikit::Placement ZoneRulePlacement();
uikit::RecordBytes ZoneDhcpBytes();

// ---- entry checks before a write ----
enum class EntryProblem { None, ServerRequired, AlternateInterval };
// `alternateTyped`: the whole number in the alternate interval edit.
EntryProblem CheckEntries(const CNtpDigClock& clock, uint32_t alternateTyped);
extern const char kServerRequiredTitle[];
extern const char kServerRequiredText[];
extern const char kAlternateTitle[];
extern const char kAlternateText[];
extern const char kApplyCloseServerText[];

// ---- the write ----
struct NtpVerificationTiming {
    uint16_t delay, interval, timeout;
};
constexpr NtpVerificationTiming kNtpPlainTiming{1, 1, 10};
constexpr NtpVerificationTiming kNtpRestartTiming{1, 5, 120};
constexpr std::chrono::milliseconds kSequenceSpacing{200};
constexpr std::chrono::milliseconds kRestartPause{1000};

// What the write remembers of the DHCP options between two writes of one dialog.
struct DhcpMemory {
    bool server = false;  // the DHCP server's NTP servers were in use
    bool zone = false;    // the zone was taken from DHCP
};
// At the dialog's opening: from firmware 1.8.4 on a clock using DHCP, the options as they
// stand; otherwise both false.
DhcpMemory InitialDhcpMemory(const CNtpDigClock& clock);

struct NtpApplyHooks {
    // Fills the password field; false when the operator gave none (nothing is sent).
    std::function<bool(char* buffer, uint16_t size)> password;
    // Queues one sequence's verification, held until writesSent: the device is asked for
    // its records only once the last sequence of the write went out.
    std::function<void(const CNetAppliance& expected, uint64_t recordBit, NtpVerificationTiming timing,
                       std::string text)>
        addValidation;
    // The write's last sequence (or its restart) went, or the write stopped: the queued
    // verifications begin.
    std::function<void()> writesSent;
    std::function<void(std::chrono::milliseconds)> pause;
    // Called once the password was given, before anything is queued or sent: the dialog
    // puts the person's changes over the sequences as the device holds them now (the copy
    // the sequences go out from, which the verifications expect). False: nothing is sent
    // (the dialog told the person why).
    std::function<bool()> beforeWrite;
    // The device's answer to the sequence just sent, awaited before the next one goes:
    // `watch` was armed before the send, and its `answered` also waits for the sequence's
    // own reply. Without it only a refusal already in is seen.
    std::function<trawlmark::WriteAnswer(const trawlmark::RefusalWatch& watch, CNetAppliance& live)> answer;
};

// The verification texts of sequences 0-3.
extern const char* const kSequenceFailureTexts[4];

// Whether sequence 3 is written (firmware 1.5.6 on, families 1 and 8) and whether the
// write ends with a restart (a clock on DHCP that newly takes its servers or its zone
// from the DHCP server).
bool WritesSequence3(const CNtpDigClock& clock);
bool NeedsRestart(const CNtpDigClock& clock, const DhcpMemory& memory);

// Writes sequences 0-2 (and 3) of `working`, each after the device answered the one
// before (hooks.answer) and 200 ms after it, each after its reply event was armed on
// `live`, then the restart when due; the verifications are queued before the first send.
// A sequence the device refuses, or does not answer, is the last sent: no restart, and
// `memory` is kept, so the write that finally lands sends the restart; once every sequence
// was taken `memory` is updated. How the device answered; nothing, with nothing queued or
// sent, without a password.
std::optional<trawlmark::WriteAnswer> WriteSequences(CNtpDigClock& working, CNtpDigClock& live, DhcpMemory& memory,
                                                     const NtpApplyHooks& hooks);

// The part of the write the NTP clocks and servers share: the verifications of sequences
// 0 to count - 1 queued (record bits 0x4 << n, the sequence texts), then the sequences
// sent from `working` with `password`, each after its reply event was armed on `live`,
// and each awaited (hooks.answer) before the next goes, 200 ms apart; the first the
// device refuses or leaves unanswered is the last sent. `first`: the first sequence sent
// (a write of sequence 3 alone starts there).
trawlmark::WriteAnswer SendSequences(CNetAppliance& working, CNetAppliance& live, int count,
                                     NtpVerificationTiming timing, const char* password, const NtpApplyHooks& hooks,
                                     int first = 0);

// Writes sequence 3 of `write` alone (the user digit switch) with its verification, as
// WriteSequences writes them all. Nothing, with nothing queued or sent, without a password.
std::optional<trawlmark::WriteAnswer> WriteSequence3(CNtpDigClock& write, CNtpDigClock& live,
                                                     const NtpApplyHooks& hooks);

// ---- the person's changes over what the device holds ----
// The name the windows' declared fields give sequence `n` ("SEQ_0" ...).
std::string SequenceName(int n);
// The bytes of `field` copied from `from` into `to`, as far as both reach.
void CopyField(const uikit::RecordBytes& field, corva::ByteSpan to, corva::ConstByteSpan from);

// The person's changes of sequence `name` put over it as the device holds it now, for a
// write, field by field: each field of `fields` (the windows' declared fields) the person
// acted on, or in which `working` differs from `held` (what the device held when the window
// took it), is kept whole from `working` (uikit::PersonsBytes; so is a byte no field
// declares that differs); every other byte becomes `live`'s, and `held` becomes `live`'s.
// What the device changed while the window was open (a second person at the same device, a
// value the device changes itself, a damaged answer) is never sent back stale, and no
// number or text is ever written half the person's, half the device's.
void RebaseSequence(const std::string& name, corva::ByteSpan working, corva::ByteSpan held,
                    corva::ConstByteSpan live, const std::vector<uikit::ActedField>& fields);

// RebaseSequence for every sequence of a clock or server.
template <class Device>
void RebaseSequences(Device& working, Device& held, const Device& live, const std::vector<uikit::ActedField>& fields)
{
    for (int n = 0; n < Device::kSequenceCount; ++n)
        RebaseSequence(SequenceName(n), working.Sequence(n), held.Sequence(n), live.Sequence(n), fields);
}

// The fields of `fields` the person changed (uikit::PersonsBytes) that the device changed
// too since the window took its sequences: `held`, what it held then; `live`, what it
// holds now.
template <class Device>
std::vector<uikit::BothChangedField> SequencesChangedOnBothSides(const Device& working, const Device& held,
                                                                 const Device& live,
                                                                 const std::vector<uikit::ActedField>& fields)
{
    std::vector<uikit::BothChangedField> out;
    for (int n = 0; n < Device::kSequenceCount; ++n) {
        const std::string name = SequenceName(n);
        std::vector<bool> asked;
        uikit::PersonsBytes(name, working.Sequence(n), held.Sequence(n), fields, &asked);
        for (uikit::BothChangedField& f :
             uikit::ChangedOnBothSides(name, working.Sequence(n), held.Sequence(n), live.Sequence(n), asked, fields))
            out.push_back(std::move(f));
    }
    return out;
}

// The device's value of `field` put into `working` (the person chose to keep it).
template <class Device>
void TakeDevicesValue(const uikit::BothChangedField& field, Device& working, const Device& live)
{
    for (int n = 0; n < Device::kSequenceCount; ++n)
        if (SequenceName(n) == field.field.record)
            CopyField(field.field, working.Sequence(n), live.Sequence(n));
}

// ---- the user digit control (request 20) ----
using DisplayDigitRecord = std::array<uint8_t, CV_DIGIT_CONTROL_RECORD_SIZE>;
constexpr uint8_t kDigitDash = 253, kDigitBlank = 254;
// The code of one box's character.
uint8_t DigitCode(char ch);
struct DigitReading {
    DisplayDigitRecord record{};
    std::vector<int> invalidBoxes;  // 1-6, boxes holding more than one character
};
DigitReading ReadDigits(const std::array<std::string, 6>& boxes, bool colons, bool decimalPoint);
DisplayDigitRecord NormalDisplayRecord();

}  // namespace displays
