/*
 * Turns the command line into a set of switches, formats them for the log and supplies the profile
 * that start-up runs with. Parse fills a local value, so the global Switches changes when start-up
 * assigns the result, and Apply must come after that.
 */
#include "flashwright/tzkupdateswitches.h"

#include "corvalink/debuglog.h"

TZKUpdateSwitches Switches;
std::string ProgramFolder;
std::string LogFilePath;

TZKUpdateSwitches TZKUpdateSwitches::Parse(const uikit::CommandLine& commandLine)
{
    TZKUpdateSwitches s;
    // A switch of this program's own stands twice: in this list and in a Has() line below.
    s.ParseCommon(commandLine, {{"-discover_slower"}, {"-engineering"}, {"-production"}, {"-database"}});
    s.discoverSlower = commandLine.Has("-discover_slower");
    s.engineering = commandLine.Has("-engineering");
    s.production = commandLine.Has("-production");
    s.database = commandLine.Has("-database");
    return s;
}

void TZKUpdateSwitches::Apply() const
{
    ApplyCommon();
}

std::string TZKUpdateSwitches::Describe() const
{
    std::string text;
    // The arguments are variadic, so their order and types must follow the format; a bool arrives
    // as an int.
    StringFormat(text,
                 "command line: logging=%d loglevel=%d logconsole=%d nomulticast=%d nounicast=%d "
                 "discover_slower=%d serial=%d port=\"%s\" randomport=%d engineering=%d production=%d database=%d",
                 logging, logLevel, logConsole, noMulticast, noUnicast, discoverSlower, useSerialPort,
                 serialPortName.c_str(), randomPort, engineering, production, database);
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
