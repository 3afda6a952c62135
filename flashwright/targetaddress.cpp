/*
 * Reads a dotted IPv4 address from text and judges whether the number can stand for a single
 * device. The parser and the check work on their arguments alone; the subnets the check compares
 * against come from a separate snapshot of the library's interface list, copied under its mutex so
 * that no lock is held while an address is judged.
 */
#include "flashwright/targetaddress.h"

#include "corvalink/interfaces.h"
#include "corvalink/platform/mutex.h"

std::optional<uint32_t> ParseDottedAddress(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);

    uint32_t address = 0;
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        uint32_t value = 0;
        size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (++digits > 3)
                return std::nullopt;
            value = value * 10 + static_cast<uint32_t>(text[pos] - '0');
            ++pos;
        }
        // No digits catches "1..2.3" and a trailing dot; the limit of three digits keeps value at
        // 999 or less.
        if (digits == 0 || value > 255)
            return std::nullopt;
        address = (address << 8) | value;
    }
    if (pos != text.size())
        return std::nullopt;
    return address;
}

bool IsSingleDeviceAddress(uint32_t address, const std::vector<AdapterSubnet>& subnets)
{
    if ((address >> 24) == 0 || (address >> 24) >= 224)
        return false;
    for (const auto& [adapter, netmask] : subnets) {
        // A /31 or /32 has no broadcast address of its own.
        if (netmask == 0 || (~netmask) <= 1u)
            continue;
        if ((address & netmask) == (adapter & netmask) && (address | netmask) == 0xFFFFFFFFu)
            return false;
    }
    return true;
}

std::vector<AdapterSubnet> CurrentAdapterSubnets()
{
    std::vector<AdapterSubnet> subnets;
    corva::TimedLock lock(CV_InterfaceListMutex, 1000, "%s - unexpected failure to obtain global interface list mutex.",
                          "CurrentAdapterSubnets");
    if (!lock)
        return subnets;
    for (const auto& record : CV_InterfaceList)
        if (record && !record->IsPort() && record->up && record->hasAddress)
            subnets.emplace_back(record->address, record->netmask);
    return subnets;
}
