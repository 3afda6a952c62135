// The adapter table: built from an address list of our own making (every case the
// system can produce), and read from this machine (read only: nothing is sent).
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/adapters.h"

namespace {

// The table counts an adapter as operational only when both flags are set;
// OperationalNeedsUpAndRunning tries each one alone.
constexpr unsigned kUpRunning = IFF_UP | IFF_RUNNING;

uint32_t Ip(const char* text)
{
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, text, &a), 1) << text;
    return ntohl(a.s_addr);
}

// An address list in getifaddrs form, in the order the entries are added.
class FakeAddressList {
public:
    // One call makes one node, as getifaddrs gives one per address: an adapter with two addresses
    // needs two calls with the same name.
    void AddIPv4(const std::string& name, unsigned flags, const char* address, const char* netmask)
    {
        ifaddrs& node = AddNode(name, flags);
        node.ifa_addr = Sockaddr4(address);
        node.ifa_netmask = Sockaddr4(netmask);
    }
    void AddIPv6(const std::string& name, unsigned flags, const char* address)
    {
        ifaddrs& node = AddNode(name, flags);
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        EXPECT_EQ(inet_pton(AF_INET6, address, &sa.sin6_addr), 1);
        node.ifa_addr = Store(&sa, sizeof sa);
    }
    // Stands for the AF_PACKET node that carries an interface's index and hardware address. `mac`
    // may hold at most eight bytes, the room in sll_addr.
    void AddLink(const std::string& name, unsigned flags, std::vector<uint8_t> mac, int ifindex)
    {
        ifaddrs& node = AddNode(name, flags);
        sockaddr_ll sll{};
        sll.sll_family = AF_PACKET;
        sll.sll_ifindex = ifindex;
        sll.sll_halen = static_cast<unsigned char>(mac.size());
        std::memcpy(sll.sll_addr, mac.data(), mac.size());
        node.ifa_addr = Store(&sll, sizeof sll);
    }
    // The node's ifa_addr stays null, which getifaddrs allows for an interface without an address.
    void AddNoAddress(const std::string& name, unsigned flags) { AddNode(name, flags); }

    // The nodes are linked only here, so call it after the last Add; a node added later is not
    // reached until Head runs again. The list keeps ownership of everything it points to and must
    // outlive the use of the pointer. With no nodes the result is null, the form of an empty list.
    const ifaddrs* Head()
    {
        for (size_t i = 0; i < nodes_.size(); ++i)
            nodes_[i].ifa_next = i + 1 < nodes_.size() ? &nodes_[i + 1] : nullptr;
        return nodes_.empty() ? nullptr : &nodes_.front();
    }

private:
    ifaddrs& AddNode(const std::string& name, unsigned flags)
    {
        // The name is stored first because ifa_name points into the stored string, not at the
        // caller's.
        names_.push_back(name);
        ifaddrs node{};
        node.ifa_name = names_.back().data();
        node.ifa_flags = flags;
        nodes_.push_back(node);
        return nodes_.back();
    }
    sockaddr* Store(const void* sa, size_t size)
    {
        // A sockaddr_storage is large enough and aligned for each address family used here, so one
        // container serves them all.
        storage_.emplace_back();
        std::memcpy(&storage_.back(), sa, size);
        return reinterpret_cast<sockaddr*>(&storage_.back());
    }
    sockaddr* Sockaddr4(const char* text)
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        // Ip gives host order, while a sockaddr holds network order, hence the turn back.
        sa.sin_addr.s_addr = htonl(Ip(text));
        return Store(&sa, sizeof sa);
    }

    // The nodes point into these containers and at each other. A deque leaves its elements in
    // place when it grows at the end; a vector could move them and leave those pointers dangling.
    std::deque<std::string> names_;
    std::deque<ifaddrs> nodes_;
    std::deque<sockaddr_storage> storage_;
};

// Four nodes of one name must merge into a single entry: the link node gives index and hardware
// address, the others add to the address lists.
TEST(AdapterTable, EveryIPv4AddressKeepsItsOwnNetmask)
{
    FakeAddressList list;
    list.AddLink("eth0", kUpRunning, {0x02, 0x00, 0x5e, 0x10, 0x20, 0x30}, 2);
    list.AddIPv4("eth0", kUpRunning, "10.1.2.3", "255.255.255.0");
    list.AddIPv4("eth0", kUpRunning, "172.16.9.8", "255.255.0.0");
    list.AddIPv6("eth0", kUpRunning, "fe80::1");
    std::vector<AdapterEntry> table;
    CV_BuildAdapterTable(list.Head(), table);

    ASSERT_EQ(table.size(), 1u);
    const AdapterEntry& e = table[0];
    EXPECT_EQ(e.name, "eth0");
    EXPECT_EQ(e.description, "eth0");
    EXPECT_EQ(e.ifindex, 2);
    EXPECT_EQ(e.hardwareAddress, (std::vector<uint8_t>{0x02, 0x00, 0x5e, 0x10, 0x20, 0x30}));
    ASSERT_EQ(e.ipv4.size(), 2u);
    EXPECT_EQ(e.ipv4[0].address, Ip("10.1.2.3"));
    EXPECT_EQ(e.ipv4[0].netmask, Ip("255.255.255.0"));
    // The second address has a netmask of its own, not 0 and not the first one's.
    EXPECT_EQ(e.ipv4[1].address, Ip("172.16.9.8"));
    EXPECT_EQ(e.ipv4[1].netmask, Ip("255.255.0.0"));
    ASSERT_EQ(e.ipv6.size(), 1u);
    // IPv6 addresses stay as bytes in network order, so fe80::1 starts with 0xfe, 0x80 and ends
    // with 0x01.
    EXPECT_EQ(e.ipv6[0][0], 0xfe);
    EXPECT_EQ(e.ipv6[0][1], 0x80);
    EXPECT_EQ(e.ipv6[0][15], 0x01);
}

TEST(AdapterTable, LoopbackIsLeftOutAndOrderIsTheSystems)
{
    FakeAddressList list;
    list.AddLink("lo", IFF_LOOPBACK | kUpRunning, {0, 0, 0, 0, 0, 0}, 1);
    // wlan1 comes before eth0 here, though its name and index sort after and its IPv4 node comes
    // later. Only the order of first appearance gives the result expected below.
    list.AddLink("wlan1", kUpRunning, {2, 0, 0, 0, 0, 3}, 7);
    list.AddLink("eth0", kUpRunning, {2, 0, 0, 0, 0, 2}, 2);
    list.AddIPv4("lo", IFF_LOOPBACK | kUpRunning, "127.0.0.1", "255.0.0.0");
    list.AddIPv4("eth0", kUpRunning, "192.0.2.7", "255.255.255.0");
    list.AddIPv4("wlan1", kUpRunning, "198.51.100.7", "255.255.255.128");
    list.AddIPv6("lo", IFF_LOOPBACK | kUpRunning, "::1");
    std::vector<AdapterEntry> table;
    CV_BuildAdapterTable(list.Head(), table);

    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].name, "wlan1");
    EXPECT_EQ(table[1].name, "eth0");
    ASSERT_EQ(table[0].ipv4.size(), 1u);
    EXPECT_EQ(table[0].ipv4[0].netmask, Ip("255.255.255.128"));
    ASSERT_EQ(table[1].ipv4.size(), 1u);
    EXPECT_EQ(table[1].ipv4[0].address, Ip("192.0.2.7"));
}

TEST(AdapterTable, OperationalNeedsUpAndRunning)
{
    struct Case {
        unsigned flags;
        bool operational;
    } cases[] = {
        {0, false},
        {IFF_UP, false},
        {IFF_RUNNING, false},
        {IFF_UP | IFF_RUNNING, true},
    };
    for (const Case& c : cases) {
        FakeAddressList list;
        list.AddIPv4("eth3", c.flags, "192.0.2.9", "255.255.255.0");
        std::vector<AdapterEntry> table;
        CV_BuildAdapterTable(list.Head(), table);
        ASSERT_EQ(table.size(), 1u);
        EXPECT_EQ(table[0].operational, c.operational) << "flags " << c.flags;
        EXPECT_FALSE(table[0].receiveOnly);
        // A down adapter still lists its address.
        EXPECT_EQ(table[0].ipv4.size(), 1u);
    }
}

TEST(AdapterTable, AdapterWithoutIPv4OrAnyAddressStillHasAnEntry)
{
    FakeAddressList list;
    // With a null ifa_addr there is no family to read, yet the name alone must make an entry.
    list.AddNoAddress("tun0", IFF_UP | IFF_RUNNING | IFF_POINTOPOINT);
    list.AddIPv6("eth9", kUpRunning, "2001:db8::5");
    std::vector<AdapterEntry> table;
    CV_BuildAdapterTable(list.Head(), table);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].name, "tun0");
    EXPECT_TRUE(table[0].ipv4.empty());
    EXPECT_TRUE(table[1].ipv4.empty());
    EXPECT_EQ(table[1].ipv6.size(), 1u);
}

TEST(AdapterTable, DescriptionIsCutAt511Characters)
{
    // Longer than a real interface name can be; only the description is cut, the name stays whole
    // at 700.
    const std::string longName(700, 'x');
    FakeAddressList list;
    list.AddIPv4(longName, kUpRunning, "192.0.2.9", "255.255.255.0");
    std::vector<AdapterEntry> table;
    CV_BuildAdapterTable(list.Head(), table);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].description.size(), 511u);
    EXPECT_EQ(table[0].name, longName);
}

TEST(AdapterTable, RebuildReplacesTheOldTable)
{
    FakeAddressList first;
    first.AddIPv4("eth0", kUpRunning, "192.0.2.9", "255.255.255.0");
    std::vector<AdapterEntry> table;
    CV_BuildAdapterTable(first.Head(), table);
    FakeAddressList second;
    // The second list is empty, so its head is null: the old eth0 entry must go even when there is
    // no node to walk.
    CV_BuildAdapterTable(second.Head(), table);
    EXPECT_TRUE(table.empty());
}

// This machine's table, only read.
TEST(AdapterTable, ThisMachine)
{
    ASSERT_EQ(CV_RefreshAdapterTable(), 0);
    std::set<std::string> names;
    for (const AdapterEntry& e : CV_AdapterTable) {
        EXPECT_NE(e.name, "lo");
        EXPECT_TRUE(names.insert(e.name).second) << "adapter listed twice: " << e.name;
        EXPECT_EQ(e.description, e.name);
        // if_nametoindex asks the system separately, which checks the index against a second
        // source.
        EXPECT_EQ(e.ifindex, static_cast<int>(if_nametoindex(e.name.c_str()))) << e.name;
        EXPECT_FALSE(e.receiveOnly);
        for (const AdapterIPv4Address& a : e.ipv4) {
            EXPECT_NE(a.address, 0u) << e.name;
            EXPECT_NE(a.netmask, 0u) << e.name;
            EXPECT_NE(a.address >> 24, 127u) << e.name;
        }
    }
    // The table is a global that outlives this test, so it is emptied for whatever runs next in
    // the process.
    CV_AdapterTable.clear();
}

}  // namespace
