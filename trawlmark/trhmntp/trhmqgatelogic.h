// The rules behind the Quillgate port pages, kept free of widgets: what a 61-byte port
// record of `TRHMQGATE_CFG` shows (which signals the installed options offer, which lists
// stand with which entries and which entry is selected, the control-bit boxes, the jam
// controls, the time to generate) and what each choice of the operator writes into it.
//
// The view is computed from the record alone, every time: the page's one refill. Entries
// are matched by their exact text; a byte outside its table selects nothing and stays as it
// is until the operator chooses an entry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvalink/bytefields.h"

namespace reference {

constexpr size_t kQgateCfgSize = 248;
constexpr size_t kQgatePortCount = 4;
constexpr size_t kQgatePortsAt = 4;
constexpr size_t kQgatePortSize = 61;
using QgateBlock = std::array<uint8_t, kQgateCfgSize>;
constexpr size_t QgatePortAt(size_t port) { return kQgatePortsAt + kQgatePortSize * port; }

// Port record bytes.
constexpr size_t kQgateSignalAt = 1;
constexpr size_t kQgateTimeToGenerateAt = 8;
constexpr size_t kQgateJamHourAt = 6;
constexpr size_t kQgateJamMinuteAt = 7;
constexpr size_t kQgateCustomOffsetAt = 9;
constexpr size_t kQgateCustomOffsetSize = 41;

// Signal types (byte 1).
enum : uint8_t {
    QGATE_SIGNAL_INVALID = 0,
    QGATE_SIGNAL_NONE = 1,
    QGATE_SIGNAL_IRIG = 2,
    QGATE_SIGNAL_SMPTE = 3,
    QGATE_SIGNAL_SYNC = 4,
    QGATE_SIGNAL_WAVEFORM = 5,
};

// The five control-bit boxes, in the order the view lists them: 1171, 1493, 1167, 1168,
// 1169.
constexpr size_t kQgateControlBoxCount = 5;
// Their titles; the first box is retitled by the signal type (QgatePortView::firstBoxTitle).
inline constexpr const char* const kQgateControlBoxTitles[kQgateControlBoxCount] = {
    "Leap Second (LSP, LS), Control bit 10-11", "Daylight Saving (DSP, DST), Control bit 12-13",
    "Time Offset, Control bits 14-19", "Time Quality bits, Control bits 20-23", "Parity bit, Control bit 24"};

inline constexpr char kQgateSignalNone[] = "None";
inline constexpr char kQgateSignalIrig[] = "IRIG Timecode";
inline constexpr char kQgateSignalSmpte[] = "SMPTE Timecode";
inline constexpr char kQgateSignalSync[] = "Video/Audio Sync";
inline constexpr char kQgateSignalWaveform[] = "Waveform Output";
inline constexpr char kQgateErrorText[] =
    "Error found in Timecode Configuration. Please reset your device configuration.";
inline constexpr char kQgateJamMinutes[][3] = {"00", "10", "20", "30", "40", "50"};

// One drop-down list of a page as it should stand.
struct QgateList {
    bool shown = false;
    std::string label;
    std::vector<std::string> entries;  // sorted, as the list shows them
    std::string selected;              // empty: nothing selected
};

struct QgatePortView {
    bool error = false;  // signal type 0: show kQgateErrorText; only the signal list is filled
    QgateList signalList;
    QgateList format;
    QgateList detail;
    bool controlHeading = false;
    std::array<bool, kQgateControlBoxCount> controlShown{};
    std::array<bool, kQgateControlBoxCount> controlChecked{};
    std::string firstBoxTitle;  // box 1171 takes the title of the signal type
    bool jamEnabled = false;
    std::string jamHour;    // shown only with the jam controls enabled
    std::string jamMinute;
    int timeToGenerate = -1;  // 0 UTC, 1 local time, 2 custom; -1 leaves the buttons as they are
    bool customSettings = false;
};

// `options` and `options2` are the device's first and second installed-options bytes.
QgatePortView ViewOfQgatePort(corva::ConstByteSpan port, uint8_t options, uint8_t options2);

// What each choice writes. A text that is not one of the list's entries writes nothing.
void ChooseQgateSignal(corva::ByteSpan port, std::string_view entry);
void ChooseQgateFormat(corva::ByteSpan port, std::string_view entry);
void ChooseQgateDetail(corva::ByteSpan port, std::string_view entry);
// Box `box` (0-4, in the view's order) ticked or cleared.
void SetQgateControlBit(corva::ByteSpan port, size_t box, bool checked);
void SetQgateTimeToGenerate(corva::ByteSpan port, uint8_t value);
void SetQgateJamMinute(corva::ByteSpan port, std::string_view entry);

// The jam hour as typed: stored when it is an hour of the day (an empty text is 0); a
// number above 23 (or no number) is refused and the byte keeps its value.
bool SetQgateJamHour(corva::ByteSpan port, std::string_view text);
// The refusal, with the port number 1-4.
inline constexpr char kQgateJamHourFormat[] = "Port %u: the drop frame jam hour must be between 0 and 23.";
inline constexpr char kQgateJamHourTitle[] = "Invalid Entry";

// "Device %s failed to accept Quillgate configuration", at most 511 characters.
std::string QgateFailureText(std::string_view deviceName);
constexpr size_t kQgateFailureMaxLength = 511;

}  // namespace reference
