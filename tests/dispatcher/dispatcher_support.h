// Helpers of the reception, location and dispatcher tests: replies built byte by byte,
// newer-platform payloads encrypted under a key derived for the device, fake interface
// records, waiters on every reply id, and a look at the debug log.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/bytefields.h"
#include "corvalink/debuglog.h"
#include "corvalink/devicelist.h"
#include "corvalink/dispatcher.h"
#include "corvalink/interfaces.h"
#include "corvalink/netappliance.h"
#include "corvalink/packets.h"
#include "corvalink/payloadcrypto.h"
#include "corvalink/platform/event.h"
#include "corvalink/reception.h"
#include "corvalink/replywaiters.h"
#include "log_capture.h"

namespace dtest {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------
// the debug log, opened once per process into a temporary file (log_capture.h)

inline const std::string& LogPath() { return testlog::Path(); }
inline std::string ReadLog() { return testlog::ReadAll(); }
inline size_t LogMark() { return testlog::Mark(); }
inline std::string LogSince(size_t mark) { return testlog::Since(mark); }
// A whole line written after `mark` equals `line`; some line contains `part`.
using testlog::HasLine;
using testlog::HasText;

// ---------------------------------------------------------------------------------
// bytes

// `n` bytes, none zero, neighbours different; `seed` makes another sequence.
inline Bytes Pattern(size_t n, uint8_t seed = 0)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(((i * 29u + seed * 7u) % 251u) + 1u);
    return b;
}

inline corva::MacAddress Mac(uint8_t last, uint8_t fifth = 0x10)
{
    return {0x02, 0x51, 0x56, 0x00, fifth, last};
}

// A standard reply: the 44-byte header in network order, then `payload`.
inline Bytes StandardReply(uint16_t code, uint32_t family, uint32_t device, const corva::MacAddress& mac,
                           const Bytes& payload, uint8_t flags = 0)
{
    Bytes p(CV_HEADER_LENGTH, 0);
    CV_StandardHeader h;
    h.command = code;
    h.familyId = family;
    h.deviceId = device;
    h.mac = mac;
    h.flags = flags;
    EXPECT_TRUE(CV_WriteStandardHeader(h, p));
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

inline const std::array<uint8_t, 16> kIv = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                            0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

// A newer-platform reply: the 44-byte header (the vector at 16-31), then `payload` as given.
inline Bytes TarnholmReply(uint16_t code, const corva::MacAddress& mac, const Bytes& payload,
                           const std::array<uint8_t, 16>& iv = {})
{
    Bytes p(CV_HEADER_LENGTH, 0);
    CV_TarnholmHeader h;
    h.command = code;
    h.mac = mac;
    h.iv = iv;
    EXPECT_TRUE(CV_WriteTarnholmHeader(h, p));
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

inline const char kPassword[] = "Harbour-Kettle-42";

// The key a device derives from its MAC address and the password.
inline DeviceKey KeyFor(const corva::MacAddress& mac, const std::string& password = kPassword)
{
    DeviceKey key{};
    EXPECT_EQ(DeriveDeviceKey(mac, password, key), PAYLOAD_CRYPTO_OK);
    return key;
}

// A newer-platform reply whose payload the device encrypted with its key.
inline Bytes EncryptedReply(uint16_t code, const corva::MacAddress& mac, const Bytes& plain)
{
    const DeviceKey key = KeyFor(mac);
    Bytes cipher(plain.size());
    EXPECT_EQ(EncryptPayloadCfb(key, kIv, plain.data(), plain.size(), cipher.data()), PAYLOAD_CRYPTO_OK);
    return TarnholmReply(code, mac, cipher, kIv);
}

// The guard word as the devices write it at the start of a payload.
inline void PutGuard(Bytes& plain, bool littleEndian = false)
{
    const uint32_t guard = 0x5AA5A55Au;
    if (littleEndian)
        corva::setLe32(plain, 0, guard);
    else
        corva::setBe32(plain, 0, guard);
}

// A 252-byte announcement payload: firmware, flags, name and IPv4 settings; the newer
// platform's fields (boot loader, serial, family and device ids) at 7-21.
inline Bytes Announcement(std::array<uint8_t, 3> firmware, const std::string& name, uint32_t family = 0,
                          uint32_t device = 0, uint32_t address = 0xC0000232u, uint32_t netmask = 0xFFFFFF00u)
{
    Bytes p(252, 0);
    p[0] = firmware[0];
    p[1] = firmware[1];
    p[2] = firmware[2];
    corva::setBe32(p, 14, family);
    corva::setBe32(p, 18, device);
    corva::setText(p, 135, 32, name);
    corva::setBe32(p, 231, address);
    corva::setBe32(p, 235, netmask);
    return p;
}

// ---------------------------------------------------------------------------------
// waiters

// An event registered for every reply id 1-300 of a device; tells which were woken.
class AllWaiters {
public:
    explicit AllWaiters(CNetAppliance& device)
    {
        for (uint16_t key = 1; key <= 300; ++key) {
            events_.emplace_back(corva::Event::Reset::Manual, false);
            EXPECT_EQ(AddReplyWaiter(device.ReplyWaiters[key], events_.back()), 0);
        }
    }
    std::set<uint16_t> Woken() const
    {
        std::set<uint16_t> woken;
        for (size_t i = 0; i < events_.size(); ++i)
            if (events_[i].IsSet())
                woken.insert(static_cast<uint16_t>(i + 1));
        return woken;
    }

private:
    std::vector<corva::Event> events_;
};

// ---------------------------------------------------------------------------------
// the receive side

// An interface record that is never opened: a network interface on 192.0.2.1/24, a USB
// port or the true serial port.
inline std::unique_ptr<CNetInterface> NetworkInterface(uint32_t address = 0xC0000201u)
{
    auto intf = std::make_unique<CNetInterface>();
    intf->name = "eth-test";
    intf->address = address;
    intf->netmask = 0xFFFFFF00u;
    intf->hasAddress = true;
    intf->enabled = true;
    intf->up = true;
    return intf;
}

inline std::unique_ptr<CNetInterface> PortInterface(bool serial)
{
    auto intf = std::make_unique<CNetInterface>();
    intf->name = serial ? "/dev/ttyS-test" : "/dev/ttyACM-test";
    intf->isUSB = !serial;
    intf->isSerial = serial;
    intf->enabled = true;
    intf->up = true;
    return intf;
}

inline const corva::DatagramSource kDeviceSource{0xC0000232u, 6163, 0};  // 192.0.2.50

// Each test starts and ends with an empty device list and no notice callback.
class ReceiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogPath();
        ASSERT_EQ(CV_DestroyList(), 0);
        net_ = NetworkInterface();
        CV_SetNoticeCallback(nullptr);
        CV_SetNoticeClock(nullptr);
        CV_ResetNoticeLimit();
    }
    void TearDown() override
    {
        CV_SetNoticeCallback(nullptr);
        CV_SetNoticeClock(nullptr);
        CV_ResetNoticeLimit();
        EXPECT_EQ(CV_DestroyList(), 0);
    }

    // One datagram through the receive side, as the reply thread hands it on.
    int Feed(Bytes packet, CNetInterface* intf = nullptr, int receiveKind = CV_RECEIVED_UNICAST,
             corva::DatagramSource source = kDeviceSource)
    {
        return CV_ProcessReplies_Header(packet.data(), packet.size(), intf ? intf : net_.get(), source,
                                        receiveKind);
    }

    static std::shared_ptr<CNetAppliance> Find(const corva::MacAddress& mac)
    {
        std::shared_ptr<CNetAppliance> device;
        EXPECT_EQ(CV_FindDevice(mac.data(), device, "test"), 0);
        return device;
    }

    static size_t Listed()
    {
        std::vector<std::shared_ptr<CNetAppliance>> all;
        EXPECT_EQ(CV_SnapshotDeviceList(all, "test"), 0);
        return all.size();
    }

    std::unique_ptr<CNetInterface> net_;
};

}  // namespace dtest
