/*
 * Runs an echo test on a worker thread and turns its counts into display texts; two small helpers
 * also set the LED test choice in the production block. For each packet the worker arms the port,
 * sends a numbered payload and compares what comes back until it matches or the time-out passes.
 * Results go into EchoTestState, where counters and flags are atomic and the round-trip figures
 * share one lock, so another thread can read them during a run. The runner owns the port and the
 * thread, and joins the old worker before it replaces either.
 */
#include "trawlmark/production/echotest.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include "corvalink/builders.h"
#include "corvalink/commands.h"
#include "corvalink/debuglog.h"
#include "corvalink/packets.h"
#include "corvalink/senders.h"
#include "corvalink/tzk1000.h"

namespace production {

namespace {

// The longest the worker waits or sleeps before it looks at the running flag again.
constexpr uint32_t kSliceMs = 10;

}  // namespace

// ---- production block ----

LedTestRules LedRulesOf(bool newerPlatform, const std::array<uint8_t, 3>& firmware)
{
    LedTestRules rules;
    // std::array compares element by element from the left, so 5.10.0 passes (10 is above 5 in the
    // second place) while 5.5.6 does not.
    const bool atLeast557 = firmware >= std::array<uint8_t, 3>{5, 5, 7};
    rules.test5Enabled = newerPlatform || atLeast557;
    rules.tests3To5Hidden = newerPlatform;
    return rules;
}

void SetLedTest(ProductionBlock& block, int test)
{
    // The marker is set for choice 0 as well, so "off" is a stated choice. Values outside the
    // range are clamped: 9 is stored as 5, -1 as 0.
    block[kProductionMarker] = 1;
    block[kProductionLedTest] = static_cast<uint8_t>(std::clamp(test, 0, kLedTestCount));
}

// ---- payload ----

void BuildEchoPayload(EchoPayload& payload, uint32_t sequence, uint64_t sendTimeUs, std::mt19937& random)
{
    // Bytes 0 to 11 are sent as zero and left out of the comparison in EchoMatches; everything
    // from the sequence number on has to come back unchanged.
    std::fill(payload.begin(), payload.begin() + kEchoSequence, uint8_t{0});
    // Copied with memcpy because the fields lie in a byte array, where a cast pointer would break
    // the aliasing rules.
    std::memcpy(payload.data() + kEchoSequence, &sequence, sizeof sequence);
    std::memcpy(payload.data() + kEchoSendTime, &sendTimeUs, sizeof sendTimeUs);
    for (size_t i = kEchoRandom; i < kEchoPayloadSize; ++i)
        payload[i] = static_cast<uint8_t>(random() % 255);
}

uint32_t EchoSequence(const EchoPayload& payload)
{
    uint32_t value = 0;
    std::memcpy(&value, payload.data() + kEchoSequence, sizeof value);
    return value;
}

uint64_t EchoSendTime(const EchoPayload& payload)
{
    uint64_t value = 0;
    std::memcpy(&value, payload.data() + kEchoSendTime, sizeof value);
    return value;
}

bool EchoMatches(const EchoPayload& sent, const EchoPayload& echoed)
{
    return std::equal(sent.begin() + kEchoSequence, sent.end(), echoed.begin() + kEchoSequence);
}

// ---- settings ----

std::optional<std::string> CheckEchoSettings(const EchoSettings& settings)
{
    // The pause is judged first, so settings with both values too low report the pause. A time-out
    // of 4 is refused and 5 is accepted.
    if (settings.pauseMs == 0)
        return std::string(kEchoPauseRefusal);
    if (settings.timeoutMs < 5)
        return std::string(kEchoTimeoutRefusal);
    return std::nullopt;
}

uint32_t EchoFieldNumber(const std::string& text)
{
    if (text.empty())
        return 0;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is:
        // at most 4294967295 * 10 + 9 is ever formed. "4294967295" is returned as it is,
        // "4294967296" gives 0, and so does "12a".
        if (value > std::numeric_limits<uint32_t>::max())
            return 0;
    }
    return static_cast<uint32_t>(value);
}

// ---- state ----

void EchoTestState::Reset()
{
    finished = false;
    packetCounter = 0;
    successful = 0;
    corrupted = 0;
    lost = 0;
    // The lock covers the list, best and worst together, so a reader never sees an emptied list
    // beside the old extremes.
    std::lock_guard<std::mutex> lock(listLock_);
    roundTrips_.clear();
    best_.reset();
    worst_ = 0;
}

void EchoTestState::RecordRoundTrip(uint64_t us)
{
    std::lock_guard<std::mutex> lock(listLock_);
    roundTrips_.push_back(us);
    if (!best_ || us < *best_)
        best_ = us;
    worst_ = std::max(worst_, us);
}

// The counters are loaded one by one and the round trips afterwards under the lock, so the figures
// need not belong to one instant. The worker raises `successful` before it records the time, so a
// read in between can show one success and no best.
EchoTestState::Figures EchoTestState::Read() const
{
    Figures f;
    f.lost = lost;
    f.corrupted = corrupted;
    f.successful = successful;
    std::lock_guard<std::mutex> lock(listLock_);
    f.best = best_;
    f.worst = worst_;
    if (!roundTrips_.empty()) {
        unsigned long long sum = 0;
        for (uint64_t rt : roundTrips_)
            sum += rt;
        f.average = sum / roundTrips_.size();
    }
    return f;
}

// With 3 lost, 2 corrupted and 195 successful the total is 200 and the error rate (2 + 3) * 100 /
// 200, shown as "2.50". An elapsed time of 1234567 us reads "1.235 seconds".
EchoTexts EchoResultTexts(const EchoTestState::Figures& f, uint64_t elapsedUs)
{
    EchoTexts t;
    t.lost = StringPrintf("%lu", static_cast<unsigned long>(f.lost));
    t.corrupted = StringPrintf("%lu", static_cast<unsigned long>(f.corrupted));
    t.successful = StringPrintf("%lu", static_cast<unsigned long>(f.successful));
    // Widened before adding, since the sum of three 32-bit counts can exceed 32 bits.
    const uint64_t total = uint64_t{f.lost} + f.corrupted + f.successful;
    t.total = StringPrintf("%llu", static_cast<unsigned long long>(total));
    t.duration = StringPrintf("%.3f seconds", static_cast<double>(elapsedUs) / 1000000.0);
    t.best = f.best ? StringPrintf("%llu us", static_cast<unsigned long long>(*f.best)) : std::string("N/A");
    t.worst = StringPrintf("%llu us", static_cast<unsigned long long>(f.worst));
    if (f.average)
        t.average = StringPrintf("%llu us", static_cast<unsigned long long>(*f.average));
    // Before any packet is counted there is no error rate to show.
    t.errorPercent = total == 0 ? std::string("N/A")
                                : StringPrintf("%.02f", static_cast<double>(uint64_t{f.corrupted} + f.lost) * 100.0 /
                                                            static_cast<double>(total));
    return t;
}

// ---- the device's port ----

namespace {

class DeviceEchoPort : public EchoPort {
public:
    explicit DeviceEchoPort(std::shared_ptr<CTzk1000NetAppliance> device) : device_(std::move(device)) {}

    void Arm() override
    {
        // Clears a signal left by an earlier echo, which would otherwise end the next wait at
        // once.
        event_.ResetEvent();
        if (queued_)
            return;
        if (AddReplyWaiter(device_->ReplyWaiters[kEchoReplyId], event_) == 0)
            queued_ = true;
    }

    bool Send(const EchoPayload& payload) override
    {
        CNetInterface* intf = nullptr;
        CV_Transport transport = 0;
        bool newer = false;
        {
            corva::TimedLock lock(device_->Mutex, kDeviceMutexWaitMs, "%s - unexpected failure to obtain device mutex",
                                  "EchoWorker");
            if (!lock)
                return false;
            // Route and platform are read under the mutex, but the send itself runs after it is
            // released.
            intf = device_->Interface;
            transport = device_->Transport;
            newer = device_->IsTarnholm();
        }
        const int rc = newer ? CV_SendCommand(intf, transport, device_.get(), CMD_ECHO, payload.data(), payload.size())
                             : CV_SendRequest(intf, transport, device_.get(), CV_StandardMagic.word1,
                                              CV_StandardMagic.word2, CMD_ECHO, 0, 0, payload.data(), payload.size());
        return rc >= 0;
    }

    bool Wait(uint32_t ms) override
    {
        if (event_.Wait(ms) != corva::WaitResult::Signalled)
            return false;
        queued_ = false;  // the signal took the waiter out of the queue
        return true;
    }

    EchoPayload Received() override
    {
        // Without the mutex this stays all zero, which cannot match a sent payload because
        // sequence numbers start at 1.
        EchoPayload echo{};
        corva::TimedLock lock(device_->Mutex, kDeviceMutexWaitMs, "%s - unexpected failure to obtain device mutex",
                              "EchoWorker");
        if (lock)
            echo = device_->EchoRecord;
        return echo;
    }

private:
    std::shared_ptr<CTzk1000NetAppliance> device_;
    ReplyEvent event_ = ReplyEvent::Create();
    bool queued_ = false;
};

// Waits for the port's event until `deadlineUs`, in slices that look at the running flag.
bool WaitForEcho(EchoTestState& state, EchoPort& port, uint64_t deadlineUs, const MicrosecondClock& clock)
{
    for (;;) {
        const uint64_t now = clock();
        // The deadline has passed, but one last look without waiting still accepts an echo that is
        // already there.
        if (now >= deadlineUs)
            return port.Wait(0);
        // Rounded up to whole milliseconds: 400 us left gives 1, not a wait of 0 that would spin
        // until the deadline. With 35200 us left the result is 36, which the slice then cuts to
        // 10.
        const uint64_t leftMs = (deadlineUs - now + 999) / 1000;
        if (port.Wait(static_cast<uint32_t>(std::min<uint64_t>(leftMs, kSliceMs))))
            return true;
        if (!state.running)
            return false;
    }
}

void Pause(EchoTestState& state, uint32_t ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // A pause of 25 ms sleeps 10, 10 and 5 ms, looking at the flag before each slice.
    while (state.running) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now,
                                                                                  std::chrono::milliseconds(kSliceMs)));
    }
}

}  // namespace

std::unique_ptr<EchoPort> MakeDeviceEchoPort(std::shared_ptr<CTzk1000NetAppliance> device)
{
    return std::make_unique<DeviceEchoPort>(std::move(device));
}

void RunEchoWorker(EchoTestState& state, EchoPort& port, const EchoSettings& settings, const MicrosecondClock& clock)
{
    std::mt19937 random(std::random_device{}());
    EchoPayload sent{};
    while (state.running) {
        // Catches a test of 0 packets, which finishes without sending anything. `finished` is set
        // only when the count is reached, so a stopped test can be told from a completed one.
        if (state.packetCounter >= settings.packets) {
            state.running = false;
            state.finished = true;
            return;
        }
        bool corrupt = false;
        // Armed before the send, so that an echo that returns at once still finds the event
        // waiting.
        port.Arm();
        const uint32_t sequence = ++state.packetCounter;
        const uint64_t sendTime = clock();
        BuildEchoPayload(sent, sequence, sendTime, random);
        const bool wasSent = port.Send(sent);
        // Counted from the send time and fixed for the packet, so wrong echoes do not extend it.
        // The product is formed in 64 bits: a time-out of 5000000 ms is 5000000000 us, too large
        // for 32.
        const uint64_t deadline = sendTime + uint64_t{settings.timeoutMs} * 1000;
        bool done = false;
        // A failed send skips the loop and the packet is counted as lost. After a wrong echo the
        // loop goes on waiting, because the right one may still arrive before the deadline.
        while (wasSent && !done && WaitForEcho(state, port, deadline, clock)) {
            const EchoPayload echo = port.Received();
            // Uses the send time carried in the echo. It is recorded only after EchoMatches has
            // shown that field to be unchanged; for a wrong echo it appears in the log at most.
            const uint64_t roundTrip = clock() - EchoSendTime(echo);
            if (EchoMatches(sent, echo)) {
                ++state.successful;
                state.RecordRoundTrip(roundTrip);
                done = true;
                break;
            }
            corrupt = true;
            port.Arm();
            if (EchoSequence(echo) != sequence)
                Debug_Print(0, "sequence number error detected, %lu vs %lu, rt=%llu us",
                            static_cast<unsigned long>(EchoSequence(echo)), static_cast<unsigned long>(sequence),
                            static_cast<unsigned long long>(roundTrip));
        }
        if (!done) {
            if (!state.running)
                return;  // stopped while waiting: the packet is not judged
            if (corrupt)
                ++state.corrupted;
            else
                ++state.lost;
        }
        // Checked again here so that the test ends straight after its last packet, without one
        // more pause.
        if (state.packetCounter >= settings.packets) {
            state.running = false;
            state.finished = true;
            return;
        }
        Pause(state, settings.pauseMs);
    }
}

// ---- runner ----

void EchoTestRunner::Start(std::unique_ptr<EchoPort> port, const EchoSettings& settings, MicrosecondClock clock)
{
    // The worker holds references to the state and to the port, so it has to be joined before
    // Reset and before the old port is destroyed.
    Stop();
    state_.Reset();
    port_ = std::move(port);
    state_.startUs = clock();
    // Set before the thread starts; otherwise the worker could find the flag still false and leave
    // at once. The start time is taken earlier too, because the clock is moved into the thread on
    // the next line.
    state_.running = true;
    worker_ = std::thread([this, settings, clock = std::move(clock)] { RunEchoWorker(state_, *port_, settings, clock); });
}

void EchoTestRunner::Stop()
{
    state_.running = false;
    if (worker_.joinable())
        worker_.join();
}

void EchoTestRunner::JoinFinished()
{
    // Does nothing while the flag is set, so the caller is not held up by a test that is still
    // running.
    if (worker_.joinable() && !state_.running)
        worker_.join();
}

}  // namespace production
