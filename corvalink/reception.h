// The receiving half of the library: one non-blocking pass over every enabled
// interface, and the first look at each packet it takes.
//
// Runs only on the reply thread, one packet at a time, through CV_ReceiveBuffer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "corvalink/interfaces.h"
#include "corvalink/platform/udp_socket.h"

// How a packet arrived; the dispatcher derives the device's transport from it.
enum : int {
    CV_RECEIVED_UNICAST = 0,
    CV_RECEIVED_MULTICAST = 4,
    CV_RECEIVED_USB = 0x10,
    CV_RECEIVED_SERIAL = 0x30,
};

// Library-wide receive counters, zeroed by CV_Cleanup: datagrams read from unicast and
// from multicast sockets to be handed on, datagrams ignored because they came from the
// receiving interface's own address, and datagrams dropped as no known packet. Besides
// them, the datagrams the system lost on any socket for a full receive buffer, counted as
// the pass learns of them (with the next datagram that socket receives): an answer may
// have been among them. And of the datagrams read, those the reply thread is done with:
// handed on with their answers signalled to their waiters, or forgotten (their record
// gone, or the pass reset). A datagram is read a moment before it is handed on, later
// still on a busy machine: only this count says its answer has been seen.
extern std::atomic<uint32_t> CV_UnicastReceiveCount;
extern std::atomic<uint32_t> CV_MulticastReceiveCount;
extern std::atomic<uint32_t> CV_OwnPacketCount;
extern std::atomic<uint32_t> CV_DroppedPacketCount;
extern std::atomic<uint32_t> CV_LostDatagramCount;
extern std::atomic<uint32_t> CV_FinishedDatagramCount;

void CV_ResetReceiveCounters();

// Asks every network socket for the system's own count of datagrams it lost, for the losses
// no later datagram has told of (nothing came after them): each is added to
// CV_LostDatagramCount and logged once, whoever learns of it first. Returns how many were
// learnt here. For the end of a discovery run, before devices that did not answer are
// judged silent.
uint32_t CV_LearnLostDatagrams();

// The result of the last read of the pass: bytes, 0 for nothing waiting, negative for
// an error. Each read loop runs while it is positive.
extern int CV_LastReadLength;

// One non-blocking pass: reads every packet waiting on every enabled, up interface and
// hands each, in the order read, to CV_ProcessReplies_Header. While datagrams keep
// coming the pass reads the sockets again after every slice of processing, so that
// their buffers are emptied as fast as they fill; it ends when a read finds nothing
// new and everything read is processed, or (dropping what is left) when CV_ExitEvent is
// set. It also ends, leaving what it read and did not process to the next pass, after
// about 20 ms or as soon as another thread waits for the interface list, so that a
// flood never keeps a sender from the list. Skips the pass when another thread holds
// the interface list or waits for it. Returns 0.
int CV_PollInterfaces();

// Forgets the datagrams a pass read and left unprocessed (the library's clean-up, once no
// pass runs).
void CV_DropUnprocessedDatagrams();

// The record a datagram that `intf` read from `socket` belongs to, when `intf` shares that
// socket's port with other records of the same adapter (an adapter with two addresses):
// a datagram sent to one of the adapter's addresses belongs to that address's record
// (only one socket of the port gets it); a multicast or broadcast (every socket of the
// port gets a copy) to the first record whose subnet holds the sender, else to the
// adapter's first record, and the copies the other records read give null (dropped).
// Without sharing, or without the destination address, it is `intf`. The caller holds
// CV_InterfaceListMutex.
CNetInterface* CV_RecordOfDatagram(CNetInterface* intf, CV_SocketIndex socket, const corva::DatagramSource& source);

// The first look at one received packet of `length` bytes in `buffer`: tells its kind by
// the magic pair, finds (or creates) the sending device's object with CV_LocateDevice,
// locks it (1000 ms), binds it to the receiving interface where the interface rule says
// so, and hands the packet to the reply dispatcher (standard and newer-platform replies)
// or to the download-protocol handler (programming packets).
// Interface rule: a device with no interface yet, or heard on the true serial port, takes
// the receiving interface; a USB port takes it unless it is on the serial port; a network
// interface takes it only from another network interface.
// Returns 0 when the packet was processed or ignored (the receiving interface's own
// packets, requests, unknown kinds, display digits); -1 when its device could not be
// located or created (logged, except an unknown newer-platform device that sent anything
// but its device information); -3 when the device object's mutex could not be had.
int CV_ProcessReplies_Header(uint8_t* buffer, size_t length, CNetInterface* intf,
                             const corva::DatagramSource& source, int receiveKind);

// Called by CV_ProcessReplies_Header for every packet it accepts (not the interface's
// own), with the packet kind; for diagnostics and tests. Set it only while the reply
// thread is not running.
using CV_PacketObserver = std::function<void(const uint8_t* buffer, size_t length, CNetInterface* intf,
                                             const corva::DatagramSource& source, int receiveKind,
                                             int packetKind)>;
extern CV_PacketObserver CV_ReceivedPacketObserver;

// The reply loop's wait between passes: sleeps until a datagram or frame waits on any
// socket or port of an enabled, up interface, CV_ExitEvent is set, or CV_WakeReplyThread
// is called; at most `timeoutMs` (negative: no limit, except that losses not logged yet
// bring the next pass within a second). While another thread holds the interface list
// or waits for it, it pauses at most 1 ms instead; while datagrams read by a pass wait
// to be handed on, it returns 1 at once. Returns the number of ready descriptors, 0 on
// time-out, -1 on error.
int CV_WaitForTraffic(int timeoutMs);

// Wakes the reply loop's wait so that it watches the interfaces anew. Call it after
// changing what it should watch (an interface enabled or disabled, a port opened or
// closed).
void CV_WakeReplyThread();
