#include "trawlmark/shell/trawlmarkswitches.h"

#include "corvalink/debuglog.h"
#include "corvalink/interfaces.h"

std::string AppDataFolder;
std::string LogFilePath;
int AutoExpandLevel = 0;
bool ProductionMode = false;
bool NoMulticast = false;
bool NoUnicast = false;
bool NoBroadcast = false;

TrawlmarkSwitches TrawlmarkSwitches::Parse(const uikit::CommandLine& commandLine)
{
    TrawlmarkSwitches s;
    if (const auto n = commandLine.NumberAfter("-autoexpand"))
        s.autoExpandLevel = *n;
    if (const auto port = commandLine.TextAfter("-serial", ':')) {
        s.useSerialPort = true;
        s.serialPortName = *port;
    }
    s.production = commandLine.Has("-production");
    s.logging = commandLine.Has("-logging");
    if (const auto n = commandLine.NumberAfter("-loglevel"))
        s.logLevel = *n;
    s.logConsole = commandLine.Has("-logconsole");
    s.noMulticast = commandLine.Has("-nomulticast");
    s.noUnicast = commandLine.Has("-nounicast");
    s.noBroadcast = commandLine.Has("-nobroadcast");
    s.randomPort = commandLine.Has("-randomport");
    return s;
}

void TrawlmarkSwitches::Apply() const
{
    AutoExpandLevel = autoExpandLevel;
    CV_UseSerialPort = useSerialPort;
    CV_SerialPortName = serialPortName;
    ProductionMode = production;
    DebugLogLevel = logLevel;
    NoMulticast = noMulticast;
    NoUnicast = noUnicast;
    NoBroadcast = noBroadcast;
    CV_EphemeralPorts = randomPort;
}

std::string TrawlmarkSwitches::Describe() const
{
    std::string text;
    StringFormat(text,
                 "command line: autoexpand=%d serial=%d port=\"%s\" production=%d logging=%d loglevel=%d "
                 "logconsole=%d nomulticast=%d nounicast=%d nobroadcast=%d randomport=%d",
                 autoExpandLevel, useSerialPort, serialPortName.c_str(), production, logging, logLevel, logConsole,
                 noMulticast, noUnicast, noBroadcast, randomPort);
    return text;
}

uikit::ProgramProfile TrawlmarkProfile()
{
    uikit::ProgramProfile p;
    p.programName = "Trawlmark";
    p.logFileName = "trawlmark.log";
    p.portSharingPrograms = "Flashwright or QV-OJN Zizar Udevuvu";
    p.cleanUpAfterFailedInit = true;
    p.closeLogAtShutdown = false;  // process exit closes it
    return p;
}
