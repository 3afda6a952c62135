#include "uikit/programstart.h"

#include "corvalink/debuglog.h"
#include "corvalink/device_constants.h"
#include "corvalink/regconfig.h"
#include "corvalink/dispatcher.h"
#include "corvalink/interfaces.h"
#include "corvalink/platform/paths.h"
#include "corvalink/reception.h"
#include "corvalink/workers.h"
#include "uikit/messagebox.h"
#include "uikit/uiwait.h"

#include <QApplication>
#include <QFileInfo>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace uikit {
namespace {

// Faults told before the log was open (the settings load before start-up), written to the
// log when it opens.
std::vector<std::string>& EarlyFaults()
{
    static std::vector<std::string> faults;
    return faults;
}

std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

}  // namespace

int RunProgram(QApplication& app, const std::function<int()>& program)
{
    int code = 1;
    QTimer::singleShot(0, &app, [&] {
        code = program();
        QApplication::exit(code);
    });
    QApplication::exec();
    return code;
}

std::string LibraryInitFailureText(int code, const std::string& portSharingPrograms)
{
    std::string text;
    StringFormat(text, "Network interface initialization error %d.\n\n", code);
    if (code == -3) {
        text += "- May not have multiple instances of this application open at the same time.\n";
        text += "- May not have this application open when " + portSharingPrograms + " is open.";
    } else if (code == -1) {
        text += "No network interfaces are currently up.  Insure network interfaces are enabled and connected.";
    }
    return text;
}

ProgramStart::ProgramStart(ProgramProfile profile) : m_profile(std::move(profile)) {}

ProgramStart::~ProgramStart()
{
    Shutdown();
}

void ProgramStart::PrepareProgramFolder(std::string& programFolder, std::string& logFilePath)
{
    m_folderError.clear();
    programFolder = corva::ProgramDataFolder(m_profile.programName, &m_folderError);
    // Without the folder there is no log file: never fall back to a path of the root.
    logFilePath = programFolder.empty() ? std::string() : programFolder + "/" + m_profile.logFileName;
}

std::string LogFaultText(const std::string& error)
{
    return "The debug log file cannot be written: " + error +
           ".\n\nThe program goes on; log lines are lost until this is mended. Make sure the folder "
           "exists, is yours and is writable (mkdir -p, chmod u+w), and that its disk has free space.";
}

void ProgramStart::OpenDebugLog(const std::string& logFilePath, bool console)
{
    // A fault of the opening itself (the banner's lines included) is told right here.
    Debug_SetFaultHandler({});
    Debug_Init(logFilePath.c_str(), console ? kLogFlagsAll : kLogFlagsFile, m_profile.programName.c_str());
    if (!m_folderError.empty())
        Debug_Printf("cannot create the program folder: %s", m_folderError.c_str());
    for (const std::string& fault : EarlyFaults())
        Debug_Printf("%s", fault.c_str());
    EarlyFaults().clear();
    std::string error = Debug_FileError();
    if (!m_folderError.empty())
        error = m_folderError;
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", m_profile.programName.c_str(), error.c_str());
        MessageBox(nullptr, QString::fromStdString(LogFaultText(error)), QString::fromLatin1(kLogFaultTitle),
                   MB_ICONWARNING | MB_OK);
    }
    // A later failure (a full disk) is told once; the writer goes on.
    Debug_SetFaultHandler(LogFaultHandler(m_profile.programName));
}

std::function<void(const std::string&)> ProgramStart::LogFaultHandler(const std::string& programName)
{
    // It may come from any thread, in the middle of an apply: the box opens on the GUI
    // thread, never inside a wait that holds the input.
    return [name = programName](const std::string& fault) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), fault.c_str());
        PostOutsideWait([text = QString::fromStdString(LogFaultText(fault))] {
            MessageBox(nullptr, text, QString::fromLatin1(kLogFaultTitle), MB_ICONWARNING | MB_OK);
        });
    };
}

void ProgramStart::LoadSiteConstants()
{
    std::string error;
    const std::string path = corva::DeviceConstantsPath(&error);
    if (path.empty() || !QFileInfo::exists(QString::fromStdString(path)))
        return;  // no site values: the built-in ones hold
    if (corva::LoadDeviceConstants(path, &error)) {
        Debug_Printf("device constants read from %s", path.c_str());
        return;
    }
    corva::ResetDeviceConstants();
    Debug_Printf("device constants not used: %s", error.c_str());
    std::fprintf(stderr, "%s: %s\n", m_profile.programName.c_str(), error.c_str());
    MessageBox(nullptr,
               QString::fromStdString("The device constants file cannot be used: " + error +
                                      ".\n\nThe built-in values are used. Correct the file or remove it, then "
                                      "start the program again."),
               QString::fromLatin1(kConstantsFaultTitle), MB_ICONWARNING | MB_OK);
}

void ShowSettingsFault(const std::string& programName, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", programName.c_str(), OneLine(text).c_str());
    if (Debug_IsEnabled())
        Debug_Printf("%s", OneLine(text).c_str());
    else
        EarlyFaults().push_back(OneLine(text));
    MessageBox(nullptr, QString::fromStdString(text), QString::fromLatin1(kSettingsFaultTitle),
               MB_ICONWARNING | MB_OK);
}

void InstallSettingsFaultBox(const std::string& programName)
{
    CRegConfig::SetFaultHandler([programName](const std::string& text) { ShowSettingsFault(programName, text); });
}

int ProgramStart::StartLibrary(bool openUnicast, bool openMulticast)
{
    const int rc = CV_Init(openUnicast, openMulticast);
    if (rc >= 0)
        return rc;
    MessageBox(nullptr, QString::fromStdString(LibraryInitFailureText(rc, m_profile.portSharingPrograms)),
               QString::fromLatin1(kInitFailureTitle), MB_ICONERROR | MB_OK);
    Debug_Printf("CV_Init() failure, error = %d", rc);
    if (m_profile.cleanUpAfterFailedInit)
        CV_Cleanup();
    else
        m_shutDown = true;  // the process ends as it is: no thread runs, the exit closes the rest
    return rc;
}

void ProgramStart::EnableInterfacesForPolling()
{
    for (const auto& record : CV_InterfaceList) {
        CNetInterface& intf = *record;
        if (intf.up && !intf.down && !intf.defunct) {
            intf.enabled = true;
            intf.errorCount = 0;
        }
    }
}

std::function<void(const std::string&, const std::string&, uint32_t)> ProgramStart::NoticeCallback()
{
    // The reply thread only queues a notice; the box runs on the GUI thread, owned by no
    // window, and the reply thread goes on at once. A notice often answers the very write
    // a window is waiting on (a relay controller refusing a schedule): its box opens once
    // that wait is over, never inside it.
    return [](const std::string& text, const std::string& title, uint32_t flags) {
        PostOutsideWait([text = QString::fromLatin1(text.c_str()), title = QString::fromLatin1(title.c_str()), flags] {
            MessageBox(nullptr, text, title, flags);
        });
    };
}

void ProgramStart::StartReplyThread()
{
    if (m_replyThread.joinable() || m_shutDown)
        return;
    CV_SetNoticeCallback(NoticeCallback());
    m_replyThread = std::thread([] { Process_CV_Replies(); });
}

int ProgramStart::Shutdown()
{
    if (m_shutDown)
        return 0;
    m_shutDown = true;
    // Ends the reply thread and any discovery worker still running.
    CV_ExitEvent.Set();
    if (m_replyThread.joinable())
        m_replyThread.join();
    CV_SetNoticeCallback({});
    // Only now, with no thread left in a receive pass, are the interfaces closed.
    const int rc = CV_Cleanup();
    if (m_profile.closeLogAtShutdown) {
        Debug_SetFaultHandler({});
        Debug_Close();
    }
    return rc;
}

}  // namespace uikit

int Process_CV_Replies()
{
    Debug_Print(3, "Process_CV_Replies() entry");
    while (CV_ExitEvent.Wait(0) == corva::WaitResult::Timeout) {
        CV_PollInterfaces();
        // Sleeps until a datagram or frame waits, CV_ExitEvent is set or the interfaces
        // change: an idle program wakes for nothing.
        CV_WaitForTraffic(-1);
    }
    Debug_Print(3, "Process_CV_Replies() exit");
    return 0;
}
