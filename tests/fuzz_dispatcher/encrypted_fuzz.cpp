// The reply dispatcher of a logged-in newer-platform device over replies whose plaintext
// the fuzzer chooses: each is encrypted here under the device's key, so the decrypted
// bytes are the fuzzer's own and the guard checks, fixed answers, block and table stores
// and download records are reached (a fuzzer mutating ciphertext never gets past them).
//
// Input: one set-up byte, then records, each preceded by its length (16 bits, least
// significant byte first). A record is a 16-bit reply field (most significant byte
// first) and the payload's plaintext: the reply code is 0x8000 | the field's low 15
// bits; bit 15 of the field sends the payload as it stands instead of encrypted (the
// plain status replies). Set-up bits:
//   0   the device has not logged in (no key: encrypted replies must change nothing)
//   1   the device sits on a USB port instead of a network interface
//   2   the vector of each reply is taken from the payload's first 16 bytes (else fixed)
// Each input starts from an empty list and one device, announced by a plain 0x8001.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "corvalink/bytefields.h"
#include "corvalink/debuglog.h"
#include "corvalink/device_constants.h"
#include "corvalink/devicelist.h"
#include "corvalink/dispatcher.h"
#include "corvalink/interfaces.h"
#include "corvalink/location.h"
#include "corvalink/packets.h"
#include "corvalink/payloadcrypto.h"
#include "corvalink/reception.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "fuzz_check.h"
#include "fuzz_records.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kPassword[] = "fuzz-password";
const corva::MacAddress kMac{0x02, 0x51, 0x56, 0x0A, 0x0B, 0x04};
constexpr std::array<uint8_t, 16> kFixedIv{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                           0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
constexpr uint16_t kPlainBit = 0x8000;

DeviceKey g_key{};
int g_notices = 0;

uint64_t FixedClock()
{
    return 1000;
}

std::unique_ptr<CNetInterface> Interface(bool usb)
{
    auto intf = std::make_unique<CNetInterface>();
    intf->enabled = true;
    intf->up = true;
    if (usb) {
        intf->isUSB = true;
        intf->name = "/dev/ttyACM0";
    } else {
        intf->name = "eth0";
        intf->address = 0xC0000201u;  // 192.0.2.1/24
        intf->netmask = 0xFFFFFF00u;
        intf->hasAddress = true;
    }
    return intf;
}

Bytes Reply(uint16_t code, const uint8_t* payload, size_t length, bool encrypt, const std::array<uint8_t, 16>& iv)
{
    Bytes p(CV_HEADER_LENGTH, 0);
    CV_TarnholmHeader h;
    h.command = code;
    h.mac = kMac;
    h.iv = iv;
    FUZZ_CHECK(CV_WriteTarnholmHeader(h, p));
    const size_t at = p.size();
    p.resize(at + length);
    if (length == 0)
        return p;
    if (encrypt)
        FUZZ_CHECK(EncryptPayloadCfb(g_key, iv, payload, length, p.data() + at) == PAYLOAD_CRYPTO_OK);
    else
        std::memcpy(p.data() + at, payload, length);
    return p;
}

Bytes Announcement()
{
    Bytes p(252, 0);
    p[0] = 3;
    p[1] = 1;
    corva::setBe32(p, 14, 2072);
    corva::setBe32(p, 18, 1);
    corva::setText(p, 135, 32, "Reference");
    corva::setBe32(p, 231, 0xC0000232u);
    corva::setBe32(p, 235, 0xFFFFFF00u);
    return p;
}

// The block a logged-in device keeps whole from the decrypted bytes of `code`, if any.
corva::ConstByteSpan KeptBlock(const CTarnholmNetAppliance& d, uint16_t code, const uint8_t* plain, size_t length)
{
    switch (code) {
    case 0x80CC: return d.NetCfg;
    case 0x80CE: return d.User2Cfg;
    case 0x80CF: return d.QgateCfg;
    case 0x80D0: return d.NtpClientCfg;
    case 0x80D1: return d.NtpServerCfg;
    case 0x80D2: return d.NtpAuthClient;
    case 0x80D3: return d.NtpAuthServer;
    case 0x80D4: return d.PtpCfg;
    case 0x80D5: return d.RefPriCfg;
    case 0x80D6:
        if (length > 4 && plain[4] < d.PtpUnicast.size())
            return d.PtpUnicast[plain[4]];
        return {};
    default: return {};
    }
}

// Whether `plain` starts with `text` and its terminating zero.
template <size_t N>
bool Answers(const uint8_t* plain, size_t length, const std::array<char, N>& text)
{
    return length >= N && std::memcmp(plain, text.data(), N) == 0;
}

bool Guarded(const uint8_t* plain, size_t length)
{
    return length >= 4 && corva::be32(corva::ConstByteSpan(plain, 4), 0) == corva::CmdGuardWord();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every log line is formatted (and thrown away), so the formats are exercised too.
    DebugLogLevel = 9;
    Debug_Init("/dev/null", DEBUG_TO_FILE, "Trawlmark");
    CV_MaxDevices = 4;
    CV_SetNoticeClock(FixedClock);
    CV_SetNoticeCallback([](const std::string& text, const std::string& title, uint32_t) {
        FUZZ_CHECK(!text.empty() && !title.empty());
        ++g_notices;
    });
    FUZZ_CHECK(DeriveDeviceKey(kMac, kPassword, g_key) == PAYLOAD_CRYPTO_OK);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t setup = data[0];
    const bool loggedIn = !(setup & 0x01);
    const auto intf = Interface(setup & 0x02);
    const bool ivFromPayload = setup & 0x04;
    const corva::DatagramSource source{0xC0000232u, CV_PORT_TARNHOLM_DEVICE, 0};  // 192.0.2.50
    const int receiveKind = intf->isUSB ? CV_RECEIVED_USB : CV_RECEIVED_UNICAST;

    FUZZ_CHECK(CV_DestroyList() == 0);
    CV_ResetNoticeLimit();
    g_notices = 0;

    Bytes announcement = Reply(0x8001, nullptr, 0, false, kFixedIv);
    const Bytes body = Announcement();
    announcement.insert(announcement.end(), body.begin(), body.end());
    FUZZ_CHECK(CV_ProcessReplies_Header(announcement.data(), announcement.size(), intf.get(), source, receiveKind) ==
               0);
    std::shared_ptr<CNetAppliance> found;
    FUZZ_CHECK(CV_FindDevice(kMac.data(), found, "fuzz") == 0);
    const auto device = std::dynamic_pointer_cast<CTarnholmNetAppliance>(found);
    FUZZ_CHECK(device != nullptr);
    if (loggedIn)
        FUZZ_CHECK(CV_SetDeviceKey(device.get(), kPassword) == 0);
    // What the device's own events and the announcement armed: no reply adds to it (the
    // log-in state is looked at once first: looking creates the event when missing).
    device->IsAuthenticated();
    device->IsPasswordChangeConfirmed();
    const size_t waiterQueues = device->ReplyWaiters.size();
    const size_t ownEvents = device->ReplyEvents.size();

    fuzz::Records records(data, size, 1, CV_RECEIVE_BUFFER_SIZE);
    std::unique_ptr<uint8_t[]> record;
    size_t length = 0;
    while (records.Next(record, length)) {
        if (length < 2)
            continue;
        const uint16_t field = static_cast<uint16_t>(record[0] << 8 | record[1]);
        const uint16_t code = static_cast<uint16_t>(0x8000 | (field & 0x7FFF));
        const bool encrypt = !(field & kPlainBit);
        const uint8_t* plain = record.get() + 2;
        const size_t plainLength = std::min(length - 2, CV_RECEIVE_BUFFER_SIZE - CV_HEADER_LENGTH);
        std::array<uint8_t, 16> iv = kFixedIv;
        if (ivFromPayload && plainLength >= iv.size())
            std::memcpy(iv.data(), plain, iv.size());
        Bytes datagram = Reply(code, plain, plainLength, encrypt, iv);

        const corva::ConstByteSpan kept = KeptBlock(*device, code, plain, plainLength);
        const Bytes keptBefore(kept.begin(), kept.end());
        const bool wasAuthenticated = device->IsAuthenticated();
        const bool wasChanged = device->IsPasswordChangeConfirmed();
        const TarnholmNextBlock nextBefore = device->NextBlock;
        const auto productionBefore = device->ProductionTest;
        // What the device decrypts: the plaintext when it holds the key and the reply was
        // encrypted; anything else is taken to match no answer and no guard.
        const bool chosen = loggedIn && encrypt;

        const int rc = CV_ProcessReplies_Header(datagram.data(), datagram.size(), intf.get(), source, receiveKind);
        FUZZ_CHECK(rc == 0 || rc == -1);

        // The device stays the only one, under its address.
        std::vector<std::shared_ptr<CNetAppliance>> listed;
        FUZZ_CHECK(CV_SnapshotDeviceList(listed, "fuzz") == 0);
        FUZZ_CHECK(listed.size() == 1 && listed.front() == found);
        FUZZ_CHECK(device->MacAddress == kMac);
        // A reply wakes waiters; it never adds a queue or an event of its own.
        FUZZ_CHECK(device->ReplyWaiters.size() == waiterQueues);
        FUZZ_CHECK(device->AckWaiters.size() == 0);
        FUZZ_CHECK(device->RelayScheduleWaiters.size() == 0);
        FUZZ_CHECK(device->ReplyEvents.size() == ownEvents);
        // A block is the decrypted bytes exactly, once the key is there and the reply is
        // long enough; without the key, or sent in the clear to a short length, the block
        // is left as it was.
        if (!kept.empty()) {
            const Bytes keptAfter(kept.begin(), kept.end());
            if (loggedIn && encrypt && plainLength >= kept.size())
                FUZZ_CHECK(std::equal(keptAfter.begin(), keptAfter.end(), plain));
            else if (!loggedIn || plainLength < kept.size())
                FUZZ_CHECK(keptAfter == keptBefore);
        }
        // The log-in and password-change answers count only when they are exact; the
        // download requests and the production-test block only with their guard word.
        if (code == 0x80C9 && !wasAuthenticated && chosen)
            FUZZ_CHECK(device->IsAuthenticated() == Answers(plain, plainLength, corva::AuthAnswerText()));
        if (code == 0x80CB && !wasChanged && chosen)
            FUZZ_CHECK(device->IsPasswordChangeConfirmed() ==
                       Answers(plain, plainLength, corva::PasswordChangeAnswerText()));
        if (!loggedIn || (chosen && !Guarded(plain, plainLength))) {
            FUZZ_CHECK(device->NextBlock.repeatCount == nextBefore.repeatCount &&
                       device->NextBlock.requestedBlock == nextBefore.requestedBlock);
            FUZZ_CHECK(device->ProductionTest == productionBefore);
        }
        if (!loggedIn) {
            FUZZ_CHECK(device->IsAuthenticated() == wasAuthenticated);
            FUZZ_CHECK(device->IsPasswordChangeConfirmed() == wasChanged);
        }
        FUZZ_CHECK(g_notices <= 3);
    }
    FUZZ_CHECK(CV_DestroyList() == 0);
    return 0;
}
