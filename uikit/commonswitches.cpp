#include "uikit/commonswitches.h"

#include "corvalink/debuglog.h"
#include "corvalink/interfaces.h"

namespace uikit {

void CommonSwitches::ParseCommon(const CommandLine& commandLine)
{
    logging = commandLine.Has("-logging");
    if (const auto n = commandLine.NumberAfter("-loglevel"))
        logLevel = *n;
    logConsole = commandLine.Has("-logconsole");
    noMulticast = commandLine.Has("-nomulticast");
    noUnicast = commandLine.Has("-nounicast");
    if (const auto port = commandLine.TextAfter("-serial", ':')) {
        useSerialPort = true;
        serialPortName = *port;
    }
    randomPort = commandLine.Has("-randomport");
}

void CommonSwitches::ApplyCommon() const
{
    DebugLogLevel = logLevel;
    CV_UseSerialPort = useSerialPort;
    CV_SerialPortName = serialPortName;
    CV_EphemeralPorts = randomPort;
}

}  // namespace uikit
