#include "trawlmark_version.h"
#include "uikit/application.h"

#include <QApplication>
#include <QDialog>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationName(QStringLiteral(QV_PRODUCT_NAME));
    QApplication::setApplicationVersion(QStringLiteral(QV_PRODUCT_VERSION));
    uikit::ApplyCommonStyle(app);
    uikit::QuitOnTerminationSignals(app);

    QDialog mainWindow;
    mainWindow.setWindowTitle(QStringLiteral(QV_PRODUCT_NAME));
    mainWindow.resize(800, 500);
    QObject::connect(&mainWindow, &QDialog::finished, &app, &QApplication::quit);
    mainWindow.show();
    return app.exec();
}
