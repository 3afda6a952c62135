// The serial port class over a pseudo-terminal pair: the test holds the master side
// (the device), the port object opens the slave's path.
#include <cerrno>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "corvalink/platform/serial.h"
#include "serial_test_support.h"

namespace {

using namespace corva;

// Runs CSerial against the slave end of a real pseudo-terminal while the test plays the device
// through the master end. The fixture opens the port and sets 115200 8N1 without handshake, so
// each fixture test starts from that known state. Bytes written to the master must be awaited
// before the port reads them, because a read in the default mode returns at once with whatever is
// there. The tests without the fixture cover a port that was never opened, paths that cannot be
// opened as ports, and a port opened without waits.
class SerialPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
        ASSERT_EQ(port.Open(pty.path().c_str()), 0u);
        ASSERT_EQ(port.SetLineFormat(115200, 8, NOPARITY, ONESTOPBIT), 0u);
        ASSERT_EQ(port.SetHandshake(SERIAL_HANDSHAKE_NONE), 0u);
    }

    // Waits (bounded) until the port has something to read.
    void WaitReadable()
    {
        // Needed between a master write and a default-mode read, which could otherwise come back
        // empty. A failed ASSERT here leaves only this helper; the calling test carries on.
        ASSERT_EQ(port.WaitForEvent(3000), 0u);
        ASSERT_TRUE(port.GetEventResult() & EV_RXCHAR);
    }

    // Declared before the port so that it is destroyed after it: the port closes while the master
    // end is still open.
    PtyPair pty;
    CSerial port;
};

TEST_F(SerialPort, OpensWithTheLineSetUp)
{
    // DTR and RTS cannot be raised on a pseudo-terminal; the handshake call still succeeded.
    EXPECT_EQ(port.GetBaudRate(), 115200u);
    EXPECT_EQ(port.GetByteSize(), 8u);
    EXPECT_EQ(port.GetParity(), NOPARITY);
    EXPECT_EQ(port.GetStopBits(), ONESTOPBIT);
    EXPECT_EQ(port.GetHandshake(), SERIAL_HANDSHAKE_NONE);
    EXPECT_EQ(port.GetEventMask(), EV_RXCHAR | EV_BREAK | EV_ERR);
    EXPECT_GE(port.Handle(), 0);
}

TEST_F(SerialPort, ReadWithNothingWaitingReturnsAtOnceWithNothing)
{
    char buffer[64];
    // Starts at a value other than zero, so the later check proves that Read itself set the count.
    uint32_t got = 99;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buffer, sizeof buffer, &got, 10000), 0u);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(got, 0u);
    // Far below the limit: it did not wait for data.
    EXPECT_LT(waited, std::chrono::milliseconds(5000));
}

TEST_F(SerialPort, BytesTravelBothWays)
{
    // The length is spelled out because the text holds a NUL: five letters, 0x00 and 0xff make 7
    // bytes, where a plain C string would stop after 5.
    ASSERT_TRUE(pty.Write(std::string("hello\x00\xff", 7)));
    WaitReadable();
    char buffer[64];
    uint32_t got = 0;
    ASSERT_EQ(port.Read(buffer, sizeof buffer, &got, 250), 0u);
    EXPECT_EQ(std::string(buffer, got), std::string("hello\x00\xff", 7));

    uint32_t written = 0;
    ASSERT_EQ(port.WriteText("[-0102-]", &written, 1000), 0u);
    EXPECT_EQ(written, 8u);
    EXPECT_EQ(pty.Read(8), "[-0102-]");
}

TEST_F(SerialPort, SecondOpenOfTheSamePortIsRefused)
{
    CSerial other;
    EXPECT_EQ(other.Open(pty.path().c_str()), ERROR_PORT_IN_USE);
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(other.GetOpenError(), ERROR_PORT_IN_USE);

    // Opening the open object again leaves it as it is.
    const int handle = port.Handle();
    // A repeated open must neither replace the handle nor disturb the line; the byte read below
    // shows that the first opening still works.
    EXPECT_EQ(port.Open(pty.path().c_str()), ERROR_ALREADY_INITIALIZED);
    EXPECT_EQ(port.Handle(), handle);
    ASSERT_TRUE(pty.Write("x"));
    WaitReadable();
    char c = 0;
    uint32_t got = 0;
    EXPECT_EQ(port.Read(&c, 1, &got, 250), 0u);
    EXPECT_EQ(got, 1u);

    // Once closed, the port can be had again.
    port.Close();
    EXPECT_EQ(other.Open(pty.path().c_str()), 0u);
}

TEST_F(SerialPort, UnknownHandshakeModeIsRefusedAndChangesNothing)
{
    ASSERT_EQ(port.SetHandshake(SERIAL_HANDSHAKE_SOFTWARE), 0u);
    ASSERT_EQ(port.GetHandshake(), SERIAL_HANDSHAKE_SOFTWARE);
    // The mode held is software, not the fixture's NONE, so a refusal that fell back to the
    // default would show. The later refusal of 7 repeats this with hardware.
    EXPECT_EQ(port.SetHandshake(3), E_INVALIDARG);
    EXPECT_EQ(port.GetLastError(), E_INVALIDARG);
    EXPECT_EQ(port.GetHandshake(), SERIAL_HANDSHAKE_SOFTWARE);
    ASSERT_EQ(port.SetHandshake(SERIAL_HANDSHAKE_HARDWARE), 0u);
    EXPECT_EQ(port.GetHandshake(), SERIAL_HANDSHAKE_HARDWARE);
    EXPECT_EQ(port.SetHandshake(7), E_INVALIDARG);
    EXPECT_EQ(port.GetHandshake(), SERIAL_HANDSHAKE_HARDWARE);
    ASSERT_EQ(port.SetHandshake(SERIAL_HANDSHAKE_NONE), 0u);
    EXPECT_EQ(port.GetHandshake(), SERIAL_HANDSHAKE_NONE);
}

TEST_F(SerialPort, LineFormatOutOfRangeIsRefusedAndChangesNothing)
{
    // Each of these four calls has exactly one bad argument. The last three ask for 9600, so a
    // format applied in part before the refusal would show in the baud rate, which must still be
    // 115200.
    EXPECT_EQ(port.SetLineFormat(12345, 8, NOPARITY, ONESTOPBIT), E_INVALIDARG);
    EXPECT_EQ(port.SetLineFormat(9600, 9, NOPARITY, ONESTOPBIT), E_INVALIDARG);
    EXPECT_EQ(port.SetLineFormat(9600, 8, 5, ONESTOPBIT), E_INVALIDARG);
    EXPECT_EQ(port.SetLineFormat(9600, 8, NOPARITY, 3), E_INVALIDARG);
    EXPECT_EQ(port.GetBaudRate(), 115200u);
    ASSERT_EQ(port.SetLineFormat(9600, 8, NOPARITY, TWOSTOPBITS), 0u);
    EXPECT_EQ(port.GetBaudRate(), 9600u);
    EXPECT_EQ(port.GetStopBits(), TWOSTOPBITS);
}

TEST_F(SerialPort, WriteThatCannotFinishTimesOut)
{
    // Nobody reads the far end: the line's buffers fill and the write cannot complete.
    const std::string big(4 * 1024 * 1024, 'A');
    uint32_t written = 0;
    EXPECT_EQ(port.Write(big.data(), static_cast<uint32_t>(big.size()), &written, 300), ERROR_TIMEOUT);
    EXPECT_LT(written, big.size());
    EXPECT_EQ(port.GetLastError(), ERROR_TIMEOUT);
}

TEST_F(SerialPort, FarEndClosingIsAReadError)
{
    // Read must report the hang-up as an error, not as a success with no bytes, and must go on
    // doing so on the next call.
    pty.CloseMaster();
    char buffer[16];
    uint32_t got = 0;
    EXPECT_EQ(port.Read(buffer, sizeof buffer, &got, 250), ERROR_PORT_HANG_UP);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(port.Read(buffer, sizeof buffer, &got, 250), ERROR_PORT_HANG_UP);
}

TEST_F(SerialPort, BlockingReadsWaitForTheCountWithinTheLimit)
{
    // In this mode Read waits for the whole buffer. Three of five bytes arrive, so it times out
    // after 300 ms yet still hands over "abc"; those bytes are consumed, and the next read starts
    // at "defgh".
    ASSERT_EQ(port.SetReadTimeouts(SERIAL_READ_BLOCKING), 0u);
    ASSERT_TRUE(pty.Write("abc"));
    char buffer[5];
    uint32_t got = 0;
    EXPECT_EQ(port.Read(buffer, sizeof buffer, &got, 300), ERROR_TIMEOUT);
    EXPECT_EQ(std::string(buffer, got), "abc");

    ASSERT_TRUE(pty.Write("defgh"));
    EXPECT_EQ(port.Read(buffer, sizeof buffer, &got, 3000), 0u);
    EXPECT_EQ(std::string(buffer, got), "defgh");
    EXPECT_EQ(port.SetReadTimeouts(2), E_INVALIDARG);
}

TEST_F(SerialPort, WaitForEventTimesOutWithoutTraffic)
{
    EXPECT_EQ(port.WaitForEvent(100), ERROR_TIMEOUT);
    EXPECT_EQ(port.GetEventResult(), 0u);
    // Passing true adds EV_RXFLAG to the mask the port had after opening; the other three events
    // stay.
    ASSERT_EQ(port.SetEventCharacter('\n', true), 0u);
    EXPECT_EQ(port.GetEventCharacter(), '\n');
    EXPECT_EQ(port.GetEventMask(), EV_RXCHAR | EV_RXFLAG | EV_BREAK | EV_ERR);
}

TEST(SerialPortClosed, OperationsFailWithInvalidHandle)
{
    CSerial port;
    char buffer[4];
    // The failing Read must overwrite this 7 with 0, so a caller never takes an old count for
    // received bytes.
    uint32_t count = 7;
    EXPECT_EQ(port.Read(buffer, sizeof buffer, &count, 100), ERROR_INVALID_HANDLE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(port.Write("ab", 2, &count, 100), ERROR_INVALID_HANDLE);
    EXPECT_EQ(port.SetHandshake(0), ERROR_INVALID_HANDLE);
    EXPECT_EQ(port.SetLineFormat(115200, 8, NOPARITY, ONESTOPBIT), ERROR_INVALID_HANDLE);
    EXPECT_EQ(port.SetReadTimeouts(0), ERROR_INVALID_HANDLE);
    EXPECT_EQ(port.WaitForEvent(10), ERROR_INVALID_HANDLE);
    EXPECT_EQ(port.GetBaudRate(), SERIAL_FAILED);
    EXPECT_EQ(port.GetByteSize(), SERIAL_FAILED);
    EXPECT_EQ(port.GetParity(), SERIAL_FAILED);
    EXPECT_EQ(port.GetStopBits(), SERIAL_FAILED);
    EXPECT_EQ(port.GetHandshake(), SERIAL_FAILED);
    EXPECT_EQ(port.GetEventMask(), 0u);
    EXPECT_EQ(port.GetEventCharacter(), 0);
    EXPECT_EQ(port.GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(port.Close(), 0u);
}

TEST(SerialPortOpen, RefusesWhatIsNoPort)
{
    CSerial port;
    // The path exists and can be opened, but it is no terminal; the errno value comes back as the
    // result and the object stays closed.
    EXPECT_EQ(port.Open("/dev/null"), static_cast<uint32_t>(ENOTTY));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Open("/nonexistent/ttyACM0"), static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(port.Open(""), E_INVALIDARG);
}

TEST(SerialPortOpen, PortWithoutWaitsRefusesTimeLimits)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    CSerial port;
    // With false as the last argument the port takes no finite limits: 250 is refused, while
    // kInfinite is accepted and the read still returns at once with nothing.
    ASSERT_EQ(port.Open(pty.path().c_str(), 0, 0, false), 0u);
    char buffer[4];
    uint32_t got = 0;
    EXPECT_EQ(port.Read(buffer, sizeof buffer, &got, 250), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(port.Read(buffer, sizeof buffer, &got, kInfinite), 0u);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(port.Write("a", 1, &got, kInfinite), 0u);
    EXPECT_EQ(pty.Read(1), "a");
}

}  // namespace
