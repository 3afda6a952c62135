// Intel HEX decoding into a sparse memory image, and the CRC-32 with which images and
// blocks are described to the device.
//
// Plain C++ (no Qt), so that the decoder also builds with clang for the fuzzing build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Opens `path` for reading (a descriptor the caller closes) when it names a regular file,
// links followed; -1 otherwise. A named pipe, a device or a folder standing in a module
// file's place is refused: reading it would wait for a writer, never end, or fail.
int OpenModuleFile(const std::string& path);
// The whole text of the module file at `path`, of the size it had when opened: false when
// it cannot be opened (OpenModuleFile) or its size cannot be read, with `shortRead` set
// when fewer bytes than that size arrived.
bool ReadModuleFile(const std::string& path, std::string& text, bool& shortRead);

// Decodes an Intel HEX text (record types 00 to 05, 8-bit two's-complement line checksum)
// into a sparse image: at most one value per 32-bit address, the first one decoded.
// Problems become numbered warnings and errors ("1 Warning: ...", "1 Error: ...") and
// decoding goes on; only a first word without the record mark stops it.
//
// The image is held as runs of contiguous bytes keyed by their first address, so a large
// file costs little more memory than its image. Input is read in chunks and a record's
// characters are kept only as far as a record can use them (header and 255 data bytes),
// so neither a huge file nor a huge word grows memory beyond the image. Every diagnostic is
// counted, but only the first kMaxStoredDiagnostics texts of each list are kept.
class IntelHexFile {
public:
    // Texts kept per list (warnings, errors); further ones are only counted.
    static constexpr std::size_t kMaxStoredDiagnostics = 1000;

    // First address -> the bytes from there on, contiguous. After a decode the runs are
    // maximal: two runs are never adjacent.
    using Runs = std::map<uint32_t, std::vector<uint8_t>>;

    IntelHexFile() = default;

    // Decodes the whole stream into this object and returns it. Open files in binary mode.
    std::istream& Decode(std::istream& in);
    // Decodes the file; false when it cannot be opened or is no regular file (nothing is
    // decoded then): see OpenModuleFile.
    bool DecodeFile(const std::string& path);
    // Decodes a text held in memory.
    void DecodeBuffer(const void* data, std::size_t size);
    void DecodeBuffer(std::string_view text) { DecodeBuffer(text.data(), text.size()); }
    // The same in pieces, as the text arrives: BeginDecode, any number of DecodeChunk
    // (false once decoding has stopped; the rest need not be fed), then EndDecode. The
    // result does not depend on where the text is cut.
    void BeginDecode();
    bool DecodeChunk(const void* data, std::size_t size);
    void EndDecode();

    // Two hexadecimal characters to a byte; any other text, or a character that is not a
    // hexadecimal digit, adds an error naming the current address.
    uint8_t ByteFromHex(std::string_view text);

    // --- the image ---
    const Runs& GetRuns() const { return runs_; }
    bool IsEmpty() const { return byteCount_ == 0; }
    // Number of bytes in the image (not the span between lowest and highest address).
    std::size_t ImageSize() const { return byteCount_; }
    // Lowest and highest decoded address; 0 for an empty image.
    uint32_t LowestAddress() const;
    uint32_t HighestAddress() const;
    // The byte at an address; false when the image holds none there.
    bool ByteAt(uint32_t address, uint8_t& value) const;
    // Fills out[0..count) with the bytes of first, first + 1, ...; addresses the image does
    // not hold (including any beyond 0xFFFFFFFF) get the fill value.
    void ReadRange(uint32_t first, uint8_t* out, std::size_t count, uint8_t fill) const;
    std::vector<uint8_t> ReadRange(uint32_t first, std::size_t count, uint8_t fill) const;

    // Calls f(address, byte) for every byte in address order while f returns true; returns
    // false when f stopped the walk.
    template <class F>
    bool ForEachByte(F&& f) const
    {
        for (const auto& run : runs_) {
            uint32_t address = run.first;
            for (const uint8_t b : run.second) {
                if (!f(address, b))
                    return false;
                ++address;
            }
        }
        return true;
    }

    // --- start addresses ---
    bool HasStartSegmentAddress() const { return startSegmentRecorded_; }
    uint16_t StartSegmentCS() const { return startCS_; }
    uint16_t StartSegmentIP() const { return startIP_; }
    bool HasStartLinearAddress() const { return startLinearRecorded_; }
    uint32_t StartLinearAddress() const { return startEIP_; }
    bool EndOfFileSeen() const { return endOfFileSeen_; }
    // The line of the first record (other than another end-of-file record) that follows
    // the end-of-file record; 0 when none does. Such records are decoded all the same.
    uint64_t RecordAfterEndOfFileLine() const { return recordAfterEndOfFileLine_; }
    uint32_t BaseAddress() const { return baseAddress_; }
    uint32_t CurrentAddress() const { return currentAddress_; }

    // --- diagnostics ---
    // The stored texts (at most kMaxStoredDiagnostics each), in the order found.
    const std::vector<std::string>& Warnings() const { return warnings_; }
    const std::vector<std::string>& Errors() const { return errors_; }
    // All diagnostics found, stored or not.
    uint64_t WarningCount() const { return warningCount_; }
    uint64_t ErrorCount() const { return errorCount_; }
    // An image whose decoding produced any error must not be used: a corrupt file would
    // otherwise be programmed with a CRC that matches it.
    bool HasErrors() const { return errorCount_ != 0; }
    // The first error as stored ("1 Error: ..."), empty when there is none.
    std::string FirstError() const { return errors_.empty() ? std::string() : errors_.front(); }

private:
    // Characters of one record kept after the record mark: the header (8) and at most 255
    // data bytes; the checksum pass runs over the whole word whatever its length.
    static constexpr std::size_t kRecordChars = 8 + 2 * 255;
    // Header fields and payload values remembered from the checksum pass.
    static constexpr std::size_t kFieldValues = 8;

    struct WordState {
        bool inWord = false;
        std::string head;       // up to kRecordChars characters after the record mark
        char pending = 0;       // first character of an unfinished pair
        bool hasPending = false;
        uint8_t sum = 0;
        uint8_t last = 0;
        uint64_t pairs = 0;
        uint8_t fields[kFieldValues] = {};
    };

    void StartWord(char c);
    void TakeChars(const char* p, std::size_t n);
    void TakePair(char high, char low);
    void FinishWord();
    void DecodeRecord();
    void AddByte(unsigned count, uint16_t offset, std::string_view text);
    // Stores count converted bytes from the current address on (text: their characters).
    void AddValues(const uint8_t* values, unsigned count, std::string_view text);
    void ReportOverlap(std::string_view chars, uint8_t value, uint8_t existing);
    void AddRecordStartSegment(unsigned count);
    void AddRecordStartLinear(unsigned count);

    template <class MakeText>
    void AddWarning(MakeText&& make);
    template <class MakeText>
    void AddError(MakeText&& make);

    // The run holding address, or runs_.end().
    Runs::const_iterator FindRun(uint32_t address) const;
    // Stores b at address unless the image already holds a byte there; returns the byte
    // already held through existing, and false, in that case.
    bool InsertByte(uint32_t address, uint8_t b, uint8_t& existing);
    // Joins adjacent runs (left apart while decoding so that data laid down in falling
    // address order never costs quadratic copying).
    void Compact();

    Runs runs_;
    std::size_t byteCount_ = 0;

    uint32_t baseAddress_ = 0;
    uint32_t currentAddress_ = 0;
    bool startSegmentRecorded_ = false;
    uint16_t startCS_ = 0;
    uint16_t startIP_ = 0;
    bool startLinearRecorded_ = false;
    uint32_t startEIP_ = 0;
    bool endOfFileSeen_ = false;
    uint64_t recordAfterEndOfFileLine_ = 0;

    std::vector<std::string> warnings_;
    std::vector<std::string> errors_;
    uint64_t warningCount_ = 0;
    uint64_t errorCount_ = 0;

    // Decoding state of the stream being decoded.
    uint64_t line_ = 0;
    bool stopped_ = false;
    WordState word_;
};

// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial value 0xFFFFFFFF, final
// inversion); 0 for a null buffer or a length of 0.
uint32_t CRC32_Buffer(const void* bytes, std::size_t length);

// Splits a module file's text into its records as the first platform's devices take
// them: a record starts at position 0 and at every further ':' (searched from the
// record's second character) and runs to the next one or to the end; each record is cut
// at its first line end (CR LF, CR or LF). An empty text has no records. Returns 0, or
// kHexRecordTooLong (and `records` as far as it got) when a record's text, line end
// included, is longer than kMaxHexRecordChars.
constexpr std::size_t kMaxHexRecordChars = 256;
constexpr int kHexRecordTooLong = -3;
int SplitHexRecords(std::string_view text, std::vector<std::string>& records);
