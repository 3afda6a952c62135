/*
 * Shows an empty dialog as the main window and runs the event loop until it finishes.
 */
#include "flashwright_version.h"
#include "uikit/application.h"

#include <QApplication>
#include <QDialog>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    uikit::InitApplication(app, QV_PRODUCT_NAME, QV_PRODUCT_VERSION);

    QDialog mainWindow;
    mainWindow.setWindowTitle(QStringLiteral(QV_PRODUCT_NAME));
    mainWindow.resize(800, 500);
    // Escape rejects a QDialog, which emits finished, so that key ends the program too.
    QObject::connect(&mainWindow, &QDialog::finished, &app, &QApplication::quit);
    mainWindow.show();
    return app.exec();
}
