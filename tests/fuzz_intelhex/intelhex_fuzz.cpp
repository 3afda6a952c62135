// Bytes as an Intel HEX module file. Checks: no fault or hang; the result does not depend
// on where the text is cut; the image is well formed (sorted, disjoint, maximal runs that
// its size, walk, byte look-up and range reads agree on); diagnostics are numbered, capped
// and counted; and the decoded image, written back as HEX, decodes to itself without a
// diagnostic. The record splitter of the first platform's loader: no record longer than
// its limit, each record begins where the text or a ':' does and holds no CR LF, and the
// records with the parts the splitter cut off rebuild the text.
#include "flashwright/intelhex.h"

#include "fuzz_check.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

void CheckDiagnostics(const std::vector<std::string>& texts, uint64_t count, const char* kind)
{
    FUZZ_CHECK(texts.size() <= IntelHexFile::kMaxStoredDiagnostics);
    FUZZ_CHECK(texts.size() == (count < IntelHexFile::kMaxStoredDiagnostics
                                    ? count
                                    : IntelHexFile::kMaxStoredDiagnostics));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string prefix = std::to_string(i + 1) + kind;
        FUZZ_CHECK(texts[i].compare(0, prefix.size(), prefix) == 0);
        FUZZ_CHECK(texts[i].size() < 256);
    }
}

void CheckImage(const IntelHexFile& hex)
{
    std::size_t total = 0;
    uint64_t previousEnd = 0;
    bool first = true;
    for (const auto& run : hex.GetRuns()) {
        FUZZ_CHECK(!run.second.empty());
        const uint64_t end = static_cast<uint64_t>(run.first) + run.second.size();
        FUZZ_CHECK(end <= (uint64_t{1} << 32));
        // disjoint and never adjacent: after a decode, runs are maximal
        FUZZ_CHECK(first || run.first > previousEnd);
        previousEnd = end;
        first = false;
        total += run.second.size();
    }
    FUZZ_CHECK(total == hex.ImageSize());
    FUZZ_CHECK(hex.IsEmpty() == (total == 0));

    std::size_t walked = 0;
    uint32_t last = 0;
    hex.ForEachByte([&](uint32_t address, uint8_t value) {
        FUZZ_CHECK(walked == 0 || address > last);
        uint8_t held = 0;
        FUZZ_CHECK(hex.ByteAt(address, held) && held == value);
        last = address;
        ++walked;
        return true;
    });
    FUZZ_CHECK(walked == total);
    if (total == 0)
        return;
    FUZZ_CHECK(hex.LowestAddress() == hex.GetRuns().begin()->first);
    FUZZ_CHECK(hex.HighestAddress() == last);

    // A window around the lowest address, gaps filled.
    const uint32_t from = hex.LowestAddress() > 8 ? hex.LowestAddress() - 8 : 0;
    const std::vector<uint8_t> window = hex.ReadRange(from, 4096, 0xA5);
    for (std::size_t i = 0; i < window.size(); ++i) {
        const uint64_t address = uint64_t{from} + i;
        uint8_t held = 0;
        if (address <= 0xFFFFFFFFu && hex.ByteAt(static_cast<uint32_t>(address), held))
            FUZZ_CHECK(window[i] == held);
        else
            FUZZ_CHECK(window[i] == 0xA5);
    }
}

void SameResult(const IntelHexFile& a, const IntelHexFile& b)
{
    FUZZ_CHECK(a.GetRuns() == b.GetRuns());
    FUZZ_CHECK(a.Warnings() == b.Warnings());
    FUZZ_CHECK(a.Errors() == b.Errors());
    FUZZ_CHECK(a.WarningCount() == b.WarningCount());
    FUZZ_CHECK(a.ErrorCount() == b.ErrorCount());
    FUZZ_CHECK(a.EndOfFileSeen() == b.EndOfFileSeen());
    FUZZ_CHECK(a.HasStartSegmentAddress() == b.HasStartSegmentAddress());
    FUZZ_CHECK(a.HasStartLinearAddress() == b.HasStartLinearAddress());
    FUZZ_CHECK(a.StartLinearAddress() == b.StartLinearAddress());
    FUZZ_CHECK(a.StartSegmentCS() == b.StartSegmentCS());
    FUZZ_CHECK(a.StartSegmentIP() == b.StartSegmentIP());
}

void AppendRecord(std::string& text, uint16_t offset, uint8_t type, const uint8_t* data,
                  std::size_t count)
{
    char hex[8];
    uint8_t sum = static_cast<uint8_t>(count + (offset >> 8) + offset + type);
    std::snprintf(hex, sizeof hex, ":%02X", static_cast<unsigned>(count));
    text += hex;
    std::snprintf(hex, sizeof hex, "%04X%02X", static_cast<unsigned>(offset), static_cast<unsigned>(type));
    text += hex;
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(data[i]));
        text += hex;
        sum = static_cast<uint8_t>(sum + data[i]);
    }
    std::snprintf(hex, sizeof hex, "%02X\r\n", static_cast<unsigned>(static_cast<uint8_t>(-sum)));
    text += hex;
}

// The image as HEX: an extended linear address record per 64 KiB, at most 16 bytes a record.
std::string Encode(const IntelHexFile& hex)
{
    std::string text;
    bool haveUpper = false;
    uint16_t upper = 0;
    for (const auto& run : hex.GetRuns()) {
        std::size_t i = 0;
        while (i < run.second.size()) {
            const uint32_t address = static_cast<uint32_t>(run.first + i);
            const uint16_t high = static_cast<uint16_t>(address >> 16);
            if (!haveUpper || high != upper) {
                const uint8_t value[2] = {static_cast<uint8_t>(high >> 8), static_cast<uint8_t>(high)};
                AppendRecord(text, 0, 0x04, value, 2);
                haveUpper = true;
                upper = high;
            }
            std::size_t n = run.second.size() - i;
            if (n > 16)
                n = 16;
            const std::size_t toBoundary = 0x10000u - (address & 0xFFFFu);
            if (n > toBoundary)
                n = toBoundary;
            AppendRecord(text, static_cast<uint16_t>(address), 0x00, run.second.data() + i, n);
            i += n;
        }
    }
    text += ":00000001FF\r\n";
    return text;
}

void CheckRecords(const uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> records;
    const int result = SplitHexRecords(text, records);
    FUZZ_CHECK(result == 0 || result == kHexRecordTooLong);
    std::size_t at = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string& r = records[i];
        FUZZ_CHECK(r.size() <= kMaxHexRecordChars);
        FUZZ_CHECK(r.find("\r\n") == std::string::npos);
        FUZZ_CHECK(text.compare(at, r.size(), r) == 0);
        FUZZ_CHECK(i == 0 || text[at] == ':');
        // What was cut off runs to the next record mark and holds none.
        const std::size_t next = text.find(':', at + 1);
        const std::size_t end = next == std::string_view::npos ? size : next;
        FUZZ_CHECK(end >= at + r.size());
        FUZZ_CHECK(text.substr(at + r.size(), end - at - r.size()).find(':') == std::string_view::npos);
        at = end;
    }
    if (result == 0)
        FUZZ_CHECK(at == size);
    else
        FUZZ_CHECK(at < size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IntelHexFile whole;
    whole.DecodeBuffer(data, size);
    CheckDiagnostics(whole.Warnings(), whole.WarningCount(), " Warning: ");
    CheckDiagnostics(whole.Errors(), whole.ErrorCount(), " Error: ");
    FUZZ_CHECK(whole.HasErrors() == (whole.ErrorCount() != 0));
    FUZZ_CHECK(whole.HasErrors() == !whole.FirstError().empty());
    CheckImage(whole);

    CheckRecords(data, size);

    // Cut in three pieces at places the input chooses.
    std::size_t cut1 = 0;
    std::size_t cut2 = 0;
    if (size > 0) {
        cut1 = (data[0] * 131u + size) % (size + 1);
        cut2 = cut1 + (data[size - 1] * 257u) % (size - cut1 + 1);
    }
    IntelHexFile pieces;
    pieces.BeginDecode();
    pieces.DecodeChunk(data, cut1);
    pieces.DecodeChunk(data + cut1, cut2 - cut1);
    pieces.DecodeChunk(data + cut2, size - cut2);
    pieces.EndDecode();
    SameResult(whole, pieces);

    // Written back as HEX, the image decodes to itself and nothing else.
    IntelHexFile again;
    again.DecodeBuffer(Encode(whole));
    FUZZ_CHECK(again.GetRuns() == whole.GetRuns());
    FUZZ_CHECK(again.WarningCount() == 0);
    FUZZ_CHECK(again.ErrorCount() == 0);
    FUZZ_CHECK(again.EndOfFileSeen());
    return 0;
}
