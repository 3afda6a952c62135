#include "trawlmark/shell/regconfigtrawlmark.h"
#include "trawlmark/shell/trawlmarkapp.h"
#include "trawlmark_version.h"
#include "uikit/application.h"
#include "uikit/programstart.h"

#include <QApplication>

int main(int argc, char** argv)
{
    uikit::Application app(argc, argv);
    uikit::InitApplication(app, QV_PRODUCT_NAME, QV_PRODUCT_VERSION);

    // Faults of the settings (from the load on) are shown as boxes.
    uikit::InstallSettingsFaultBox("Trawlmark");
    // Loaded before start-up reads it; saved when main returns, after the shut-down
    // (also after SIGTERM, which ends the main window's loop normally).
    CRegConfigTrawlmark settings;
    CTrawlmarkApp theApp;
    return uikit::RunProgram(app, [&] { return theApp.Run(QApplication::arguments()); });
}
