// The production tests, free of widgets: the LED test choice of the production block,
// and the echo test (its payload, the worker that sends numbered echoes at a fixed pace
// and checks each one, the counts it keeps and the texts the dialog shows).
//
// The worker runs beside the GUI thread: the counts and flags are atomic, the list of
// round trips is locked, and every wait of the worker is cut into short slices that look
// at the running flag, so a Stop ends it at once and the dialog can join it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "corvalink/replywaiters.h"

class CTzk1000NetAppliance;

namespace production {

// ---- the production block (the device's 514-byte text table) ----
constexpr size_t kProductionBlockSize = 514;
using ProductionBlock = std::array<uint8_t, kProductionBlockSize>;
constexpr size_t kProductionMarker = 0;  // 1: the block carries a LED test choice
constexpr size_t kProductionLedTest = 1;  // 0 off, 1-5 the tests
constexpr int kLedTestCount = 5;

// Which LED tests a device offers: test 5 needs the newer platform or firmware 5.5.7;
// the newer platform has no tests 3 to 5 at all.
struct LedTestRules {
    bool test5Enabled = false;
    bool tests3To5Hidden = false;
};
LedTestRules LedRulesOf(bool newerPlatform, const std::array<uint8_t, 3>& firmware);
// The block with the choice (0 off, 1-5) written: byte 0 = 1, byte 1 = the test.
void SetLedTest(ProductionBlock& block, int test);

// ---- the echo request ----
constexpr size_t kEchoPayloadSize = 268;
constexpr size_t kEchoSequence = 12;  // u32, host order
constexpr size_t kEchoSendTime = 16;  // u64 microseconds, host order
constexpr size_t kEchoRandom = 24;    // 244 bytes, each 0-254
constexpr uint16_t kEchoReplyId = 76;
using EchoPayload = std::array<uint8_t, kEchoPayloadSize>;

void BuildEchoPayload(EchoPayload& payload, uint32_t sequence, uint64_t sendTimeUs, std::mt19937& random);
uint32_t EchoSequence(const EchoPayload& payload);
uint64_t EchoSendTime(const EchoPayload& payload);
// Bytes 12-267 of the echo equal those sent.
bool EchoMatches(const EchoPayload& sent, const EchoPayload& echoed);

// ---- what the operator asks for ----
struct EchoSettings {
    uint32_t packets = 1000;
    uint32_t pauseMs = 20;
    uint32_t timeoutMs = 50;
};
inline constexpr const char kEchoRefusalTitle[] = "Invalid Entry";
inline constexpr const char kEchoPauseRefusal[] = "Test frequency must be at least 1 ms.";
inline constexpr const char kEchoTimeoutRefusal[] = "Wait timeout must be at least 5 ms.";
// The refusal text of settings that cannot start, or none.
std::optional<std::string> CheckEchoSettings(const EchoSettings& settings);
// A field's decimal number; text that is no number reads 0, a number beyond 32 bits too
// (it could only be a mistake, and 0 is refused or sends nothing).
uint32_t EchoFieldNumber(const std::string& text);

// ---- the state one test shares between the worker and the dialog ----
class EchoTestState {
public:
    // Zero counts, no best, worst 0, an empty list, the packet counter at 0.
    void Reset();

    std::atomic<bool> running{false};
    std::atomic<bool> finished{false};
    std::atomic<uint32_t> packetCounter{0};
    std::atomic<uint32_t> successful{0};
    std::atomic<uint32_t> corrupted{0};
    std::atomic<uint32_t> lost{0};
    std::atomic<uint64_t> startUs{0};

    void RecordRoundTrip(uint64_t us);

    struct Figures {
        uint32_t lost = 0, corrupted = 0, successful = 0;
        std::optional<uint64_t> best;
        uint64_t worst = 0;
        std::optional<uint64_t> average;  // none while no round trip is listed
    };
    Figures Read() const;

private:
    mutable std::mutex listLock_;
    std::vector<uint64_t> roundTrips_;
    std::optional<uint64_t> best_;
    uint64_t worst_ = 0;
};

// The result fields the dialog shows; `average` stays as it is when none is given.
struct EchoTexts {
    std::string lost, corrupted, successful, total, duration, best, worst;
    std::optional<std::string> average;
    std::string errorPercent;
};
EchoTexts EchoResultTexts(const EchoTestState::Figures& figures, uint64_t elapsedUs);

// ---- the worker ----
// How the worker reaches the device; the device's own port is below, a test gives its own.
class EchoPort {
public:
    virtual ~EchoPort() = default;
    // Resets the reply event and makes it a waiter of reply 76 (once: a waiter still
    // queued from a lost echo is not queued again).
    virtual void Arm() = 0;
    // Sends the payload as request 76; false when nothing was sent.
    virtual bool Send(const EchoPayload& payload) = 0;
    // Whether the event was set within `ms`.
    virtual bool Wait(uint32_t ms) = 0;
    // The echo the device object holds.
    virtual EchoPayload Received() = 0;
};

// The port of a live device: request 76 plain on the newer platform, standard (family
// and device 0) on the first, on the interface and transport the device was last
// reached by; the echo from the object's echo record.
std::unique_ptr<EchoPort> MakeDeviceEchoPort(std::shared_ptr<CTzk1000NetAppliance> device);

using MicrosecondClock = std::function<uint64_t()>;

// Runs one test until the running flag is cleared or `settings.packets` have been sent.
// Each packet is counted once: successful, corrupted (an echo that differs and no right
// one before the time-out) or lost.
void RunEchoWorker(EchoTestState& state, EchoPort& port, const EchoSettings& settings, const MicrosecondClock& clock);

// One test at a time, started and joined by the dialog.
class EchoTestRunner {
public:
    explicit EchoTestRunner(EchoTestState& state) : state_(state) {}
    ~EchoTestRunner() { Stop(); }
    EchoTestRunner(const EchoTestRunner&) = delete;
    EchoTestRunner& operator=(const EchoTestRunner&) = delete;

    // Resets the state, takes the start time and starts the worker (after joining a
    // finished one).
    void Start(std::unique_ptr<EchoPort> port, const EchoSettings& settings, MicrosecondClock clock);
    // Clears the running flag and joins the worker.
    void Stop();
    // Joins a worker that has ended by itself.
    void JoinFinished();
    bool HasWorker() const { return worker_.joinable(); }

private:
    EchoTestState& state_;
    std::unique_ptr<EchoPort> port_;
    std::thread worker_;
};

}  // namespace production
