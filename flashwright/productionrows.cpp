#include "flashwright/productionrows.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <string>

namespace production {

namespace {

// The first id of a day is the next multiple of 1000 plus 1 above the highest id of the
// day before; the purge is due once ids pass this.
constexpr unsigned long long kPurgeAbove = 199999999;
// An id must leave room for its day's block above it and still go back to the server as a
// signed 64-bit number.
constexpr unsigned long long kLargestId = static_cast<unsigned long long>(std::numeric_limits<long long>::max()) - 2000;

}  // namespace

std::optional<std::string> FetchedValue(const char* buffer, unsigned long length, bool isNull, size_t bufferSize)
{
    if (isNull)
        return std::nullopt;
    return std::string(buffer, std::min<size_t>(length, bufferSize));
}

std::optional<unsigned long long> RecordIdOf(const std::optional<std::string>& value)
{
    if (!value)
        return 0;
    const std::string& text = *value;
    if (text.empty())
        return std::nullopt;
    unsigned long long id = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (id > (kLargestId - digit) / 10)
            return std::nullopt;
        id = id * 10 + digit;
    }
    return id;
}

NextSerial NextSerialFromIds(const std::vector<DbRow>& rows)
{
    NextSerial next;
    if (rows.empty())
        return next;
    const auto idOf = [&next](const DbRow& row, unsigned long long& id) {
        const std::optional<std::string> value = row.empty() ? std::nullopt : row[0];
        const std::optional<unsigned long long> parsed = RecordIdOf(value);
        if (!parsed) {
            // Digits only, so a number: one the pool cannot use, not one it cannot read.
            next.badText = value.value_or(std::string());
            const bool digits = !next.badText.empty() && std::all_of(next.badText.begin(), next.badText.end(),
                                                                     [](char c) { return c >= '0' && c <= '9'; });
            next.outcome = digits ? NextSerial::IdTooLarge : NextSerial::BadId;
            return false;
        }
        id = *parsed;
        return true;
    };
    unsigned long long highest = 0;
    if (!idOf(rows.front(), highest))
        return next;
    next.highest = highest;
    if (rows.size() == 1) {
        // The day's first number: the row moves to the start of the next block of 1000.
        next.id = highest / 1000 * 1000 + 1001;
        next.accession = static_cast<unsigned>(next.id % 1000);
        next.purgeNeeded = next.id > kPurgeAbove;
        next.outcome = NextSerial::Taken;
        return next;
    }
    // The day's ids run on from its first one (a multiple of 1000, plus 1): once they
    // leave that block of 1000 the accession number would wrap into a repeat.
    unsigned long long first = 0;
    if (!idOf(rows.back(), first))
        return next;
    next.id = highest;
    next.accession = static_cast<unsigned>(highest % 1000);
    next.outcome = highest / 1000 != first / 1000 || next.accession == 0 ? NextSerial::DayExhausted : NextSerial::Taken;
    return next;
}

std::string MacText(const corva::MacAddress& mac)
{
    char text[24];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

bool ParseMacText(const std::string& text, corva::MacAddress& mac)
{
    if (text.size() != 17)
        return false;
    corva::MacAddress parsed{};
    for (size_t i = 0; i < 6; ++i) {
        const size_t at = i * 3;
        if (i < 5 && text[at + 2] != ':')
            return false;
        const char hi = text[at], lo = text[at + 1];
        if (!std::isxdigit(static_cast<unsigned char>(hi)) || !std::isxdigit(static_cast<unsigned char>(lo)))
            return false;
        parsed[i] = static_cast<uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16));
    }
    mac = parsed;
    return true;
}

std::string SerialText(int yy, int ddd, unsigned accession)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d%03d%03u", yy, ddd, accession);
    return text;
}

}  // namespace production
