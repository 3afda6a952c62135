// Which copies the senders send, in which order, on which interfaces, with which header
// fields; what they return; and the choice of transport.
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "corvalink/answercount.h"
#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "corvalink/commands.h"
#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/packets.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "senders_support.h"

namespace {

using namespace senders_test;
using Copies = std::vector<std::string>;

// Shared by device_ and by the object listed in the request-noting test, so a request made with
// device_ can be traced to that separate listed object.
const corva::MacAddress kMac = {0x02, 0x51, 0xC0, 0x00, 0x02, 0x0A};

// Runs the senders against recorded interfaces: copies land in sent_ through the interceptor and
// Plan() turns them into text, so a test compares the exact copies and their order. device_ is a
// free-standing object that is not put in the device list.
class SendPlan : public RecordedSends {
protected:
    void SetUp() override
    {
        // The base set-up has to run too: it empties the interface list, sets the sender tag to
        // 0x4321 and installs the recorder that takes copies instead of letting them be sent.
        RecordedSends::SetUp();
        device_.SetMacAddress(kMac.data());
        device_.ShortId = CNetAppliance::ShortIdOf(kMac.data());
        // The address lies in none of the subnets given to the test interfaces, so a unicast copy
        // to it shows that the target comes from the device and is sent without a subnet match.
        device_.IpAddress = Ip("203.0.113.10");
    }

    // Sends command 5 with both ids 0 and hands back the sender's result unchanged; tests that
    // need other ids or commands call CV_SendRequest directly.
    int Standard(CNetInterface* intf, CV_Transport transport, const CNetAppliance* device,
                 CV_MagicPair magic = CV_StandardMagic, const Bytes& payload = {})
    {
        // An empty payload is passed as a null pointer with length 0, which is accepted. A null
        // pointer with a length above 0 is refused.
        return CV_SendRequest(intf, transport, device, magic.word1, magic.word2, 5, 0, 0,
                              payload.empty() ? nullptr : payload.data(), payload.size());
    }
    // Sends command 1 without payload. Leaving out iv passes null, which gives a header whose IV
    // field is all zero.
    int Newer(CNetInterface* intf, CV_Transport transport, const CNetAppliance* device, const uint8_t* iv = nullptr)
    {
        return CV_SendCommand(intf, transport, device, 1, nullptr, 0, iv);
    }

    CNetAppliance device_;
};

TEST_F(SendPlan, GivenInterfaceSendsMulticastBroadcastThenBothUnicastCopies)
{
    CNetInterface* ethA = Network("ethA", "192.0.2.1", "255.255.255.0");
    Network("ethB", "198.51.100.1", "255.255.255.0");
    // 0x37 is 0x20 + 0x10 + 0x04 + 0x02 + 0x01. On a network interface 0x04 gives the multicast
    // copy, 0x02 the broadcast, 0x01 and 0x20 one unicast copy apiece, and 0x10 nothing, hence
    // four copies. ethB is listed to show that naming ethA keeps the request off other interfaces.
    ASSERT_EQ(Standard(ethA, 0x37, &device_), CV_SEND_OK);
    EXPECT_EQ(Plan(), (Copies{"ethA multicast standard 224.0.1.255:6172", "ethA broadcast standard 255.255.255.255:6163",
                            "ethA unicast standard 203.0.113.10:6163", "ethA unicast standard 203.0.113.10:6163"}));
}

// A device on another subnet (transport 3) gets the request twice on its interface.
TEST_F(SendPlan, OtherSubnetTransportGoesOutAsBroadcastAndUnicast)
{
    CNetInterface* ethB = Network("ethB", "198.51.100.1", "255.255.255.0");
    // The transport kind doubles as a bit mask: 3 is 0x02 + 0x01, so broadcast and unicast go out
    // and multicast does not.
    ASSERT_EQ(Standard(ethB, TRANSPORT_KIND_OTHER_SUBNET, &device_), CV_SEND_OK);
    EXPECT_EQ(Plan(), (Copies{"ethB broadcast standard 255.255.255.255:6163", "ethB unicast standard 203.0.113.10:6163"}));
}

TEST_F(SendPlan, SerialTransportWithoutInterfaceReachesEveryUsablePortAndNetwork)
{
    Network("ethA", "192.0.2.1", "255.255.255.0");
    Port("ttyACM0", true);
    Port("ttyS0", false);
    Network("ethB", "198.51.100.1", "255.255.255.0");
    // From here on four records fail exactly one condition, up or enabled, so their absence from
    // the plan shows that both are required, for networks as well as for ports.
    Network("ethC", "10.0.0.1", "255.0.0.0", /*up=*/false);
    Network("ethD", "10.1.0.1", "255.255.0.0", true, /*enabled=*/false);
    Port("ttyACM1", true, /*up=*/false);
    Port("ttyACM2", true, true, /*enabled=*/false);
    ASSERT_EQ(Standard(nullptr, TRANSPORT_KIND_SERIAL, &device_), CV_SEND_OK);
    // Copies follow the order of the interface list rather than being grouped by kind: the two
    // ports were added between ethA and ethB and appear there.
    EXPECT_EQ(Plan(), (Copies{"ethA unicast standard 203.0.113.10:6163", "ttyACM0 frame standard", "ttyS0 frame standard",
                            "ethB unicast standard 203.0.113.10:6163"}));

    // The recorder appends, so without this the next plan would still begin with the standard
    // copies.
    sent_.clear();
    ASSERT_EQ(Newer(nullptr, TRANSPORT_KIND_SERIAL, &device_), CV_SEND_OK);
    EXPECT_EQ(Plan(), (Copies{"ethA unicast newer 203.0.113.10:6310", "ttyACM0 frame newer", "ttyS0 frame newer",
                            "ethB unicast newer 203.0.113.10:6310"}));
}

// Discovery: transport 0x37 and no device, through both senders.
TEST_F(SendPlan, DiscoveryWithoutDeviceSendsGroupAndBroadcastCopiesAndFramesOfBothKinds)
{
    Network("ethA", "192.0.2.1", "255.255.255.0");
    Port("ttyACM0", true);
    Port("ttyS0", false);
    Network("ethB", "198.51.100.1", "255.255.255.0");
    // Null for the interface means all usable ones, and null for the device leaves no unicast
    // address, so bits 0x01 and 0x20 add nothing on the networks.
    ASSERT_EQ(CV_SendRequest(nullptr, 0x37, nullptr, CV_StandardMagic.word1, CV_StandardMagic.word2, 1, 0xFFFFFFFFu,
                             0xFFFFFFFFu, nullptr, 0),
              CV_SEND_OK);
    ASSERT_EQ(Newer(nullptr, 0x37, nullptr), CV_SEND_OK);
    // With no interface given, the standard sender puts broadcast before multicast, the reverse of
    // its order on a named interface. The two senders also differ in UDP ports and in multicast
    // group, so neither plan can pass for the other.
    EXPECT_EQ(Plan(), (Copies{
                          "ethA broadcast standard 255.255.255.255:6163",
                          "ethA multicast standard 224.0.1.255:6172",
                          "ttyACM0 frame standard",
                          "ttyS0 frame standard",
                          "ethB broadcast standard 255.255.255.255:6163",
                          "ethB multicast standard 224.0.1.255:6172",
                          "ethA broadcast newer 255.255.255.255:6310",
                          "ethA multicast newer 224.0.1.239:6312",
                          "ttyACM0 frame newer",
                          "ttyS0 frame newer",
                          "ethB broadcast newer 255.255.255.255:6310",
                          "ethB multicast newer 224.0.1.239:6312",
                      }));
    // The discovery ids travel as given.
    const auto h = CV_ReadStandardHeader(sent_[0].bytes);
    // Stops the test if the header cannot be read, because the checks below dereference the
    // result.
    ASSERT_TRUE(h);
    EXPECT_EQ(h->familyId, 0xFFFFFFFFu);
    EXPECT_EQ(h->deviceId, 0xFFFFFFFFu);
    EXPECT_EQ(h->command, 1);
}

TEST_F(SendPlan, DirectedBroadcastGoesOncePerNetworkInterface)
{
    Network("ethA", "192.0.2.1", "255.255.255.0");
    Port("ttyACM0", true);  // bit 0x20 is no USB path
    Network("ethB", "198.51.100.1", "255.255.255.0");
    CNetAppliance subnet;
    // The address ends in .255, yet the copy still takes the unicast path: the sender goes by the
    // transport bit, not by the look of the address.
    subnet.IpAddress = Ip("203.0.113.255");
    ASSERT_EQ(Standard(nullptr, 0x20, &subnet), CV_SEND_OK);
    EXPECT_EQ(Plan(), (Copies{"ethA unicast standard 203.0.113.255:6163", "ethB unicast standard 203.0.113.255:6163"}));
}

TEST_F(SendPlan, PortGivenAsInterfaceSendsOnlyItsFrame)
{
    Network("ethA", "192.0.2.1", "255.255.255.0");
    CNetInterface* usb = Port("ttyACM0", true);
    CNetInterface* serial = Port("ttyS0", false);
    struct Case {
        CNetInterface* intf;
        CV_Transport transport;
        // An empty plan also stands for the expected result CV_SEND_NOTHING_SENT, so a case cannot
        // state the two inconsistently.
        Copies plan;
    };
    // A port sends one frame however many matching bits are set. 0x27 is 0x20 + 0x04 + 0x02 + 0x01
    // and lacks 0x10, so the USB port stays silent; the serial port accepts 0x10 or 0x20, and 0x07
    // contains neither.
    const Case cases[] = {
        {usb, 0x37, {"ttyACM0 frame standard"}},
        {usb, 0x27, {}},  // a USB port takes only 0x10
        {serial, 0x10, {"ttyS0 frame standard"}},
        {serial, 0x20, {"ttyS0 frame standard"}},
        {serial, 0x07, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intf->name + " " + std::to_string(c.transport));
        sent_.clear();
        EXPECT_EQ(Standard(c.intf, c.transport, &device_), c.plan.empty() ? CV_SEND_NOTHING_SENT : CV_SEND_OK);
        EXPECT_EQ(Plan(), c.plan);
    }
}

TEST_F(SendPlan, HeaderFieldsPerCopy)
{
    CNetInterface* ethA = Network("ethA", "192.0.2.1", "255.255.255.0");
    CNetInterface* usb = Port("ttyACM0", true);
    const Bytes payload = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01};
    // The command 0x0102 has two different bytes and the two ids differ, so a swapped byte order
    // or exchanged fields would show up below.
    ASSERT_EQ(CV_SendRequest(ethA, 0x07, &device_, CV_StandardMagic.word1, CV_StandardMagic.word2, 0x0102, 2048, 7,
                             payload.data(), payload.size()),
              CV_SEND_OK);
    ASSERT_EQ(sent_.size(), 3u);
    struct Expect {
        uint32_t address, netmask;
    };
    const Expect expect[] = {{0xE00001FFu, 0xF4000000u}, {Ip("192.0.2.1"), 0xFFFFFF00u}, {Ip("192.0.2.1"), 0xFFFFFF00u}};
    for (size_t i = 0; i < sent_.size(); ++i) {
        SCOPED_TRACE(Describe(sent_[i]));
        const Bytes& b = sent_[i].bytes;
        // Checked before the fixed offsets below are used, and proof that nothing is added after
        // the payload.
        ASSERT_EQ(b.size(), CV_HEADER_LENGTH + payload.size());
        const auto h = CV_ReadStandardHeader(b);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->magic, CV_StandardMagic);
        EXPECT_EQ(h->senderTag, 0x4321);
        EXPECT_EQ(h->command, 0x0102);
        EXPECT_EQ(h->familyId, 2048u);
        EXPECT_EQ(h->deviceId, 7u);
        EXPECT_EQ(h->mac, kMac);  // an interface and a device: the device's MAC
        EXPECT_EQ(h->interfaceAddress, expect[i].address);
        EXPECT_EQ(h->netmask, expect[i].netmask);
        EXPECT_EQ(h->flags, 0);
        // Bytes 35 to 43, nine in all, stay zero.
        EXPECT_EQ(Bytes(b.begin() + 35, b.begin() + 44), Bytes(9, 0));
        EXPECT_EQ(Bytes(b.begin() + CV_HEADER_LENGTH, b.end()), payload);
    }

    // The MAC field only with an interface and a device.
    struct MacCase {
        CNetInterface* intf;
        const CNetAppliance* device;
        bool mac;
    };
    // Transport 0x13 is 0x10 + 0x02 + 0x01, chosen so that each case sends something: the
    // broadcast copy remains when ethA is used without a device, and the USB port answers to 0x10.
    for (const MacCase& c : {MacCase{nullptr, &device_, false}, MacCase{ethA, nullptr, false},
                             MacCase{ethA, &device_, true}, MacCase{usb, &device_, true}}) {
        SCOPED_TRACE(std::string(c.intf ? c.intf->name : "all interfaces") +
                     (c.device ? " with device" : " without device"));
        sent_.clear();
        ASSERT_EQ(Standard(c.intf, 0x13, c.device), CV_SEND_OK);
        ASSERT_EQ(Newer(c.intf, 0x13, c.device), CV_SEND_OK);
        // Without this an empty recording would pass, since the loop below would check nothing.
        ASSERT_FALSE(sent_.empty());
        for (const Sent& s : sent_) {
            // The two platforms have different header layouts, so the recorded flag decides which
            // reader is used.
            const corva::MacAddress mac = s.tarnholm ? CV_ReadTarnholmHeader(s.bytes)->mac
                                                     : CV_ReadStandardHeader(s.bytes)->mac;
            EXPECT_EQ(mac, c.mac ? kMac : corva::MacAddress{}) << Describe(s);
        }
    }
}

TEST_F(SendPlan, ScrambledUnlessDisplayDigitsAndNeverOnAPort)
{
    Network("ethA", "192.0.2.1", "255.255.255.0");
    Port("ttyACM0", true);
    struct Case {
        const char* name;
        CV_MagicPair magic;
        bool scrambled;
    };
    for (const Case& c : {Case{"standard", CV_StandardMagic, true}, Case{"display digits", CV_DigitControlMagic, false},
                          Case{"programming", CV_ProgrammingMagic, true}}) {
        SCOPED_TRACE(c.name);
        sent_.clear();
        ASSERT_EQ(Standard(nullptr, 0x17, &device_, c.magic), CV_SEND_OK);
        // 0x17 is 0x10 + 0x04 + 0x02 + 0x01: three copies on ethA and one frame on ttyACM0.
        ASSERT_EQ(sent_.size(), 4u);
        for (const Sent& s : sent_) {
            SCOPED_TRACE(Describe(s));
            // Scrambling needs both a network path and a magic pair other than the display digits.
            // The recorder receives the bytes still in the clear with scrambling only as a flag,
            // which is why the magic can be read on the next line.
            EXPECT_EQ(s.scramble, s.path != CV_PATH_FRAME && c.scrambled);
            EXPECT_EQ(CV_ReadStandardHeader(s.bytes)->magic, c.magic);
        }
    }
    sent_.clear();
    // The newer platform's copies are not marked for scrambling on any path, network or port.
    ASSERT_EQ(Newer(nullptr, 0x17, &device_), CV_SEND_OK);
    for (const Sent& s : sent_)
        EXPECT_FALSE(s.scramble) << Describe(s);
}

TEST_F(SendPlan, NewerPlatformOnAGivenInterfaceStopsThereInItsOrder)
{
    Network("ethA", "192.0.2.1", "255.255.255.0");
    CNetInterface* ethB = Network("ethB", "198.51.100.1", "255.255.255.0");
    Network("ethC", "10.0.0.1", "255.0.0.0");
    // Each byte gets its own value, 0xA0 upwards, so a shifted or reversed copy of the IV would
    // not compare equal.
    PayloadIv iv;
    for (size_t i = 0; i < iv.size(); ++i)
        iv[i] = static_cast<uint8_t>(0xA0 + i);
    // ethB stands between two other usable networks, so the plan shows that the ones before and
    // after it are both left out. The order here is unicast, unicast, broadcast, multicast,
    // whereas the standard sender starts with multicast and ends with unicast.
    ASSERT_EQ(Newer(ethB, 0x37, &device_, iv.data()), CV_SEND_OK);
    EXPECT_EQ(Plan(), (Copies{"ethB unicast newer 203.0.113.10:6310", "ethB unicast newer 203.0.113.10:6310",
                            "ethB broadcast newer 255.255.255.255:6310", "ethB multicast newer 224.0.1.239:6312"}));
    for (const Sent& s : sent_) {
        const auto h = CV_ReadTarnholmHeader(s.bytes);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->magic, CV_TarnholmMagic);
        EXPECT_EQ(h->command, 1);
        EXPECT_EQ(h->iv, iv);
        // A command without payload is 44 bytes long: 32 bytes up to here, then 12 zero bytes.
        EXPECT_EQ(Bytes(s.bytes.begin() + 32, s.bytes.end()), Bytes(12, 0));
    }
    sent_.clear();
    ASSERT_EQ(Newer(ethB, 0x01, &device_), CV_SEND_OK);
    EXPECT_EQ(CV_ReadTarnholmHeader(sent_.at(0).bytes)->iv, PayloadIv{});
}

TEST_F(SendPlan, UnusableOrUnknownInterfaceSendsNothing)
{
    CNetInterface* notUp = Network("ethA", "192.0.2.1", "255.255.255.0", /*up=*/false, /*enabled=*/true);
    CNetInterface* disabled = Network("ethB", "198.51.100.1", "255.255.255.0", true, /*enabled=*/false);
    // Up and enabled, so that being absent from the list is the one reason left for sending
    // nothing.
    CNetInterface stranger;  // not in the interface list
    stranger.name = "stranger";
    stranger.up = stranger.enabled = true;

    EXPECT_EQ(Newer(notUp, 0x37, &device_), CV_SEND_NOTHING_SENT);
    EXPECT_EQ(Newer(disabled, 0x37, &device_), CV_SEND_NOTHING_SENT);
    EXPECT_EQ(Standard(disabled, 0x37, &device_), CV_SEND_NOTHING_SENT);
    EXPECT_EQ(Newer(&stranger, 0x37, &device_), CV_SEND_NOTHING_SENT);
    // Marks the current end of the log, so that a line written by an earlier test cannot satisfy
    // the check.
    const size_t mark = testlog::Mark();
    EXPECT_EQ(Standard(&stranger, 0x37, &device_), CV_SEND_NOTHING_SENT);
    EXPECT_TRUE(testlog::HasLine(mark, "CV_SendRequest - interface is not in the interface list, nothing sent"));
    // The message is built only when the check fails, so front() is not called on an empty
    // recording.
    EXPECT_TRUE(sent_.empty()) << Describe(sent_.front());
}

TEST_F(SendPlan, ResultSaysWhetherAnythingWentOut)
{
    CNetInterface* ethA = Network("ethA", "192.0.2.1", "255.255.255.0");
    // Nothing asked: no transport bits, or only unicast bits without a device.
    EXPECT_EQ(Standard(ethA, 0, &device_), CV_SEND_NOTHING_SENT);
    // 0x21 is 0x20 + 0x01, both unicast bits, and without a device there is no address to send to.
    EXPECT_EQ(Standard(ethA, 0x21, nullptr), CV_SEND_NOTHING_SENT);
    EXPECT_EQ(Newer(ethA, 0x21, nullptr), CV_SEND_NOTHING_SENT);
    EXPECT_TRUE(sent_.empty());
    // Every path failed.
    Results({-1});
    // The recorder keeps repeating its last result, so the single -1 fails all the copies of both
    // calls: three here and three from the newer sender, six in total. Failed copies are recorded
    // as well.
    EXPECT_EQ(Standard(ethA, 0x07, &device_), CV_SEND_NOTHING_SENT);
    EXPECT_EQ(Newer(ethA, 0x07, &device_), CV_SEND_NOTHING_SENT);
    EXPECT_EQ(sent_.size(), 6u);
    // One of several went out: success, the failed path is the interface's business.
    Results({-1, -1, 44});
    // Multicast and broadcast take the two -1 results and unicast takes 44, so one copy that goes
    // out last is enough for success.
    EXPECT_EQ(Standard(ethA, 0x07, &device_), CV_SEND_OK);
    Results({-1, 44});
    // 0x06 asks for broadcast and multicast: the broadcast fails, the multicast returns 44.
    EXPECT_EQ(Newer(ethA, 0x06, &device_), CV_SEND_OK);
    // No interface at all.
    CV_InterfaceList.clear();
    // Clearing the list destroyed the record behind ethA, so only a null interface may be passed
    // from here on.
    Results({});
    EXPECT_EQ(Standard(nullptr, 0x37, &device_), CV_SEND_NOTHING_SENT);
    EXPECT_EQ(Newer(nullptr, 0x37, &device_), CV_SEND_NOTHING_SENT);
}

TEST_F(SendPlan, PayloadWithoutDataOrTooLongIsRefused)
{
    CNetInterface* ethA = Network("ethA", "192.0.2.1", "255.255.255.0");
    const size_t mark = testlog::Mark();
    // The interface, device and transport are all valid, which leaves the payload as the only
    // ground for refusal.
    EXPECT_EQ(CV_SendRequest(ethA, 1, &device_, CV_StandardMagic.word1, CV_StandardMagic.word2, 2, 0, 0, nullptr, 129),
              CV_SEND_BAD_ARGUMENT);
    EXPECT_EQ(CV_SendCommand(ethA, 1, &device_, 2, nullptr, 5, nullptr), CV_SEND_BAD_ARGUMENT);
    // One byte above the limit. The last check of this test sends exactly the limit, which shows
    // that the limit itself is allowed.
    const Bytes huge(CV_MAX_REQUEST_PAYLOAD + 1, 0);
    EXPECT_EQ(CV_SendCommand(ethA, 1, &device_, 2, huge.data(), huge.size(), nullptr), CV_SEND_BAD_ARGUMENT);
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(testlog::HasLine(mark, "CV_SendRequest - payload of 129 bytes without data, nothing sent"));
    // The largest payload goes.
    const Bytes largest(CV_MAX_REQUEST_PAYLOAD, 0);
    EXPECT_EQ(CV_SendCommand(ethA, 1, &device_, 2, largest.data(), largest.size(), nullptr), CV_SEND_OK);
}

// Holds a mutex on another thread (the list mutex is re-entrant for its owner).
template <class Mutex>
class HeldElsewhere {
public:
    // Returns only once the other thread owns the mutex, so a test can rely on it being busy from
    // the next statement on.
    explicit HeldElsewhere(Mutex& m)
        : thread_([this, &m] {
              std::unique_lock<std::mutex> lock(state_);
              m.lock();
              held_ = true;
              changed_.notify_all();
              // The wait gives up state_ while it sleeps, which lets the constructor see held_ and
              // go on. The thread stays alive for the whole hold because the mutex must be
              // unlocked by the thread that locked it.
              changed_.wait(lock, [this] { return release_; });
              m.unlock();
          })
    {
        std::unique_lock<std::mutex> lock(state_);
        // The predicate covers the case where the thread sets held_ and notifies before this wait
        // begins; the constructor then passes straight through.
        changed_.wait(lock, [this] { return held_; });
    }
    // Asks the thread to let go and joins it, so the mutex is free again when the enclosing block
    // ends.
    ~HeldElsewhere()
    {
        {
            std::lock_guard<std::mutex> lock(state_);
            release_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex state_;
    std::condition_variable changed_;
    bool held_ = false;
    bool release_ = false;
    // Must stay the last member: members are initialized in declaration order, and the thread uses
    // state_, changed_ and both flags as soon as it starts.
    std::thread thread_;
};

TEST_F(SendPlan, BusyInterfaceListSendsNothingAndIsLoggedWithTheSendersName)
{
    CNetInterface* ethA = Network("ethA", "192.0.2.1", "255.255.255.0");
    const size_t mark = testlog::Mark();
    {
        HeldElsewhere<corva::RecursiveTimedMutex> hold(CV_InterfaceListMutex);
        // Both wait their 2000 ms side by side.
        auto request = std::async(std::launch::async, [&] { return Standard(ethA, 0x37, &device_); });
        auto command = std::async(std::launch::async, [&] { return Newer(nullptr, 0x37, &device_); });
        // Both results are collected inside the block, so the mutex stays held until the two
        // senders have given up.
        EXPECT_EQ(request.get(), CV_SEND_NO_INTERFACE_LIST);
        EXPECT_EQ(command.get(), CV_SEND_NO_INTERFACE_LIST);
    }
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(testlog::HasLine(mark, "CV_SendRequest - unexpected failure to obtain global interface list mutex"))
        << testlog::Since(mark);
    EXPECT_TRUE(testlog::HasLine(mark, "CV_SendCommand - unexpected failure to obtain global interface list mutex"));
    // A caller that holds the list itself (a pass of the reply thread) still sends.
    corva::TimedLock own(CV_InterfaceListMutex, 0, nullptr, nullptr);
    ASSERT_TRUE(own);
    // Runs on the thread that owns the list mutex, so the sender's own attempt to lock it succeeds
    // at once. Through std::async the same call would find the list busy.
    EXPECT_EQ(Standard(ethA, 0x01, &device_), CV_SEND_OK);
}

TEST_F(SendPlan, BusyDeviceSendsNothing)
{
    CNetInterface* ethA = Network("ethA", "192.0.2.1", "255.255.255.0");
    const size_t mark = testlog::Mark();
    {
        HeldElsewhere<corva::RecursiveTimedMutex> hold(device_.Mutex);
        // The interface list is free here, so the senders get past it and fail on the device's
        // mutex, which has its own result code.
        auto request = std::async(std::launch::async, [&] { return Standard(ethA, 0x01, &device_); });
        auto command = std::async(std::launch::async, [&] { return Newer(ethA, 0x01, &device_); });
        EXPECT_EQ(request.get(), CV_SEND_NO_DEVICE_MUTEX);
        EXPECT_EQ(command.get(), CV_SEND_NO_DEVICE_MUTEX);
    }
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(testlog::HasLine(mark, "CV_SendRequest - failure to obtain device object mutex"));
    // The owner of the device's mutex (the dispatcher) may send.
    corva::TimedLock own(device_.Mutex, 0, nullptr, nullptr);
    // The same thread locks device_.Mutex a second time inside the sender, which works only
    // because the mutex is re-entrant.
    EXPECT_EQ(Standard(ethA, 0x01, &device_), CV_SEND_OK);
}

// Every request is noted, as it goes out, on the listed object it may reach, for the
// answer it asks for: a read for its record, a write for an acknowledgement (also when a
// working copy carries it), a discovery for the announcement and its burst, on every
// listed device of its platform when it goes to everybody, once per copy.
TEST_F(SendPlan, EveryRequestIsNotedOnTheListedObjectForTheAnswerItAsksFor)
{
    CNetInterface* ethA = Network("ethA", "192.0.2.1", "255.255.255.0");
    // A separate object with the MAC and IP address of device_, so the counters show whether a
    // note lands on the listed object or on the one passed in.
    auto listed = std::make_shared<CNetAppliance>();
    listed->SetMacAddress(kMac.data());
    listed->IpAddress = Ip("203.0.113.10");
    const corva::MacAddress newerMac = {0x02, 0x51, 0xC0, 0x00, 0x02, 0x0B};
    // Its MAC differs from kMac in the last byte, which makes it a second device, of the other
    // platform.
    auto newer = std::make_shared<CTarnholmNetAppliance>(2072);
    newer->SetMacAddress(newerMac.data());
    ASSERT_EQ(CV_InsertItem(listed), 0);
    ASSERT_EQ(CV_InsertItem(newer), 0);
    // Empties the global device list even when a failing ASSERT leaves the test early; otherwise
    // these devices would still be listed for later tests.
    struct Unlist {
        ~Unlist() { CV_DestroyList(); }
    } unlist;

    ASSERT_EQ(Standard(ethA, CV_TRANSPORT_UNICAST, &device_), CV_SEND_OK);  // a status request
    EXPECT_EQ(listed->ReplyWaiters[CMD_GET_STATUS].Requests(), 1u);
    EXPECT_EQ(device_.ReplyWaiters[CMD_GET_STATUS].Requests(), 0u) << "noted on the listed object, not the copy";
    EXPECT_EQ(listed->Acknowledgements.Requests(), 0u);

    // device_ is passed, not the listed object, and the write is still counted on the listed one.
    ASSERT_EQ(CV_SendRequest(ethA, CV_TRANSPORT_UNICAST, &device_, CV_StandardMagic.word1, CV_StandardMagic.word2,
                             CMD_SET_CONFIG_SECTION, 0, 0, nullptr, 0),
              CV_SEND_OK);
    EXPECT_EQ(listed->Acknowledgements.Requests(), 1u);

    // Two copies reach the device: each is answered.
    ASSERT_EQ(CV_SendRequest(ethA, CV_TRANSPORT_BROADCAST | CV_TRANSPORT_UNICAST, listed.get(),
                             CV_StandardMagic.word1, CV_StandardMagic.word2, CMD_DISCOVER, 0xFFFFFFFFu, 0xFFFFFFFFu,
                             nullptr, 0),
              CV_SEND_OK);
    // Counted per copy: one broadcast plus one unicast makes 2, for the announcement and for the
    // burst records alike.
    EXPECT_EQ(listed->ReplyWaiters[CV_REPLY_ANNOUNCEMENT].Requests(), 2u);
    for (uint16_t id : listed->BurstReplyIds())
        EXPECT_EQ(listed->ReplyWaiters[id].Requests(), 2u) << "burst record " << id;
    EXPECT_EQ(newer->ReplyWaiters[CV_REPLY_ANNOUNCEMENT].Requests(), 0u) << "the other platform's discovery";

    sent_.clear();
    // Goes to everybody on both platforms, with one broadcast copy per platform on ethA, so the
    // standard device rises from 2 to 3 and the newer one from 0 to 1.
    ASSERT_EQ(CV_Discover(nullptr, CV_TRANSPORT_BROADCAST, nullptr), CV_SEND_OK);
    EXPECT_EQ(listed->ReplyWaiters[CV_REPLY_ANNOUNCEMENT].Requests(), 3u);
    EXPECT_EQ(newer->ReplyWaiters[CV_REPLY_ANNOUNCEMENT].Requests(), 1u);
    EXPECT_EQ(newer->ReplyWaiters[CTzk1000NetAppliance::kKeySection0].Requests(), 0u)
        << "a newer-platform device sends its records after a log-in";
}

// A device first heard answering a discovery owes the answers to the discoveries sent
// lately to everybody on its interface, but none sent before the library was closed:
// those interfaces are gone, whatever place in memory an interface made later takes.
TEST_F(SendPlan, DiscoveriesOfAClosedLibraryAreOwedByNoDeviceHeardLater)
{
    CNetInterface intf;  // the same interface object before and after, by construction
    // Noted before the clean-up, so it must be gone afterwards even though the second note uses
    // the very same interface address.
    CV_NoteUnlistedDiscovery(false, {{&intf, true, 0}});
    ASSERT_EQ(CV_Cleanup(), 0);
    CV_NoteUnlistedDiscovery(false, {{&intf, true, 0}});
    CTzk1000NetAppliance heard(2048);
    CV_NoteDiscoveriesBefore(heard, false, &intf, Ip("192.0.2.10"));
    // A count of 2 would mean that the note made before CV_Cleanup had survived and been matched
    // by the interface pointer.
    EXPECT_EQ(heard.ReplyWaiters[CV_REPLY_ANNOUNCEMENT].Requests(), 1u) << "only the discovery sent since";
    // Drops the second note too; it refers to intf, which ceases to exist when this test ends.
    ASSERT_EQ(CV_Cleanup(), 0);
}

TEST(SelectTransport, FromTheWayTheAnnouncementArrived)
{
    CNetInterface ethA;
    ethA.address = Ip("192.0.2.1");
    ethA.netmask = Ip("255.255.255.0");
    const uint32_t same = Ip("192.0.2.77"), other = Ip("198.51.100.10"), mask24 = Ip("255.255.255.0"),
                   mask16 = Ip("255.255.0.0");
    struct Case {
        // kind is how the announcement arrived, before is the device's transport at that moment,
        // and after is the transport expected both as the result and in the device.
        int kind;
        TransportKind before;
        bool hasInterface;
        uint32_t address, netmask;
        TransportKind after;
    };
    const Case cases[] = {
        // A port kind always wins.
        {0x30, 0, true, same, mask24, 0x30},
        {0x10, 0x30, true, same, mask24, 0x10},
        {0x30, 1, true, same, mask24, 0x30},
        // A device on a port stays there.
        {0, 0x10, true, same, mask24, 0x10},
        {0, 0x30, true, other, mask24, 0x30},
        {4, 0x30, true, same, mask24, 0x30},
        // Multicast only decides for a device not heard yet.
        {4, 0, true, same, mask24, 4},
        {4, 1, true, same, mask24, 1},
        {4, 3, true, same, mask24, 3},
        {2, 0, true, same, mask24, 0},
        {5, 1, true, other, mask24, 1},
        // Unicast arrivals compare subnets.
        {0, 0, true, same, mask24, 1},
        {0, 4, true, same, mask24, 1},
        {1, 3, true, same, mask24, 1},
        {0, 1, true, other, mask24, 3},
        {0, 0, true, same, mask16, 3},  // 192.0.0.0 is not 192.0.2.0
        {0, 0, false, same, mask24, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + ", before " + std::to_string(c.before) + ", " +
                     corva::AddressToText(c.address) + "/" + corva::AddressToText(c.netmask) +
                     (c.hasInterface ? "" : ", no interface"));
        // A fresh device for each case, because the function writes its choice into Transport and
        // would otherwise carry it into the next case.
        CNetAppliance d;
        d.Transport = c.before;
        d.Interface = c.hasInterface ? &ethA : nullptr;
        EXPECT_EQ(CV_SelectTransport(c.kind, &d, c.address, c.netmask), c.after);
        EXPECT_EQ(d.Transport, c.after);
    }
    // Without a device there is nowhere to store a choice, and the result is TRANSPORT_KIND_NONE.
    EXPECT_EQ(CV_SelectTransport(0, nullptr, same, mask24), TRANSPORT_KIND_NONE);
}

TEST(GuardWord, ReadsTheSameInEitherByteOrder)
{
    uint8_t le[4], be[4];
    corva::setLe32(le, 0, CMD_GUARD_WORD);
    corva::setBe32(be, 0, CMD_GUARD_WORD);
    // Equal arrays mean that the word reads the same backwards, byte by byte: first equals last
    // and second equals third. Code that writes or compares it therefore need not know the byte
    // order, and a new value must keep this property.
    EXPECT_EQ(Bytes(le, le + 4), Bytes(be, be + 4));
    EXPECT_EQ(CMD_GUARD_WORD, corva::kDefaultCmdGuardWord);
}

}  // namespace
