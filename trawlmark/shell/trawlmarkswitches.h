// The configuration program's process-wide switches and its command line.
#pragma once

#include "uikit/commonswitches.h"
#include "uikit/programstart.h"

#include <string>

// Process-wide switches, set by start-up before any other thread runs and read without a
// lock afterwards (with the library's DebugLogLevel, CV_UseSerialPort, CV_SerialPortName
// and CV_EphemeralPorts).
extern std::string AppDataFolder;  // the program's folder: list files, custom colours
extern std::string LogFilePath;    // the debug log's file
extern int AutoExpandLevel;        // -autoexpand=N
extern bool ProductionMode;        // -production
extern bool NoMulticast;           // -nomulticast
extern bool NoUnicast;             // -nounicast
extern bool NoBroadcast;           // -nobroadcast

// What the command line asks for: the switches both programs share and this program's
// own. Values without their '=' or ':' keep their defaults.
struct TrawlmarkSwitches : uikit::CommonSwitches {
    int autoExpandLevel = 0;        // -autoexpand=N
    bool production = false;        // -production
    bool noBroadcast = false;       // -nobroadcast

    static TrawlmarkSwitches Parse(const uikit::CommandLine& commandLine);
    // Sets the process-wide switches (and the library's) from these.
    void Apply() const;
    // One line for the debug log.
    std::string Describe() const;
};

// The start-up and shut-down that differ from the update program's: the folder and log
// names, the -3 hint, a clean-up right after a failed library start, the log left open.
uikit::ProgramProfile TrawlmarkProfile();
