/*
 * Converts the raw NTP client, NTP server and key blocks to the texts and flags the dialogs show,
 * and back, and works out which controls are live. Reading a block gives a form with no acted
 * marks; the dialog sets the marks, and storing writes only marked fields, so bytes the person
 * left alone survive. Each storing function edits a copy and hands it back after the last check,
 * so a refusal leaves the caller's blocks as they were. A refusal comes back as the message text,
 * and an empty optional means the form was stored.
 */
#include "trawlmark/trhmntp/trhmntplogic.h"

#include "corvalink/builders.h"
#include "uikit/acted.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

namespace reference {

namespace {

using corva::le16;
using corva::le32;
using corva::setLe16;
using corva::setLe32;
using corva::setU8;
using corva::u8;

// Kept in 64 bits so that a typed 2147483648 can be compared and refused before it is narrowed to
// the 32-bit field.
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

constexpr char kOffsetRangeText[] =
    "Error: Signed offset in microseconds must be between -2147483648 and 2147483647.";

bool InRange(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

uint8_t Flag(bool on) { return on ? 1 : 0; }

// A number typed into a one-byte field, once the person acted on it: stored when it lies in
// `low`..`high`, else `refusal`.
std::optional<std::string> StoreByteInRange(corva::ByteSpan block, size_t at, const std::string& typed, int64_t low,
                                            int64_t high, const char* refusal, bool acted)
{
    // Comes before the range check on purpose: a device value outside the range, such as a stratum
    // of 0, must not block OK while nobody has touched the field.
    if (!acted)
        return std::nullopt;
    const int64_t value = ReadTypedNumber(typed).value;
    if (!InRange(value, low, high))
        return std::string(refusal);
    // The cast loses nothing as long as callers keep the range within 0 to 255; those here pass
    // upper limits of 255 and 16.
    setU8(block, at, static_cast<uint8_t>(value));
    return std::nullopt;
}

// A box's flag byte, written only once the person acted on the box.
void StoreFlag(corva::ByteSpan block, size_t at, bool on, bool acted)
{
    // Reading treats nonzero flag bytes as on, so a stored 2 shows as ticked. It stays 2 until the
    // person acts on the box, and then becomes 0 or 1.
    if (acted)
        setU8(block, at, Flag(on));
}

// The interface bits of `bits` with only `choice`'s (1-3) set; higher bits kept.
uint8_t WithInterface(uint8_t bits, int choice)
{
    // Choice 1 sets 0x01, choice 2 sets 0x02 and choice 3 sets 0x04. The choice must be at least
    // 1, because 0 would shift by a negative count, which is undefined; the caller checks for 1 to
    // 3 first.
    return static_cast<uint8_t>((bits & ~kInterfaceBits) | (1u << (choice - 1)));
}

// Takes both letter cases, so 'b' and 'B' both give 11. Anything else, a space included, gives no
// value, which lets the caller tell a bad character from the digit 0.
std::optional<uint8_t> HexDigit(char c)
{
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// Writes two lowercase digits for each byte, high half first: 0x3F becomes "3f". StoreNtpAuthForm
// reads pairs in the same order, so an edited key keeps its byte order.
std::string HexOfBytes(const uint8_t* bytes, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * count);
    for (size_t i = 0; i < count; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0x0F];
    }
    return hex;
}

// A key number of 0 means no key, so it shows as an empty field rather than as "0".
std::string KeyNumberText(uint16_t number) { return number == 0 ? std::string() : std::to_string(number); }

}  // namespace

// ---- NTP client ----

NtpClientForm NtpClientFormOf(const NtpClientBlock& block, bool hasSfp)
{
    NtpClientForm form;
    // A form fresh from the block carries no marks, so storing it again unchanged writes nothing.
    form.acted.reset();
    form.enabled = u8(block, kClientEnabledAt) != 0;
    form.serverList = u8(block, kClientServerListAt) != 0;
    form.dhcpServer = u8(block, kClientDhcpServerAt) != 0;
    form.broadcast = u8(block, kClientBroadcastAt) != 0;
    for (size_t s = 0; s < kNtpServerCount; ++s) {
        const size_t at = ClientServerAt(s);
        form.servers[s].name = corva::text(block, at, kServerNameField);
        // Shown as stored, without a range check, so the person may see a poll interval that
        // storing would refuse if it were typed.
        form.servers[s].pollInterval = std::to_string(u8(block, at + kServerPollAt));
        form.servers[s].initialBurst = u8(block, at + kServerBurstAt) != 0;
    }
    form.broadcastAddress = le32(block, kClientBroadcastAddressAt);
    // The cast brings back the sign: stored bytes FF FF FF FF show as "-1", not as 4294967295.
    form.broadcastTimeout = std::to_string(static_cast<int32_t>(le32(block, kClientBroadcastTimeoutAt)));
    const uint8_t interfaces = u8(block, kClientInterfacesAt);
    // The byte may hold several interface bits but the form shows one, and the lowest wins: 0x06
    // shows interface 2. Interface 3 is shown only with the SFP option; without it, 0x04 alone
    // leaves the choice at its initial value.
    if (interfaces & 0x01)
        form.interfaceChoice = 1;
    else if (interfaces & 0x02)
        form.interfaceChoice = 2;
    else if ((interfaces & 0x04) && hasSfp)
        form.interfaceChoice = 3;
    form.ignoreAlarm = u8(block, kClientIgnoreAlarmAt) != 0;
    form.offset = std::to_string(static_cast<int32_t>(le32(block, kClientOffsetAt)));
    return form;
}

std::optional<std::string> StoreNtpClientForm(const NtpClientForm& form, NtpClientBlock& block)
{
    NtpClientBlock out = block;
    const auto acted = [&form](size_t field) { return form.acted.test(field); };
    StoreFlag(out, kClientEnabledAt, form.enabled, acted(kClientFieldEnabled));
    StoreFlag(out, kClientServerListAt, form.serverList, acted(kClientFieldServerList));
    StoreFlag(out, kClientDhcpServerAt, form.dhcpServer, acted(kClientFieldDhcpServer));
    StoreFlag(out, kClientBroadcastAt, form.broadcast, acted(kClientFieldBroadcast));
    // The manycast box (byte 305) is never shown: the device's value stays.
    for (size_t s = 0; s < kNtpServerCount; ++s) {
        const NtpClientForm::Server& server = form.servers[s];
        const size_t at = ClientServerAt(s);
        // A name the device holds in all 64 bytes stays whole unless the person edits it.
        if (acted(ClientServerField(s, kEntryName)))
            corva::setText(out, at, kServerNameField, std::string_view(server.name).substr(0, kServerNameMaxLength));
        // Checked while the server list is off too: the values are still sent.
        if (acted(ClientServerField(s, kEntryPoll))) {
            // The check runs on the 64-bit number, before the cast to one byte; 260 cast first
            // would turn into 4. The message counts servers from 1, so s = 0 is named "Server 1".
            const int64_t poll = ReadTypedNumber(server.pollInterval).value;
            if (!InRange(poll, kPollIntervalMin, kPollIntervalMax))
                return StringPrintf("Error: Server %d Poll Interval must be between %d and %d.",
                                    static_cast<int>(s + 1), kPollIntervalMin, kPollIntervalMax);
            setU8(out, at + kServerPollAt, static_cast<uint8_t>(poll));
        }
        StoreFlag(out, at + kServerBurstAt, server.initialBurst, acted(ClientServerField(s, kEntryBurst)));
    }
    if (acted(kClientFieldBroadcastAddress))
        setLe32(out, kClientBroadcastAddressAt, form.broadcastAddress);
    if (acted(kClientFieldBroadcastTimeout)) {
        const int64_t timeout = ReadTypedNumber(form.broadcastTimeout).value;
        // Zero and negative numbers get one message and numbers above 2147483647 the other. What
        // passes fits a signed 32-bit field, so it reads back as the same positive number.
        if (timeout <= 0)
            return std::string("Error: Broadcast/Multicast Timeout must be greater than 0");
        if (timeout > kInt32Max)
            return std::string("Error: Broadcast/Multicast Timeout must be between 1 and 2147483647.");
        setLe32(out, kClientBroadcastTimeoutAt, static_cast<uint32_t>(timeout));
    }
    // The manycast address, TTL and poll interval are never shown: they pass unchecked
    // and unchanged, so a device-stored value outside their ranges cannot block OK.
    std::optional<int64_t> offset;
    if (acted(kClientFieldOffset)) {
        // The offset is checked here but written further down. While the field is not acted on the
        // optional stays empty, and the later write is skipped.
        offset = ReadTypedNumber(form.offset).value;
        if (!InRange(*offset, kInt32Min, kInt32Max))
            return std::string(kOffsetRangeText);
    }
    // The radio buttons show one interface of the byte's bits: unless the person chose one,
    // the device's bits stay as they are.
    if (acted(kClientFieldInterface) && form.interfaceChoice >= 1 && form.interfaceChoice <= 3) {
        // The choice goes into the client's own byte and into every server entry, named or not.
        // Each byte keeps its own higher bits: 0x81 with choice 2 becomes 0x82.
        setU8(out, kClientInterfacesAt, WithInterface(u8(out, kClientInterfacesAt), form.interfaceChoice));
        for (size_t s = 0; s < kNtpServerCount; ++s) {
            const size_t at = ClientServerAt(s) + kServerInterfacesAt;
            setU8(out, at, WithInterface(u8(out, at), form.interfaceChoice));
        }
    }
    StoreFlag(out, kClientIgnoreAlarmAt, form.ignoreAlarm, acted(kClientFieldIgnoreAlarm));
    // Going through int32_t to uint32_t keeps the two's complement pattern: -1 is stored as FF FF
    // FF FF, which NtpClientFormOf reads back as -1.
    if (offset)
        setLe32(out, kClientOffsetAt, static_cast<uint32_t>(static_cast<int32_t>(*offset)));
    block = out;
    return std::nullopt;
}

// The server rows need both the client and the server list on, and the broadcast fields need both
// the client and broadcast on. Interface 3 also needs the SFP option. With the client off, the
// other arguments do not matter and the result keeps its initial values.
NtpClientEnabling NtpClientEnablingFor(bool enabled, bool serverList, bool broadcast, bool hasSfp)
{
    NtpClientEnabling e;
    if (!enabled)
        return e;
    e.enableBoxes = true;
    e.servers = serverList;
    e.broadcastFields = broadcast;
    e.alarmAndOffset = true;
    e.interfaces12 = true;
    e.interface3 = hasSfp;
    return e;
}

// ---- NTP server ----

NtpServerForm NtpServerFormOf(const NtpServerBlock& block, bool hasSfp)
{
    NtpServerForm form;
    form.acted.reset();
    form.enabled = u8(block, kServerEnabledAt) != 0;
    form.broadcast = u8(block, kServerBroadcastAt) != 0;
    form.broadcastAddress = le32(block, kServerBroadcastAddressAt);
    form.broadcastTtl = std::to_string(u8(block, kServerBroadcastTtlAt));
    form.broadcastFrequency = std::to_string(le16(block, kServerBroadcastFrequencyAt));
    form.lockedStratum = std::to_string(u8(block, kServerLockedStratumAt));
    form.unlockedStratum = std::to_string(u8(block, kServerUnlockedStratumAt));
    form.referenceId = corva::text(block, kServerRefIdAt, kServerRefIdField);
    // The byte has the opposite sense to the box: 0 shows as ticked, anything else as not ticked.
    // StoreNtpServerForm inverts it again, and the two must agree.
    form.alarmFlag = u8(block, kServerNoAlarmAt) == 0;
    const uint8_t interfaces = u8(block, kServedInterfacesAt);
    // Unlike the client's single choice, these are independent boxes: 0x05 with the SFP option
    // ticks interfaces 1 and 3. Without the option interface 3 shows as off even when its bit is
    // set, and storing keeps that bit.
    form.interfaces = {(interfaces & 0x01) != 0, (interfaces & 0x02) != 0, hasSfp && (interfaces & 0x04) != 0};
    form.offset = std::to_string(static_cast<int32_t>(le32(block, kServerOffsetAt)));
    return form;
}

std::optional<std::string> StoreNtpServerForm(const NtpServerForm& form, NtpServerBlock& block)
{
    NtpServerBlock out = block;
    const auto acted = [&form](size_t field) { return form.acted.test(field); };
    StoreFlag(out, kServerEnabledAt, form.enabled, acted(kServerFieldEnabled));
    StoreFlag(out, kServerBroadcastAt, form.broadcast, acted(kServerFieldBroadcast));
    // The manycast box (byte 30) is never shown: the device's value stays.
    if (acted(kServerFieldBroadcastAddress))
        setLe32(out, kServerBroadcastAddressAt, form.broadcastAddress);
    // The returned text is passed straight on, so the first field out of range ends the store and
    // later fields are not looked at.
    if (auto refused = StoreByteInRange(out, kServerBroadcastTtlAt, form.broadcastTtl, 1, 255,
                                        "Error: Broadcast/Multicast TTL must be between 1 and 255.",
                                        acted(kServerFieldBroadcastTtl)))
        return refused;
    if (acted(kServerFieldBroadcastFrequency)) {
        // The whole number: a frequency beyond the 16-bit field is refused, not cut to fit.
        const int64_t frequency = ReadTypedNumber(form.broadcastFrequency).value;
        // Zero is accepted here, unlike the client's broadcast timeout. Cut to 16 bits, 65536
        // would be stored as 0, hence the check on the full number.
        if (!InRange(frequency, 0, 65535))
            return std::string("Error: Broadcast/Multicast Frequency must be between 0 and 65535.");
        setLe16(out, kServerBroadcastFrequencyAt, static_cast<uint16_t>(frequency));
    }
    // The manycast address and TTL are never shown: unchecked and unchanged.
    if (auto refused = StoreByteInRange(out, kServerLockedStratumAt, form.lockedStratum, 1, 16,
                                        "Error: Locked stratum must be between 1 and 16.",
                                        acted(kServerFieldLockedStratum)))
        return refused;
    // Checked on its own; the locked and unlocked strata are not compared with each other, so
    // either may be the larger.
    if (auto refused = StoreByteInRange(out, kServerUnlockedStratumAt, form.unlockedStratum, 1, 16,
                                        "Error: Unlocked stratum must be between 1 and 16.",
                                        acted(kServerFieldUnlockedStratum)))
        return refused;
    std::optional<int64_t> offset;
    if (acted(kServerFieldOffset)) {
        // Checked before the later fields are written and stored only at the end, as in the client
        // form; the optional remembers whether there is anything to write.
        offset = ReadTypedNumber(form.offset).value;
        if (!InRange(*offset, kInt32Min, kInt32Max))
            return std::string(kOffsetRangeText);
    }
    // The field shows at most three characters: an identifier of four (as NTP allows) that
    // the device holds stays unless the person acts on the field.
    if (acted(kServerFieldReferenceId))
        corva::setText(out, kServerRefIdAt, kServerRefIdField,
                       std::string_view(form.referenceId).substr(0, kServerRefIdMaxLength));
    // The byte says "no alarm": 0 while the box is ticked.
    StoreFlag(out, kServerNoAlarmAt, !form.alarmFlag, acted(kServerFieldAlarmFlag));
    // Each box its own bit, once acted on; a bit no box shows (interface 3 without the SFP
    // option, the higher bits) stays.
    uint8_t edited = 0;
    // Two masks are needed because a 0 bit in the edited value may mean either unticked or
    // untouched. If the device holds 0x05 and the person only unticks interface 1, the acted mask
    // is 0x01 and the edited value has that bit clear, so the result is 0x04.
    uint8_t actedBits = 0;
    for (size_t i = 0; i < form.interfaces.size(); ++i) {
        const auto bit = static_cast<uint8_t>(1u << i);
        edited = static_cast<uint8_t>(edited | (form.interfaces[i] ? bit : 0));
        // The interface marks must be numbered consecutively from kServerFieldInterfaces, in the
        // order of the boxes.
        actedBits = static_cast<uint8_t>(actedBits | (acted(kServerFieldInterfaces + i) ? bit : 0));
    }
    // Runs even when no box was acted on; the acted mask is then 0 and the byte is written back
    // with its old value.
    setU8(out, kServedInterfacesAt, uikit::KeptBitsUnlessActed(u8(out, kServedInterfacesAt), edited, actedBits));
    if (offset)
        setLe32(out, kServerOffsetAt, static_cast<uint32_t>(static_cast<int32_t>(*offset)));
    block = out;
    return std::nullopt;
}

// The broadcast fields need both the server and its broadcast box on, and interface 3 needs the
// SFP option as well as the server. With the server off the result keeps its initial values,
// whatever the other arguments say.
NtpServerEnabling NtpServerEnablingFor(bool enabled, bool broadcast, bool hasSfp)
{
    NtpServerEnabling e;
    if (!enabled)
        return e;
    e.broadcastBox = true;
    e.broadcastFields = broadcast;
    e.general = true;
    e.interfaces12 = true;
    e.interface3 = hasSfp;
    return e;
}

// ---- keys ----

std::string NtpKeyText(const NtpAuthBlock& keys, size_t entry)
{
    const size_t at = NtpKeyAt(entry);
    // The length byte comes from the device and may exceed the room for the key. Without the limit
    // a stored 40 would read 8 bytes beyond the 32 of this key; with it the text stops at 64
    // digits.
    size_t length = u8(keys, at + kKeyLengthAt);
    if (length > kKeyMaxBytes)
        length = kKeyMaxBytes;
    return HexOfBytes(keys.data() + at + kKeyBytesAt, length);
}

NtpAuthForm NtpAuthFormOf(NtpAuthSide side, const NtpAuthBlock& keys, corva::ConstByteSpan ntpBlock)
{
    NtpAuthForm form;
    form.acted.reset();
    for (size_t n = 0; n < kNtpKeyCount; ++n) {
        const size_t at = NtpKeyAt(n);
        NtpAuthForm::Key& key = form.keys[n];
        key.number = KeyNumberText(le16(keys, at + kKeyNumberAt));
        // Only the exact value 1 counts as trusted, whereas the other flags read as on for any
        // nonzero byte; a stored 2 shows as not ticked.
        key.trusted = u8(keys, at + kKeyTrustedAt) == 1;
        const uint8_t hash = u8(keys, at + kKeyHashAt);
        // The byte is an index into the name table. The bound check keeps an index the table does
        // not have from reading past its end, and such an entry shows no name.
        key.hash = hash < std::size(kHashNames) ? kHashNames[hash] : "";
        key.key = NtpKeyText(keys, n);
    }
    // The two sides keep their key settings at different offsets, so the block passed in must be
    // the one that belongs to the side.
    if (side == NtpAuthSide::Server) {
        form.clientRequest = u8(ntpBlock, kServerClientKeyRequiredAt) != 0;
        form.broadcast = u8(ntpBlock, kServerBroadcastKeyRequiredAt) != 0;
        form.broadcastKey = KeyNumberText(le16(ntpBlock, kServerBroadcastKeyAt));
    } else {
        form.broadcast = u8(ntpBlock, kClientBroadcastKeyRequiredAt) != 0;
        for (size_t s = 0; s < kNtpServerCount; ++s) {
            form.serverRequired[s] = u8(ntpBlock, ClientServerAt(s) + kServerKeyRequiredAt) != 0;
            form.serverKey[s] = KeyNumberText(le16(ntpBlock, ClientServerAt(s) + kServerKeyAt));
        }
    }
    return form;
}

// Works in two stages: the key entries first, then the NTP block's references to them, because a
// reference may name a key number typed in the same session. Both results are held back until the
// end, so a refused reference also leaves the caller's key block unchanged. The NTP block must be
// the one that belongs to the side; its copy is a vector because the two blocks differ in size.
std::optional<std::string> StoreNtpAuthForm(NtpAuthSide side, const NtpAuthForm& form, NtpAuthBlock& keys,
                                            corva::ByteSpan ntpBlock)
{
    NtpAuthBlock outKeys = keys;
    std::vector<uint8_t> outNtp(ntpBlock.begin(), ntpBlock.end());
    const auto acted = [&form](size_t field) { return form.acted.test(field); };
    for (size_t n = 0; n < kNtpKeyCount; ++n) {
        const NtpAuthForm::Key& key = form.keys[n];
        const int entry = static_cast<int>(n + 1);
        const size_t at = NtpKeyAt(n);
        if (acted(KeyField(n, kKeyPartNumber))) {
            // Both limits are tested before the cast to 16 bits, where 65536 would become 0. Zero
            // itself is accepted and leaves the entry without a number.
            const int64_t number = ReadTypedNumber(key.number).value;
            if (number < 0)
                return StringPrintf("Error: Key entry %d number must not be negative.", entry);
            if (number > 65535)
                return StringPrintf("Error: Key entry %d number must not be greater than 65535.", entry);
            setLe16(outKeys, at + kKeyNumberAt, static_cast<uint16_t>(number));
        }
        StoreFlag(outKeys, at + kKeyTrustedAt, key.trusted, acted(KeyField(n, kKeyPartTrusted)));
        // The position in the name table is the value stored, so reordering the table would change
        // the meaning of stored blocks. A text that matches no name leaves the byte as it was.
        if (acted(KeyField(n, kKeyPartHash)))
            for (uint8_t h = 0; h < std::size(kHashNames); ++h)
                if (key.hash == kHashNames[h])
                    setU8(outKeys, at + kKeyHashAt, h);
        // A key nobody edited keeps its bytes and its length byte as the device holds them,
        // also bytes past its length and a length beyond the 32 the field shows.
        if (!acted(KeyField(n, kKeyPartText)))
            continue;
        // Clears the full key space first, so a shorter new key leaves no tail of the old one
        // behind its end.
        corva::setZero(outKeys, at + kKeyBytesAt, kKeyMaxBytes);
        const std::string_view text = std::string_view(key.key).substr(0, kKeyTextMaxLength);
        // Two digits make one byte, so an odd count has no complete last byte. This check also
        // guarantees that text[i + 1] exists in the loop below.
        if (text.size() % 2 != 0)
            return StringPrintf("Error: Key %d is not an even length.", entry);
        if (text.size() > 2 * kKeyMaxBytes)
            return StringPrintf("Error: Key %d is too large.", entry);
        for (size_t i = 0; i < text.size(); i += 2) {
            const auto high = HexDigit(text[i]);
            const auto low = HexDigit(text[i + 1]);
            if (!high || !low)
                return StringPrintf("Error: Key %d contains invalid character(s).\n%s", entry,
                              "Key must be a hexadecimal string.");
            // The pair at i lands in byte i / 2: for "3fa0" the digits 3 and 15 give 0x3F in byte
            // 0, and 10 and 0 give 0xA0 in byte 1.
            setU8(outKeys, at + kKeyBytesAt + i / 2, static_cast<uint8_t>(*high << 4 | *low));
        }
        // Written last, from the digits actually stored: 32 digits give a length of 16. An empty
        // text skips the loop and gives length 0, which clears the key.
        setU8(outKeys, at + kKeyLengthAt, static_cast<uint8_t>(text.size() / 2));
    }

    // A chosen key number must stand in at least one entry, as just stored; 0 is no key.
    // A number nobody typed is the device's own and stays unchecked.
    const auto known = [&outKeys](int64_t number) {
        // Searches the edited copy, not the caller's block, so a number just typed into an entry
        // is found and one just replaced is not.
        for (size_t n = 0; n < kNtpKeyCount; ++n)
            if (le16(outKeys, NtpKeyAt(n) + kKeyNumberAt) == number)
                return true;
        return false;
    };
    corva::ByteSpan ntp(outNtp);
    if (side == NtpAuthSide::Server) {
        StoreFlag(ntp, kServerClientKeyRequiredAt, form.clientRequest, acted(kAuthFieldClientRequest));
        StoreFlag(ntp, kServerBroadcastKeyRequiredAt, form.broadcast, acted(kAuthFieldBroadcast));
        if (acted(kAuthFieldBroadcastKey)) {
            const int64_t number = ReadTypedNumber(form.broadcastKey).value;
            // The search compares full numbers against 16-bit entries, so -1 or 65537 matches none
            // and is refused. Whatever gets past this line is therefore 0 or a number that fits
            // the cast below.
            if (number != 0 && !known(number))
                return std::string("Error: Broadcast/Multicast Key # not found in key entries");
            setLe16(ntp, kServerBroadcastKeyAt, static_cast<uint16_t>(number));
        }
        // The manycast box (byte 36) is never shown: the device's value stays.
    } else {
        StoreFlag(ntp, kClientBroadcastKeyRequiredAt, form.broadcast, acted(kAuthFieldBroadcast));
        // The manycast box and key number (bytes 312-314) are never shown: they stay as
        // the device holds them, unchecked.
        for (size_t s = 0; s < kNtpServerCount; ++s) {
            const size_t at = ClientServerAt(s);
            // The marks for the required boxes, like those for the key numbers, are numbered
            // consecutively by server, so adding s finds the right one.
            StoreFlag(ntp, at + kServerKeyRequiredAt, form.serverRequired[s], acted(kAuthFieldServerRequired + s));
            if (!acted(kAuthFieldServerKey + s))
                continue;
            const int64_t number = ReadTypedNumber(form.serverKey[s]).value;
            // Zero skips the search and is stored as no key for this server. Any other number is
            // looked up whether or not the server's required box is ticked.
            if (number != 0 && !known(number))
                return StringPrintf("Error: Server %d Key # not found in key entries", static_cast<int>(s + 1));
            setLe16(ntp, at + kServerKeyAt, static_cast<uint16_t>(number));
        }
    }
    keys = outKeys;
    // The copy was made from this same span, so the sizes match and the write stays inside the
    // caller's block.
    std::copy(outNtp.begin(), outNtp.end(), ntpBlock.begin());
    return std::nullopt;
}

std::string HexOfText(std::string_view text)
{
    // Cuts the source text before converting, so the result has at most twice kHexStringSourceMax
    // digits.
    text = text.substr(0, kHexStringSourceMax);
    // Viewing the characters as unsigned bytes matters above 0x7F: where char is signed, shifting
    // such a character would give a negative index into the digit table. "A1" becomes "4131", and
    // an empty text gives an empty result.
    return HexOfBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace reference
