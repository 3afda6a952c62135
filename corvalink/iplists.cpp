#include "corvalink/iplists.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <istream>
#include <sstream>
#include <utility>

#include "corvalink/debuglog.h"
#include "corvalink/platform/paths.h"
#include "corvalink/platform/save_file.h"

namespace {

// Log levels: a target that will not be probed, and failures to save or load, are
// worth seeing at a low level; a skipped line is detail.
constexpr int kLevelNotice = 2;
constexpr int kLevelDetail = 3;

constexpr const char* kHostsTitle = "Specific IP Address Host Definitions";
constexpr const char* kRangesTitle = "IP Address Range Definitions";
constexpr const char* kSubnetsTitle = "IP Subnet Definitions";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool OnlyBlanks(std::string_view text)
{
    for (char c : text)
        if (!IsBlank(c))
            return false;
    return true;
}

// A short, printable excerpt of a line for the log.
std::string Excerpt(std::string_view text)
{
    constexpr size_t kShown = 48;
    std::string out;
    for (size_t i = 0; i < text.size() && i < kShown; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out += (c < 0x20 || c >= 0x7F) ? '?' : static_cast<char>(c);
    }
    if (text.size() > kShown)
        out += "...";
    return out;
}

// The leading decimal number of `piece`: blanks skipped, reading stops at the first
// non-digit. A piece without any digit is no number. Values are capped well above any
// octet or prefix, so a long digit run cannot overflow.
std::optional<unsigned> LeadingDecimal(std::string_view piece)
{
    size_t i = 0;
    while (i < piece.size() && IsBlank(piece[i]))
        ++i;
    if (i == piece.size() || !IsDigit(piece[i]))
        return std::nullopt;
    unsigned value = 0;
    for (; i < piece.size() && IsDigit(piece[i]); ++i) {
        value = value * 10 + static_cast<unsigned>(piece[i] - '0');
        if (value > 100000)
            value = 100000;
    }
    return value;
}

// Cuts `line` at the separators, each searched for after the previous one. The pieces
// are the texts before, between and after them; false when a separator is missing.
template <size_t N>
bool SplitInOrder(std::string_view line, const std::array<char, N>& separators,
                  std::array<std::string_view, N + 1>& pieces)
{
    size_t pos = 0;
    for (size_t i = 0; i < N; ++i) {
        const size_t at = line.find(separators[i], pos);
        if (at == std::string_view::npos)
            return false;
        pieces[i] = line.substr(pos, at - pos);
        pos = at + 1;
    }
    pieces[N] = line.substr(pos);
    return true;
}

// Reads four octets from pieces[first..first+3]; false when one is no number or above
// 255.
template <size_t N>
bool ReadOctets(const std::array<std::string_view, N>& pieces, size_t first, uint32_t& address)
{
    uint8_t octets[4];
    for (size_t i = 0; i < 4; ++i) {
        const auto value = LeadingDecimal(pieces[first + i]);
        if (!value || *value > 255)
            return false;
        octets[i] = static_cast<uint8_t>(*value);
    }
    address = CV_IPv4(octets[0], octets[1], octets[2], octets[3]);
    return true;
}

// Reads a list file line by line. A line ends at a line feed (a trailing carriage
// return, as files written on the other platform have, is no part of it). The rest of
// a line longer than CV_IPLIST_LINE_LIMIT is dropped; `overlong` tells the caller.
class LineReader {
public:
    explicit LineReader(std::istream& in) : buf_(in.rdbuf()) {}

    bool Next(std::string& line, bool& overlong)
    {
        line.clear();
        overlong = false;
        if (buf_ == nullptr)
            return false;
        bool any = false;
        for (;;) {
            int c = std::char_traits<char>::eof();
            try {
                c = buf_->sbumpc();
            } catch (...) {
                // A file that cannot be read on (an I/O error, a folder) ends here.
                failed_ = true;
                return false;
            }
            if (c == std::char_traits<char>::eof())
                break;
            any = true;
            if (c == '\n')
                break;
            // One character beyond the limit is kept, so that a carriage return right
            // after a line of exactly the limit is still recognised as the line's end.
            if (line.size() <= CV_IPLIST_LINE_LIMIT)
                line.push_back(static_cast<char>(c));
            else
                overlong = true;
        }
        if (!any)
            return false;
        if (!overlong && !line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > CV_IPLIST_LINE_LIMIT) {
            overlong = true;
            line.resize(CV_IPLIST_LINE_LIMIT);
        }
        // The text of a line ends at a NUL character, as a C string would.
        const size_t nul = line.find('\0');
        if (nul != std::string::npos)
            line.resize(nul);
        // Carriage returns left at the end by either cut are no part of the line either: a
        // line kept with one would read back shorter after a save, as the line end written
        // after it would take it.
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        return true;
    }

    bool Failed() const { return failed_; }

private:
    std::streambuf* buf_;
    bool failed_ = false;
};

// Calls `parse(line, number)` for every line that is not a comment; it gives true when the
// line was an entry. Every other line (a comment, a blank line, one that is no entry) goes
// to `kept`, where it stood among the entries, except the file's own header as `header`
// (its lines, in order at the file's start) gives it. False when the input could not be
// read to its end.
template <typename Parse>
bool ReadLines(std::istream& in, const char* fileName, const std::vector<std::string>& header,
               std::vector<corva::detail::IPListKeptLine>& kept, Parse parse)
{
    LineReader reader(in);
    std::string line;
    bool overlong = false;
    unsigned number = 0;
    size_t entries = 0;
    // The first lines while they are the header's; a file that begins otherwise keeps them.
    std::vector<std::string> headerSoFar;
    bool inHeader = true;
    const auto endHeader = [&] {
        if (inHeader && headerSoFar.size() < header.size())
            for (std::string& held : headerSoFar)
                kept.push_back({0, std::move(held)});
        inHeader = false;
    };
    while (reader.Next(line, overlong)) {
        ++number;
        if (overlong)
            Debug_Print(kLevelDetail, "%s line %u is longer than %u characters; the rest of it is ignored",
                        fileName, number, static_cast<unsigned>(CV_IPLIST_LINE_LIMIT));
        if (inHeader && headerSoFar.size() < header.size() && line == header[headerSoFar.size()]) {
            headerSoFar.push_back(line);  // written again by the next save
            continue;
        }
        endHeader();
        if (!line.empty() && line[0] == '#') {
            kept.push_back({entries, line});
            continue;
        }
        std::string text = line;
        if (parse(text, number))
            ++entries;
        else
            kept.push_back({entries, line});
    }
    endHeader();
    if (reader.Failed()) {
        Debug_Print(kLevelNotice, "%s could not be read past line %u; nothing of it is used", fileName, number);
        kept.clear();
        return false;
    }
    return true;
}

void LogSkipped(const char* fileName, unsigned number, const char* why, std::string_view line)
{
    Debug_Print(kLevelDetail, "%s line %u skipped, %s: \"%s\"", fileName, number, why, Excerpt(line).c_str());
}

std::string Header(const std::string& name, const char* title)
{
    return "#\n# " + name + " - " + title + "\n#\n\n";
}

// The header's lines, as a reader sees them.
std::vector<std::string> HeaderLines(const std::string& name, const char* title)
{
    return {"#", "# " + name + " - " + title, "#", ""};
}

// The file's text: header, then each entry (as `line` writes it) after the lines kept in
// front of it, then the lines kept after the last one.
template <typename Entry, typename Line>
std::string ListText(const std::string& name, const char* title, const std::vector<Entry>& entries,
                     const std::vector<corva::detail::IPListKeptLine>& kept, Line line)
{
    std::string text = Header(name, title);
    size_t k = 0;
    for (size_t i = 0; i <= entries.size(); ++i) {
        for (; k < kept.size() && (kept[k].before <= i || i == entries.size()); ++k)
            text += kept[k].text + "\n";
        if (i < entries.size())
            text += line(entries[i]) + "\n";
    }
    return text;
}

// Save steps 1 to 4: the folder, then the file.
int SaveFile(const std::string& folderPath, const std::string& filePath, const std::string& text, const char* caller)
{
    if (folderPath.empty() || filePath.empty()) {
        Debug_Print(kLevelNotice, "%s - the list has no folder or name", caller);
        return CV_IPLIST_NO_FOLDER;
    }
    std::error_code ec;
    std::filesystem::create_directories(folderPath, ec);
    std::error_code isDirError;
    if (!std::filesystem::is_directory(folderPath, isDirError)) {
        Debug_Print(kLevelNotice, "%s - cannot create the folder %s: %s", caller, folderPath.c_str(),
                    (ec ? ec : isDirError).message().c_str());
        return CV_IPLIST_NO_FOLDER;
    }
    // The file holds either its old contents or all of the new ones, never a part.
    std::string why;
    if (corva::SaveFileWhole(filePath, text, &why) != 0) {
        Debug_Print(kLevelNotice, "%s - %s; the old file is unchanged", caller, why.c_str());
        return CV_IPLIST_NO_FILE;
    }
    return CV_IPLIST_OK;
}

std::mutex g_resolverMutex;
CIPHostList::Resolver g_defaultResolver;

}  // namespace

// ---- addresses ----

std::optional<uint32_t> ParseDottedQuad(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    uint8_t octets[4];
    size_t pos = 0;
    for (size_t group = 0; group < 4; ++group) {
        size_t end = text.size();
        if (group < 3) {
            end = text.find('.', pos);
            if (end == std::string_view::npos)
                return std::nullopt;
        }
        const std::string_view g = text.substr(pos, end - pos);
        size_t i = 0;
        while (i < g.size() && g[i] == ' ')
            ++i;
        const size_t digitsStart = i;
        unsigned value = 0;
        while (i < g.size() && IsDigit(g[i])) {
            value = value * 10 + static_cast<unsigned>(g[i] - '0');
            if (value > 255)
                return std::nullopt;
            ++i;
        }
        if (i == digitsStart)
            return std::nullopt;
        while (i < g.size() && g[i] == ' ')
            ++i;
        if (i != g.size())
            return std::nullopt;  // a fourth dot, or anything else, in a group
        octets[group] = static_cast<uint8_t>(value);
        pos = end + 1;
    }
    return CV_IPv4(octets[0], octets[1], octets[2], octets[3]);
}

bool IsDottedQuad(std::string_view text)
{
    return ParseDottedQuad(text).has_value();
}

std::string IPv4ToText(uint32_t address)
{
    const uint32_t h = ntohl(address);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (h >> 24) & 0xFFu, (h >> 16) & 0xFFu, (h >> 8) & 0xFFu,
                  h & 0xFFu);
    return text;
}

uint32_t CV_MaskOfPrefix(unsigned prefixLength)
{
    if (prefixLength == 0)
        return 0;
    if (prefixLength >= 32)
        return 0xFFFFFFFFu;
    return htonl(0xFFFFFFFFu << (32 - prefixLength));
}

uint8_t CV_PrefixOfMask(uint32_t mask)
{
    const uint32_t h = ntohl(mask);
    unsigned prefix = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<uint8_t>(h >> shift);
        if (byte != 0)
            prefix += 8u - static_cast<unsigned>(std::countr_zero(byte));
    }
    return static_cast<uint8_t>(prefix);
}

bool RangeEntry::EndsBelowStart() const
{
    return ntohl(first) > ntohl(last);
}

std::string SubnetEntry::ToText() const
{
    return IPv4ToText(network) + "/" + std::to_string(prefixLength);
}

// ---- the shared core ----

namespace corva::detail {

template <typename Entry>
void IPListCore<Entry>::SetFolder(const std::string& folder)
{
    std::lock_guard lock(mutex_);
    folder_ = folder;
}

template <typename Entry>
void IPListCore<Entry>::SetName(const std::string& name)
{
    std::lock_guard lock(mutex_);
    name_ = name;
}

template <typename Entry>
std::string IPListCore<Entry>::Folder() const
{
    std::lock_guard lock(mutex_);
    return folder_;
}

template <typename Entry>
std::string IPListCore<Entry>::Name() const
{
    std::lock_guard lock(mutex_);
    return name_;
}

template <typename Entry>
bool IPListCore<Entry>::SetProgramLocation(const std::string& programName)
{
    std::string error;
    const std::string folder = corva::ProgramDataFolder(programName, &error);
    if (folder.empty())
        Debug_Print(kLevelNotice, "discovery lists - no program folder: %s", error.c_str());
    std::lock_guard lock(mutex_);
    folder_ = folder;
    name_ = programName;
    return !folder.empty();
}

template <typename Entry>
void IPListCore<Entry>::Clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
    kept_.clear();
    cursor_ = 0;
}

template <typename Entry>
size_t IPListCore<Entry>::Count() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

template <typename Entry>
std::vector<Entry> IPListCore<Entry>::Entries() const
{
    std::lock_guard lock(mutex_);
    return entries_;
}

template <typename Entry>
void IPListCore<Entry>::Rewind()
{
    std::lock_guard lock(mutex_);
    cursor_ = 0;
}

template <typename Entry>
bool IPListCore<Entry>::Next(Entry& out)
{
    std::lock_guard lock(mutex_);
    if (cursor_ >= entries_.size())
        return false;
    out = entries_[cursor_++];
    return true;
}

template <typename Entry>
std::string IPListCore<Entry>::FolderPath() const
{
    // The name is one plain folder name; anything else would put the file elsewhere.
    if (folder_.empty() || name_.empty() || name_ == "." || name_ == ".." ||
        name_.find('/') != std::string::npos || name_.find('\0') != std::string::npos ||
        folder_.find('\0') != std::string::npos)
        return {};
    return folder_ + "/" + name_;
}

template <typename Entry>
std::string IPListCore<Entry>::FilePath(const char* fileName) const
{
    const std::string folder = FolderPath();
    return folder.empty() ? std::string() : folder + "/" + fileName;
}

template <typename Entry>
void IPListCore<Entry>::Replace(std::vector<Entry> entries, std::vector<IPListKeptLine> kept)
{
    std::lock_guard lock(mutex_);
    entries_ = std::move(entries);
    kept_ = std::move(kept);
    cursor_ = 0;
}

template <typename Entry>
void IPListCore<Entry>::CopyAll(const IPListCore& other)
{
    if (&other == this)
        return;
    std::vector<Entry> entries;
    std::vector<IPListKeptLine> kept;
    {
        std::lock_guard lock(other.mutex_);
        entries = other.entries_;
        kept = other.kept_;
    }
    Replace(std::move(entries), std::move(kept));
}

template <typename Entry>
void IPListCore<Entry>::Rebuild(std::vector<Entry> entries, const std::function<bool(const Entry&, const Entry&)>& same)
{
    std::lock_guard lock(mutex_);
    // Where each old entry went: the new entries keep the old ones' order, so each is
    // matched with the next old one it equals.
    std::vector<size_t> moved(entries_.size(), SIZE_MAX);
    size_t from = 0;
    for (size_t j = 0; j < entries.size(); ++j) {
        for (size_t q = from; q < entries_.size(); ++q) {
            if (same(entries_[q], entries[j])) {
                moved[q] = j;
                from = q + 1;
                break;
            }
        }
    }
    // A kept line stays in front of the entry it stood before, or of the next one still
    // there; with none of them left, it goes to the end.
    for (IPListKeptLine& line : kept_) {
        size_t before = entries.size();
        for (size_t q = line.before; q < entries_.size(); ++q) {
            if (moved[q] != SIZE_MAX) {
                before = moved[q];
                break;
            }
        }
        line.before = before;
    }
    entries_ = std::move(entries);
    cursor_ = 0;
}

template <typename Entry>
size_t IPListCore<Entry>::KeptLineCount() const
{
    std::lock_guard lock(mutex_);
    return kept_.size();
}

template <typename Entry>
void IPListCore<Entry>::Append(const Entry& entry)
{
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
}

template class IPListCore<HostEntry>;
template class IPListCore<RangeEntry>;
template class IPListCore<SubnetEntry>;

}  // namespace corva::detail

namespace {

// Load steps 1 to 4 for any list: an unreadable file empties the list and gives 254, or
// 252 when a file stands there that could not be read to its end (it is not the empty
// list it now shows, and must not be saved over as one).
template <typename List, typename... ReadOptions>
int LoadList(List& list, const std::string& path, const char* caller, ReadOptions... options)
{
    const auto none = [&](int code, const char* why) {
        list.Clear();
        Debug_Print(kLevelDetail, "%s - cannot %s %s: %s", caller, code == CV_IPLIST_UNREADABLE ? "read" : "open",
                    path.empty() ? "(no folder or name)" : path.c_str(), why);
        return code;
    };
    // Only a regular file is a list file (opening a FIFO would block the caller).
    struct stat st {};
    if (path.empty())
        return none(CV_IPLIST_NO_FILE, "no path");
    if (::stat(path.c_str(), &st) != 0)
        return none(errno == ENOENT || errno == ENOTDIR ? CV_IPLIST_NO_FILE : CV_IPLIST_UNREADABLE, std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return none(CV_IPLIST_NO_FILE, "not a regular file");
    // Read with the system's own calls: a read error must not pass for the file's end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return none(CV_IPLIST_UNREADABLE, std::strerror(errno));
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return none(CV_IPLIST_UNREADABLE, std::strerror(err));
        }
        if (n == 0)
            break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    std::istringstream in(std::move(bytes));
    return list.Read(in, options...);
}

}  // namespace

// ---- hosts ----

CIPHostList::CIPHostList(const std::string& folder, const std::string& name)
{
    folder_ = folder;
    name_ = name;
}

void CIPHostList::SetResolver(Resolver resolver)
{
    std::lock_guard lock(mutex_);
    resolver_ = std::move(resolver);
}

void CIPHostList::SetDefaultResolver(Resolver resolver)
{
    std::lock_guard lock(g_resolverMutex);
    g_defaultResolver = std::move(resolver);
}

std::optional<uint32_t> CIPHostList::SystemResolve(const std::string& name)
{
    if (name.empty() || name.find('\0') != std::string::npos)
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || result == nullptr)
        return std::nullopt;
    std::optional<uint32_t> address;
    for (const addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr != nullptr && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in sin{};
            std::memcpy(&sin, ai->ai_addr, sizeof sin);
            address = sin.sin_addr.s_addr;
            break;
        }
    }
    ::freeaddrinfo(result);
    return address;
}

std::optional<uint32_t> CIPHostList::Resolve(const std::string& name) const
{
    Resolver resolver;
    {
        std::lock_guard lock(mutex_);
        resolver = resolver_;
    }
    if (!resolver) {
        std::lock_guard lock(g_resolverMutex);
        resolver = g_defaultResolver;
    }
    return resolver ? resolver(name) : SystemResolve(name);
}

HostEntry CIPHostList::MakeEntry(const std::string& text) const
{
    HostEntry entry;
    entry.host = text;
    if (const auto address = ParseDottedQuad(text)) {
        entry.address = *address;
        if (entry.address == 0)
            Debug_Print(kLevelNotice, "host list - host \"%s\" is 0.0.0.0; it will not be probed",
                        Excerpt(text).c_str());
        return entry;
    }
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    const std::string name = text.substr(begin, end - begin);
    const auto address = name.empty() ? std::nullopt : Resolve(name);
    entry.address = address.value_or(0);
    if (entry.address == 0)
        Debug_Print(kLevelNotice, "host list - host \"%s\" could not be resolved; it is kept but will not be probed",
                    Excerpt(text).c_str());
    return entry;
}

HostEntry CIPHostList::AddHost(const std::string& text)
{
    HostEntry entry = MakeEntry(text);  // resolved before the lock is taken
    Append(entry);
    return entry;
}

void CIPHostList::CopyFrom(const CIPHostList& other)
{
    CopyAll(other);
}

bool CIPHostList::NextTarget(HostEntry& out)
{
    HostEntry entry;
    while (Next(entry)) {
        if (entry.HasAddress()) {
            out = std::move(entry);
            return true;
        }
        Debug_Print(kLevelNotice, "host list - host \"%s\" has no address, not probed", Excerpt(entry.host).c_str());
    }
    return false;
}

std::string CIPHostList::FileText() const
{
    std::lock_guard lock(mutex_);
    return ListText(name_, kHostsTitle, entries_, kept_, [](const HostEntry& e) {
        // A host text cannot hold a line end: what follows one would come back as a
        // host of its own.
        return e.host.substr(0, e.host.find_first_of(std::string_view("\r\n\0", 3)));
    });
}

int CIPHostList::Read(std::istream& in, bool resolveNames)
{
    std::vector<HostEntry> entries;
    std::vector<corva::detail::IPListKeptLine> kept;
    const bool ok = ReadLines(in, CV_IPHOSTS_FILE, HeaderLines(Name(), kHostsTitle), kept, [&](std::string& line, unsigned) {
        const size_t cr = line.find('\r');
        if (cr != std::string::npos)
            line.resize(cr);
        if (OnlyBlanks(line))
            return false;
        if (resolveNames) {
            entries.push_back(MakeEntry(line));
            return true;
        }
        HostEntry entry;
        entry.host = line;
        entry.address = ParseDottedQuad(line).value_or(0);
        entries.push_back(std::move(entry));
        return true;
    });
    if (!ok)
        entries.clear();
    Replace(std::move(entries), std::move(kept));
    return ok ? CV_IPLIST_OK : CV_IPLIST_NO_FILE;
}

int CIPHostList::Save() const
{
    std::string folder, path;
    {
        std::lock_guard lock(mutex_);
        folder = FolderPath();
        path = FilePath(CV_IPHOSTS_FILE);
    }
    return SaveFile(folder, path, FileText(), "CIPHostList::Save");
}

int CIPHostList::Load()
{
    std::string path;
    {
        std::lock_guard lock(mutex_);
        path = FilePath(CV_IPHOSTS_FILE);
    }
    return LoadList(*this, path, "CIPHostList::Load");
}

int CIPHostList::LoadUnresolved()
{
    std::string path;
    {
        std::lock_guard lock(mutex_);
        path = FilePath(CV_IPHOSTS_FILE);
    }
    return LoadList(*this, path, "CIPHostList::Load", false);
}

// ---- ranges ----

CIPRangeList::CIPRangeList(const std::string& folder, const std::string& name)
{
    folder_ = folder;
    name_ = name;
}

RangeEntry CIPRangeList::AddRange(uint32_t first, uint32_t last)
{
    const RangeEntry entry{first, last};
    Append(entry);
    return entry;
}

void CIPRangeList::CopyFrom(const CIPRangeList& other)
{
    CopyAll(other);
}

std::string CIPRangeList::FileText() const
{
    std::lock_guard lock(mutex_);
    return ListText(name_, kRangesTitle, entries_, kept_,
                    [](const RangeEntry& e) { return IPv4ToText(e.first) + ", " + IPv4ToText(e.last); });
}

int CIPRangeList::Read(std::istream& in)
{
    static constexpr std::array<char, 7> kSeparators{'.', '.', '.', ',', '.', '.', '.'};
    std::vector<RangeEntry> entries;
    std::vector<corva::detail::IPListKeptLine> kept;
    const bool ok = ReadLines(in, CV_IPRANGES_FILE, HeaderLines(Name(), kRangesTitle), kept,
                              [&](const std::string& line, unsigned number) {
        if (OnlyBlanks(line))
            return false;
        std::array<std::string_view, 8> pieces;
        RangeEntry entry;
        if (!SplitInOrder(line, kSeparators, pieces)) {
            LogSkipped(CV_IPRANGES_FILE, number, "not a range", line);
            return false;
        }
        if (!ReadOctets(pieces, 0, entry.first) || !ReadOctets(pieces, 4, entry.last)) {
            LogSkipped(CV_IPRANGES_FILE, number, "an octet is not a number from 0 to 255", line);
            return false;
        }
        if (entry.EndsBelowStart())
            Debug_Print(kLevelDetail, "%s line %u: the range %s, %s ends below its start and holds no address",
                        CV_IPRANGES_FILE, number, IPv4ToText(entry.first).c_str(), IPv4ToText(entry.last).c_str());
        entries.push_back(entry);
        return true;
    });
    if (!ok)
        entries.clear();
    Replace(std::move(entries), std::move(kept));
    return ok ? CV_IPLIST_OK : CV_IPLIST_NO_FILE;
}

int CIPRangeList::Save() const
{
    std::string folder, path;
    {
        std::lock_guard lock(mutex_);
        folder = FolderPath();
        path = FilePath(CV_IPRANGES_FILE);
    }
    return SaveFile(folder, path, FileText(), "CIPRangeList::Save");
}

int CIPRangeList::Load()
{
    std::string path;
    {
        std::lock_guard lock(mutex_);
        path = FilePath(CV_IPRANGES_FILE);
    }
    return LoadList(*this, path, "CIPRangeList::Load");
}

// ---- subnets ----

CIPSubnetList::CIPSubnetList(const std::string& folder, const std::string& name)
{
    folder_ = folder;
    name_ = name;
}

SubnetEntry CIPSubnetList::AddSubnet(uint32_t address, uint32_t mask)
{
    const SubnetEntry entry{address & mask, mask, CV_PrefixOfMask(mask)};
    Append(entry);
    return entry;
}

void CIPSubnetList::CopyFrom(const CIPSubnetList& other)
{
    CopyAll(other);
}

std::string CIPSubnetList::FileText() const
{
    std::lock_guard lock(mutex_);
    return ListText(name_, kSubnetsTitle, entries_, kept_, [](const SubnetEntry& e) { return e.ToText(); });
}

int CIPSubnetList::Read(std::istream& in)
{
    static constexpr std::array<char, 4> kSeparators{'.', '.', '.', '/'};
    std::vector<SubnetEntry> entries;
    std::vector<corva::detail::IPListKeptLine> kept;
    const bool ok = ReadLines(in, CV_IPSUBNETS_FILE, HeaderLines(Name(), kSubnetsTitle), kept,
                              [&](const std::string& line, unsigned number) {
        if (OnlyBlanks(line))
            return false;
        std::array<std::string_view, 5> pieces;
        uint32_t address = 0;
        if (!SplitInOrder(line, kSeparators, pieces)) {
            LogSkipped(CV_IPSUBNETS_FILE, number, "not a subnet", line);
            return false;
        }
        if (!ReadOctets(pieces, 0, address)) {
            LogSkipped(CV_IPSUBNETS_FILE, number, "an octet is not a number from 0 to 255", line);
            return false;
        }
        const auto prefix = LeadingDecimal(pieces[4]);
        // A prefix above 32 stands for the full mask and is kept as written, so the
        // file reads back as it was; only what the entry cannot hold is refused.
        if (!prefix || *prefix > 255) {
            LogSkipped(CV_IPSUBNETS_FILE, number, "the prefix length is not a number from 0 to 255", line);
            return false;
        }
        const uint32_t mask = CV_MaskOfPrefix(*prefix);
        entries.push_back({address & mask, mask, static_cast<uint8_t>(*prefix)});
        return true;
    });
    if (!ok)
        entries.clear();
    Replace(std::move(entries), std::move(kept));
    return ok ? CV_IPLIST_OK : CV_IPLIST_NO_FILE;
}

int CIPSubnetList::Save() const
{
    std::string folder, path;
    {
        std::lock_guard lock(mutex_);
        folder = FolderPath();
        path = FilePath(CV_IPSUBNETS_FILE);
    }
    return SaveFile(folder, path, FileText(), "CIPSubnetList::Save");
}

int CIPSubnetList::Load()
{
    std::string path;
    {
        std::lock_guard lock(mutex_);
        path = FilePath(CV_IPSUBNETS_FILE);
    }
    return LoadList(*this, path, "CIPSubnetList::Load");
}
