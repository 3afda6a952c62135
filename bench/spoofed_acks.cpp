// Spoofed acknowledgements: fake senders pose as devices and send acknowledgements that
// carry every possible 16-bit code, through the real sockets and the library's receive
// pass. How much resident memory that costs, against the same number of acknowledgements
// that all carry one code (the reference, measured in the same run): a reply must never
// leave state behind for a code nobody waits on.
//
// Runs inside the private test network (bench/spoofed_acks.sh starts it):
//   tests/e2e/netns.sh run --no-sim -- build/bench/spoofed_acks [--senders 24] [--codes 65536]
//
// The senders are plain sockets in the host namespace on loopback addresses 127.0.0.10
// onwards (not the adapter's own address, which the receive pass drops as the program's
// own), sending unicast to the adapter's first-generation port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "corvalink/bytefields.h"
#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/netappliance.h"
#include "corvalink/packets.h"
#include "corvalink/reception.h"

namespace {

constexpr uint32_t kFamily = 2048;
constexpr size_t kAckPayload = 2 + 256;
constexpr uint32_t kBatch = 256;  // datagrams per sender between two receive passes

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

CNetInterface* FindInterface(const char* name)
{
    for (const auto& r : CV_InterfaceList)
        if (r->name == name)
            return r.get();
    return nullptr;
}

// One fake device: its own socket and MAC address.
struct Sender {
    int fd = -1;
    corva::MacAddress mac{};
    uint32_t device = 0;
};

std::vector<uint8_t> Reply(const Sender& s, uint16_t code, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> p(CV_HEADER_LENGTH, 0);
    CV_StandardHeader h;
    h.command = code;
    h.familyId = kFamily;
    h.deviceId = s.device;
    h.mac = s.mac;
    CV_WriteStandardHeader(h, p);
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

bool Send(const Sender& s, const std::vector<uint8_t>& packet, uint32_t to, uint16_t port)
{
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_addr.s_addr = htonl(to);
    dst.sin_port = htons(port);
    return sendto(s.fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&dst), sizeof dst) ==
           static_cast<ssize_t>(packet.size());
}

// Drains until every datagram sent so far was handed on, or nothing arrives any more.
void Drain(uint64_t expected)
{
    int idle = 0;
    while (CV_UnicastReceiveCount.load() < expected && idle < 50) {
        CV_WaitForTraffic(10);
        const uint32_t before = CV_UnicastReceiveCount.load();
        CV_PollInterfaces();
        idle = CV_UnicastReceiveCount.load() == before ? idle + 1 : 0;
    }
}

std::vector<std::shared_ptr<CNetAppliance>> Devices()
{
    std::vector<std::shared_ptr<CNetAppliance>> devices;
    CV_SnapshotDeviceList(devices, "spoofed_acks");
    return devices;
}

size_t AckQueues()
{
    size_t n = 0;
    for (const auto& d : Devices())
        n += d->AckWaiters.size();
    return n;
}

struct Flood {
    long growthKiB = 0;
    uint64_t sent = 0;
    uint64_t handed = 0;
    size_t queues = 0;
};

// Every sender sends `codes` acknowledgements, carrying code c (or always `fixedCode`).
Flood Run(std::vector<Sender>& senders, uint32_t codes, int fixedCode, uint32_t to, uint16_t port)
{
    Flood f;
    const long before = ResidentKiB();
    const uint32_t startCount = CV_UnicastReceiveCount.load();
    std::vector<uint8_t> payload(kAckPayload, 0x5A);
    for (uint32_t first = 0; first < codes; first += kBatch) {
        for (Sender& s : senders) {
            for (uint32_t c = first; c < first + kBatch && c < codes; ++c) {
                corva::setBe16(payload, 0, static_cast<uint16_t>(fixedCode >= 0 ? fixedCode : c));
                f.sent += Send(s, Reply(s, 0x8007, payload), to, port) ? 1 : 0;
            }
        }
        Drain(startCount + f.sent);
    }
    Drain(startCount + f.sent);
    f.handed = CV_UnicastReceiveCount.load() - startCount;
    f.growthKiB = ResidentKiB() - before;
    f.queues = AckQueues();
    return f;
}

void Report(const char* what, const Flood& f)
{
    std::printf("  %-40s %9llu sent, %9llu handed on, resident memory %+7ld KiB, acknowledgement queues %zu\n", what,
                static_cast<unsigned long long>(f.sent), static_cast<unsigned long long>(f.handed), f.growthKiB,
                f.queues);
}

}  // namespace

int main(int argc, char** argv)
{
    int senderCount = 24;
    long codes = 65536;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--senders") == 0 && i + 1 < argc)
            senderCount = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--codes") == 0 && i + 1 < argc)
            codes = std::atol(argv[++i]);
    }
    if (senderCount < 1 || senderCount > 200 || codes < 1 || codes > 65536) {
        std::fprintf(stderr, "spoofed_acks: --senders 1..200, --codes 1..65536\n");
        return 64;
    }
    if (!std::getenv("QV_E2E_DIR")) {
        std::fprintf(stderr, "spoofed_acks: run it inside the private test network (bench/spoofed_acks.sh)\n");
        return 77;
    }
    if (CV_Init(true, false) != 0) {
        std::fprintf(stderr, "spoofed_acks: CV_Init failed\n");
        return 70;
    }
    CNetInterface* intf = FindInterface("ethA");
    if (!intf) {
        std::fprintf(stderr, "spoofed_acks: no ethA\n");
        return 70;
    }
    const uint32_t to = intf->address;
    const uint16_t port = CV_PORT_DEVICE;

    std::vector<Sender> senders(static_cast<size_t>(senderCount));
    for (int i = 0; i < senderCount; ++i) {
        Sender& s = senders[static_cast<size_t>(i)];
        s.fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7F00000Au + static_cast<uint32_t>(i));  // 127.0.0.10 onwards
        if (s.fd < 0 || bind(s.fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
            std::perror("spoofed_acks: sender socket");
            return 70;
        }
        s.mac = {0x02, 0x51, 0x56, 0x77, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
        s.device = static_cast<uint32_t>(i + 1);
    }
    std::printf("spoofed_acks: %d fake senders, %ld acknowledgement codes each, to %s port %u\n", senderCount,
                codes, intf->name.c_str(), static_cast<unsigned>(port));

    // The fake devices are listed and the paths warmed up before anything is measured.
    Run(senders, 1024, 1, to, port);
    std::printf("  %zu devices listed, resident memory %ld KiB\n", Devices().size(), ResidentKiB());

    const Flood reference = Run(senders, static_cast<uint32_t>(codes), 1, to, port);
    Report("reference (every acknowledgement code 1)", reference);
    const Flood spoofed = Run(senders, static_cast<uint32_t>(codes), -1, to, port);
    Report("spoofed (every code once per sender)", spoofed);
    std::printf("  growth spoofed - reference: %+ld KiB (%s 1024 KiB)\n", spoofed.growthKiB - reference.growthKiB,
                spoofed.growthKiB - reference.growthKiB < 1024 ? "below" : "NOT below");

    for (Sender& s : senders)
        close(s.fd);
    CV_Cleanup();
    return 0;
}
