/*
 * Turns typed numbers into bytes of a record, one table row at a time. RunNumberChecks picks a
 * reader for each row, tests the 64-bit result against the row's range and only then has
 * StoreNumber narrow it into the scratch record. Both readers build their value through the same
 * saturating step, so an overlong entry ends at the 64-bit limit instead of wrapping round into a
 * valid range.
 */
#include "trawlmark/clockconfig/entrychecks.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace clockconfig {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

constexpr int64_t kReservedPorts[] = {6163, 6164, 6172, 6173, 6263, 6266};

// Adds one digit, staying at the limit once there.
int64_t Append(int64_t value, char digit)
{
    const int64_t d = digit - '0';
    // Tests before multiplying, since signed overflow is undefined. With 922337203685477580 so
    // far, a 7 still fits exactly, while an 8 lowers the bound to ...579 and yields kMax; from
    // kMax every further digit gives kMax again.
    if (value > (kMax - d) / 10)
        return kMax;
    return value * 10 + d;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<int64_t> ReadDigits(std::string_view text)
{
    int64_t value = 0;
    for (char c : text) {
        if (!IsDigit(c))
            return std::nullopt;
        value = Append(value, c);
    }
    return value;
}

int64_t ReadLeadingDecimal(std::string_view text)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    int64_t value = 0;
    for (; at < text.size() && IsDigit(text[at]); ++at)
        value = Append(value, text[at]);
    // The digits never exceed INT64_MAX, so the negation cannot overflow; the lowest result is
    // -INT64_MAX.
    return negative ? -value : value;
}

bool StoreNumber(corva::ByteSpan record, size_t offset, size_t width, int64_t value)
{
    // The unsigned conversion keeps the two's complement bits, so -1 in a 2-byte field is stored
    // as FF FF.
    const auto bits = static_cast<uint64_t>(value);
    switch (width) {
    case 1:
        return corva::setU8(record, offset, static_cast<uint8_t>(bits));
    case 2:
        return corva::setLe16(record, offset, static_cast<uint16_t>(bits));
    case 4:
        return corva::setLe32(record, offset, static_cast<uint32_t>(bits));
    default:
        return false;
    }
}

std::optional<Refusal> RunNumberChecks(std::span<const NumberField> fields, std::span<const std::string> texts,
                                       corva::ByteSpan scratch, unsigned flags)
{
    for (const NumberField& f : fields) {
        // A row whose index lies beyond the texts reads as an empty entry, thus 0, and must still
        // pass its range.
        const std::string empty;
        const std::string& text = f.entry < texts.size() ? texts[f.entry] : empty;
        int64_t value = 0;
        if (f.reader == Reader::Digits) {
            const std::optional<int64_t> digits = ReadDigits(text);
            if (!digits)
                return Refusal{f.digitsText, f.title, flags};
            value = *digits;
        } else {
            value = ReadLeadingDecimal(text);
        }
        if (value < f.minimum || value > f.maximum)
            return Refusal{f.rangeText, f.title, flags};
        StoreNumber(scratch, f.offset, f.width, value);
    }
    return std::nullopt;
}

bool IsReservedPort(int64_t port)
{
    return std::find(std::begin(kReservedPorts), std::end(kReservedPorts), port) != std::end(kReservedPorts);
}

}  // namespace clockconfig
