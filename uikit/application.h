// Start-up pieces both programs share.
#pragma once

class QApplication;

namespace uikit {

// Names the application (organisation "Quorvane"), registers its product name and
// version with the library, applies the common style and the termination signals.
void InitApplication(QApplication& app, const char* productName, const char* productVersion);

// Fusion style everywhere, so offscreen, Xvfb and a desktop render alike.
void ApplyCommonStyle(QApplication& app);

// SIGTERM, SIGINT and SIGHUP end the event loop normally, so a logout or Ctrl+C
// still runs the programs' orderly shut-down (settings saved, sockets closed).
void QuitOnTerminationSignals(QApplication& app);

}  // namespace uikit
