// The program's side of the download protocol: every message Flashwright sends to a
// device while it provisions or reprograms it, the sender of the programming packet
// kind, and the records the production dialog and the update state machines hand to
// the senders.
//
// A first-platform device is addressed with programming packets (the 52-byte
// programming header, never scrambled) and, for the programming command and the
// password test, with standard requests; a newer-platform device (IsTarnholm) with
// newer-platform requests, encrypted with its key unless a message says otherwise.
// Every device-level sender takes the interface on which the device was last heard and
// its TransportKind from the device object; the fields it needs are copied out under
// the device's mutex (1000 ms), which is released before anything is sent.
//
// Newer-platform payloads write the guard word (corva::CmdGuardWord) most significant
// byte first, and their numbers in network order; first-platform payloads write their
// numbers least significant byte first.
//
// Results: 0 when at least one copy went out; otherwise a negative CV_SEND_... code
// (senders.h) and nothing was sent: CV_SEND_BAD_ARGUMENT for a missing device, a record
// of the other platform's form, a message the device's platform does not have, a
// password longer than its field, a payload too long or a packet without a port;
// CV_SEND_NO_DEVICE_MUTEX; CV_SEND_NO_INTERFACE_LIST; CV_SEND_NO_KEY;
// CV_SEND_CRYPTO_FAILED when the random generator or the cipher failed;
// CV_SEND_NOTHING_SENT when no path was asked for, usable or successful. No reply is
// awaited here: the state machines arm their events before they send.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvalink/bytefields.h"
#include "corvalink/download.h"
#include "corvalink/senders.h"

class CNetAppliance;
class CNetInterface;

// Codes of the messages the program sends (the device's requests are in download.h).
enum : uint16_t {
    // The programming command; on the newer platform also the download-completed
    // acknowledgement (its plain form).
    CMD_PROGRAMMING = 9,
    CMD_PASSWORD_TEST = 14,             // first platform
    CMD_DOWNLOAD_END = 90,              // end of module
    CMD_BEGIN_DOWNLOAD = 91,
    CMD_DOWNLOAD_REPEAT_BLOCK = 92,     // first platform
    CMD_DOWNLOAD_BLOCK = 93,
    CMD_DOWNLOAD_PENDING = 94,          // first platform, to the download announce port
    CMD_DOWNLOAD_ABORT = 95,
    CMD_DOWNLOAD_CONFIGURATION = 96,
    CMD_DOWNLOAD_OPTIONS = 97,
};

// Payload lengths.
constexpr size_t CV_PROGRAMMING_COMMAND_LENGTH = 16;
constexpr size_t CV_DOWNLOAD_COMPLETED_ACK_LENGTH = 16;
constexpr uint8_t CV_DOWNLOAD_COMPLETED_ACK_MARK = 0x40;  // the acknowledgement's last byte
constexpr size_t CV_PASSWORD_TEST_LENGTH = 30;
constexpr size_t CV_DOWNLOAD_END_LENGTH = 9;
constexpr size_t CV_BEGIN_DOWNLOAD_LENGTH = 24;
constexpr size_t CV_DOWNLOAD_CONFIGURATION_NEWER_LENGTH = 130;
constexpr size_t CV_DOWNLOAD_CONFIGURATION_FIRST_LENGTH = 59;
constexpr size_t CV_DOWNLOAD_OPTIONS_NEWER_LENGTH = 30;
constexpr size_t CV_DOWNLOAD_OPTIONS_FIRST_LENGTH = 25;

// The option field of the options message: a random byte sent in clear, the options tag
// (least significant byte first) and the 12 option bytes, bytes 1-16 scrambled.
constexpr size_t CV_OPTION_FIELD_SIZE = 17;
constexpr size_t CV_OPTION_FIELD_TAG = 1;
constexpr size_t CV_OPTION_FIELD_OPTIONS = 5;

// ---------------------------------------------------------------------------------
// Records

// The platform a record is laid out for.
enum class DownloadForm { Newer, First };

// The unit's provisioning settings, built by the production dialog and completed by the
// state machine with the serial number and MAC addresses it allocates.
//
// Newer platform, 130 bytes:            First platform, 51 bytes:
//   0-3    not used (zero)                0-3    family id, least significant first
//   4-7    family id, big-endian          4-7    product id with option bits, LSB first
//   8-11   product id, big-endian         8-13   MAC address (when one is allocated)
//   12-15  serial number, host order      14     display flags
//          (least significant first)      15-18  serial number, LSB first
//   16     product flag (2 for 2072)      19-50  zero
//   17     number of MAC addresses
//   18-81  zero
//   82-129 MAC addresses, 6 bytes each, port 1 first, room for 8
class ProvisioningRecord {
public:
    static constexpr size_t kNewerSize = 130;
    static constexpr size_t kFirstSize = 51;
    static constexpr size_t kNewerMacCapacity = 8;

    explicit ProvisioningRecord(DownloadForm form);

    DownloadForm Form() const { return form_; }
    size_t Size() const { return bytes_.size(); }
    corva::ByteSpan Bytes() { return bytes_; }
    corva::ConstByteSpan Bytes() const { return bytes_; }
    // Replaces the whole record. False, and nothing changed, unless `bytes` has the
    // form's size.
    bool Assign(corva::ConstByteSpan bytes);

    // Both forms, each in its own place and byte order.
    uint32_t FamilyId() const;
    void SetFamilyId(uint32_t familyId);
    uint32_t ProductId() const;
    void SetProductId(uint32_t productId);
    uint32_t SerialNumber() const;
    void SetSerialNumber(uint32_t serialNumber);

    // Newer platform (0 / false on the first platform's form).
    uint8_t ProductFlag() const;
    bool SetProductFlag(uint8_t flag);
    uint8_t MacCount() const;
    // Writes the addresses in order and their count; the rest of the area zero. False,
    // and nothing changed, for more than kNewerMacCapacity or on the other form.
    bool SetMacAddresses(std::span<const corva::MacAddress> macs);

    // The address at `index`: newer platform 0-7; the first platform's one address is
    // index 0. Zeros out of range.
    corva::MacAddress MacAddressAt(size_t index) const;

    // First platform (0 / false on the newer platform's form).
    bool SetMacAddress(const corva::MacAddress& mac);
    uint8_t DisplayFlags() const;
    bool SetDisplayFlags(uint8_t flags);

private:
    DownloadForm form_;
    std::vector<uint8_t> bytes_;
};

// Twelve bytes of option bits from the production dialog: bytes 0 and 1 for a
// newer-platform unit, byte 2 for a first-platform unit, the others zero.
class DownloadOptions {
public:
    static constexpr size_t kSize = 12;

    DownloadOptions() { bytes_.fill(0); }
    explicit DownloadOptions(const std::array<uint8_t, kSize>& bytes) : bytes_(bytes) {}

    corva::ByteSpan Bytes() { return bytes_; }
    corva::ConstByteSpan Bytes() const { return bytes_; }
    uint8_t At(size_t index) const { return corva::u8(bytes_, index); }
    bool Set(size_t index, uint8_t value) { return corva::setU8(bytes_, index, value); }

private:
    std::array<uint8_t, kSize> bytes_;
};

// One block of firmware.
//
// Newer platform, 781 bytes:               First platform, 809 bytes:
//   0-3     guard word (written when sent)   0-3     block number, least significant first
//   4-5     block number, big-endian (1..)   4-803   whole Intel HEX records as text,
//   6       zero                                     zero-padded
//   7-8     data length, big-endian          804     1
//   9-776   data, zeros after it             805-808 CRC-32, least significant first, over
//   777-780 CRC-32 of the data, big-endian           the first 400 text bytes (USB port)
//                                                    or all 800
// The CRC-32 is the IEEE 802.3 one; the caller computes it over CrcRange and stores it
// with SetCrc.
class DownloadBlock {
public:
    static constexpr size_t kNewerSize = 781;
    static constexpr size_t kFirstSize = 809;
    static constexpr size_t kNewerDataCapacity = 768;
    static constexpr size_t kFirstTextCapacity = 800;
    static constexpr size_t kFirstUsbCrcLength = 400;

    // All zero (the first platform's byte 804 is set by SetText).
    explicit DownloadBlock(DownloadForm form);

    DownloadForm Form() const { return form_; }
    size_t Size() const { return bytes_.size(); }
    corva::ByteSpan Bytes() { return bytes_; }
    corva::ConstByteSpan Bytes() const { return bytes_; }
    // Back to all zero.
    void Clear();

    // Newer: 16-bit (false, nothing written, above 0xFFFF); first: 32-bit.
    bool SetBlockNumber(uint32_t number);
    uint32_t BlockNumber() const;

    // Newer platform: copies `length` bytes to the data area, zeros the rest of it and
    // writes the length. False, and nothing changed, above kNewerDataCapacity, for a null
    // pointer with a length, or on the first platform's form.
    bool SetData(const uint8_t* data, size_t length);
    uint16_t DataLength() const;
    // The data bytes (as many as the length says, at most the capacity).
    corva::ConstByteSpan Data() const;
    // Bytes 0-3 as a big-endian word (what CV_SendDownloadBlock wrote last).
    uint32_t GuardWord() const;

    // First platform: the text, zero-padded, and byte 804 := 1. False, and nothing
    // changed, above kFirstTextCapacity or on the newer platform's form.
    bool SetText(std::string_view text);
    // The text up to its first zero.
    std::string Text() const;

    // The bytes the CRC-32 covers: newer platform the data bytes; first platform the
    // first 400 bytes of the text area when the device is reached over a USB port, else
    // all 800.
    corva::ConstByteSpan CrcRange(bool overUsbPort = false) const;
    void SetCrc(uint32_t crc);
    uint32_t Crc() const;

private:
    DownloadForm form_;
    std::vector<uint8_t> bytes_;
};

// ---------------------------------------------------------------------------------
// The field scrambler of the options message

// Scrambles bytes 1-16 of the 17-byte option field in place with `key` (the device's
// short id). Byte 0 (the random byte) stays in clear and varies the stream. With the
// multiplier M and the 15 addends A of the devices (device_constants.h), in 32-bit
// arithmetic: s := f[0] + key; for i = 1..16: f[i] ^= (s >> 8) & 0xFF, then, below 16,
// s := (s + f[i]) * M + A[i-1] with the scrambled f[i].
void ScrambleField(std::span<uint8_t, CV_OPTION_FIELD_SIZE> field, uint32_t key);

// ---------------------------------------------------------------------------------
// Senders

// Sends one programming packet on `intf`: the 52-byte header (magic pair, `command`,
// `familyId`, `deviceId`, the device's IPv4 address, MAC address and serial number as
// its object holds them) followed by the payload (null with length 0 for none).
//   - On a USB port: with transport bit 0x10 one frame (route 0, address and netmask
//     zero); without it nothing.
//   - On a network interface that is up, in this order: bit 0x04 a multicast copy to
//     224.0.1.253:`port` from the second first-generation multicast socket (header
//     address 224.0.1.253, netmask 244.0.0.0, route 2); bit 0x02 a broadcast copy
//     (the interface's address and netmask, route 3); bit 0x01 a unicast copy to the
//     device's address (route 1), both through CNetInterface::SendToPort.
//   - On the true serial port nothing: a device reached only there gets no programming
//     packet.
// Never scrambled. `intf` must be one of CV_InterfaceList. A network path needs a
// port; the unicast path an address that is not 0.0.0.0.
int CV_SendDownloadCommand(CNetInterface* intf, CV_Transport transport, const CNetAppliance* device, uint16_t port,
                           uint16_t command, uint32_t familyId, uint32_t deviceId, const uint8_t* payload,
                           size_t length);

// Code 9, the programming command. Newer platform, 16 bytes encrypted: guard word, 8 zero
// bytes, the flags in network order (`password` is not used: pass null). First
// platform, a standard request: the password field (at most 11 characters, zero-padded
// to 12 bytes) and the flags least significant byte first.
int CV_SendProgrammingCommand(const CNetAppliance* device, const char* password, uint32_t programmingFlags);

// Code 9, the download-completed acknowledgement of the newer platform: 16 bytes in
// clear, 15 zero bytes and 0x40.
int CV_SendDownloadCompletedAck(const CNetAppliance* device);

// Code 14, the password test of the first platform: a standard request of 30 bytes,
// the password field and 18 zero bytes.
int CV_SendPasswordTest(const CNetAppliance* device, const char* password);

// Code 90, end of module. Newer platform: 9 zero bytes in clear. First platform: the
// framework flag (1 or 0) and 8 zero bytes.
int CV_SendDownloadEnd(const CNetAppliance* device, uint16_t port, bool frameworkFlag);

// Code 91, begin download. Newer platform, 24 bytes encrypted: guard word, 8 zero bytes,
// module family id (16-bit), module product id (16-bit), image size, image CRC-32, all
// network order. First platform, 24 bytes: 12 zero bytes, then the same four fields
// least significant byte first.
int CV_SendBeginDownload(const CNetAppliance* device, uint16_t port, uint16_t moduleFamilyId,
                         uint16_t moduleProductId, uint32_t imageSize, uint32_t imageCrc);

// Code 93, one block. Newer platform: writes the guard word into bytes 0-3 of `block`,
// then sends an encrypted copy of its 781 bytes. First platform: the 809 bytes.
int CV_SendDownloadBlock(const CNetAppliance* device, uint16_t port, DownloadBlock& block);

// Code 92, the first platform's repeat block: the 809-byte block sent again.
int CV_SendRepeatBlock(const CNetAppliance* device, uint16_t port, const DownloadBlock& block);

// Code 94, download pending (first platform), without payload; `port` is the device's
// download announce port.
int CV_SendDownloadPending(const CNetAppliance* device, uint16_t port);

// Code 95, download abort, without payload (newer platform: in clear).
int CV_SendDownloadAbort(const CNetAppliance* device, uint16_t port);

// Code 96, the configuration. Newer platform, 130 bytes encrypted: guard word; record
// bytes 4-7 and 8-11 each reversed (family and product id least significant first); the
// serial number in network order; the product flag; the MAC count; 64 zero bytes; the
// MAC area. First platform, 59 bytes: the configuration guard pair (each word least
// significant byte first), then the 51-byte record. Without a record every byte after
// the guard word is zero (first platform: all 59 bytes).
int CV_SendDownloadConfiguration(const CNetAppliance* device, uint16_t port, const ProvisioningRecord* record);

// Code 97, the download options. Newer platform, 30 bytes encrypted: guard word, 9 zero
// bytes, the option field at 13-29. First platform, 25 bytes: the options guard pair
// (each word least significant byte first), the option field at 8-24. The field: a byte
// from the random generator, the options tag, the 12 option bytes, scrambled with the
// device's short id. Without options the field is zero and nothing is scrambled.
int CV_SendDownloadOptions(const CNetAppliance* device, uint16_t port, const DownloadOptions* options);

// CV_IsAcceptedMacAddress (download.h) tells whether a device's current MAC address may
// be kept: one of the maker's two prefixes, and a last three bytes neither all 0x00 nor
// all 0xFF.
