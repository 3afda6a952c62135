// A harness that runs the first-platform update state machine without the production
// dialog: the fake clock and module-file helpers of machine_harness.h, a master-clock
// device object fed through the library's programming-packet processing
// (CV_ProcessProgrammingPacket, as the reply thread feeds it), every message the machine
// sends captured at the senders' seam, and a scripted device that answers as a device
// being updated does: it rebuilds every module from the records of the blocks it took and
// checks each block's number, flag and CRC (with zlib, not the library's CRC).
#pragma once

#include "machine_harness.h"

#include <cstring>
#include <optional>

#include "corvalink/download.h"
#include "corvalink/packets.h"
#include "corvalink/replywaiters.h"
#include "corvalink/tzk1000.h"
#include "flashwright/updatemachine_first.h"

namespace machine_test {

inline uint32_t Le32(const Bytes& b, size_t off)
{
    return uint32_t{b.at(off)} | (uint32_t{b.at(off + 1)} << 8) | (uint32_t{b.at(off + 2)} << 16) |
           (uint32_t{b.at(off + 3)} << 24);
}

// A fake production database: hands out serial numbers and MAC addresses from counters
// and records what was allocated; each call can be made to fail.
class FakeFirstDatabase : public FirstIdentityDatabase {
public:
    bool GetNextAvailableSerialNumber(uint32_t& serialNumber) override
    {
        ++serialCalls;
        if (failSerial)
            return false;
        serialNumber = nextSerial++;
        return true;
    }
    bool GetUnusedMacAddress(corva::MacAddress& mac) override
    {
        ++macCalls;
        if (failMac)
            return false;
        mac = {0x02, 0x51, 0x56, 0x70, 0x00, nextMacTail++};
        return true;
    }
    bool PermanentlyAllocateMacAddress(const corva::MacAddress& mac, const std::string& serialNumberText,
                                       const std::string& partNumber) override
    {
        if (failRecord)
            return false;
        recorded.push_back({mac, serialNumberText, partNumber});
        return true;
    }
    // With callSteps > 0 the calls run as a database off the window's thread runs them:
    // they end only after that many steps have asked whether they have.
    void BeginCalls(std::function<void()> calls) override
    {
        if (callSteps == 0) {
            calls();
            return;
        }
        pendingCalls = std::move(calls);
        stepsLeft = callSteps;
    }
    bool CallsEnded() override
    {
        if (!pendingCalls)
            return true;
        ++callsAskedAfter;
        if (--stepsLeft > 0)
            return false;
        std::exchange(pendingCalls, nullptr)();
        return true;
    }
    struct Allocation {
        corva::MacAddress mac;
        std::string serialText;
        std::string partNumber;
    };
    int callSteps = 0;
    int stepsLeft = 0;
    int callsAskedAfter = 0;
    std::function<void()> pendingCalls;
    uint32_t nextSerial = 2600001;
    uint8_t nextMacTail = 1;
    bool failSerial = false;
    bool failMac = false;
    bool failRecord = false;
    int serialCalls = 0;
    int macCalls = 0;
    std::vector<Allocation> recorded;
};

struct FirstModulePlan {
    bool framework = false;  // asks with code 80 instead of 98
    uint16_t family = 256;
    uint16_t product = 1;
};

struct FirstModuleResult {
    uint16_t family = 0;
    uint16_t product = 0;
    uint32_t announcedSize = 0;
    uint32_t announcedCrc = 0;
    bool frameworkFlag = false;  // of the end of module
    std::string text;            // the records, joined, as the device rebuilt them
    size_t longestBlockText = 0;
};

struct FirstDeviceScript {
    std::vector<FirstModulePlan> modules;
    bool refusePassword = false;   // answers the password test with status 1
    bool serialInvalid = false;    // nor a valid serial number
    uint32_t silentAfterBlock = 0; // stop answering once this block arrived (first time)
    uint64_t silenceMs = 20'500;   // for this long
    uint64_t blockPauseMs = 0;     // the device takes this long (beyond a step) to ask for the next block
    uint32_t restartAtBlock = 0;   // at this block (first time) go silent until the begin download comes again
    uint32_t skipAtBlock = 0;      // after this block ask for the one after the next
    uint32_t repeatBlock = 0;      // ask for this block again (code 81) once after it arrived
    // Ask for every block after the first with a repeat request (81), as the device does
    // when its next-block request (82) was lost and it asks again.
    bool askAgainForEveryBlock = false;
    std::function<bool(uint16_t command)> dropToDevice;
    // Its completion report (99) is lost on the way.
    bool loseCompletion = false;
    // After its completion report the device restarts, for restartMs, and then announces
    // this firmware (and answers a discovery with it); none: it is not heard again.
    std::optional<std::array<uint8_t, 3>> firmwareAfterRestart;
    uint64_t restartMs = 3000;
    bool announceUnasked = true;  // false: its announcement after the restart is lost (a discovery still gets one)
};

class FirstMachineHarness : public SteppedHarness<FirstMachineHarness> {
    friend class SteppedHarness<FirstMachineHarness>;

public:
    static constexpr const char* kPassword = "Tidewater-9";
    static constexpr const char* kDeviceName = "Bench clock 3";
    static constexpr uint16_t kReplyPort = 6263;

    static constexpr corva::MacAddress kValidMac{0x02, 0x51, 0x56, 0x10, 0x20, 0x30};
    static constexpr corva::MacAddress kInvalidMac{0x02, 0x51, 0x56, 0xFF, 0xFF, 0xFF};

    FirstMachineHarness(uint32_t familyId = 64, std::array<uint8_t, 3> firmware = {5, 14, 38}, bool usb = false,
                        corva::MacAddress mac = kValidMac)
        : usb_(usb), mac_(mac), reportedMac_(mac)
    {
        testlog::Path();
        interface_ = InstallTestInterface(usb);
        device = std::make_shared<CTzk1000NetAppliance>(familyId);
        FillTestDevice(*device, mac_, kDeviceName, firmware, interface_, usb, kPassword);

        CV_SendCopyInterceptor = [this](const CV_OutgoingCopy& copy) {
            Capture(copy);
            return static_cast<int>(copy.bytes.size());
        };
        machine = std::make_unique<CUpdateStateMachine_Freescale>(device);
        machine->SetClock(&clock);
        machine->Database = &database;
    }

    ~FirstMachineHarness()
    {
        machine.reset();
        CV_SendCopyInterceptor = nullptr;
        CV_InterfaceList.clear();
    }
    FirstMachineHarness(const FirstMachineHarness&) = delete;
    FirstMachineHarness& operator=(const FirstMachineHarness&) = delete;

    // An empty folder makes a provisioning-only run.
    void Start(const std::string& firmwareFolder, bool engineering = false)
    {
        StartMachine(firmwareFolder, engineering, 7, false);
    }

    std::vector<uint64_t> TimesOf(uint16_t command, bool standard) const
    {
        std::vector<uint64_t> at;
        for (const SentMessage& m : sent)
            if (m.command == command && m.encrypted == standard)
                at.push_back(m.at);
        return at;
    }

    // ---- the device's packets ----

    Bytes Packet(uint16_t code, size_t length) const
    {
        Bytes p(std::max<size_t>(length, CV_DL_HEADER_LENGTH), 0);
        p[8] = static_cast<uint8_t>(code);
        p[9] = static_cast<uint8_t>(code >> 8);
        std::copy(reportedMac_.begin(), reportedMac_.end(), p.begin() + 22);
        for (int i = 0; i < 4; ++i)
            p[36 + i] = static_cast<uint8_t>(reportedSerial_ >> (8 * i));
        p[40] = 1;  // answer to the source port
        return p;
    }
    void Deliver(const Bytes& p)
    {
        corva::DatagramSource source;
        source.address = device->IpAddress;
        source.port = kReplyPort;
        const uint16_t code = static_cast<uint16_t>(p[8] | (p[9] << 8));
        CV_ProcessProgrammingPacket(p.data(), p.size(), *device, code, source, usb_ ? 0x10 : 0);
    }
    void SendAnnouncement()
    {
        // With the network block, which carries the name and the addresses.
        Bytes p = Packet(CV_DL_ANNOUNCE, CV_DL_ANNOUNCE_NETWORK_LENGTH);
        const auto fw = device->FirmwareVersion;
        const uint32_t family = device->FamilyId;
        p[52] = 2, p[53] = 5, p[54] = 0;  // boot loader 2.5.0
        p[55] = fw[0], p[56] = fw[1], p[57] = fw[2];
        p[186] = 1;
        std::copy_n(kDeviceName, std::strlen(kDeviceName), p.begin() + 187);
        for (int i = 0; i < 4; ++i) {
            p[10 + i] = static_cast<uint8_t>(family >> (8 * i));
            p[28 + i] = static_cast<uint8_t>(device->IpAddress >> (8 * i));
            p[32 + i] = static_cast<uint8_t>(device->Netmask >> (8 * i));
            p[283 + i] = static_cast<uint8_t>(device->IpAddress >> (8 * i));
            p[287 + i] = static_cast<uint8_t>(device->Netmask >> (8 * i));
        }
        Deliver(p);
    }
    void SendBlockRequest(uint16_t code, uint32_t block)
    {
        Bytes p = Packet(code, CV_DL_BLOCK_REQUEST_LENGTH);
        const bool bigEndian = device->FirmwareVersion >= std::array<uint8_t, 3>{3, 1, 1};
        for (int i = 0; i < 4; ++i)
            p[52 + i] = static_cast<uint8_t>(bigEndian ? block >> (24 - 8 * i) : block >> (8 * i));
        Deliver(p);
    }
    void SendModuleRequest(const FirstModulePlan& m)
    {
        if (m.framework) {
            Deliver(Packet(CMD_SERVER_DOWNLOAD_REQUEST_START, CV_DL_HEADER_LENGTH));
            return;
        }
        Bytes p = Packet(CMD_SERVER_DOWNLOAD_REQUEST_START_PRODUCTS, CV_DL_MODULE_REQUEST_LENGTH);
        p[56] = static_cast<uint8_t>(m.family), p[57] = static_cast<uint8_t>(m.family >> 8);
        p[58] = static_cast<uint8_t>(m.product), p[59] = static_cast<uint8_t>(m.product >> 8);
        Deliver(p);
    }
    // The standard announcement of the running firmware (reply 1), as the reply thread
    // hands it to the device object.
    void SendRunningAnnouncement(std::array<uint8_t, 3> firmware)
    {
        Bytes packet(CV_HEADER_LENGTH, 0);
        CV_StandardHeader h;
        h.command = 0x8001;
        h.familyId = device->FamilyId;
        h.mac = reportedMac_;
        h.interfaceAddress = device->IpAddress;
        h.netmask = device->Netmask;
        EXPECT_TRUE(CV_WriteStandardHeader(h, packet));
        Bytes payload(CV_ANNOUNCEMENT_LENGTH, 0);
        std::copy(firmware.begin(), firmware.end(), payload.begin());
        for (int i = 0; i < 4; ++i) {
            payload[231 + i] = static_cast<uint8_t>(device->IpAddress >> (24 - 8 * i));
            payload[235 + i] = static_cast<uint8_t>(device->Netmask >> (24 - 8 * i));
        }
        packet.insert(packet.end(), payload.begin(), payload.end());
        corva::DatagramSource source;
        source.address = device->IpAddress;
        source.port = 6163;
        CV_ProcessReply(packet.data(), packet.size(), *device, 0x8001, source, usb_ ? 0x10 : 0);
    }
    void SendStatus(uint16_t code)
    {
        Bytes p = Packet(CV_DL_ACKNOWLEDGE, CV_DL_ACKNOWLEDGE_LENGTH);
        p[52] = static_cast<uint8_t>(code >> 8), p[53] = static_cast<uint8_t>(code);
        Deliver(p);
    }

    FakeFirstDatabase database;
    std::shared_ptr<CTzk1000NetAppliance> device;
    std::unique_ptr<CUpdateStateMachine_Freescale> machine;
    // `encrypted` here marks a standard request (password test, programming command,
    // device action); the others are programming packets.
    FirstDeviceScript script;
    std::vector<FirstModuleResult> modules;
    Bytes lastConfiguration;   // payload of the last configuration (code 96)
    std::vector<Bytes> configurations;  // every configuration's payload, in order
    bool abortReceived = false;
    std::vector<uint32_t> actions;  // device actions, in order
    std::vector<std::string> blockFaults;
    int discoveriesAnswered = 0;

private:
    void Capture(const CV_OutgoingCopy& copy)
    {
        const Bytes bytes(copy.bytes.begin(), copy.bytes.end());
        SentMessage m;
        m.at = clock.now();
        if (auto h = CV_ReadProgrammingHeader(bytes); h && h->magic == CV_ProgrammingMagic) {
            m.command = h->command;
            m.payload.assign(bytes.begin() + CV_DL_HEADER_LENGTH, bytes.end());
        } else if (auto s = CV_ReadStandardHeader(bytes)) {
            m.command = s->command;
            m.encrypted = true;
            m.payload.assign(bytes.begin() + CV_HEADER_LENGTH, bytes.end());
        } else {
            ADD_FAILURE() << "a copy that is neither a programming packet nor a standard request";
            return;
        }
        sent.push_back(std::move(m));
    }

    void Later(std::function<void()> deliver, uint64_t pauseMs = 0)
    {
        pending_.push_back({clock.now() + kStepMs + pauseMs, std::move(deliver)});
    }

    void DeviceTick() { DeliverDue(); }

    void ProcessSent()
    {
        for (; processed_ < sent.size(); ++processed_) {
            const SentMessage m = sent[processed_];
            if (!m.encrypted && m.command == CMD_DOWNLOAD_ABORT)
                abortReceived = true;
            if (m.encrypted && m.command == 8)
                actions.push_back(Be32(m.payload, 12));
            if (silent_ || (script.dropToDevice && script.dropToDevice(m.command)))
                continue;
            if (m.encrypted)
                ReactStandard(m);
            else
                React(m);
        }
    }

    void ReactStandard(const SentMessage& m)
    {
        if (m.command == CMD_PASSWORD_TEST && script.refusePassword) {
            // The status-1 answer of a standard reply, as the reply thread signals it.
            Later([this] { SignalReplyWaiters(device->AckWaiters[1]); });
        } else if (m.command == CMD_PROGRAMMING || (m.command == 8 && Be32(m.payload, 12) == 5)) {
            Later([this] { SendAnnouncement(); });
        } else if (m.command == 1 && runningAgain_) {
            ++discoveriesAnswered;
            Later([this] { SendRunningAnnouncement(*script.firmwareAfterRestart); });
        }
    }

    void React(const SentMessage& m)
    {
        switch (m.command) {
        case CMD_DOWNLOAD_PENDING:
            if (moduleIndex_ < script.modules.size() || (provisioned_ == 0))
                Later([this] {
                    reportedSerial_ = script.serialInvalid ? 0 : 2412345;
                    Deliver(Packet(SERVER_GET_CONFIGURATION, CV_DL_HEADER_LENGTH));
                });
            else if (!completed_)
                CompleteAndRestart();
            break;
        case CMD_DOWNLOAD_CONFIGURATION:
            lastConfiguration = m.payload;
            configurations.push_back(m.payload);
            ++provisioned_;
            // Over a USB port the device takes a new MAC address at once and speaks with it.
            if (usb_)
                reportedMac_ = device->MacAddress;
            Later([this] { Deliver(Packet(CMD_SERVER_GET_OPTION_CONFIGURATION, CV_DL_HEADER_LENGTH)); });
            break;
        case CMD_DOWNLOAD_OPTIONS:
            if (moduleIndex_ < script.modules.size()) {
                const FirstModulePlan plan = script.modules[moduleIndex_];
                Later([this, plan] { SendModuleRequest(plan); });
            } else {
                // Nothing more to ask for: a provisioning-only exchange still asks once.
                Later([this] { SendModuleRequest(FirstModulePlan{}); });
            }
            break;
        case CMD_BEGIN_DOWNLOAD:
            current_ = FirstModuleResult{};
            if (moduleIndex_ < script.modules.size()) {
                current_.family = script.modules[moduleIndex_].family;
                current_.product = script.modules[moduleIndex_].product;
            }
            current_.announcedSize = Le32(m.payload, 16);
            current_.announcedCrc = Le32(m.payload, 20);
            blocks_.clear();
            expected_ = 1;
            Later([this] { SendBlockRequest(CMD_SERVER_DOWNLOAD_NEXT_BLOCK, 1); });
            break;
        case CMD_DOWNLOAD_BLOCK:
        case CMD_DOWNLOAD_REPEAT_BLOCK:
            TakeBlock(m);
            break;
        case CMD_DOWNLOAD_END: {
            current_.frameworkFlag = m.payload.at(0) != 0;
            for (const auto& [number, text] : blocks_)
                current_.text += text;
            modules.push_back(current_);
            ++moduleIndex_;
            break;
        }
        default:
            break;
        }
    }

    void CompleteAndRestart()
    {
        completed_ = true;
        if (!script.loseCompletion)
            Later([this] { Deliver(Packet(CMD_SERVER_DOWNLOAD_COMPLETED, CV_DL_HEADER_LENGTH)); });
        if (!script.firmwareAfterRestart)
            return;
        // Back from its restart it announces its new firmware by itself.
        Later(
            [this] {
                runningAgain_ = true;
                if (script.announceUnasked)
                    SendRunningAnnouncement(*script.firmwareAfterRestart);
            },
            script.restartMs);
    }

    void TakeBlock(const SentMessage& m)
    {
        if (m.payload.size() != DownloadBlock::kFirstSize) {
            blockFaults.push_back("block of " + std::to_string(m.payload.size()) + " bytes");
            return;
        }
        const uint32_t number = Le32(m.payload, 0);
        const size_t covered = usb_ ? 400 : 800;
        const std::string text(reinterpret_cast<const char*>(m.payload.data()) + 4,
                               strnlen(reinterpret_cast<const char*>(m.payload.data()) + 4, 800));
        if (m.payload.at(804) != 1)
            blockFaults.push_back("block " + std::to_string(number) + " without its flag");
        if (Le32(m.payload, 805) != ZCrc(m.payload.data() + 4, covered))
            blockFaults.push_back("block " + std::to_string(number) + " with a wrong CRC");
        if (text.size() >= covered)
            blockFaults.push_back("block " + std::to_string(number) + " too long");
        if (number != expected_) {
            blockFaults.push_back("block " + std::to_string(number) + " when " + std::to_string(expected_) +
                                  " was asked for");
            return;
        }
        blocks_[number] = text;
        current_.longestBlockText = std::max(current_.longestBlockText, text.size());
        if (script.silentAfterBlock && number == script.silentAfterBlock && !silencedOnce_) {
            silencedOnce_ = true;
            silentUntil_ = clock.now() + script.silenceMs;
            silent_ = true;
            Later([this] { WakeLater(); });
            return;
        }
        if (script.restartAtBlock && number == script.restartAtBlock && !restarted_) {
            // The device lost its place: it forgets what it took and waits for the begin download.
            restarted_ = true;
            blocks_.clear();
            expected_ = 0;
            return;
        }
        if (script.repeatBlock && number == script.repeatBlock && !repeated_) {
            repeated_ = true;
            Later([this, number] { SendBlockRequest(CMD_SERVER_REPEAT_BLOCK, number); });
            return;
        }
        uint32_t next = number + 1;
        if (script.skipAtBlock && number == script.skipAtBlock)
            ++next;
        expected_ = next;
        const uint16_t code = script.askAgainForEveryBlock ? CMD_SERVER_REPEAT_BLOCK : CMD_SERVER_DOWNLOAD_NEXT_BLOCK;
        Later([this, next, code] { SendBlockRequest(code, next); }, script.blockPauseMs);
    }

    void WakeLater()
    {
        if (clock.now() < silentUntil_) {
            Later([this] { WakeLater(); });
            return;
        }
        // Back after the silence: what arrived meanwhile was lost; the device waits for
        // the begin download to start the module over.
        silent_ = false;
        blocks_.clear();
        expected_ = 0;
    }

    bool usb_;
    corva::MacAddress mac_;
    corva::MacAddress reportedMac_;
    uint32_t reportedSerial_ = 2412345;
    CNetInterface* interface_ = nullptr;
    size_t processed_ = 0;
    size_t moduleIndex_ = 0;
    int provisioned_ = 0;
    FirstModuleResult current_;
    std::map<uint32_t, std::string> blocks_;
    uint32_t expected_ = 1;
    bool silent_ = false;
    bool silencedOnce_ = false;
    uint64_t silentUntil_ = 0;
    bool restarted_ = false;
    bool completed_ = false;     // it sent (or lost) its completion report and restarts
    bool runningAgain_ = false;  // back from that restart, running its firmware
    bool repeated_ = false;
};

}  // namespace machine_test
