// The update program's switches and its command line.
#pragma once

#include "uikit/commonswitches.h"
#include "uikit/programstart.h"

#include <string>

// What the command line asks for: the switches both programs share and this program's
// own. Values without their '=' or ':' keep their defaults.
struct TZKUpdateSwitches : uikit::CommonSwitches {
    bool discoverSlower = false;  // -discover_slower: the device search lasts twice as long
    bool engineering = false;     // -engineering: no production database
    bool production = false;      // -production
    bool database = false;        // -database: the database settings dialog opens first

    static TZKUpdateSwitches Parse(const uikit::CommandLine& commandLine);
    // Sets the library's switches (DebugLogLevel, CV_UseSerialPort, CV_SerialPortName,
    // CV_EphemeralPorts) from these.
    void Apply() const;
    // One line for the debug log.
    std::string Describe() const;
};

// The switches of this run, set by start-up before any other thread runs and read
// without a lock afterwards (the production dialog reads logging, the slower search,
// engineering and production mode).
extern TZKUpdateSwitches Switches;
// The program's folder and the debug log's file in it.
extern std::string ProgramFolder;
extern std::string LogFilePath;

// The start-up and shut-down that differ from the configuration program's: the folder
// and log names, the -3 hint, no clean-up after a failed library start, the log closed
// at shut-down.
uikit::ProgramProfile TZKUpdateProfile();
