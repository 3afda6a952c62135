// A simulated device without a network: devsim's device model in this process, bridged to
// the library. Its discovery answers go through the library's receive path, so the device
// object is the one a discovery makes; every request the program sends reaches the model
// as a datagram would (scrambled where the wire scrambles it) and is kept, and its answers
// come back through the receive path on the window's event loop, as a reply thread's
// would. So a dialog test sees what the device heard and what it now holds.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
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
    // Reads carry no payload beyond a password field (see the simulator's README), and the
    // discovery and status requests are reads whatever they carry.
    const size_t header = 44;
    const size_t payload = r.bytes.size() > header ? r.bytes.size() - header : 0;
    return payload <= 16 && r.command != 4 && r.command != 8 && r.command != 72 && r.command != 113 &&
           r.command != 114 && r.command != 115 && r.command != 6 && r.command != 10 && r.command != 116 &&
           r.command != 120 && r.command != 121 && r.command != 122 && r.command != 194 && r.command != 202 &&
           r.command != 61 && r.command != 45;
}

// The reads whose payload says what to read (the relay schedules, schedule events up to
// an index), whatever its length.
inline bool IsAddressedRead(const devsim::Request& r)
{
    return r.command == 191 || r.command == 111;
}

class SimBench {
public:
    // One device of `id` on a private adapter; `relays` relay schedules and
    // `eventsPerType` schedule events of each type held by the model.
    // A newer-platform device gets `password`, and the device object its key, as after a
    // log-in.
    // `prepare` sets the model's records before the discovery.
    explicit SimBench(const devsim::Identity& id, int relays = 0, int eventsPerType = 0,
                      const std::function<void(devsim::DeviceModel&)>& prepare = nullptr,
                      const std::string& password = "hall-key")
        : model_(id, relays, eventsPerType)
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
        alive_ = std::make_shared<bool>(false);
        CV_SendCopyInterceptor = nullptr;
        CV_DestroyList();
        CV_InterfaceList.clear();
    }
    SimBench(const SimBench&) = delete;
    SimBench& operator=(const SimBench&) = delete;

    devsim::DeviceModel& Model() { return model_; }
    CNetInterface* Interface() const { return intf_; }

    // The device object the discovery made of the device (null when it made none).
    std::shared_ptr<CNetAppliance> Live() const
    {
        std::shared_ptr<CNetAppliance> found;
        CV_FindDevice(model_.id.mac.data(), found, "SimBench");
        return found;
    }

    // Every request the device heard, oldest first.
    const std::vector<devsim::Request>& Heard() const { return heard_; }
    void ForgetHeard() { heard_.clear(); }
    // The codes of the heard requests that were more than reads.
    std::vector<int> WritesHeard() const
    {
        std::vector<int> codes;
        for (const devsim::Request& r : heard_)
            if (!IsRead(r) && !IsAddressedRead(r))
                codes.push_back(r.command);
        return codes;
    }

    // What the device holds: every record by name, the schedule events of each type.
    Records Held() const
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

    // Hands the device's answers to the receive path now (they otherwise arrive on the
    // event loop).
    void Deliver(const std::vector<devsim::Reply>& replies)
    {
        const corva::DatagramSource source{model_.id.ip, 6163, 0};
        for (const devsim::Reply& r : replies) {
            Bytes copy = r.bytes;
            CV_ProcessReplies_Header(copy.data(), copy.size(), intf_, source, CV_RECEIVED_UNICAST);
        }
    }

private:
    void Hear(const CV_OutgoingCopy& copy)
    {
        Bytes raw(copy.bytes.begin(), copy.bytes.end());
        if (copy.path == CV_PATH_FRAME)
            return;
        if (copy.scramble)
            devsim::Scramble(raw.data(), raw.size());
        const devsim::Request request = copy.tarnholm ? devsim::DecodeNewerPort(raw) : devsim::DecodeStandardPort(raw);
        const bool forThis = devsim::MacIsZero(request.mac) || request.mac == model_.id.mac;
        if (!forThis)
            return;
        heard_.push_back(request);
        std::vector<devsim::Reply> replies = model_.Handle(request);
        if (replies.empty())
            return;
        // As from the network: after the sender has returned, on the event loop.
        std::weak_ptr<bool> alive = alive_;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, replies = std::move(replies)] {
                if (alive.lock() && *alive.lock())
                    Deliver(replies);
            },
            Qt::QueuedConnection);
    }

    devsim::DeviceModel model_;
    CNetInterface* intf_ = nullptr;
    std::vector<devsim::Request> heard_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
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

// The byte positions where two sets of records differ, as "NAME@offset" (a record only on
// one side: "NAME@size").
inline std::vector<std::string> Differences(const Records& before, const Records& after)
{
    std::vector<std::string> out;
    for (const auto& [name, bytes] : after) {
        const auto was = before.find(name);
        if (was == before.end() || was->second.size() != bytes.size()) {
            out.push_back(name + "@size");
            continue;
        }
        for (size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] != was->second[i])
                out.push_back(name + "@" + std::to_string(i));
    }
    for (const auto& [name, bytes] : before)
        if (!after.count(name))
            out.push_back(name + "@size");
    return out;
}

}  // namespace dialogtable
