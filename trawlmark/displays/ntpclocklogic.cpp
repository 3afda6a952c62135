/*
 * Turns the NTP clock's four configuration sequences and its status record into what the dialogs
 * show and edit, and carries the edited sequences back to the device. The accessors, rule mappings
 * and entry checks work directly on the bytes of a CNtpDigClock, so the working copy is the state
 * they share. A write starts in WriteSequences or WriteSequence3, which obtain the password and
 * hand the sending to SendSequences; that queues verifications, sends one sequence at a time and
 * stops at the first not taken. RebaseSequence belongs before a write, because it merges the
 * person's fields into what the device holds now. The digit functions at the end build a separate
 * record and leave the sequences alone.
 */
#include "trawlmark/displays/ntpclocklogic.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "corvalink/bytefields.h"
#include "corvalink/debuglog.h"
#include "corvalink/ntpdevices.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/controls/daystimemask.h"
#include "trawlmark/verification/verification.h"

namespace displays {

namespace {

constexpr const char* kClockApplyCaller = "CNtpDigClkDlg::ApplyConfiguration";

// Where the daylight-saving rule's parts go in the rule.
constexpr size_t kRuleFirstPart = 11, kRuleSecondPart = 26;

// BuildSnapshot gives these models hands instead of counter text. The list must keep 0x10000
// (kModel24Hour), or the 24-hour handling inside the analog branch would no longer be reached.
constexpr uint32_t kAnalogModels[] = {64, 256, 512, 1024, 2048, 0x10000, 0x20000, 0x40000};

// Serves both directions between clock and rule, since negating twice gives the value back: 18000
// becomes -18000, and -18000 becomes 18000. The subtraction is unsigned because negating the most
// negative signed value would be undefined.
int32_t Negated(uint32_t value)
{
    return static_cast<int32_t>(0u - value);  // wraps for the most negative value, as the device's field does
}

constexpr size_t kFailureTextMax = 511;

}  // namespace

const char kServerRequiredTitle[] = "NTP Server Required";
const char kServerRequiredText[] =
    "The check box labeled: \r\n\r\n\"Use NTP server(s) address provided by DHCP server\" is not checked.\r\n\r\n"
    "Please enter a valid Primary NTP server address.";
const char kAlternateTitle[] = "Invalid Alternate Interval";
const char kAlternateText[] =
    "The check box labeled: \r\n\r\n\"Alternate between Time/Date\" is checked.\r\n\r\n"
    "Please enter an alternate interval of 1 - 120.";
const char kApplyCloseServerText[] =
    "The check box labeled: \r\n\"Use NTP server(s) address provided by DHCP server\" is not checked.\r\n\r\n"
    "The user must enter a valid primary NTP server address.";

// Indexed by sequence number and used as a format with the device name as its one argument, so
// each text must keep exactly one %s.
const char* const kSequenceFailureTexts[4] = {
    "Device %s failed to accept updated configuration sequence 0.",
    "Device %s failed to accept updated configuration sequence 1.",
    "Device %s failed to accept updated configuration sequence 2.",
    "Device %s failed to accept updated configuration sequence 3.",
};

uint32_t ModeWord(const CNtpDigClock& clock)
{
    return corva::le32(clock.Sequence0, kCfg0ModeWord);
}

// Replaces the whole word, format bits included. To change one option, read ModeWord first and
// alter only its bits.
void SetModeWord(CNtpDigClock& clock, uint32_t mode)
{
    corva::setLe32(clock.Sequence0, kCfg0ModeWord, mode);
}

std::string ServerText(const CNtpDigClock& clock, bool primary)
{
    return corva::text(clock.Sequence0, primary ? kCfg0PrimaryServer : kCfg0SecondaryServer, kServerTextSize);
}

void SetServerText(CNtpDigClock& clock, bool primary, const std::string& text)
{
    corva::setText(clock.Sequence0, primary ? kCfg0PrimaryServer : kCfg0SecondaryServer, kServerTextSize, text);
}

uint32_t ListenTimeout(const CNtpDigClock& clock)
{
    return corva::le32(clock.Sequence1, kCfg1ListenTimeout);
}

void SetListenTimeout(CNtpDigClock& clock, uint32_t seconds)
{
    corva::setLe32(clock.Sequence1, kCfg1ListenTimeout, seconds);
}

bool IsAnalogModel(uint32_t deviceId)
{
    return std::find(std::begin(kAnalogModels), std::end(kAnalogModels), deviceId) != std::end(kAnalogModels);
}

bool IsFourDigitModel(uint32_t deviceId)
{
    return deviceId == 4096 || deviceId == 8192;
}

// The mask drops the two high bits, because BuildSnapshot reads bit 7 of some digit bytes as a
// separator or point. For example 0x85 gives index 5 and shows '5', and 0x91 gives index 17 and
// shows 'A'.
char DigitChar(uint8_t code)
{
    const size_t index = code & 0x3F;
    return index < kDigitCodeCount ? DigitCodeTable[index] : ' ';
}

// A null or short record gives an empty snapshot, with no text and no status line. Otherwise the
// text starts as eight characters, "12:34:56", with the separators at positions 2 and 5 that the
// later steps overwrite.
Snapshot BuildSnapshot(const uint8_t* status, size_t size, uint32_t deviceId, bool firmware150)
{
    Snapshot s;
    if (!status || size < CNtpDigClock::kStatusSize)
        return s;
    const corva::ConstByteSpan r(status, size);
    const uint8_t* d = status + kStatusDigits;
    s.text = {DigitChar(d[0]), DigitChar(d[1]), ':', DigitChar(d[2]), DigitChar(d[3]), ':', DigitChar(d[4]),
              DigitChar(d[5])};
    if (d[5] & 0x80)
        s.text += '.';
    const uint8_t flags = status[kStatusFlags];
    s.statusLine = (flags & 0x1) ? "Synchronized" : "Unsynchronized";
    // Analog models return from this branch, so the separator rules below never touch them. The
    // clock time is decoded only when flag bit 1 is set; without it the hands stay at 0:00:00 with
    // handsKnown false.
    if (IsAnalogModel(deviceId)) {
        s.handsKnown = (flags & 0x2) != 0;
        if (s.handsKnown) {
            shellctl::DateTimeFields t;
            shellctl::SecondsToDateTime(corva::le32(r, kStatusClockTime), t);
            // A 12-hour face needs the remainder: 15 becomes 3 and 12 becomes 0. The 24-hour model
            // keeps 15.
            s.hour = deviceId == kModel24Hour ? t.hour : t.hour % 12;
            s.minute = t.minute;
            s.second = t.second;
        }
        if (deviceId == kModel24Hour)
            s.statusLine += ", 24-hour movement";
        if (!s.handsKnown)
            s.statusLine += ", Correcting, Hand Position Not Available";
        return s;
    }
    // Only from this firmware on does bit 7 of the second and fourth digits say whether the
    // separator after them is lit. For older firmware both colons stay.
    if (firmware150) {
        if (!(d[1] & 0x80))
            s.text[2] = kUnlitSeparator;
        if (IsFourDigitModel(deviceId)) {
            // The text has eight or nine characters here, depending on the point added above, so
            // it is brought to nine before positions 5 to 8 are overwritten. "12:34:56" becomes
            // "12:34", then a point or blank, then three blanks.
            s.text.resize(9, ' ');
            s.text[5] = (d[3] & 0x80) ? '.' : ' ';
            for (size_t i = 6; i < 9; ++i)
                s.text[i] = ' ';
        } else if (!(d[3] & 0x80)) {
            s.text[5] = kUnlitSeparator;
        }
    }
    return s;
}

// Only the outer blanks are skipped, so "1 2" is refused while " 12 " gives 12. Text of blanks
// alone leaves the loop with nothing to read and gives 0. The casts to unsigned char are needed
// because the character tests are undefined for negative values.
std::optional<uint32_t> ReadWholeNumber(const std::string& text)
{
    size_t first = 0, last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    uint64_t value = 0;
    for (size_t i = first; i < last; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        // Tested after each digit, so the value is at most 2^32 - 1 before the next multiplication
        // and the 64-bit sum cannot overflow, however long the text is.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::string RangeMessage(uint32_t low, uint32_t high)
{
    return StringPrintf("Invalid Value. Must be in the range of %u-%u.", low, high);
}

// An empty entry reads as 0 and is accepted; "240" passes and "241" gets the message.
std::optional<std::string> DashHoursRefusal(const std::string& text)
{
    const std::optional<uint32_t> hours = ReadWholeNumber(text);
    if (hours && *hours <= kDashHoursMax)
        return std::nullopt;
    return RangeMessage(0, kDashHoursMax);
}

// 300 seconds show as "5", 90 as "S90" and 0 as "0". ParseTimeout must read each of these back to
// the same seconds.
std::string TimeoutText(uint32_t seconds)
{
    return seconds % 60 == 0 ? std::to_string(seconds / 60) : "S" + std::to_string(seconds);
}

// "S90" gives 90 and "5" gives 300. Because an empty number reads as 0, both "S" alone and an
// empty text give 0.
std::optional<uint32_t> ParseTimeout(const std::string& text)
{
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    if (at < text.size() && (text[at] == 'S' || text[at] == 's'))
        return ReadWholeNumber(text.substr(at + 1));
    const std::optional<uint32_t> minutes = ReadWholeNumber(text);
    // The limit is checked before multiplying: 71582788 minutes give 4294967280 seconds, which
    // fits, while one minute more would wrap.
    if (!minutes || *minutes > kTimeoutMinutesMax)
        return std::nullopt;
    return *minutes * 60;
}

// Only the three mode bits change. Ticking multicast on 0x8A clears broadcast and gives 0xA8;
// unticking broadcast gives 0x89. Unticking query sets query again, so one mode is always left.
uint32_t ModeAfterClick(uint32_t mode, uint32_t box, bool ticked)
{
    constexpr uint32_t kAllModes = kModeQuery | kModeBroadcast | kModeMulticast;
    mode &= ~kAllModes;
    return mode | (ticked ? box : kModeQuery);
}

// Starts from a zeroed rule, so the parts not copied here, the zone offset among them, stay 0. Any
// nonzero flag byte is reduced to 1. The offsets must agree with ApplyDstRule and
// DstRulePlacement.
timedate::DstRule DstRuleOf(const CNtpDigClock& clock)
{
    timedate::DstRule rule{};
    const auto& c0 = clock.Sequence0;
    rule[timedate::kDstUtcFlagAt] = clock.Sequence3[kCfg3DaylightSaving] != 0 ? 1 : 0;
    std::copy_n(c0.begin() + kCfg0DstFirstPart, kDstPartLength, rule.begin() + kRuleFirstPart);
    timedate::SetStandardBias(rule, Negated(corva::le32(c0, kCfg0StandardBias)));
    std::copy_n(c0.begin() + kCfg0DstSecondPart, kDstPartLength, rule.begin() + kRuleSecondPart);
    timedate::SetDaylightBias(rule, Negated(corva::le32(c0, kCfg0DaylightBias)));
    return rule;
}

void ApplyDstRule(CNtpDigClock& clock, const timedate::DstRule& rule, bool utcActed)
{
    auto& c0 = clock.Sequence0;
    std::copy_n(rule.begin() + kRuleFirstPart, kDstPartLength, c0.begin() + kCfg0DstFirstPart);
    corva::setLe32(c0, kCfg0StandardBias, static_cast<uint32_t>(Negated(timedate::StandardBias(rule))));
    std::copy_n(rule.begin() + kRuleSecondPart, kDstPartLength, c0.begin() + kCfg0DstSecondPart);
    corva::setLe32(c0, kCfg0DaylightBias, static_cast<uint32_t>(Negated(timedate::DaylightBias(rule))));
    // DstRuleOf reduces the flag to 0 or 1, so writing it back unasked would turn a stored 2 into
    // 1 and count as a change nobody made.
    if (utcActed)
        clock.Sequence3[kCfg3DaylightSaving] = rule[timedate::kDstUtcFlagAt];
}

timedate::DstRule ZoneRuleOf(const CNtpDigClock& clock)
{
    timedate::DstRule rule{};
    timedate::SetZoneOffset(rule, Negated(corva::le32(clock.Sequence0, kCfg0ZoneOffset)));
    return rule;
}

// Touches only the four offset bytes of sequence 0; a rule offset of 18000 is stored as -18000.
void ApplyZoneRule(CNtpDigClock& clock, const timedate::DstRule& rule)
{
    corva::setLe32(clock.Sequence0, kCfg0ZoneOffset, static_cast<uint32_t>(Negated(timedate::ZoneOffset(rule))));
}

// Describes the same five stretches that DstRuleOf and ApplyDstRule copy. If an offset changes in
// one of them, it must change here too, or the declared fields would point at other bytes than
// those edited.
uikit::Placement DstRulePlacement()
{
    const auto seq0 = [](size_t from, size_t size, size_t at) {
        return uikit::Placement::Stretch{from, size, {"SEQ_0", at, size}};
    };
    return uikit::Placement{{{timedate::kDstUtcFlagAt, 1, {"SEQ_3", kCfg3DaylightSaving, 1}},
                             seq0(kRuleFirstPart, kDstPartLength, kCfg0DstFirstPart),
                             seq0(timedate::kStandardBiasAt, 4, kCfg0StandardBias),
                             seq0(kRuleSecondPart, kDstPartLength, kCfg0DstSecondPart),
                             seq0(timedate::kDaylightBiasAt, 4, kCfg0DaylightBias)}};
}

uikit::Placement ZoneRulePlacement()
{
    return uikit::Placement{{{timedate::kZoneOffsetAt, 4, {"SEQ_0", kCfg0ZoneOffset, 4}}}};
}

uikit::RecordBytes ZoneDhcpBytes()
{
    return {"SEQ_3", kCfg3DhcpZone, 1};
}

uint8_t ZoneDhcpChoice(const CNtpDigClock& clock)
{
    return IsFirmwareAtLeast(clock, 1, 8, 4) && clock.DhcpEnabled ? clock.Sequence3[kCfg3DhcpZone] : 255;
}

// The server is checked first, so when both entries are bad only that problem is reported. The
// alternate interval comes as the typed number because its field is one byte: 300 would be cut to
// 44 there and pass.
EntryProblem CheckEntries(const CNtpDigClock& clock, uint32_t alternateTyped)
{
    if (clock.Sequence3[kCfg3ConfiguredServer] == 1 && ServerText(clock, true).size() < 3)
        return EntryProblem::ServerRequired;
    if (IsFirmwareAtLeast(clock, 1, 9, 14) && clock.Sequence0[kCfg0DisplayMode] == kDisplayAlternate &&
        (alternateTyped < kAlternateMin || alternateTyped > kAlternateMax))
        return EntryProblem::AlternateInterval;
    return EntryProblem::None;
}

DhcpMemory InitialDhcpMemory(const CNtpDigClock& clock)
{
    DhcpMemory memory;
    if (IsFirmwareAtLeast(clock, 1, 8, 4) && clock.DhcpEnabled) {
        memory.server = clock.Sequence3[kCfg3ConfiguredServer] == 0;
        memory.zone = clock.Sequence3[kCfg3DhcpZone] == 1;
    }
    return memory;
}

bool WritesSequence3(const CNtpDigClock& clock)
{
    return IsFirmwareAtLeast(clock, 1, 5, 6) && (clock.FamilyId == 1 || clock.FamilyId == 8);
}

// Only a change towards DHCP counts. With memory.server false, a server byte of 0 asks for a
// restart; once memory.server is true, the same byte does not. Giving up a DHCP option never asks
// for one.
bool NeedsRestart(const CNtpDigClock& clock, const DhcpMemory& memory)
{
    const auto& c3 = clock.Sequence3;
    return clock.DhcpEnabled && ((c3[kCfg3ConfiguredServer] == 0 && !memory.server) ||
                                 (c3[kCfg3DhcpZone] == 1 && !memory.zone));
}

// `count` is the end of the range, not how many are sent: first 3 with count 4 sends sequence 3
// alone. It must not exceed 4, the size of the text table.
trawlmark::WriteAnswer SendSequences(CNetAppliance& working, CNetAppliance& live, int count,
                                     NtpVerificationTiming timing, const char* password, const NtpApplyHooks& hooks,
                                     int first)
{
    // Queued before the first send, so that no answer can come before its entry.
    if (hooks.addValidation) {
        for (int n = first; n < count; ++n) {
            std::string text = StringPrintf(kSequenceFailureTexts[n], working.DeviceName.c_str());
            if (text.size() > kFailureTextMax)
                text.resize(kFailureTextMax);
            // Sequence 0 gets record bit 0x4 and sequence 3 gets 0x20.
            hooks.addValidation(working, uint64_t{0x4} << n, timing, std::move(text));
        }
    }
    // The verifications begin once the last sequence went, however the write ends: asked
    // earlier, the device would send the sequences still to be written as they were.
    struct Sent {
        const NtpApplyHooks& hooks;
        // A destructor is used so that the early return in the loop releases the queued
        // verifications too. The hook must not throw, since an exception leaving a destructor ends
        // the program.
        ~Sent()
        {
            if (hooks.writesSent)
                hooks.writesSent();
        }
    } sent{hooks};
    // A refusal may come late: each sequence waits for the device's answer, so that
    // nothing more goes out with a password the device refused.
    for (int n = first; n < count; ++n) {
        const auto reply = static_cast<uint16_t>(CV_REPLY_NTP_SEQUENCE_BASE + n);
        // A fresh watch for each sequence, armed together with the reply event before the send, so
        // that a quick answer is not missed and an earlier sequence's answer is not taken for this
        // one.
        trawlmark::RefusalWatch watch;
        watch.Arm(live, "SendSequences");
        watch.AwaitReplyOn(live, reply, "SendSequences");
        live.ArmReplyEvent(reply);
        const int rc = CV_SendConfiguration(&working, password, n);
        // A failed send is only logged; whether the loop goes on is decided by the answer below.
        if (rc != CV_SEND_OK)
            Debug_Printf("%s - sequence %d was not sent to %s (%d)", "SendSequences", n, working.DeviceName.c_str(), rc);
        const trawlmark::WriteAnswer answer =
            hooks.answer ? hooks.answer(watch, live)
                         : (watch.Refused() ? trawlmark::WriteAnswer::Refused : trawlmark::WriteAnswer::Taken);
        // The pause comes before the answer is tested, so it also follows a sequence that was
        // refused.
        if (hooks.pause)
            hooks.pause(kSequenceSpacing);
        if (answer != trawlmark::WriteAnswer::Taken) {
            Debug_Printf("%s - %s %s sequence %d: those after it not sent", "SendSequences",
                         working.DeviceName.c_str(),
                         answer == trawlmark::WriteAnswer::Refused ? "refused the password of" : "did not answer", n);
            return answer;
        }
    }
    return trawlmark::WriteAnswer::Taken;
}

std::optional<trawlmark::WriteAnswer> WriteSequences(CNtpDigClock& working, CNtpDigClock& live, DhcpMemory& memory,
                                                     const NtpApplyHooks& hooks)
{
    std::array<char, CV_PASSWORD_FIELD_SIZE> password{};
    if (!hooks.password || !hooks.password(password.data(), static_cast<uint16_t>(password.size())))
        return std::nullopt;
    // Ends the text even when the hook filled the whole field.
    password.back() = '\0';
    if (hooks.beforeWrite && !hooks.beforeWrite()) {
        CV_WipeSecret("password", password.data(), password.size());
        return std::nullopt;
    }

    // Worked out only after beforeWrite, which may have changed `working`. The restart depends on
    // sequence 3 being written, because both DHCP options lie there.
    const bool sequence3 = WritesSequence3(working);
    const bool restart = sequence3 && NeedsRestart(working, memory);
    const trawlmark::WriteAnswer answer = SendSequences(
        working, live, sequence3 ? 4 : 3, restart ? kNtpRestartTiming : kNtpPlainTiming, password.data(), hooks);
    if (answer != trawlmark::WriteAnswer::Taken) {
        // Not every sequence was taken: the options stay to be taken up by the write that
        // lands, and the restart waits for it.
        CV_WipeSecret("password", password.data(), password.size());
        return answer;
    }
    if (restart) {
        if (hooks.pause)
            hooks.pause(kRestartPause);
        // The restart needs the password again, which is why it is wiped only after this step.
        const int rc = CV_SendDeviceAction(&working, password.data(), 0);
        if (rc != CV_SEND_OK)
            Debug_Printf("%s - the restart was not sent to %s (%d)", kClockApplyCaller, working.DeviceName.c_str(), rc);
    }
    // From here on the written options count as already in use, so repeating the same write sends
    // no restart.
    memory.server = working.Sequence3[kCfg3ConfiguredServer] == 0;
    memory.zone = working.Sequence3[kCfg3DhcpZone] == 1;
    CV_WipeSecret("password", password.data(), password.size());
    return answer;
}

// Neither calls hooks.beforeWrite nor sends a restart, and does not ask WritesSequence3. The
// caller must bring `write` ready to send and know that the clock takes sequence 3.
std::optional<trawlmark::WriteAnswer> WriteSequence3(CNtpDigClock& write, CNtpDigClock& live,
                                                     const NtpApplyHooks& hooks)
{
    std::array<char, CV_PASSWORD_FIELD_SIZE> password{};
    if (!hooks.password || !hooks.password(password.data(), static_cast<uint16_t>(password.size())))
        return std::nullopt;
    password.back() = '\0';
    const trawlmark::WriteAnswer answer = SendSequences(write, live, 4, kNtpPlainTiming, password.data(), hooks, 3);
    CV_WipeSecret("password", password.data(), password.size());
    return answer;
}

// Must give the same names as the "SEQ_0" and "SEQ_3" literals in the placements above, since
// fields are matched to sequences by this text.
std::string SequenceName(int n)
{
    return "SEQ_" + std::to_string(n);
}

void CopyField(const uikit::RecordBytes& field, corva::ByteSpan to, corva::ConstByteSpan from)
{
    for (size_t i = field.at; i < field.at + field.size && i < to.size() && i < from.size(); ++i)
        to[i] = from[i];
}

void RebaseSequence(const std::string& name, corva::ByteSpan working, corva::ByteSpan held,
                    corva::ConstByteSpan live, const std::vector<uikit::ActedField>& fields)
{
    // Decided for all bytes before the loop, because the loop overwrites `held`, which the
    // comparison needs.
    const std::vector<bool> mine = uikit::PersonsBytes(name, working, held, fields);
    // With 5 held and 7 live, an untouched working 5 becomes 7, while a changed 9 stays 9; `held`
    // becomes 7 in both cases. `held` must be at least as long as the part walked, as only the
    // other two lengths are checked.
    for (size_t i = 0; i < mine.size() && i < live.size(); ++i) {
        if (!mine[i])
            working[i] = live[i];
        held[i] = live[i];
    }
}

// These codes differ from those of DigitCodeTable: 'A' is 10 here but 17 in a status record, so
// the two must not be mixed. Lower-case letters and other characters give a blank.
uint8_t DigitCode(char ch)
{
    if (ch == '-')
        return kDigitDash;
    if (ch >= '0' && ch <= '9')
        return static_cast<uint8_t>(ch - '0');
    if (ch >= 'A' && ch <= 'F')
        return static_cast<uint8_t>(10 + ch - 'A');
    if (ch == 'I')
        return 16;
    if (ch == 'L')
        return 17;
    return kDigitBlank;
}

// The first five bytes are the head, and the boxes fill bytes 5 to 10 in order.
DigitReading ReadDigits(const std::array<std::string, 6>& boxes, bool colons, bool decimalPoint)
{
    DigitReading r;
    r.record = {0x14, 1, static_cast<uint8_t>(colons ? 1 : 0), static_cast<uint8_t>(decimalPoint ? 1 : 0), 0};
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].size() >= 2) {
            r.invalidBoxes.push_back(static_cast<int>(i + 1));
            // The skipped box keeps code 0, which is also the code of the digit 0, so invalidBoxes
            // has to be looked at before the record is used.
            continue;
        }
        r.record[5 + i] = boxes[i].empty() ? kDigitBlank : DigitCode(boxes[i][0]);
    }
    return r;
}

// Differs from a ReadDigits record in byte 1, which is 0 instead of 1; the colon and point bytes
// are 0 and all six digits are dashes.
DisplayDigitRecord NormalDisplayRecord()
{
    return {0x14, 0, 0, 0, 0, kDigitDash, kDigitDash, kDigitDash, kDigitDash, kDigitDash, kDigitDash};
}

}  // namespace displays
