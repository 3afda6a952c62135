// Interfaces: one CNetInterface record for every IPv4 address of every network adapter
// (and, later in start-up, for every USB virtual serial port and the true serial port),
// the sockets of a network interface with their send and receive primitives, library
// start-up and shut-down, and the library's clocks.
//
// IPv4 addresses and netmasks are numbers as written in dotted form (192.0.2.1 is
// 0xC0000201), like every address in the library; the conversion to network order
// happens in the socket layer.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "corvalink/platform/mutex.h"
#include "corvalink/platform/serial.h"
#include "corvalink/platform/udp_socket.h"

// The six sockets of a network interface.
enum CV_SocketIndex : int {
    CV_SOCKET_V1_UNICAST = 0,     // first generation, port 6163: replies; standard requests out
    CV_SOCKET_V1_MULTICAST = 1,   // port 6173, group 224.0.1.254: standard multicast out
    CV_SOCKET_V1_UNICAST2 = 2,    // port 6263: download-protocol packets in
    CV_SOCKET_V1_MULTICAST2 = 3,  // port 6266, group 224.0.1.252: programming multicast out
    CV_SOCKET_TRH_UNICAST = 4,    // newer platform, system-chosen port
    CV_SOCKET_TRH_MULTICAST = 5,  // newer platform, system-chosen port, group 224.0.1.239
    CV_SOCKET_COUNT = 6,
};

// The socket's name in log lines ("v1 unicast", ...).
const char* CV_SocketName(int socket);

// Ports and groups.
constexpr uint16_t CV_PORT_V1_UNICAST = 6163;
constexpr uint16_t CV_PORT_V1_MULTICAST = 6173;
constexpr uint16_t CV_PORT_V1_UNICAST2 = 6263;
constexpr uint16_t CV_PORT_V1_MULTICAST2 = 6266;
constexpr uint16_t CV_PORT_DEVICE = 6163;              // a first-generation device's port
constexpr uint16_t CV_PORT_DEVICE_MULTICAST = 6172;    // where standard multicasts go
constexpr uint16_t CV_PORT_TARNHOLM_DEVICE = 6310;     // a newer-platform device's port
constexpr uint16_t CV_PORT_TARNHOLM_MULTICAST = 6312;  // where newer-platform multicasts go
constexpr uint32_t CV_GROUP_V1_SEND = 0xE00001FFu;     // 224.0.1.255
constexpr uint32_t CV_GROUP_V1_JOIN = 0xE00001FEu;     // 224.0.1.254
constexpr uint32_t CV_GROUP_PROGRAMMING_SEND = 0xE00001FDu;  // 224.0.1.253
constexpr uint32_t CV_GROUP_PROGRAMMING_JOIN = 0xE00001FCu;  // 224.0.1.252
constexpr uint32_t CV_GROUP_TARNHOLM = 0xE00001EFu;    // 224.0.1.239

constexpr uint32_t CV_SOCKET_BUFFER_SIZE = 4194304;    // 4 MiB asked for every socket
constexpr uint32_t CV_SOCKET_TIMEOUT_MS = 3000;
constexpr uint32_t CV_INTERFACE_LIST_WAIT_MS = 2000;

struct CV_BindAddress {
    uint32_t address = 0;
    uint16_t port = 0;
};

class CNetInterface {
public:
    CNetInterface();
    ~CNetInterface();
    CNetInterface(const CNetInterface&) = delete;
    CNetInterface& operator=(const CNetInterface&) = delete;

    // Tells this record apart from every other the process ever made, one made later at
    // a freed record's address included: the receive pass keeps datagrams of a record from
    // one pass to the next and hands them on only while that very record is listed.
    const uint64_t serial;

    // Guards the record (its port above all). CV_MakeInterfaceNode hands the record to
    // its creator with this held; the creator releases it when set-up ends.
    corva::RecursiveTimedMutex mutex;

    bool enabled = false;      // polled by the receive pass, used by all-interface sends
    bool down = true;          // unusable
    bool up = false;           // sockets or port open; every send needs it
    bool receiveOnly = false;  // gets no sockets
    bool defunct = false;      // a port that was lost or failed too often; never polled again
    std::string name;          // the adapter's name, or the port's device path
    std::string description;   // used in log lines and lists

    // ---- ports (USB virtual serial ports and the true serial port) ----
    CSerial port;              // open while the port record is up
    std::string portPath;      // device path of the port
    bool isUSB = false;
    bool isSerial = false;
    std::string receiveQueue;  // characters read from the port and not yet decoded
    uint32_t errorCount = 0;   // port read errors since the port opened

    // ---- network ----
    uint32_t lastSocketError = 0;   // errno of the last failed send or receive, 0 after a good send
    uint32_t address = 0;
    uint32_t netmask = 0;           // 0 when the adapter table had none
    bool hasAddress = false;
    int ifindex = 0;                // the adapter's interface index
    std::array<CV_BindAddress, CV_SOCKET_COUNT> bindAddress{};
    uint32_t multicastInterface = 0;
    std::array<corva::UdpSocket, CV_SOCKET_COUNT> sockets;
    // The usable receive-buffer size each socket was granted (0 while closed).
    std::array<uint32_t, CV_SOCKET_COUNT> receiveBufferGranted{};

    // Statistics, written by the reply thread and read by the user interface without
    // a lock (a figure may be one packet old). Backlogs are in the kernel's accounting
    // of the receive buffer (datagrams with their overhead).
    std::atomic<uint32_t> unicastBacklogMax{0};
    std::atomic<uint32_t> unicastPackets{0};
    std::atomic<uint32_t> multicastBacklogMax{0};
    std::atomic<uint32_t> multicastPackets{0};
    // Datagrams the kernel dropped for a full receive buffer, learnt by the receive pass and
    // not yet logged, and when it last logged them (reply thread only).
    std::array<uint32_t, CV_SOCKET_COUNT> dropsUnlogged{};
    uint64_t dropsLoggedMs = 0;
    // Ports: frames written and frames read (decoded into a packet).
    std::atomic<uint32_t> framesReceived{0};
    std::atomic<uint32_t> framesSent{0};

    // The arguments of the last OpenSockets and OpenTarnholmSockets.
    bool v1UnicastEnabled = false;
    bool v1MulticastEnabled = false;
    bool trhUnicastEnabled = false;
    bool trhMulticastEnabled = false;

    bool IsPort() const { return isUSB || isSerial; }
    // True when any network socket is open.
    bool SocketsOpen() const;

    // Back to the initial state: texts cleared, every socket closed, down, not enabled,
    // no address, statistics and bind addresses cleared. Returns 0.
    int CloseSockets();
    // Opens the first-generation sockets (unicast pair when `openUnicast`, multicast
    // pair when `openMulticast`). 0, -1 without an address, or the code of the step
    // that failed (-2..-9, -20..-30, -40..-47, -60..-69).
    int OpenSockets(bool openUnicast, bool openMulticast);
    // The newer-platform sockets: 0, -1 without an address, -2..-9 or -20..-30.
    int OpenTarnholmSockets(bool openUnicast, bool openMulticast);

    // Sends on the first-generation unicast socket to `destination`:6163
    // (0xFFFFFFFF: the limited broadcast, pinned to this interface), scrambled first
    // when asked. Byte count, or -1 when not up or the send failed.
    int SendTo(const uint8_t* bytes, size_t length, uint32_t destination, bool scramble);
    // The same on the newer-platform unicast socket to port 6310, never scrambled.
    int SendToTarnholm(const uint8_t* bytes, size_t length, uint32_t destination);
    // Sends on the first-generation multicast socket to 224.0.1.255:6172.
    int SendMulticast(const uint8_t* bytes, size_t length, bool scramble);
    // Sends on the newer-platform multicast socket to 224.0.1.239:6312.
    int SendTarnholmMulticast(const uint8_t* bytes, size_t length);
    // Sends a programming packet on the first-generation unicast socket to
    // 255.255.255.255 (pinned to this interface) when `broadcast` is set, else to
    // `destination`, at `destinationPort`; never scrambled. Records the send's error (0
    // after success). Byte count, or -1 when not up, when the send failed, or when there
    // is no destination: address 0.0.0.0 or port 0 (recorded as EDESTADDRREQ).
    int SendToPort(const uint8_t* bytes, size_t length, bool broadcast, uint32_t destination,
                   uint16_t destinationPort);
    // Sends on any one socket (not up: -1; error recorded).
    int SendOn(CV_SocketIndex socket, const uint8_t* bytes, size_t length, uint32_t destination, uint16_t destinationPort);

    // Takes one datagram from the first-generation unicast socket into
    // CV_ReceiveBuffer, unscrambling it when it does not classify as received. The
    // length; 0 when nothing waits; -2 for a datagram of no known kind; -1 on a socket
    // error (recorded and logged).
    int Receive(corva::DatagramSource& source);
    // A datagram read off the first-generation unicast socket: recognised as it is, or
    // once unscrambled in place. Its length, or -2 (logged) for one of no known kind.
    int AcceptFirstGeneration(uint8_t* data, size_t length);

    // 1 when the first-generation unicast (multicast) socket's receive buffer is more
    // than 90 % full, else 0; -1 when that cannot be measured. Raises the maximum.
    int UnicastBacklogHigh();
    int MulticastBacklogHigh();
    // The same for any one socket, raising the unicast or multicast maximum.
    int BacklogHigh(CV_SocketIndex socket);

private:
    int OpenUnicastSocket(CV_SocketIndex socket, int codeBase);
    int OpenMulticastSocket(CV_SocketIndex socket, uint32_t group, bool setInterface, int codeBase);
    void NoteGrantedBuffer(CV_SocketIndex socket);
    // Once the socket is set up: where the system granted less than the buffer asked, the
    // socket reader holds the rest (corvalink/platform/socket_reader.h). Returns 0.
    int HoldRefusedBuffer(CV_SocketIndex socket);
};

using CV_InterfaceListType = std::list<std::unique_ptr<CNetInterface>>;

extern CV_InterfaceListType CV_InterfaceList;
extern corva::RecursiveTimedMutex CV_InterfaceListMutex;

// Set by the programs before CV_Init: `-serial <name>` and `-randomport`.
extern std::string CV_SerialPortName;
extern bool CV_UseSerialPort;
extern bool CV_EphemeralPorts;

// Ticks per second of the library's clock, set by CV_Init.
extern uint64_t CV_PerformanceFrequency;

// Appends an empty record to CV_InterfaceList and returns it with its mutex held by the
// calling thread. The caller holds CV_InterfaceListMutex.
CNetInterface* CV_MakeInterfaceNode();

// Library start-up: 0; -1 no interface at all; -3 a first-generation socket could not be
// set up; -4 a newer-platform socket could not be set up; -5 the USB port enumeration
// failed; -10 the interface-list mutex could not be had.
int CV_Init(bool openUnicast, bool openMulticast);
// Library shut-down: 0; -1 the device-list mutex, -2 the interface-list mutex could not
// be had.
int CV_Cleanup();

uint64_t CV_GetMilliseconds();
uint64_t CV_GetMicroseconds();
