// The switches both programs read from their command line in the same way: the debug
// log, the interfaces opened at start-up, the serial port and the random ports.
#pragma once

#include "uikit/commandline.h"

#include <string>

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

    // Reads these switches from `commandLine` (other tokens are left to the program).
    void ParseCommon(const CommandLine& commandLine);
    // Sets the library's switches from these: DebugLogLevel, CV_UseSerialPort,
    // CV_SerialPortName and CV_EphemeralPorts.
    void ApplyCommon() const;
};

}  // namespace uikit
