// The syslog settings of a newer-platform device: the 265-byte block `TRHMUSER2_CFG`
// (little-endian numbers; bytes 0-3, the leading word, and every byte not named here pass
// through as read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvalink/bytefields.h"

namespace reference {

constexpr size_t kSyslogBlockSize = 265;
constexpr size_t kSyslogHostAt = 4;
constexpr size_t kSyslogHostField = 254;  // bytes 4-257
constexpr size_t kSyslogHostMax = 253;
constexpr size_t kSyslogInterfaceAt = 258;  // signed 32-bit: 0, 1, 2 for interfaces 1-3
constexpr size_t kSyslogPortAt = 262;       // 16-bit
constexpr size_t kSyslogEnabledAt = 264;
constexpr int32_t kSyslogSfpInterface = 2;  // the third interface is the SFP port

std::string SyslogHost(corva::ConstByteSpan block);
// Clears the whole host field, then stores at most 253 characters of `host`.
void SetSyslogHost(corva::ByteSpan block, std::string_view host);
int32_t SyslogInterface(corva::ConstByteSpan block);
void SetSyslogInterface(corva::ByteSpan block, int32_t interfaceIndex);
uint16_t SyslogPort(corva::ConstByteSpan block);
void SetSyslogPort(corva::ByteSpan block, uint16_t port);
bool SyslogEnabled(corva::ConstByteSpan block);
void SetSyslogEnabled(corva::ByteSpan block, bool enabled);

// The server port as typed: 0-65535 (an empty field is 0); nothing for a larger number or
// text that is no number, which is refused, never stored as its low 16 bits.
std::optional<uint16_t> ParseSyslogPort(std::string_view text);
inline constexpr const char kSyslogPortRefusal[] =
    "Invalid port number.  Valid range is 0 - 65535.  Please enter a new value.";

}  // namespace reference
