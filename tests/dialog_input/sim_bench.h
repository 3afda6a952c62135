// A simulated device without a network: devsim's device model in this process, bridged to
// the library. Its discovery answers go through the library's receive path, so the device
// object is the one a discovery makes; every request the program sends reaches the model
// as a datagram would (scrambled where the wire scrambles it, on the platform's port) and
// is kept, and the device answers only what its transport accepts. Its answers come back
// through the receive path after the sender returned: on the window's event loop, or on a
// thread of their own as the library's reply thread hands them in. Nothing leaves the
// process, so a dialog test sees what the device heard and what it now holds.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>

#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/reception.h"
#include "corvalink/senders.h"
#include "sim_device.h"

namespace dialogtable {

using Bytes = std::vector<uint8_t>;
using Records = std::map<std::string, Bytes>;

// The requests that only read: a device that heard only these was left as it was.
inline bool IsRead(const devsim::Request& r)
{
    // Reads carry no payload beyond a password field (see the simulator's README); a code
    // that writes or orders is never one, even without the bytes its write carries.
    const size_t header = 44;
    const size_t payload = r.bytes.size() > header ? r.bytes.size() - header : 0;
    return payload <= 16 && !devsim::DeviceModel::IsWriteCode(r.command);
}

// The reads whose payload says what to read (the relay schedules, schedule events up to
// an index), whatever its length.
inline bool IsAddressedRead(const devsim::Request& r)
{
    return r.command == 191 || r.command == 111;
}

// How the device's answers reach the receive path.
enum class Delivery {
    EventLoop,    // queued on the application's event loop
    ReplyThread,  // handed in by a thread of the bench's own, as the reply thread does
};

class SimBench {
public:
    // One device of `id` on a private adapter; `relays` relay schedules and
    // `eventsPerType` schedule events of each type held by the model.
    // A newer-platform device gets `password`, and the device object its key, as after a
    // log-in.
    // `prepare` sets the model's records before the discovery.
    explicit SimBench(const devsim::Identity& id, int relays = 0, int eventsPerType = 0,
                      const std::function<void(devsim::DeviceModel&)>& prepare = nullptr,
                      const std::string& password = "hall-key", Delivery delivery = Delivery::EventLoop)
        : model_(id, relays, eventsPerType), delivery_(delivery)
    {
        CV_DestroyList();
        CV_InterfaceList.clear();
        auto intf = std::make_unique<CNetInterface>();
        intf->name = intf->description = "eth-sim";
        intf->address = (id.ip & id.mask) | 1u;
        intf->netmask = id.mask;
        intf->hasAddress = intf->up = intf->enabled = true;
        intf_ = intf.get();
        CV_InterfaceList.push_back(std::move(intf));
        if (delivery_ == Delivery::ReplyThread)
            deliverer_ = std::thread([this] { DeliverLoop(); });
        CV_SendCopyInterceptor = [this](const CV_OutgoingCopy& copy) {
            Hear(copy);
            return static_cast<int>(copy.bytes.size());
        };
        model_.burst = devsim::Burst::Full;
        if (prepare)
            prepare(model_);
        if (id.newer)
            model_.SetPassword(password);
        Deliver(model_.DiscoveryReplies());
        if (id.newer) {
            // The encrypted records are read once the object holds the log-in's key.
            if (std::shared_ptr<CNetAppliance> live = Live())
                CV_SetDeviceKey(live.get(), password.c_str());
            Deliver(model_.DiscoveryReplies());
        }
    }
    ~SimBench()
    {
        CV_SendCopyInterceptor = nullptr;
        {
            std::lock_guard lock(mutex_);
            // A write without its record, or an order to restart, is never a way to read.
            EXPECT_EQ(model_.misuses, 0u) << "the device was sent a request no device takes (a write without its "
                                             "record); heard: "
                                          << HeardText();
        }
        if (deliverer_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                stop_ = true;
            }
            wake_.notify_all();
            deliverer_.join();
        }
        alive_ = std::make_shared<bool>(false);
        CV_DestroyList();
        CV_InterfaceList.clear();
    }
    SimBench(const SimBench&) = delete;
    SimBench& operator=(const SimBench&) = delete;

    // The model, to set before the discovery or to read once the program is idle.
    devsim::DeviceModel& Model() { return model_; }
    // Changes the model while the program may be sending to it.
    void Change(const std::function<void(devsim::DeviceModel&)>& change)
    {
        std::lock_guard lock(mutex_);
        change(model_);
    }
    CNetInterface* Interface() const { return intf_; }

    // The device object the discovery made of the device (null when it made none).
    std::shared_ptr<CNetAppliance> Live() const
    {
        std::shared_ptr<CNetAppliance> found;
        CV_FindDevice(model_.id.mac.data(), found, "SimBench");
        return found;
    }

    // Until every answer the device gave so far was handed in (on the event loop: the
    // loop runs meanwhile, for at most `timeoutMs`).
    void WaitIdle(int timeoutMs = 5000)
    {
        if (delivery_ == Delivery::ReplyThread) {
            std::unique_lock lock(mutex_);
            idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return queue_.empty() && !delivering_; });
            return;
        }
        QElapsedTimer waited;
        waited.start();
        while (pending_ > 0 && waited.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Every request the device heard, oldest first.
    std::vector<devsim::Request> Heard() const
    {
        std::lock_guard lock(mutex_);
        return heard_;
    }
    // The codes of the requests the device heard, oldest first.
    std::vector<int> HeardCommands() const
    {
        std::vector<int> codes;
        for (const devsim::Request& r : Heard())
            codes.push_back(r.command);
        return codes;
    }
    void ForgetHeard()
    {
        std::lock_guard lock(mutex_);
        heard_.clear();
    }
    // The requests no device takes (a write without its record) the device heard.
    uint64_t Misuses() const
    {
        std::lock_guard lock(mutex_);
        return model_.misuses;
    }
    // The codes of the heard requests that were more than reads.
    std::vector<int> WritesHeard() const
    {
        std::vector<int> codes;
        for (const devsim::Request& r : Heard())
            if (!IsRead(r) && !IsAddressedRead(r))
                codes.push_back(r.command);
        return codes;
    }
    // WritesHeard without a newer-platform device's log-ins (request 200), which write
    // nothing: the device sends its records again for them (a read just before a write).
    std::vector<int> WritesHeardBeyondLogIns() const
    {
        std::vector<int> codes = WritesHeard();
        codes.erase(std::remove(codes.begin(), codes.end(), 200), codes.end());
        return codes;
    }

    // A record as the device holds it now (empty when it holds none of that name).
    Bytes Record(const std::string& name) const
    {
        std::lock_guard lock(mutex_);
        const Bytes* b = model_.Record(name);
        return b ? *b : Bytes{};
    }

    // What the device holds: every record by name, the schedule events of each type.
    Records Held() const
    {
        std::lock_guard lock(mutex_);
        return HeldLocked();
    }

    // Changed underneath (devsim::Underneath): from now on the device changes its settings
    // as the mode's draws of `seed` say (on announcement requests, and at ChangeUnderneath),
    // one change in two in `prefer` where it holds them, until it takes a write.
    void StartUnderneath(uint64_t seed, std::vector<devsim::RecordField> prefer = {})
    {
        std::lock_guard lock(mutex_);
        model_.underneath.prefer = std::move(prefer);
        model_.StartUnderneath(seed);
        heldBeforeWrite_.reset();
    }
    void PreferUnderneath(std::vector<devsim::RecordField> prefer)
    {
        std::lock_guard lock(mutex_);
        model_.underneath.prefer = std::move(prefer);
    }
    // One change now, its record sent when the mode draws so (the program hears of it) or
    // not: the field that changed (none when no field could).
    std::optional<devsim::RecordField> ChangeUnderneath()
    {
        devsim::RecordField field;
        bool made = false;
        std::vector<devsim::Reply> sent;
        {
            std::lock_guard lock(mutex_);
            sent = model_.ChangeUnderneath(&field, &made);
            if (made && holding_) {
                heldAnswers_.insert(heldAnswers_.end(), sent.begin(), sent.end());
                sent.clear();
            }
        }
        Pass(std::move(sent));
        return made ? std::optional<devsim::RecordField>(field) : std::nullopt;
    }
    // What the device held just before the write that ended the changes (what it holds now
    // when none came).
    Records HeldBeforeWrite() const
    {
        std::lock_guard lock(mutex_);
        return heldBeforeWrite_ ? *heldBeforeWrite_ : HeldLocked();
    }
    const devsim::Underneath& UnderneathState() const { return model_.underneath; }

private:
    Records HeldLocked() const
    {
        Records out;
        for (const auto& [name, size] : model_.RecordList())
            if (const Bytes* b = model_.Record(name))
                out[name] = *b;
        // Whether the device asks for a password (its flags' bit 0).
        out["PASSWORD"] = Bytes{static_cast<uint8_t>(model_.id.deviceFlags & 1u)};
        for (int type = 1; type <= 3; ++type) {
            const auto& events = model_.Events(type);
            for (size_t i = 0; i < events.size(); ++i)
                out["EVENT_" + std::to_string(type) + "_" + std::to_string(i)] = events[i];
        }
        return out;
    }

public:
    // From now on the device's answers wait, as a device far away or busy keeps them,
    // until ReleaseAnswers hands them in, in order.
    void HoldAnswers()
    {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void ReleaseAnswers()
    {
        std::vector<devsim::Reply> held;
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
            held.swap(heldAnswers_);
        }
        Pass(std::move(held));
    }

    // From now on, after its answers to each of the next `times` requests of code
    // `command` it takes, `forged` comes from the device's address too (copies forged or
    // damaged on the way), within the same answer: what a program reading the device then
    // meets.
    void ForgeAfterAnswersTo(int command, int times, std::vector<devsim::Reply> forged)
    {
        std::lock_guard lock(mutex_);
        forgeCommand_ = command;
        forgeTimes_ = times;
        forged_ = std::move(forged);
    }

    // Hands the device's answers to the receive path now (they otherwise arrive after the
    // sender returned).
    void Deliver(const std::vector<devsim::Reply>& replies)
    {
        for (const devsim::Reply& r : replies)
            HandIn(r);
    }

private:
    // The codes and payload lengths of what the device heard (under the lock).
    std::string HeardText() const
    {
        std::string text;
        for (const devsim::Request& r : heard_)
            text += std::to_string(r.command) + "(" + std::to_string(r.bytes.size() > 44 ? r.bytes.size() - 44 : 0) +
                    ") ";
        return text;
    }

    void HandIn(const devsim::Reply& r)
    {
        const corva::DatagramSource source{model_.id.ip, static_cast<uint16_t>(r.standard ? 6163 : 6310), 0};
        Bytes copy = r.bytes;
        CV_ProcessReplies_Header(copy.data(), copy.size(), intf_, source, CV_RECEIVED_UNICAST);
    }

    void Hear(const CV_OutgoingCopy& copy)
    {
        Bytes raw(copy.bytes.begin(), copy.bytes.end());
        if (copy.path == CV_PATH_FRAME)
            return;
        if (copy.scramble)
            devsim::Scramble(raw.data(), raw.size());
        const devsim::Request request = copy.tarnholm ? devsim::DecodeNewerPort(raw) : devsim::DecodeStandardPort(raw);
        // A device answers only what its transport takes: the newer platform's requests on
        // its port, standard requests scrambled.
        const bool understood = copy.tarnholm ? request.kind == devsim::Kind::Newer
                                              : request.kind == devsim::Kind::Standard && request.scrambled;
        std::vector<devsim::Reply> replies;
        {
            std::lock_guard lock(mutex_);
            const bool forThis = devsim::MacIsZero(request.mac) || request.mac == model_.id.mac;
            if (!forThis)
                return;
            heard_.push_back(request);
            if (understood && model_.EndsUnderneath(request))
                heldBeforeWrite_ = HeldLocked();
            if (understood)
                replies = model_.Handle(request);
            if (understood && forgeTimes_ > 0 && request.command == forgeCommand_) {
                --forgeTimes_;
                replies.insert(replies.end(), forged_.begin(), forged_.end());
            }
            if (holding_) {
                heldAnswers_.insert(heldAnswers_.end(), replies.begin(), replies.end());
                return;
            }
        }
        Pass(std::move(replies));
    }

    // The device's answers on their way to the receive path, as the bench delivers them.
    void Pass(std::vector<devsim::Reply> replies)
    {
        if (replies.empty())
            return;
        if (delivery_ == Delivery::ReplyThread) {
            {
                std::lock_guard lock(mutex_);
                for (devsim::Reply& r : replies)
                    queue_.push_back(std::move(r));
            }
            wake_.notify_all();
            return;
        }
        // As from the network: after the sender has returned, on the event loop.
        std::weak_ptr<bool> alive = alive_;
        ++pending_;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, replies = std::move(replies)] {
                if (std::shared_ptr<bool> a = alive.lock(); a && *a) {
                    Deliver(replies);
                    --pending_;
                }
            },
            Qt::QueuedConnection);
    }

    void DeliverLoop()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
            devsim::Reply r = std::move(queue_.front());
            queue_.pop_front();
            delivering_ = true;
            lock.unlock();
            HandIn(r);
            lock.lock();
            delivering_ = false;
            if (queue_.empty())
                idle_.notify_all();
        }
    }

    devsim::DeviceModel model_;
    const Delivery delivery_;
    CNetInterface* intf_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<devsim::Request> heard_;
    bool holding_ = false;
    std::vector<devsim::Reply> heldAnswers_;
    int forgeCommand_ = -1, forgeTimes_ = 0;  // ForgeAfterAnswersTo
    std::vector<devsim::Reply> forged_;
    std::optional<Records> heldBeforeWrite_;  // HeldBeforeWrite
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::atomic<int> pending_{0};
    // The reply thread's queue.
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<devsim::Reply> queue_;
    bool delivering_ = false;
    bool stop_ = false;
    std::thread deliverer_;
};

// An identity devsim plays: a device of `family` (the newer platform when `newer`), with
// a MAC and an address of its own on 192.0.2.0/24.
inline devsim::Identity SimIdentity(uint32_t family, bool newer = false, std::array<uint8_t, 3> firmware = {5, 22, 4})
{
    devsim::Identity id;
    id.family = family;
    id.device = 1;
    id.newer = newer;
    id.mac = {0x02, 0x51, 0xC0, 0x00, 0x02, static_cast<uint8_t>(0x40 + (family & 0x3F))};
    id.ip = 0xC0000240u + (family & 0x0F);
    id.mask = 0xFFFFFF00u;
    id.gateway = 0xC0000201u;
    id.name = "sim hall";
    id.firmware = firmware;
    return id;
}

// Puts `text` zero-padded into `size` bytes of the model's record `name` from `at`.
inline void PutText(devsim::DeviceModel& model, const std::string& name, size_t at, const std::string& text,
                    size_t size)
{
    Bytes field(size, 0);
    std::copy(text.begin(), text.begin() + std::min(text.size(), size), field.begin());
    std::string error;
    EXPECT_TRUE(model.SetRecord(name, at, field, &error)) << error;
}

// ---- records of values no control shows ----

// A fill of values no control shows: how every byte of a configuration record is made, and
// the suffix of the names of the runs on it.
//   - Cycle: `cycle` in turn from the record's first byte;
//   - Random: random bytes;
//   - Zeros: every byte 0, as a device holds a feature never set up;
//   - Mixed: small values, flags and codes just beyond what the lists name, numbers at the
//     edges of their bytes, and now and then a text of printable characters, ended by a
//     zero or running on to the field's end.
// The random ones come from `seed`, which also gives the device's announced DHCP flag,
// addresses and name: the same seed makes the same device again (QV_SWEEP_SEED replays it).
enum class FillKind { Cycle, Random, Zeros, Mixed };

struct OddFill {
    std::string suffix;
    std::vector<uint8_t> cycle;
    FillKind kind = FillKind::Cycle;
    uint64_t seed = 0;
    bool Seeded() const { return kind != FillKind::Cycle; }
};

// A small generator of our own (splitmix64): a seed gives the same values with every
// compiler and library, so that a failure replays anywhere.
class SeededValues {
public:
    explicit SeededValues(uint64_t seed) : state_(seed) {}
    uint64_t Next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint8_t Byte() { return static_cast<uint8_t>(Next()); }
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
    template <class T, size_t N>
    T Pick(const T (&values)[N])
    {
        return values[Below(N)];
    }

private:
    uint64_t state_;
};

// The seed of one record of a fill: the fill's seed and the record's name, so that a
// record's bytes do not depend on which other records the device holds.
inline uint64_t RecordSeed(uint64_t seed, const std::string& name)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (char c : name)
        h = (h ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    return seed ^ h;
}

// `size` bytes of `fill` for the record `name`.
inline Bytes FillBytes(const OddFill& fill, const std::string& name, size_t size)
{
    Bytes out(size, 0);
    SeededValues values(RecordSeed(fill.seed, name));
    static const uint8_t mixed[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x09, 0x0A, 0x0C, 0x0F,
                                    0x10, 0x11, 0x1E, 0x20, 0x3F, 0x64, 0x7F, 0x80, 0x81, 0xC8, 0xFE, 0xFF};
    for (size_t i = 0; i < size; ++i) {
        switch (fill.kind) {
        case FillKind::Cycle: out[i] = fill.cycle[i % fill.cycle.size()]; break;
        case FillKind::Random: out[i] = values.Byte(); break;
        case FillKind::Zeros: break;
        case FillKind::Mixed:
            if (values.Below(12) != 0) {
                out[i] = values.Pick(mixed);
                break;
            }
            // A text: printable characters (spaces among them), mostly ended by a zero.
            for (size_t n = 1 + values.Below(40); n > 0 && i < size; --n, ++i)
                out[i] = static_cast<uint8_t>(0x20 + values.Below(0x5F));
            if (i < size && values.Below(4) != 0)
                out[i] = 0;
            break;
        }
    }
    return out;
}

// The fills the untouched closes run on:
//   - "Odd": flags other than 0 and 1 (0xFF, 0x02, 0xFE), codes no list names, numbers
//     beyond every range (a multi-byte number mixes them), and in a text field characters
//     to its end with no terminator, printable and not;
//   - "OddLow": small values just beyond the codes the lists name (3, 4, 6, 10, 30), flags
//     of 2 and 3, and texts of three characters ended by a zero inside their field;
//   - for each seed, one fill of each seeded kind: "Random<seed>", "Mixed<seed>",
//     "Zeros<seed>". The seeds are kSweepSeeds, or those QV_SWEEP_SEED names (numbers
//     separated by commas), which replay a failure or sweep new ones
//     (tests/dialog_input/sweep.sh).
// The cycles' lengths differ, so that a byte meets other values in each.
inline const std::vector<uint64_t> kSweepSeeds = {75};

inline std::vector<uint64_t> SweepSeeds()
{
    const char* named = std::getenv("QV_SWEEP_SEED");
    if (!named || !*named)
        return kSweepSeeds;
    std::vector<uint64_t> seeds;
    const std::string text = named;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find(',', at), text.size());
        const std::string one = text.substr(at, end - at);
        if (one.empty() || one.find_first_not_of("0123456789") != std::string::npos) {
            std::cerr << "QV_SWEEP_SEED: \"" << text << "\" is not a list of whole numbers separated by commas\n";
            std::exit(2);
        }
        seeds.push_back(std::stoull(one));
        at = end + 1;
    }
    return seeds;
}

// Whether the seeds are the sweep's own (QV_SWEEP_SEED), not the fixed ones CI runs.
inline bool SweepingNewSeeds()
{
    const char* named = std::getenv("QV_SWEEP_SEED");
    return named && *named;
}

// Random acts on the fixed seeds run each dialog and family on one kind of records of the
// `kinds` (the table's own, random, mixed, zeros), chosen by their names, so that CI's time
// stays small while every kind is met; a sweep of new seeds runs every kind.
inline bool ActsRunOn(const std::string& dialogAndFamily, size_t kind, size_t kinds)
{
    return SweepingNewSeeds() || RecordSeed(0, dialogAndFamily) % kinds == kind;
}

inline const std::vector<OddFill>& OddFills()
{
    static const std::vector<OddFill> fills = [] {
        std::vector<OddFill> f = {{"Odd", {0xFF, 0x02, 0x5A, 0xFE, 0x04}},
                                  {"OddLow", {0x03, 0x1E, 0x0A, 0x00, 0x06, 0x04, 0x02}}};
        for (uint64_t seed : SweepSeeds())
            for (auto [kind, name] : {std::pair{FillKind::Random, "Random"}, std::pair{FillKind::Mixed, "Mixed"},
                                      std::pair{FillKind::Zeros, "Zeros"}})
                f.push_back({name + std::to_string(seed), {}, kind, seed});
        return f;
    }();
    return fills;
}

// What a failure on a fill prints: the seed that replays it.
inline std::string Replay(const OddFill* fill)
{
    if (!fill || !fill->Seeded())
        return "fixed records";
    return "records of seed " + std::to_string(fill->seed) + ": replay with QV_SWEEP_SEED=" + std::to_string(fill->seed);
}

// The device's announced DHCP flag, gateway, name servers and name, as the seed gives them:
// flags other than 0 and 1, addresses of none, everyone or anything, names empty, full or
// with spaces at their ends. Its own address and mask stay: they reach it.
inline void VaryAnnounced(devsim::Identity& id, uint64_t seed)
{
    SeededValues values(RecordSeed(seed, "announced"));
    static const uint8_t dhcp[] = {0, 1, 2, 3, 0x7F, 0xFF};
    id.dhcp = values.Pick(dhcp);
    const auto address = [&values, &id]() -> uint32_t {
        switch (values.Below(4)) {
        case 0: return 0;
        case 1: return 0xFFFFFFFFu;
        case 2: return (id.ip & id.mask) | static_cast<uint32_t>(values.Below(256));
        default: return static_cast<uint32_t>(values.Next());
        }
    };
    id.gateway = address();
    id.dns1 = address();
    id.dns2 = address();
    static const size_t lengths[] = {0, 1, 5, 31, 32};
    std::string name(values.Pick(lengths), ' ');
    for (char& c : name)
        c = static_cast<char>(0x20 + values.Below(0x5F));
    if (name.size() > 2 && values.Below(2) == 0)
        name.front() = name.back() = ' ';
    id.name = name;
}

// Record bytes set on a device before the program first hears of it: {record, at, bytes}.
struct RecordPatch {
    std::string record;
    size_t at;
    Bytes bytes;
};

inline void ApplyPatches(devsim::DeviceModel& model, const std::vector<RecordPatch>& patches)
{
    for (const RecordPatch& p : patches) {
        std::string error;
        EXPECT_TRUE(model.SetRecord(p.record, p.at, p.bytes, &error)) << error;
    }
}

// The records that hold a device's configuration as its dialogs show it: the master
// clock's and the newer platform's sections and blocks, the NTP clocks' and servers'
// sequences, the first platform's network record. Not the status records, the schedule or
// the answers to single requests.
inline bool IsConfigurationRecord(const std::string& name)
{
    static const std::set<std::string> names = {
        "CFG_0",  "CFG_1",     "CFG_2",       "CFG_3",       "TC_GEN",  "TC_READ",           "PPO_CFG",
        "12ALPHA", "SNMP",     "MISC_CFG",    "LEGACY_RELAY", "UBLOX",  "AUTH_KEYS",         "AUTH_SERVER",
        "AUTH_CLIENT", "TEXT_TABLE", "IGMP_CFG", "PTP_2059", "REF_PRIORITY", "QV_OJN-UPH_MASTER", "QV_UPH",
        "RELAY_CONFIG", "SEQ_0", "SEQ_1",      "SEQ_2",       "SEQ_3",   "NET_CFG"};
    return names.count(name) != 0 || name.rfind("TRHM", 0) == 0;
}

// The bytes of a configuration record that are not settings and stay as the device made
// them: {first byte, count}. The password field (and on the newer platform its guard word)
// the first twelve bytes of the records that carry one; the serial number and the module
// slots of CFG_1, which decide what the device is and which dialogs it offers; the bytes an
// NTP clock's or server's sequence does not keep; the network record's addresses, which
// are the device's identity on the network.
inline std::vector<std::pair<size_t, size_t>> StructuralBytes(const std::string& name, bool ntpClock)
{
    static const std::set<std::string> passwordField = {"TC_GEN", "TC_READ", "AUTH_SERVER", "AUTH_CLIENT", "UBLOX",
                                                        "AUTH_KEYS"};
    if (passwordField.count(name) || name.rfind("TRHM", 0) == 0)
        return {{0, 12}};
    if (name == "CFG_1")
        return {{0, 76}};
    if (name == "NET_CFG")
        return {{96, 20}};  // the addresses the device is reached at
    if (name == "SEQ_0" && ntpClock)
        return {{14, 1}, {29, 1}};
    if (name == "SEQ_1" && !ntpClock)
        return {{8, 1}};
    return {};
}

// A relay controller's schedule record ("RELAY_<n>"; its first byte the relay's number).
inline bool IsRelayRecord(const std::string& name)
{
    return name.rfind("RELAY_", 0) == 0 && name.size() > 6 &&
           name.find_first_not_of("0123456789", 6) == std::string::npos;
}

// Fills every configuration record the model holds with the values of `fill`, all but its
// structural bytes, then brings back within the device's ranges what a device never holds
// otherwise (a poll interval, a key's length): a device whose settings are ones its
// dialogs' controls cannot show, but a device could hold. A seeded fill fills the relay
// schedules too (all but the relay's number) and gives the device announced fields of its
// seed.
inline void FillOdd(devsim::DeviceModel& model, const OddFill& fill)
{
    const bool ntpClock = devsim::ClassOf(model.id) == devsim::DeviceClass::NtpClock;
    if (fill.Seeded()) {
        VaryAnnounced(model.id, fill.seed);
        // A first-platform device holds what it announces in its network record.
        if (model.Record("NET_CFG")) {
            std::string error;
            EXPECT_TRUE(model.SetRecord("NET_CFG", 0, devsim::NetworkRecordOf(model.id), &error)) << error;
        }
    }
    for (const auto& [name, size] : model.RecordList()) {
        const bool relay = fill.Seeded() && IsRelayRecord(name);
        if (!IsConfigurationRecord(name) && !relay)
            continue;
        const devsim::Bytes* held = model.Record(name);
        if (!held)
            continue;
        Bytes odd = FillBytes(fill, name, size);
        std::vector<std::pair<size_t, size_t>> structural = StructuralBytes(name, ntpClock);
        if (relay)
            structural = {{0, 1}};
        for (auto [at, count] : structural)
            for (size_t i = at; i < at + count && i < size; ++i)
                odd[i] = (*held)[i];
        std::string error;
        EXPECT_TRUE(model.SetRecord(name, 0, odd, &error)) << error;
        model.KeepWithinDeviceRanges(name);
    }
}

// One place where two sets of records differ: a byte (`at`, its values before and after),
// or a record only on one side or of another size (`at` is kWholeRecord, the values its
// sizes, -1 where absent).
constexpr size_t kWholeRecord = static_cast<size_t>(-1);
struct Change {
    std::string record;
    size_t at;
    int before;
    int after;
};

// Every difference: the records of `after` in name order, then those only `before` holds.
inline std::vector<Change> Diff(const Records& before, const Records& after)
{
    std::vector<Change> out;
    for (const auto& [name, bytes] : after) {
        const auto was = before.find(name);
        if (was == before.end() || was->second.size() != bytes.size()) {
            const int size = was == before.end() ? -1 : static_cast<int>(was->second.size());
            out.push_back({name, kWholeRecord, size, static_cast<int>(bytes.size())});
            continue;
        }
        for (size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] != was->second[i])
                out.push_back({name, i, was->second[i], bytes[i]});
    }
    for (const auto& [name, bytes] : before)
        if (!after.count(name))
            out.push_back({name, kWholeRecord, static_cast<int>(bytes.size()), -1});
    return out;
}

// The differences for a failure's message, one a line.
inline std::string Describe(const std::vector<Change>& changes)
{
    std::string out;
    for (const Change& c : changes)
        out += "\n  " + c.record + (c.at == kWholeRecord ? "[size]" : "[" + std::to_string(c.at) + "]") + ": " +
               std::to_string(c.before) + " -> " + std::to_string(c.after);
    return out;
}

}  // namespace dialogtable
