/*
 * Reads and edits single fields of a caller's network block by computed offset, and supplies the
 * small decisions and texts the network dialogs need. The functions keep no state: each block
 * accessor works directly on the bytes it is handed, and an edit is a change in place. Index
 * checks come first, because an index too large would still yield an offset, possibly inside
 * another field. The DHCP accessors build on the flags reader, and the duplicate check on the
 * address reader, so both inherit its zero for anything out of range.
 */
#include "trawlmark/netconfig/netcfglogic.h"

#include <arpa/inet.h>

#include <netinet/in.h>

namespace trawlmark {

namespace {

bool ValidInterface(size_t interfaceIndex) { return interfaceIndex < kTrhmNetInterfaceCount; }

}  // namespace

std::string TrhmNetName(corva::ConstByteSpan block)
{
    return corva::text(block, kTrhmNetNameOffset, kTrhmNetNameField);
}

bool SetTrhmNetName(corva::ByteSpan block, std::string_view name)
{
    // A 40-character name is cut to 31, which leaves the last byte of the 32-byte field for a
    // zero.
    if (name.size() > kTrhmNetNameMaxLength)
        name = name.substr(0, kTrhmNetNameMaxLength);
    return corva::setText(block, kTrhmNetNameOffset, kTrhmNetNameField, name);
}

uint32_t TrhmNetFlags(corva::ConstByteSpan block, size_t interfaceIndex)
{
    if (!ValidInterface(interfaceIndex))
        return 0;
    // Interface 1, for example, has its flags at 38 + 108 = 146.
    return corva::le32(block, TrhmNetInterfaceOffset(interfaceIndex));
}

bool TrhmNetDhcp(corva::ConstByteSpan block, size_t interfaceIndex)
{
    return (TrhmNetFlags(block, interfaceIndex) & kTrhmNetFlagDhcp) != 0;
}

bool SetTrhmNetDhcp(corva::ByteSpan block, size_t interfaceIndex, bool dhcp)
{
    // The room for the flags is checked before they are read, since a failed read gives 0 and
    // would look like flags that are all clear.
    if (!ValidInterface(interfaceIndex) || !corva::Fits(block.size(), TrhmNetInterfaceOffset(interfaceIndex), 4))
        return false;
    uint32_t flags = TrhmNetFlags(block, interfaceIndex);
    // Flags 0x5 become 0x4 when DHCP goes off, and 0x4 becomes 0x5 when it goes on.
    flags = dhcp ? (flags | kTrhmNetFlagDhcp) : (flags & ~kTrhmNetFlagDhcp);
    return corva::setLe32(block, TrhmNetInterfaceOffset(interfaceIndex), flags);
}

uint32_t TrhmNetAddress(corva::ConstByteSpan block, size_t interfaceIndex, NetAddress field)
{
    if (!ValidInterface(interfaceIndex) || static_cast<size_t>(field) >= kNetAddressCount)
        return 0;
    // The gateway of interface 1 lies at 146 + 4 + 4 * 2 = 158.
    return corva::le32(block, TrhmNetAddressOffset(interfaceIndex, field));
}

bool SetTrhmNetAddress(corva::ByteSpan block, size_t interfaceIndex, NetAddress field, uint32_t address)
{
    if (!ValidInterface(interfaceIndex) || static_cast<size_t>(field) >= kNetAddressCount)
        return false;
    return corva::setLe32(block, TrhmNetAddressOffset(interfaceIndex, field), address);
}

bool HasDuplicateAddresses(corva::ConstByteSpan block, const std::array<bool, kTrhmNetInterfaceCount>& entered)
{
    for (size_t i = 0; i < kTrhmNetInterfaceCount; ++i) {
        const uint32_t a = TrhmNetAddress(block, i, NetAddress::Address);
        if (!entered[i] || a == 0)
            continue;
        // The search starts at 0 and not at i + 1, because the match may be an earlier interface
        // that was not entered. With addresses A, B, A and only the third entered, the pair is
        // found at j = 0.
        for (size_t j = 0; j < kTrhmNetInterfaceCount; ++j)
            if (j != i && TrhmNetAddress(block, j, NetAddress::Address) == a)
                return true;
    }
    return false;
}

bool HasIpv6InterfaceId(const std::array<uint32_t, 2>& id)
{
    // Both words must be zero, or both all ones, to be rejected; {0, 1} is a usable identifier.
    const bool zero = id[0] == 0 && id[1] == 0;
    const bool ones = id[0] == 0xFFFFFFFFu && id[1] == 0xFFFFFFFFu;
    return !zero && !ones;
}

std::string Ipv6LinkLocalText(const std::array<uint32_t, 2>& id)
{
    // fe80:0:0:0 followed by the identifier, most significant byte first.
    in6_addr address{};
    address.s6_addr[0] = 0xfe;
    address.s6_addr[1] = 0x80;
    // Word 0 fills bytes 8 to 11 and word 1 bytes 12 to 15. The shifts run 24, 16, 8, 0, so
    // 0x02112233 is stored as 02 11 22 33 on any host.
    for (size_t word = 0; word < 2; ++word)
        for (size_t b = 0; b < 4; ++b)
            address.s6_addr[8 + 4 * word + b] = static_cast<uint8_t>(id[word] >> (24 - 8 * b));
    char text[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET6, &address, text, sizeof text))
        return std::string();
    return text;
}

bool HasSingleDns(uint32_t familyId)
{
    // The listed families must match exactly, while 0x800 is tested as a bit: 192 (64 + 128) gives
    // false, 0x804 gives true.
    switch (familyId) {
    case 64:
    case 128:
    case 256:
    case 512:
    case 1024:
        return true;
    default:
        return (familyId & 0x800u) != 0;
    }
}

std::string NetworkFailureText(std::string_view deviceName)
{
    const std::string_view format(kNetworkFailureFormat);
    // The name is spliced in, not passed through printf, so a percent sign in it stays plain text.
    // The format must keep its "%s", as both halves are cut around that position.
    const size_t at = format.find("%s");
    std::string text;
    text.reserve(format.size() + deviceName.size());
    text.append(format.substr(0, at));
    text.append(deviceName);
    text.append(format.substr(at + 2));
    // The cut falls at the end, so a very long name costs the closing words first.
    if (text.size() > kNetworkFailureMaxLength)
        text.resize(kNetworkFailureMaxLength);
    return text;
}

// On a little-endian host 0x010200C0 becomes 0xC0000201; on a big-endian one both forms are equal
// and nothing changes.
uint32_t DottedFromNetworkOrder(uint32_t networkOrder) { return ntohl(networkOrder); }
uint32_t NetworkOrderFromDotted(uint32_t dotted) { return htonl(dotted); }

}  // namespace trawlmark
