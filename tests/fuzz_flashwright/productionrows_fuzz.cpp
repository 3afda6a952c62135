// The production database's answers as the program reads them: the fetched column values
// (NULL, cut to the fetch buffer), the pool's address texts and the serial-number pool's
// record ids, without a server.
//
// Input: records (fuzz_records.h) after one set-up byte, each one fetched column value.
// Its first byte: bit 0 NULL, bit 1 the server's full length is larger than what arrived;
// the rest is what the fetch buffer received. Set-up byte: the year (its value % 100) of
// the serial numbers; the day is the value of the next byte % 366 + 1 when there is one.
// The values are read as the address select's rows and as the record-id select's rows.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flashwright/productionrows.h"
#include "fuzz_check.h"
#include "fuzz_records.h"

namespace {

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool AllDigits(const std::string& text)
{
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int yy = data[0] % 100;
    const int ddd = data[1] % 366 + 1;
    fuzz::Records records(data, size, 2, 4096);
    std::unique_ptr<uint8_t[]> record;
    size_t length = 0;
    std::vector<production::DbRow> rows;
    while (records.Next(record, length) && rows.size() < 64) {
        const uint8_t flags = length ? record[0] : 0;
        const size_t received = length ? length - 1 : 0;
        // The fetch buffer holds at most its size; the server may say the value was longer.
        std::vector<char> buffer(production::kResultBufferSize, '\0');
        const size_t copied = std::min<size_t>(received, buffer.size());
        for (size_t i = 0; i < copied; ++i)
            buffer[i] = static_cast<char>(record[1 + i]);
        const unsigned long full = (flags & 2) ? static_cast<unsigned long>(received) + 1000 : received;
        const std::optional<std::string> value =
            production::FetchedValue(buffer.data(), full, (flags & 1) != 0, buffer.size());
        FUZZ_CHECK(value.has_value() == ((flags & 1) == 0));
        if (value) {
            FUZZ_CHECK(value->size() == std::min<size_t>(full, buffer.size()));
            FUZZ_CHECK(value->compare(0, copied, buffer.data(), std::min(copied, value->size())) == 0);
        }
        rows.push_back(production::DbRow{value});
    }

    // The address select: every row a text that reads as an address, or refused whole.
    for (const production::DbRow& row : rows) {
        const std::string text = row[0].value_or(std::string());
        corva::MacAddress mac{0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
        const corva::MacAddress before = mac;
        if (production::ParseMacText(text, mac))
            FUZZ_CHECK(production::MacText(mac) == Upper(text));
        else
            FUZZ_CHECK(mac == before);
    }

    // The record-id select: a number is only given from ids that are numbers, and it is
    // one of the day's 999.
    const production::NextSerial next = production::NextSerialFromIds(rows);
    switch (next.outcome) {
    case production::NextSerial::NoRows:
        FUZZ_CHECK(rows.empty());
        break;
    case production::NextSerial::BadId:
        FUZZ_CHECK(!rows.empty());
        FUZZ_CHECK(!AllDigits(next.badText));
        break;
    case production::NextSerial::IdTooLarge:
        FUZZ_CHECK(!rows.empty());
        FUZZ_CHECK(AllDigits(next.badText));
        break;
    case production::NextSerial::DayExhausted:
        FUZZ_CHECK(rows.size() > 1);
        break;
    case production::NextSerial::Taken: {
        FUZZ_CHECK(next.accession >= 1 && next.accession <= 999);
        FUZZ_CHECK(next.id % 1000 == next.accession);
        FUZZ_CHECK(next.id <= static_cast<unsigned long long>(INT64_MAX));
        const std::optional<std::string>& top = rows.front()[0];
        FUZZ_CHECK(!top || AllDigits(*top));
        if (rows.size() > 1)
            FUZZ_CHECK(next.id == next.highest);
        const std::string serial = production::SerialText(yy, ddd, next.accession);
        FUZZ_CHECK(serial.size() == 8 && AllDigits(serial));
        break;
    }
    }
    return 0;
}
