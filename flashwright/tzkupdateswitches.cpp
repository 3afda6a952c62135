#include "flashwright/tzkupdateswitches.h"

#include "corvalink/debuglog.h"
#include "corvalink/interfaces.h"

TZKUpdateSwitches Switches;
std::string ProgramFolder;
std::string LogFilePath;

TZKUpdateSwitches TZKUpdateSwitches::Parse(const uikit::CommandLine& commandLine)
{
    TZKUpdateSwitches s;
    s.logging = commandLine.Has("-logging");
    if (const auto n = commandLine.NumberAfter("-loglevel"))
        s.logLevel = *n;
    s.logConsole = commandLine.Has("-logconsole");
    s.noMulticast = commandLine.Has("-nomulticast");
    s.noUnicast = commandLine.Has("-nounicast");
    s.discoverSlower = commandLine.Has("-discover_slower");
    if (const auto port = commandLine.TextAfter("-serial", ':')) {
        s.useSerialPort = true;
        s.serialPortName = *port;
    }
    s.randomPort = commandLine.Has("-randomport");
    s.engineering = commandLine.Has("-engineering");
    s.production = commandLine.Has("-production");
    return s;
}

void TZKUpdateSwitches::Apply() const
{
    DebugLogLevel = logLevel;
    CV_UseSerialPort = useSerialPort;
    CV_SerialPortName = serialPortName;
    CV_EphemeralPorts = randomPort;
}

std::string TZKUpdateSwitches::Describe() const
{
    std::string text;
    StringFormat(text,
                 "command line: logging=%d loglevel=%d logconsole=%d nomulticast=%d nounicast=%d "
                 "discover_slower=%d serial=%d port=\"%s\" randomport=%d engineering=%d production=%d",
                 logging, logLevel, logConsole, noMulticast, noUnicast, discoverSlower, useSerialPort,
                 serialPortName.c_str(), randomPort, engineering, production);
    return text;
}

uikit::ProgramProfile TZKUpdateProfile()
{
    uikit::ProgramProfile p;
    p.programName = "Flashwright";
    p.logFileName = "tzkupdate.log";
    p.portSharingPrograms = "Flashwright";
    p.cleanUpAfterFailedInit = false;
    p.closeLogAtShutdown = true;
    return p;
}
