// The configuration program's application: start-up around the communication library and
// the main window, and the shut-down. Its switches are in trawlmarkswitches.h.
#pragma once

#include "trawlmark/shell/trawlmarkswitches.h"
#include "uikit/programstart.h"

#include <QStringList>

class CTrawlmarkApp {
public:
    CTrawlmarkApp();
    ~CTrawlmarkApp();
    CTrawlmarkApp(const CTrawlmarkApp&) = delete;
    CTrawlmarkApp& operator=(const CTrawlmarkApp&) = delete;

    // Start-up: the program's folder and log path, the command line (`arguments` with the
    // program first), the debug log, the library, the interfaces, the reply thread, and
    // then the main window, modally. False when start-up failed (its message shown).
    bool InitInstance(const QStringList& arguments);
    // Shut-down: ends the reply thread and then cleans the library up; harmless after a
    // failed or partial start-up. Returns the process's exit code.
    int ExitInstance();

    // InitInstance and ExitInstance: 0 after a normal run, 1 when start-up failed.
    int Run(const QStringList& arguments);

private:
    uikit::ProgramStart m_start;
};

// Puts the program's device dialogs in place (configuration, status, NTP clocks and
// servers), so that a click on a device opens the dialog of its kind.
void InstallTrawlmarkDeviceDialogs();
