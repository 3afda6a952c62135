// The list-file reader over arbitrary bytes: whatever a file holds, each list reads
// it without a hang or a fault, every entry it keeps is one that can be written, and
// writing then reading again gives the same entries and the same text.
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "corvalink/iplists.h"
#include "fuzz_check.h"

namespace {

// Never the network: a name "resolves" when it holds no 'x', to an address made from
// its bytes (0 for some, as a name may give 0.0.0.0).
std::optional<uint32_t> FakeResolve(const std::string& name)
{
    if (name.find('x') != std::string::npos)
        return std::nullopt;
    uint32_t hash = 2166136261u;
    for (unsigned char c : name)
        hash = (hash ^ c) * 16777619u;
    return (hash & 0xFF) == 0 ? 0u : hash;
}

template <typename List>
void ReadWriteRead(List& list, List& again, const std::string& text)
{
    std::istringstream in(text);
    FUZZ_CHECK(list.Read(in) == 0);
    const std::string written = list.FileText();
    std::istringstream in2(written);
    FUZZ_CHECK(again.Read(in2) == 0);
    FUZZ_CHECK(again.Entries() == list.Entries());
    FUZZ_CHECK(again.FileText() == written);
}

void CheckHosts(const std::string& text)
{
    CIPHostList list("", "Fuzz"), again("", "Fuzz");
    list.SetResolver(FakeResolve);
    again.SetResolver(FakeResolve);
    ReadWriteRead(list, again, text);
    for (const HostEntry& e : list.Entries()) {
        FUZZ_CHECK(!e.host.empty() && e.host.size() <= CV_IPLIST_LINE_LIMIT);
        FUZZ_CHECK(e.host[0] != '#');
        FUZZ_CHECK(e.host.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
        FUZZ_CHECK(e.host.find_first_not_of(" \t") != std::string::npos);
    }
    // A walk never yields a host without an address.
    HostEntry e;
    list.Rewind();
    while (list.NextTarget(e))
        FUZZ_CHECK(e.address != 0);
}

void CheckRanges(const std::string& text)
{
    CIPRangeList list("", "Fuzz"), again("", "Fuzz");
    ReadWriteRead(list, again, text);
}

void CheckSubnets(const std::string& text)
{
    CIPSubnetList list("", "Fuzz"), again("", "Fuzz");
    ReadWriteRead(list, again, text);
    for (const SubnetEntry& e : list.Entries()) {
        // A prefix above 32 is kept as written and stands for the full mask.
        FUZZ_CHECK(e.mask == CV_MaskOfPrefix(e.prefixLength));
        FUZZ_CHECK((e.network & e.mask) == e.network);
    }
}

void CheckAddressText(std::string_view text)
{
    const auto address = ParseDottedQuad(text);
    FUZZ_CHECK(address.has_value() == IsDottedQuad(text));
    if (address) {
        const std::string canonical = IPv4ToText(*address);
        FUZZ_CHECK(ParseDottedQuad(canonical) == address);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckHosts(text);
    CheckRanges(text);
    CheckSubnets(text);
    CheckAddressText(std::string_view(text).substr(0, text.find('\n')));
    return 0;
}
