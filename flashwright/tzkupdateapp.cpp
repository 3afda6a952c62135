#include "flashwright/tzkupdateapp.h"

#include "corvalink/debuglog.h"
#include "corvalink/interfaces.h"
#include "corvalink/version.h"
#include "flashwright/databasesettingsdlg.h"
#include "flashwright/productiondlg.h"
#include "flashwright/regconfigtzkupdate.h"
#include "uikit/dialog.h"

#include <memory>

CTZKUpdateApp::CTZKUpdateApp() : m_start(TZKUpdateProfile()) {}

CTZKUpdateApp::~CTZKUpdateApp() = default;

int CTZKUpdateApp::InitInstance(const QStringList& arguments)
{
    // CV_ExitEvent exists from the start (manual reset, not set).
    m_start.PrepareProgramFolder(ProgramFolder, LogFilePath);

    DebugLogLevel = 0;
    Switches = TZKUpdateSwitches::Parse(uikit::CommandLine::FromArguments(arguments));
    Switches.Apply();

    if (Switches.logging) {
        m_start.OpenDebugLog(LogFilePath, Switches.logConsole);
        std::string name, version;
        GetProductVersionInfo(name, version);
        Debug_Printf("software version %s", version.c_str());
        Debug_Printf("%s", Switches.Describe().c_str());
    }
    Switches.ReportProblems(m_start.Profile().programName);
    m_start.LoadSiteConstants();

    if (m_start.StartLibrary(!Switches.noUnicast, !Switches.noMulticast) < 0)
        return 1;
    uikit::ProgramStart::EnableInterfacesForPolling();
    m_start.StartReplyThread();

    // -database: the installer sets where the production database is before the
    // production dialog connects to it (Cancel keeps the stored settings).
    if (Switches.database) {
        if (CRegConfigTZKUpdate* settings = CRegConfigTZKUpdate::Instance()) {
            CDatabaseSettingsDlg database(nullptr, *settings);
            uikit::RunModal(database);
        }
    }

    // The dialog outlives the shut-down: it is destroyed last, as it closes the database
    // connection and deletes its update machine.
    auto dlg = std::make_unique<CTZKUpdateProductionDlg>();
    uikit::RunModal(*dlg);
    m_start.Shutdown();
    dlg.reset();
    return 0;
}
