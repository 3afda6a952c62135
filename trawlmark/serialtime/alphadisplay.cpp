/*
 * Converts between the message fields of an alphanumeric display record and plain text. Reading
 * takes one fixed-size field as text, to be trimmed and tested against a single table of showable
 * characters. Writing clears the message fields first, then fits each text to the display's width
 * and puts it in its own field. The functions hold no state, so the caller owns the record and
 * supplies the width.
 */
#include "trawlmark/serialtime/alphadisplay.h"

#include <algorithm>

#include "corvalink/bytefields.h"

namespace clockconfig {

namespace {

constexpr std::string_view kDisplayable = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@$%&*^()[]{}-_+=\\/?'.,: ";

bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

bool IsAlphaDisplayable(char c) { return kDisplayable.find(c) != std::string_view::npos; }

size_t CountNonDisplayable(std::string_view text)
{
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !IsAlphaDisplayable(c); }));
}

std::string TrimAlphaText(std::string_view text)
{
    // Text that is all white space ends with both positions equal, so the result is empty.
    size_t first = 0, last = text.size();
    while (first < last && IsWhite(text[first]))
        ++first;
    while (last > first && IsWhite(text[last - 1]))
        --last;
    return std::string(text.substr(first, last - first));
}

std::string AlphaMessageText(const AlphaRecord& record, size_t message)
{
    return corva::text(record, AlphaMessageAt(message), kAlphaMessageField);
}

bool AlphaTypingAllowed(std::string_view text)
{
    return text.size() <= kAlphaTypedMax && CountNonDisplayable(text) == 0;
}

size_t AlphaDisplayWidth(uint32_t deviceId)
{
    if (deviceId == 0x20002080)
        return 12;
    if (deviceId == 0x20002001 || deviceId == 0x20002002)
        return 8;
    return 0;
}

std::string LayOutAlphaMessage(std::string_view text, size_t width)
{
    const size_t n = text.size();
    std::string out;
    if (n == 0 || width == 0)
        return out;
    if (n == width) {
        out = text;
    } else if (n < width) {
        // Halving rounds down: 5 characters on a width of 8 leave 3 spaces, 1 after and 2 before.
        const size_t after = (width - n) / 2;
        out = std::string(width - n - after, ' ') + std::string(text) + std::string(after, ' ');
    } else {
        // At the typing limit of 100 characters, a width of 12 gives 12 + 100 + 12 = 124, exactly
        // what a field holds.
        out = std::string(width, ' ') + std::string(text) + std::string(width, ' ');
    }
    // A stored message longer than the operator may type would not fit once padded: it is
    // cut to the field rather than written past it.
    if (out.size() > kAlphaMessageMax)
        out.resize(kAlphaMessageMax);
    return out;
}

void StoreAlphaMessages(AlphaRecord& record, const std::array<std::string, kAlphaMessageCount>& typed, size_t width)
{
    // Three fields of 125 bytes end at 374, so the show flags and settings from byte 375 on are
    // kept.
    std::fill(record.begin(), record.begin() + kAlphaMessageCount * kAlphaMessageField, 0);
    for (size_t m = 0; m < kAlphaMessageCount; ++m)
        corva::setText(record, AlphaMessageAt(m), kAlphaMessageField, LayOutAlphaMessage(typed[m], width));
}

}  // namespace clockconfig
