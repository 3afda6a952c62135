// The NTP clock and server tests' common ground outside any network: one adapter record,
// every request taken off the senders' copy hook, and a live clock or server with its
// working copy.
#pragma once

#include <arpa/inet.h>

#include <array>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/bytefields.h"
#include "corvalink/interfaces.h"
#include "corvalink/ntpdevices.h"
#include "corvalink/senders.h"

namespace ntptest {

using Bytes = std::vector<uint8_t>;

class ClockFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        CV_InterfaceList.clear();
        auto intf = std::make_unique<CNetInterface>();
        intf->name = intf->description = "ethA";
        intf->address = 0xC0000201;
        intf->netmask = 0xFFFFFF00;
        intf->hasAddress = intf->up = intf->enabled = true;
        CV_InterfaceList.push_back(std::move(intf));
        CV_SendCopyInterceptor = [this](const CV_OutgoingCopy& c) {
            sent_.emplace_back(c.bytes.begin(), c.bytes.end());
            paths_.push_back(c.path);
            if (answerSequences_) {
                AnswerSequence(c.destination, sent_.back());
                AnswerAnnouncementRequest(c.destination, sent_.back());
            }
            return static_cast<int>(c.bytes.size());
        };
    }
    void TearDown() override
    {
        CV_SendCopyInterceptor = nullptr;
        CV_InterfaceList.clear();
    }

    // A live clock on the adapter, named "hall", of `deviceId` and `firmware`.
    void MakeLive(uint32_t deviceId, std::array<uint8_t, 3> firmware, uint32_t flags = 0)
    {
        live_ = std::make_shared<CNtpDigClock>(1);
        live_->DeviceId = deviceId;
        live_->DeviceName = "hall";
        live_->FirmwareVersion = firmware;
        live_->DeviceFlags = flags;
        live_->Interface = CV_InterfaceList.back().get();
        live_->Transport = TRANSPORT_KIND_SAME_SUBNET;
        live_->IpAddress = 0xC000020A;
    }
    // A live NTP server on the adapter, named "mast", of `deviceId` and `firmware`, and
    // its working copy.
    void MakeServer(uint32_t deviceId, std::array<uint8_t, 3> firmware)
    {
        server_ = std::make_shared<CNtpServer>(4);
        server_->DeviceId = deviceId;
        server_->DeviceName = "mast";
        server_->FirmwareVersion = firmware;
        server_->Interface = CV_InterfaceList.back().get();
        server_->Transport = TRANSPORT_KIND_SAME_SUBNET;
        server_->IpAddress = 0xC000020B;
        serverCopy_ = std::make_unique<CNtpServer>(4);
        serverCopy_->CopyConfiguration(*server_);
    }
    // The working copy back to the live object.
    void Rewind()
    {
        working_ = std::make_unique<CNtpDigClock>(1);
        working_->CopyConfiguration(*live_);
    }
    // The payloads of the requests of that code, in the order sent.
    std::vector<Bytes> Requests(int command) const
    {
        std::vector<Bytes> out;
        for (const Bytes& b : sent_)
            if (b.size() >= 44 && corva::be16(b, 10) == command)
                out.emplace_back(b.begin() + 44, b.end());
        return out;
    }

    // The clock or server a sequence write went to answers as the device does: with the
    // sequence it took (the request's payload from the sequence number on), stored into
    // the live object. Only a whole sequence with its password field, sent to the device's
    // address, is answered.
    void AnswerSequence(uint32_t destination, const Bytes& request)
    {
        constexpr size_t kHeader = 44, kPasswordField = 12;
        if (request.size() <= kHeader + kPasswordField || corva::be16(request, 10) != 3)
            return;
        const corva::ConstByteSpan sequence(request.data() + kHeader + kPasswordField,
                                            request.size() - kHeader - kPasswordField);
        const auto sentTo = [destination](const CNetAppliance& d) {
            return destination == d.IpAddress || destination == htonl(d.IpAddress);
        };
        if (live_ && sentTo(*live_)) {
            EXPECT_TRUE(live_->StoreConfigurationSection(sequence)) << "the clock takes the whole sequence";
        } else if (server_ && sentTo(*server_)) {
            EXPECT_TRUE(server_->StoreConfigurationSection(sequence)) << "the server takes the whole sequence";
        }
    }

    // A request for the announcement (code 1): the device sends its sequences again, as it
    // holds them, as after any such request.
    void AnswerAnnouncementRequest(uint32_t destination, const Bytes& request)
    {
        constexpr size_t kHeader = 44, kPasswordField = 12;
        if (request.size() < kHeader || corva::be16(request, 10) != 1)
            return;
        const auto sentTo = [destination](const CNetAppliance& d) {
            return destination == d.IpAddress || destination == htonl(d.IpAddress) || destination == 0xFFFFFFFFu;
        };
        const auto resend = [](auto& device, int sequences) {
            for (int n = 0; n < sequences; ++n) {
                std::array<uint8_t, 397> record{};
                const size_t size = device.BuildConfigurationRecord(n, corva::ByteSpan(record.data(), record.size()), "");
                if (size <= kPasswordField)
                    continue;
                device.StoreConfigurationSection(
                    corva::ConstByteSpan(record.data() + kPasswordField, size - kPasswordField));
            }
        };
        if (live_ && sentTo(*live_))
            resend(*live_, 4);
        if (server_ && sentTo(*server_))
            resend(*server_, 3);
    }

    // Off: the devices answer nothing (a test of the write's own steps).
    bool answerSequences_ = true;
    std::shared_ptr<CNtpDigClock> live_;
    std::unique_ptr<CNtpDigClock> working_;
    std::shared_ptr<CNtpServer> server_;
    std::unique_ptr<CNtpServer> serverCopy_;
    std::vector<Bytes> sent_;
    std::vector<CV_SendPath> paths_;
};

}  // namespace ntptest
