// Start-up pieces both programs share.
#pragma once

#include <QApplication>

namespace uikit {

// The application object of both programs (and of the widget tests): a QApplication that
// tells the act recorder (uikit/acted.h) which of the person's inputs is being handled, so
// that whatever a control does in answer to it counts as the person's act. On an X display
// its windows' images go through the display's connection, never through shared memory
// (application.cpp says why).
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Names the application (organisation "Quorvane"), registers its product name and
// version with the library, applies the common style and the termination signals.
void InitApplication(QApplication& app, const char* productName, const char* productVersion);

// Fusion style everywhere, so offscreen, Xvfb and a desktop render alike.
void ApplyCommonStyle(QApplication& app);

// SIGTERM, SIGINT and SIGHUP end the event loop normally, so a logout or Ctrl+C
// still runs the programs' orderly shut-down (settings saved, sockets closed).
void QuitOnTerminationSignals(QApplication& app);

}  // namespace uikit
