// The messages of a master clock's alphanumeric display (the 12ALPHA record), free of
// widgets: which characters the display can show, its width by device id, and how a
// message is laid out in its 125-byte field so that it is centred on the display or
// scrolls in from and out to a blank display.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "corvalink/tzk1000.h"

namespace clockconfig {

using AlphaRecord = std::array<uint8_t, CTzk1000NetAppliance::kAlpha12Size>;

constexpr size_t kAlphaMessageCount = 3;
constexpr size_t kAlphaMessageField = 125;  // bytes per message
constexpr size_t kAlphaMessageMax = 124;    // characters a field holds (a zero follows)
constexpr size_t kAlphaTypedMax = 100;      // characters the operator may type
constexpr size_t kAlphaShowAt = 375;        // bit 0 date, bits 1-3 messages 1-3
constexpr size_t kAlphaDateModeAt = 376;    // 1-6
constexpr size_t kAlphaScrollSpeedAt = 377; // 1-8
constexpr size_t kAlphaHoldAt = 378;        // 1-3

constexpr size_t AlphaMessageAt(size_t message) { return message * kAlphaMessageField; }

// The characters the display shows: upper-case letters, digits, a few signs and the space.
bool IsAlphaDisplayable(char c);
// How many characters of `text` the display cannot show.
size_t CountNonDisplayable(std::string_view text);
// `text` without leading and trailing white space.
std::string TrimAlphaText(std::string_view text);
// The stored message `message` (0-2) as text.
std::string AlphaMessageText(const AlphaRecord& record, size_t message);

// Typing: the text may stay when every character is displayable and it holds at most 100.
bool AlphaTypingAllowed(std::string_view text);

// 12 for device id 0x20002080, 8 for 0x20002001 and 0x20002002, 0 for any other.
size_t AlphaDisplayWidth(uint32_t deviceId);

// The message as stored for a display `width` wide: empty stays empty; a text of the
// width as it is; a shorter one centred (the odd space before it); a longer one between
// `width` spaces on each side. Width 0 (an unknown display) stores it empty. The result
// never exceeds the 124 characters the field holds: a longer one is cut at its end.
std::string LayOutAlphaMessage(std::string_view text, size_t width);

// Writes the three laid-out messages into bytes 0-374 (zero-padded).
void StoreAlphaMessages(AlphaRecord& record, const std::array<std::string, kAlphaMessageCount>& typed, size_t width);

}  // namespace clockconfig
