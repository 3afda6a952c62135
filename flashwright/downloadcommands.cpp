/*
 * Builds the messages of a firmware download for two device platforms and sends them. A
 * device-level sender first copies what it needs of the device under the device's mutex
 * (Snapshot), then lays out a payload for that platform. Newer-platform messages go out through
 * CV_SendSecureCommand or, in clear, CV_SendCommand; first-platform ones go through CV_SendRequest
 * or through CV_SendDownloadCommand, which adds the programming header and sends one copy per
 * path. Records and blocks carry their own form, and a sender refuses one whose form does not fit
 * the device. A sender's result tells only whether something was sent, not whether the device
 * accepted it.
 */
#include "flashwright/downloadcommands.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "corvalink/debuglog.h"
#include "corvalink/device_constants.h"
#include "corvalink/interfaces.h"
#include "corvalink/netappliance.h"
#include "corvalink/packets.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/platform/udp_socket.h"
#include "corvalink/tzk1000.h"
#include "corvalink/usbports.h"

namespace {

constexpr const char kDeviceMutexFailure[] = "%s - failure to obtain device object mutex";
constexpr const char kInterfaceListFailure[] = "%s - unexpected failure to obtain global interface list mutex";

// Where the per-copy fields sit in the programming header.
constexpr size_t kHeaderAddress = 28;
constexpr size_t kHeaderNetmask = 32;
constexpr size_t kHeaderRoute = 41;

// The largest programming payload: one UDP datagram with its header.
constexpr size_t kMaxProgrammingPayload = 65507 - CV_PROGRAMMING_HEADER_LENGTH;

// ---- record layouts ----
constexpr size_t kNewerFamily = 4;
constexpr size_t kNewerProduct = 8;
constexpr size_t kNewerSerial = 12;
constexpr size_t kNewerProductFlag = 16;
constexpr size_t kNewerMacCount = 17;
constexpr size_t kNewerReserved = 18;
constexpr size_t kNewerReservedLength = 64;
// Follows the reserved area directly: 18 + 64 = 82. Address i then starts at 82 + 6 * i.
constexpr size_t kNewerMacs = 82;
constexpr size_t kFirstFamily = 0;
constexpr size_t kFirstProduct = 4;
constexpr size_t kFirstMac = 8;
constexpr size_t kFirstDisplayFlags = 14;
// The serial number and, in the block below, the checksum at 805 start at odd offsets, so these
// fields have to go through the byte-wise helpers and not through a cast to a 32-bit pointer.
constexpr size_t kFirstSerial = 15;

constexpr size_t kBlockNewerNumber = 4;
constexpr size_t kBlockNewerLength = 7;
constexpr size_t kBlockNewerData = 9;
// Data starts at 9 and the checksum at 777, which leaves 768 bytes for data. In the first
// platform's block the text runs from 4 up to the mark at 804, which leaves 800.
constexpr size_t kBlockNewerCrc = 777;
constexpr size_t kBlockFirstNumber = 0;
constexpr size_t kBlockFirstText = 4;
constexpr size_t kBlockFirstMark = 804;
constexpr size_t kBlockFirstCrc = 805;

// ---- payload layouts ----
constexpr size_t kPasswordField = 0;
// Bytes 0-3 hold the guard word and 4-11 stay zero, so the flags land at 12. On the first platform
// the 12-byte password field comes before them, which gives the same offset but the other byte
// order.
constexpr size_t kProgrammingFlagsNewer = 12;          // after guard and 8 zero bytes
constexpr size_t kProgrammingFlagsFirst = CV_PASSWORD_FIELD_SIZE;
constexpr size_t kBeginFields = 12;                    // both platforms
constexpr size_t kOptionsFieldNewer = 13;
constexpr size_t kOptionsFieldFirst = 8;
constexpr size_t kGuardPairSecond = 4;
constexpr size_t kConfigurationRecordFirst = 8;

// A payload on its way; wiped when it goes (some carry a password).
class Payload {
public:
    explicit Payload(size_t length) : bytes_(length, 0) {}
    ~Payload() { Wipe(); }
    // Not copyable, so that no second buffer with the same password comes into being behind the
    // sender's back.
    Payload(const Payload&) = delete;
    Payload& operator=(const Payload&) = delete;

    corva::ByteSpan Span() { return bytes_; }
    uint8_t* Data() { return bytes_.empty() ? nullptr : bytes_.data(); }
    const uint8_t* Data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
    size_t Size() const { return bytes_.size(); }
    void Wipe()
    {
        // OPENSSL_cleanse is used because a plain memset just before the buffer is freed may be
        // optimized away.
        if (!bytes_.empty())
            OPENSSL_cleanse(bytes_.data(), bytes_.size());
    }

private:
    std::vector<uint8_t> bytes_;
};

// What the device-level senders need of a device, copied out under its mutex.
struct Target {
    // Borrowed, not owned, and used after the device's mutex is released. CV_SendDownloadCommand
    // therefore looks it up in the interface list again before it touches it. Null means the
    // device has not been heard on an interface.
    CNetInterface* intf = nullptr;
    CV_Transport transport = 0;
    bool newer = false;
    uint32_t familyId = 0;
    uint32_t deviceId = 0;
    uint32_t shortId = 0;
};

// Copies the fields under one lock, so they belong together, and releases it on return: the
// senders call functions that take the device's mutex themselves. A negative result means that
// target must not be used, and the callers hand that code straight on to their own caller.
int Snapshot(const CNetAppliance* device, const char* caller, Target& target)
{
    if (!device) {
        Debug_Printf("%s - no device, nothing sent", caller);
        return CV_SEND_BAD_ARGUMENT;
    }
    corva::TimedLock lock(device->Mutex, kDeviceMutexWaitMs, kDeviceMutexFailure, caller);
    if (!lock)
        return CV_SEND_NO_DEVICE_MUTEX;
    target.intf = device->Interface;
    target.transport = device->Transport;
    target.newer = device->IsTarnholm();
    target.familyId = device->FamilyId;
    target.deviceId = device->DeviceId;
    target.shortId = device->ShortId;
    return CV_SEND_OK;
}

int WrongPlatform(const CNetAppliance* device, const char* caller, bool newer)
{
    Debug_Printf("%s - device %s is %s device, the message does not exist there; nothing sent", caller,
                 device->GetDeviceIdText().c_str(), newer ? "a newer-platform" : "a first-platform");
    return CV_SEND_BAD_ARGUMENT;
}

int WrongForm(const CNetAppliance* device, const char* caller, const char* what)
{
    Debug_Printf("%s - %s is laid out for the other platform than device %s; nothing sent", caller, what,
                 device->GetDeviceIdText().c_str());
    return CV_SEND_BAD_ARGUMENT;
}

// Bytes 0-3 of a newer-platform download payload: the guard word, most significant
// byte first.
void PutGuardWord(corva::ByteSpan payload)
{
    corva::setBe32(payload, 0, corva::CmdGuardWord());
}

// The first platform's password field: at most 11 characters, zero-padded to 12 bytes.
// False for a longer text, which the field cannot carry: sending a cut-down password
// could open a device to a wrong one, and sending none would look like a refusal.
bool PutPassword(corva::ByteSpan payload, const char* password, const char* caller)
{
    // The count stops at 12, so an overlong or unterminated text is not read any further. A length
    // of 11 passes and 12 is refused, whatever follows. A null password counts as an empty one and
    // leaves the field zero.
    const size_t length = password ? ::strnlen(password, CV_PASSWORD_FIELD_SIZE) : 0;
    if (length >= CV_PASSWORD_FIELD_SIZE) {
        Debug_Printf("%s - password longer than %u characters, nothing sent", caller,
                     static_cast<unsigned>(CV_PASSWORD_FIELD_SIZE - 1));
        return false;
    }
    corva::setText(payload, kPasswordField, CV_PASSWORD_FIELD_SIZE, std::string_view(password ? password : "", length));
    return true;
}

// Fills the 17-byte option field at `at`: a random byte, the tag, the options, then
// scrambles it. False (field zero) when the random generator failed.
bool PutOptionField(corva::ByteSpan payload, size_t at, const DownloadOptions& options, uint32_t key,
                    const char* caller)
{
    // Built in a local array and copied into the payload only when complete, so a failure of the
    // random generator leaves the payload's field untouched.
    std::array<uint8_t, CV_OPTION_FIELD_SIZE> field{};
    if (RAND_bytes_ex(CV_RandomLibContext, field.data(), 1, 0) != 1) {
        Debug_Printf("%s - no random byte for the option field, nothing sent", caller);
        return false;
    }
    corva::setLe32(field, CV_OPTION_FIELD_TAG, corva::OptionsTag());
    corva::setBytes(field, CV_OPTION_FIELD_OPTIONS, options.Bytes().data(), DownloadOptions::kSize);
    // Must come after the tag and the options are in place, since each scrambled byte feeds the
    // mask of the bytes behind it. Byte 0, the random one, stays readable because the receiver
    // needs it to start the same sequence.
    ScrambleField(field, key);
    corva::setBytes(payload, at, field.data(), field.size());
    OPENSSL_cleanse(field.data(), field.size());
    return true;
}

// The newer-platform senders: encrypted, or in clear through CV_SendCommand.
int SendNewerEncrypted(const Target& t, const CNetAppliance* device, uint16_t command, const Payload& payload)
{
    return CV_SendSecureCommand(t.intf, t.transport, device, command, payload.Data(), payload.Size());
}
int SendNewerPlain(const Target& t, const CNetAppliance* device, uint16_t command, const Payload* payload)
{
    return CV_SendCommand(t.intf, t.transport, device, command, payload ? payload->Data() : nullptr,
                          payload ? payload->Size() : 0, nullptr);
}
// The first platform: a programming packet with the device's family and device id.
int SendProgramming(const Target& t, const CNetAppliance* device, uint16_t port, uint16_t command,
                    const uint8_t* payload, size_t length)
{
    return CV_SendDownloadCommand(t.intf, t.transport, device, port, command, t.familyId, t.deviceId, payload,
                                  length);
}
// Takes a null payload for the commands that consist of the programming header alone, such as
// pending and abort.
int SendProgramming(const Target& t, const CNetAppliance* device, uint16_t port, uint16_t command,
                    const Payload* payload)
{
    return SendProgramming(t, device, port, command, payload ? payload->Data() : nullptr,
                           payload ? payload->Size() : 0);
}
// The first platform's standard requests (codes 9 and 14): family id 0, device id 0,
// scrambled on the network as every standard request.
int SendStandard(const Target& t, const CNetAppliance* device, uint16_t command, const Payload& payload)
{
    return CV_SendRequest(t.intf, t.transport, device, CV_StandardMagic.word1, CV_StandardMagic.word2, command, 0,
                          0, payload.Data(), payload.Size());
}

// Hands one copy to the test hook, or to the interface.
int Transmit(const CV_OutgoingCopy& copy)
{
    // The hook replaces the network completely: its return value is judged like an interface's, so
    // a negative number makes the copy count as not sent.
    if (CV_SendCopyInterceptor)
        return CV_SendCopyInterceptor(copy);
    CNetInterface& intf = *copy.intf;
    const uint8_t* bytes = copy.bytes.data();
    const size_t length = copy.bytes.size();
    switch (copy.path) {
    case CV_PATH_UNICAST:
        return intf.SendToPort(bytes, length, false, copy.destination, copy.port);
    case CV_PATH_BROADCAST:
        return intf.SendToPort(bytes, length, true, copy.destination, copy.port);
    case CV_PATH_MULTICAST:
        return intf.SendOn(CV_SOCKET_V1_MULTICAST2, bytes, length, copy.destination, copy.port);
    case CV_PATH_FRAME:
        // SendPkt_USB reports success as 0, while the caller looks for a result of 0 or more, as
        // the socket paths give. Success is turned into the byte count and everything else into
        // -1, so that a positive error code cannot pass for a sent copy.
        return SendPkt_USB(intf, bytes, length) == 0 ? static_cast<int>(length) : -1;
    }
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------------
// ProvisioningRecord

ProvisioningRecord::ProvisioningRecord(DownloadForm form)
    : form_(form), bytes_(form == DownloadForm::Newer ? kNewerSize : kFirstSize, 0)
{
}

// Takes a raw image of exactly this form's size; any other size is refused and the record stays as
// it was. The contents are not checked, so MacCount may afterwards report more addresses than the
// record has room for.
bool ProvisioningRecord::Assign(corva::ConstByteSpan bytes)
{
    if (bytes.size() != bytes_.size())
        return false;
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
    return true;
}

// The two forms differ in both place and byte order: the id 0x01020304 is stored as 01 02 03 04
// from byte 4 in the newer form and as 04 03 02 01 from byte 0 in the first form.
uint32_t ProvisioningRecord::FamilyId() const
{
    return form_ == DownloadForm::Newer ? corva::be32(bytes_, kNewerFamily) : corva::le32(bytes_, kFirstFamily);
}

void ProvisioningRecord::SetFamilyId(uint32_t familyId)
{
    if (form_ == DownloadForm::Newer)
        corva::setBe32(bytes_, kNewerFamily, familyId);
    else
        corva::setLe32(bytes_, kFirstFamily, familyId);
}

uint32_t ProvisioningRecord::ProductId() const
{
    return form_ == DownloadForm::Newer ? corva::be32(bytes_, kNewerProduct) : corva::le32(bytes_, kFirstProduct);
}

void ProvisioningRecord::SetProductId(uint32_t productId)
{
    if (form_ == DownloadForm::Newer)
        corva::setBe32(bytes_, kNewerProduct, productId);
    else
        corva::setLe32(bytes_, kFirstProduct, productId);
}

// The newer form keeps the serial number in host order, which is least significant
// byte first on every machine the program runs on.
uint32_t ProvisioningRecord::SerialNumber() const
{
    return corva::le32(bytes_, form_ == DownloadForm::Newer ? kNewerSerial : kFirstSerial);
}

void ProvisioningRecord::SetSerialNumber(uint32_t serialNumber)
{
    corva::setLe32(bytes_, form_ == DownloadForm::Newer ? kNewerSerial : kFirstSerial, serialNumber);
}

uint8_t ProvisioningRecord::ProductFlag() const
{
    return form_ == DownloadForm::Newer ? corva::u8(bytes_, kNewerProductFlag) : 0;
}

bool ProvisioningRecord::SetProductFlag(uint8_t flag)
{
    return form_ == DownloadForm::Newer && corva::setU8(bytes_, kNewerProductFlag, flag);
}

uint8_t ProvisioningRecord::MacCount() const
{
    return form_ == DownloadForm::Newer ? corva::u8(bytes_, kNewerMacCount) : 0;
}

// Replaces the whole list, for the newer form only. A refused call changes nothing, because both
// checks come before the first write.
bool ProvisioningRecord::SetMacAddresses(std::span<const corva::MacAddress> macs)
{
    if (form_ != DownloadForm::Newer || macs.size() > kNewerMacCapacity)
        return false;
    // All slots are cleared first, so a shorter list leaves no address of an earlier one behind.
    // With two addresses, bytes 82-87 and 88-93 are filled, the remaining slots are zero and the
    // count byte becomes 2.
    corva::setZero(bytes_, kNewerMacs, kNewerMacCapacity * 6);
    for (size_t i = 0; i < macs.size(); ++i)
        corva::setMac(bytes_, kNewerMacs + 6 * i, macs[i]);
    corva::setU8(bytes_, kNewerMacCount, static_cast<uint8_t>(macs.size()));
    return true;
}

// The index is checked against the room in the record, not against MacCount, so a slot past the
// count gives its stored bytes, which are zero after SetMacAddresses. The first form has a single
// address, at index 0.
corva::MacAddress ProvisioningRecord::MacAddressAt(size_t index) const
{
    if (form_ == DownloadForm::Newer)
        return index < kNewerMacCapacity ? corva::mac(bytes_, kNewerMacs + 6 * index) : corva::MacAddress{};
    return index == 0 ? corva::mac(bytes_, kFirstMac) : corva::MacAddress{};
}

bool ProvisioningRecord::SetMacAddress(const corva::MacAddress& mac)
{
    return form_ == DownloadForm::First && corva::setMac(bytes_, kFirstMac, mac);
}

uint8_t ProvisioningRecord::DisplayFlags() const
{
    return form_ == DownloadForm::First ? corva::u8(bytes_, kFirstDisplayFlags) : 0;
}

bool ProvisioningRecord::SetDisplayFlags(uint8_t flags)
{
    return form_ == DownloadForm::First && corva::setU8(bytes_, kFirstDisplayFlags, flags);
}

// ---------------------------------------------------------------------------------
// DownloadBlock

DownloadBlock::DownloadBlock(DownloadForm form)
    : form_(form), bytes_(form == DownloadForm::Newer ? kNewerSize : kFirstSize, 0)
{
}

void DownloadBlock::Clear()
{
    std::fill(bytes_.begin(), bytes_.end(), 0);
}

// The newer form has only 16 bits for the number. 65535 is stored as FF FF; 65536 is refused and
// the old number stays, since cutting it down would make it block 0.
bool DownloadBlock::SetBlockNumber(uint32_t number)
{
    if (form_ == DownloadForm::First)
        return corva::setLe32(bytes_, kBlockFirstNumber, number);
    if (number > 0xFFFF)
        return false;
    return corva::setBe16(bytes_, kBlockNewerNumber, static_cast<uint16_t>(number));
}

uint32_t DownloadBlock::BlockNumber() const
{
    return form_ == DownloadForm::First ? corva::le32(bytes_, kBlockFirstNumber)
                                        : corva::be16(bytes_, kBlockNewerNumber);
}

// Fills the data and its length but leaves the checksum alone, so SetCrc has to follow each change
// of the data. A null pointer is accepted with length 0 only, which empties the block.
bool DownloadBlock::SetData(const uint8_t* data, size_t length)
{
    if (form_ != DownloadForm::Newer || length > kNewerDataCapacity || (length && !data))
        return false;
    // A short block, typically the last of an image, is padded with zeros and keeps nothing of the
    // block before it. For 300 bytes the length field then reads 01 2C.
    corva::setZero(bytes_, kBlockNewerData, kNewerDataCapacity);
    corva::setBytes(bytes_, kBlockNewerData, data, length);
    corva::setBe16(bytes_, kBlockNewerLength, static_cast<uint16_t>(length));
    return true;
}

uint16_t DownloadBlock::DataLength() const
{
    return form_ == DownloadForm::Newer ? corva::be16(bytes_, kBlockNewerLength) : 0;
}

corva::ConstByteSpan DownloadBlock::Data() const
{
    if (form_ != DownloadForm::Newer)
        return {};
    // The length is read from the block's own bytes, which can also be written through Bytes(), so
    // it is capped to keep the span inside the data area.
    const size_t length = std::min<size_t>(DataLength(), kNewerDataCapacity);
    return corva::subBytes(bytes_, kBlockNewerData, length);
}

// Zero in a fresh newer-form block: CV_SendDownloadBlock writes the word just before sending. The
// first form keeps its block number in these bytes, hence the fixed 0.
uint32_t DownloadBlock::GuardWord() const
{
    return form_ == DownloadForm::Newer ? corva::be32(bytes_, 0) : 0;
}

bool DownloadBlock::SetText(std::string_view text)
{
    if (form_ != DownloadForm::First || text.size() > kFirstTextCapacity)
        return false;
    corva::setText(bytes_, kBlockFirstText, kFirstTextCapacity, text);
    // Set with each accepted text, an empty one included; Clear puts it back to 0.
    corva::setU8(bytes_, kBlockFirstMark, 1);
    return true;
}

std::string DownloadBlock::Text() const
{
    return form_ == DownloadForm::First ? corva::text(bytes_, kBlockFirstText, kFirstTextCapacity) : std::string();
}

// The bytes the caller must compute the checksum over before SetCrc. In the newer form these are
// just the bytes in use, without padding, so SetData comes first. In the first form the length is
// fixed, whatever the length of the text, and depends on whether the block goes over a USB port.
// Number, mark and checksum itself lie outside the range in both forms.
corva::ConstByteSpan DownloadBlock::CrcRange(bool overUsbPort) const
{
    if (form_ == DownloadForm::Newer)
        return Data();
    return corva::subBytes(bytes_, kBlockFirstText, overUsbPort ? kFirstUsbCrcLength : kFirstTextCapacity);
}

void DownloadBlock::SetCrc(uint32_t crc)
{
    if (form_ == DownloadForm::Newer)
        corva::setBe32(bytes_, kBlockNewerCrc, crc);
    else
        corva::setLe32(bytes_, kBlockFirstCrc, crc);
}

uint32_t DownloadBlock::Crc() const
{
    return form_ == DownloadForm::Newer ? corva::be32(bytes_, kBlockNewerCrc) : corva::le32(bytes_, kBlockFirstCrc);
}

// ---------------------------------------------------------------------------------
// ScrambleField

void ScrambleField(std::span<uint8_t, CV_OPTION_FIELD_SIZE> field, uint32_t key)
{
    const uint32_t multiplier = corva::FieldScramblerMultiplier();
    const corva::FieldScramblerAddends& addends = corva::FieldScramblerAddendTable();
    // The start value mixes the random byte with the key, so equal options give different fields.
    // With a first byte of 0x10 and the key 0x1234, s is 0x1244 and byte 1 is XORed with 0x12,
    // bits 8-15 of s.
    uint32_t s = field[0] + key;
    for (size_t i = 1; i < CV_OPTION_FIELD_SIZE; ++i) {
        field[i] = static_cast<uint8_t>(field[i] ^ ((s >> 8) & 0xFF));
        // The byte added is the scrambled one, which the receiver also has, so both sides step
        // through the same values of s. All arithmetic wraps at 32 bits. The step after the last
        // byte is left out: nothing would use it, and the 16 masked bytes need just 15 addends,
        // indexes 0 to 14.
        if (i < CV_OPTION_FIELD_SIZE - 1)
            s = (s + field[i]) * multiplier + addends[i - 1];
    }
}

// ---------------------------------------------------------------------------------
// CV_SendDownloadCommand

int CV_SendDownloadCommand(CNetInterface* intf, CV_Transport transport, const CNetAppliance* device, uint16_t port,
                           uint16_t command, uint32_t familyId, uint32_t deviceId, const uint8_t* payload,
                           size_t length)
{
    static const char* const kCaller = "CV_SendDownloadCommand";
    if (!device) {
        Debug_Printf("%s - no device, nothing sent", kCaller);
        return CV_SEND_BAD_ARGUMENT;
    }
    if (length > 0 && !payload) {
        Debug_Printf("%s - payload of %u bytes without data, nothing sent", kCaller, static_cast<unsigned>(length));
        return CV_SEND_BAD_ARGUMENT;
    }
    // A UDP datagram over IPv4 holds at most 65535 - 20 - 8 = 65507 bytes, and the programming
    // header takes its part of that. The check also comes before the packet buffer is allocated.
    if (length > kMaxProgrammingPayload) {
        Debug_Printf("%s - payload of %u bytes is too long, nothing sent", kCaller, static_cast<unsigned>(length));
        return CV_SEND_BAD_ARGUMENT;
    }
    // A missing interface gets another code than the argument errors above: the call is well
    // formed, there is just no way to reach the device yet.
    if (!intf) {
        Debug_Printf("%s - device %s has not been heard on any interface, nothing sent", kCaller,
                     device->GetDeviceIdText().c_str());
        return CV_SEND_NOTHING_SENT;
    }

    CV_ProgrammingHeader header;
    header.command = command;
    header.familyId = familyId;
    header.deviceId = deviceId;
    uint32_t deviceAddress = 0;
    {
        // The braces end this lock before the interface list's mutex is requested below, so this
        // function never holds both at once and cannot deadlock with code that takes them in the
        // opposite order.
        corva::TimedLock lock(device->Mutex, kDeviceMutexWaitMs, kDeviceMutexFailure, kCaller);
        if (!lock)
            return CV_SEND_NO_DEVICE_MUTEX;
        deviceAddress = device->IpAddress;
        std::memcpy(header.mac.data(), device->GetMacAddress(), header.mac.size());
        // Only this device class has a serial number to give; for other devices the header keeps
        // its default.
        if (const auto* tzk = dynamic_cast<const CTzk1000NetAppliance*>(device))
            header.serialNumber = tzk->SerialNumber;
    }
    header.deviceAddress = deviceAddress;

    std::vector<uint8_t> packet(CV_PROGRAMMING_HEADER_LENGTH + length, 0);
    CV_WriteProgrammingHeader(header, packet);
    if (length)
        std::copy(payload, payload + length, packet.begin() + CV_PROGRAMMING_HEADER_LENGTH);

    // Port records are closed under this mutex by the device-change handling, and the
    // interface must still be a record of the list.
    corva::TimedLock listLock(CV_InterfaceListMutex, CV_INTERFACE_LIST_WAIT_MS, kInterfaceListFailure, kCaller);
    // The list lock is held until the function returns, so all copies, those given to the test
    // hook too, are sent under it. If it cannot be had in time, no copy has gone out yet.
    if (!listLock)
        return CV_SEND_NO_INTERFACE_LIST;
    if (!CV_IsListedInterface(intf)) {
        Debug_Printf("%s - interface is not in the interface list, nothing sent", kCaller);
        return CV_SEND_NOTHING_SENT;
    }

    // One successful copy is enough for CV_SEND_OK, since the paths are alternatives towards the
    // same device. The number tried serves the log, where 0 shows that no path was open at all.
    int tried = 0;
    int sent = 0;
    const auto sendCopy = [&](CV_SendPath path, uint32_t destination, uint32_t headerAddress, uint32_t headerNetmask,
                          uint8_t route) {
        // Each path works on its own copy of the packet, because address, netmask and route in the
        // header differ from path to path while the rest is the same.
        std::vector<uint8_t> bytes = packet;
        corva::setBe32(bytes, kHeaderAddress, headerAddress);
        corva::setBe32(bytes, kHeaderNetmask, headerNetmask);
        corva::setU8(bytes, kHeaderRoute, route);
        CV_OutgoingCopy c;
        c.intf = intf;
        c.path = path;
        c.destination = destination;
        c.port = path == CV_PATH_FRAME ? 0 : port;
        c.bytes = bytes;
        ++tried;
        if (Transmit(c) >= 0)
            ++sent;
    };

    // A USB interface takes one frame without port or addresses, and only if the transport
    // includes ports. The network paths below are not tried for it, even if their bits are set.
    if (intf->isUSB) {
        if ((transport & CV_TRANSPORT_PORT) && intf->up) {
            Debug_Print(5, "%s - sending download command %u over USB", kCaller, static_cast<unsigned>(command));
            sendCopy(CV_PATH_FRAME, 0, 0, 0, CV_ROUTE_USB);
        }
    } else if (!intf->isSerial && intf->up) {
        // A network interface. A port is needed on every path, an address on the unicast one.
        const bool anyNetworkPath =
            transport & (CV_TRANSPORT_MULTICAST | CV_TRANSPORT_BROADCAST | CV_TRANSPORT_UNICAST);
        // Checked before the first copy, so a missing port never leaves a command half sent. A
        // transport without a network path gets past this and ends as nothing sent.
        if (anyNetworkPath && port == 0) {
            Debug_Printf("%s - no port for download command %u to %s, nothing sent", kCaller,
                         static_cast<unsigned>(command), device->GetDeviceIdText().c_str());
            return CV_SEND_BAD_ARGUMENT;
        }
        if (transport & CV_TRANSPORT_MULTICAST)
            sendCopy(CV_PATH_MULTICAST, CV_GROUP_PROGRAMMING_SEND, CV_PROGRAMMING_MULTICAST_HEADER_ADDRESS,
                 CV_MULTICAST_HEADER_NETMASK, CV_ROUTE_MULTICAST);
        // The datagram goes to the limited broadcast address, but the header carries the
        // interface's own address and netmask, as it does for unicast.
        if (transport & CV_TRANSPORT_BROADCAST)
            sendCopy(CV_PATH_BROADCAST, corva::kLimitedBroadcast, intf->address, intf->netmask,
                 CV_ROUTE_SUBNET_BROADCAST);
        if (transport & CV_TRANSPORT_UNICAST) {
            // A device without an address loses only this copy; a multicast or broadcast copy may
            // still reach it.
            if (deviceAddress != 0)
                sendCopy(CV_PATH_UNICAST, deviceAddress, intf->address, intf->netmask, CV_ROUTE_UNICAST);
            else
                Debug_Printf("%s - device %s has no address, no unicast copy", kCaller,
                             device->GetDeviceIdText().c_str());
        }
    }
    // The true serial port carries no programming packet.

    if (sent > 0)
        return CV_SEND_OK;
    Debug_Print(5, "%s - download command %u went out on no path (%d tried)", kCaller, static_cast<unsigned>(command),
                tried);
    return CV_SEND_NOTHING_SENT;
}

// ---------------------------------------------------------------------------------
// The device-level senders

int CV_SendProgrammingCommand(const CNetAppliance* device, const char* password, uint32_t programmingFlags)
{
    static const char* const kCaller = "CV_SendProgrammingCommand";
    Target t;
    if (const int rc = Snapshot(device, kCaller, t); rc < 0)
        return rc;
    Payload payload(CV_PROGRAMMING_COMMAND_LENGTH);
    // The password is not used on this branch. The flags value 1 is sent as 00 00 00 01 here and
    // as 01 00 00 00 to a first-platform device below.
    if (t.newer) {
        PutGuardWord(payload.Span());
        corva::setBe32(payload.Span(), kProgrammingFlagsNewer, programmingFlags);
        return SendNewerEncrypted(t, device, CMD_PROGRAMMING, payload);
    }
    if (!PutPassword(payload.Span(), password, kCaller))
        return CV_SEND_BAD_ARGUMENT;
    corva::setLe32(payload.Span(), kProgrammingFlagsFirst, programmingFlags);
    return SendStandard(t, device, CMD_PROGRAMMING, payload);
}

// Shares its command code with CV_SendProgrammingCommand, but goes in clear, and its payload is
// zero except for the mark in the last byte.
int CV_SendDownloadCompletedAck(const CNetAppliance* device)
{
    static const char* const kCaller = "CV_SendDownloadCompletedAck";
    Target t;
    if (const int rc = Snapshot(device, kCaller, t); rc < 0)
        return rc;
    if (!t.newer)
        return WrongPlatform(device, kCaller, false);
    Payload payload(CV_DOWNLOAD_COMPLETED_ACK_LENGTH);
    corva::setU8(payload.Span(), CV_DOWNLOAD_COMPLETED_ACK_LENGTH - 1, CV_DOWNLOAD_COMPLETED_ACK_MARK);
    return SendNewerPlain(t, device, CMD_PROGRAMMING, &payload);
}

int CV_SendPasswordTest(const CNetAppliance* device, const char* password)
{
    static const char* const kCaller = "CV_SendPasswordTest";
    Target t;
    if (const int rc = Snapshot(device, kCaller, t); rc < 0)
        return rc;
    if (t.newer)
        return WrongPlatform(device, kCaller, true);
    Payload payload(CV_PASSWORD_TEST_LENGTH);
    if (!PutPassword(payload.Span(), password, kCaller))
        return CV_SEND_BAD_ARGUMENT;
    return SendStandard(t, device, CMD_PASSWORD_TEST, payload);
}

// On the newer platform both port and frameworkFlag are ignored and the payload is all zero. On
// the first platform byte 0 carries the flag.
int CV_SendDownloadEnd(const CNetAppliance* device, uint16_t port, bool frameworkFlag)
{
    static const char* const kCaller = "CV_SendDownloadEnd";
    Target t;
    if (const int rc = Snapshot(device, kCaller, t); rc < 0)
        return rc;
    Payload payload(CV_DOWNLOAD_END_LENGTH);
    if (t.newer)
        return SendNewerPlain(t, device, CMD_DOWNLOAD_END, &payload);
    corva::setU8(payload.Span(), 0, frameworkFlag ? 1 : 0);
    return SendProgramming(t, device, port, CMD_DOWNLOAD_END, &payload);
}

int CV_SendBeginDownload(const CNetAppliance* device, uint16_t port, uint16_t moduleFamilyId,
                         uint16_t moduleProductId, uint32_t imageSize, uint32_t imageCrc)
{
    static const char* const kCaller = "CV_SendBeginDownload";
    Target t;
    if (const int rc = Snapshot(device, kCaller, t); rc < 0)
        return rc;
    Payload payload(CV_BEGIN_DOWNLOAD_LENGTH);
    corva::ByteSpan p = payload.Span();
    if (t.newer) {
        PutGuardWord(p);
        // Family, product, size and checksum occupy bytes 12-23 on both platforms, in opposite
        // byte order. An image size of 65536 is 00 01 00 00 here and 00 00 01 00 in the first
        // platform's payload, whose bytes 0-11 stay zero.
        corva::setBe16(p, kBeginFields, moduleFamilyId);
        corva::setBe16(p, kBeginFields + 2, moduleProductId);
        corva::setBe32(p, kBeginFields + 4, imageSize);
        corva::setBe32(p, kBeginFields + 8, imageCrc);
        return SendNewerEncrypted(t, device, CMD_BEGIN_DOWNLOAD, payload);
    }
    corva::setLe16(p, kBeginFields, moduleFamilyId);
    corva::setLe16(p, kBeginFields + 2, moduleProductId);
    corva::setLe32(p, kBeginFields + 4, imageSize);
    corva::setLe32(p, kBeginFields + 8, imageCrc);
    return SendProgramming(t, device, port, CMD_BEGIN_DOWNLOAD, &payload);
}

// Number, data or text, and checksum must be set before the call; none of them is filled in or
// checked here.
int CV_SendDownloadBlock(const CNetAppliance* device, uint16_t port, DownloadBlock& block)
{
    static const char* const kCaller = "CV_SendDownloadBlock";
    Target t;
    if (const int rc = Snapshot(device, kCaller, t); rc < 0)
        return rc;
    if ((block.Form() == DownloadForm::Newer) != t.newer)
        return WrongForm(device, kCaller, "the block");
    if (t.newer) {
        // Written into the caller's own block, which is why it is not const. It must not happen
        // for the first form, where bytes 0-3 are the block number.
        PutGuardWord(block.Bytes());
        return CV_SendSecureCommand(t.intf, t.transport, device, CMD_DOWNLOAD_BLOCK, block.Bytes().data(),
                                    block.Size());
    }
    return SendProgramming(t, device, port, CMD_DOWNLOAD_BLOCK, block.Bytes().data(), block.Size());
}

// Sends the same bytes as CV_SendDownloadBlock under another command code, so the caller passes
// the block unchanged.
int CV_SendRepeatBlock(const CNetAppliance* device, uint16_t port, const DownloadBlock& block)
{
    static const char* const kCaller = "CV_SendRepeatBlock";
    Target t;
    if (const int rc = Snapshot(device, kCaller, t); rc < 0)
        return rc;
    if (t.newer)
        return WrongPlatform(device, kCaller, true);
    if (block.Form() != DownloadForm::First)
        return WrongForm(device, kCaller, "the block");
    return SendProgramming(t, device, port, CMD_DOWNLOAD_REPEAT_BLOCK, block.Bytes().data(), block.Size());
}

int CV_SendDownloadPending(const CNetAppliance* device, uint16_t port)
{
    static const char* const kCaller = "CV_SendDownloadPending";
    Target t;
    if (const int rc = Snapshot(device, kCaller, t); rc < 0)
        return rc;
    if (t.newer)
        return WrongPlatform(device, kCaller, true);
    return SendProgramming(t, device, port, CMD_DOWNLOAD_PENDING, nullptr);
}

int CV_SendDownloadAbort(const CNetAppliance* device, uint16_t port)
{
    static const char* const kCaller = "CV_SendDownloadAbort";
    Target t;
    if (const int rc = Snapshot(device, kCaller, t); rc < 0)
        return rc;
    if (t.newer)
        return SendNewerPlain(t, device, CMD_DOWNLOAD_ABORT, nullptr);
    return SendProgramming(t, device, port, CMD_DOWNLOAD_ABORT, nullptr);
}

// A null record is allowed and sends a payload of the usual length: on the newer platform just the
// guard word and zeros, on the first platform nothing but zeros, without the guard pair.
int CV_SendDownloadConfiguration(const CNetAppliance* device, uint16_t port, const ProvisioningRecord* record)
{
    static const char* const kCaller = "CV_SendDownloadConfiguration";
    Target t;
    if (const int rc = Snapshot(device, kCaller, t); rc < 0)
        return rc;
    if (record && (record->Form() == DownloadForm::Newer) != t.newer)
        return WrongForm(device, kCaller, "the provisioning record");

    if (t.newer) {
        Payload payload(CV_DOWNLOAD_CONFIGURATION_NEWER_LENGTH);
        corva::ByteSpan p = payload.Span();
        PutGuardWord(p);
        if (record) {
            const corva::ConstByteSpan r = record->Bytes();
            // The ids travel least significant byte first: the record's bytes reversed.
            corva::setLe32(p, kNewerFamily, corva::be32(r, kNewerFamily));
            corva::setLe32(p, kNewerProduct, corva::be32(r, kNewerProduct));
            // The serial number is turned round as well, the other way: 0x01020304 lies in the
            // record as 04 03 02 01 and travels as 01 02 03 04. Copying the record as one piece
            // would therefore send all three numbers wrongly.
            corva::setBe32(p, kNewerSerial, record->SerialNumber());
            corva::setU8(p, kNewerProductFlag, corva::u8(r, kNewerProductFlag));
            corva::setU8(p, kNewerMacCount, corva::u8(r, kNewerMacCount));
            // The record's reserved bytes are not passed on, even if Assign filled them.
            corva::setZero(p, kNewerReserved, kNewerReservedLength);
            corva::setBytes(p, kNewerMacs, r.data() + kNewerMacs, ProvisioningRecord::kNewerSize - kNewerMacs);
        }
        return SendNewerEncrypted(t, device, CMD_DOWNLOAD_CONFIGURATION, payload);
    }

    Payload payload(CV_DOWNLOAD_CONFIGURATION_FIRST_LENGTH);
    if (record) {
        corva::ByteSpan p = payload.Span();
        const corva::GuardPair& guard = corva::ConfigurationGuardPair();
        corva::setLe32(p, 0, guard[0]);
        corva::setLe32(p, kGuardPairSecond, guard[1]);
        corva::setBytes(p, kConfigurationRecordFirst, record->Bytes().data(), ProvisioningRecord::kFirstSize);
    }
    return SendProgramming(t, device, port, CMD_DOWNLOAD_CONFIGURATION, &payload);
}

int CV_SendDownloadOptions(const CNetAppliance* device, uint16_t port, const DownloadOptions* options)
{
    static const char* const kCaller = "CV_SendDownloadOptions";
    Target t;
    if (const int rc = Snapshot(device, kCaller, t); rc < 0)
        return rc;

    if (t.newer) {
        Payload payload(CV_DOWNLOAD_OPTIONS_NEWER_LENGTH);
        PutGuardWord(payload.Span());
        // The device's ShortId is the scrambling key, so the field is made for one device and has
        // to be built anew for the next. Without options the 17 bytes from 13 to 29 stay zero and
        // are not scrambled.
        if (options && !PutOptionField(payload.Span(), kOptionsFieldNewer, *options, t.shortId, kCaller))
            return CV_SEND_CRYPTO_FAILED;
        return SendNewerEncrypted(t, device, CMD_DOWNLOAD_OPTIONS, payload);
    }

    Payload payload(CV_DOWNLOAD_OPTIONS_FIRST_LENGTH);
    corva::ByteSpan p = payload.Span();
    const corva::GuardPair& guard = corva::OptionsGuardPair();
    // Unlike in the configuration message, the guard pair is written even when there are no
    // options. It fills bytes 0-7, and the option field follows directly at 8.
    corva::setLe32(p, 0, guard[0]);
    corva::setLe32(p, kGuardPairSecond, guard[1]);
    if (options && !PutOptionField(p, kOptionsFieldFirst, *options, t.shortId, kCaller))
        return CV_SEND_CRYPTO_FAILED;
    return SendProgramming(t, device, port, CMD_DOWNLOAD_OPTIONS, &payload);
}
