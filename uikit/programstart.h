// Start-up and shut-down steps that both programs take around the communication library:
// the program folder and log path, the debug log, the library's start with its failure
// message, the interfaces enabled for polling, the reply thread and the orderly shut-down.
//
// Each program runs the steps in its own order from its application object and says
// through ProgramProfile where it differs:
//
//   ProgramStart start(profile);
//   start.PrepareProgramFolder(AppDataFolder, LogFilePath);
//   ... parse the command line ...
//   if (logging) start.OpenDebugLog(LogFilePath, logConsole);
//   if (start.StartLibrary(!NoUnicast, !NoMulticast) < 0) return failure;
//   ProgramStart::EnableInterfacesForPolling();
//   start.StartReplyThread();
//   ... run the main window ...
//   start.Shutdown();        // also run by the destructor
//
// These steps live in the dialog layer rather than in the library because a failed start
// is shown in a message box and the library's notices are queued to the GUI thread; the
// library itself shows nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class QApplication;

namespace uikit {

// Runs `program` (start-up, the modal main window, shut-down) from inside the
// application's event loop and returns its result as the exit code. Inside that loop the
// termination signals' quit (see QuitOnTerminationSignals) reaches the modal main window:
// it is closed as by its close box, `program` goes on with its orderly shut-down and
// returns normally.
int RunProgram(QApplication& app, const std::function<int()>& program);

// What differs between the programs.
struct ProgramProfile {
    // The debug log's program name and the name of the program's folder below the
    // user's application-data folder ("Trawlmark", "Flashwright").
    std::string programName;
    // The debug log's file name inside the program's folder.
    std::string logFileName;
    // The program(s) that hold the library's fixed ports too, named in the second hint
    // line of the -3 message ("- May not have this application open when %s is open.").
    std::string portSharingPrograms;
    // After a failed CV_Init: clean the library up at once, and again at shut-down (true),
    // or leave everything to the process's end, Shutdown then doing nothing (false).
    bool cleanUpAfterFailedInit = true;
    // At shut-down, after the library's clean-up: close the debug log.
    bool closeLogAtShutdown = false;
};

// Debug_Init's flags: file with time stamp, identity and banner; every flag (file and
// console) with -logconsole.
constexpr unsigned kLogFlagsFile = 0x47;
constexpr unsigned kLogFlagsAll = 0xFFFFFFFFu;

// The text of the start-up failure box for a negative CV_Init result: the code line, and
// for -3 (the fixed ports are held) and -1 (no interface is up) the hint lines.
std::string LibraryInitFailureText(int code, const std::string& portSharingPrograms);

// The title of every start-up failure box.
inline constexpr const char kInitFailureTitle[] = "Initialization Failure";
// The titles of the boxes about the log file, the settings and the device constants file.
inline constexpr const char kLogFaultTitle[] = "Debug Log";
inline constexpr const char kSettingsFaultTitle[] = "Settings";
inline constexpr const char kConstantsFaultTitle[] = "Device Constants";

// The text of the box shown when the log file cannot be opened or written.
std::string LogFaultText(const std::string& error);

// Shows a fault of the settings (see CRegConfig::SetFaultHandler): one line on standard
// error, one in the log and a warning box.
void ShowSettingsFault(const std::string& programName, const std::string& text);
// Makes ShowSettingsFault the settings' fault handler. Called before the settings
// object is built, so that faults of its load are shown too.
void InstallSettingsFaultBox(const std::string& programName);

class ProgramStart {
public:
    explicit ProgramStart(ProgramProfile profile);
    // Shuts down when that has not happened yet.
    ~ProgramStart();
    ProgramStart(const ProgramStart&) = delete;
    ProgramStart& operator=(const ProgramStart&) = delete;

    const ProgramProfile& Profile() const { return m_profile; }

    // The program's folder (created with any missing parents) and the log file's path in
    // it. When the folder cannot be made both stay empty (the log then has no file), and
    // the reason is written to the log once it is open.
    void PrepareProgramFolder(std::string& programFolder, std::string& logFilePath);

    // Opens the debug log on `logFilePath` with kLogFlagsFile, or kLogFlagsAll with
    // `console`. When the program folder or the file cannot be made, says so (standard
    // error and a box) and goes on without the file; a later write failure (a full disk)
    // is told once the same way, from the GUI thread.
    void OpenDebugLog(const std::string& logFilePath, bool console);

    // Reads the site's device constants file (corva::DeviceConstantsPath) when there is
    // one. A file that cannot be used is told (standard error, log, box) and the built-in
    // values stay.
    void LoadSiteConstants();

    // CV_Init(openUnicast, openMulticast). On a negative result: shows the failure box
    // (LibraryInitFailureText, kInitFailureTitle, error icon), logs "CV_Init() failure,
    // error = %d", cleans up when the profile says so, and returns the result.
    int StartLibrary(bool openUnicast, bool openMulticast);

    // Marks every interface that is up and not down or lost as enabled for polling, with
    // its error count 0. Runs before the reply thread exists, so without the list's mutex.
    static void EnableInterfacesForPolling();

    // The debug log's fault handler that OpenDebugLog installs once the log is open: from
    // any thread it tells the fault on standard error and queues its box to the GUI thread,
    // shown once no wait holds the input, and returns at once.
    static std::function<void(const std::string& fault)> LogFaultHandler(const std::string& programName);

    // The library's notice callback that StartReplyThread installs: from any thread it
    // queues the notice to the GUI thread, where it is shown as a message box with the
    // notice's title and flags once no wait holds the input, and returns at once.
    static std::function<void(const std::string& text, const std::string& title, uint32_t flags)> NoticeCallback();

    // Installs the library's notice callback (notices are shown on the GUI thread as
    // message boxes; the reply thread does not wait for them) and starts the reply thread.
    void StartReplyThread();
    bool ReplyThreadStarted() const { return m_replyThread.joinable(); }

    // Sets CV_ExitEvent, waits for the reply thread, removes the notice callback, runs the
    // library's clean-up and, when the profile says so, closes the debug log. Runs once;
    // later calls do nothing. Returns CV_Cleanup's result.
    int Shutdown();

private:
    ProgramProfile m_profile;
    std::string m_folderError;
    std::thread m_replyThread;
    bool m_shutDown = false;
};

}  // namespace uikit

// The reply thread: takes every packet as it arrives (through the library's receive pass)
// until CV_ExitEvent is set. Between passes it sleeps until traffic arrives, the exit
// event is set or the interfaces change, so it neither spins, nor wakes when idle, nor
// leaves a reply waiting. Returns 0.
int Process_CV_Replies();
