/*
 * Turns the command line into a plain object and, as a separate step, copies it into process-wide
 * variables. The variables defined here take the parsed values when Apply runs, so code that reads
 * them earlier sees the defaults. Describe prints the object, not the variables, and
 * TrawlmarkProfile returns fixed settings that depend on neither.
 */
#include "trawlmark/shell/trawlmarkswitches.h"

#include "corvalink/debuglog.h"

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
    s.ParseCommon(commandLine, {{"-autoexpand", '=', true}, {"-production"}, {"-nobroadcast"}});
    // Without a number, autoExpandLevel keeps its default of 0. No range is checked here.
    if (const auto n = commandLine.NumberAfter("-autoexpand"))
        s.autoExpandLevel = *n;
    s.production = commandLine.Has("-production");
    s.noBroadcast = commandLine.Has("-nobroadcast");
    return s;
}

void TrawlmarkSwitches::Apply() const
{
    ApplyCommon();
    AutoExpandLevel = autoExpandLevel;
    ProductionMode = production;
    NoMulticast = noMulticast;
    NoUnicast = noUnicast;
    NoBroadcast = noBroadcast;
}

std::string TrawlmarkSwitches::Describe() const
{
    std::string text;
    // The arguments must follow the order of the format's fields, since a mismatch would print
    // values under the wrong names.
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
