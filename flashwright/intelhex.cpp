/*
 * Decodes Intel HEX text into a sparse, address-ordered map of byte runs and collects warnings and
 * errors on the way. Each input route brackets its DecodeChunk calls with BeginDecode and
 * EndDecode; characters are paired into bytes, a finished word is checked against its checksum,
 * and DecodeRecord acts on it. The unfinished word lives in word_, so a chunk may end in the
 * middle of a record or even of a byte. Runs in runs_ never overlap, which the lookups and range
 * reads depend on. Separate helpers read a module file whole, compute a CRC-32 and split text into
 * records.
 */
#include "flashwright/intelhex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdio>
#include <fstream>
#include <istream>
#include <iterator>

namespace {

// The size affects only the number of reads, not the result, since word_ carries a cut record over
// to the next chunk.
constexpr std::size_t kChunkSize = 64 * 1024;

// The white space that ends a word: what the classic locale's isspace accepts.
inline bool IsSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f';
}

// Every entry starts at -1, so a character not set by the three loops counts as no digit. Both
// letter cases map to 10 to 15.
constexpr std::array<int8_t, 256> MakeHexTable()
{
    std::array<int8_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<std::size_t>(c)] = -1;
    for (int c = '0'; c <= '9'; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<int8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<int8_t>(c - 'a' + 10);
    return table;
}

constexpr std::array<int8_t, 256> kHexTable = MakeHexTable();

// 0 to 15, or -1 for a character that is not a hexadecimal digit.
inline int HexDigit(char c)
{
    // Plain char may be signed; without the cast a byte of 0x80 or more could index before the
    // table.
    return kHexTable[static_cast<unsigned char>(c)];
}

std::string Hex8(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(value));
    return text;
}

std::string Hex2(uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

// The count goes on rising after the store is full, so it can exceed the number of texts kept.
// Each stored text carries the count at its own time as its number.
template <class MakeText>
void IntelHexFile::AddWarning(MakeText&& make)
{
    ++warningCount_;
    // Texts beyond the cap are not even built, so a file of garbage costs no time on them.
    if (warnings_.size() < kMaxStoredDiagnostics)
        warnings_.push_back(std::to_string(warningCount_) + " Warning: " + make());
}

template <class MakeText>
void IntelHexFile::AddError(MakeText&& make)
{
    ++errorCount_;
    if (errors_.size() < kMaxStoredDiagnostics)
        errors_.push_back(std::to_string(errorCount_) + " Error: " + make());
}

std::istream& IntelHexFile::Decode(std::istream& in)
{
    BeginDecode();
    std::vector<char> buffer(kChunkSize);
    while (!stopped_ && in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last block usually comes up short and puts the stream into a failed state, yet its
        // characters are valid. That is why the count decides here and not the stream's state.
        const std::streamsize got = in.gcount();
        if (got <= 0)
            break;
        DecodeChunk(buffer.data(), static_cast<std::size_t>(got));
    }
    EndDecode();
    return in;
}

// Returns a descriptor the caller must close, or -1; a descriptor that fails a later check is
// closed here.
int OpenModuleFile(const std::string& path)
{
    // Opened without waiting (a named pipe would wait for a writer), then kept only when it
    // is a regular file; reads then wait as usual.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The check uses the open descriptor and not the path, so it applies to the very file that
    // will be read, even if the path is replaced meanwhile.
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {

// Reads up to `size` bytes, retrying interrupted reads; the count read, or -1.
ssize_t ReadSome(int fd, char* into, size_t size)
{
    for (;;) {
        const ssize_t got = ::read(fd, into, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

}  // namespace

// The size is taken once, so bytes appended to the file later are not read. A read error or an
// early end still returns true, with the bytes obtained so far and shortRead set; false means the
// file could not be opened or sized, and leaves text empty.
bool ReadModuleFile(const std::string& path, std::string& text, bool& shortRead)
{
    text.clear();
    shortRead = false;
    const int fd = OpenModuleFile(path);
    if (fd < 0)
        return false;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || st.st_size < 0) {
        ::close(fd);
        return false;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    text.resize(size);
    size_t have = 0;
    while (have < size) {
        const ssize_t got = ReadSome(fd, text.data() + have, size - have);
        if (got <= 0)
            break;
        have += static_cast<size_t>(got);
    }
    ::close(fd);
    // Drops the zero bytes that the earlier resize put where nothing was read.
    text.resize(have);
    shortRead = have < size;
    return true;
}

// True says only that the file was opened. A read error ends the loop just as the end of the file
// does, so callers must judge the outcome by the diagnostics and the end-of-file flag.
bool IntelHexFile::DecodeFile(const std::string& path)
{
    const int fd = OpenModuleFile(path);
    if (fd < 0)
        return false;
    BeginDecode();
    std::vector<char> buffer(kChunkSize);
    while (!stopped_) {
        const ssize_t got = ReadSome(fd, buffer.data(), buffer.size());
        if (got <= 0)
            break;
        DecodeChunk(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    EndDecode();
    return true;
}

void IntelHexFile::DecodeBuffer(const void* data, std::size_t size)
{
    BeginDecode();
    DecodeChunk(data, size);
    EndDecode();
}

// Only the line count, the stop flag and the open word restart here. Bytes, diagnostics and the
// base address from an earlier decode stay in place.
void IntelHexFile::BeginDecode()
{
    line_ = 0;
    stopped_ = false;
    word_.inWord = false;
}

// Needed after the last chunk: a final record without white space behind it is still open and is
// decoded only here.
void IntelHexFile::EndDecode()
{
    if (word_.inWord && !stopped_)
        FinishWord();
    word_.inWord = false;
    word_.head.clear();
    word_.head.shrink_to_fit();
    Compact();
}

// Feeds one piece of text; the return value turns false once decoding has been stopped. Only white
// space closes a word, so reaching the end of the chunk leaves it open for the next call.
bool IntelHexFile::DecodeChunk(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return !stopped_;
    const char* p = static_cast<const char*>(data);
    const char* const end = p + size;
    while (p != end && !stopped_) {
        if (!word_.inWord) {
            while (p != end && IsSpace(*p))
                ++p;
            if (p == end)
                break;
            word_.inWord = true;
            word_.head.clear();
            word_.hasPending = false;
            word_.sum = 0;
            word_.last = 0;
            word_.pairs = 0;
            // Counts words and not line feeds. Blank lines do not count, and two records separated
            // by a space get two numbers, so a reported line can differ from an editor's.
            ++line_;
            StartWord(*p++);
            continue;
        }
        const char* q = p;
        while (q != end && !IsSpace(*q))
            ++q;
        TakeChars(p, static_cast<std::size_t>(q - p));
        p = q;
        if (p != end) {
            FinishWord();
            ++p;
        }
    }
    return !stopped_;
}

// The record mark is dropped and takes no part in the pairs. In a first word without it, decoding
// stops for good; in a later one the character is kept as the first digit, so the word may still
// decode as a record.
void IntelHexFile::StartWord(char c)
{
    if (c == ':')
        return;
    AddWarning([&] { return "Line without record mark ':' found @ line " + std::to_string(line_); });
    if (line_ == 1) {
        AddError([] { return std::string("Intel HEX File decode aborted; ':' missing in first line."); });
        stopped_ = true;
        word_.inWord = false;
        return;
    }
    TakeChars(&c, 1);
}

// Adds one byte to the running state of the word. Only the first kFieldValues values are stored,
// while the count, the sum and the last value cover the whole word.
void IntelHexFile::TakePair(char high, char low)
{
    WordState& w = word_;
    const int h = HexDigit(high);
    const int l = HexDigit(low);
    uint8_t value;
    // The missing-digit value -1 has all bits set, so one OR shows whether either digit is bad.
    // For 'A' and '5' the result is 10 << 4 | 5 = 0xA5.
    if ((h | l) >= 0) {
        value = static_cast<uint8_t>(h << 4 | l);
    } else {
        const char pair[2] = {high, low};
        value = ByteFromHex(std::string_view(pair, 2));
    }
    if (w.pairs < kFieldValues)
        w.fields[w.pairs] = value;
    ++w.pairs;
    // The sum is kept modulo 256 and includes the checksum byte, so an intact record ends at 0: 02
    // 00 10 00 AB CD 76 adds up to 0x200.
    w.sum = static_cast<uint8_t>(w.sum + value);
    w.last = value;
}

void IntelHexFile::TakeChars(const char* p, std::size_t n)
{
    WordState& w = word_;
    if (n == 0)
        return;
    // Keeps the word's text for AddByte, which takes data from it and not from fields.
    // kRecordChars must cover 8 header digits plus 2 * 255 data digits, 518 in all, or the longest
    // records would lose data.
    if (w.head.size() < kRecordChars)
        w.head.append(p, std::min(n, kRecordChars - w.head.size()));
    std::size_t i = 0;
    // A digit left from the previous call pairs with the first one of this call. With 'A' pending
    // and "5CD" arriving, the pairs are A5 and CD and nothing is left over. The early return for n
    // == 0 protects p[0].
    if (w.hasPending) {
        w.hasPending = false;
        TakePair(w.pending, p[0]);
        i = 1;
    }
    for (; i + 1 < n; i += 2)
        TakePair(p[i], p[i + 1]);
    if (i < n) {
        w.pending = p[i];
        w.hasPending = true;
    }
}

void IntelHexFile::FinishWord()
{
    WordState& w = word_;
    w.inWord = false;
    if (w.hasPending) {
        // The character left over takes no part in the sum or the record.
        AddError([&] { return "Odd number of characters in line " + std::to_string(line_); });
        w.hasPending = false;
    }
    if (w.sum != 0) {
        // The sum already contains the last byte, so taking it out gives the sum of the others. A
        // record failing here is dropped whole: neither its data nor a new base address takes
        // effect.
        const uint8_t calculated = static_cast<uint8_t>(w.sum - w.last);
        AddError([&] {
            return "Checksum error @ line " + std::to_string(line_) + "; calculated 0x" +
                   Hex2(calculated) + " expected 0x" + Hex2(w.last);
        });
        return;
    }
    DecodeRecord();
}

// Runs only for words whose checksum holds. The start address records read up to fields[7], so
// fields must have room for at least eight values.
void IntelHexFile::DecodeRecord()
{
    const WordState& w = word_;
    // A record needs its header (byte count, offset, type) and a checksum byte; fields are
    // never read beyond what the word holds.
    if (w.pairs < 5) {
        AddError([&] { return "Record too short @ line " + std::to_string(line_) + "; ignored."; });
        return;
    }
    const unsigned count = w.fields[0];
    const uint16_t offset = static_cast<uint16_t>(w.fields[1] << 8 | w.fields[2]);
    const uint8_t type = w.fields[3];

    // Only records whose payload is really read need their full length. A wrong count in an
    // address record gets its own message further down.
    const bool readsPayload = type == 0x00 || ((type == 0x02 || type == 0x04) && count == 2) ||
                              ((type == 0x03 || type == 0x05) && count == 4);
    // Four header bytes, the payload and the checksum: a count of 16 needs 21 pairs. Longer
    // records pass, and the surplus is ignored apart from its part in the checksum.
    if (readsPayload && w.pairs < 5u + count) {
        AddError([&] {
            return "Byte count of record @ line " + std::to_string(line_) +
                   " exceeds its length; ignored.";
        });
        return;
    }

    // Notes only the first such line; 0 can stand for none because line numbers begin at 1. The
    // record itself is still decoded.
    if (endOfFileSeen_ && type != 0x01 && recordAfterEndOfFileLine_ == 0)
        recordAfterEndOfFileLine_ = line_;
    switch (type) {
    case 0x00:
        // Skips the eight header digits. The checksum digits are still in the view, but the count
        // keeps AddByte from reaching them.
        AddByte(count, offset, std::string_view(w.head).substr(8));
        break;
    case 0x01:
        if (!endOfFileSeen_)
            endOfFileSeen_ = true;
        else
            AddError([&] {
                return "Additional End Of File record @ line " + std::to_string(line_) + " found.";
            });
        break;
    case 0x02:
        if (count == 2)
            baseAddress_ = static_cast<uint32_t>(w.fields[4] << 8 | w.fields[5]) * 16u;
        else
            AddError([&] {
                return "Extended Segment Address @ line " + std::to_string(line_) +
                       " not 2 bytes as required.";
            });
        break;
    case 0x03:
        AddRecordStartSegment(count);
        break;
    case 0x04:
        if (count == 2)
            baseAddress_ = static_cast<uint32_t>(w.fields[4] << 8 | w.fields[5]) << 16;
        else
            AddError([&] {
                return "Extended Linear Address @ line " + std::to_string(line_) +
                       " not 2 bytes as required.";
            });
        break;
    case 0x05:
        AddRecordStartLinear(count);
        break;
    default:
        AddError([&] { return "Unknown Intel HEX record @ line " + std::to_string(line_); });
        break;
    }
}

// The first valid record wins. The repeat, conflict and length checks are independent, so one
// record can raise several errors, and a start segment is stored even if a linear start already
// exists.
void IntelHexFile::AddRecordStartSegment(unsigned count)
{
    const WordState& w = word_;
    if (startSegmentRecorded_) {
        AddError([&] {
            return "Start Segment Address record appears again @ line " + std::to_string(line_) +
                   "; repeated record ignored.";
        });
    } else if (count == 4) {
        startCS_ = static_cast<uint16_t>(w.fields[4] << 8 | w.fields[5]);
        startIP_ = static_cast<uint16_t>(w.fields[6] << 8 | w.fields[7]);
        startSegmentRecorded_ = true;
    }
    if (startLinearRecorded_)
        AddError([&] {
            return "Start Segment Address record found @ line " + std::to_string(line_) +
                   " but Start Linear Address already exists.";
        });
    if (count != 4)
        AddError([&] {
            return "Start Segment Address @ line " + std::to_string(line_) +
                   " not 4 bytes as required.";
        });
}

void IntelHexFile::AddRecordStartLinear(unsigned count)
{
    const WordState& w = word_;
    if (startLinearRecorded_) {
        AddError([&] {
            return "Start Linear Address record appears again @ line " + std::to_string(line_) +
                   "; repeated record ignored.";
        });
    } else if (count == 4) {
        // The bytes arrive highest first: 08 00 41 25 gives 0x08004125. The casts keep a top byte
        // of 0x80 or more out of the sign bit of an int.
        startEIP_ = static_cast<uint32_t>(w.fields[4]) << 24 | static_cast<uint32_t>(w.fields[5]) << 16 |
                    static_cast<uint32_t>(w.fields[6]) << 8 | w.fields[7];
        startLinearRecorded_ = true;
    }
    if (startSegmentRecorded_)
        AddError([&] {
            return "Start Linear Address record found @ line " + std::to_string(line_) +
                   " but Start Segment Address already exists.";
        });
    if (count != 4)
        AddError([&] {
            return "Start Linear Address @ line " + std::to_string(line_) +
                   " not 4 bytes as required.";
        });
}

void IntelHexFile::AddByte(unsigned count, uint16_t offset, std::string_view text)
{
    // Data may run across a 64 KiB boundary: base 0x10000 with offset 0xFFFE and four bytes fills
    // 0x1FFFE to 0x20001.
    currentAddress_ = baseAddress_ + offset;
    // The caller has checked the record's length; never read past the text all the same.
    if (count > text.size() / 2)
        count = static_cast<unsigned>(text.size() / 2);

    // 255 is the largest count a one-byte field can hold. All digits are converted before anything
    // is stored, so clean records can be added in blocks.
    uint8_t values[255];
    bool allHex = count <= sizeof values;
    for (unsigned i = 0; allHex && i < count; ++i) {
        const int h = HexDigit(text[2u * i]);
        const int l = HexDigit(text[2u * i + 1u]);
        if ((h | l) < 0)
            allHex = false;
        else
            values[i] = static_cast<uint8_t>(h << 4 | l);
    }
    if (allHex) {
        AddValues(values, count, text);
        return;
    }

    // A character that is not a hexadecimal digit: byte by byte, so that each conversion
    // error names its own address and comes before that byte's overlap report.
    for (unsigned i = 0; i < count; ++i) {
        const std::string_view chars = text.substr(2u * i, 2);
        const uint8_t value = ByteFromHex(chars);
        uint8_t existing = 0;
        if (!InsertByte(currentAddress_, value, existing))
            ReportOverlap(chars, value, existing);
        ++currentAddress_;
    }
}

// Stores a record block by block, splitting it wherever it meets bytes already held. With 0x100 to
// 0x103 held, eight bytes for 0x102 report two overlaps and append the other six from 0x104.
void IntelHexFile::AddValues(const uint8_t* values, unsigned count, std::string_view text)
{
    unsigned i = 0;
    while (i < count) {
        // Finds the first run starting beyond the address. Since runs do not overlap, only the one
        // before it can hold the address or end right at it.
        auto after = runs_.upper_bound(currentAddress_);
        Runs::iterator target = runs_.end();
        if (after != runs_.begin()) {
            const auto before = std::prev(after);
            // Computed in 64 bits because a run reaching 0xFFFFFFFF ends at 0x100000000.
            const uint64_t end = static_cast<uint64_t>(before->first) + before->second.size();
            if (currentAddress_ < end) {
                // Already held: report and keep the first value.
                const uint8_t existing = before->second[currentAddress_ - before->first];
                ReportOverlap(text.substr(2u * i, 2), values[i], existing);
                ++currentAddress_;
                ++i;
                continue;
            }
            if (currentAddress_ == end)
                target = before;
        }
        if (target == runs_.end())
            target = runs_.emplace_hint(after, currentAddress_, std::vector<uint8_t>());
        // Append up to the next run, or up to the end of the address space.
        const uint64_t limit = after != runs_.end() ? after->first : (uint64_t{1} << 32);
        // At least 1, as the next run starts beyond the current address. So each pass makes
        // progress, and a run just created does not stay empty, which HighestAddress needs for its
        // - 1.
        const uint64_t room = limit - currentAddress_;
        const unsigned n = static_cast<unsigned>(std::min<uint64_t>(count - i, room));
        target->second.insert(target->second.end(), values + i, values + i + n);
        byteCount_ += n;
        currentAddress_ += n;  // wraps at the end of the address space
        i += n;
    }
}

// An equal value is only a warning, a different one an error; in both cases the byte stored first
// remains. The messages use currentAddress_, so callers must not advance it before the call.
void IntelHexFile::ReportOverlap(std::string_view chars, uint8_t value, uint8_t existing)
{
    if (existing == value)
        AddWarning([&] {
            return "Location 0x" + Hex8(currentAddress_) + " already contains data 0x" +
                   std::string(chars);
        });
    else
        AddError([&] {
            return "Couldn't add 0x" + std::string(chars) + " @ 0x" + Hex8(currentAddress_) +
                   "; already contains 0x" + Hex2(existing);
        });
}

// Reports against currentAddress_ and goes on after a bad digit with the value back at 0: "5G"
// gives 0, "G5" gives 5, and "GG" raises two errors.
uint8_t IntelHexFile::ByteFromHex(std::string_view text)
{
    if (text.size() != 2) {
        AddError([&] {
            return std::string(text) + " @ 0x" + Hex8(currentAddress_) + " isn't an 8-bit value.";
        });
        return 0;
    }
    unsigned value = 0;
    for (const char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) {
            AddError([&] {
                return "Can't convert byte 0x" + std::string(text) + " @ 0x" + Hex8(currentAddress_) +
                       " to hex.";
            });
            value = 0;
        } else {
            value = ((value << 4) | static_cast<unsigned>(digit)) & 0xFFu;
        }
    }
    return static_cast<uint8_t>(value);
}

// Single-byte counterpart of AddValues. It returns false without storing when the address is held,
// and only then sets existing.
bool IntelHexFile::InsertByte(uint32_t address, uint8_t b, uint8_t& existing)
{
    auto after = runs_.upper_bound(address);
    if (after != runs_.begin()) {
        const auto before = std::prev(after);
        const uint64_t end = static_cast<uint64_t>(before->first) + before->second.size();
        if (address < end) {
            existing = before->second[address - before->first];
            return false;
        }
        if (address == end) {
            before->second.push_back(b);
            ++byteCount_;
            return true;
        }
    }
    runs_.emplace_hint(after, address, std::vector<uint8_t>{b});
    ++byteCount_;
    return true;
}

// Joins runs that touch, as happens when records arrive out of order: 16 bytes at 0x100 and 16 at
// 0x110 become one run of 32. Erasing from a map leaves the other iterators valid, so the loop can
// go on from the grown run.
void IntelHexFile::Compact()
{
    for (auto it = runs_.begin(); it != runs_.end(); ++it) {
        auto next = std::next(it);
        while (next != runs_.end() &&
               static_cast<uint64_t>(it->first) + it->second.size() == next->first) {
            it->second.insert(it->second.end(), next->second.begin(), next->second.end());
            next = runs_.erase(next);
        }
    }
}

IntelHexFile::Runs::const_iterator IntelHexFile::FindRun(uint32_t address) const
{
    auto after = runs_.upper_bound(address);
    if (after == runs_.begin())
        return runs_.end();
    const auto before = std::prev(after);
    if (address < static_cast<uint64_t>(before->first) + before->second.size())
        return before;
    return runs_.end();
}

// An empty image also gives 0, so the result alone does not show that data exists at address 0.
uint32_t IntelHexFile::LowestAddress() const
{
    return runs_.empty() ? 0 : runs_.begin()->first;
}

uint32_t IntelHexFile::HighestAddress() const
{
    if (runs_.empty())
        return 0;
    // The run with the highest start also ends highest, because runs do not overlap.
    const auto& last = *runs_.rbegin();
    return static_cast<uint32_t>(last.first + last.second.size() - 1);
}

// Leaves value untouched when the address is not held.
bool IntelHexFile::ByteAt(uint32_t address, uint8_t& value) const
{
    const auto run = FindRun(address);
    if (run == runs_.end())
        return false;
    value = run->second[address - run->first];
    return true;
}

void IntelHexFile::ReadRange(uint32_t first, uint8_t* out, std::size_t count, uint8_t fill) const
{
    if (out == nullptr || count == 0)
        return;
    std::fill(out, out + count, fill);
    const uint64_t lo = first;
    // The 64-bit end does not wrap near the top of the address space; positions beyond it simply
    // keep the fill value.
    const uint64_t hi = lo + count;  // exclusive
    auto it = runs_.upper_bound(first);
    // A run starting before the range may still reach into it. For 16 bytes from 0x108 and a run
    // of 0x100 to 0x10F, its last eight bytes land in out[0] to out[7].
    if (it != runs_.begin())
        --it;
    for (; it != runs_.end() && it->first < hi; ++it) {
        const uint64_t runLo = it->first;
        const uint64_t runHi = runLo + it->second.size();
        const uint64_t from = std::max(lo, runLo);
        const uint64_t to = std::min(hi, runHi);
        // True for a stepped-back run that ends before the range begins.
        if (from >= to)
            continue;
        std::copy(it->second.begin() + static_cast<std::ptrdiff_t>(from - runLo),
                  it->second.begin() + static_cast<std::ptrdiff_t>(to - runLo), out + (from - lo));
    }
}

std::vector<uint8_t> IntelHexFile::ReadRange(uint32_t first, std::size_t count, uint8_t fill) const
{
    std::vector<uint8_t> bytes(count, fill);
    ReadRange(first, bytes.data(), count, fill);
    return bytes;
}

// Empty input gives 0, the same as zlib for no bytes. crc32_z takes a size_t length, so large
// buffers are not cut to 32 bits.
uint32_t CRC32_Buffer(const void* bytes, std::size_t length)
{
    if (bytes == nullptr || length == 0)
        return 0;
    // zlib's crc32 is the reflected 0xEDB88320 CRC with initial value and final inversion
    // of all ones: the one asked for.
    return static_cast<uint32_t>(crc32_z(0, static_cast<const Bytef*>(bytes), length));
}

// Cuts the text at each ':' and appends the pieces to records without clearing it; ":AA\r\n:BB"
// gives ":AA" and ":BB". Text before the first mark becomes an entry too.
int SplitHexRecords(std::string_view text, std::vector<std::string>& records)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(':', start + 1);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view record = text.substr(start, end - start);
        // Measured before the line end is cut off, so CR and LF count towards the limit. Records
        // split before this one stay in the list.
        if (record.size() > kMaxHexRecordChars)
            return kHexRecordTooLong;
        // Lines end with CR LF, CR or LF: the device gets only the record's text.
        const std::size_t lineEnd = record.find_first_of("\r\n");
        if (lineEnd != std::string_view::npos)
            record = record.substr(0, lineEnd);
        records.emplace_back(record);
        start = end;
    }
    return 0;
}
