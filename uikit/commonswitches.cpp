/*
 * Reads the shared switches from the split command line into plain fields, from which they are
 * later copied to the library's globals. Parsing also collects the complaints, but printing them
 * and setting the globals are separate steps that work on what the parse stored.
 */
#include "uikit/commonswitches.h"

#include "corvalink/debuglog.h"
#include "corvalink/interfaces.h"

#include <cstdio>

namespace uikit {

const std::vector<SwitchSpec>& CommonSwitches::CommonSpecs()
{
    // Each separator here has to agree with the one ParseCommon looks for, or Problems would judge
    // a token differently from the way it is read.
    static const std::vector<SwitchSpec> specs = {
        {"-logging"},   {"-loglevel", '=', true}, {"-logconsole"}, {"-nomulticast"},
        {"-nounicast"}, {"-serial", ':'},         {"-randomport"},
    };
    return specs;
}

void CommonSwitches::ParseCommon(const CommandLine& commandLine, const std::vector<SwitchSpec>& programSpecs)
{
    std::vector<SwitchSpec> specs = CommonSpecs();
    // Without the program's own switches in the list, Problems would report them as unknown.
    specs.insert(specs.end(), programSpecs.begin(), programSpecs.end());
    problems = commandLine.Problems(specs);
    logging = commandLine.Has("-logging");
    if (const auto n = commandLine.NumberAfter("-loglevel"))
        logLevel = *n;
    logConsole = commandLine.Has("-logconsole");
    noMulticast = commandLine.Has("-nomulticast");
    noUnicast = commandLine.Has("-nounicast");
    // "-serial:" with nothing after it still turns the port on, with an empty name.
    if (const auto port = commandLine.TextAfter("-serial", ':')) {
        useSerialPort = true;
        serialPortName = *port;
    }
    randomPort = commandLine.Has("-randomport");
}

void CommonSwitches::ReportProblems(const std::string& programName) const
{
    for (const std::string& line : problems) {
        std::fprintf(stderr, "%s: %s\n", programName.c_str(), line.c_str());
        // The line holds text the user typed, so it is passed as an argument and a percent sign in
        // it is not read as a format.
        Debug_Printf("%s", line.c_str());
    }
    std::fflush(stderr);
}

void CommonSwitches::ApplyCommon() const
{
    DebugLogLevel = logLevel;
    CV_UseSerialPort = useSerialPort;
    CV_SerialPortName = serialPortName;
    CV_EphemeralPorts = randomPort;
}

}  // namespace uikit
