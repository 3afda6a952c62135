// A simulated device inside the test process, on the senders' copy hook: every request the
// program sends goes to the simulator's device model as if it had arrived on the wire
// (scrambled where the sender scrambles it, on the platform's port), and the device's
// replies come back through the library's receive path on a thread of their own, as the
// reply thread hands them in. Nothing leaves the process, so a widget test can open the
// configuration dialogs on a device the simulator plays and ask it what it heard.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/reception.h"
#include "corvalink/senders.h"
#include "sim_device.h"
#include "test_adapter.h"

namespace simhook {

class DeviceOnHook {
public:
    explicit DeviceOnHook(const devsim::Identity& id) : model_(id)
    {
        intf_ = testadapter::UseOneAdapter();
        model_.burst = devsim::Burst::Full;
        CV_SendCopyInterceptor = [this](const CV_OutgoingCopy& c) { return Hear(c); };
        deliverer_ = std::thread([this] { DeliverLoop(); });
    }
    ~DeviceOnHook()
    {
        CV_SendCopyInterceptor = nullptr;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        deliverer_.join();
        CV_DestroyList();
        CV_InterfaceList.clear();
    }
    DeviceOnHook(const DeviceOnHook&) = delete;
    DeviceOnHook& operator=(const DeviceOnHook&) = delete;

    // Changes the model before the program first hears of it (records, password).
    devsim::DeviceModel& Model() { return model_; }

    // The device announces itself with everything it sends after a discovery; once the
    // program took it all, the device object of the device list.
    std::shared_ptr<CNetAppliance> Announce()
    {
        std::vector<devsim::Reply> replies;
        {
            std::lock_guard lock(mutex_);
            replies = model_.DiscoveryReplies();
        }
        Queue(std::move(replies));
        WaitIdle();
        std::shared_ptr<CNetAppliance> found;
        CV_FindDevice(model_.id.mac.data(), found, "DeviceOnHook");
        return found;
    }

    // Until every reply queued so far was handed in.
    void WaitIdle()
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return queue_.empty() && !delivering_; });
    }

    // The commands of the requests the device heard, oldest first.
    std::vector<int> Heard() const
    {
        std::lock_guard lock(mutex_);
        return heard_;
    }
    // A record as the device holds it now.
    devsim::Bytes Record(const std::string& name) const
    {
        std::lock_guard lock(mutex_);
        const devsim::Bytes* r = model_.Record(name);
        return r ? *r : devsim::Bytes();
    }
    void ForgetHeard()
    {
        std::lock_guard lock(mutex_);
        heard_.clear();
    }

private:
    int Hear(const CV_OutgoingCopy& c)
    {
        devsim::Bytes raw(c.bytes.begin(), c.bytes.end());
        if (c.scramble)
            devsim::Scramble(raw.data(), raw.size());
        const devsim::Request req = c.tarnholm ? devsim::DecodeNewerPort(raw) : devsim::DecodeStandardPort(raw);
        const bool understood = c.tarnholm ? req.kind == devsim::Kind::Newer
                                           : req.kind == devsim::Kind::Standard && req.scrambled;
        std::vector<devsim::Reply> replies;
        {
            std::lock_guard lock(mutex_);
            if (!devsim::MacIsZero(req.mac) && req.mac != model_.id.mac)
                return static_cast<int>(c.bytes.size());
            heard_.push_back(req.command);
            if (understood)
                replies = model_.Handle(req);
        }
        Queue(std::move(replies));
        return static_cast<int>(c.bytes.size());
    }

    void Queue(std::vector<devsim::Reply> replies)
    {
        {
            std::lock_guard lock(mutex_);
            // The receive path unscrambles the standard replies before it hands them in.
            for (devsim::Reply& r : replies)
                queue_.push_back(std::move(r));
        }
        wake_.notify_all();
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
            const corva::DatagramSource source{model_.id.ip, static_cast<uint16_t>(r.standard ? 6163 : 6310), 0, 0};
            CV_ProcessReplies_Header(r.bytes.data(), r.bytes.size(), intf_, source, CV_RECEIVED_UNICAST);
            lock.lock();
            delivering_ = false;
            if (queue_.empty())
                idle_.notify_all();
        }
    }

    devsim::DeviceModel model_;
    CNetInterface* intf_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<devsim::Reply> queue_;
    std::vector<int> heard_;
    bool delivering_ = false;
    bool stop_ = false;
    std::thread deliverer_;
};

}  // namespace simhook
