// The address the production dialog searches for its one target device.
//
// The search sends its discovery requests by unicast to this address, so an address
// that would reach more than one device (a broadcast), this host (0.0.0.0) or a group
// is no target: the dialog refuses it instead of sending.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// "a.b.c.d": four decimal numbers 0-255 of one to three digits, separated by dots;
// blanks around the whole text are ignored. The address as a number (192.0.2.1 is
// 0xC0000201), or none when the text is anything else.
std::optional<uint32_t> ParseDottedAddress(std::string_view text);

// An adapter's address and netmask (as numbers, netmask 0 when unknown).
using AdapterSubnet = std::pair<uint32_t, uint32_t>;

// Whether a unicast to `address` can reach one device: not in 0.0.0.0/8, not
// 255.255.255.255, not a multicast or reserved address (224.0.0.0 and above), and not
// the directed broadcast address of any adapter subnet in `subnets`.
bool IsSingleDeviceAddress(uint32_t address, const std::vector<AdapterSubnet>& subnets);

// The subnets of the up network interfaces of CV_InterfaceList (taken under its mutex;
// empty when the mutex cannot be had within 1000 ms).
std::vector<AdapterSubnet> CurrentAdapterSubnets();
