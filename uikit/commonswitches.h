// The switches both programs read from their command line in the same way: the debug
// log, the interfaces opened at start-up, the serial port and the random ports.
#pragma once

#include "uikit/commandline.h"

#include <string>
#include <vector>

namespace uikit {

// Values without their '=' or ':' keep their defaults.
struct CommonSwitches {
    bool logging = false;         // -logging
    int logLevel = 0;             // -loglevel=N
    bool logConsole = false;      // -logconsole (only with -logging)
    bool noMulticast = false;     // -nomulticast
    bool noUnicast = false;       // -nounicast
    bool useSerialPort = false;   // -serial:PORT
    std::string serialPortName;
    bool randomPort = false;      // -randomport

    // What the command line held that the program cannot use, one line each (see
    // CommandLine::Problems).
    std::vector<std::string> problems;

    // The switches every program reads.
    static const std::vector<SwitchSpec>& CommonSpecs();

    // Reads these switches from `commandLine` (other tokens are left to the program) and
    // fills `problems`, knowing the program's own switches `programSpecs` too.
    void ParseCommon(const CommandLine& commandLine, const std::vector<SwitchSpec>& programSpecs);
    // Writes each problem as one line on standard error ("<program>: <line>") and to the
    // debug log (when it is open).
    void ReportProblems(const std::string& programName) const;
    // Sets the library's switches from these: DebugLogLevel, CV_UseSerialPort,
    // CV_SerialPortName and CV_EphemeralPorts.
    void ApplyCommon() const;
};

}  // namespace uikit
