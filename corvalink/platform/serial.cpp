/*
 * Runs a Linux serial port through termios, ioctl and poll, with results given as error codes.
 * Open takes the port for exclusive use in non-blocking mode but leaves its line settings alone;
 * SetLineFormat is what makes the line raw. Write, Read and WaitForEvent do their waiting in poll
 * under a Deadline, and a finite time limit needs a port opened with `overlapped` set. Line format
 * and handshake are held by the driver and read back from it, while the event mask, event
 * character and read mode are kept in the object.
 */
#include "corvalink/platform/serial.h"

#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace corva {

namespace {

using Clock = std::chrono::steady_clock;

// Pairs a rate in bits per second with its termios constant. The constants are codes, not the
// rates themselves, so the conversion needs a table.
struct BaudEntry {
    uint32_t rate;
    speed_t speed;
};

// Both directions of the conversion use this table, so a rate without an entry, such as 14400, is
// refused by SetLineFormat.
constexpr BaudEntry kBaudRates[] = {
    {50, B50},         {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},       {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedOf(uint32_t rate, speed_t& speed)
{
    for (const auto& e : kBaudRates) {
        if (e.rate == rate) {
            speed = e.speed;
            return true;
        }
    }
    return false;
}

uint32_t RateOf(speed_t speed)
{
    for (const auto& e : kBaudRates) {
        if (e.speed == speed)
            return e.rate;
    }
    return SERIAL_FAILED;
}

// The end of a wait of `limitMs` milliseconds from now; kInfinite has none.
struct Deadline {
    // Uses the steady clock, so setting the system time does not lengthen or shorten a wait.
    explicit Deadline(uint32_t limitMs)
        : unlimited(limitMs == kInfinite), at(Clock::now() + std::chrono::milliseconds(unlimited ? 0 : limitMs))
    {
    }

    // Time left for poll(): -1 for an unlimited wait.
    int PollTimeout() const
    {
        if (unlimited)
            return -1;
        // Rounded up, so that 0.4 ms left becomes 1 and not 0. A zero would make poll() return at
        // once and end the wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now()).count();
        if (left <= 0)
            return 0;
        // A 32-bit limit may exceed what poll() can take: 3000000000 ms is cut to 2147483647.
        return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
    }

    bool Passed() const { return !unlimited && Clock::now() >= at; }

    // Must stay declared before `at`: members are initialised in the order of declaration, and the
    // initialiser of `at` reads this one.
    bool unlimited;
    Clock::time_point at;
};

// Waits for `events` on `fd`; returns the revents, 0 on time-out, -1 with errno on failure.
int PollFor(int fd, short events, int timeoutMs)
{
    // poll() reports POLLHUP, POLLERR and POLLNVAL even when they are not asked for, so a caller
    // passing no events still learns of a hang-up.
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs);
        if (r > 0)
            return p.revents;
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

// Reads the settings of an open port for the getters: 0, or the error to report.
uint32_t ReadSettings(int fd, termios& t)
{
    if (fd < 0)
        return ERROR_INVALID_HANDLE;
    if (::tcgetattr(fd, &t) != 0)
        return static_cast<uint32_t>(errno);
    return 0;
}

// The checks before a transfer of `count` bytes: 0, or the error to report.
uint32_t TransferCheck(int fd, uint32_t waitError, uint32_t count, const void* data)
{
    if (fd < 0)
        return ERROR_INVALID_HANDLE;
    if (waitError)
        return waitError;
    // A null pointer is accepted when count is 0, which lets WriteText take a null text as nothing
    // to send.
    if (count && !data)
        return E_INVALIDARG;
    return 0;
}

// A device without modem-control lines (a pseudo-terminal) refuses the modem calls.
bool ModemCallFailed(int rc)
{
    // Reads errno, so it must be called straight after the ioctl, before any other call can change
    // it.
    return rc != 0 && errno != ENOTTY && errno != EINVAL;
}

}  // namespace

CSerial::~CSerial()
{
    Close();
}

uint32_t CSerial::Open(const char* path, uint32_t /*inQueue*/, uint32_t /*outQueue*/, bool overlapped)
{
    lastError_ = 0;
    // A second Open is refused and leaves the port that is already open as it is.
    if (fd_ >= 0)
        return Fail(ERROR_ALREADY_INITIALIZED);
    if (!path || !*path)
        return OpenResult(E_INVALIDARG);

    // O_NOCTTY keeps the port from becoming the controlling terminal of the process. O_NONBLOCK
    // keeps the open from waiting for a carrier, and later makes read and write return EAGAIN, so
    // that waiting is left to poll().
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return OpenResult(static_cast<uint32_t>(errno));

    // The error is passed as an argument, so errno is read before close() can change it. Closing
    // also releases a lock already taken.
    auto refuse = [&](uint32_t error) {
        ::close(fd);
        return OpenResult(error);
    };
    // The settings are not used; the call only proves that the path is a terminal.
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return refuse(ENOTTY);
    // flock() holds against every other opener, root included; TIOCEXCL also stops
    // programs that do not take the lock (root passes it).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(errno == EWOULDBLOCK ? ERROR_PORT_IN_USE : static_cast<uint32_t>(errno));
    if (::ioctl(fd, TIOCEXCL) != 0)
        return refuse(static_cast<uint32_t>(errno));

    // The descriptor is stored only after all checks have passed, so a refused Open leaves the
    // object closed. The assignments after it discard the mask, event character and read mode of
    // an earlier port.
    fd_ = fd;
    overlapped_ = overlapped;
    eventMask_ = EV_RXCHAR | EV_BREAK | EV_ERR;
    eventResult_ = 0;
    eventChar_ = 0;
    readMode_ = SERIAL_READ_NONBLOCKING;
    // The driver's counters run on from before this Open. Their present values become the starting
    // point, so that old breaks and errors are not reported as new.
    serial_icounter_struct counts{};
    haveCounts_ = ::ioctl(fd_, TIOCGICOUNT, &counts) == 0;
    lastBreaks_ = counts.brk;
    // Must add up the same four counters as CountLineEvents, or the first comparison there would
    // report an error that did not happen.
    lastErrors_ = counts.frame + counts.overrun + counts.parity + counts.buf_overrun;
    return OpenResult(0);
}

uint32_t CSerial::Close()
{
    lastError_ = 0;
    // Nothing happens here on a closed port, so the destructor may call Close again. The exclusive
    // mark belongs to the terminal and not to the descriptor, so it is taken off while fd_ is
    // still open.
    if (fd_ >= 0) {
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);  // also drops the flock
        // Without this a later Close could close an unrelated file that was given the same
        // descriptor number.
        fd_ = -1;
    }
    eventResult_ = 0;
    return lastError_;
}

uint32_t CSerial::SetLineFormat(uint32_t baudRate, uint8_t byteSize, uint8_t parity, uint8_t stopBits)
{
    lastError_ = 0;
    if (fd_ < 0)
        return Fail(ERROR_INVALID_HANDLE);
    speed_t speed{};
    if (!SpeedOf(baudRate, speed) || byteSize < 5 || byteSize > 8 || parity > SPACEPARITY || stopBits > TWOSTOPBITS)
        return Fail(E_INVALIDARG);

    termios t{};
    if (::tcgetattr(fd_, &t) != 0)
        return Fail(static_cast<uint32_t>(errno));
    // cfmakeraw clears IXON, and CRTSCTS is cleared with the format bits below, so the handshake
    // is saved first and put back afterwards.
    const tcflag_t flowIn = t.c_iflag & (IXON | IXOFF | IXANY);
    const tcflag_t flowHw = t.c_cflag & CRTSCTS;
    ::cfmakeraw(&t);
    t.c_iflag |= flowIn;  // the line format leaves the handshake alone
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // CLOCAL makes the driver ignore the carrier line, so a device that does not raise it still
    // works. CREAD turns the receiver on.
    t.c_cflag |= flowHw | CLOCAL | CREAD;
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // The range check above keeps the index within 0 to 3: a byteSize of 7 gives index 2, which is
    // CS7.
    t.c_cflag |= kSizes[byteSize - 5];
    // CMSPAR makes the parity bit constant, and PARODD then chooses its value: set for mark, clear
    // for space. GetParity decodes the same combinations, so the two must change together.
    switch (parity) {
    case ODDPARITY: t.c_cflag |= PARENB | PARODD; break;
    case EVENPARITY: t.c_cflag |= PARENB; break;
    case MARKPARITY: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case SPACEPARITY: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    // cfmakeraw does not touch INPCK, so without the else branch a change from a format with
    // parity to one without would leave input checking on.
    if (parity != NOPARITY)
        t.c_iflag |= INPCK;
    else
        t.c_iflag &= ~INPCK;
    // termios has a single flag for this, so any accepted value but ONESTOPBIT sets CSTOPB, and
    // GetStopBits reads it back as TWOSTOPBITS.
    if (stopBits != ONESTOPBIT)
        t.c_cflag |= CSTOPB;
    // One character satisfies a read, so a read of nothing really means end of line.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    // TCSANOW applies the settings without waiting for output, so bytes still queued go out in the
    // new format.
    if (::tcsetattr(fd_, TCSANOW, &t) != 0)
        return Fail(static_cast<uint32_t>(errno));
    return lastError_;
}

uint32_t CSerial::SetEventCharacter(uint8_t character, bool adjustMask)
{
    lastError_ = 0;
    if (fd_ < 0)
        return Fail(ERROR_INVALID_HANDLE);
    eventChar_ = character;
    if (adjustMask)
        eventMask_ |= EV_RXFLAG;
    return lastError_;
}

uint32_t CSerial::SetEventMask(uint32_t mask)
{
    lastError_ = 0;
    if (fd_ < 0)
        return Fail(ERROR_INVALID_HANDLE);
    // Replaces the whole mask, including the EV_RXFLAG bit that SetEventCharacter may have added.
    eventMask_ = mask;
    return lastError_;
}

uint32_t CSerial::CheckWait(uint32_t timeLimitMs) const
{
    // Without `overlapped` only kInfinite is accepted; even a limit of 0 is refused. The code is
    // only returned here, and the caller records it.
    return !overlapped_ && timeLimitMs != kInfinite ? ERROR_INVALID_FUNCTION : 0;
}

void CSerial::CountLineEvents(uint32_t& events)
{
    // Without counters, as on a pseudo-terminal, breaks and line errors simply go unreported; this
    // is not treated as a failure.
    if (!haveCounts_)
        return;
    serial_icounter_struct counts{};
    if (::ioctl(fd_, TIOCGICOUNT, &counts) != 0)
        return;
    const int errors = counts.frame + counts.overrun + counts.parity + counts.buf_overrun;
    if (counts.brk != lastBreaks_ && (eventMask_ & EV_BREAK))
        events |= EV_BREAK;
    if (errors != lastErrors_ && (eventMask_ & EV_ERR))
        events |= EV_ERR;
    // Moved on even for events that the mask leaves out, so a break counted while EV_BREAK was off
    // is not reported once it is turned on.
    lastBreaks_ = counts.brk;
    lastErrors_ = errors;
}

uint32_t CSerial::WaitForEvent(uint32_t timeLimitMs)
{
    lastError_ = 0;
    eventResult_ = 0;
    if (fd_ < 0)
        return Fail(ERROR_INVALID_HANDLE);
    if (const uint32_t e = CheckWait(timeLimitMs))
        return Fail(e);

    const Deadline deadline(timeLimitMs);
    // Breaks and line errors show only in the driver's counters, so those are looked
    // at in slices while the wait goes on.
    const bool watchCounters = haveCounts_ && (eventMask_ & (EV_BREAK | EV_ERR));
    // With EV_RXCHAR off, POLLIN must not be asked for: unread data would make each poll() return
    // at once and the loop would spin.
    const short want = (eventMask_ & EV_RXCHAR) ? POLLIN : 0;
    for (;;) {
        uint32_t events = 0;
        // Looked at before the first wait, so breaks and errors that came since the last look are
        // reported without delay.
        CountLineEvents(events);
        if (events) {
            eventResult_ = events;
            return lastError_;
        }
        // With counters watched, a limit of 200 ms is waited out in slices of at most 50 ms, a
        // limit of 30 ms in one slice, and an unlimited wait in slices of 50 ms without end.
        int slice = deadline.PollTimeout();
        if (watchCounters && (slice < 0 || slice > 50))
            slice = 50;
        const int revents = PollFor(fd_, want, slice);
        if (revents < 0)
            return Fail(static_cast<uint32_t>(errno));
        // A hang-up is an event for a caller that asked for EV_ERR and a failure of the call for
        // any other.
        if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
            if (!(eventMask_ & EV_ERR))
                return Fail(ERROR_PORT_HANG_UP);
            events |= EV_ERR;
        }
        if ((revents & POLLIN) && (eventMask_ & EV_RXCHAR))
            events |= EV_RXCHAR;
        // Counted again after the wait, so a break that came together with a character is reported
        // in the same result.
        CountLineEvents(events);
        if (events) {
            eventResult_ = events;
            return lastError_;
        }
        // The end of a slice is not a time-out; only the deadline is. With a limit of 0 the port
        // is still polled once before this is reached.
        if (deadline.Passed())
            return Fail(ERROR_TIMEOUT);
    }
}

uint32_t CSerial::SetHandshake(uint32_t mode)
{
    lastError_ = 0;
    if (fd_ < 0)
        return Fail(ERROR_INVALID_HANDLE);
    if (mode > SERIAL_HANDSHAKE_SOFTWARE)
        return Fail(E_INVALIDARG);

    termios t{};
    if (::tcgetattr(fd_, &t) != 0)
        return Fail(static_cast<uint32_t>(errno));
    // Both kinds of flow control are cleared first, so nothing of the previous mode remains when
    // another is chosen.
    t.c_cflag &= ~CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (mode == SERIAL_HANDSHAKE_HARDWARE)
        t.c_cflag |= CRTSCTS;
    else if (mode == SERIAL_HANDSHAKE_SOFTWARE)
        t.c_iflag |= IXON | IXOFF;
    if (::tcsetattr(fd_, TCSANOW, &t) != 0)
        return Fail(static_cast<uint32_t>(errno));

    int lines = 0;
    int rc = 0;
    switch (mode) {
    case SERIAL_HANDSHAKE_NONE:
        lines = TIOCM_DTR | TIOCM_RTS;
        rc = ::ioctl(fd_, TIOCMBIS, &lines);
        break;
    case SERIAL_HANDSHAKE_HARDWARE:
        // RTS follows the receiver under CRTSCTS; DTR stays on.
        lines = TIOCM_DTR;
        rc = ::ioctl(fd_, TIOCMBIS, &lines);
        break;
    default:
        // Software handshake signals with characters in the data stream, and here both modem lines
        // are lowered.
        lines = TIOCM_DTR | TIOCM_RTS;
        rc = ::ioctl(fd_, TIOCMBIC, &lines);
        break;
    }
    // The flow-control flags have been applied by now, so a failure here does not bring the
    // previous handshake back.
    if (ModemCallFailed(rc))
        return Fail(static_cast<uint32_t>(errno));
    return lastError_;
}

uint32_t CSerial::SetReadTimeouts(uint32_t mode)
{
    lastError_ = 0;
    if (fd_ < 0)
        return Fail(ERROR_INVALID_HANDLE);
    if (mode != SERIAL_READ_NONBLOCKING && mode != SERIAL_READ_BLOCKING)
        return Fail(E_INVALIDARG);
    // Takes effect in Read: non-blocking mode returns with what is there, blocking mode goes on
    // until the full count has come.
    readMode_ = mode;
    return lastError_;
}

uint32_t CSerial::GetBaudRate()
{
    termios t{};
    if (Fail(ReadSettings(fd_, t)) != 0)
        return SERIAL_FAILED;
    // A speed that is not in the table gives SERIAL_FAILED here even though the settings were read
    // without error.
    return RateOf(::cfgetospeed(&t));
}

uint32_t CSerial::GetByteSize()
{
    termios t{};
    if (Fail(ReadSettings(fd_, t)) != 0)
        return SERIAL_FAILED;
    switch (t.c_cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

uint32_t CSerial::GetParity()
{
    termios t{};
    if (Fail(ReadSettings(fd_, t)) != 0)
        return SERIAL_FAILED;
    // PARODD and CMSPAR mean nothing while PARENB is off, so PARENB is tested first.
    if (!(t.c_cflag & PARENB))
        return NOPARITY;
    if (t.c_cflag & CMSPAR)
        return (t.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    return (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
}

uint32_t CSerial::GetStopBits()
{
    termios t{};
    if (Fail(ReadSettings(fd_, t)) != 0)
        return SERIAL_FAILED;
    return (t.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
}

uint32_t CSerial::GetHandshake()
{
    termios t{};
    if (Fail(ReadSettings(fd_, t)) != 0)
        return SERIAL_FAILED;
    // Hardware flow control is reported first if both kinds are on. A line with only one of IXON
    // and IXOFF set counts as having no handshake.
    if (t.c_cflag & CRTSCTS)
        return SERIAL_HANDSHAKE_HARDWARE;
    if ((t.c_iflag & IXON) && (t.c_iflag & IXOFF))
        return SERIAL_HANDSHAKE_SOFTWARE;
    return SERIAL_HANDSHAKE_NONE;
}

uint32_t CSerial::GetEventMask()
{
    lastError_ = 0;
    if (fd_ < 0) {
        Fail(ERROR_INVALID_HANDLE);
        // 0 is also a mask that can be set, so only the recorded error shows that the port is
        // closed.
        return 0;
    }
    return eventMask_;
}

uint8_t CSerial::GetEventCharacter()
{
    lastError_ = 0;
    if (fd_ < 0) {
        Fail(ERROR_INVALID_HANDLE);
        return 0;
    }
    return eventChar_;
}

uint32_t CSerial::WriteText(const char* text, uint32_t* bytesWritten, uint32_t timeLimitMs)
{
    // The terminating NUL is not sent.
    const size_t length = text ? std::strlen(text) : 0;
    return Write(text, static_cast<uint32_t>(length), bytesWritten, timeLimitMs);
}

uint32_t CSerial::Write(const void* data, uint32_t count, uint32_t* bytesWritten, uint32_t timeLimitMs)
{
    if (bytesWritten)
        *bytesWritten = 0;
    if (Fail(TransferCheck(fd_, CheckWait(timeLimitMs), count, data)) != 0)
        return lastError_;

    // One deadline covers the whole transfer; it does not start again with each piece that goes
    // out.
    const Deadline deadline(timeLimitMs);
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    while (done < count) {
        // Writing is tried before waiting, so even a limit of 0 sends what the driver has room
        // for.
        const ssize_t n = ::write(fd_, p + done, count - done);
        if (n > 0) {
            // The caller's count is updated after each piece, so it is right on every way out. It
            // counts bytes handed to the driver, which need not have left the line yet.
            done += static_cast<uint32_t>(n);
            if (bytesWritten)
                *bytesWritten = done;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return Fail(static_cast<uint32_t>(errno));
        const int revents = PollFor(fd_, POLLOUT, deadline.PollTimeout());
        if (revents < 0)
            return Fail(static_cast<uint32_t>(errno));
        if (revents == 0) {
            // Out of time: what is still queued in the driver is cancelled.
            ::tcflush(fd_, TCOFLUSH);
            return Fail(ERROR_TIMEOUT);
        }
        // When there is still room to write, the next write() decides instead and gives its own
        // errno.
        if ((revents & (POLLHUP | POLLERR | POLLNVAL)) && !(revents & POLLOUT))
            return Fail(ERROR_PORT_HANG_UP);
    }
    return lastError_;
}

uint32_t CSerial::Read(void* buffer, uint32_t count, uint32_t* bytesRead, uint32_t timeLimitMs)
{
    if (bytesRead)
        *bytesRead = 0;
    if (Fail(TransferCheck(fd_, CheckWait(timeLimitMs), count, buffer)) != 0)
        return lastError_;

    const Deadline deadline(timeLimitMs);
    auto* p = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_, p + done, count - done);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
            if (bytesRead)
                *bytesRead = done;
            // One successful read is enough in this mode: with 100 bytes asked for and 12 waiting,
            // the call succeeds with 12.
            if (readMode_ == SERIAL_READ_NONBLOCKING)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return Fail(static_cast<uint32_t>(errno));
        // Nothing waiting (EAGAIN, or 0 from a line set to return at once) or end of
        // file: only a hang-up tells them apart.
        const int now = PollFor(fd_, POLLIN, 0);
        if (now < 0)
            return Fail(static_cast<uint32_t>(errno));
        // Bytes received before the hang-up are already in the buffer and counted in bytesRead,
        // although the call fails.
        if (now & (POLLHUP | POLLERR | POLLNVAL))
            return Fail(ERROR_PORT_HANG_UP);
        if (n == 0 && (now & POLLIN))
            return Fail(ERROR_PORT_HANG_UP);  // readable, yet nothing to read: end of file
        // Having no data is a success with a count of 0 in this mode, and the time limit is not
        // waited for.
        if (readMode_ == SERIAL_READ_NONBLOCKING)
            break;
        // Only failure and time-out are decided here. A hang-up ends the wait as well, and the
        // next turn of the loop finds it after trying to read what is left.
        const int revents = PollFor(fd_, POLLIN, deadline.PollTimeout());
        if (revents < 0)
            return Fail(static_cast<uint32_t>(errno));
        if (revents == 0)
            return Fail(ERROR_TIMEOUT);
    }
    return lastError_;
}

}  // namespace corva
