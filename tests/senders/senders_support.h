// Helpers of the sender tests: interface records without sockets in the interface list,
// and a recorder that takes every copy the senders hand out instead of sending it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/provider.h>

#include "corvalink/interfaces.h"
#include "corvalink/packets.h"
#include "corvalink/platform/udp_socket.h"
#include "corvalink/senders.h"
#include "log_capture.h"

namespace senders_test {

using Bytes = std::vector<uint8_t>;

inline uint32_t Ip(const char* text)
{
    uint32_t a = 0;
    EXPECT_TRUE(corva::TextToAddress(text, a)) << text;
    return a;
}

struct Sent {
    std::string intf;
    CV_SendPath path;
    bool tarnholm;
    bool scramble;
    uint32_t destination;
    uint16_t port;
    Bytes bytes;
};

inline const char* PathName(CV_SendPath p)
{
    switch (p) {
    case CV_PATH_UNICAST: return "unicast";
    case CV_PATH_BROADCAST: return "broadcast";
    case CV_PATH_MULTICAST: return "multicast";
    case CV_PATH_FRAME: return "frame";
    }
    return "?";
}

// "ethA broadcast standard 255.255.255.255:6163", "usb0 frame newer"
inline std::string Describe(const Sent& s)
{
    std::string text = s.intf + " " + PathName(s.path) + (s.tarnholm ? " newer" : " standard");
    if (s.path != CV_PATH_FRAME)
        text += " " + corva::AddressToText(s.destination) + ":" + std::to_string(s.port);
    return text;
}

class RecordedSends : public ::testing::Test {
protected:
    void SetUp() override
    {
        testlog::Path();
        CV_InterfaceList.clear();
        CV_SenderTag = 0x4321;
        CV_SendCopyInterceptor = [this](const CV_OutgoingCopy& c) {
            sent_.push_back({c.intf ? c.intf->name : "", c.path, c.tarnholm, c.scramble, c.destination, c.port,
                             Bytes(c.bytes.begin(), c.bytes.end())});
            return results_.empty() ? static_cast<int>(c.bytes.size()) : Next();
        };
    }
    void TearDown() override
    {
        CV_SendCopyInterceptor = nullptr;
        CV_RandomLibContext = nullptr;
        CV_CipherLibContext = nullptr;
        CV_InterfaceList.clear();
    }

    // A network record, as CV_Init leaves it (but without sockets).
    CNetInterface* Network(const std::string& name, const char* address, const char* netmask, bool up = true,
                           bool enabled = true)
    {
        auto r = std::make_unique<CNetInterface>();
        r->name = r->description = name;
        r->address = Ip(address);
        r->netmask = Ip(netmask);
        r->hasAddress = true;
        r->down = !up;
        r->up = up;
        r->enabled = enabled;
        CV_InterfaceList.push_back(std::move(r));
        return CV_InterfaceList.back().get();
    }
    // A USB port record or the true serial port's.
    CNetInterface* Port(const std::string& name, bool usb, bool up = true, bool enabled = true)
    {
        auto r = std::make_unique<CNetInterface>();
        r->name = r->description = name;
        r->isUSB = usb;
        r->isSerial = !usb;
        r->down = !up;
        r->up = up;
        r->enabled = enabled;
        CV_InterfaceList.push_back(std::move(r));
        return CV_InterfaceList.back().get();
    }

    std::vector<std::string> Plan() const
    {
        std::vector<std::string> plan;
        for (const Sent& s : sent_)
            plan.push_back(Describe(s));
        return plan;
    }

    // Results the recorder gives the copies in turn (empty: every copy succeeds).
    void Results(std::vector<int> results) { results_ = std::move(results); }

    std::vector<Sent> sent_;

private:
    int Next()
    {
        const int r = results_.front();
        if (results_.size() > 1)
            results_.erase(results_.begin());
        return r;
    }
    std::vector<int> results_;
};

// A library context whose only provider offers nothing: every fetch and the random
// generator fail, as in a broken installation.
class BrokenContext {
public:
    BrokenContext()
    {
        ctx_ = OSSL_LIB_CTX_new();
        provider_ = ctx_ ? OSSL_PROVIDER_load(ctx_, "null") : nullptr;
    }
    ~BrokenContext()
    {
        if (provider_)
            OSSL_PROVIDER_unload(provider_);
        OSSL_LIB_CTX_free(ctx_);
    }
    BrokenContext(const BrokenContext&) = delete;
    BrokenContext& operator=(const BrokenContext&) = delete;
    bool ok() const { return provider_ != nullptr; }
    OSSL_LIB_CTX* get() const { return ctx_; }

private:
    OSSL_LIB_CTX* ctx_ = nullptr;
    OSSL_PROVIDER* provider_ = nullptr;
};

}  // namespace senders_test
