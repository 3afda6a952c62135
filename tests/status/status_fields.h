// Named fields of a master clock's status record (numbered as the 0x8005 payload), for
// tests that write a block field by name: into a reply they store themselves, or into a
// simulated device's record with devsim's `set-section ... at=`; and that command for any
// record, with the big-endian numbers of the newer platform's status records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace statusfields {

struct Field {
    const char* name;
    size_t at;     // in the record
    size_t width;  // bytes, least significant first
};

inline constexpr Field kFields[] = {
    {"main.reference", 11 + 44, 1},  {"main.reference-status", 11 + 45, 1},
    {"main.text1", 11 + 46, 18},     {"main.text2", 11 + 81, 10},
    {"main.blink", 11 + 91, 1},      {"main.analog", 11 + 92, 4},
    {"ntp.client", 108 + 0, 1},      {"ntp.active", 108 + 1, 1},
    {"ntp.state", 108 + 2, 1},       {"ntp.stamp", 108 + 3, 4},
    {"ntp.largest", 108 + 7, 4},     {"ntp.average", 108 + 11, 4},
    {"ntp.server", 108 + 35, 1},     {"ntp.requests", 108 + 36, 4},
    {"ntp.stratum", 108 + 40, 1},    {"gps.present", 165 + 0, 1},
    {"gps.type", 165 + 23, 1},       {"gps.faults", 165 + 51, 1},
    {"gps.sat1", 165 + 67, 1},       {"gps.snr1", 165 + 68, 4},
    {"gps.sat2", 165 + 72, 1},       {"gps.snr2", 165 + 73, 4},
    {"gps.sats", 165 + 67, 60},      {"tcg1.present", 419 + 0, 1},
    {"tcg1.offset", 419 + 2, 1},     {"tcg1.type", 419 + 3, 1},
    {"tcg1.kind", 419 + 4, 1},       {"tcg1.advanced", 419 + 17, 2},
    {"tcr1.present", 483 + 0, 1},    {"tcr1.type", 483 + 25, 1},
    {"hso1.present", 595 + 0, 1},    {"hso1.level", 595 + 1, 1},
    {"hso1.adjust", 595 + 2, 4},     {"hso1.holdover", 595 + 13, 1},
    {"ppo1.present", 770 + 0, 1},    {"ppo1.mode", 770 + 2, 1},
    {"ppo1.state", 770 + 3, 1},      {"ppo1.level", 770 + 4, 1},
    {"nena.flags", 796 + 0, 1},
};

inline const Field& Find(std::string_view name)
{
    for (const Field& f : kFields)
        if (name == f.name)
            return f;
    throw std::invalid_argument("no status field " + std::string(name));
}

// The field's bytes for a number.
inline std::vector<uint8_t> NumberBytes(const Field& f, uint64_t value)
{
    std::vector<uint8_t> bytes(f.width);
    for (size_t i = 0; i < f.width && i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

// Writes `bytes` (at most the field's width) into a status record or a 0x8005 payload.
inline void Put(std::vector<uint8_t>& record, std::string_view name, const std::vector<uint8_t>& bytes)
{
    const Field& f = Find(name);
    for (size_t i = 0; i < bytes.size() && i < f.width; ++i) record.at(f.at + i) = bytes[i];
}
inline void Put(std::vector<uint8_t>& record, std::string_view name, uint64_t value)
{
    Put(record, name, NumberBytes(Find(name), value));
}

// devsim's command that writes `bytes` into a simulated device's record `record` from `at`.
inline std::string SetRecordCommand(const std::string& mac, std::string_view record, size_t at,
                                    const std::vector<uint8_t>& bytes)
{
    std::string hex;
    for (uint8_t byte : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return "set-section mac=" + mac + " name=" + std::string(record) + " at=" + std::to_string(at) + " hex=" + hex;
}

// A number as `width` bytes, most significant first, as the newer platform's status
// records travel.
inline std::vector<uint8_t> BigEndian(uint64_t value, size_t width)
{
    std::vector<uint8_t> bytes(width);
    for (size_t i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
    return bytes;
}

// devsim's command that writes the field into a simulated device's status record.
inline std::string SetCommand(const std::string& mac, std::string_view name, const std::vector<uint8_t>& bytes)
{
    const Field& f = Find(name);
    const std::vector<uint8_t> field(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), f.width)));
    return SetRecordCommand(mac, "STATUS", f.at, field);
}
inline std::string SetCommand(const std::string& mac, std::string_view name, uint64_t value)
{
    return SetCommand(mac, name, NumberBytes(Find(name), value));
}

}  // namespace statusfields
