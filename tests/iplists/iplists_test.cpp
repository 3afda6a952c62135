/*
 * Checks how the host, range and subnet lists turn text into entries, hand them out and write them
 * back. Tables of cases go through Read and are compared with Entries; the file tests run Load and
 * Save in a temporary folder and compare the bytes on disk. Names go to a fake resolver, set on
 * one list or as the process-wide default, except where the system resolver itself is tested. The
 * resolver function points into the fake object, so that object has to outlive its use. Load, Read
 * and Save return 0 for success and codes from 252 to 254 for failures.
 */
#include "corvalink/iplists.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "corvalink/debuglog.h"

namespace fs = std::filesystem;

namespace {

const std::string kHostsHeader = "#\n# Trawlmark - Specific IP Address Host Definitions\n#\n\n";
const std::string kRangesHeader = "#\n# Trawlmark - IP Address Range Definitions\n#\n\n";
const std::string kSubnetsHeader = "#\n# Trawlmark - IP Subnet Definitions\n#\n\n";

constexpr uint32_t kKnownAddress = CV_IPv4(192, 0, 2, 5);

// Stands in for the name service: knows one name and records every lookup, so no test
// ever asks the network.
struct FakeResolver {
    std::vector<std::string> asked;
    CIPHostList::Resolver Function()
    {
        // The function holds a pointer to this object: a list or a default resolver that still has
        // it after the object is gone would call into freed memory.
        return [this](const std::string& name) -> std::optional<uint32_t> {
            asked.push_back(name);
            if (name == "known.test")
                return kKnownAddress;
            if (name == "zero.test")
                return 0u;
            return std::nullopt;
        };
    }
};

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& path, const std::string& text)
{
    // Makes the list folder too, so a test can place a file before any list has saved one.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "iplists_test.XXXXXX").string();
        // mkdtemp writes the name it chose over the six X in the string's own buffer, so `pattern`
        // is the real path afterwards.
        char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        // A folder without write permission could not be emptied, so the owner's rights come back
        // first. This reaches the top folder alone; a test that locks a folder inside must unlock
        // it itself. The error_code forms keep the destructor from throwing.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The return type is a vector of whatever element type the list's Entries() holds, so one helper
// serves the three kinds of list. Read replaces the old entries, which lets a test call this twice
// on the same list.
template <typename List>
std::vector<typename std::remove_reference_t<decltype(std::declval<List>().Entries())>::value_type> ReadText(
    List& list, const std::string& text)
{
    std::istringstream in(text);
    EXPECT_EQ(list.Read(in), 0);
    return list.Entries();
}

// ---- addresses ----

TEST(IPAddressText, DottedQuadAcceptsDecimalGroupsWithBlanksOnly)
{
    // Spaces may stand around a group, but a tab, a space between digits that lacks a dot, an
    // empty group, a sign, a hex prefix or trailing text spoils the address. The long run of nines
    // must be refused and not wrap round to a number that fits an octet.
    struct Case {
        const char* text;
        std::optional<uint32_t> address;
    } cases[] = {
        {"10.0.0.7", CV_IPv4(10, 0, 0, 7)},
        {" 10.0.0.7", CV_IPv4(10, 0, 0, 7)},
        {"10 . 0 .0. 7 ", CV_IPv4(10, 0, 0, 7)},
        {"255.255.255.255", CV_IPv4(255, 255, 255, 255)},
        {"010.000.000.007", CV_IPv4(10, 0, 0, 7)},  // decimal, not octal
        {"0.0.0.0", 0u},
        {"", std::nullopt},
        {"256.1.1.1", std::nullopt},
        {"1.1.1.99999999999999999999", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1..3.4", std::nullopt},
        {"1. .3.4", std::nullopt},
        {"1.2 3.4.5", std::nullopt},
        {"1.2.3.4x", std::nullopt},
        {"-1.2.3.4", std::nullopt},
        {"0x7f.0.0.1", std::nullopt},
        {"host.example.com", std::nullopt},
        {"1.2.3.\t4", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseDottedQuad(c.text), c.address);
        EXPECT_EQ(IsDottedQuad(c.text), c.address.has_value());
    }
}

TEST(IPAddressText, TextOfAnAddressIsFirstOctetFirstWithoutLeadingZeros)
{
    EXPECT_EQ(IPv4ToText(CV_IPv4(192, 168, 5, 0)), "192.168.5.0");
    EXPECT_EQ(IPv4ToText(CV_IPv4(10, 0, 0, 7)), "10.0.0.7");
    EXPECT_EQ(IPv4ToText(CV_IPv4(255, 255, 255, 255)), "255.255.255.255");
    EXPECT_EQ(IPv4ToText(0), "0.0.0.0");
    // Network order: the first octet is the lowest-addressed byte.
    const uint32_t a = CV_IPv4(1, 2, 3, 4);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&a)[0], 1);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&a)[3], 4);
}

TEST(IPAddressText, MasksAndPrefixLengths)
{
    EXPECT_EQ(CV_MaskOfPrefix(0), 0u);
    EXPECT_EQ(CV_MaskOfPrefix(8), CV_IPv4(255, 0, 0, 0));
    // Twenty bits are two full octets and four bits of the third: binary 11110000 is 240.
    EXPECT_EQ(CV_MaskOfPrefix(20), CV_IPv4(255, 255, 240, 0));
    EXPECT_EQ(CV_MaskOfPrefix(31), CV_IPv4(255, 255, 255, 254));
    EXPECT_EQ(CV_MaskOfPrefix(32), 0xFFFFFFFFu);
    EXPECT_EQ(CV_MaskOfPrefix(40), 0xFFFFFFFFu);
    for (unsigned p = 0; p <= 32; ++p)
        EXPECT_EQ(CV_PrefixOfMask(CV_MaskOfPrefix(p)), p) << p;
    // Counted byte by byte, so a mask with a hole still gives a number.
    EXPECT_EQ(CV_PrefixOfMask(CV_IPv4(255, 0, 255, 0)), 16);
    // 8 + 8 + 0 + 1 = 17. Such a mask does not survive the way back, as the mask of 17 is
    // 255.255.128.0.
    EXPECT_EQ(CV_PrefixOfMask(CV_IPv4(255, 255, 0, 128)), 17);
}

TEST(SubnetList, AddSubnetMasksTheAddressAndCountsThePrefix)
{
    CIPSubnetList list;
    const SubnetEntry e24 = list.AddSubnet(CV_IPv4(192, 168, 5, 77), CV_IPv4(255, 255, 255, 0));
    EXPECT_EQ(e24.network, CV_IPv4(192, 168, 5, 0));
    EXPECT_EQ(e24.prefixLength, 24);
    const SubnetEntry e20 = list.AddSubnet(CV_IPv4(10, 1, 31, 9), CV_IPv4(255, 255, 240, 0));
    EXPECT_EQ(e20.network, CV_IPv4(10, 1, 16, 0));
    EXPECT_EQ(e20.prefixLength, 20);
    const SubnetEntry e0 = list.AddSubnet(CV_IPv4(10, 1, 2, 3), 0);
    EXPECT_EQ(e0.network, 0u);
    EXPECT_EQ(e0.prefixLength, 0);
    EXPECT_EQ(e0.ToText(), "0.0.0.0/0");
    EXPECT_EQ(list.Count(), 3u);
}

// ---- reading, line by line ----

TEST(HostList, LinesAreKeptAdjustedOrSkipped)
{
    // A line is read up to 510 characters and its rest is thrown away. 600 characters make one
    // entry of 510, not a second one of 90, while exactly 510 characters followed by CRLF lose
    // nothing.
    const std::string longName(600, 'a');
    const std::string exact510(510, 'b');
    // An entry keeps its text as written, blanks included, up to the first carriage return or NUL.
    // A line counts as a comment just when # is its very first character. Text that is no address
    // is taken for a host name, even 300.1.1.1. The NUL case gives its length, 16, because the
    // literal would otherwise end at the NUL.
    struct Case {
        std::string name;
        std::string text;
        std::vector<HostEntry> expected;
    } cases[] = {
        {"address", "10.0.0.7\n", {{CV_IPv4(10, 0, 0, 7), "10.0.0.7"}}},
        {"name", "known.test\n", {{kKnownAddress, "known.test"}}},
        {"unresolved name kept with no address", "nowhere.invalid\n", {{0, "nowhere.invalid"}}},
        {"leading blanks kept in the text", "   known.test\n", {{kKnownAddress, "   known.test"}}},
        {"blanks around an address", " 10.0.0.7 \n", {{CV_IPv4(10, 0, 0, 7), " 10.0.0.7 "}}},
        {"comment, empty and blank lines", "# c\n\n \t \n#10.0.0.1\n", {}},
        {"a blank before # is no comment", " #x\n", {{0, " #x"}}},
        {"octet above 255 is a name", "300.1.1.1\n", {{0, "300.1.1.1"}}},
        {"CRLF", "10.0.0.7\r\nknown.test\r\n", {{CV_IPv4(10, 0, 0, 7), "10.0.0.7"}, {kKnownAddress, "known.test"}}},
        {"cut at the first CR", "known.test\rjunk\n", {{kKnownAddress, "known.test"}}},
        {"NUL ends the text", std::string("known.test\0junk\n", 16), {{kKnownAddress, "known.test"}}},
        {"last line without line end", "10.0.0.1\n10.0.0.2", {{CV_IPv4(10, 0, 0, 1), "10.0.0.1"}, {CV_IPv4(10, 0, 0, 2), "10.0.0.2"}}},
        {"600-character line gives one entry", longName + "\n10.0.0.3\n", {{0, longName.substr(0, 510)}, {CV_IPv4(10, 0, 0, 3), "10.0.0.3"}}},
        {"overlong comment gives none", "#" + longName + "10.0.0.9\n", {}},
        {"510 characters and CRLF read whole", exact510 + "\r\n10.0.0.3\n", {{0, exact510}, {CV_IPv4(10, 0, 0, 3), "10.0.0.3"}}},
        {"missing header", "10.0.0.7\n", {{CV_IPv4(10, 0, 0, 7), "10.0.0.7"}}},
        {"empty file", "", {}},
        {"duplicates allowed", "10.0.0.7\n10.0.0.7\n", {{CV_IPv4(10, 0, 0, 7), "10.0.0.7"}, {CV_IPv4(10, 0, 0, 7), "10.0.0.7"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeResolver resolver;
        CIPHostList list;
        // Has to come before the reading, since Read looks names up as it goes.
        list.SetResolver(resolver.Function());
        EXPECT_EQ(ReadText(list, kHostsHeader + c.text), c.expected);
    }
}

TEST(HostList, AddressesAreNeverLookedUpAndNamesAreLookedUpTrimmed)
{
    FakeResolver resolver;
    CIPHostList list;
    list.SetResolver(resolver.Function());
    EXPECT_EQ(list.AddHost("10.0.0.7").address, CV_IPv4(10, 0, 0, 7));
    EXPECT_TRUE(resolver.asked.empty());
    // The lookup gets the name without the blanks and the tab around it, although the entry keeps
    // its text as given.
    EXPECT_EQ(list.AddHost(" \tknown.test  ").address, kKnownAddress);
    EXPECT_EQ(resolver.asked, std::vector<std::string>{"known.test"});
    // Blank text is appended (as the editor may hand it over) but never looked up.
    EXPECT_EQ(list.AddHost("  ").address, 0u);
    EXPECT_EQ(resolver.asked.size(), 1u);
    EXPECT_EQ(list.Count(), 3u);
}

TEST(HostList, HostsWithoutAnAddressAreKeptButNeverTargets)
{
    FakeResolver resolver;
    CIPHostList list("", "Trawlmark");
    list.SetResolver(resolver.Function());
    ReadText(list, kHostsHeader + "nowhere.invalid\n10.0.0.7\nzero.test\n0.0.0.0\nknown.test\n");
    ASSERT_EQ(list.Count(), 5u);
    EXPECT_FALSE(list.Entries()[0].HasAddress());

    std::vector<uint32_t> targets;
    HostEntry e;
    list.Rewind();
    while (list.NextTarget(e))
        targets.push_back(e.address);
    EXPECT_EQ(targets, (std::vector<uint32_t>{CV_IPv4(10, 0, 0, 7), kKnownAddress}));

    // Written back unchanged.
    EXPECT_EQ(list.FileText(), kHostsHeader + "nowhere.invalid\n10.0.0.7\nzero.test\n0.0.0.0\nknown.test\n");
}

TEST(HostList, DefaultResolverCanBeReplacedForTheProcess)
{
    FakeResolver resolver;
    // The default applies to lists that were given no resolver of their own, like the one below.
    CIPHostList::SetDefaultResolver(resolver.Function());
    CIPHostList list;
    EXPECT_EQ(list.AddHost("known.test").address, kKnownAddress);
    EXPECT_EQ(list.AddHost("other.invalid").address, 0u);
    EXPECT_EQ(resolver.asked.size(), 2u);
    // Without this reset the default would keep pointing at the local `resolver` after the test
    // ends, and the next list to look up a name would use a dead object.
    CIPHostList::SetDefaultResolver({});
}

TEST(HostList, SystemResolverTakesNumericNamesWithoutTheNetwork)
{
    // Numeric forms are converted locally by the resolver; no query leaves the host.
    EXPECT_EQ(CIPHostList::SystemResolve("127.0.0.1"), CV_IPv4(127, 0, 0, 1));
    EXPECT_EQ(CIPHostList::SystemResolve(""), std::nullopt);
    EXPECT_EQ(CIPHostList::SystemResolve(std::string("127.0.0.1\0x", 11)), std::nullopt);
}

TEST(RangeList, LinesAreKeptAdjustedOrSkipped)
{
    // The first range takes 18 characters and blanks fill the line up to 510, so the second range
    // starts right behind the length limit. If the rest of an over-long line were read as a new
    // line, it would show up as a second entry.
    const std::string padded = "10.0.0.1, 10.0.0.9" + std::string(510 - 18, ' ') + "10.9.9.1, 10.9.9.2\n";
    struct Case {
        std::string name;
        std::string text;
        std::vector<RangeEntry> expected;
    } cases[] = {
        {"range", "10.1.2.3, 10.1.2.200\n", {{CV_IPv4(10, 1, 2, 3), CV_IPv4(10, 1, 2, 200)}}},
        {"no blank, leading blank", " 10.1.2.3,10.1.2.4\n", {{CV_IPv4(10, 1, 2, 3), CV_IPv4(10, 1, 2, 4)}}},
        {"reading stops at a non-digit", "10.1.2.3x, 10.1.2.9 junk\n", {{CV_IPv4(10, 1, 2, 3), CV_IPv4(10, 1, 2, 9)}}},
        {"without the comma", "10.1.2.3 10.1.2.200\n", {}},
        {"two dots before the comma", "10.1.2, 10.1.2.200\n", {}},
        {"octet above 255", "10.1.2.300, 10.1.2.4\n10.1.2.3, 10.1.256.4\n", {}},
        {"piece without digits", "a.b.c.d, e.f.g.h\n10.1.2.3, 10.1.2.\n", {}},
        {"negative octet", "-1.0.0.0, 1.0.0.0\n", {}},
        {"end below start is kept", "10.1.2.200, 10.1.2.3\n", {{CV_IPv4(10, 1, 2, 200), CV_IPv4(10, 1, 2, 3)}}},
        {"ending at 255", "10.0.0.1, 10.0.0.255\n", {{CV_IPv4(10, 0, 0, 1), CV_IPv4(10, 0, 0, 255)}}},
        {"long digit run", "10.0.0.1, 10.0.0.99999999999999999999\n", {}},
        {"CRLF", "10.0.0.1, 10.0.0.2\r\n10.0.0.3, 10.0.0.4\r\n", {{CV_IPv4(10, 0, 0, 1), CV_IPv4(10, 0, 0, 2)}, {CV_IPv4(10, 0, 0, 3), CV_IPv4(10, 0, 0, 4)}}},
        {"over-long line never gives two entries", padded, {{CV_IPv4(10, 0, 0, 1), CV_IPv4(10, 0, 0, 9)}}},
        {"missing header", "10.0.0.1, 10.0.0.2", {{CV_IPv4(10, 0, 0, 1), CV_IPv4(10, 0, 0, 2)}}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIPRangeList list;
        EXPECT_EQ(ReadText(list, kRangesHeader + c.text), c.expected);
        EXPECT_EQ(ReadText(list, c.text), c.expected);  // the header is only comments
    }
    EXPECT_TRUE((RangeEntry{CV_IPv4(10, 1, 2, 200), CV_IPv4(10, 1, 2, 3)}.EndsBelowStart()));
    EXPECT_TRUE((RangeEntry{CV_IPv4(10, 1, 0, 0), CV_IPv4(9, 255, 255, 255)}.EndsBelowStart()));
    EXPECT_FALSE((RangeEntry{CV_IPv4(10, 0, 0, 255), CV_IPv4(10, 0, 1, 0)}.EndsBelowStart()));
    EXPECT_FALSE((RangeEntry{CV_IPv4(10, 0, 0, 5), CV_IPv4(10, 0, 0, 5)}.EndsBelowStart()));
}

TEST(SubnetList, LinesAreKeptAdjustedOrSkipped)
{
    const uint32_t full = 0xFFFFFFFFu;
    struct Case {
        std::string name;
        std::string text;
        std::vector<SubnetEntry> expected;
    } cases[] = {
        {"masked on reading", "10.20.30.40/16\n", {{CV_IPv4(10, 20, 0, 0), CV_IPv4(255, 255, 0, 0), 16}}},
        {"/24", "192.168.5.0/24\n", {{CV_IPv4(192, 168, 5, 0), CV_IPv4(255, 255, 255, 0), 24}}},
        {"/32", "10.1.2.3/32\n", {{CV_IPv4(10, 1, 2, 3), full, 32}}},
        {"/0", "10.1.2.3/0\n", {{0, 0, 0}}},
        {"blanks and trailing text", " 10.1.2.0 / 24 x\n", {{CV_IPv4(10, 1, 2, 0), CV_IPv4(255, 255, 255, 0), 24}}},
        {"prefix above 32 keeps its length with the full mask", "10.0.0.0/33\n10.0.0.7/40\n10.0.0.0/256\n",
         {{CV_IPv4(10, 0, 0, 0), 0xFFFFFFFFu, 33}, {CV_IPv4(10, 0, 0, 7), 0xFFFFFFFFu, 40}}},
        {"octet above 255", "10.0.0.256/8\n", {}},
        {"three groups", "10.0.0/8\n", {}},
        {"no slash", "10.0.0.0 24\n", {}},
        {"no prefix", "10.0.0.0/\n10.0.0.0/x\n", {}},
        {"CRLF", "10.0.0.0/8\r\n", {{CV_IPv4(10, 0, 0, 0), CV_IPv4(255, 0, 0, 0), 8}}},
        {"over-long line", "10.0.0.0/8" + std::string(500, ' ') + "10.1.0.0/16\n", {{CV_IPv4(10, 0, 0, 0), CV_IPv4(255, 0, 0, 0), 8}}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIPSubnetList list;
        EXPECT_EQ(ReadText(list, kSubnetsHeader + c.text), c.expected);
    }
}

TEST(SubnetList, ReadLineIsWrittenBackMasked)
{
    CIPSubnetList list;
    // The name goes into the header that FileText writes; this list has no folder and needs none,
    // as nothing is saved.
    list.SetName("Trawlmark");
    ReadText(list, kSubnetsHeader + "10.20.30.40/16\n");
    EXPECT_EQ(list.FileText(), kSubnetsHeader + "10.20.0.0/16\n");
}

// ---- files ----

class ListFiles : public ::testing::Test {
protected:
    // The lists in these tests mostly have no resolver of their own, so the fake becomes the
    // default for the length of a test. TearDown takes it back while `resolver` still exists,
    // because the function points into it.
    void SetUp() override { CIPHostList::SetDefaultResolver(resolver.Function()); }
    void TearDown() override { CIPHostList::SetDefaultResolver({}); }

    // A list keeps its file in a subfolder that bears the list's name, below the folder it was
    // given.
    fs::path ListFolder() const { return temp.path() / "Trawlmark"; }

    FakeResolver resolver;
    TempFolder temp;
};

TEST_F(ListFiles, FirstRunLoadsNothingAndTheFirstSaveCreatesFolderAndFile)
{
    CIPHostList hosts(temp.path().string(), "Trawlmark");
    CIPRangeList ranges(temp.path().string(), "Trawlmark");
    CIPSubnetList subnets(temp.path().string(), "Trawlmark");
    // 254 tells the caller that nothing could be loaded, which on a first run is expected; the
    // list is simply empty.
    EXPECT_EQ(hosts.Load(), 254);
    EXPECT_EQ(ranges.Load(), 254);
    EXPECT_EQ(subnets.Load(), 254);
    EXPECT_TRUE(hosts.Empty() && ranges.Empty() && subnets.Empty());
    EXPECT_FALSE(fs::exists(ListFolder()));  // a load creates nothing

    EXPECT_EQ(hosts.Save(), 0);
    EXPECT_EQ(ranges.Save(), 0);
    EXPECT_EQ(subnets.Save(), 0);
    // Saving an empty list still writes a file with just the header. That file then loads with 0,
    // so a list the user left empty can be told from one that was never saved.
    EXPECT_EQ(ReadFile(ListFolder() / "iphosts.cfg"), kHostsHeader);
    EXPECT_EQ(ReadFile(ListFolder() / "ipranges.cfg"), kRangesHeader);
    EXPECT_EQ(ReadFile(ListFolder() / "ipsubnets.cfg"), kSubnetsHeader);

    EXPECT_EQ(hosts.Load(), 0);
    EXPECT_EQ(ranges.Load(), 0);
    EXPECT_EQ(subnets.Load(), 0);
    EXPECT_TRUE(hosts.Empty() && ranges.Empty() && subnets.Empty());
    // Nothing but the three files is left behind.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(ListFolder()))
        ++files;
    EXPECT_EQ(files, 3u);
}

TEST_F(ListFiles, SaveThenLoadGivesTheSameEntries)
{
    CIPHostList hosts(temp.path().string(), "Trawlmark");
    hosts.AddHost("10.0.0.7");
    hosts.AddHost("  known.test");
    hosts.AddHost("nowhere.invalid");
    CIPRangeList ranges(temp.path().string(), "Trawlmark");
    ranges.AddRange(CV_IPv4(10, 1, 2, 3), CV_IPv4(10, 1, 2, 200));
    // The end lies below the start on purpose: a save must neither swap the two nor drop the
    // entry.
    ranges.AddRange(CV_IPv4(10, 0, 0, 9), CV_IPv4(10, 0, 0, 1));
    CIPSubnetList subnets(temp.path().string(), "Trawlmark");
    subnets.AddSubnet(CV_IPv4(192, 168, 5, 9), CV_IPv4(255, 255, 255, 0));
    subnets.AddSubnet(CV_IPv4(172, 16, 0, 0), CV_IPv4(255, 240, 0, 0));
    ASSERT_EQ(hosts.Save(), 0);
    ASSERT_EQ(ranges.Save(), 0);
    ASSERT_EQ(subnets.Save(), 0);

    EXPECT_EQ(ReadFile(ListFolder() / "iphosts.cfg"), kHostsHeader + "10.0.0.7\n  known.test\nnowhere.invalid\n");
    EXPECT_EQ(ReadFile(ListFolder() / "ipranges.cfg"), kRangesHeader + "10.1.2.3, 10.1.2.200\n10.0.0.9, 10.0.0.1\n");
    EXPECT_EQ(ReadFile(ListFolder() / "ipsubnets.cfg"), kSubnetsHeader + "192.168.5.0/24\n172.16.0.0/12\n");

    CIPHostList hosts2(temp.path().string(), "Trawlmark");
    CIPRangeList ranges2(temp.path().string(), "Trawlmark");
    CIPSubnetList subnets2(temp.path().string(), "Trawlmark");
    for (int i = 0; i < 2; ++i) {  // loading twice never duplicates
        EXPECT_EQ(hosts2.Load(), 0);
        EXPECT_EQ(ranges2.Load(), 0);
        EXPECT_EQ(subnets2.Load(), 0);
    }
    EXPECT_EQ(hosts2.Entries(), hosts.Entries());
    EXPECT_EQ(ranges2.Entries(), ranges.Entries());
    EXPECT_EQ(subnets2.Entries(), subnets.Entries());
}

TEST_F(ListFiles, LoadWithoutLookupsKeepsNamesForLaterAndSavesTheSameFile)
{
    CIPHostList hosts(temp.path().string(), "Trawlmark");
    for (const char* host : {"10.0.0.7", "  known.test", "nowhere.invalid"})
        hosts.AddHost(host);
    ASSERT_EQ(hosts.Save(), 0);
    const std::string file = ReadFile(ListFolder() / "iphosts.cfg");

    int lookups = 0;
    CIPHostList loaded(temp.path().string(), "Trawlmark");
    // Replaces the fixture's default for this list, so that every lookup it makes is counted here.
    loaded.SetResolver([&](const std::string& name) {
        ++lookups;
        return name == "known.test" ? std::optional<uint32_t>(CV_IPv4(10, 9, 8, 7)) : std::nullopt;
    });
    // Reads the file without asking the resolver. Dotted addresses are still converted, as that
    // takes no lookup, while names stay without an address until ResolvedEntry is called for them.
    ASSERT_EQ(loaded.LoadUnresolved(), 0);
    EXPECT_EQ(lookups, 0);
    const std::vector<HostEntry> entries = loaded.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].address, CV_IPv4(10, 0, 0, 7)) << "an address needs no lookup";
    EXPECT_EQ(entries[1].host, "  known.test");
    EXPECT_FALSE(entries[1].HasAddress());
    // Resolved when asked, by the rules of AddHost.
    EXPECT_EQ(loaded.ResolvedEntry(entries[1].host).address, CV_IPv4(10, 9, 8, 7));
    EXPECT_EQ(lookups, 1);
    // The file holds the host text and not the address, so a list whose names were left unresolved
    // can be saved without losing anything.
    ASSERT_EQ(loaded.Save(), 0);
    EXPECT_EQ(ReadFile(ListFolder() / "iphosts.cfg"), file);
}

TEST_F(ListFiles, FileFromTheOtherPlatformLoads)
{
    WriteFile(ListFolder() / "ipranges.cfg",
              "#\r\n# Trawlmark - IP Address Range Definitions\r\n#\r\n\r\n10.0.0.1, 10.0.0.20\r\n");
    CIPRangeList ranges(temp.path().string(), "Trawlmark");
    EXPECT_EQ(ranges.Load(), 0);
    EXPECT_EQ(ranges.Entries(), (std::vector<RangeEntry>{{CV_IPv4(10, 0, 0, 1), CV_IPv4(10, 0, 0, 20)}}));
    ASSERT_EQ(ranges.Save(), 0);
    // The carriage returns are gone after a save, and the header, which was read as comments,
    // appears once.
    EXPECT_EQ(ReadFile(ListFolder() / "ipranges.cfg"), kRangesHeader + "10.0.0.1, 10.0.0.20\n");
}

// A hand-edited file keeps every line at the next save: comments, blank lines and lines
// that hold no entry stand where they stood; only the entries are written as the list has
// them (masked), and the program's own header is not doubled.
TEST_F(ListFiles, AHandEditedFileKeepsEveryLine)
{
    // Mixes entries with lines that are none, and leaves the last line without a line end; the
    // save must supply that.
    WriteFile(ListFolder() / "ipsubnets.cfg",
              kSubnetsHeader + "# mine\n10.1.0.0/8\nrubbish\n\n10.0.0.0/999\n192.168.1.0/24\n10.0.0.7/40\n#end");
    CIPSubnetList subnets(temp.path().string(), "Trawlmark");
    EXPECT_EQ(subnets.Load(), 0);
    EXPECT_EQ(subnets.Count(), 3u);
    // The five are "# mine", "rubbish", the blank line, the line with /999 and "#end". The four
    // header lines are not counted, since the save writes its own header.
    EXPECT_EQ(subnets.KeptLineCount(), 5u);
    ASSERT_EQ(subnets.Save(), 0);
    const std::string saved =
        kSubnetsHeader + "# mine\n10.0.0.0/8\nrubbish\n\n10.0.0.0/999\n192.168.1.0/24\n10.0.0.7/40\n#end\n";
    EXPECT_EQ(ReadFile(ListFolder() / "ipsubnets.cfg"), saved);
    EXPECT_EQ(subnets.Load(), 0);
    ASSERT_EQ(subnets.Save(), 0);
    EXPECT_EQ(ReadFile(ListFolder() / "ipsubnets.cfg"), saved) << "a second round changes nothing";
}

// A kept line whose text ends in carriage returns (left there by a NUL or the length limit,
// or doubled before the line end) is written without them: with them, the line end written
// after it would take them, and every save would read back another file.
TEST(ListText, AKeptLineReadsBackTheSameAfterASave)
{
    // The # and 508 letters make 509 characters, so the carriage return is the 510th and last one
    // inside the limit. Cutting there leaves it at the end of the text, and just the 509
    // characters before it may be written.
    const std::string cutAtTheLimit = "#" + std::string(508, 'c') + "\r" + std::string(40, 'd');
    const struct Case {
        const char* name;
        std::string line;
        std::string kept;
    } cases[] = {
        {"carriage return before a NUL", std::string("\r\0\0", 3), ""},
        {"comment, carriage return, NUL", std::string("#a\r\0b", 6), "#a"},
        {"two carriage returns before the line end", "#x\r\r", "#x"},
        {"carriage return where the length limit cuts", cutAtTheLimit, cutAtTheLimit.substr(0, 509)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto roundTrip = [&](auto& list, auto& again, const std::string& header) {
            // The second line means something different to each list: a range to one, a host name
            // without an address to another, and to the subnet list a line without an entry. The
            // round trip has to hold in the three cases.
            ReadText(list, header + c.line + "\n10.0.0.1, 10.0.0.2\n");
            const std::string written = list.FileText();
            EXPECT_NE(written.find("\n" + c.kept + "\n"), std::string::npos) << written;
            ReadText(again, written);
            // What was written must read back to the same text, otherwise a file would change a
            // little with every save.
            EXPECT_EQ(again.FileText(), written);
        };
        FakeResolver resolver;
        CIPHostList hosts, hostsAgain;
        hosts.SetResolver(resolver.Function());
        hostsAgain.SetResolver(resolver.Function());
        roundTrip(hosts, hostsAgain, kHostsHeader);
        CIPRangeList ranges, rangesAgain;
        roundTrip(ranges, rangesAgain, kRangesHeader);
        CIPSubnetList subnets, subnetsAgain;
        roundTrip(subnets, subnetsAgain, kSubnetsHeader);
    }
}

// An editor's list put in place of the entries: the kept lines stay in front of the entry
// they stood before; those of a removed entry go in front of the next one still there, or
// to the end; entries added come after the last old one.
TEST(ListRebuild, KeptLinesStayBesideTheirEntries)
{
    CIPRangeList list;
    list.SetName("Trawlmark");
    ReadText(list, kRangesHeader + "# a\n10.0.0.1, 10.0.0.2\n# b\n10.0.0.3, 10.0.0.4\n# c\n10.0.0.5, 10.0.0.6\n# tail\n");
    const RangeEntry a{CV_IPv4(10, 0, 0, 1), CV_IPv4(10, 0, 0, 2)};
    const RangeEntry c{CV_IPv4(10, 0, 0, 5), CV_IPv4(10, 0, 0, 6)};
    const RangeEntry added{CV_IPv4(10, 0, 0, 9), CV_IPv4(10, 0, 0, 9)};
    // Decides which of the new entries count as old ones, and so which kept lines stay where they
    // were.
    const auto same = [](const RangeEntry& x, const RangeEntry& y) { return x == y; };
    // The middle range is missing from the new list, so "# b" moves down to join "# c" in front of
    // the next entry that remains. The added range comes after the last old one but before "#
    // tail", which belongs to the end.
    list.Rebuild({a, c, added}, same);
    EXPECT_EQ(list.FileText(), kRangesHeader + "# a\n10.0.0.1, 10.0.0.2\n# b\n# c\n10.0.0.5, 10.0.0.6\n"
                                               "10.0.0.9, 10.0.0.9\n# tail\n");
    // `added` is an old entry by now and the only one left, so the three comments gather in front
    // of it.
    list.Rebuild({added}, same);
    EXPECT_EQ(list.FileText(), kRangesHeader + "# a\n# b\n# c\n10.0.0.9, 10.0.0.9\n# tail\n")
        << "no line is lost when its entries go";
}

TEST_F(ListFiles, FolderThatCannotBeCreatedGives253AndNoFile)
{
    // A plain file stands where the list would need a folder, so creating the subfolder must fail.
    WriteFile(temp.path() / "plainfile", "x");
    const std::string folder = (temp.path() / "plainfile").string();
    CIPRangeList ranges(folder, "Trawlmark");
    ranges.AddRange(1, 2);
    EXPECT_EQ(ranges.Save(), 253);
    // With no folder given a save has no place to write and gives 253, while a load treats it as a
    // file that is not there and gives 254.
    CIPHostList noFolder("", "Trawlmark");
    EXPECT_EQ(noFolder.Save(), 253);
    EXPECT_EQ(noFolder.Load(), 254);
    // This name would lead out of the given folder to a sibling of it. The save must refuse it,
    // and the check at the end makes sure that nothing appeared there.
    CIPHostList badName(temp.path().string(), "../elsewhere");
    EXPECT_EQ(badName.Save(), 253);
    EXPECT_EQ(ReadFile(temp.path() / "plainfile"), "x");
    EXPECT_FALSE(fs::exists(temp.path().parent_path() / "elsewhere"));
}

TEST_F(ListFiles, LoadOfAnUnreadableFileEmptiesTheList)
{
    fs::create_directories(ListFolder() / "ipranges.cfg");  // a folder where the file should be
    CIPRangeList ranges(temp.path().string(), "Trawlmark");
    ranges.AddRange(1, 2);
    EXPECT_EQ(ranges.Load(), 254);
    EXPECT_TRUE(ranges.Empty());

    // A stream that fails part-way gives nothing rather than half a list.
    struct FailingBuffer : std::streambuf {
        std::string text = "10.0.0.1, 10.0.0.2\n10.0.0.3, 10.0.0.4\n";
        size_t at = 0;
        // Looks at the next character without moving on, as the stream library expects, and breaks
        // off at index 20. The first line takes 19 characters with its line end, so one whole
        // range has been read and the second has just begun.
        int_type underflow() override
        {
            if (at >= 20)
                throw std::ios_base::failure("read error");
            return traits_type::to_int_type(text[at]);
        }
        // Has to be overridden as well: the inherited version takes the character from the
        // buffer's get area, and this class sets none up.
        int_type uflow() override
        {
            const int_type c = underflow();
            ++at;
            return c;
        }
    } failing;
    std::istream in(&failing);
    ranges.AddRange(1, 2);
    // The stream catches the exception and marks itself bad, so Read must look at the stream's
    // state and not take the stop for the end of the file. Both the range added before and the one
    // already read have to go.
    EXPECT_EQ(ranges.Read(in), 254);
    EXPECT_TRUE(ranges.Empty());
}

// A file that is there but whose reading fails (an I/O error) is not taken for an empty or
// shorter list: Load names it unreadable (252), so that nobody saves over it. The process's
// own memory file reads as a regular file whose first byte gives an I/O error.
TEST_F(ListFiles, LoadOfAFileWithAReadErrorNamesItUnreadable)
{
    fs::create_directories(ListFolder());
    fs::create_symlink("/proc/self/mem", ListFolder() / "ipsubnets.cfg");
    fs::create_symlink("/proc/self/mem", ListFolder() / "iphosts.cfg");
    CIPSubnetList subnets(temp.path().string(), "Trawlmark");
    subnets.AddSubnet(CV_IPv4(10, 0, 0, 0), CV_IPv4(255, 0, 0, 0));
    // The code differs from that of a missing file, so a caller can tell a list it must not
    // overwrite from one that does not exist yet. The earlier entry is dropped all the same.
    EXPECT_EQ(subnets.Load(), CV_IPLIST_UNREADABLE);
    EXPECT_TRUE(subnets.Empty());
    CIPHostList hosts(temp.path().string(), "Trawlmark");
    EXPECT_EQ(hosts.LoadUnresolved(), CV_IPLIST_UNREADABLE);
    // A file that is simply not there yet is no damage.
    CIPRangeList ranges(temp.path().string(), "Trawlmark");
    EXPECT_EQ(ranges.Load(), CV_IPLIST_NO_FILE);
}

// A save whose write fails leaves the old file as it was, and no temporary file.
TEST_F(ListFiles, FailedWriteLeavesTheOldFileIntact)
{
    CIPHostList hosts(temp.path().string(), "Trawlmark");
    hosts.AddHost("10.0.0.1");
    ASSERT_EQ(hosts.Save(), 0);
    const std::string before = ReadFile(ListFolder() / "iphosts.cfg");

    // Five hundred lines are far more than the 100 bytes allowed below; the remainder by 250 keeps
    // the last octet in range.
    for (int i = 0; i < 500; ++i)
        hosts.AddHost("10.0.0." + std::to_string(i % 250));

    // Files of this process may hold at most 100 bytes now: the write fails half-way.
    struct sigaction ignore {}, old {};
    // By default SIGXFSZ ends the process when a file grows past the limit. Ignored, it lets the
    // write fail with an error that Save can report.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Lowers the soft limit alone. The hard limit stays, so the old value can be set again without
    // privileges.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later, once limit and signal are back: until then anything
    // else this process writes to a file is limited too, a test log included.
    const int result = hosts.Save();
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_EQ(result, 254);
    EXPECT_EQ(ReadFile(ListFolder() / "iphosts.cfg"), before);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(ListFolder()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"iphosts.cfg"});
}

TEST_F(ListFiles, ReadOnlyFolderGives254AndKeepsTheOldFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    CIPRangeList ranges(temp.path().string(), "Trawlmark");
    ranges.AddRange(1, 2);
    ASSERT_EQ(ranges.Save(), 0);
    const std::string before = ReadFile(ListFolder() / "ipranges.cfg");
    // The folder can still be listed and entered but takes no new file, and that is what makes the
    // save fail.
    fs::permissions(ListFolder(), fs::perms::owner_read | fs::perms::owner_exec);
    ranges.AddRange(3, 4);
    EXPECT_EQ(ranges.Save(), 254);
    // Write permission has to come back before the test ends, because TempFolder restores the top
    // folder alone and could not delete the file in here.
    fs::permissions(ListFolder(), fs::perms::owner_all);
    EXPECT_EQ(ReadFile(ListFolder() / "ipranges.cfg"), before);
}

TEST_F(ListFiles, SaveKeepsTheFilesPermissions)
{
    CIPRangeList ranges(temp.path().string(), "Trawlmark");
    ASSERT_EQ(ranges.Save(), 0);
    const fs::path file = ListFolder() / "ipranges.cfg";
    // Read and write for the owner alone, to be found again after the second save. A save that
    // puts a new file in place of the old one must carry the mode over, or a list made private
    // would open up again.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ranges.AddRange(1, 2);
    ASSERT_EQ(ranges.Save(), 0);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ListFiles, SkippedLinesAreLogged)
{
    const fs::path log = temp.path() / "debug.log";
    DebugLogLevel = 7;
    Debug_Init(log.c_str(), DEBUG_TO_FILE, "Trawlmark");
    WriteFile(ListFolder() / "ipranges.cfg", kRangesHeader + "10.0.0.1 10.0.0.2\n" + std::string(600, '#') + "\n");
    CIPRangeList ranges(temp.path().string(), "Trawlmark");
    EXPECT_EQ(ranges.Load(), 0);
    CIPHostList hosts;
    hosts.AddHost("nowhere.invalid");
    // The log is closed before it is read, so the checks look at a finished file.
    Debug_Close();
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("ipranges.cfg line 5 skipped, not a range: \"10.0.0.1 10.0.0.2\""), std::string::npos) << text;
    EXPECT_NE(text.find("ipranges.cfg line 6 is longer than 510 characters"), std::string::npos) << text;
    EXPECT_NE(text.find("host \"nowhere.invalid\" could not be resolved"), std::string::npos) << text;
}

TEST(ListLocation, ProgramLocationIsTheProgramsDataFolder)
{
    TempFolder temp;
    // Copied into a string because setenv may invalidate the pointer that getenv returned. An
    // unset variable and an empty one look the same here, and both are put back as unset.
    const std::string oldHome = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    ::setenv("XDG_DATA_HOME", temp.path().c_str(), 1);
    CIPSubnetList subnets;
    EXPECT_TRUE(subnets.SetProgramLocation());
    EXPECT_EQ(subnets.Name(), "Trawlmark");
    EXPECT_EQ(subnets.Save(), 0);
    // The last Trawlmark in the path is the list's own subfolder, as for the other lists; the part
    // before it is the program's data folder under XDG_DATA_HOME.
    EXPECT_TRUE(fs::exists(temp.path() / "Quorvane" / "Trawlmark" / "Trawlmark" / "ipsubnets.cfg"));
    if (oldHome.empty())
        ::unsetenv("XDG_DATA_HOME");
    else
        ::setenv("XDG_DATA_HOME", oldHome.c_str(), 1);
}

TEST(ListCopies, CopyFromReplacesEntriesButNotTheLocation)
{
    // The folders are just names here: nothing is loaded or saved, so neither has to exist.
    CIPRangeList a("/a", "A");
    CIPRangeList b("/b", "B");
    a.AddRange(1, 2);
    b.AddRange(3, 4);
    b.AddRange(5, 6);
    a.CopyFrom(b);
    EXPECT_EQ(a.Entries(), b.Entries());
    EXPECT_EQ(a.Folder(), "/a");
    EXPECT_EQ(a.Name(), "A");
    // Copying a list onto itself must not clear the entries before reading them.
    a.CopyFrom(a);
    EXPECT_EQ(a.Count(), 2u);

    CIPSubnetList s1, s2;
    s2.AddSubnet(CV_IPv4(10, 0, 0, 0), CV_IPv4(255, 0, 0, 0));
    s1.AddSubnet(0, 0);
    s1.CopyFrom(s2);
    EXPECT_EQ(s1.Entries(), s2.Entries());
}

TEST(ListWalk, CursorWalksInOrderAndRestartsAfterLoad)
{
    CIPRangeList list;
    list.AddRange(1, 1);
    list.AddRange(2, 2);
    RangeEntry e;
    list.Rewind();
    ASSERT_TRUE(list.Next(e));
    EXPECT_EQ(e.first, 1u);
    ASSERT_TRUE(list.Next(e));
    EXPECT_EQ(e.first, 2u);
    EXPECT_FALSE(list.Next(e));
    std::istringstream in("10.0.0.1, 10.0.0.2\n");
    list.Read(in);
    // No Rewind after the Read: the new content sets the cursor back to the start. Left where it
    // was, behind two entries, it would find nothing in a list that now holds one.
    ASSERT_TRUE(list.Next(e));
    EXPECT_EQ(e.first, CV_IPv4(10, 0, 0, 1));
    list.Clear();
    EXPECT_FALSE(list.Next(e));
}

}  // namespace
