// Echo test round trip: one simulated first-platform display on lan A answers request 76.
// The echo test's worker (its device port, its waits in slices, its checks) measures the
// mean round trip of its echoes; a plain ping-pong over the same library path (send,
// wait on one reply event, no worker) is the reference, in the same run, at pauses of 1
// and 20 ms between packets. devsim's own counter of answered echoes confirms how many
// echoes each phase really drew from the device.
//
// Runs inside the private test network (bench/echo_roundtrip.sh starts it).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "corvalink/builders.h"
#include "corvalink/commands.h"
#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/packets.h"
#include "corvalink/reception.h"
#include "corvalink/senders.h"
#include "corvalink/tzk1000.h"
#include "corvalink/workers.h"
#include "bench_network.h"
#include "devsim_client.h"
#include "trawlmark/production/echotest.h"
#include "uikit/programstart.h"

namespace {

const char kMac[] = "02:51:c0:00:02:60";
const char kMacUpper[] = "02:51:C0:00:02:60";
constexpr uint32_t kPackets = 400;
constexpr uint32_t kTimeoutMs = 50;

devsim::Client g_sim;

std::string Command(const std::string& line)
{
    const std::string r = g_sim.Command(line);
    if (!devsim::Client::IsOk(r))
        std::fprintf(stderr, "echo_roundtrip: %s -> %s\n", line.c_str(), r.c_str());
    return r;
}

// The device's count of echoes answered so far.
unsigned long long Echoes()
{
    const std::string r = Command(std::string("fault mac=") + kMac);
    const size_t at = r.find("echoes=");
    return at == std::string::npos ? 0 : std::stoull(r.substr(at + 7));
}

struct Phase {
    double meanUs = 0;
    unsigned answered = 0;
    unsigned long long echoes = 0;
};

Phase EchoTest(const std::shared_ptr<CTzk1000NetAppliance>& device, uint32_t pauseMs)
{
    const unsigned long long before = Echoes();
    production::EchoTestState state;
    production::EchoTestRunner runner(state);
    runner.Start(production::MakeDeviceEchoPort(device), {kPackets, pauseMs, kTimeoutMs},
                 [] { return CV_GetMicroseconds(); });
    while (!state.finished)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    runner.JoinFinished();
    const auto figures = state.Read();
    Phase p;
    p.meanUs = figures.average ? static_cast<double>(*figures.average) : 0;
    p.answered = figures.successful;
    p.echoes = Echoes() - before;
    return p;
}

Phase PingPong(const std::shared_ptr<CTzk1000NetAppliance>& device, uint32_t pauseMs)
{
    const unsigned long long before = Echoes();
    std::mt19937 random(1);
    production::EchoPayload payload{};
    ReplyEvent event = ReplyEvent::Create();
    double sum = 0;
    Phase p;
    CNetInterface* intf = nullptr;
    CV_Transport transport = 0;
    {
        corva::TimedLock lock(device->Mutex, 1000, nullptr, nullptr);
        intf = device->Interface;
        transport = device->Transport;
    }
    for (uint32_t i = 1; i <= kPackets; ++i) {
        production::BuildEchoPayload(payload, i, 0, random);
        event.ResetEvent();
        AddReplyWaiter(device->ReplyWaiters[production::kEchoReplyId], event);
        const auto sent = std::chrono::steady_clock::now();
        CV_SendRequest(intf, transport, device.get(), CV_StandardMagic.word1,
                       CV_StandardMagic.word2, CMD_ECHO, 0, 0, payload.data(), payload.size());
        if (event.Wait(kTimeoutMs) == corva::WaitResult::Signalled) {
            sum += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - sent).count();
            ++p.answered;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    p.meanUs = p.answered ? sum / p.answered : 0;
    p.echoes = Echoes() - before;
    return p;
}

}  // namespace

int main()
{
    if (!std::getenv("QV_E2E_DIR") || !std::getenv("QV_SIM_A")) {
        std::fprintf(stderr, "echo_roundtrip: run it inside tests/e2e/netns.sh (see bench/echo_roundtrip.sh)\n");
        return 77;
    }
    if (!g_sim.Connect(std::getenv("QV_SIM_A")))
        return 1;
    Command(std::string("add ip=192.0.2.90 mac=") + kMac + " family=2049 device=1 name=bench-display fw=5.5.7");
    std::thread replies;
    std::shared_ptr<CTzk1000NetAppliance> display;
    if (!bench_network::StartAndFind(replies, kMacUpper, display))
        return 1;
    int rc = 0;
    if (!display) {
        std::fprintf(stderr, "echo_roundtrip: the simulated display was not discovered\n");
        rc = 1;
    } else {
        for (uint32_t pause : {1u, 20u}) {
            const Phase reference = PingPong(display, pause);
            const Phase echo = EchoTest(display, pause);
            std::printf("echo_roundtrip: pause %u ms: echo test mean %.0f us (%u of %u answered, device echoed %llu), "
                        "ping-pong mean %.0f us (%u answered, device echoed %llu): ratio %.2f\n",
                        pause, echo.meanUs, echo.answered, kPackets, echo.echoes, reference.meanUs, reference.answered,
                        reference.echoes, reference.meanUs > 0 ? echo.meanUs / reference.meanUs : 0.0);
        }
    }
    bench_network::Stop(replies);
    return rc;
}
