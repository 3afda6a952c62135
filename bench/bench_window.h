// What the benches of the configuration program's main window share: the program's
// settings and folders in a private home, Qt offscreen unless the caller chose a platform.
#pragma once

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include "corvalink/version.h"
#include "trawlmark/shell/regconfigtrawlmark.h"
#include "trawlmark/shell/trawlmarkswitches.h"
#include "uikit/application.h"

namespace bench_window {

// Lives for the whole bench: the private home, the application and the settings.
class Program {
public:
    Program(int& argc, char** argv)
    {
        ::setenv("XDG_CONFIG_HOME", home_.path().toLocal8Bit().constData(), 1);
        ::setenv("XDG_DATA_HOME", home_.path().toLocal8Bit().constData(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app_ = std::make_unique<uikit::Application>(argc, argv);
        uikit::ApplyCommonStyle(*app_);
        SetProductVersionInfo("Trawlmark", "bench");
        AppDataFolder = home_.path().toStdString();
        settings_ = std::make_unique<CRegConfigTrawlmark>();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

private:
    QTemporaryDir home_;
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<CRegConfigTrawlmark> settings_;
};

}  // namespace bench_window
