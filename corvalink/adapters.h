// The library's picture of the machine's network adapters, taken once at start-up.
//
// IPv4 addresses and netmasks are numbers as written in dotted form (192.0.2.1 is
// 0xC0000201), like every address in the library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ifaddrs;

struct AdapterIPv4Address {
    uint32_t address = 0;
    uint32_t netmask = 0;
};

struct AdapterEntry {
    std::string name;          // the system's name of the adapter ("eth0")
    std::string description;   // the name again (Linux keeps no other), at most 511 characters
    bool operational = false;  // up and running
    bool receiveOnly = false;  // no such mark on Linux: always false
    int ifindex = 0;
    std::vector<uint8_t> hardwareAddress;
    std::vector<AdapterIPv4Address> ipv4;
    std::vector<std::array<uint8_t, 16>> ipv6;

    void Reset();
};

constexpr size_t CV_ADAPTER_DESCRIPTION_MAX = 511;

// In the order in which the system lists the adapters; empty at start.
extern std::vector<AdapterEntry> CV_AdapterTable;

// Empties the table and rebuilds it from the system's adapter list. 0 on success,
// -2 when the list could not be had (the table is then empty).
int CV_RefreshAdapterTable();

// Builds the table from an address list in getifaddrs form. Every IPv4 address keeps
// its own netmask; loopback adapters are left out. (CV_RefreshAdapterTable calls it with
// the system's list; tests give it one of their own.)
void CV_BuildAdapterTable(const ifaddrs* list, std::vector<AdapterEntry>& table);
