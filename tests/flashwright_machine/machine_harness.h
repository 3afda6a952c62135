// A harness that runs the newer-platform update state machine without the production
// dialog: a fake clock, a device object fed through the library's reply processing
// (CV_ProcessReply, exactly as the reply thread feeds it), every message the machine sends
// captured at the senders' seam (CV_SendCopyInterceptor) and decrypted, and a scripted
// device that answers them as an updated device does. Steps run as the dialog's 10 ms
// timer runs them: Step(), then 10 ms pass.
//
// The device side encrypts and decrypts with OpenSSL directly and checks CRCs with zlib,
// so that the harness and the library cannot share a mistake.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include "corvalink/bytefields.h"
#include "corvalink/device_constants.h"
#include "corvalink/dispatcher.h"
#include "corvalink/interfaces.h"
#include "corvalink/packets.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "flashwright/updatemachine_trh.h"
#include "log_capture.h"

namespace machine_test {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------
// Clock

class FakeClock : public UpdateMachineClock {
public:
    uint64_t now() override { return now_; }
    void Advance(uint64_t ms) { now_ += ms; }

private:
    uint64_t now_ = 5'000'000;  // any origin; far from 0 on purpose
};

// ---------------------------------------------------------------------------------
// Device-side crypto and CRC, independent of the library

inline std::array<uint8_t, 32> KeyOf(const corva::MacAddress& mac, const std::string& password)
{
    std::array<uint8_t, 32> key{};
    unsigned length = 0;
    HMAC(EVP_sha256(), mac.data(), static_cast<int>(mac.size()), reinterpret_cast<const uint8_t*>(password.data()),
         password.size(), key.data(), &length);
    return key;
}

inline Bytes Cfb(bool encrypt, const std::array<uint8_t, 32>& key, const uint8_t* iv, const Bytes& in)
{
    Bytes out(in.size() + 16, 0);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, tail = 0;
    EVP_CipherInit_ex(ctx, EVP_aes_256_cfb128(), nullptr, key.data(), iv, encrypt ? 1 : 0);
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

inline uint32_t ZCrc(const uint8_t* data, size_t length)
{
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(length)));
}

inline uint32_t Be32(const Bytes& b, size_t off)
{
    return (uint32_t{b.at(off)} << 24) | (uint32_t{b.at(off + 1)} << 16) | (uint32_t{b.at(off + 2)} << 8) |
           uint32_t{b.at(off + 3)};
}
inline uint16_t Be16(const Bytes& b, size_t off)
{
    return static_cast<uint16_t>((b.at(off) << 8) | b.at(off + 1));
}
inline void PutBe32(Bytes& b, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(off + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void PutBe16(Bytes& b, size_t off, uint16_t v)
{
    b.at(off) = static_cast<uint8_t>(v >> 8);
    b.at(off + 1) = static_cast<uint8_t>(v);
}

// ---------------------------------------------------------------------------------
// Intel HEX files for the modules

// Writes `data` at `address` as an Intel HEX file (extended linear address records, 16
// data bytes a record, CR LF, end-of-file record unless `withEof` is false).
inline std::string HexText(const std::map<uint32_t, Bytes>& chunks, bool withEof = true)
{
    std::string text;
    auto record = [&](uint8_t type, uint16_t offset, const uint8_t* d, size_t n) {
        uint8_t sum = static_cast<uint8_t>(n + (offset >> 8) + (offset & 0xFF) + type);
        char buf[16];
        std::snprintf(buf, sizeof buf, ":%02X%04X%02X", static_cast<unsigned>(n), offset, type);
        text += buf;
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, "%02X", d[i]);
            text += buf;
            sum = static_cast<uint8_t>(sum + d[i]);
        }
        std::snprintf(buf, sizeof buf, "%02X\r\n", static_cast<uint8_t>(-sum) & 0xFF);
        text += buf;
    };
    for (const auto& [address, data] : chunks) {
        uint32_t upper = 0xFFFFFFFFu;
        for (size_t i = 0; i < data.size();) {
            const uint32_t a = address + static_cast<uint32_t>(i);
            if ((a >> 16) != upper) {
                upper = a >> 16;
                const uint8_t u[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
                record(4, 0, u, 2);
            }
            size_t n = std::min<size_t>(16, data.size() - i);
            n = std::min<size_t>(n, 0x10000 - (a & 0xFFFF));
            record(0, static_cast<uint16_t>(a & 0xFFFF), data.data() + i, n);
            i += n;
        }
    }
    if (withEof)
        text += ":00000001FF\r\n";
    return text;
}

// `n` bytes that differ from their neighbours and from 0xFF.
inline Bytes Pattern(size_t n, uint8_t seed = 1)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>((i * 31u + seed * 17u) % 251u);
    return b;
}

// A temporary firmware folder, removed with the object.
class FirmwareFolder {
public:
    FirmwareFolder()
    {
        char tmpl[] = "/tmp/qv-fwfolder-XXXXXX";
        path_ = ::mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    ~FirmwareFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }
    void Write(const std::string& name, const std::string& text) const
    {
        const std::string path = path_ + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        out << text;
    }

private:
    std::string path_;
};

// ---------------------------------------------------------------------------------
// What the machine sent

struct SentMessage {
    uint16_t command = 0;
    bool encrypted = false;
    Bytes payload;  // decrypted when it was encrypted
    uint64_t at = 0;
};

// ---------------------------------------------------------------------------------
// What both platforms' harnesses share

// Puts one test interface in the library's list, a USB port or an Ethernet interface at
// 192.0.2.1/24, and returns it.
inline CNetInterface* InstallTestInterface(bool usb)
{
    CV_InterfaceList.clear();
    auto intf = std::make_unique<CNetInterface>();
    intf->name = intf->description = usb ? "ttyACM9" : "ethT";
    if (usb) {
        intf->isUSB = true;
    } else {
        corva::TextToAddress("192.0.2.1", intf->address);
        corva::TextToAddress("255.255.255.0", intf->netmask);
        intf->hasAddress = true;
    }
    intf->up = true;
    intf->down = false;
    intf->enabled = true;
    CV_InterfaceList.push_back(std::move(intf));
    return CV_InterfaceList.back().get();
}

// The device object as the located device: on `intf`, at 192.0.2.40 unless over USB.
template <class Device>
void FillTestDevice(Device& device, const corva::MacAddress& mac, const char* name, std::array<uint8_t, 3> firmware,
                    CNetInterface* intf, bool usb, const char* password)
{
    device.SetMacAddress(mac.data());
    device.ShortId = CNetAppliance::ShortIdOf(mac.data());
    device.DeviceName = name;
    device.FirmwareVersion = firmware;
    if (!usb)
        corva::TextToAddress("192.0.2.40", device.IpAddress);
    device.Netmask = intf->netmask;
    device.Interface = intf;
    device.Transport = usb ? TRANSPORT_KIND_USB : TRANSPORT_KIND_SAME_SUBNET;
    device.SerialNumber = 2412345;
    device.SetPassword(password);
}

// The dialog's time and steps, for a harness `H` with a `machine`, the device's reaction
// to what was sent (ProcessSent) and its own tick (DeviceTick, which delivers the due
// replies with DeliverDue). Steps run as the dialog's 10 ms timer runs them: Step(), then
// 10 ms pass.
template <class H>
class SteppedHarness {
public:
    static constexpr uint64_t kStepMs = 10;

    // Fills the settings as the dialog does and starts the run; the machine's log lines
    // go to `log` (and with `echo` to the debug log too). An empty folder makes a
    // provisioning-only run.
    void StartMachine(const std::string& firmwareFolder, bool engineering, uint32_t programmingFlags, bool echo)
    {
        CUpdateStateMachine& m = *Self().machine;
        m.Engineering = engineering ? 1 : 0;
        m.ProvisioningOnly = firmwareFolder.empty() ? 1 : 0;
        m.FirmwareFolder = firmwareFolder;
        m.ProgrammingFlags = programmingFlags;
        m.LogUserData = this;
        m.LogCallback = [echo](void* user, const std::string& text) {
            static_cast<SteppedHarness*>(user)->log.push_back(text);
            if (echo)
                Debug_Printf("%s", text.c_str());
        };
        m.SetState(CLIENT_PROG_STATE_START_DEVICE);
    }

    // One tick of the dialog's timer: the device's due replies arrive, the machine steps,
    // 10 ms pass.
    void Step()
    {
        Self().DeviceTick();
        Self().machine->Step();
        Self().ProcessSent();
        clock.Advance(kStepMs);
    }
    // Steps until `done` holds or `maxMs` of machine time passed; true when it held.
    bool StepUntil(const std::function<bool()>& done, uint64_t maxMs)
    {
        for (uint64_t t = 0; t <= maxMs; t += kStepMs) {
            if (done())
                return true;
            Step();
        }
        return done();
    }
    bool RunToEnd(uint64_t maxMs)
    {
        return StepUntil([&] { return Self().machine->IsFinal(); }, maxMs);
    }
    bool Logged(const std::string& text) const { return std::find(log.begin(), log.end(), text) != log.end(); }

    FakeClock clock;
    std::vector<SentMessage> sent;
    std::vector<std::string> log;

protected:
    struct PendingReply {
        uint64_t due;
        std::function<void()> deliver;
    };

    // Delivers the replies that are due, in order.
    void DeliverDue()
    {
        std::vector<PendingReply> due;
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->due <= clock.now()) {
                due.push_back(std::move(*it));
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& p : due)
            p.deliver();
    }

    std::deque<PendingReply> pending_;

private:
    H& Self() { return static_cast<H&>(*this); }
};

// ---------------------------------------------------------------------------------
// The scripted device

struct ModuleSpec {
    uint16_t family = 372;
    uint16_t product = 12;
    uint16_t blockSize = 768;
};

struct ModuleResult {
    uint16_t family = 0;
    uint16_t product = 0;
    uint32_t announcedSize = 0;
    uint32_t announcedCrc = 0;
    Bytes received;  // as the device rebuilt it
    bool sizeAndCrcMatch = false;
};

struct DeviceScript {
    std::vector<ModuleSpec> modules;  // requested in order after the options
    bool answerAuth = true;
    // The device stops answering anything (after the handshake when `silentAfterAuth`).
    bool silent = false;
    bool silentAfterAuth = false;
    // Stop answering once this block arrived (0: never).
    uint32_t silentAfterBlock = 0;
    // The first time this block arrives, the device starts the module over at block 1
    // (0: never).
    uint32_t restartAtBlock = 0;
    // The device reports a block CRC failure (status 9) when this block arrives (0: never).
    uint32_t refuseBlock = 0;
    // A request that got no block within this time is repeated with its count raised.
    uint64_t repeatAfterMs = 1000;
    // The device answers inside the send itself (a device faster than the machine's next
    // instruction, as a real reply thread allows), not one step later.
    bool immediate = false;
    // Messages the device never receives (decided per message, in order).
    std::function<bool(const SentMessage&)> dropToDevice;
    // Messages from the device that are lost on the way.
    std::function<bool(uint16_t replyCode)> dropFromDevice;
};

class MachineHarness : public SteppedHarness<MachineHarness> {
    friend class SteppedHarness<MachineHarness>;

public:
    static constexpr const char* kPassword = "Tidewater-9";
    static constexpr const char* kDeviceName = "Bench unit 7";

    // `mac`: the device's current MAC address (maker prefix and a valid tail by default).
    explicit MachineHarness(corva::MacAddress mac = {0x02, 0x51, 0x56, 0x10, 0x20, 0x30}) : mac_(mac)
    {
        testlog::Path();
        interface_ = InstallTestInterface(false);

        device = std::make_shared<CTarnholmNetAppliance>(2072);
        FillTestDevice(*device, mac_, kDeviceName, {1, 0, 0}, interface_, false, kPassword);
        // The device has announced itself.
        device->ReplyEvents[1].Set();
        key_ = KeyOf(mac_, kPassword);

        CV_SendCopyInterceptor = [this](const CV_OutgoingCopy& copy) {
            Capture(copy);
            return static_cast<int>(copy.bytes.size());
        };

        machine = std::make_unique<CUpdateStateMachine_Trh>(device);
        machine->SetClock(&clock);
    }

    ~MachineHarness()
    {
        machine.reset();
        CV_SendCopyInterceptor = nullptr;
        CV_InterfaceList.clear();
    }

    MachineHarness(const MachineHarness&) = delete;
    MachineHarness& operator=(const MachineHarness&) = delete;

    // Fills the settings as the dialog does and starts the run. An empty folder makes a
    // provisioning-only run.
    void Start(const std::string& firmwareFolder, bool engineering = true, uint32_t programmingFlags = 7)
    {
        StartMachine(firmwareFolder, engineering, programmingFlags, true);
    }

    void StepFor(uint64_t ms)
    {
        for (uint64_t t = 0; t < ms; t += kStepMs)
            Step();
    }
    bool StepUntilState(ClientProgState state, uint64_t maxMs)
    {
        return StepUntil([&] { return machine->GetState() == state; }, maxMs);
    }

    // ---- the device's messages, delivered through the library's reply processing ----

    void Deliver(uint16_t replyCode, const Bytes& payload, bool encrypted)
    {
        if (script.dropFromDevice && script.dropFromDevice(replyCode))
            return;
        std::array<uint8_t, 16> iv{};
        Bytes body = payload;
        if (encrypted) {
            for (size_t i = 0; i < iv.size(); ++i)
                iv[i] = static_cast<uint8_t>(0x40 + i + ivCounter_);
            ++ivCounter_;
            body = Cfb(true, key_, iv.data(), payload);
        }
        Bytes packet(CV_HEADER_LENGTH, 0);
        CV_TarnholmHeader h;
        h.command = replyCode;
        h.mac = mac_;
        h.iv = iv;
        EXPECT_TRUE(CV_WriteTarnholmHeader(h, packet));
        packet.insert(packet.end(), body.begin(), body.end());
        corva::DatagramSource source;
        source.address = device->IpAddress;
        source.port = 6310;
        CV_ProcessReply(packet.data(), packet.size(), *device, replyCode, source, 0);
    }
    static Bytes Guarded(size_t length)
    {
        Bytes p(length, 0);
        PutBe32(p, 0, corva::CmdGuardWord());
        return p;
    }
    void SendAuthAnswer()
    {
        const auto& text = corva::AuthAnswerText();
        Deliver(0x80C9, Bytes(text.begin(), text.end()), true);
    }
    void SendConfigurationRequest()
    {
        Bytes p = Guarded(7);
        p[4] = 1, p[5] = 2, p[6] = 3;
        Deliver(0x8053, p, true);
    }
    void SendOptionsRequest() { Deliver(0x8054, Guarded(4), false); }
    void SendModuleRequest(uint16_t family, uint16_t product, uint16_t blockSize)
    {
        Bytes p = Guarded(13);
        PutBe16(p, 4, family);
        PutBe16(p, 6, product);
        p[8] = 1, p[9] = 2, p[10] = 3;
        PutBe16(p, 11, blockSize);
        Deliver(0x8062, p, true);
    }
    void SendNextBlockRequest(uint16_t block, uint8_t count)
    {
        Bytes p = Guarded(7);
        p[4] = count;
        PutBe16(p, 5, block);
        Deliver(0x8052, p, true);
    }
    void SendCompleted() { Deliver(0x8063, Bytes(4, 0), false); }
    // A status report: an acknowledgement (0x8007) carrying `code`.
    void SendStatus(uint16_t code)
    {
        Bytes p(258, 0);
        PutBe16(p, 0, code);
        Deliver(0x8007, p, false);
    }

    // ---- what the machine sent ----

    size_t Count(uint16_t command, bool encrypted) const
    {
        return static_cast<size_t>(std::count_if(sent.begin(), sent.end(), [&](const SentMessage& m) {
            return m.command == command && m.encrypted == encrypted;
        }));
    }
    size_t Mark() const { return sent.size(); }
    std::vector<SentMessage> Since(size_t mark) const
    {
        return std::vector<SentMessage>(sent.begin() + static_cast<long>(std::min(mark, sent.size())), sent.end());
    }
    size_t LogCount(const std::string& text) const
    {
        return static_cast<size_t>(std::count(log.begin(), log.end(), text));
    }

    // Drives the machine to `state` with a device that answers at once, ready for a test
    // of that state (the scripted device is switched off first).
    bool ReachState(ClientProgState state, const std::string& folder, uint64_t maxMs = 60'000)
    {
        autoAnswer = true;
        Start(folder);
        const bool reached = StepUntilState(state, maxMs);
        autoAnswer = false;
        pending_.clear();
        return reached;
    }

    std::shared_ptr<CTarnholmNetAppliance> device;
    std::unique_ptr<CUpdateStateMachine_Trh> machine;

    // The scripted device: answers the machine's messages when `autoAnswer` is set.
    DeviceScript script;
    bool autoAnswer = true;
    std::vector<ModuleResult> modules;  // every module the device received to its end
    size_t acksReceived = 0;            // download-completed acknowledgements
    bool abortReceived = false;
    uint16_t lastProgrammingFlags = 0xFFFF;

private:
    void Capture(const CV_OutgoingCopy& copy)
    {
        const Bytes bytes(copy.bytes.begin(), copy.bytes.end());
        const auto h = CV_ReadTarnholmHeader(bytes);
        EXPECT_TRUE(h.has_value());
        if (!h)
            return;
        SentMessage m;
        m.command = h->command;
        m.at = clock.now();
        const Bytes body(bytes.begin() + CV_HEADER_LENGTH, bytes.end());
        m.encrypted = h->iv != std::array<uint8_t, 16>{};
        m.payload = m.encrypted ? Cfb(false, key_, h->iv.data(), body) : body;
        sent.push_back(std::move(m));
        if (script.immediate)
            ProcessSent();
    }

    void Later(std::function<void()> deliver, uint64_t delayMs = kStepMs)
    {
        if (script.immediate) {
            deliver();
            return;
        }
        pending_.push_back({clock.now() + delayMs, std::move(deliver)});
    }

    void DeviceTick()
    {
        DeliverDue();
        // A block request that got no answer is repeated with its count raised.
        if (autoAnswer && !Quiet() && awaitingBlock_ && clock.now() - requestedAt_ > script.repeatAfterMs) {
            ++requestCount_;
            RequestBlock(requestedBlock_, requestCount_);
        }
    }

    bool Quiet() const
    {
        return script.silent || (script.silentAfterAuth && authDone_) || stoppedAfterBlock_;
    }

    void RequestBlock(uint16_t block, uint8_t count)
    {
        awaitingBlock_ = true;
        requestedBlock_ = block;
        requestCount_ = count;
        requestedAt_ = clock.now();
        Later([this, block, count] { SendNextBlockRequest(block, count); });
    }

    void RequestModuleOrFinish()
    {
        if (moduleIndex_ < script.modules.size()) {
            const ModuleSpec m = script.modules[moduleIndex_];
            Later([this, m] { SendModuleRequest(m.family, m.product, m.blockSize); });
        } else {
            Later([this] { SendCompleted(); });
        }
    }

    // The device's reaction to what the machine sent in the last step.
    void ProcessSent()
    {
        for (; processed_ < sent.size(); ++processed_) {
            const SentMessage m = sent[processed_];
            if (m.command == 95)
                abortReceived = true;
            if (!autoAnswer || Quiet())
                continue;
            if (script.dropToDevice && script.dropToDevice(m))
                continue;
            React(m);
        }
    }

    void React(const SentMessage& m)
    {
        switch (m.command) {
        case 200:
            if (script.answerAuth) {
                authDone_ = true;
                Later([this] { SendAuthAnswer(); });
            }
            break;
        case 9:
            if (m.encrypted) {
                lastProgrammingFlags = static_cast<uint16_t>(Be32(m.payload, 12));
                Later([this] { SendConfigurationRequest(); });
            } else {
                ++acksReceived;
            }
            break;
        case 96:
            Later([this] { SendOptionsRequest(); });
            break;
        case 97:
            moduleIndex_ = 0;
            if (lastProgrammingFlags == 0)
                Later([this] { SendCompleted(); });
            else
                RequestModuleOrFinish();
            break;
        case 91: {
            ModuleResult r;
            r.family = Be16(m.payload, 12);
            r.product = Be16(m.payload, 14);
            r.announcedSize = Be32(m.payload, 16);
            r.announcedCrc = Be32(m.payload, 20);
            current_ = r;
            blockSize_ = moduleIndex_ < script.modules.size() ? script.modules[moduleIndex_].blockSize : 768;
            RequestBlock(1, 0);
            break;
        }
        case 93: {
            if (m.payload.size() != 781) {
                ADD_FAILURE() << "block of " << m.payload.size() << " bytes";
                break;
            }
            const uint16_t block = Be16(m.payload, 4);
            const uint16_t length = Be16(m.payload, 7);
            const uint32_t crc = Be32(m.payload, 777);
            if (length > 768 || crc != ZCrc(m.payload.data() + 9, length) || block == 0) {
                Later([this] { SendStatus(9); });
                break;
            }
            if (awaitingBlock_ && block != requestedBlock_)
                break;  // not what was asked for: ignore
            if (script.refuseBlock && block == script.refuseBlock) {
                Later([this] { SendStatus(9); });
                awaitingBlock_ = false;
                break;
            }
            const size_t offset = static_cast<size_t>(block - 1) * blockSize_;
            if (current_.received.size() < offset + length)
                current_.received.resize(offset + length, 0xFF);
            std::copy(m.payload.begin() + 9, m.payload.begin() + 9 + length, current_.received.begin() + offset);
            if (script.silentAfterBlock && block == script.silentAfterBlock) {
                stoppedAfterBlock_ = true;
                break;
            }
            if (script.restartAtBlock && block == script.restartAtBlock && !restarted_) {
                restarted_ = true;
                current_.received.clear();
                RequestBlock(1, 0);
                break;
            }
            RequestBlock(static_cast<uint16_t>(block + 1), 0);
            break;
        }
        case 90: {
            awaitingBlock_ = false;
            ModuleResult r = current_;
            if (r.received.size() > r.announcedSize)
                r.received.resize(r.announcedSize);
            r.sizeAndCrcMatch = r.received.size() == r.announcedSize &&
                                ZCrc(r.received.data(), r.received.size()) == r.announcedCrc;
            modules.push_back(r);
            ++moduleIndex_;
            RequestModuleOrFinish();
            break;
        }
        default:
            break;
        }
    }

    corva::MacAddress mac_;
    std::array<uint8_t, 32> key_{};
    CNetInterface* interface_ = nullptr;
    unsigned ivCounter_ = 0;
    size_t processed_ = 0;
    bool authDone_ = false;
    bool stoppedAfterBlock_ = false;
    bool restarted_ = false;
    size_t moduleIndex_ = 0;
    ModuleResult current_;
    uint16_t blockSize_ = 768;
    bool awaitingBlock_ = false;
    uint16_t requestedBlock_ = 0;
    uint8_t requestCount_ = 0;
    uint64_t requestedAt_ = 0;
};

}  // namespace machine_test
