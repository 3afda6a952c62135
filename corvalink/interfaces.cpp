/*
 * Keeps the list of network interfaces, opens their UDP sockets, sends and reads through them, and
 * starts and stops the library. CV_Init works in two passes: it first makes one record for each
 * IPv4 address in the adapter table, then opens up to six sockets on each usable record and marks
 * it up. The network sends refuse to work before that mark is set. Opening functions report a
 * failure as a negative code that tells the socket and the step, with the system error in
 * lastSocketError. CV_Cleanup empties the devices first and the interfaces after them.
 */
#include "corvalink/interfaces.h"
#include "corvalink/usbports.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "corvalink/adapters.h"
#include "corvalink/answercount.h"
#include "corvalink/debuglog.h"
#include "corvalink/devicelist.h"
#include "corvalink/packets.h"
#include "corvalink/platform/clock.h"
#include "corvalink/reception.h"
#include "corvalink/workers.h"

// The list owns its records: taking one out destroys it, closes its sockets and leaves raw
// pointers to it dangling. Change the list only with CV_InterfaceListMutex held.
CV_InterfaceListType CV_InterfaceList;
corva::RecursiveTimedMutex CV_InterfaceListMutex;

std::string CV_SerialPortName;
bool CV_UseSerialPort = false;
// When set, CV_Init binds the two first-generation unicast sockets to port 0 and the kernel picks
// free ports, so a second program on this machine can start. The multicast ports stay fixed.
bool CV_EphemeralPorts = false;

uint64_t CV_PerformanceFrequency = 0;

namespace {

constexpr const char kListMutexFailure[] = "%s - unexpected failure to obtain global interface list mutex";

// The time-to-live values of the socket set.
constexpr int kUnicastTtl = 128;
constexpr int kMulticastTtl = 255;

// The steps every socket of the set takes first: open, a large receive buffer (the
// size granted goes to `granted`, then `noteGranted` runs) and the send and receive
// time-outs. Returns the step that failed, counted from 0, or -1 when all went well.
template <typename Note>
int PrepareSocket(corva::UdpSocket& s, uint32_t& granted, Note noteGranted)
{
    // The returned numbers are part of the error codes: 0 open, 1 set buffer, 2 read buffer size,
    // 3 send time-out, 4 receive time-out. A step put in between shifts the codes of both callers.
    if (!s.Open())
        return 0;
    // Both only inform: the receive pass tells by the destination address which record
    // of an adapter with two addresses a datagram belongs to, and logs the datagrams the
    // kernel dropped. Without them it still receives everything.
    s.EnablePacketInfo();
    s.EnableDropCount();
    if (!s.SetReceiveBuffer(CV_SOCKET_BUFFER_SIZE))
        return 1;
    // The kernel may grant less than was asked without reporting an error, so the size is read
    // back.
    if (!s.ReceiveBufferSize(granted))
        return 2;
    noteGranted();
    if (!s.SetSendTimeout(CV_SOCKET_TIMEOUT_MS))
        return 3;
    if (!s.SetReceiveTimeout(CV_SOCKET_TIMEOUT_MS))
        return 4;
    return -1;
}

}  // namespace

const char* CV_SocketName(int socket)
{
    // The order must match the socket indexes, since the name is looked up by position; an index
    // outside the table gives "?".
    static const char* const names[CV_SOCKET_COUNT] = {
        "v1 unicast", "v1 multicast", "v1 second unicast", "v1 second multicast",
        "trh unicast", "trh multicast",
    };
    return socket >= 0 && socket < CV_SOCKET_COUNT ? names[socket] : "?";
}

// ---------------------------------------------------------------------------------
// CNetInterface

namespace {
// Counts from 1, so a new record differs from a destroyed one even when it lands at the same
// memory address.
std::atomic<uint64_t> nextInterfaceSerial{1};
}

// CloseSockets also sets the starting values of the fields, so a fresh record and a closed one
// look the same apart from the serial.
CNetInterface::CNetInterface() : serial(nextInterfaceSerial.fetch_add(1, std::memory_order_relaxed))
{
    CloseSockets();
}

CNetInterface::~CNetInterface()
{
    CloseSockets();
}

// True as soon as one socket is open; it does not mean that the whole set is.
bool CNetInterface::SocketsOpen() const
{
    for (const corva::UdpSocket& s : sockets)
        if (s.IsOpen())
            return true;
    return false;
}

// Resets the whole record, not just the sockets: names, addresses, bind addresses, queue and
// counters go too. Whoever wants to open the record again must fill it in first. The serial stays,
// and no lock is taken here.
int CNetInterface::CloseSockets()
{
    name.clear();
    description.clear();
    portPath.clear();
    for (corva::UdpSocket& s : sockets)
        s.Close();
    receiveBufferGranted.fill(0);
    dropsUnlogged.fill(0);
    dropsLoggedMs = 0;
    // A record starts as down; CV_Init clears this only for an operational adapter and skips the
    // record otherwise.
    down = true;
    enabled = false;
    up = false;
    receiveOnly = false;
    defunct = false;
    isUSB = false;
    isSerial = false;
    hasAddress = false;
    address = 0;
    netmask = 0;
    ifindex = 0;
    lastSocketError = 0;
    unicastBacklogMax = 0;
    unicastPackets = 0;
    multicastBacklogMax = 0;
    multicastPackets = 0;
    v1UnicastEnabled = v1MulticastEnabled = false;
    trhUnicastEnabled = trhMulticastEnabled = false;
    bindAddress.fill(CV_BindAddress{});
    multicastInterface = 0;
    port.Close();
    receiveQueue.clear();
    errorCount = 0;
    return 0;
}

void CNetInterface::NoteGrantedBuffer(CV_SocketIndex socket)
{
    // PrepareSocket writes the granted size straight into this array element before it runs the
    // callback, so the value is fresh here.
    const uint32_t granted = receiveBufferGranted[socket];
    if (granted < CV_SOCKET_BUFFER_SIZE)
        Debug_Printf("[%s] %s socket receive buffer is %u bytes, %u asked (net.core.rmem_max limits it): "
                     "the library holds the rest",
                     description.c_str(), CV_SocketName(socket), granted, CV_SOCKET_BUFFER_SIZE);
}

// Called as the last step of opening, when the socket is bound and, for a group socket, joined. A
// socket granted its full size needs no help and is left alone.
int CNetInterface::HoldRefusedBuffer(CV_SocketIndex socket)
{
    // Linux caps what an ordinary user may ask (net.core.rmem_max), by default at a
    // twentieth of the buffer a large site's answers to one Discover need: a thread of the
    // library keeps such a socket emptied into a queue of the size asked, so that the
    // answers wait there while the reply thread is busy or kept off its processor.
    if (receiveBufferGranted[socket] < CV_SOCKET_BUFFER_SIZE &&
        !sockets[socket].HoldDatagrams(CV_SOCKET_BUFFER_SIZE, CV_ExitEvent))
        Debug_Printf("[%s] %s socket: the library cannot hold the rest of its receive buffer after all (%s): it "
                     "receives with the system's %u bytes alone",
                     description.c_str(), CV_SocketName(socket), std::strerror(sockets[socket].LastError()),
                     receiveBufferGranted[socket]);
    // Being unable to hold the rest is logged but does not fail the opening; this 0 becomes the
    // result of the open functions.
    return 0;
}

// A failure returns codeBase minus a number from 2 to 9. A refused Bind is thus -9 for the first
// unicast socket (base 0) and -47 for the second (base -38).
int CNetInterface::OpenUnicastSocket(CV_SocketIndex which, int codeBase)
{
    corva::UdpSocket& s = sockets[which];
    auto fail = [&](int code) {
        // Saved at once, while LastError still belongs to the failed step.
        lastSocketError = static_cast<uint32_t>(s.LastError());
        return codeBase - code;
    };
    const int failed = PrepareSocket(s, receiveBufferGranted[which], [&] { NoteGrantedBuffer(which); });
    // Shifts the common steps 0-4 to 2-6, so that they do not collide with 7, 8 and 9 below or
    // with the -1 for a missing address.
    if (failed >= 0)
        return fail(2 + failed);
    // The system refuses a send to the broadcast address without this option, and SendToPort sends
    // broadcasts from a unicast socket.
    if (!s.SetBroadcast(true))
        return fail(7);
    if (!s.SetTimeToLive(kUnicastTtl))
        return fail(8);
    // Bound to the interface's own address: a second copy of a program on this machine
    // finds the fixed port taken.
    if (!s.Bind(bindAddress[which].address, bindAddress[which].port))
        return fail(9);
    return HoldRefusedBuffer(which);
}

// `setInterface`: the socket sets its outgoing multicast interface among its options
// (the first-generation and newer-platform group sockets); the second group socket
// sets it together with its membership.
int CNetInterface::OpenMulticastSocket(CV_SocketIndex which, uint32_t group, bool setInterface, int codeBase)
{
    corva::UdpSocket& s = sockets[which];
    auto fail = [&](int step) {
        lastSocketError = static_cast<uint32_t>(s.LastError());
        return codeBase - step;
    };
    const int failed = PrepareSocket(s, receiveBufferGranted[which], [&] { NoteGrantedBuffer(which); });
    if (failed >= 0)
        return fail(failed);
    // Counts on from the five common steps. With setInterface the join is step 10, so base -20
    // gives codes down to -30; without it the join is step 9, so base -60 ends at -69.
    int step = 5;
    if (setInterface) {
        if (!s.SetMulticastInterface(multicastInterface, ifindex))
            return fail(step);
        ++step;
        // Keeps this host from getting back its own datagrams to the group.
        if (!s.SetMulticastLoop(false))
            return fail(step);
        ++step;
        if (!s.SetMulticastTimeToLive(kMulticastTtl))
            return fail(step);
        ++step;
    } else {
        if (!s.SetMulticastTimeToLive(kMulticastTtl))
            return fail(step);
        ++step;
        if (!s.SetMulticastLoop(false))
            return fail(step);
        ++step;
    }
    // Must come before Bind: the group sockets of several records bind the same port on any
    // address, and without it a later one could be refused.
    if (!s.SetReuseAddress(true))
        return fail(step);
    ++step;
    // A socket bound to the adapter's own address would receive no group traffic at
    // all: bind to any address and tie the socket to the adapter instead, taking only
    // the groups this socket joins.
    if (!s.TieToInterface(name, ifindex) || !s.SetMulticastAll(false) ||
        !s.Bind(0, bindAddress[which].port))
        return fail(step);
    ++step;
    // Shares its step number with the join below, so a code for this step can mean either call;
    // lastSocketError helps to tell them apart.
    if (!setInterface && !s.SetMulticastInterface(multicastInterface, ifindex))
        return fail(step);
    // Joining comes last, so group traffic starts only when the socket is tied to its adapter and
    // its options are set.
    if (!s.JoinGroup(group, multicastInterface, ifindex))
        return fail(step);
    return HoldRefusedBuffer(which);
}

// Needs the address, the bind addresses and the multicast interface filled in. The code ranges do
// not overlap: -2 to -9, -20 to -30, -40 to -47 and -60 to -69, in the order of opening. The first
// failure ends the sequence, and -1 means that there is no address.
int CNetInterface::OpenSockets(bool openUnicast, bool openMulticast)
{
    if (!hasAddress)
        return -1;
    v1UnicastEnabled = openUnicast;
    v1MulticastEnabled = openMulticast;
    int rc = 0;
    // rc is assigned inside the condition, so a kind that was not asked for is skipped and rc
    // stays 0.
    if (openUnicast && (rc = OpenUnicastSocket(CV_SOCKET_V1_UNICAST, 0)) < 0)
        return rc;
    if (openMulticast && (rc = OpenMulticastSocket(CV_SOCKET_V1_MULTICAST, CV_GROUP_V1_JOIN, true, -20)) < 0)
        return rc;
    if (openUnicast && (rc = OpenUnicastSocket(CV_SOCKET_V1_UNICAST2, -38)) < 0)
        return rc;
    if (openMulticast &&
        (rc = OpenMulticastSocket(CV_SOCKET_V1_MULTICAST2, CV_GROUP_PROGRAMMING_JOIN, false, -60)) < 0)
        return rc;
    return 0;
}

// Uses the same code ranges as the first two sockets of OpenSockets, so a code has meaning only
// together with the function that returned it; CV_Init logs different texts and returns -4 here
// instead of -3.
int CNetInterface::OpenTarnholmSockets(bool openUnicast, bool openMulticast)
{
    if (!hasAddress)
        return -1;
    trhUnicastEnabled = openUnicast;
    trhMulticastEnabled = openMulticast;
    int rc = 0;
    if (openUnicast && (rc = OpenUnicastSocket(CV_SOCKET_TRH_UNICAST, 0)) < 0)
        return rc;
    if (openMulticast && (rc = OpenMulticastSocket(CV_SOCKET_TRH_MULTICAST, CV_GROUP_TARNHOLM, true, -20)) < 0)
        return rc;
    return 0;
}

// Returns the bytes sent or -1. After a real attempt lastSocketError is the error or 0; a call
// refused because the interface is not up or the index is out of range leaves it alone.
int CNetInterface::SendOn(CV_SocketIndex which, const uint8_t* bytes, size_t length, uint32_t destination,
                          uint16_t destinationPort)
{
    if (!up || which < 0 || which >= CV_SOCKET_COUNT)
        return -1;
    corva::UdpSocket& s = sockets[which];
    const int sent = s.SendTo(bytes, length, destination, destinationPort, ifindex);
    lastSocketError = sent < 0 ? static_cast<uint32_t>(s.LastError()) : 0;
    return sent < 0 ? -1 : sent;
}

int CNetInterface::SendToPort(const uint8_t* bytes, size_t length, bool broadcast, uint32_t destination,
                              uint16_t destinationPort)
{
    if (!up)
        return -1;
    // With broadcast set the destination is ignored, so it may be 0 then; port 0 is still refused
    // below.
    const uint32_t to = broadcast ? corva::kLimitedBroadcast : destination;
    // 0.0.0.0 would reach this host, and port 0 no one.
    if (to == 0 || destinationPort == 0) {
        lastSocketError = EDESTADDRREQ;
        return -1;
    }
    return SendOn(CV_SOCKET_V1_UNICAST, bytes, length, to, destinationPort);
}

int CNetInterface::SendTo(const uint8_t* bytes, size_t length, uint32_t destination, bool scramble)
{
    if (!up)
        return -1;
    if (!scramble)
        return SendOn(CV_SOCKET_V1_UNICAST, bytes, length, destination, CV_PORT_DEVICE);
    // ScramblePacket changes bytes in place, so it works on a copy and the caller can send the
    // same packet again.
    std::vector<uint8_t> copy(bytes, bytes + length);
    ScramblePacket(copy.data(), copy.size());
    return SendOn(CV_SOCKET_V1_UNICAST, copy.data(), copy.size(), destination, CV_PORT_DEVICE);
}

// Goes out unscrambled; the test of up is made in SendOn.
int CNetInterface::SendToTarnholm(const uint8_t* bytes, size_t length, uint32_t destination)
{
    return SendOn(CV_SOCKET_TRH_UNICAST, bytes, length, destination, CV_PORT_TARNHOLM_DEVICE);
}

int CNetInterface::SendMulticast(const uint8_t* bytes, size_t length, bool scramble)
{
    if (!up)
        return -1;
    std::vector<uint8_t> copy(bytes, bytes + length);
    if (scramble)
        ScramblePacket(copy.data(), copy.size());
    // No adapter is passed here: the datagram leaves through the multicast interface set when the
    // socket was opened.
    const int sent = sockets[CV_SOCKET_V1_MULTICAST].SendTo(copy.data(), copy.size(), CV_GROUP_V1_SEND,
                                                            CV_PORT_DEVICE_MULTICAST);
    return sent < 0 ? -1 : sent;
}

int CNetInterface::SendTarnholmMulticast(const uint8_t* bytes, size_t length)
{
    return SendOn(CV_SOCKET_TRH_MULTICAST, bytes, length, CV_GROUP_TARNHOLM, CV_PORT_TARNHOLM_MULTICAST);
}

// Returns the length of an accepted packet, 0 when there is nothing to handle, -1 on a socket
// error and -2 for bytes that are not a known packet. The bytes are left in CV_ReceiveBuffer,
// unscrambled if need be.
int CNetInterface::Receive(corva::DatagramSource& source)
{
    corva::UdpSocket& s = sockets[CV_SOCKET_V1_UNICAST];
    if (!s.IsOpen()) {
        lastSocketError = EBADF;
        Debug_Printf("[%s] select socket error = %x", description.c_str(), lastSocketError);
        return -1;
    }
    // The read does not wait: the zero-wait test of readiness and the read are one call.
    const int n = s.ReceiveFrom(CV_ReceiveBuffer, CV_RECEIVE_BUFFER_SIZE, source);
    if (n < 0) {
        // An empty queue is the normal case of polling, so it is neither logged nor stored as an
        // error.
        if (s.LastError() == EAGAIN || s.LastError() == EWOULDBLOCK)
            return 0;
        lastSocketError = static_cast<uint32_t>(s.LastError());
        Debug_Printf("[%s] recvfrom socket error = %x", description.c_str(), lastSocketError);
        return -1;
    }
    CV_ReceiveLength = static_cast<size_t>(n);
    // UDP allows an empty datagram; it is treated like no datagram at all.
    if (n == 0)
        return 0;
    return AcceptFirstGeneration(CV_ReceiveBuffer, static_cast<size_t>(n));
}

// Works in place: on success the buffer holds the readable form, whichever way the packet was
// sent. Bytes that fit neither form give -2 and stay as the second try left them.
int CNetInterface::AcceptFirstGeneration(uint8_t* data, size_t length)
{
    if (ClassifyPacket(data, length) == CV_PACKET_UNKNOWN) {
        // The senders scramble with this same routine, so one more pass restores the packet. The
        // plain form is tried first, because a pass over an unscrambled packet would spoil it.
        ScramblePacket(data, length);
        if (ClassifyPacket(data, length) == CV_PACKET_UNKNOWN) {
            Debug_Printf("[%s] recvfrom got a non-quorvane packet, size=%u", description.c_str(),
                         static_cast<unsigned>(length));
            return -2;
        }
    }
    return static_cast<int>(length);
}

// Returns 1 when the socket's queue is more than nine tenths full, 0 when not, and -1 for a bad
// index or an unreadable backlog. With a capacity of 1000, 900 bytes used give 0 and 901 give 1.
// The products are taken in 64 bits so that large buffers do not overflow.
int CNetInterface::BacklogHigh(CV_SocketIndex which)
{
    if (which < 0 || which >= CV_SOCKET_COUNT)
        return -1;
    const bool multicast = which == CV_SOCKET_V1_MULTICAST || which == CV_SOCKET_V1_MULTICAST2 ||
                           which == CV_SOCKET_TRH_MULTICAST;
    // The sockets of one kind share a maximum, so it shows the worst backlog among them, not that
    // of one socket.
    std::atomic<uint32_t>& maximum = multicast ? multicastBacklogMax : unicastBacklogMax;
    corva::ReceiveBacklog backlog;
    if (!sockets[which].Backlog(backlog))
        return -1;
    if (backlog.used > maximum.load(std::memory_order_relaxed))
        maximum.store(backlog.used, std::memory_order_relaxed);
    // More than 90 % of whatever buffer the kernel granted.
    return static_cast<uint64_t>(backlog.used) * 10 > static_cast<uint64_t>(backlog.capacity) * 9 ? 1 : 0;
}

int CNetInterface::UnicastBacklogHigh()
{
    return BacklogHigh(CV_SOCKET_V1_UNICAST);
}

// Looks at the first-generation group socket alone; for the other two, call BacklogHigh with their
// index.
int CNetInterface::MulticastBacklogHigh()
{
    return BacklogHigh(CV_SOCKET_V1_MULTICAST);
}

// ---------------------------------------------------------------------------------
// The interface list and library start-up

CNetInterface* CV_MakeInterfaceNode()
{
    auto record = std::make_unique<CNetInterface>();
    // Locked before the list can show it, so that another thread finding the record waits until it
    // is filled in. It is returned locked: the caller must unlock it.
    record->mutex.lock();
    // Taken before the move empties the smart pointer; it stays valid while the list keeps the
    // record.
    CNetInterface* raw = record.get();
    CV_InterfaceList.push_back(std::move(record));
    return raw;
}

namespace {

// An address's four bytes in wire order, for the "%u.%u.%u.%u" log lines.
struct Octets {
    // The first octet is in the top byte: 0xC0A80105 gives 192, 168, 1, 5.
    explicit Octets(uint32_t a) : b{a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF} {}
    unsigned b[4];
};

}  // namespace

// Returns -10 when the list mutex cannot be had, -3 or -4 when sockets fail to open, else the
// result of CV_InitSerialPorts. One failing interface ends the start-up, so the interfaces after
// it and the serial ports are not opened.
int CV_Init(bool openUnicast, bool openMulticast)
{
    // Keeps the low 16 bits of the process id: 70000 becomes 4464. Two processes can therefore end
    // up with the same tag.
    CV_SenderTag = static_cast<uint16_t>(::getpid() & 0xFFFF);
    // The library's clock is the steady clock; its counts are nanoseconds.
    CV_PerformanceFrequency = 1000000000ull;
    Debug_Printf("Windows performance counter frequency = %llu",
                 static_cast<unsigned long long>(CV_PerformanceFrequency));

    // Must run before the loop below, which reads the table it fills.
    CV_RefreshAdapterTable();

    for (const AdapterEntry& adapter : CV_AdapterTable) {
        Debug_Printf("   found network adapter %s (%s)", adapter.description.c_str(), adapter.name.c_str());
        // An adapter with two addresses gets two records with the same name and ifindex; one
        // without an IPv4 address gets none.
        for (const AdapterIPv4Address& ip : adapter.ipv4) {
            corva::TimedLock listLock(CV_InterfaceListMutex, CV_INTERFACE_LIST_WAIT_MS, kListMutexFailure, "CV_Init");
            if (!listLock)
                return -10;
            CNetInterface* intf = CV_MakeInterfaceNode();
            // The list is held just for the insertion. The record's own mutex, still locked,
            // protects it while its fields are filled in.
            listLock.unlock();

            intf->description = adapter.description;
            intf->name = adapter.name;
            intf->ifindex = adapter.ifindex;
            intf->receiveOnly = adapter.receiveOnly;
            if (adapter.operational)
                intf->down = false;
            const Octets a(ip.address), m(ip.netmask);
            Debug_Printf("   IPv4 address: %u.%u.%u.%u", a.b[0], a.b[1], a.b[2], a.b[3]);
            Debug_Printf("   Netmask:      %u.%u.%u.%u", m.b[0], m.b[1], m.b[2], m.b[3]);
            intf->address = ip.address;
            intf->netmask = ip.netmask;
            // Port 0 lets the kernel choose a free port.
            const uint16_t unicastPort = CV_EphemeralPorts ? 0 : CV_PORT_V1_UNICAST;
            const uint16_t unicast2Port = CV_EphemeralPorts ? 0 : CV_PORT_V1_UNICAST2;
            intf->bindAddress[CV_SOCKET_V1_UNICAST] = {ip.address, unicastPort};
            intf->bindAddress[CV_SOCKET_V1_MULTICAST] = {ip.address, CV_PORT_V1_MULTICAST};
            intf->bindAddress[CV_SOCKET_V1_UNICAST2] = {ip.address, unicast2Port};
            intf->bindAddress[CV_SOCKET_V1_MULTICAST2] = {ip.address, CV_PORT_V1_MULTICAST2};
            intf->bindAddress[CV_SOCKET_TRH_UNICAST] = {ip.address, 0};
            intf->bindAddress[CV_SOCKET_TRH_MULTICAST] = {ip.address, 0};
            intf->multicastInterface = ip.address;
            // OpenSockets and OpenTarnholmSockets refuse a record without this mark, so it is set
            // after the addresses they use.
            intf->hasAddress = true;
            // Releases the lock taken in CV_MakeInterfaceNode; without it other threads would wait
            // for this record for good.
            intf->mutex.unlock();
        }
        // IPv6 addresses are just logged; no record or socket is made for them.
        for (const auto& a : adapter.ipv6) {
            unsigned w[8];
            // Joins 16 bytes in pairs, high byte first: fe and 80 become fe80.
            for (int i = 0; i < 8; ++i)
                w[i] = (static_cast<unsigned>(a[2 * i]) << 8) | a[2 * i + 1];
            Debug_Printf("   IPv6 address: %x:%x:%x:%x:%x:%x:%x:%x", w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
        }
    }

    {
        // This pass holds the list throughout, so no record can be added or removed by those who
        // take the mutex while sockets open.
        corva::TimedLock listLock(CV_InterfaceListMutex, CV_INTERFACE_LIST_WAIT_MS, kListMutexFailure, "CV_Init");
        if (!listLock)
            return -10;
        for (const auto& record : CV_InterfaceList) {
            CNetInterface* intf = record.get();
            // Skipped records stay in the list without sockets and are not marked up.
            if (intf->down || intf->receiveOnly || !intf->hasAddress)
                continue;
            int rc = intf->OpenSockets(openUnicast, openMulticast);
            if (rc < 0) {
                Debug_Printf("%s: failure code %d initializing IPv4 sockets on interface %s", "CV_Init", rc,
                             intf->description.c_str());
                return -3;
            }
            // Set before the Tarnholm sockets are tried, so the record is already up if these fail
            // with -4.
            intf->up = true;
            if (!intf->down) {
                intf->enabled = true;
                intf->errorCount = 0;
            }
            rc = intf->OpenTarnholmSockets(openUnicast, openMulticast);
            if (rc < 0) {
                Debug_Printf("%s: failure code %d initializing IPv4 Tarnholm sockets on interface %s", "CV_Init",
                             rc, intf->description.c_str());
                return -4;
            }
            intf->up = true;
            if (!intf->down) {
                intf->enabled = true;
                intf->errorCount = 0;
            }
        }
    }

    // USB virtual serial ports and the true serial port of -serial.
    return CV_InitSerialPorts();
}

// Takes the device-list mutex first and the interface-list mutex inside it; code that needs both
// must keep this order or risk a deadlock. Returns -1 with nothing changed, or -2 when the devices
// and the adapter table are already emptied but the interfaces remain.
int CV_Cleanup()
{
    corva::TimedLock deviceLock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS,
                                "%s - unexpected failure to obtain device list mutex", "CV_Cleanup");
    if (!deviceLock)
        return -1;
    // The device-list mutex is already held here, so emptying the list cannot fail.
    CV_DestroyListLocked();
    CV_AdapterTable.clear();
    {
        corva::TimedLock listLock(CV_InterfaceListMutex, CV_INTERFACE_LIST_WAIT_MS, kListMutexFailure, "CV_Cleanup");
        if (!listLock)
            return -2;  // releases the device-list mutex on the way out
        // Destroys the records, whose destructors close the sockets. Devices point to their
        // interface, so they had to go first.
        CV_InterfaceList.clear();
    }
    CV_ForgetUnlistedDiscoveries();
    CV_DropUnprocessedDatagrams();
    CV_ResetReceiveCounters();
    return 0;
}

// Steady time serves to measure intervals; it is not the time of day and does not jump when the
// system clock is set.
uint64_t CV_GetMilliseconds()
{
    return corva::SteadyMilliseconds();
}

uint64_t CV_GetMicroseconds()
{
    return corva::SteadyMicroseconds();
}
