// One serial communications port (a USB virtual serial port or a true serial port) on
// termios, with bounded waits.
//
// Every operation stores its result as the object's last error and returns it, so a
// caller can test the return value or ask later. Results are 0, an errno value from the
// system, or one of the named codes below (also errno values, so strerror() describes
// every one of them).
//
// The descriptor is always non-blocking; "overlapped" ports wait with poll() up to the
// caller's time limit, while ports opened without it run every operation to completion
// (only the unlimited wait, kInfinite, is allowed on them).
//
// Not safe for concurrent use: the owning interface record's mutex serialises all calls.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

#include "corvalink/platform/event.h"  // kInfinite

namespace corva {

// Result codes of CSerial besides the system's own errno values.
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_INVALID_FUNCTION = ENOTSUP;      // a time limit on a port opened without waits
constexpr uint32_t ERROR_INVALID_HANDLE = EBADF;          // the port is not open
constexpr uint32_t ERROR_ALREADY_INITIALIZED = EALREADY;  // Open on a port that is open
constexpr uint32_t ERROR_TIMEOUT = ETIMEDOUT;             // a bounded wait ran out
constexpr uint32_t E_INVALIDARG = EINVAL;                 // an argument out of range
constexpr uint32_t ERROR_PORT_IN_USE = EBUSY;             // another program holds the port
constexpr uint32_t ERROR_PORT_HANG_UP = EIO;              // end of file or hang-up while reading

// Parity settings.
constexpr uint8_t NOPARITY = 0;
constexpr uint8_t ODDPARITY = 1;
constexpr uint8_t EVENPARITY = 2;
constexpr uint8_t MARKPARITY = 3;
constexpr uint8_t SPACEPARITY = 4;

// Stop-bit settings.
constexpr uint8_t ONESTOPBIT = 0;
constexpr uint8_t ONE5STOPBITS = 1;
constexpr uint8_t TWOSTOPBITS = 2;

// Port events of SetEventMask / WaitForEvent.
constexpr uint32_t EV_RXCHAR = 0x0001;  // a character was received
constexpr uint32_t EV_RXFLAG = 0x0002;  // the event character was received
constexpr uint32_t EV_BREAK = 0x0040;   // a break was detected
constexpr uint32_t EV_ERR = 0x0080;     // a line error (framing, overrun, parity) or hang-up

// Handshake modes.
constexpr uint32_t SERIAL_HANDSHAKE_NONE = 0;
constexpr uint32_t SERIAL_HANDSHAKE_HARDWARE = 1;
constexpr uint32_t SERIAL_HANDSHAKE_SOFTWARE = 2;

// Read time-out modes.
constexpr uint32_t SERIAL_READ_NONBLOCKING = 0;  // a read returns at once with what is waiting
constexpr uint32_t SERIAL_READ_BLOCKING = 1;     // a read waits until its count is complete

constexpr uint32_t SERIAL_FAILED = 0xFFFFFFFFu;  // the failure value of the getters

class CSerial {
public:
    CSerial() = default;
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;
    virtual ~CSerial();

    // Opens `path` for reading and writing, exclusively: TIOCEXCL keeps other users
    // out (root passes it) and an flock() on the descriptor keeps out every other
    // opener, root included. The queue sizes are accepted for the callers' sake; the
    // kernel's tty buffers are fixed. Sets the event mask to EV_RXCHAR|EV_BREAK|EV_ERR
    // and non-blocking reads. A port that is open already answers
    // ERROR_ALREADY_INITIALIZED and stays as it is. A path that is not a terminal gives
    // ENOTTY, a port held by someone else ERROR_PORT_IN_USE.
    virtual uint32_t Open(const char* path, uint32_t inQueue = 0, uint32_t outQueue = 0, bool overlapped = true);
    virtual uint32_t Close();

    // Raw 8-bit line: baud rate in bits per second (one of the standard rates), byte
    // size 5 to 8, a parity and a stop-bit setting of the constants above; receiver on,
    // modem status lines ignored. Any value out of range: E_INVALIDARG, port unchanged.
    virtual uint32_t SetLineFormat(uint32_t baudRate, uint8_t byteSize, uint8_t parity, uint8_t stopBits);
    // Remembers the event character; with `adjustMask` also adds EV_RXFLAG to the mask.
    // The kernel has no event character: WaitForEvent never reports EV_RXFLAG.
    virtual uint32_t SetEventCharacter(uint8_t character, bool adjustMask = true);
    virtual uint32_t SetEventMask(uint32_t mask);
    // Waits up to `timeLimitMs` for one of the events of the mask; the events that
    // happened are then in GetEventResult(). Nothing within the limit: ERROR_TIMEOUT.
    virtual uint32_t WaitForEvent(uint32_t timeLimitMs = kInfinite);
    // 0 none (DTR and RTS held on), 1 hardware (RTS/CTS), 2 software (XON/XOFF, DTR and
    // RTS off); anything else E_INVALIDARG with the port unchanged. A device without
    // modem-control lines (a pseudo-terminal) refuses the DTR/RTS calls with ENOTTY;
    // that is not an error.
    virtual uint32_t SetHandshake(uint32_t mode);
    // SERIAL_READ_NONBLOCKING or SERIAL_READ_BLOCKING; anything else E_INVALIDARG.
    virtual uint32_t SetReadTimeouts(uint32_t mode);

    virtual uint32_t GetBaudRate();
    virtual uint32_t GetByteSize();
    virtual uint32_t GetParity();
    virtual uint32_t GetStopBits();
    virtual uint32_t GetHandshake();
    virtual uint32_t GetEventMask();
    virtual uint8_t GetEventCharacter();

    // Writes the text without its terminator, as Write.
    virtual uint32_t WriteText(const char* text, uint32_t* bytesWritten = nullptr, uint32_t timeLimitMs = kInfinite);
    // Writes `count` bytes. When they cannot all go out within the limit, the output
    // still queued is discarded and the result is ERROR_TIMEOUT (bytesWritten then says
    // how many were handed to the driver).
    virtual uint32_t Write(const void* data, uint32_t count, uint32_t* bytesWritten = nullptr,
                           uint32_t timeLimitMs = kInfinite);
    // Reads up to `count` bytes. Non-blocking read time-outs: returns at once with what
    // is waiting, possibly nothing (result 0, *bytesRead 0). Blocking: waits until the
    // count is complete or the limit ran out (ERROR_TIMEOUT, *bytesRead what came).
    // End of file or a hang-up of the line: ERROR_PORT_HANG_UP.
    virtual uint32_t Read(void* buffer, uint32_t count, uint32_t* bytesRead = nullptr,
                          uint32_t timeLimitMs = kInfinite);

    bool IsOpen() const { return fd_ >= 0; }
    // The descriptor, for a caller's poll(); -1 when closed.
    int Handle() const { return fd_; }
    uint32_t GetLastError() const { return lastError_; }
    // The result of the last Open, kept until the next one (for telling a user why a
    // port is not in use).
    uint32_t GetOpenError() const { return openError_; }
    uint32_t GetEventResult() const { return eventResult_; }

private:
    uint32_t Fail(uint32_t error) { return lastError_ = error; }
    uint32_t CheckWait(uint32_t timeLimitMs) const;
    void CountLineEvents(uint32_t& events);

    uint32_t OpenResult(uint32_t error) { return openError_ = Fail(error); }

    uint32_t lastError_ = 0;
    uint32_t openError_ = 0;
    int fd_ = -1;
    uint32_t eventResult_ = 0;
    uint32_t eventMask_ = 0;
    bool overlapped_ = false;
    uint32_t readMode_ = SERIAL_READ_NONBLOCKING;
    uint8_t eventChar_ = 0;
    // Line-event counters at the last wait (break, framing/overrun/parity errors), where
    // the driver keeps them.
    bool haveCounts_ = false;
    int lastBreaks_ = 0;
    int lastErrors_ = 0;
};

}  // namespace corva

// The port class keeps its established name for the library's records.
using corva::CSerial;
