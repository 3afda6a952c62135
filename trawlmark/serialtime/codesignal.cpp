/*
 * Decides what an accepted dialog writes for the code-signal settings, working on plain values and
 * record bytes. The repeater check builds its result in a copy and hands it over only when every
 * entry passes. The serial decision returns new direction and baud bytes, or nothing when the
 * dialog must stay open, and a companion supplies the message for that case. Fields nobody acted
 * on keep their stored bytes.
 */
#include "trawlmark/serialtime/codesignal.h"


#include <algorithm>
#include <iterator>

#include "corvalink/bytefields.h"
#include "uikit/messagebox.h"

namespace clockconfig {

namespace {

Refusal InvalidEntry(const char* text)
{
    return Refusal{text, "Invalid Entry", 0};
}

bool Fits16(int64_t value)
{
    // Tested on the 64-bit value before narrowing: 65536 cast to 16 bits would be stored as 0.
    return value >= 0 && value <= 0xFFFF;
}

}  // namespace

std::optional<Refusal> CheckRepeater(const RepeaterEntries& entries, RepeaterArea& area)
{
    // A refusal further down returns before this copy is written back, so earlier accepted fields
    // do not leak into the caller's area.
    RepeaterArea scratch = area;
    if (entries.enabledActed)
        scratch[kRepeaterEnabled] = entries.enabled ? 1 : 0;
    // Acting on either the kind or the id stores both, so picking encrypted also checks an id
    // nobody edited.
    if (entries.encrypted && (entries.kindActed || entries.deviceIdActed)) {
        const int64_t id = ReadLeadingDecimal(entries.deviceId);
        if (!Fits16(id))
            return InvalidEntry("Invalid generator device ID.  The valid range is 0 - 65535.  Please enter a new value.");
        scratch[kRepeaterKind] = kDy5Encrypted;
        corva::setLe16(scratch, kRepeaterDeviceId, static_cast<uint16_t>(id));
    } else if (!entries.keepKind && entries.kindActed) {
        // The device id bytes stay as they are when the kind becomes standard.
        scratch[kRepeaterKind] = kDy5Standard;
    }
    if (entries.addressActed)
        corva::setLe32(scratch, kRepeaterAddress, entries.address);
    if (entries.portActed) {
        const int64_t port = ReadLeadingDecimal(entries.port);
        if (IsReservedPort(port))
            return InvalidEntry("That is a reserved port. Please enter a new value.");
        if (!Fits16(port))
            return InvalidEntry("Invalid port setting.  The valid range is 0 - 65535.  Please enter a new value.");
        corva::setLe16(scratch, kRepeaterPort, static_cast<uint16_t>(port));
    }
    if (entries.timeoutActed) {
        const int64_t timeout = ReadLeadingDecimal(entries.timeout);
        if (!Fits16(timeout))
            return InvalidEntry("Invalid timeout setting.  The valid range is 0 - 65535.  Please enter a new value.");
        corva::setLe16(scratch, kRepeaterTimeout, static_cast<uint16_t>(timeout));
    }
    area = scratch;
    return std::nullopt;
}

std::optional<Dy5Serial> SettleDy5Serial(uint8_t directionCode, bool checked, std::optional<uint8_t> baud,
                                         const Dy5Serial& stored, Dy5SerialActs acted)
{
    // A baud act without a picked rate also falls back to the stored code.
    if (!acted.box)
        return Dy5Serial{stored.direction, acted.baud && baud ? *baud : stored.baud};
    const uint8_t other = directionCode == kDy5DirectionInput ? kDy5DirectionOutput : kDy5DirectionInput;
    // For the input dialog, code 1, an unticked box with stored direction 2 ends here; stored
    // direction 1 goes on and clears both bytes.
    if (!checked && stored.direction == other)
        return std::nullopt;
    if (!checked)
        return Dy5Serial{0, 0};
    return Dy5Serial{directionCode, baud.value_or(stored.baud)};
}

Refusal Dy5OtherDirectionOn(uint8_t directionCode)
{
    if (directionCode == kDy5DirectionInput)
        return Refusal{"The serial port is set to DY-5 output.  Check \"Enable input\" to switch it to input, or "
                       "press Cancel to keep the output.",
                       "DY5 Serial Input Configuration", uikit::MB_ICONWARNING};
    return Refusal{"The serial port is set to DY-5 input.  Check \"Enable output\" to switch it to output, or "
                   "press Cancel to keep the input.",
                   "DY5 Serial Output Configuration", uikit::MB_ICONWARNING};
}

}  // namespace clockconfig
