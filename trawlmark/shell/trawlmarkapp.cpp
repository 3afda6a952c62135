/*
 * Takes the program from start-up through its main window to shut-down. Run calls InitInstance,
 * which does not return until the modal main window has closed, and then ExitInstance; both work
 * on the same m_start.
 */
#include "trawlmark/shell/trawlmarkapp.h"

#include "corvalink/debuglog.h"
#include "corvalink/interfaces.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/displays/ntpdigclkdlg.h"
#include "trawlmark/displays/ntpserverdlg.h"
#include "trawlmark/shell/trawlmarkdlg.h"
#include "trawlmark/status/statuspages.h"
#include "uikit/dialog.h"

CTrawlmarkApp::CTrawlmarkApp() : m_start(TrawlmarkProfile()) {}

void InstallTrawlmarkDeviceDialogs()
{
    clockconfig::InstallConfigurationDialogs();
    InstallStatusPages();
    displays::InstallNtpClockDialog();
    displays::InstallNtpServerDialog();
}

CTrawlmarkApp::~CTrawlmarkApp() = default;

bool CTrawlmarkApp::InitInstance(const QStringList& arguments)
{
    // CV_ExitEvent exists from the start (manual reset, not set). The platform needs no
    // socket start-up of its own.
    m_start.PrepareProgramFolder(AppDataFolder, LogFilePath);

    // Set before the switches are applied, since a reset after them would undo any level they
    // choose.
    DebugLogLevel = 0;
    const TrawlmarkSwitches switches = TrawlmarkSwitches::Parse(uikit::CommandLine::FromArguments(arguments));
    switches.Apply();

    if (switches.logging) {
        m_start.OpenDebugLog(LogFilePath, switches.logConsole);
        Debug_Printf("%s", switches.Describe().c_str());
    }
    switches.ReportProblems(m_start.Profile().programName);
    m_start.LoadSiteConstants();

    if (m_start.StartLibrary(!NoUnicast, !NoMulticast) < 0)
        return false;
    uikit::ProgramStart::EnableInterfacesForPolling();
    m_start.StartReplyThread();

    // The dialogs must be in place before the main window opens, because a click on a device there
    // relies on them.
    InstallTrawlmarkDeviceDialogs();
    {
        // The inner scope destroys the window, whose destructor joins the discovery workers,
        // before ExitInstance shuts the library down.
        CTrawlmarkDlg dlg;
        uikit::RunModal(dlg);
    }
    return true;
}

int CTrawlmarkApp::ExitInstance()
{
    m_start.Shutdown();
    return 0;
}

int CTrawlmarkApp::Run(const QStringList& arguments)
{
    const bool started = InitInstance(arguments);
    // Runs after a failed start too, so whatever was already started is ended.
    const int code = ExitInstance();
    return started ? code : 1;
}
