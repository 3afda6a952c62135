/*
 * Turns the system's getifaddrs list into the shared CV_AdapterTable. The list has one node per
 * address, so nodes with the same name are merged into one entry, to which each node adds its
 * IPv4, IPv6 or link address. Entries still without a hardware address after that pass are looked
 * up in sysfs. A refresh replaces the whole table and takes no lock, so callers must keep readers
 * away meanwhile.
 */
#include "corvalink/adapters.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

std::vector<AdapterEntry> CV_AdapterTable;

void AdapterEntry::Reset()
{
    name.clear();
    description.clear();
    operational = false;
    receiveOnly = false;
    ifindex = 0;
    hardwareAddress.clear();
    ipv4.clear();
    ipv6.clear();
}

namespace {

// "aa:bb:cc:dd:ee:ff" from sysfs, for adapters the address list gives no link entry for.
std::vector<uint8_t> HardwareAddressFromSysfs(const std::string& ifname)
{
    std::vector<uint8_t> mac;
    // The name becomes part of a path, so one that would lead to another directory gives an empty
    // result.
    if (ifname.empty() || ifname.find('/') != std::string::npos || ifname == "." || ifname == "..")
        return mac;
    std::ifstream in("/sys/class/net/" + ifname + "/address");
    std::string text;
    if (!(in >> text))
        return mac;
    // Two hexadecimal digits per byte, separated by colons.
    for (size_t i = 0; i < text.size(); i += 3) {
        unsigned value = 0;
        // A malformed text yields no address rather than part of one: in "aa:b" the second byte
        // starts at 3, and 3 + 2 exceeds the length 4.
        if (i + 2 > text.size() || std::sscanf(text.c_str() + i, "%2x", &value) != 1 ||
            (i + 2 < text.size() && text[i + 2] != ':'))
            return {};
        mac.push_back(static_cast<uint8_t>(value));
    }
    return mac;
}

// The returned reference points into the vector and holds only until the next entry is added.
AdapterEntry& EntryFor(std::vector<AdapterEntry>& table, const ifaddrs* ifa)
{
    for (AdapterEntry& e : table)
        if (e.name == ifa->ifa_name)
            return e;
    AdapterEntry entry;
    entry.name = ifa->ifa_name;
    entry.description = entry.name.substr(0, CV_ADAPTER_DESCRIPTION_MAX);
    entry.operational = (ifa->ifa_flags & IFF_UP) && (ifa->ifa_flags & IFF_RUNNING);
    entry.receiveOnly = false;
    entry.ifindex = static_cast<int>(if_nametoindex(ifa->ifa_name));
    table.push_back(std::move(entry));
    return table.back();
}

}  // namespace

void CV_BuildAdapterTable(const ifaddrs* list, std::vector<AdapterEntry>& table)
{
    table.clear();
    for (const ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_name || (ifa->ifa_flags & IFF_LOOPBACK))
            continue;
        AdapterEntry& entry = EntryFor(table, ifa);
        const sockaddr* addr = ifa->ifa_addr;
        // An adapter without an address keeps the entry made above.
        if (!addr)
            continue;
        switch (addr->sa_family) {
        case AF_INET: {
            sockaddr_in sin{};
            std::memcpy(&sin, addr, sizeof sin);
            AdapterIPv4Address a;
            a.address = ntohl(sin.sin_addr.s_addr);
            // Without an IPv4 netmask the field stays 0.
            if (ifa->ifa_netmask && ifa->ifa_netmask->sa_family == AF_INET) {
                sockaddr_in mask{};
                std::memcpy(&mask, ifa->ifa_netmask, sizeof mask);
                a.netmask = ntohl(mask.sin_addr.s_addr);
            }
            entry.ipv4.push_back(a);
            break;
        }
        case AF_INET6: {
            sockaddr_in6 sin6{};
            std::memcpy(&sin6, addr, sizeof sin6);
            std::array<uint8_t, 16> a{};
            std::memcpy(a.data(), sin6.sin6_addr.s6_addr, a.size());
            entry.ipv6.push_back(a);
            break;
        }
        case AF_PACKET: {
            sockaddr_ll sll{};
            std::memcpy(&sll, addr, sizeof sll);
            // sll_addr holds 8 bytes, so a reported length of 20 is cut to 8 to keep the copy
            // inside the array.
            const size_t len = sll.sll_halen <= sizeof sll.sll_addr ? sll.sll_halen : sizeof sll.sll_addr;
            entry.hardwareAddress.assign(sll.sll_addr, sll.sll_addr + len);
            if (sll.sll_ifindex > 0)
                entry.ifindex = sll.sll_ifindex;
            break;
        }
        default:
            break;
        }
    }
    for (AdapterEntry& e : table)
        if (e.hardwareAddress.empty())
            e.hardwareAddress = HardwareAddressFromSysfs(e.name);
}

int CV_RefreshAdapterTable()
{
    // Cleared here too, because a failing getifaddrs returns before CV_BuildAdapterTable can do
    // it.
    CV_AdapterTable.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return -2;
    CV_BuildAdapterTable(list, CV_AdapterTable);
    // The entries hold copies, so nothing in the table points into the freed list.
    freeifaddrs(list);
    return 0;
}
