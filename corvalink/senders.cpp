/*
 * Builds requests with the standard or the newer-platform header and sends one copy per matching
 * transport bit on the listed interfaces. A sender checks the payload, copies what it needs from
 * the device under the device's mutex, fills one Request as the template, notes the expected
 * answers, and then sends under the interface list mutex. The secure sender encrypts the payload
 * first and hands the result to the plain one. It and the decryption need a key stored earlier by
 * CV_SetDeviceKey. Route lookup and transport choice supply the interface and the bits a caller
 * passes in.
 */
#include "corvalink/senders.h"

#include <algorithm>
#include <vector>

#include <openssl/crypto.h>

#include "corvalink/answercount.h"
#include "corvalink/commands.h"
#include "corvalink/debuglog.h"
#include "corvalink/packets.h"
#include "corvalink/payloadcrypto.h"
#include "corvalink/usbports.h"

// When set, Transmit hands it every copy instead of using the interface. Its return value is
// judged like a real send, so a negative one means the copy did not go out.
CV_SendCopyHook CV_SendCopyInterceptor;
// Kept apart from the cipher context, so the source of random bytes can be replaced without
// changing encryption. Null is OpenSSL's notation for its default library context.
OSSL_LIB_CTX* CV_RandomLibContext = nullptr;
OSSL_LIB_CTX* CV_CipherLibContext = nullptr;

namespace {

constexpr const char kInterfaceListFailure[] = "%s - unexpected failure to obtain global interface list mutex";
constexpr const char kSenderMutexFailure[] = "%s - failure to obtain device object mutex";
constexpr uint32_t kSenderMutexWaitMs = 1000;

// Where the interface address and netmask sit in the standard header.
constexpr size_t kHeaderAddress = 26;
constexpr size_t kHeaderNetmask = 30;
// Where the initialisation vector sits in the newer-platform header.
constexpr size_t kSenderHeaderIv = 16;

// What the senders read from a device object, copied out under its mutex.
struct DeviceView {
    // False for a request to everybody; `mac` and `address` are then still zero and must not be
    // used as a destination.
    bool present = false;
    corva::MacAddress mac{};
    uint32_t address = 0;
};

// A null device is not an error: it returns CV_SEND_OK with `present` false. The mutex is released
// on return, so the senders do not hold it while they wait for the interface list or transmit.
int ViewDevice(const CNetAppliance* device, DeviceView& view, const char* caller)
{
    if (!device)
        return CV_SEND_OK;
    corva::TimedLock lock(device->Mutex, kSenderMutexWaitMs, kSenderMutexFailure, caller);
    if (!lock)
        return CV_SEND_NO_DEVICE_MUTEX;
    view.present = true;
    view.mac = device->MacAddress;
    view.address = device->IpAddress;
    return CV_SEND_OK;
}

// Runs before a packet is allocated. A null payload is accepted when the length is 0, and a
// payload of exactly CV_MAX_REQUEST_PAYLOAD bytes still passes.
bool PayloadAcceptable(const uint8_t* payload, size_t length, const char* caller)
{
    if (length > 0 && !payload) {
        Debug_Printf("%s - payload of %u bytes without data, nothing sent", caller, static_cast<unsigned>(length));
        return false;
    }
    if (length > CV_MAX_REQUEST_PAYLOAD) {
        Debug_Printf("%s - payload of %u bytes is too long, nothing sent", caller, static_cast<unsigned>(length));
        return false;
    }
    return true;
}

// Returns a negative value for a copy that failed; Request::Count takes anything else, 0 included,
// as sent. The port in the copy is not used here, only an interceptor gets to see it.
int Transmit(const CV_OutgoingCopy& copy)
{
    if (CV_SendCopyInterceptor)
        return CV_SendCopyInterceptor(copy);
    CNetInterface& intf = *copy.intf;
    const uint8_t* bytes = copy.bytes.data();
    const size_t length = copy.bytes.size();
    switch (copy.path) {
    case CV_PATH_UNICAST:
    case CV_PATH_BROADCAST:
        return copy.tarnholm ? intf.SendToTarnholm(bytes, length, copy.destination)
                             : intf.SendTo(bytes, length, copy.destination, copy.scramble);
    // The multicast calls take no destination, so the group address stored in the copy does not
    // steer them.
    case CV_PATH_MULTICAST:
        return copy.tarnholm ? intf.SendTarnholmMulticast(bytes, length)
                             : intf.SendMulticast(bytes, length, copy.scramble);
    case CV_PATH_FRAME:
        // SendPkt_USB reports success as 0, which is turned into the byte count so that frames
        // follow the same convention as the socket sends.
        return SendPkt_USB(intf, bytes, length) == 0 ? static_cast<int>(length) : -1;
    }
    return -1;
}

// One request on its way: the packet built once, and the copies made of it.
class Request {
public:
    // The packet starts zeroed and has its final size from the outset: the header, then `length`
    // payload bytes.
    Request(bool tarnholm, bool scramble, size_t length)
        : packet_(CV_HEADER_LENGTH + length, 0), tarnholm_(tarnholm), scramble_(scramble)
    {
    }

    // The template for every copy. Header and payload must be complete before the first Datagram
    // or Frame, because each of them duplicates it as it stands at that moment.
    std::vector<uint8_t>& Packet() { return packet_; }

    // A UDP copy. The standard kind carries `headerAddress` and `headerNetmask` in its
    // header; each copy gets a buffer of its own.
    void Datagram(CNetInterface* intf, CV_SendPath path, uint32_t destination, uint16_t port,
                  uint32_t headerAddress = 0, uint32_t headerNetmask = 0)
    {
        CV_OutgoingCopy copy;
        copy.intf = intf;
        copy.path = path;
        copy.tarnholm = tarnholm_;
        copy.scramble = scramble_;
        copy.destination = destination;
        copy.port = port;
        // The address fields differ from interface to interface, so they are patched in the
        // duplicate and the template stays valid for the next copy.
        std::vector<uint8_t> bytes = packet_;
        if (!tarnholm_) {
            corva::setBe32(bytes, kHeaderAddress, headerAddress);
            corva::setBe32(bytes, kHeaderNetmask, headerNetmask);
        }
        copy.bytes = bytes;
        // The flag is true for broadcast and multicast, where the copy is not aimed at one device.
        Count(Transmit(copy), {intf, path != CV_PATH_UNICAST, destination});
    }

    // A frame on a port: never scrambled.
    void Frame(CNetInterface* intf)
    {
        CV_OutgoingCopy copy;
        copy.intf = intf;
        copy.path = CV_PATH_FRAME;
        copy.tarnholm = tarnholm_;
        std::vector<uint8_t> bytes = packet_;
        // A frame carries the port record's own address and netmask, also when the same request
        // goes out by multicast with the fixed multicast values.
        if (!tarnholm_) {
            corva::setBe32(bytes, kHeaderAddress, intf->address);
            corva::setBe32(bytes, kHeaderNetmask, intf->netmask);
        }
        copy.bytes = bytes;
        Count(Transmit(copy), {intf, true, 0});
    }

    int Sent() const { return static_cast<int>(sent_.size()); }
    // Where the copies that went out went.
    const std::vector<CV_DiscoveryCopy>& SentCopies() const { return sent_; }

    // One copy that went out is enough for CV_SEND_OK: with three tried and two failed, the
    // request still counts as sent. Zero tried means that no usable interface matched a transport
    // bit.
    int Result(const char* caller, uint16_t command) const
    {
        if (!sent_.empty())
            return CV_SEND_OK;
        Debug_Print(5, "%s - request %u went out on no path (%d tried)", caller, static_cast<unsigned>(command),
                    tried_);
        return CV_SEND_NOTHING_SENT;
    }

private:
    void Count(int result, const CV_DiscoveryCopy& where)
    {
        ++tried_;
        if (result >= 0)
            sent_.push_back(where);
    }

    std::vector<uint8_t> packet_;
    bool tarnholm_;
    bool scramble_;
    int tried_ = 0;
    std::vector<CV_DiscoveryCopy> sent_;
};

// A request noted for the answers it asks for (CV_NoteRequest): one copy to a device
// before anything goes out, so that its answer cannot come first; the copies beyond it,
// and those of a request to everybody, once it is known how many went.
class NotedRequest {
public:
    // `toDevice` decides how many copies are noted in advance. The constructor must therefore run
    // before the first copy is sent, and Sent after the last.
    NotedRequest(const CNetAppliance* device, bool newer, uint16_t command, bool toDevice)
        : device_(device), newer_(newer), command_(command), before_(toDevice ? 1 : 0)
    {
        if (before_)
            listed_ = CV_NoteRequest(device_, newer_, command_, 1);
    }
    // Call it once per request, since each call adds to the count. For a device with three copies
    // out, one was noted in the constructor and 3 - 1 = 2 are added here; for a request to
    // everybody all three are added here.
    void Sent(const Request& request) const
    {
        const int copies = request.Sent();
        if (copies > before_)
            CV_NoteRequest(device_, newer_, command_, static_cast<uint64_t>(copies - before_));
        // A discovery may also reach a device nobody has listed yet, which is listed once
        // it answers.
        if (command_ == CMD_DISCOVER && !listed_)
            CV_NoteUnlistedDiscovery(newer_, request.SentCopies());
    }

private:
    const CNetAppliance* device_;
    bool newer_;
    uint16_t command_;
    int before_;
    bool listed_ = false;
};

constexpr uint16_t kStandardUnicastPort = CV_PORT_DEVICE;
constexpr uint16_t kStandardMulticastPort = CV_PORT_DEVICE_MULTICAST;
constexpr uint16_t kTarnholmPort = CV_PORT_TARNHOLM_DEVICE;
constexpr uint16_t kTarnholmMulticastPort = CV_PORT_TARNHOLM_MULTICAST;

// The standard copies on one network interface, in the order of a call with an
// interface (multicast first) or of the walk over all (broadcast first).
void StandardNetworkCopies(Request& request, CNetInterface* intf, CV_Transport transport, const DeviceView& device,
                           bool multicastFirst)
{
    // The two lambdas keep each bit test in one place while the order varies. A broadcast names
    // the interface's address and netmask in its header, a multicast the fixed multicast values.
    const auto broadcast = [&] {
        if (transport & CV_TRANSPORT_BROADCAST)
            request.Datagram(intf, CV_PATH_BROADCAST, corva::kLimitedBroadcast, kStandardUnicastPort, intf->address,
                             intf->netmask);
    };
    const auto multicast = [&] {
        if (transport & CV_TRANSPORT_MULTICAST)
            request.Datagram(intf, CV_PATH_MULTICAST, CV_GROUP_V1_SEND, kStandardMulticastPort,
                             CV_MULTICAST_HEADER_ADDRESS, CV_MULTICAST_HEADER_NETMASK);
    };
    if (multicastFirst) {
        multicast();
        broadcast();
    } else {
        broadcast();
        multicast();
    }
    // Without a device there is no address to send a unicast copy to.
    if (!device.present)
        return;
    // Both bits lead to the same address and port, so a call with both set sends two identical
    // unicast copies, and both are counted for the answers.
    for (CV_Transport bit : {CV_TRANSPORT_SECOND_UNICAST, CV_TRANSPORT_UNICAST})
        if (transport & bit)
            request.Datagram(intf, CV_PATH_UNICAST, device.address, kStandardUnicastPort, intf->address,
                             intf->netmask);
}

// The frame of a port record: a USB port takes bit 0x10, the true serial port 0x10 or 0x20.
void PortCopy(Request& request, CNetInterface* intf, CV_Transport transport)
{
    // USB is tested first, so a record with both flags follows the USB rule.
    // CV_TRANSPORT_SECOND_UNICAST has two meanings: an extra datagram on a network interface, a
    // frame on a serial port. A serial port gets one frame even when both of its bits are set.
    if (intf->isUSB) {
        if (transport & CV_TRANSPORT_PORT)
            request.Frame(intf);
    } else if (intf->isSerial) {
        if (transport & (CV_TRANSPORT_PORT | CV_TRANSPORT_SECOND_UNICAST))
            request.Frame(intf);
    }
}

}  // namespace

// If the mutex cannot be had in time, the caller gets an empty route rather than an error code.
// The interface pointer is only a snapshot, since its record may leave the list after the lock is
// released.
CV_DeviceRoute CV_RouteOf(const CNetAppliance& device)
{
    corva::TimedLock lock(device.Mutex, kSenderMutexWaitMs, kSenderMutexFailure, "CV_RouteOf");
    if (!lock)
        return {};
    // The stored transport kind is used directly as the set of transport bits, so the values of
    // the kinds must stay meaningful as bit masks.
    return {device.Interface, static_cast<CV_Transport>(device.Transport)};
}

// Only compares pointers and never reads through `intf`, so it can be asked about a record that
// may already be gone. Hold CV_InterfaceListMutex during the call and for as long as the answer is
// relied on.
bool CV_IsListedInterface(const CNetInterface* intf)
{
    return std::any_of(CV_InterfaceList.begin(), CV_InterfaceList.end(),
                       [intf](const std::unique_ptr<CNetInterface>& r) { return r.get() == intf; });
}

// With an interface the request goes out on that one alone; with null it goes out on every record
// that is up and enabled. `device` may be null, which leaves out the unicast copies.
int CV_SendRequest(CNetInterface* intf, CV_Transport transport, const CNetAppliance* device, uint32_t magicWord1,
                   uint32_t magicWord2, uint16_t command, uint32_t familyId, uint32_t deviceId,
                   const uint8_t* payload, size_t length)
{
    static const char* const kCaller = "CV_SendRequest";
    if (!PayloadAcceptable(payload, length, kCaller))
        return CV_SEND_BAD_ARGUMENT;
    DeviceView target;
    if (const int rc = ViewDevice(device, target, kCaller); rc < 0)
        return rc;

    CV_StandardHeader header;
    header.magic = {magicWord1, magicWord2};
    header.senderTag = CV_SenderTag;
    header.command = command;
    header.familyId = familyId;
    header.deviceId = deviceId;
    // The MAC address is filled in only when both an interface and a device are given. A walk over
    // all interfaces keeps the header's default, even though its unicast copies still go to the
    // device.
    if (intf && target.present)
        header.mac = target.mac;
    // Display digits travel plain; every other standard request is scrambled on UDP.
    Request request(false, !(header.magic == CV_DigitControlMagic), length);
    CV_WriteStandardHeader(header, request.Packet());
    if (length)
        std::copy(payload, payload + length, request.Packet().begin() + CV_HEADER_LENGTH);

    // Noted before it goes, so that no answer can come before the request it answers.
    NotedRequest noted(device, false, command, target.present);
    // Held for every kind of call: the device-change handling closes port records
    // under it, and a given interface must still be a record of the list.
    corva::TimedLock listLock(CV_InterfaceListMutex, CV_INTERFACE_LIST_WAIT_MS, kInterfaceListFailure, kCaller);
    if (!listLock)
        return CV_SEND_NO_INTERFACE_LIST;

    if (intf) {
        // This must come before the first access through `intf`, because the caller's pointer may
        // have outlived its record.
        if (!CV_IsListedInterface(intf)) {
            Debug_Printf("%s - interface is not in the interface list, nothing sent", kCaller);
            return CV_SEND_NOTHING_SENT;
        }
        if (intf->enabled) {
            if (intf->IsPort())
                PortCopy(request, intf, transport);
            else
                StandardNetworkCopies(request, intf, transport, target, true);
        }
    } else {
        for (const auto& record : CV_InterfaceList) {
            CNetInterface* r = record.get();
            if (!r->up || !r->enabled)
                continue;
            // A port record has no sockets; a network record no port.
            if (r->IsPort())
                PortCopy(request, r, transport);
            else
                StandardNetworkCopies(request, r, transport, target, false);
        }
    }
    // Released before the remaining copies are noted, so the noting does not run under the list
    // mutex.
    listLock.unlock();
    noted.Sent(request);
    return request.Result(kCaller, command);
}

// Sends the payload as it is given and does not encrypt. `iv` may be null for a plain payload;
// otherwise it must point to as many bytes as the header's vector field holds.
int CV_SendCommand(CNetInterface* intf, CV_Transport transport, const CNetAppliance* device, uint16_t command,
                   const uint8_t* payload, size_t length, const uint8_t* iv)
{
    static const char* const kCaller = "CV_SendCommand";
    if (!PayloadAcceptable(payload, length, kCaller))
        return CV_SEND_BAD_ARGUMENT;
    DeviceView target;
    if (const int rc = ViewDevice(device, target, kCaller); rc < 0)
        return rc;

    CV_TarnholmHeader header;
    header.command = command;
    if (intf && target.present)
        header.mac = target.mac;
    if (iv)
        std::copy(iv, iv + header.iv.size(), header.iv.begin());
    // The first flag keeps Datagram and Frame from patching address fields, so the newer-platform
    // packet is identical on every path. It is not scrambled either.
    Request request(true, false, length);
    CV_WriteTarnholmHeader(header, request.Packet());
    if (length)
        std::copy(payload, payload + length, request.Packet().begin() + CV_HEADER_LENGTH);

    NotedRequest noted(device, true, command, target.present);
    corva::TimedLock listLock(CV_InterfaceListMutex, CV_INTERFACE_LIST_WAIT_MS, kInterfaceListFailure, kCaller);
    if (!listLock)
        return CV_SEND_NO_INTERFACE_LIST;

    // A given interface is looked up by walking the list, so a pointer that is not listed is never
    // read through and ends as CV_SEND_NOTHING_SENT.
    for (const auto& record : CV_InterfaceList) {
        CNetInterface* r = record.get();
        if (intf && r != intf)
            continue;
        if (r->up && r->enabled) {
            if (r->IsPort()) {
                PortCopy(request, r, transport);
            } else {
                if (target.present)
                    for (CV_Transport bit : {CV_TRANSPORT_SECOND_UNICAST, CV_TRANSPORT_UNICAST})
                        if (transport & bit)
                            request.Datagram(r, CV_PATH_UNICAST, target.address, kTarnholmPort);
                if (transport & CV_TRANSPORT_BROADCAST)
                    request.Datagram(r, CV_PATH_BROADCAST, corva::kLimitedBroadcast, kTarnholmPort);
                if (transport & CV_TRANSPORT_MULTICAST)
                    request.Datagram(r, CV_PATH_MULTICAST, CV_GROUP_TARNHOLM, kTarnholmMulticastPort);
            }
        }
        // Other records were skipped above, so this point is reached with the requested interface
        // and the walk can end.
        if (intf)
            break;
    }
    listLock.unlock();
    noted.Sent(request);
    return request.Result(kCaller, command);
}

// Encrypts once, so all copies of the request share one vector and one ciphertext. The vector
// travels in the clear in the header, where the receiver needs it to decrypt.
int CV_SendSecureCommand(CNetInterface* intf, CV_Transport transport, const CNetAppliance* device,
                         uint16_t command, const uint8_t* payload, size_t length)
{
    static const char* const kCaller = "CV_SendSecureCommand";
    if (!device) {
        Debug_Printf("%s - no device, nothing sent", kCaller);
        return CV_SEND_BAD_ARGUMENT;
    }
    if (!PayloadAcceptable(payload, length, kCaller))
        return CV_SEND_BAD_ARGUMENT;

    // The key is copied out so that the mutex is free during encryption, and again free when
    // CV_SendCommand locks the same mutex through ViewDevice.
    DeviceKey key{};
    {
        corva::TimedLock lock(device->Mutex, kSenderMutexWaitMs, kSenderMutexFailure, kCaller);
        if (!lock)
            return CV_SEND_NO_DEVICE_MUTEX;
        if (!device->KeyStore.IsSet()) {
            Debug_Printf("%s - device %s has no key, nothing sent", kCaller, device->GetDeviceIdText().c_str());
            return CV_SEND_NO_KEY;
        }
        key = device->KeyStore.Bytes();
    }

    PayloadIv iv{};
    // CFB keeps the length, so the size check made on the plaintext also holds for the ciphertext.
    std::vector<uint8_t> ciphertext(length);
    // Every call needs a new vector: CFB with the same key and vector would reveal how the
    // beginnings of two payloads relate.
    int rc = RandomIv(iv, CV_RandomLibContext);
    if (rc != PAYLOAD_CRYPTO_OK) {
        Debug_Printf("%s - no random initialisation vector (%d), nothing sent", kCaller, rc);
    } else {
        rc = EncryptPayloadCfb(key, iv, payload, length, ciphertext.data(), CV_CipherLibContext);
        if (rc != PAYLOAD_CRYPTO_OK)
            Debug_Printf("%s - payload encryption failed (%d), nothing sent", kCaller, rc);
    }
    // Placed ahead of the result check so that the local key copy is wiped on success and on
    // failure alike.
    OPENSSL_cleanse(key.data(), key.size());
    if (rc != PAYLOAD_CRYPTO_OK)
        return CV_SEND_CRYPTO_FAILED;
    return CV_SendCommand(intf, transport, device, command, ciphertext.data(), ciphertext.size(), iv.data());
}

// The key depends on the MAC address as well as the password, so the address must be known first
// and a changed one calls for a new derivation. The mutex is held from reading the address to
// storing the key.
int CV_SetDeviceKey(CNetAppliance* device, const char* password)
{
    static const char* const kCaller = "CV_SetDeviceKey";
    if (!device || !password)
        return CV_SEND_BAD_ARGUMENT;
    corva::TimedLock lock(device->Mutex, kSenderMutexWaitMs, kSenderMutexFailure, kCaller);
    if (!lock)
        return CV_SEND_NO_DEVICE_MUTEX;
    DeviceKey key{};
    const int rc = DeriveDeviceKey(device->MacAddress, password, key, CV_CipherLibContext);
    if (rc != PAYLOAD_CRYPTO_OK) {
        Debug_Printf("%s - key derivation failed (%d), device %s keeps no key", kCaller, rc,
                     device->GetDeviceIdText().c_str());
        // A key from an earlier password is dropped too, so later secure sends stop with
        // CV_SEND_NO_KEY instead of using it.
        device->KeyStore.Clear();
        OPENSSL_cleanse(key.data(), key.size());
        return CV_SEND_CRYPTO_FAILED;
    }
    device->KeyStore.Set(key);
    OPENSSL_cleanse(key.data(), key.size());
    return CV_SEND_OK;
}

// Takes the vector from the global receive buffer, not from a parameter. It must be called while
// the packet that `ciphertext` belongs to is still in that buffer.
int CV_DecryptPayload(const CNetAppliance* device, const uint8_t* ciphertext, size_t length, uint8_t* plaintext)
{
    static const char* const kCaller = "CV_DecryptPayload";
    // Every failure goes through here, so the caller's output buffer never keeps old or partly
    // decrypted bytes. The test covers a call that failed because `plaintext` is null.
    const auto fail = [&](int code) {
        if (plaintext && length)
            OPENSSL_cleanse(plaintext, length);
        return code;
    };
    if (!device || (length && (!ciphertext || !plaintext)))
        return fail(CV_SEND_BAD_ARGUMENT);
    // A shorter packet would leave bytes of an earlier one where the vector is read.
    if (CV_ReceiveLength < CV_HEADER_LENGTH) {
        Debug_Printf("%s - no complete header received, nothing decrypted", kCaller);
        return fail(CV_SEND_BAD_ARGUMENT);
    }
    PayloadIv iv{};
    std::copy(CV_ReceiveBuffer + kSenderHeaderIv, CV_ReceiveBuffer + kSenderHeaderIv + iv.size(), iv.begin());

    DeviceKey key{};
    {
        corva::TimedLock lock(device->Mutex, kSenderMutexWaitMs, kSenderMutexFailure, kCaller);
        if (!lock)
            return fail(CV_SEND_NO_DEVICE_MUTEX);
        if (!device->KeyStore.IsSet()) {
            Debug_Print(4, "%s - device %s has no key, nothing decrypted", kCaller, device->GetDeviceIdText().c_str());
            return fail(CV_SEND_NO_KEY);
        }
        key = device->KeyStore.Bytes();
    }
    const int rc = DecryptPayloadCfb(key, iv, ciphertext, length, plaintext, CV_CipherLibContext);
    OPENSSL_cleanse(key.data(), key.size());
    return rc == PAYLOAD_CRYPTO_OK ? CV_SEND_OK : fail(CV_SEND_CRYPTO_FAILED);
}

// Updates the device's transport and returns the value now in force, which need not be the
// requested `kind`. The serial and USB kinds override whatever was stored; the others cannot move
// a device off a port.
TransportKind CV_SelectTransport(int kind, CNetAppliance* device, uint32_t address, uint32_t netmask)
{
    if (!device)
        return TRANSPORT_KIND_NONE;
    if (kind == TRANSPORT_KIND_SERIAL || kind == TRANSPORT_KIND_USB) {
        device->Transport = static_cast<TransportKind>(kind);
    } else if (device->Transport == TRANSPORT_KIND_USB || device->Transport == TRANSPORT_KIND_SERIAL) {
        // A device reached on a port stays on it.
    } else if (kind >= 2) {
        // Multicast only fills an empty setting, so a device that already has a unicast transport
        // keeps it. Other kinds from 2 upwards change nothing.
        if (kind == TRANSPORT_KIND_MULTICAST && device->Transport == TRANSPORT_KIND_NONE)
            device->Transport = TRANSPORT_KIND_MULTICAST;
    } else {
        // Each address is masked with its own netmask. With 0xFFFFFF00 on both sides, addresses
        // that differ only in the low eight bits count as the same subnet.
        const CNetInterface* intf = device->Interface;
        // Without an interface to compare with, both unicast and broadcast are used, which
        // reach the device whether it is on the local subnet or not.
        const bool sameSubnet = intf && (address & netmask) == (intf->netmask & intf->address);
        device->Transport = sameSubnet ? TRANSPORT_KIND_SAME_SUBNET : TRANSPORT_KIND_OTHER_SUBNET;
    }
    return device->Transport;
}
