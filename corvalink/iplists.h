// The discovery target lists and their files: specific hosts (addresses or host
// names), address ranges swept address by address, and remote subnets that get a
// directed broadcast. Each list keeps a plain text file that an operator may also edit
// by hand: a four-line comment header, then one entry per line.
//
// A list file lies at <folder>/<name>/<file>: with the configuration program's values,
// a sub-folder named after the program inside the program's data folder.
//
// All addresses and masks are IPv4 values in network byte order (first octet in the
// lowest-addressed byte), as in in_addr.s_addr.
//
// Thread-safety: every list has its own lock, so a worker walking a list and the UI
// thread reading or replacing it never see a half-changed list. Load and AddHost resolve
// host names before taking the lock, so a slow resolver never blocks a reader. The
// walking cursor is the walker's own: one walker per list at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Result codes of Save and Load.
enum : int {
    CV_IPLIST_OK = 0,
    CV_IPLIST_UNREADABLE = 252, // the list file is there but could not be read to its end (load only)
    CV_IPLIST_NO_FOLDER = 253,  // the list's folder could not be created (save only)
    CV_IPLIST_NO_FILE = 254,    // the list file could not be opened (or, on save, written)
};

inline constexpr const char* CV_IPHOSTS_FILE = "iphosts.cfg";
inline constexpr const char* CV_IPRANGES_FILE = "ipranges.cfg";
inline constexpr const char* CV_IPSUBNETS_FILE = "ipsubnets.cfg";

// The longest line a list file may hold (without its line end). The rest of a longer
// line is dropped, so an over-long line can never turn into a second entry.
constexpr size_t CV_IPLIST_LINE_LIMIT = 510;

// True when `text` is four groups separated by three dots, each group decimal digits
// with optional blanks around them, each value below 256 (" 10.0.0.7" is one).
bool IsDottedQuad(std::string_view text);
// The network-order address of a dotted-quad text; nullopt when !IsDottedQuad(text).
// Groups are always decimal ("010" is 10).
std::optional<uint32_t> ParseDottedQuad(std::string_view text);
// "a.b.c.d" of a network-order address, first octet first, no leading zeros.
std::string IPv4ToText(uint32_t address);
// The network-order address of four octets, first octet first.
constexpr uint32_t CV_IPv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    // Network order: the first octet lies in the lowest-addressed byte.
    if constexpr (std::endian::native == std::endian::little)
        return uint32_t{a} | uint32_t{b} << 8 | uint32_t{c} << 16 | uint32_t{d} << 24;
    else
        return uint32_t{a} << 24 | uint32_t{b} << 16 | uint32_t{c} << 8 | uint32_t{d};
}
// The network-order mask of `prefixLength` leading one bits (0 gives 0; 32 or more a
// full mask).
uint32_t CV_MaskOfPrefix(unsigned prefixLength);
// The prefix length of a network-order mask, counted byte by byte: for each non-zero
// byte, 8 minus its trailing zero bits (255.255.240.0 gives 20; 255.0.255.0 gives 16).
uint8_t CV_PrefixOfMask(uint32_t mask);

struct HostEntry {
    uint32_t address = 0;  // 0 when the host text gave no address
    std::string host;      // exactly as entered

    // False for a host that could not be resolved (or that names 0.0.0.0): such an
    // entry is kept so that saving writes it back, but it is never a target, since
    // 0.0.0.0 reaches this very host.
    bool HasAddress() const { return address != 0; }
    friend bool operator==(const HostEntry&, const HostEntry&) = default;
};

struct RangeEntry {
    uint32_t first = 0;  // inclusive
    uint32_t last = 0;   // inclusive

    // A range whose first address lies above its last is kept but holds no address.
    bool EndsBelowStart() const;
    friend bool operator==(const RangeEntry&, const RangeEntry&) = default;
};

struct SubnetEntry {
    uint32_t network = 0;      // the given address AND the mask
    uint32_t mask = 0;
    uint8_t prefixLength = 0;  // 0 to 32 in every list file read or written

    // "a.b.c.d/p" of the network address and the prefix length.
    std::string ToText() const;
    friend bool operator==(const SubnetEntry&, const SubnetEntry&) = default;
};

namespace corva::detail {

// A line of a list file that holds no entry (a comment, a blank line, a line that cannot
// be read as one), kept so that a save writes it back where it stood: in front of the
// entry of index `before` (the entry count: after the last one).
struct IPListKeptLine {
    size_t before = 0;
    std::string text;
    friend bool operator==(const IPListKeptLine&, const IPListKeptLine&) = default;
};

// What the three lists share: location, entries, the file's other lines, cursor and lock.
template <typename Entry>
class IPListCore {
public:
    IPListCore() = default;
    IPListCore(const IPListCore&) = delete;
    IPListCore& operator=(const IPListCore&) = delete;

    // The folder that holds the list's own folder, and the list's name (the program's
    // name), which names that folder and is written into the file header.
    void SetFolder(const std::string& folder);
    void SetName(const std::string& name);
    std::string Folder() const;
    std::string Name() const;
    // Folder = the program's data folder (created when missing), name = `programName`.
    // False when the data folder could not be had (folder left empty).
    bool SetProgramLocation(const std::string& programName = "Trawlmark");

    // Removes every entry and every kept line.
    void Clear();
    size_t Count() const;
    // The lines of the file read that hold no entry (comments, blank lines, lines that
    // could not be read): each save writes them back where they stood.
    size_t KeptLineCount() const;
    // Replaces the entries with `entries` (an editor's list, in the old entries' order, some
    // removed, some changed, new ones added): an old entry that `same` finds again keeps the
    // kept lines in front of it; the lines of a removed one go in front of the next one
    // still there, or to the end.
    void Rebuild(std::vector<Entry> entries, const std::function<bool(const Entry&, const Entry&)>& same);
    bool Empty() const { return Count() == 0; }
    std::vector<Entry> Entries() const;

    // Walking: Rewind puts the cursor before the first entry; Next moves it on and
    // gives that entry, false past the last one.
    void Rewind();
    bool Next(Entry& out);

protected:
    // The file's full path, or empty when folder or name is unusable.
    std::string FilePath(const char* fileName) const;
    std::string FolderPath() const;
    void Replace(std::vector<Entry> entries, std::vector<IPListKeptLine> kept);
    // Entries and kept lines of `other` (folder and name untouched).
    void CopyAll(const IPListCore& other);
    void Append(const Entry& entry);

    mutable std::mutex mutex_;
    std::string folder_;
    std::string name_;
    std::vector<Entry> entries_;
    std::vector<IPListKeptLine> kept_;  // in file order
    size_t cursor_ = 0;
};

}  // namespace corva::detail

// Specific hosts: addresses or host names, resolved to their first IPv4 address when
// added.
class CIPHostList : public corva::detail::IPListCore<HostEntry> {
public:
    // Resolves a host name to its first IPv4 address (network order); nullopt when it
    // cannot be resolved.
    using Resolver = std::function<std::optional<uint32_t>(const std::string& name)>;

    CIPHostList() = default;
    CIPHostList(const std::string& folder, const std::string& name);

    // Appends the host and returns a copy of the new entry: a dotted-quad text is taken
    // as an address without a lookup, anything else is resolved (blanks and tabs around
    // the name are not looked up). A host that gives no address is still appended, with
    // address 0, and logged.
    HostEntry AddHost(const std::string& text);
    void CopyFrom(const CIPHostList& other);

    // Moves to the next host that has an address; hosts without one are skipped (and
    // logged), so a walker never gets 0.0.0.0.
    bool NextTarget(HostEntry& out);

    int Save() const;
    int Load();
    // Load without looking any name up: a dotted quad is taken as its address, a name
    // keeps address 0 until ResolvedEntry is asked for it. For callers that must not
    // wait on a name server (the window's thread); the host-list worker resolves each
    // name on its own thread just before it probes it.
    int LoadUnresolved();
    // The entry a host text gives, by the rules of AddHost (a name is resolved now).
    HostEntry ResolvedEntry(const std::string& text) const { return MakeEntry(text); }
    // The file contents: header and one line per entry. Read replaces the entries with
    // those of `in`, read by the same rules as Load (or LoadUnresolved when
    // `resolveNames` is false); returns 0, or 254 (list empty) when `in` could not be
    // read to its end.
    std::string FileText() const;
    int Read(std::istream& in, bool resolveNames = true);

    // The resolver of this list; by default the process-wide default resolver.
    void SetResolver(Resolver resolver);
    // The process-wide default (getaddrinfo, IPv4 only). Tests replace it so that no
    // name is ever looked up on the network; an empty function restores getaddrinfo.
    static void SetDefaultResolver(Resolver resolver);
    static std::optional<uint32_t> SystemResolve(const std::string& name);

private:
    HostEntry MakeEntry(const std::string& text) const;
    std::optional<uint32_t> Resolve(const std::string& name) const;

    Resolver resolver_;  // empty: the default resolver
};

// Address ranges, swept address by address.
class CIPRangeList : public corva::detail::IPListCore<RangeEntry> {
public:
    CIPRangeList() = default;
    CIPRangeList(const std::string& folder, const std::string& name);

    RangeEntry AddRange(uint32_t first, uint32_t last);
    void CopyFrom(const CIPRangeList& other);

    int Save() const;
    int Load();
    std::string FileText() const;
    int Read(std::istream& in);
};

// Remote subnets, each probed at its directed-broadcast address. An entry keeps the prefix
// length it was read with (above 32 in a hand-edited file) until it is edited.
class CIPSubnetList : public corva::detail::IPListCore<SubnetEntry> {
public:
    CIPSubnetList() = default;
    CIPSubnetList(const std::string& folder, const std::string& name);

    // Appends {address AND mask, mask, CV_PrefixOfMask(mask)} and returns a copy.
    SubnetEntry AddSubnet(uint32_t address, uint32_t mask);
    void CopyFrom(const CIPSubnetList& other);

    int Save() const;
    int Load();
    std::string FileText() const;
    int Read(std::istream& in);
};
