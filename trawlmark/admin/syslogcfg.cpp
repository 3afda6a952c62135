/*
 * Reads and writes single fields of a syslog block at fixed offsets, and parses a typed port. The
 * functions keep no state: callers own the block, and each setter changes only its own field.
 */
#include "trawlmark/admin/syslogcfg.h"

#include "trawlmark/admin/commsctrl.h"

namespace reference {

namespace {

constexpr uint64_t kPortMax = 65535;

}  // namespace

std::string SyslogHost(corva::ConstByteSpan block)
{
    return corva::text(block, kSyslogHostAt, kSyslogHostField);
}

void SetSyslogHost(corva::ByteSpan block, std::string_view host)
{
    // A 300-character host is cut to its first 253, leaving at least one byte of the 254-byte
    // field unused.
    corva::setText(block, kSyslogHostAt, kSyslogHostField, host.substr(0, kSyslogHostMax));
}

int32_t SyslogInterface(corva::ConstByteSpan block)
{
    // The signed reading turns FF FF FF FF into -1, which matches no interface index.
    return static_cast<int32_t>(corva::le32(block, kSyslogInterfaceAt));
}

void SetSyslogInterface(corva::ByteSpan block, int32_t interfaceIndex)
{
    corva::setLe32(block, kSyslogInterfaceAt, static_cast<uint32_t>(interfaceIndex));
}

uint16_t SyslogPort(corva::ConstByteSpan block)
{
    return corva::le16(block, kSyslogPortAt);
}

void SetSyslogPort(corva::ByteSpan block, uint16_t port)
{
    corva::setLe16(block, kSyslogPortAt, port);
}

bool SyslogEnabled(corva::ConstByteSpan block)
{
    return corva::u8(block, kSyslogEnabledAt) != 0;
}

void SetSyslogEnabled(corva::ByteSpan block, bool enabled)
{
    corva::setU8(block, kSyslogEnabledAt, enabled ? 1 : 0);
}

std::optional<uint16_t> ParseSyslogPort(std::string_view text)
{
    const std::optional<uint64_t> value = clockconfig::ReadEntryNumber(text);
    // The range is tested before narrowing, because 65536 cast to 16 bits would become 0.
    if (!value || *value > kPortMax)
        return std::nullopt;
    return static_cast<uint16_t>(*value);
}

}  // namespace reference
