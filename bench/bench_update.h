// What the update benches share: their command-line lists, the simulator's commands with
// the refusals reported, the scratch folder and the library's start-up.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "corvalink/interfaces.h"
#include "devsim_client.h"

namespace bench_update {

// "7,11,23" as numbers.
inline std::vector<double> ParseList(const char* text)
{
    std::vector<double> values;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        values.push_back(std::atof(item.c_str()));
    return values;
}

// Sends `line` to the simulator, the reply to `reply` when given; a refusal is reported
// on stderr under `program`, the line and the reply cut to `lineMax` and `replyMax`
// characters.
inline bool Command(devsim::Client& sim, const char* program, const std::string& line, std::string* reply,
                    size_t lineMax = std::string::npos, size_t replyMax = std::string::npos)
{
    const std::string r = sim.Command(line);
    if (reply)
        *reply = r;
    if (!devsim::Client::IsOk(r)) {
        std::fprintf(stderr, "%s: %s: %s\n", program, line.substr(0, lineMax).c_str(), r.substr(0, replyMax).c_str());
        return false;
    }
    return true;
}

// A new scratch folder from `pattern` (ending in XXXXXX); empty, reported, when none
// could be made.
inline std::string MakeFolder(const char* program, const char* pattern)
{
    std::string path = pattern;
    if (!::mkdtemp(path.data())) {
        std::perror((std::string(program) + ": mkdtemp").c_str());
        return {};
    }
    return path;
}

// Starts the library on the test network's interfaces with fixed ports, as the program
// does; false, reported, when it fails.
inline bool StartLibrary(const char* program)
{
    CV_EphemeralPorts = false;
    CV_UseSerialPort = false;
    if (CV_Init(true, true) != 0) {
        std::fprintf(stderr, "%s: library start-up failed\n", program);
        return false;
    }
    return true;
}

}  // namespace bench_update
