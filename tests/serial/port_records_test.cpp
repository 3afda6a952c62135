// Port interface records over pseudo-terminals: arrival and removal, the frame writer
// and reader, the receive pass's port branch and its shut-down after read errors.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <poll.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "corvalink/interfaces.h"
#include "corvalink/packets.h"
#include "corvalink/reception.h"
#include "corvalink/usbports.h"
#include "serial_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives each test a pseudo-terminal of its own and an interface list that the test before it has
// emptied. The list and the port settings are globals, so tests of this fixture cannot run side by
// side in one process.
class PortRecords : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can use the
    // pseudo-terminal without checking it again.
    void SetUp() override { ASSERT_TRUE(pty.ok()) << "no pseudo-terminal"; }

    void TearDown() override
    {
        std::lock_guard<corva::RecursiveTimedMutex> lock(CV_InterfaceListMutex);
        // Ports are closed while their records still exist; the list is cleared only after that,
        // and all under the list's mutex.
        for (auto& record : CV_InterfaceList) {
            if (record->IsPort())
                Close_Serial(*record);
        }
        CV_InterfaceList.clear();
        // The true serial port test sets these two, and they would otherwise carry over into the
        // next test.
        CV_UseSerialPort = false;
        CV_SerialPortName.clear();
    }

    // Copies plain pointers out under the lock. They remain usable after it is released because a
    // closed or replaced record stays in the list until TearDown clears it.
    std::vector<CNetInterface*> Records()
    {
        std::lock_guard<corva::RecursiveTimedMutex> lock(CV_InterfaceListMutex);
        std::vector<CNetInterface*> all;
        for (auto& record : CV_InterfaceList)
            all.push_back(record.get());
        return all;
    }

    // The one record the port arrival made.
    CNetInterface* Arrive()
    {
        CV_HandleDeviceChange("add", pty.path());
        const auto all = Records();
        // Takes the newest record to be the last in the list. An arrival whose port could not be
        // opened gives null, so callers check the pointer before they use it.
        if (all.empty() || !all.back()->enabled)
            return nullptr;
        return all.back();
    }

    // Waits (bounded) until the record's port has something to read.
    static bool WaitReadable(CNetInterface& record, int timeoutMs = 3000)
    {
        pollfd p{CV_PortOf(record).Handle(), POLLIN, 0};
        // A hang-up or an error on the port also makes poll return a positive number, so true
        // means that a read is worth trying, not that characters are there.
        return ::poll(&p, 1, timeoutMs) > 0;
    }

    // Calls the reader until it gives a packet or `timeoutMs` passes; every result on the way is kept.
    static int ReadPacket(CNetInterface& record, std::vector<int>& results, int timeoutMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            // Negative results do not end the loop: they are recorded, and the next call carries
            // on behind the damage.
            const int result = GetPkt_USB(record);
            results.push_back(result);
            if (result > 0)
                return result;
            // Waits only when nothing could be decoded, and in slices of 50 ms so that the
            // deadline is checked again soon.
            if (result == 0)
                WaitReadable(record, 50);
        }
        // Time ran out. 0 cannot be confused with a packet, whose length is at least 1.
        return 0;
    }

    PtyPair pty;
};

std::string KernelNameOf(const std::string& path)
{
    // Cuts off the five characters of "/dev/", so "/dev/pts/3" becomes "pts/3". The path has to
    // start with that prefix, which is not checked.
    return path.substr(std::strlen("/dev/"));
}

TEST_F(PortRecords, ArrivingPortGetsAnEnabledRecord)
{
    LogCapture log(3);
    CNetInterface* record = Arrive();
    ASSERT_NE(record, nullptr) << log.Text();
    EXPECT_TRUE(record->isUSB);
    EXPECT_FALSE(record->isSerial);
    EXPECT_TRUE(record->up);
    EXPECT_FALSE(record->down);
    EXPECT_FALSE(record->defunct);
    EXPECT_EQ(record->errorCount, 0u);
    EXPECT_EQ(record->name, pty.path());
    EXPECT_EQ(record->portPath, pty.path());
    EXPECT_EQ(record->description, KernelNameOf(pty.path()));
    EXPECT_TRUE(CV_PortOf(*record).IsOpen());
    EXPECT_TRUE(log.Contains("USB: WM_DEVICECHANGE - device arrival"));
    EXPECT_TRUE(log.Contains("  arrival of DBT_DEVTYP_PORT " + pty.path()));
    EXPECT_TRUE(log.Contains("      initialized successfully."));
    // The record's mutex was handed back: another thread can take it.
    std::thread([&] {
        // Tried from a second thread because the owner of a recursive mutex could simply take it
        // again, and a hold left behind would not show.
        EXPECT_TRUE(record->mutex.try_lock());
        record->mutex.unlock();
    }).join();
}

TEST_F(PortRecords, ArrivalOfAnOpenPortReplacesItsRecord)
{
    LogCapture log;
    CNetInterface* first = Arrive();
    ASSERT_NE(first, nullptr);
    CNetInterface* second = Arrive();
    ASSERT_NE(second, nullptr) << log.Text();
    ASSERT_NE(first, second);
    // The old record is kept beside the new one, which is why `first` may still be read below.
    EXPECT_EQ(Records().size(), 2u);
    EXPECT_EQ(first->name, "defunct");
    EXPECT_EQ(first->description, "defunct");
    EXPECT_FALSE(first->enabled);
    EXPECT_TRUE(first->down);
    EXPECT_TRUE(first->defunct);
    EXPECT_FALSE(CV_PortOf(*first).IsOpen());
    EXPECT_TRUE(second->enabled);
    EXPECT_TRUE(CV_PortOf(*second).IsOpen());
    EXPECT_TRUE(log.Contains("CV_Init_USBSER_Interfaces - shutting down existing interface for " + pty.path()));
}

TEST_F(PortRecords, RemovalClosesTheRecordWhichStaysListed)
{
    LogCapture log(3);
    CNetInterface* record = Arrive();
    ASSERT_NE(record, nullptr);
    CV_HandleDeviceChange("remove", pty.path());
    EXPECT_EQ(Records().size(), 1u);
    EXPECT_FALSE(record->enabled);
    EXPECT_FALSE(record->up);
    EXPECT_TRUE(record->down);
    EXPECT_FALSE(CV_PortOf(*record).IsOpen());
    EXPECT_TRUE(log.Contains("USB: WM_DEVICECHANGE - device removal complete"));
    EXPECT_TRUE(log.Contains("  removal of " + pty.path()));
    EXPECT_TRUE(log.Contains("closed serial port on " + KernelNameOf(pty.path())));
}

TEST_F(PortRecords, RemovalOfAReturnedPortClosesItsNewRecord)
{
    CNetInterface* first = Arrive();
    ASSERT_NE(first, nullptr);
    CV_HandleDeviceChange("remove", pty.path());
    // The closed record is not brought back to life: the same path gets a second record.
    CNetInterface* second = Arrive();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    // Two records have now belonged to this path, and the removal must find the one that is open.
    CV_HandleDeviceChange("remove", pty.path());
    EXPECT_FALSE(second->enabled);
    EXPECT_FALSE(CV_PortOf(*second).IsOpen());
    // And the port is free again for whoever comes next.
    corva::CSerial other;
    // An open port is held exclusively, so this succeeds only if the record has really let go of
    // it.
    EXPECT_EQ(other.Open(pty.path().c_str()), 0u);
}

TEST_F(PortRecords, OtherDeviceEventsChangeNothing)
{
    CNetInterface* record = Arrive();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(CV_HandleDeviceChange("change", pty.path()), 0);
    // A removal for a path that has no record is no error and must leave the other ports alone.
    EXPECT_EQ(CV_HandleDeviceChange("remove", "/dev/ttyACM99"), 0);
    EXPECT_TRUE(record->enabled);
    EXPECT_TRUE(CV_PortOf(*record).IsOpen());
}

TEST_F(PortRecords, WrittenPacketReachesTheFarEndAsOneFrame)
{
    CNetInterface* record = Arrive();
    ASSERT_NE(record, nullptr);
    const uint8_t packet[] = {0x67, 0x3F, 0xB1, 0x23, 0x00, 0xFE};
    ASSERT_EQ(SendPkt_USB(*record, packet, sizeof packet), 0);
    // Six bytes make 12 digits, and the markers bring the frame to the 16 characters asked for.
    EXPECT_EQ(pty.Read(16), "[-673FB12300FE-]");
}

TEST_F(PortRecords, FrameFromTheFarEndLandsInTheReceiveBuffer)
{
    CNetInterface* record = Arrive();
    ASSERT_NE(record, nullptr);
    // The frame arrives in two pieces: nothing until the second is there.
    ASSERT_TRUE(pty.Write("[-0102"));
    ASSERT_TRUE(WaitReadable(*record));
    // "[-0102" has no end marker yet, so the characters wait in the record's own receive queue.
    EXPECT_EQ(GetPkt_USB(*record), 0);
    ASSERT_TRUE(pty.Write("0A0B-]"));
    std::vector<int> results;
    // Loops because the second piece may also come in over more than one read.
    ASSERT_EQ(ReadPacket(*record, results), 4);
    // The reader delivers through the global receive buffer and length; its return value repeats
    // the length.
    EXPECT_EQ(CV_ReceiveLength, 4u);
    EXPECT_EQ(Bytes(CV_ReceiveBuffer, CV_ReceiveBuffer + 4), (Bytes{0x01, 0x02, 0x0A, 0x0B}));
    EXPECT_TRUE(record->receiveQueue.empty());
}

TEST_F(PortRecords, ReceivePassHandsEveryFrameOnAsUsb)
{
    CNetInterface* record = Arrive();
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(pty.Write("[-11-][-2222-][-333333-]"));
    ASSERT_TRUE(WaitReadable(*record));
    std::vector<Bytes> packets;
    std::vector<int> kinds;
    const auto collect = [&](CNetInterface& from, size_t length, int kind) {
        EXPECT_EQ(&from, record);
        // The bytes are copied at once, since each frame is delivered in the same global buffer
        // and the next overwrites it.
        packets.emplace_back(CV_ReceiveBuffer, CV_ReceiveBuffer + length);
        kinds.push_back(kind);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // One pass may find only part of the 24 characters, so passes are repeated until all three
    // frames are in or five seconds are over.
    while (packets.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        EXPECT_GE(CV_PollPortInterface(*record, collect), 0);
        WaitReadable(*record, 50);
    }
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0], Bytes{0x11});
    EXPECT_EQ(packets[2], (Bytes{0x33, 0x33, 0x33}));
    EXPECT_EQ(kinds, (std::vector<int>{CV_RECEIVED_USB, CV_RECEIVED_USB, CV_RECEIVED_USB}));
    EXPECT_EQ(CV_LastReadLength, 0);
}

TEST_F(PortRecords, FarEndGoneShutsThePortDownAtTheEleventhError)
{
    LogCapture log;
    CNetInterface* record = Arrive();
    ASSERT_NE(record, nullptr);
    // With the far end closed, reads fail instead of finding nothing, so each pass below counts
    // one error.
    pty.CloseMaster();
    int handled = 0;
    const auto count = [&](CNetInterface&, size_t, int) { ++handled; };
    // Ten errors are tolerated: the count goes from 1 to 10 with the record still enabled, and the
    // pass after the loop is the eleventh.
    for (uint32_t i = 1; i <= 10; ++i) {
        ASSERT_EQ(CV_PollPortInterface(*record, count), CV_USB_READ_ERROR);
        EXPECT_EQ(record->errorCount, i);
        ASSERT_TRUE(record->enabled);
    }
    EXPECT_FALSE(log.Contains("too many errors"));
    EXPECT_EQ(CV_PollPortInterface(*record, count), CV_USB_READ_ERROR);
    EXPECT_FALSE(record->enabled);
    EXPECT_FALSE(record->up);
    EXPECT_TRUE(record->defunct);
    EXPECT_TRUE(record->down);
    EXPECT_FALSE(CV_PortOf(*record).IsOpen());
    EXPECT_EQ(CV_PortOf(*record).Handle(), -1);  // nothing left for the reply loop to poll
    EXPECT_TRUE(log.Contains("USB: read error on " + pty.path() + ", error code = "));
    EXPECT_TRUE(log.Contains("shutting down interface " + pty.path() + ", too many errors"));
    // From now on the record is only refused, and counts nothing more.
    EXPECT_EQ(CV_PollPortInterface(*record, count), CV_USB_NOT_ENABLED);
    // Still 11 after twelve passes, because a refused read is not counted as an error.
    EXPECT_EQ(record->errorCount, 11u);
    EXPECT_EQ(handled, 0);
}

TEST_F(PortRecords, DisabledRecordRefusesToReadAndWrite)
{
    LogCapture log;
    CNetInterface* record = Arrive();
    ASSERT_NE(record, nullptr);
    CV_HandleDeviceChange("remove", pty.path());
    const uint8_t packet[] = {1};
    EXPECT_EQ(SendPkt_USB(*record, packet, 1), CV_USB_NOT_ENABLED);
    EXPECT_EQ(GetPkt_USB(*record), CV_USB_NOT_ENABLED);
    EXPECT_TRUE(log.Contains(pty.path() + " - interface/port not enabled, cannot write"));
    EXPECT_TRUE(log.Contains(pty.path() + " - interface/port not enabled, cannot read"));
}

TEST_F(PortRecords, TrueSerialPortReceivesAsSerial)
{
    LogCapture log;
    // The switch and the name have to be set before CV_InitSerialPorts, which takes no arguments
    // and gets the port from them.
    CV_UseSerialPort = true;
    CV_SerialPortName = pty.path();
    ASSERT_EQ(CV_InitSerialPorts(), 0);
    CNetInterface* record = nullptr;
    // Chosen by its flag and not by its position, so other records in the list would not matter.
    for (CNetInterface* r : Records()) {
        if (r->isSerial)
            record = r;
    }
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->isUSB);
    EXPECT_TRUE(record->enabled);
    EXPECT_EQ(record->description, pty.path());
    EXPECT_TRUE(log.Contains("Initialize true serial port: " + pty.path()));

    ASSERT_TRUE(pty.Write("[-AA-]"));
    ASSERT_TRUE(WaitReadable(*record));
    // Starts at -1 so that the check below also fails when the handler is never called.
    int kind = -1;
    EXPECT_EQ(CV_PollPortInterface(*record, [&](CNetInterface&, size_t, int k) { kind = k; }), 0);
    EXPECT_EQ(kind, CV_RECEIVED_SERIAL);
}

TEST_F(PortRecords, PortThatCannotBeOpenedStaysDownWithAReason)
{
    LogCapture log;
    CNetInterface* record = nullptr;
    {
        std::lock_guard<corva::RecursiveTimedMutex> lock(CV_InterfaceListMutex);
        record = CV_MakeInterfaceNode();
    }
    const std::string missing = "/nonexistent/ttyACM0";
    EXPECT_EQ(Initialize_Serial(*record, missing.c_str(), "ttyACM0", true), -3);
    EXPECT_TRUE(record->down);
    EXPECT_FALSE(record->up);
    EXPECT_EQ(CV_PortProblemText(*record), missing + " is not present");
    EXPECT_TRUE(log.Contains("      failed initialization on " + missing + " (error code=-3)"));

    // This path exists but is no terminal: the same code -3 as for the missing path, told apart
    // only by the text.
    EXPECT_EQ(Initialize_Serial(*record, "/dev/null", "null", false), -3);
    EXPECT_EQ(CV_PortProblemText(*record), "/dev/null is not a serial port");

    // 5 + 58 = 63 characters are refused for their length with -2. Without the leading slash 62
    // remain, which pass the length check and fail with -3 because there is no such device.
    const std::string longPath = "/dev/" + std::string(58, 'x');  // 63 characters
    EXPECT_EQ(Initialize_Serial(*record, longPath.c_str(), "long", true), -2);
    EXPECT_EQ(Initialize_Serial(*record, longPath.substr(1).c_str(), "long", true), -3);

    corva::CSerial holder;
    // Stays open until the end of the test, so the next attempt meets a port that is already
    // taken.
    ASSERT_EQ(holder.Open(pty.path().c_str()), 0u);
    EXPECT_EQ(Initialize_Serial(*record, pty.path().c_str(), "held", true), -3);
    EXPECT_EQ(CV_PortProblemText(*record), pty.path() + " is in use by another program");
    // This thread still holds the record's mutex. It has to be released before TearDown destroys
    // the record, as destroying a locked mutex is undefined.
    record->mutex.unlock();
}

TEST_F(PortRecords, OnlyAcceptedDescriptionsGetRecords)
{
    LogCapture log;
    EXPECT_EQ(CV_Init_USBSER_Interfaces({pty.path()}, {"Bluetooth Link"}), 0);
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(log.Contains("   found port " + pty.path() + " (Bluetooth Link), not our port"));
    // One path with no description: the two lists are matched by position, so unequal lengths are
    // refused as a whole.
    EXPECT_EQ(CV_Init_USBSER_Interfaces({pty.path()}, {}), -1);
    EXPECT_EQ(CV_Init_USBSER_Interfaces({}, {}), 0);
    EXPECT_EQ(CV_Init_USBSER_Interfaces({pty.path()}, {"Virtual Com Port"}), 0);
    // Exactly one record also proves that none of the three calls before left one behind. The
    // check is fatal because the next line reads element 0.
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_TRUE(Records()[0]->enabled);
    EXPECT_TRUE(log.Contains("   found port " + KernelNameOf(pty.path()) +
                             " (Virtual Com Port), is USB serial virtual device, filespec=" + pty.path()));
}

// More frames than the queue holds arrive at once: every one is decoded, none is
// thrown away as an overflow.
TEST_F(PortRecords, BurstLargerThanTheQueueIsDecodedWhole)
{
    CNetInterface* record = Arrive();
    ASSERT_NE(record, nullptr);
    constexpr int kFrames = 2000;
    std::string burst;
    for (int i = 0; i < kFrames; ++i) {
        // The first two bytes carry the frame's number, high byte first: frame 300 starts with
        // 0x01, 0x2C.
        const uint8_t packet[] = {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 0x55, 0xAA, 0x00};
        burst += CV_EncodeFrame(packet, sizeof packet);
    }
    // Guards the test itself: 2000 frames of 5 * 2 + 4 = 14 characters make 28000, and a raised
    // limit would leave the test proving nothing.
    ASSERT_GT(burst.size(), CV_USB_QUEUE_LIMIT);
    // Written from a second thread because the terminal's kernel buffer is smaller than the burst,
    // and the write would block with nobody reading.
    std::thread writer([&] { pty.Write(burst); });
    int decoded = 0;
    int overflows = 0;
    int expected = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (decoded < kFrames && std::chrono::steady_clock::now() < deadline) {
        const int result = GetPkt_USB(*record);
        if (result == 5) {
            // Rebuilds the number, 0x01 << 8 | 0x2C = 300, so a frame that is lost, repeated or
            // out of order shows up here and not just in the total.
            EXPECT_EQ(CV_ReceiveBuffer[0] << 8 | CV_ReceiveBuffer[1], expected);
            ++expected;
            ++decoded;
        } else if (result == CV_USB_QUEUE_OVERFLOW) {
            ++overflows;
        } else if (result == 0) {
            WaitReadable(*record, 50);
        }
    }
    writer.join();
    EXPECT_EQ(decoded, kFrames);
    EXPECT_EQ(overflows, 0);
}

// A device that starts a frame and never ends it: the queue limit drops it and the
// port goes on to decode what follows.
TEST_F(PortRecords, FrameThatNeverEndsIsDroppedAndThePortRecovers)
{
    LogCapture log;
    CNetInterface* record = Arrive();
    ASSERT_NE(record, nullptr);
    // The end marker does come, but 20000 digits overflow the queue first. What is left of the
    // long frame then has to be skipped to reach "[-0A-]".
    const std::string flood = "[-" + std::string(20000, 'A') + "-][-0A-]";
    std::thread writer([&] { pty.Write(flood); });
    std::vector<int> results;
    const int length = ReadPacket(*record, results, 10000);
    // Joined before the first ASSERT, because returning while the thread is still joinable would
    // end the whole program.
    writer.join();
    ASSERT_EQ(length, 1);
    EXPECT_EQ(CV_ReceiveBuffer[0], 0x0A);
    // ReadPacket keeps the results it passed over, so the overflow can be found here although a
    // packet followed it.
    EXPECT_NE(std::find(results.begin(), results.end(), CV_USB_QUEUE_OVERFLOW), results.end());
    EXPECT_LE(record->receiveQueue.size(), CV_USB_QUEUE_LIMIT);
    EXPECT_TRUE(log.Contains("USB: packet queue sanity check triggered, there is a firmware malfunction"));
}

TEST_F(PortRecords, DetailedReadLogCountsCharacters)
{
    CNetInterface* record = Arrive();
    ASSERT_NE(record, nullptr);
    // Created after the arrival, so the capture covers the read alone.
    LogCapture log(7);
    ASSERT_TRUE(pty.Write("[-0102-]"));
    std::vector<int> results;
    ASSERT_EQ(ReadPacket(*record, results), 2);
    // Counts characters and not bytes: four digits and four marker characters for a packet of two
    // bytes.
    EXPECT_TRUE(log.Contains("USB: read and stored 8 characters from serial interface")) << log.Text();
    EXPECT_TRUE(log.Contains("USB: dequeue complete, packet ID=0, byte size=2"));
}

TEST(PortOpenErrorText, PermissionProblemSaysWhatToDo)
{
    // The path does not exist, so it has no group to name and the text falls back to 'dialout'.
    EXPECT_EQ(CV_PortOpenErrorText("/nonexistent/ttyACM0", EACCES),
              "Permission denied opening /nonexistent/ttyACM0: add your user to the 'dialout' group and log in again");
    // Error code 0 means there is nothing to explain, and the text is empty.
    EXPECT_EQ(CV_PortOpenErrorText("/dev/ttyACM0", 0), "");

    // The device's own group is named when it has one.
    const group* g = ::getgrnam("dialout");
    // Any group the system has a name for will do, since the expected text is built from that
    // name.
    if (!g)
        g = ::getgrgid(5);
    if (!g)
        GTEST_SKIP() << "no group to give a test file";
    // A writable array, because mkstemp replaces the six X characters in place.
    char name[] = "/tmp/serial_test_port_XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    // A user id of -1 leaves the owner as it is. Changing the group can be refused to an ordinary
    // user, and the text check is then left out.
    const bool owned = ::fchown(fd, static_cast<uid_t>(-1), g->gr_gid) == 0;
    ::close(fd);
    if (owned) {
        EXPECT_EQ(CV_PortOpenErrorText(name, EACCES), std::string("Permission denied opening ") + name +
                                                          ": add your user to the '" + g->gr_name +
                                                          "' group and log in again");
    }
    ::unlink(name);
}

TEST(UsbEnumeration, ListsUsbSerialPortsOfThisMachine)
{
    std::vector<std::string> paths;
    std::vector<std::string> descriptions;
    // The result is 1 even when no port is found; an empty list is no failure.
    ASSERT_EQ(EnumerateComPorts(paths, descriptions), 1);
    ASSERT_EQ(paths.size(), descriptions.size());
    if (paths.empty())
        GTEST_SKIP() << "this machine has no USB serial ports";
    for (const std::string& path : paths) {
        struct stat st{};
        // rfind with position 0 can match only at the very start, so this is a test for the
        // prefix.
        EXPECT_EQ(path.rfind("/dev/", 0), 0u) << path;
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << path;
    }
}

TEST(UsbMonitor, GivesADescriptorToWatch)
{
    std::vector<std::string> seen;
    UsbPortMonitor monitor([&](const std::string& action, const std::string& path) { seen.push_back(action + path); });
    // There is no descriptor until Start has succeeded, and none again after Stop, so a poll loop
    // has to ask for it anew.
    EXPECT_EQ(monitor.Handle(), -1);
    if (!monitor.Start())
        GTEST_SKIP() << "udev events cannot be watched here";
    EXPECT_GE(monitor.Handle(), 0);
    EXPECT_GE(monitor.Dispatch(), 0);  // nothing waiting: returns without blocking
    monitor.Stop();
    EXPECT_EQ(monitor.Handle(), -1);
}

}  // namespace
