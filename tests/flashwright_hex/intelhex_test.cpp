// The Intel HEX decoder against files made by tools nobody here wrote, a table of the
// format's corner cases, and a file of garbage far larger than any firmware.
#include "flashwright/intelhex.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using RunList = std::vector<std::pair<uint32_t, Bytes>>;

// One record, ":" + count, offset, type, data and a correct checksum, upper-case.
std::string Rec(uint16_t offset, uint8_t type, const Bytes& data)
{
    // The offset goes in high byte first. The count is one byte, so data must not exceed 255
    // bytes.
    Bytes all = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(offset >> 8),
                 static_cast<uint8_t>(offset), type};
    all.insert(all.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : all)
        sum = static_cast<uint8_t>(sum + b);
    // The checksum is the negated sum, so that all bytes of a record add up to 0 modulo 256.
    // Rec(0, 0, {0x11}) sums to 0x12, gets 0xEE and reads ":0100000011EE".
    all.push_back(static_cast<uint8_t>(-sum));
    std::string text = ":";
    // Two digits and the terminating zero that snprintf writes.
    char hex[3];
    for (uint8_t b : all) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
    }
    return text;
}

// Copies the runs into a plain list that can be compared with a literal and printed on failure.
// Order counts in that comparison, so expected lists are written by rising address.
RunList RunsOf(const IntelHexFile& hex)
{
    RunList runs;
    for (const auto& run : hex.GetRuns())
        runs.emplace_back(run.first, run.second);
    return runs;
}

// A linear congruential generator modulo 2^32: the same seed gives the same bytes on every run, so
// failures repeat. The top byte is taken because the low bits of such a generator have short
// periods.
Bytes RandomBytes(std::size_t n, uint32_t seed)
{
    Bytes bytes(n);
    uint32_t x = seed;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

// A temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "hextest.XXXXXX").string();
        // mkdtemp replaces the X's inside the string's own buffer. On failure path_ stays empty,
        // which users of the class test for before they write anything.
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~TempDir()
    {
        // The error_code overload reports trouble without throwing, which a destructor must not
        // do.
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const fs::path& path)
{
    // Binary mode keeps "\r\n" as it is, and the tests look for it. A file that cannot be opened
    // yields an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a tool found through PATH; its exit status, or -1 when it could not be started.
int RunTool(const std::vector<std::string>& args)
{
    // The pointers lead into the strings of args, which outlive the call. execvp wants non-const
    // pointers and a null pointer at the end.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // execvp returns only when it fails. _exit then ends the child without running the
        // parent's exit handlers or flushing its copied stdio buffers. The code 127 is what Make
        // takes for a tool that was not found.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    // -1 covers a failed wait and a tool ended by a signal, since neither has an exit status.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

uint32_t ZlibCrc(const Bytes& bytes)
{
    // zlib's own CRC serves as a second opinion; 0 is the start value its interface asks for.
    return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

// The CRC exactly as the image description gives it: bit by bit over the reflected
// polynomial, all ones in, all ones out.
uint32_t BitwiseCrc(const Bytes& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        crc ^= b;
        // One step per bit. 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so
        // the polynomial is mixed in only for a set bit, without a branch.
        for (int i = 0; i < 8; ++i)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Peak resident memory of this process in KiB, from the kernel's own count.
long PeakRssKiB()
{
    // The line looks like "VmHWM:    5124 kB". The 6 skips the label, strtol skips the blanks and
    // stops at the unit.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    // Reached where the file or the line does not exist; the memory test then leaves out its
    // limit.
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// CRC-32

TEST(CRC32Buffer, GivesTheStandardCheckValueAndZeroForNothing)
{
    const char* check = "123456789";
    // 0xCBF43926 is the published check value of CRC-32 for these nine digits.
    EXPECT_EQ(CRC32_Buffer(check, 9), 0xCBF43926u);
    EXPECT_EQ(CRC32_Buffer(check, 0), 0u);
    // A null pointer gives 0 even with a length of 9, so nothing may be read through it.
    EXPECT_EQ(CRC32_Buffer(nullptr, 9), 0u);
}

TEST(CRC32Buffer, MatchesTheBitwiseDefinitionOnEveryLength)
{
    const Bytes data = RandomBytes(1100, 7);
    // Lengths below, on and beside powers of two, so that a calculation working in blocks also has
    // its leftovers checked.
    for (std::size_t n : {1u, 2u, 3u, 7u, 8u, 15u, 16u, 63u, 64u, 1023u, 1100u}) {
        const Bytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(CRC32_Buffer(part.data(), n), BitwiseCrc(part)) << n << " bytes";
    }
}

// ---------------------------------------------------------------------------------------
// Files made by other tools

class HexToolFiles : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no tool is started without a
    // folder.
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    // Runs the tool; a missing tool is a failure, not a skip: scripts/setup installs both.
    void Make(const std::vector<std::string>& args)
    {
        const int status = RunTool(args);
        // Asked before the general check, so that a missing tool gives the hint about setup and
        // not just a bad status.
        ASSERT_NE(status, 127) << args[0] << " not found in PATH (scripts/setup installs it)";
        ASSERT_EQ(status, 0) << args[0] << " failed";
    }

    // Decodes the file both in chunks from disk and from memory, which must agree, and
    // expects a clean decode.
    void Decode(const fs::path& file, IntelHexFile& hex)
    {
        // Read from disk here and from one string below; comparing the runs shows that where the
        // read chunks end does not matter.
        ASSERT_TRUE(hex.DecodeFile(file.string()));
        IntelHexFile fromMemory;
        fromMemory.DecodeBuffer(ReadText(file));
        EXPECT_EQ(RunsOf(fromMemory), RunsOf(hex));
        EXPECT_EQ(hex.WarningCount(), 0u) << (hex.Warnings().empty() ? "" : hex.Warnings()[0]);
        EXPECT_FALSE(hex.HasErrors()) << hex.FirstError();
        EXPECT_TRUE(hex.EndOfFileSeen());
    }

    // googletest builds a new fixture for each test, so each one starts with its own empty folder.
    TempDir dir;
};

TEST_F(HexToolFiles, ObjcopyWithExtendedSegmentAndLinearAddresses)
{
    // 100000 bytes: a HEX text of several 64 KiB pieces, so records cross the decoder's
    // read chunks, and the data crosses 64 KiB address boundaries.
    const Bytes source = RandomBytes(100000, 1);
    const fs::path bin = dir.path() / "image.bin";
    WriteFile(bin, source);

    struct Case {
        uint32_t address;
        const char* recordType;  // the extended address record the file must use
    };
    // Both addresses lie 0x80 below a 64 KiB boundary. The first image runs from 0x0001FF80 to
    // 0x0003861F and so crosses 0x00020000 and 0x00030000. It stays below 1 MiB, within reach of
    // segment records; the second lies far above and needs linear ones.
    for (const Case c : {Case{0x0001FF80u, ":02000002"}, Case{0x1000FF80u, ":02000004"}}) {
        SCOPED_TRACE(c.recordType);
        const fs::path out = dir.path() / "image.hex";
        char address[16];
        std::snprintf(address, sizeof address, "0x%08X", c.address);
        Make({"objcopy", "-I", "binary", "-O", "ihex", "--change-addresses", address, bin.string(),
              out.string()});
        const std::string text = ReadText(out);
        // Also stops the test when Make failed: an ASSERT inside a helper leaves only the helper,
        // and the text is then empty or still that of the previous case.
        ASSERT_NE(text.find(c.recordType), std::string::npos);
        // objcopy ends lines with "\r\n", while the srec_cat test below expects no '\r', so both
        // line ends are decoded.
        ASSERT_NE(text.find("\r\n"), std::string::npos);
        // Makes sure that the text really spans several pieces. With 16 data bytes in a
        // 45-character line, 100000 bytes make about 281000 characters, more than the 196608 asked
        // for.
        ASSERT_GT(text.size(), 3u * 65536u);

        IntelHexFile hex;
        Decode(out, hex);
        EXPECT_EQ(hex.LowestAddress(), c.address);
        EXPECT_EQ(hex.HighestAddress(), c.address + source.size() - 1);
        // A single run shows that data on either side of a new address record is joined without a
        // seam.
        ASSERT_EQ(hex.GetRuns().size(), 1u);
        EXPECT_TRUE(hex.GetRuns().begin()->second == source);
        // The range is exactly the image, so any 0xFF fill for a missing byte would upset the CRC,
        // unless the source has 0xFF there too.
        const Bytes image = hex.ReadRange(c.address, source.size(), 0xFF);
        EXPECT_EQ(CRC32_Buffer(image.data(), image.size()), ZlibCrc(source));
    }
}

TEST_F(HexToolFiles, SrecCatWithLongRecordsAndTwoRegions)
{
    // Neither size is a multiple of 128: 5000 leaves 8 bytes and 3001 leaves 57, so both regions
    // end in a short record.
    const Bytes low = RandomBytes(5000, 2);
    const Bytes high = RandomBytes(3001, 3);
    WriteFile(dir.path() / "low.bin", low);
    WriteFile(dir.path() / "high.bin", high);
    const fs::path out = dir.path() / "merged.hex";
    Make({"srec_cat", (dir.path() / "low.bin").string(), "-binary", "-offset", "0xC000",
          (dir.path() / "high.bin").string(), "-binary", "-offset", "0x10000000", "-o",
          out.string(), "-intel", "-Output_Block_Size", "128"});
    const std::string text = ReadText(out);
    ASSERT_EQ(text.find('\r'), std::string::npos);
    // Reads as count 0x80, offset 0xC000 and type 00, the first record of the low region.
    ASSERT_NE(text.find(":80C00000"), std::string::npos);  // 128 data bytes per record

    IntelHexFile hex;
    Decode(out, hex);
    EXPECT_EQ(RunsOf(hex), (RunList{{0xC000u, low}, {0x10000000u, high}}));
    // ImageSize counts stored bytes, here 8001, and not the wide span between the two regions.
    EXPECT_EQ(hex.ImageSize(), low.size() + high.size());
    const Bytes lowImage = hex.ReadRange(0xC000, low.size(), 0xFF);
    EXPECT_EQ(CRC32_Buffer(lowImage.data(), lowImage.size()), ZlibCrc(low));
    const Bytes highImage = hex.ReadRange(0x10000000, high.size(), 0xFF);
    EXPECT_EQ(CRC32_Buffer(highImage.data(), highImage.size()), ZlibCrc(high));
}

// ---------------------------------------------------------------------------------------
// Corner cases of the format

struct HexCase {
    // Becomes the end of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    std::string text;
    // Full texts in the order of reporting, running number included. Warnings and errors are
    // numbered separately, each from 1.
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    // What must be stored at the end. Where two records disagree on a byte, the first value stays.
    RunList image;
    // Last and with a default, so that rows without an end record can leave it out.
    bool endOfFile = false;
};

// googletest finds this by argument type and prints the row's name in place of its raw contents.
void PrintTo(const HexCase& c, std::ostream* os) { *os << c.name; }

class HexCorners : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexCorners, DecodesToTheImageAndDiagnostics)
{
    const HexCase& c = GetParam();
    IntelHexFile hex;
    hex.DecodeBuffer(c.text);
    EXPECT_EQ(hex.Warnings(), c.warnings);
    EXPECT_EQ(hex.Errors(), c.errors);
    // The counts equal the list lengths because the rows stay far below the number of texts the
    // decoder stores.
    EXPECT_EQ(hex.WarningCount(), c.warnings.size());
    EXPECT_EQ(hex.ErrorCount(), c.errors.size());
    EXPECT_EQ(hex.HasErrors(), !c.errors.empty());
    EXPECT_EQ(hex.FirstError(), c.errors.empty() ? std::string() : c.errors.front());
    EXPECT_EQ(RunsOf(hex), c.image);
    EXPECT_EQ(hex.EndOfFileSeen(), c.endOfFile);

    // Cut anywhere, the text decodes the same.
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
        // A new decoder for each cut. BeginDecode comes first and EndDecode last, since text
        // without a final line end can be known to be complete only there.
        IntelHexFile pieces;
        pieces.BeginDecode();
        // The cut may fall inside a digit pair or between '\r' and '\n'. At both ends of the loop
        // one of the two chunks is empty, which must do no harm.
        pieces.DecodeChunk(c.text.data(), cut);
        pieces.DecodeChunk(c.text.data() + cut, c.text.size() - cut);
        pieces.EndDecode();
        // An ASSERT stops at the first cut that differs; otherwise one fault would be repeated for
        // nearly each position.
        ASSERT_EQ(pieces.Errors(), c.errors) << "cut at " << cut;
        ASSERT_EQ(pieces.Warnings(), c.warnings) << "cut at " << cut;
        ASSERT_EQ(RunsOf(pieces), c.image) << "cut at " << cut;
    }
}

// Count 0, offset 0, type 1; 0x01 + 0xFF is 0 modulo 256.
const std::string kEof = ":00000001FF";

INSTANTIATE_TEST_SUITE_P(
    Table, HexCorners,
    ::testing::Values(
        HexCase{"EmptyFile", "", {}, {}, {}},
        HexCase{"OnlyWhiteSpace", " \r\n\t\n", {}, {}, {}},
        HexCase{"FirstWordWithoutMarkAbortsDecoding",
                "10000000\r\n" + Rec(0, 0, {1, 2}) + "\r\n" + kEof + "\r\n",
                {"1 Warning: Line without record mark ':' found @ line 1"},
                {"1 Error: Intel HEX File decode aborted; ':' missing in first line."},
                {}},
        HexCase{"CommentLineFirstAbortsDecoding",
                "# firmware image\n" + Rec(0, 0, {1}) + "\n" + kEof + "\n",
                {"1 Warning: Line without record mark ':' found @ line 1"},
                {"1 Error: Intel HEX File decode aborted; ':' missing in first line."},
                {}},
        HexCase{"LaterWordWithoutMarkIsStillDecoded",
                Rec(0, 0, {0x11}) + "\r\n" + Rec(1, 0, {0x22}).substr(1) + "\r\n" + kEof,
                {"1 Warning: Line without record mark ':' found @ line 2"},
                {},
                {{0u, {0x11, 0x22}}},
                true},
        HexCase{"WrongChecksumSkipsTheWholeRecord",
                ":0300000011223345\n" + kEof,  // the correct checksum is 0x97
                {},
                {"1 Error: Checksum error @ line 1; calculated 0x69 expected 0x45"},
                {},
                true},
        HexCase{"SameValueTwiceWarnsWithTheCharactersFound",
                Rec(0x10, 0, {0xAB, 0xCD}) + "\n:01001000ab44\n",
                {"1 Warning: Location 0x00000010 already contains data 0xab"},
                {},
                {{0x10u, {0xAB, 0xCD}}}},
        HexCase{"OtherValueIsAnErrorAndTheFirstValueStays",
                Rec(0x10, 0, {0x11}) + "\n" + Rec(0x0F, 0, {0x01, 0x22, 0x03}) + "\n",
                {},
                {"1 Error: Couldn't add 0x22 @ 0x00000010; already contains 0x11"},
                {{0x0Fu, {0x01, 0x11, 0x03}}}},
        HexCase{"ExtendedLinearAddress",
                Rec(0, 4, {0x00, 0x01}) + "\n" + Rec(0x10, 0, {0x5A, 0xA5}) + "\n",
                {},
                {},
                {{0x00010010u, {0x5A, 0xA5}}}},
        HexCase{"ExtendedSegmentAddress",
                Rec(0, 2, {0x12, 0x34}) + "\n" + Rec(0x10, 0, {0x5A}) + "\n",
                {},
                {},
                {{0x00012350u, {0x5A}}}},
        HexCase{"RecordCrossingA64KiBoundaryContinuesUpward",
                Rec(0, 4, {0x00, 0x02}) + "\n" + Rec(0xFFFE, 0, {1, 2, 3, 4}) + "\n",
                {},
                {},
                {{0x0002FFFEu, {1, 2, 3, 4}}}},
        HexCase{"RecordsInFallingAddressOrderJoinIntoOneRun",
                Rec(0x20, 0, {5, 6}) + "\n" + Rec(0x1E, 0, {3, 4}) + "\n" + Rec(0x1C, 0, {1, 2}) +
                    "\n" + Rec(0x40, 0, {9}) + "\n",
                {},
                {},
                {{0x1Cu, {1, 2, 3, 4, 5, 6}}, {0x40u, {9}}}},
        HexCase{"AdditionalEndOfFileAndRecordsAfterTheFirstStillDecoded",
                kEof + "\n" + Rec(0, 0, {7}) + "\n" + kEof + "\n",
                {},
                {"1 Error: Additional End Of File record @ line 3 found."},
                {{0u, {7}}},
                true},
        HexCase{"StartLinearAfterStartSegment",
                Rec(0, 3, {0x12, 0x34, 0x56, 0x78}) + "\n" + Rec(0, 5, {0x00, 0x01, 0x02, 0x03}) +
                    "\n" + Rec(0, 3, {0, 0, 0, 0}) + "\n",
                {},
                {"1 Error: Start Linear Address record found @ line 2 but Start Segment Address "
                 "already exists.",
                 "2 Error: Start Segment Address record appears again @ line 3; repeated record "
                 "ignored.",
                 "3 Error: Start Segment Address record found @ line 3 but Start Linear Address "
                 "already exists."},
                {}},
        HexCase{"WrongByteCountsOfAddressRecords",
                Rec(0, 2, {0x10}) + "\n" + Rec(0, 4, {0x00, 0x01, 0x02}) + "\n" +
                    Rec(0, 3, {1, 2}) + "\n" + Rec(0, 5, {1, 2, 3, 4, 5}) + "\n" +
                    Rec(0, 0, {0xEE}) + "\n",
                {},
                {"1 Error: Extended Segment Address @ line 1 not 2 bytes as required.",
                 "2 Error: Extended Linear Address @ line 2 not 2 bytes as required.",
                 "3 Error: Start Segment Address @ line 3 not 4 bytes as required.",
                 "4 Error: Start Linear Address @ line 4 not 4 bytes as required."},
                {{0u, {0xEE}}}},  // the base address stayed 0
        HexCase{"UnknownRecordType", Rec(0, 6, {1}) + "\n",
                {},
                {"1 Error: Unknown Intel HEX record @ line 1"},
                {}},
        HexCase{"OddLengthDropsTheLastCharacter", ":0100000011EE0\n",
                {},
                {"1 Error: Odd number of characters in line 1"},
                {{0u, {0x11}}}},
        HexCase{"BadHexCharacterIsReportedInBothPasses",
                Rec(0x40, 0, {0x00}) + "\n:010000001GFF\n",
                {},
                // checksum pass at the address after the last byte stored, then the data
                {"1 Error: Can't convert byte 0x1G @ 0x00000041 to hex.",
                 "2 Error: Can't convert byte 0x1G @ 0x00000000 to hex."},
                {{0u, {0x00}}, {0x40u, {0x00}}}},
        HexCase{"LowerCaseHex", ":02000000abcd86\n", {}, {}, {{0u, {0xAB, 0xCD}}}},
        HexCase{"BlankInsideARecordSplitsIt", ":0100 000011EE\n",
                {"1 Warning: Line without record mark ':' found @ line 2"},
                {"1 Error: Checksum error @ line 1; calculated 0x01 expected 0x00",
                 "2 Error: Checksum error @ line 2; calculated 0x11 expected 0xEE"},
                {}},
        HexCase{"TruncatedDataRecord",
                // byte count 0x10, four data bytes, checksum balancing what is there
                ":1000000001020304E6\n" + Rec(0, 0, {9}) + "\n",
                {},
                {"1 Error: Byte count of record @ line 1 exceeds its length; ignored."},
                {{0u, {9}}}},
        HexCase{"TruncatedAddressRecord", ":02000004FA\n" + Rec(0, 0, {9}) + "\n",
                {},
                {"1 Error: Byte count of record @ line 1 exceeds its length; ignored."},
                {{0u, {9}}}},
        HexCase{"RecordShorterThanItsHeader", ":\n:00\n:00000000\n",
                {},
                {"1 Error: Record too short @ line 1; ignored.",
                 "2 Error: Record too short @ line 2; ignored.",
                 "3 Error: Record too short @ line 3; ignored."},
                {}}),
    [](const ::testing::TestParamInfo<HexCase>& p) { return std::string(p.param.name); });

TEST(IntelHexFile, RecordsStartAddresses)
{
    IntelHexFile hex;
    // Type 3 carries CS and then IP, two bytes each, high byte first. Type 5 carries one 32-bit
    // address.
    hex.DecodeBuffer(Rec(0, 3, {0x12, 0x34, 0x56, 0x78}) + "\n" +
                     Rec(0, 5, {0x80, 0x01, 0x02, 0x03}) + "\n");
    EXPECT_TRUE(hex.HasStartSegmentAddress());
    EXPECT_EQ(hex.StartSegmentCS(), 0x1234);
    EXPECT_EQ(hex.StartSegmentIP(), 0x5678);
    // recorded although it is reported
    EXPECT_TRUE(hex.HasStartLinearAddress());
    // The top byte 0x80 sets the highest bit, so a slip into signed arithmetic would show.
    EXPECT_EQ(hex.StartLinearAddress(), 0x80010203u);
    // The one error is for a linear start after a segment start; it does not keep the value from
    // being stored.
    EXPECT_EQ(hex.ErrorCount(), 1u);
}

TEST(IntelHexFile, ReadsRangesWithGapsFilledAndWalksInAddressOrder)
{
    IntelHexFile hex;
    // The higher record comes first, so the address order checked below cannot come from the order
    // in the text.
    hex.DecodeBuffer(Rec(0x0104, 0, {4, 5}) + "\n" + Rec(0x0100, 0, {0, 1}) + "\n");
    EXPECT_EQ(hex.LowestAddress(), 0x100u);
    EXPECT_EQ(hex.HighestAddress(), 0x105u);
    // Nine addresses from 0xFE to 0x106: two of fill, 0x100 and 0x101, two of fill for the gap,
    // 0x104 and 0x105, and one more of fill.
    EXPECT_EQ(hex.ReadRange(0xFE, 9, 0xFF), (Bytes{0xFF, 0xFF, 0, 1, 0xFF, 0xFF, 4, 5, 0xFF}));
    uint8_t value = 0;
    EXPECT_TRUE(hex.ByteAt(0x105, value));
    EXPECT_EQ(value, 5);
    // The return value tells whether a byte is stored; the value alone could not, as 0 is real
    // data at 0x100.
    EXPECT_FALSE(hex.ByteAt(0x102, value));
    // Beyond the 32-bit address space there is only fill.
    EXPECT_EQ(hex.ReadRange(0xFFFFFFFEu, 4, 0xAA), (Bytes{0xAA, 0xAA, 0xAA, 0xAA}));

    std::vector<std::pair<uint32_t, uint8_t>> walked;
    // Returning true asks for the next byte. The walk itself returns true only when it was not
    // stopped.
    EXPECT_TRUE(hex.ForEachByte([&](uint32_t a, uint8_t b) {
        walked.emplace_back(a, b);
        return true;
    }));
    EXPECT_EQ(walked, (std::vector<std::pair<uint32_t, uint8_t>>{
                          {0x100, 0}, {0x101, 1}, {0x104, 4}, {0x105, 5}}));
    int seen = 0;
    // The third call returns false, so the fourth byte is not visited and the walk reports that it
    // was cut short.
    EXPECT_FALSE(hex.ForEachByte([&](uint32_t, uint8_t) { return ++seen < 3; }));
    EXPECT_EQ(seen, 3);
}

TEST(IntelHexFile, FileThatCannotBeOpenedDecodesNothing)
{
    IntelHexFile hex;
    // A failed open shows in the return value alone and leaves no diagnostic behind.
    EXPECT_FALSE(hex.DecodeFile("/nonexistent/folder/module.hex"));
    EXPECT_TRUE(hex.IsEmpty());
    EXPECT_FALSE(hex.HasErrors());
}

// What may stand in a firmware folder in a module file's place: only a regular file (also
// through a link) is read; a named pipe, an endless device or a folder is refused at once,
// where reading it would wait for a writer, never end or fail as a corrupt file.
TEST(IntelHexFile, OnlyARegularFileIsReadAsAModuleFile)
{
    // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
    char pattern[] = "/tmp/intelhex_kinds.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const std::string text = Rec(0, 0, {1, 2, 3}) + "\n:00000001FF\n";
    // The unnamed stream closes at the end of this statement, so the text is on disk before
    // anything reads it.
    std::ofstream(folder / "file.hex") << text;
    fs::create_symlink(folder / "file.hex", folder / "link.hex");
    ASSERT_EQ(::mkfifo((folder / "pipe.hex").c_str(), 0600), 0);
    // A link is judged by what it leads to: this one ends at a device and is refused, while
    // link.hex ends at a regular file and is read.
    fs::create_symlink("/dev/zero", folder / "device.hex");
    fs::create_directory(folder / "folder.hex");
    fs::create_symlink(folder / "none.hex", folder / "dangling.hex");

    const struct {
        const char* name;
        bool read;
    } cases[] = {{"file.hex", true},    {"link.hex", true},    {"pipe.hex", false},
                 {"device.hex", false}, {"folder.hex", false}, {"dangling.hex", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder / c.name).string();
        IntelHexFile hex;
        EXPECT_EQ(hex.DecodeFile(path), c.read);
        EXPECT_EQ(hex.IsEmpty(), !c.read);
        std::string whole;
        // Starts as true, so the false expected below must have been set by ReadModuleFile.
        bool shortRead = true;
        EXPECT_EQ(ReadModuleFile(path, whole, shortRead), c.read);
        if (c.read) {
            EXPECT_EQ(whole, text);
            EXPECT_FALSE(shortRead);
        }
    }
    // remove_all removes the links themselves and does not follow them.
    fs::remove_all(folder);
}

TEST(IntelHexFile, KeepsTheFirstDiagnosticTextsButCountsThemAll)
{
    // 1500 records go past the 1000 texts that are stored. Each sums to 0x12 and would need 0xEE,
    // but carries 0xEF.
    std::string text;
    for (int i = 0; i < 1500; ++i)
        text += ":0100000011EF\n";  // checksum error
    IntelHexFile hex;
    hex.DecodeBuffer(text);
    EXPECT_EQ(hex.ErrorCount(), 1500u);
    // An ASSERT, because back() on an empty list is undefined.
    ASSERT_EQ(hex.Errors().size(), IntelHexFile::kMaxStoredDiagnostics);
    // The last text kept has number 1000, so the first ones stay and later ones are only counted.
    // This line has to change along with the cap.
    EXPECT_EQ(hex.Errors().back(),
              "1000 Error: Checksum error @ line 1000; calculated 0x12 expected 0xEF");
    EXPECT_EQ(hex.FirstError(), "1 Error: Checksum error @ line 1; calculated 0x12 expected 0xEF");
}

// 100 MiB of garbage that starts like a record: decoded through to the end, with memory
// bounded by the stored-diagnostic cap and the (small) image, not by the file's size.
TEST(IntelHexFile, HundredMiBOfGarbageDecodesInBoundedMemory)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const fs::path file = dir.path() / "garbage.hex";
    constexpr std::size_t kSize = 100u << 20;
    {
        // The block closes the file, so that its last bytes are written before the size is checked
        // and decoding starts.
        std::ofstream out(file, std::ios::binary);
        // Mostly hex digits, so that many words get as far as the checksum, mixed with other
        // letters, record marks and bytes that are not text.
        const char alphabet[] = "0123456789ABCDEF0123456789abcdefxyz:#\xff\x01";
        const std::size_t alphabetSize = sizeof alphabet - 1;
        // One MiB is reused for the whole file, so the test itself never holds the 100 MiB whose
        // effect on memory it measures.
        std::string chunk(1u << 20, '\0');
        // A fixed start value makes the same garbage on every run.
        uint32_t x = 12345;
        for (std::size_t written = 0; written < kSize; written += chunk.size()) {
            for (std::size_t i = 0; i < chunk.size(); ++i) {
                x = x * 1664525u + 1013904223u;
                const uint32_t r = x >> 8;
                // About one word break in 40 characters, except in the 10th MiB: one word of
                // a whole MiB.
                if ((r & 0x3F) == 0 && written != (9u << 20))
                    chunk[i] = (r & 0x100) ? '\n' : ' ';
                else
                    chunk[i] = alphabet[(r >> 9) % alphabetSize];
            }
            // A first word without the mark aborts decoding, and the remaining garbage would then
            // go untested.
            if (written == 0)
                chunk[0] = ':';
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
        ASSERT_TRUE(out.good());
    }
    ASSERT_EQ(fs::file_size(file), kSize);

    // Reset the peak so that only the decoding counts.
    {
        // Writing 5 here sets the kernel's peak back to the present usage. The block closes the
        // stream, which flushes the write before the first measurement.
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    const long before = PeakRssKiB();
    IntelHexFile hex;
    ASSERT_TRUE(hex.DecodeFile(file.string()));
    const long after = PeakRssKiB();

    EXPECT_TRUE(hex.HasErrors());
    // Far above the storage cap, which shows that decoding went on after the lists were full.
    EXPECT_GT(hex.ErrorCount(), 1000000u);
    EXPECT_GT(hex.WarningCount(), 1000000u);
    EXPECT_EQ(hex.Errors().size(), IntelHexFile::kMaxStoredDiagnostics);
    EXPECT_EQ(hex.Warnings().size(), IntelHexFile::kMaxStoredDiagnostics);
    // The limit is 1048576 bytes, one hundredth of the file, so a large image cannot be what takes
    // up memory.
    EXPECT_LT(hex.ImageSize(), kSize / 100);
    // Both are -1 where the kernel gives no figure; the other checks still count then.
    if (before > 0 && after > 0) {
        // 32 MiB, under a third of the file, so a decoder that kept the whole text would fail.
        EXPECT_LT(after - before, 32 * 1024) << "peak memory grew by " << (after - before) << " KiB";
    }
}

TEST(IntelHexFile, DecodesFromAStream)
{
    // The stream entry point must give the same image and end mark as the buffer and file ones,
    // here with "\r\n" line ends.
    std::istringstream in(Rec(0, 0, {1, 2, 3}) + "\r\n" + kEof + "\r\n", std::ios::binary);
    IntelHexFile hex;
    hex.Decode(in);
    EXPECT_EQ(RunsOf(hex), (RunList{{0u, {1, 2, 3}}}));
    EXPECT_TRUE(hex.EndOfFileSeen());
}
