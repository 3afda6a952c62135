// The request senders, the payload encryption of the newer platform and the choice of
// how requests to a device travel.
//
// Every request leaves the library here: CV_SendRequest for the standard and the
// display-digit kinds, CV_SendCommand for the newer platform. Each builds the 44-byte
// header once, appends the payload and sends one copy on every path the transport bits
// ask for, on one interface or on all of them.
//
// Results: 0 when at least one copy went out (a path that fails while others succeed is
// not reported; the interface records its error); a negative CV_SEND_... code when
// nothing went out, so that a caller never mistakes a request that was never sent for
// one that got no answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <openssl/types.h>

#include "corvalink/bytefields.h"
#include "corvalink/device_constants.h"
#include "corvalink/interfaces.h"
#include "corvalink/netappliance.h"
#include "corvalink/packets.h"

// The transport bits (`CV_Transport`): which paths a request takes.
using CV_Transport = uint16_t;
enum : CV_Transport {
    CV_TRANSPORT_UNICAST = 0x01,         // to the device's address (6163, newer platform 6310)
    CV_TRANSPORT_BROADCAST = 0x02,       // to 255.255.255.255 from the interface's unicast socket
    CV_TRANSPORT_MULTICAST = 0x04,       // 224.0.1.255:6172 (newer platform 224.0.1.239:6312)
    CV_TRANSPORT_PORT = 0x10,            // a frame on a USB port or on the true serial port
    CV_TRANSPORT_SECOND_UNICAST = 0x20,  // a further unicast copy; a frame on the true serial port
};

// The built-in guard word that most encrypted newer-platform request payloads begin
// with; a site may override it at start-up, so code on the wire reads
// corva::CmdGuardWord().
constexpr uint32_t CMD_GUARD_WORD = corva::kDefaultCmdGuardWord;

// Results of the senders and key functions.
enum : int {
    CV_SEND_OK = 0,
    CV_SEND_NOTHING_SENT = -1,       // no path was asked for, usable, or successful
    CV_SEND_NO_INTERFACE_LIST = -2,  // CV_InterfaceListMutex could not be had within 2000 ms
    CV_SEND_NO_DEVICE_MUTEX = -3,    // the device object's mutex could not be had within 1000 ms
    CV_SEND_BAD_ARGUMENT = -4,       // a null payload with a length, a payload too long, no device
    CV_SEND_NO_KEY = -5,             // encryption or decryption without a device key
    CV_SEND_CRYPTO_FAILED = -6,      // the random generator or the cipher failed
};

// The largest payload a sender accepts: one UDP datagram with the header.
constexpr size_t CV_MAX_REQUEST_PAYLOAD = 65507 - CV_HEADER_LENGTH;

// Whether `intf` is still a record of CV_InterfaceList: the device-change handling removes
// port records, so a sender checks the interface it was given. The caller holds
// CV_InterfaceListMutex.
bool CV_IsListedInterface(const CNetInterface* intf);

// The way a device was last heard: its interface and transport, read under its mutex (the
// reply thread rewrites them as replies arrive). No interface and no transport (every
// interface is tried) when the mutex cannot be had within a second.
struct CV_DeviceRoute {
    CNetInterface* intf = nullptr;
    CV_Transport transport = 0;
};
CV_DeviceRoute CV_RouteOf(const CNetAppliance& device);

// Sends a standard or display-digit request. `intf` and `device` may be null; `payload`
// may be null with `length` 0. The header carries CV_SenderTag, the device's MAC only
// when both an interface and a device are given, and per copy the interface's address
// and netmask (224.0.1.255 and 244.0.0.0 on a multicast copy). UDP copies are scrambled
// unless the magic pair is the display-digit pair; port frames never are.
// With an interface (which must be one of CV_InterfaceList), on an enabled one: a USB
// port sends a frame for 0x10, the true serial port for 0x10 or 0x20; a network
// interface sends, in this order, 0x04 multicast, 0x02 broadcast, then with a device
// 0x20 and 0x01 unicast. Without one, on every up and enabled interface: 0x02
// broadcast, 0x04 multicast, the port frame, then with a device 0x20 and 0x01 unicast.
int CV_SendRequest(CNetInterface* intf, CV_Transport transport, const CNetAppliance* device, uint32_t magicWord1,
                   uint32_t magicWord2, uint16_t command, uint32_t familyId, uint32_t deviceId,
                   const uint8_t* payload, size_t length);

// Sends a newer-platform request (never scrambled). `iv`: 16 bytes for the header, or
// null for zeros. On every up and enabled interface, or only on `intf` when given, in
// this order: with a device 0x20 and 0x01 unicast (port 6310), 0x02 broadcast, 0x04
// multicast (224.0.1.239:6312), the port frame.
int CV_SendCommand(CNetInterface* intf, CV_Transport transport, const CNetAppliance* device, uint16_t command,
                   const uint8_t* payload, size_t length, const uint8_t* iv);

// Encrypts the payload (AES-256-CFB128 under the device's key, a fresh random vector)
// and sends it with CV_SendCommand. Sends nothing when the device has no key or the
// random generator or the cipher fails.
int CV_SendSecureCommand(CNetInterface* intf, CV_Transport transport, const CNetAppliance* device,
                         uint16_t command, const uint8_t* payload, size_t length);

// Derives the device's key from `password` (HMAC-SHA-256, the device's MAC as the key)
// and stores it in the device object. 0; on failure the device keeps no key.
int CV_SetDeviceKey(CNetAppliance* device, const char* password);

// Decrypts a received payload of `length` bytes with the device's key and the vector in
// bytes 16-31 of the packet in CV_ReceiveBuffer, into `plaintext` (same length). 0; on
// failure (no key, no complete header received, cipher failure) `plaintext` is zeroed.
int CV_DecryptPayload(const CNetAppliance* device, const uint8_t* ciphertext, size_t length, uint8_t* plaintext);

// Sets and returns the device's TransportKind after an announcement arrived by receive
// kind `kind` (0 unicast, 4 multicast, 0x10 USB port, 0x30 true serial port), with the
// announced address and netmask (dotted-form numbers). A port kind always wins; a device
// on a port keeps its port; multicast sets 4 only on a device not yet heard; a unicast
// arrival gives 1 when the device shares the subnet of the interface it was last heard
// on, else 3 (also when it has no interface). The caller holds the device's mutex.
TransportKind CV_SelectTransport(int kind, CNetAppliance* device, uint32_t address, uint32_t netmask);

// ---------------------------------------------------------------------------------
// Test seams.

// One copy on its way out, before scrambling.
enum CV_SendPath : int {
    CV_PATH_UNICAST = 1,
    CV_PATH_BROADCAST = 2,
    CV_PATH_MULTICAST = 4,
    CV_PATH_FRAME = 0x10,
};
struct CV_OutgoingCopy {
    CNetInterface* intf = nullptr;
    CV_SendPath path = CV_PATH_UNICAST;
    bool tarnholm = false;   // newer-platform socket and ports
    bool scramble = false;   // scrambled on the way out
    uint32_t destination = 0;
    uint16_t port = 0;       // 0 for a frame
    corva::ConstByteSpan bytes;
};
// When set, every copy is handed to it instead of the interface; its result counts as
// the send's (negative: failed). Set it only while no sender runs.
using CV_SendCopyHook = std::function<int(const CV_OutgoingCopy& copy)>;
extern CV_SendCopyHook CV_SendCopyInterceptor;

// OpenSSL library contexts of the random generator and of the cipher and key derivation
// (null: the default context).
extern OSSL_LIB_CTX* CV_RandomLibContext;
extern OSSL_LIB_CTX* CV_CipherLibContext;
