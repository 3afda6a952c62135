#include "corvalink/reception.h"
#include "corvalink/usbports.h"

#include <cerrno>
#include <vector>

#include "corvalink/debuglog.h"
#include "corvalink/packets.h"

std::atomic<uint32_t> CV_UnicastReceiveCount{0};
std::atomic<uint32_t> CV_MulticastReceiveCount{0};
std::atomic<uint32_t> CV_OwnPacketCount{0};
std::atomic<uint32_t> CV_DroppedPacketCount{0};

int CV_LastReadLength = 0;

CV_PacketObserver CV_ReceivedPacketObserver;

void CV_ResetReceiveCounters()
{
    CV_UnicastReceiveCount = 0;
    CV_MulticastReceiveCount = 0;
    CV_OwnPacketCount = 0;
    CV_DroppedPacketCount = 0;
}

namespace {

enum class Counted { Unicast, Multicast };

void Count(CNetInterface* intf, Counted counted)
{
    if (counted == Counted::Unicast) {
        intf->unicastPackets.fetch_add(1, std::memory_order_relaxed);
        CV_UnicastReceiveCount.fetch_add(1, std::memory_order_relaxed);
    } else {
        intf->multicastPackets.fetch_add(1, std::memory_order_relaxed);
        CV_MulticastReceiveCount.fetch_add(1, std::memory_order_relaxed);
    }
}

// Reads one socket until nothing waits or an error ends the loop for this pass.
void ReadLoop(CNetInterface* intf, CV_SocketIndex socket, bool unscramble, bool ownAddressTest,
              Counted counted, int receiveKind)
{
    if (!intf->sockets[socket].IsOpen())
        return;
    corva::DatagramSource source;
    while ((CV_LastReadLength = intf->ReceiveRaw(socket, source)) > 0) {
        const size_t length = static_cast<size_t>(CV_LastReadLength);
        if (unscramble)
            ScramblePacket(CV_ReceiveBuffer, length);
        if (ownAddressTest && source.address == intf->address) {
            CV_OwnPacketCount.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        Count(intf, counted);
        CV_ProcessReplies_Header(CV_ReceiveBuffer, length, intf, source, receiveKind);
    }
}

// The first-generation unicast socket: unscrambled when needed, unknown kinds dropped.
void ReadFirstGenerationUnicast(CNetInterface* intf)
{
    if (!intf->sockets[CV_SOCKET_V1_UNICAST].IsOpen())
        return;
    corva::DatagramSource source;
    while ((CV_LastReadLength = intf->Receive(source)) > 0) {
        if (source.address == intf->address) {
            CV_OwnPacketCount.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        Count(intf, Counted::Unicast);
        CV_ProcessReplies_Header(CV_ReceiveBuffer, static_cast<size_t>(CV_LastReadLength), intf, source,
                                 CV_RECEIVED_UNICAST);
    }
    if (CV_LastReadLength == -2)
        CV_DroppedPacketCount.fetch_add(1, std::memory_order_relaxed);
}

// The newer platform's unicast socket: processed as received, unknown kinds dropped.
void ReadTarnholmUnicast(CNetInterface* intf)
{
    corva::UdpSocket& s = intf->sockets[CV_SOCKET_TRH_UNICAST];
    if (!s.IsOpen())
        return;
    corva::DatagramSource source;
    for (;;) {
        const int ready = s.WaitReadable(0);
        if (ready < 0) {
            intf->lastSocketError = static_cast<uint32_t>(s.LastError());
            Debug_Printf("[%s] select socket error = %x", intf->name.c_str(), intf->lastSocketError);
            CV_LastReadLength = -1;
            return;
        }
        if (ready == 0) {
            CV_LastReadLength = 0;
            return;
        }
        const int n = s.ReceiveFrom(CV_ReceiveBuffer, CV_RECEIVE_BUFFER_SIZE, source);
        CV_LastReadLength = n;
        if (n < 0) {
            if (s.LastError() == EAGAIN || s.LastError() == EWOULDBLOCK) {
                CV_LastReadLength = 0;
                return;
            }
            intf->lastSocketError = static_cast<uint32_t>(s.LastError());
            Debug_Printf("[%s] recvfrom socket error = %x", intf->name.c_str(), intf->lastSocketError);
            return;
        }
        if (n == 0)
            return;
        const size_t length = static_cast<size_t>(n);
        CV_ReceiveLength = length;
        if (ClassifyPacket(CV_ReceiveBuffer, length) == CV_PACKET_UNKNOWN) {
            Debug_Printf("[%s] recvfrom got a non-quorvane packet, size=%u", intf->name.c_str(),
                         static_cast<unsigned>(length));
            CV_DroppedPacketCount.fetch_add(1, std::memory_order_relaxed);
            CV_LastReadLength = -2;
            return;
        }
        if (source.address == intf->address) {
            CV_OwnPacketCount.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        Count(intf, Counted::Unicast);
        CV_ProcessReplies_Header(CV_ReceiveBuffer, length, intf, source, CV_RECEIVED_UNICAST);
    }
}

void PollNetworkInterface(CNetInterface* intf)
{
    const char* name = intf->name.c_str();
    if (intf->v1UnicastEnabled) {
        if (intf->sockets[CV_SOCKET_V1_UNICAST].IsOpen() && intf->UnicastBacklogHigh() == 1)
            Debug_Print(2, "warning: socket buffer > 90%% full, intf=%s, v1/IPV4/unibr", name);
        ReadFirstGenerationUnicast(intf);
    }
    if (intf->v1MulticastEnabled) {
        if (intf->sockets[CV_SOCKET_V1_MULTICAST].IsOpen() && intf->MulticastBacklogHigh() == 1)
            Debug_Print(2, "warning: socket buffer > 90%% full, intf=%s, v1/IPV4/mcast", name);
        // Everything on this group socket is scrambled.
        ReadLoop(intf, CV_SOCKET_V1_MULTICAST, true, false, Counted::Multicast, CV_RECEIVED_MULTICAST);
    }
    if (intf->v1UnicastEnabled)
        ReadLoop(intf, CV_SOCKET_V1_UNICAST2, false, true, Counted::Unicast, CV_RECEIVED_UNICAST);
    if (intf->v1MulticastEnabled)
        ReadLoop(intf, CV_SOCKET_V1_MULTICAST2, false, false, Counted::Multicast, CV_RECEIVED_UNICAST);
    // The newer platform's sockets are measured themselves (their buffers fill
    // independently of the first generation's).
    if (intf->trhUnicastEnabled) {
        if (intf->sockets[CV_SOCKET_TRH_UNICAST].IsOpen() && intf->BacklogHigh(CV_SOCKET_TRH_UNICAST) == 1)
            Debug_Print(2, "warning: socket buffer > 90%% full, intf=%s, trh/IPV4/unibr", name);
        ReadTarnholmUnicast(intf);
    }
    if (intf->trhMulticastEnabled) {
        if (intf->sockets[CV_SOCKET_TRH_MULTICAST].IsOpen() && intf->BacklogHigh(CV_SOCKET_TRH_MULTICAST) == 1)
            Debug_Print(2, "warning: socket buffer > 90%% full, intf=%s, v1/IPV4/mcast", name);
        ReadLoop(intf, CV_SOCKET_TRH_MULTICAST, false, false, Counted::Multicast, CV_RECEIVED_MULTICAST);
    }
}

}  // namespace

int CV_PollInterfaces()
{
    // Never wait for the list: another thread walking it (a sender) is done soon, and
    // the next pass comes right after.
    corva::TimedLock<corva::RecursiveTimedMutex> listLock(CV_InterfaceListMutex, 0, nullptr, nullptr);
    if (!listLock)
        return 0;
    for (const auto& record : CV_InterfaceList) {
        CNetInterface* intf = record.get();
        if (!intf->enabled || !intf->up || intf->defunct)
            continue;
        if (intf->IsPort()) {
            CV_PollPortInterface(*intf);
            continue;
        }
        if (!intf->SocketsOpen())
            continue;
        PollNetworkInterface(intf);
    }
    return 0;
}

int CV_ProcessReplies_Header(uint8_t* buffer, size_t length, CNetInterface* intf,
                             const corva::DatagramSource& source, int receiveKind)
{
    // The program's own packets.
    if (intf && !intf->IsPort() && source.address == intf->address) {
        CV_OwnPacketCount.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    // ClassifyPacket reads nothing past `length` and needs a whole header of the kind.
    const CV_PacketKind kind = ClassifyPacket(buffer, length);
    if (kind == CV_PACKET_UNKNOWN)
        CV_DroppedPacketCount.fetch_add(1, std::memory_order_relaxed);
    const std::string remote = corva::AddressToText(source.address);
    Debug_Print(6, "received packet kind %d, length %u, intf=%s, remote=%s:%u, receive kind %d",
                static_cast<int>(kind), static_cast<unsigned>(length), intf ? intf->name.c_str() : "",
                remote.c_str(), static_cast<unsigned>(source.port), receiveKind);
    if (CV_ReceivedPacketObserver)
        CV_ReceivedPacketObserver(buffer, length, intf, source, receiveKind, kind);

    // ---- by kind: newer-platform replies, download-protocol packets and standard
    //      replies locate their device and go to the dispatcher here. ----
    return 0;
}

int CV_WaitForTraffic(int timeoutMs)
{
    std::vector<int> fds;
    {
        corva::TimedLock<corva::RecursiveTimedMutex> listLock(CV_InterfaceListMutex, 0, nullptr, nullptr);
        if (!listLock) {
            // The list is busy for a moment: pause briefly; the next pass tries again.
            return corva::WaitAnyReadable(fds, timeoutMs < 1 ? timeoutMs : 1);
        } else {
            for (const auto& record : CV_InterfaceList) {
                const CNetInterface* intf = record.get();
                if (!intf->enabled || !intf->up || intf->defunct)
                    continue;
                if (intf->IsPort()) {
                    if (intf->port.Handle() >= 0)
                        fds.push_back(intf->port.Handle());
                    continue;
                }
                for (const corva::UdpSocket& s : intf->sockets)
                    if (s.IsOpen())
                        fds.push_back(s.Fd());
            }
        }
    }
    // With nothing to watch this is a plain pause, never a spin.
    return corva::WaitAnyReadable(fds, timeoutMs);
}
