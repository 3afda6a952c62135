// Helpers shared by the firmware update tests and the update bench: running the tools
// that make the Intel HEX module files, module files and images, the simulator's update
// status, and driving the newer-platform update state machine as the production dialog
// does (a step every 10 ms, the receive pass between steps). No GoogleTest here, so the
// bench can use it too.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "corvalink/interfaces.h"
#include "corvalink/platform/clock.h"
#include "corvalink/reception.h"
#include "corvalink/usbports.h"
#include "flashwright/updatemachine_trh.h"

extern char** environ;

namespace update_support {

using Bytes = std::vector<uint8_t>;

// Runs a tool found in PATH to its end: its exit status, 127 when it could not be started.
inline int RunTool(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return 127;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Runs a tool to its end: empty when it succeeded, else what went wrong.
inline std::string ToolError(const std::vector<std::string>& args)
{
    const int status = RunTool(args);
    if (status == 127)
        return args[0] + " not found in PATH (scripts/setup installs it)";
    return status == 0 ? std::string() : args[0] + " failed";
}

inline Bytes RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<uint8_t>(gen());
    return b;
}

inline void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `bytes` as the Intel HEX file folder/name placed at `address`, made by objcopy
// from a scratch binary in `work`: empty when it succeeded, else what went wrong.
inline std::string WriteModuleHex(const std::string& work, const std::string& folder, const std::string& name,
                                  const Bytes& bytes, uint32_t address)
{
    const std::string bin = work + "/" + name + ".bin";
    WriteFile(bin, bytes);
    char at[16];
    std::snprintf(at, sizeof at, "0x%X", address);
    const std::string error =
        ToolError({"objcopy", "-I", "binary", "-O", "ihex", "--change-addresses", at, bin, folder + "/" + name});
    if (error.empty()) {
        std::error_code ec;
        std::filesystem::remove(bin, ec);
    }
    return error;
}

// The records of a module file as a first-platform device must rebuild them: the text
// without its line ends.
inline std::string RecordsOf(const std::string& path)
{
    std::string text;
    for (uint8_t c : ReadFile(path))
        if (c != '\r' && c != '\n')
            text += static_cast<char>(c);
    return text;
}

// The value after " key=" in a reply of the simulator, up to the next space; empty when
// there is none.
inline std::string ReplyField(const std::string& reply, const std::string& key)
{
    const size_t at = reply.find(" " + key + "=");
    if (at == std::string::npos)
        return {};
    const size_t from = at + key.size() + 2;
    return reply.substr(from, reply.find(' ', from) - from);
}

// Closes every port record the library opened and ends the library.
inline void ClosePortsAndCleanup()
{
    {
        std::lock_guard<corva::RecursiveTimedMutex> lock(CV_InterfaceListMutex);
        for (auto& record : CV_InterfaceList)
            if (record->IsPort())
                Close_Serial(*record);
    }
    CV_Cleanup();
}

// Lower-case hex digits of `bytes`.
// The three module files of a newer-platform update as a firmware build leaves them, made
// by the tools: the text segment (one run placed 0x400 above the start of its space, 16-byte
// records with extended linear addresses), the primary application (two runs with a hole
// between them, long records) and the boot loader (from the first address of its space,
// shorter than one block). Sizes and seeds vary per test so the images differ.
struct ModuleFileShape {
    size_t primaryLow;       // bytes of the primary application's first run, at 0x28000
    size_t primaryHigh;      // bytes of its second run
    uint32_t primaryHighAt;  // address of the second run; the hole reads 0xFF
    uint32_t seed;           // seeds seed..seed+3 make the four runs
};

// Writes JpxTextSegment_5.hex, JpxPrimary_5.hex and JpxBootloader_5.hex into folder (scratch
// binaries into work) and returns the images they must decode to, in the device's module
// order 12, 13, 14; empty with error set when a tool failed.
inline std::vector<Bytes> MakeModuleFiles(const std::string& work, const std::string& folder,
                                          const ModuleFileShape& shape, std::string& error)
{
    const Bytes text = RandomBytes(6000, shape.seed);
    WriteFile(work + "/text.bin", text);
    error = ToolError({"objcopy", "-I", "binary", "-O", "ihex", "--change-addresses", "0x00000400",
                       work + "/text.bin", folder + "/JpxTextSegment_5.hex"});
    if (!error.empty()) return {};
    const Bytes low = RandomBytes(shape.primaryLow, shape.seed + 1);
    const Bytes high = RandomBytes(shape.primaryHigh, shape.seed + 2);
    WriteFile(work + "/low.bin", low);
    WriteFile(work + "/high.bin", high);
    char highAt[16];
    std::snprintf(highAt, sizeof highAt, "0x%x", static_cast<unsigned>(shape.primaryHighAt));
    error = ToolError({"srec_cat", work + "/low.bin", "-binary", "-offset", "0x28000", work + "/high.bin",
                       "-binary", "-offset", highAt, "-o", folder + "/JpxPrimary_5.hex", "-intel",
                       "-Output_Block_Size", "64"});
    if (!error.empty()) return {};
    Bytes primary = low;
    primary.resize(shape.primaryHighAt - 0x28000, 0xFF);
    primary.insert(primary.end(), high.begin(), high.end());
    const Bytes boot = RandomBytes(500, shape.seed + 3);
    WriteFile(work + "/boot.bin", boot);
    error = ToolError({"objcopy", "-I", "binary", "-O", "ihex", work + "/boot.bin", folder + "/JpxBootloader_5.hex"});
    if (!error.empty()) return {};
    return {text, primary, boot};
}

inline std::string Hex(const Bytes& bytes)
{
    std::string s;
    char buf[3];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        s += buf;
    }
    return s;
}

// The module bytes of the simulator's "update module" reply (its " hex=" field), in lower
// case; none when the reply has no such field.
inline std::optional<std::string> ModuleHex(const std::string& reply)
{
    const size_t hex = reply.find(" hex=");
    if (hex == std::string::npos)
        return std::nullopt;
    std::string got = reply.substr(hex + 5);
    for (char& ch : got)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return got;
}

// The number after " key=" in a status line of the simulator, or -1.
inline long StatusCount(const std::string& status, const std::string& key)
{
    const size_t at = status.find(" " + key + "=");
    return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + key.size() + 2, nullptr, 10);
}

inline std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string joined;
    for (const std::string& l : lines)
        joined += l + "\n";
    return joined;
}

// The steady clock plus an offset that a test or the bench moves forward, so that no run
// waits out a long time-out.
class ShiftedClock : public UpdateMachineClock {
public:
    uint64_t now() override { return corva::SteadyMilliseconds() + offset.load(); }
    std::atomic<uint64_t> offset{0};
};

// An update state machine for `device` as the production dialog sets one up in
// engineering mode: every module (flags 7) from `folder`, on `clock`; the log lines go to
// `log` when given. It is not started.
inline std::unique_ptr<CUpdateStateMachine_Trh> MakeMachine(const std::shared_ptr<CNetAppliance>& device,
                                                            UpdateMachineClock& clock, const std::string& folder,
                                                            std::vector<std::string>* log = nullptr)
{
    auto machine = std::make_unique<CUpdateStateMachine_Trh>(device);
    machine->SetClock(&clock);
    machine->Engineering = 1;
    machine->FirmwareFolder = folder;
    machine->ProgrammingFlags = 7;
    if (log)
        machine->LogCallback = [log](void*, const std::string& line) { log->push_back(line); };
    return machine;
}

// A state whose time-out is a minute or more (or the restart delay after completion).
inline bool LongWait(ClientProgState state)
{
    return state == CLIENT_PROG_STATE_SEND_READY || state == CLIENT_PROG_STATE_PERFORM_DOWNLOAD ||
           state == CLIENT_PROG_STATE_WAIT_MODULE || state == CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY;
}

// Steps `machine` every 10 ms with the receive pass in between, until it is final or
// `limit` is up. After each step `clock` moves on by `jumpMs(state)` (0: not at all): the
// caller says from events (the machine waiting out its own delay, the device saying it
// has fallen silent) how far, never from how long a pass took, so that a busy machine
// meets no time-out a quiet one would not.
template <class Jump>
void StepUntilFinal(CUpdateStateMachine& machine, ShiftedClock& clock, Jump jumpMs, std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    const auto deadline = Clock::now() + limit;
    while (!machine.IsFinal() && Clock::now() < deadline) {
        const auto next = Clock::now() + milliseconds(10);
        while (Clock::now() < next) {
            CV_PollInterfaces();
            CV_WaitForTraffic(2);
        }
        machine.Step();
        if (!machine.IsFinal())
            clock.offset += jumpMs(machine.GetState());
    }
}

// How far a step moves the clock while the machine waits out the delay after completion
// (the device restarting): the only wait of a healthy run that is the machine's own.
inline uint64_t RestartDelayJumpMs(ClientProgState state)
{
    return state == CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY ? 1000 : 0;
}

}  // namespace update_support
