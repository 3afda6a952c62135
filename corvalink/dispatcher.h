// The reply dispatcher: stores what one located reply carries in the live device object
// and wakes every caller waiting for it.
//
// It is the only writer of the device objects' configuration sections and status
// records, and the one place that decrypts the newer platform's encrypted replies. It
// runs on the reply thread with the device object's mutex held (CV_ProcessReplies_Header
// takes it); signalling takes each waiter queue's own mutex while the object's mutex is
// still held, so a woken caller that then locks the object waits until the reply is
// fully stored.
//
// Every reply is checked for length before a field of it is read: a reply too short for
// what its code stores is logged and dropped, nothing changes and nobody is woken. A
// reply whose guard word or fixed answer does not match is dropped silently (the waiter
// times out). A reply for a record that the object's class does not hold is dropped.
//
// Three replies are notices for the operator. The reply thread never shows anything: it
// hands them to the callback the program installs (which queues them to its user
// interface and returns), at most one identical notice per CV_NOTICE_REPEAT_MS, so that
// a device cannot flood the operator with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "corvalink/platform/udp_socket.h"

class CNetAppliance;

// Results of CV_ProcessReply.
enum : int {
    CV_REPLY_DONE = 0,        // handled (stored, or dropped as the rules say)
    CV_REPLY_UNHANDLED = -2,  // no handler for the code (logged)
};

// Stores the reply of `length` bytes in `buffer` (the 44-byte header, then the payload)
// in `device` and wakes its waiters. `replyCode` is the header's command with bit 15 set;
// `source` is where the datagram came from and `receiveKind` how it arrived (0 unicast,
// 4 multicast, 0x10 USB port, 0x30 serial port). The caller holds the device's mutex.
int CV_ProcessReply(const uint8_t* buffer, size_t length, CNetAppliance& device, uint16_t replyCode,
                    const corva::DatagramSource& source, int receiveKind);

// ---------------------------------------------------------------------------------
// Notices for the operator.

// Message-box flags of a notice, valued as the programs' message box takes them: no
// owner, system-modal and topmost, one OK button.
enum : uint32_t {
    CV_NOTICE_MB_OK = 0x0000,
    CV_NOTICE_MB_SYSTEMMODAL = 0x1000,
    CV_NOTICE_MB_TOPMOST = 0x40000,
};
constexpr uint32_t CV_NOTICE_FLAGS = CV_NOTICE_MB_OK | CV_NOTICE_MB_SYSTEMMODAL | CV_NOTICE_MB_TOPMOST;

// The same notice (text and title) is passed on at most once in this many milliseconds.
constexpr uint64_t CV_NOTICE_REPEAT_MS = 5000;

// Called on the reply thread with the device object's mutex held: it must only queue the
// notice (e.g. QMetaObject::invokeMethod with Qt::QueuedConnection) and return; it must
// not wait for the user, lock a device object or call into the library.
using CV_NoticeCallback = std::function<void(const std::string& text, const std::string& title, uint32_t flags)>;

// Installs the program's callback (an empty one removes it; notices are then only
// logged). Safe from any thread.
void CV_SetNoticeCallback(CV_NoticeCallback callback);

// Test seams: the clock of the repetition limit in milliseconds (null: the steady clock),
// and forgetting which notices were passed on when.
using CV_NoticeClock = uint64_t (*)();
void CV_SetNoticeClock(CV_NoticeClock clock);
void CV_ResetNoticeLimit();

// The texts of the notices.
inline constexpr const char CV_NOTICE_RELAY_SCHEDULE_TITLE[] = "Relay Schedule";
inline constexpr const char CV_NOTICE_FREE_SCHEDULE_TEXT[] = "Not Allowed, Must disable Free Schedule first";
inline constexpr const char CV_NOTICE_BASIC_SCHEDULE_TEXT[] = "Not Allowed, Must disable Basic Schedule first";
inline constexpr const char CV_NOTICE_DROP_FRAME_TITLE[] = "Acknowledged";
inline constexpr const char CV_NOTICE_DROP_FRAME_TEXT[] = "The device received the command to jam drop frame.";
