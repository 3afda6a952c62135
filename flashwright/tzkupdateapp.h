// The update program's application: start-up around the communication library and the
// production dialog, and the shut-down. Its switches are in tzkupdateswitches.h.
#pragma once

#include "flashwright/tzkupdateswitches.h"
#include "uikit/programstart.h"

#include <QStringList>

class CTZKUpdateApp {
public:
    CTZKUpdateApp();
    ~CTZKUpdateApp();
    CTZKUpdateApp(const CTZKUpdateApp&) = delete;
    CTZKUpdateApp& operator=(const CTZKUpdateApp&) = delete;

    // Start-up (the program's folder and log path, the command line with the program's
    // name first, the log, the library, the interfaces, the reply thread), the production
    // dialog, modally, then the shut-down: the reply thread joined, the device list,
    // adapter table and interfaces released, the log closed. Returns the process's exit
    // code: 0, or 1 when start-up failed (its message shown; the process then ends
    // without further clean-up).
    int InitInstance(const QStringList& arguments);

private:
    uikit::ProgramStart m_start;
};
