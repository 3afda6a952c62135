// The update state machine base: what both platforms' update sequences share.
//
// The production dialog creates one machine per run for the device it located, fills the
// settings below, starts the run with SetState(CLIENT_PROG_STATE_START_DEVICE) and calls
// Step() every 10 ms from a timer on the user-interface thread until the state is
// final. The machine never blocks: the device's requests and status reports reach it
// only through events that the reply thread signals, and every test of them is a
// zero-time wait.
//
// Time: every time-out and resend period is measured on the machine's clock (an
// UpdateMachineClock, milliseconds on a steady clock). The real clock is the default;
// tests install a fake one so that a 900-second time-out takes no time.
//
// Time rules of every waiting state:
//   - a time-out of T ms has passed when step time minus state-entry time exceeds T;
//   - a state that repeats its message sends when step time minus last-send time
//     exceeds the period, and a last-send time of 0 (set on entering the state) makes
//     the first step send at once;
//   - a transition into a waiting state takes the state-entry time from the clock
//     after any work it did, so that slow work never eats the next state's time-out.
//
// Threads: all operations run on the user-interface thread. The reply thread only
// signals events (the machine's own, registered in the device's waiter queues) and
// writes the device fields the sequences read, under the device object's mutex; the
// machine copies those fields under the same mutex and releases it before it sends.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvalink/bytefields.h"
#include "corvalink/replywaiters.h"

class DownloadOptions;
class ProvisioningRecord;

class CNetAppliance;

// ---------------------------------------------------------------------------------
// Programming states and errors

using ClientProgState = int32_t;
enum : ClientProgState {
    CLIENT_PROG_STATE_IDLE = 0,
    CLIENT_PROG_STATE_WAIT_START = 1,
    CLIENT_PROG_STATE_FAILURE = 2,
    CLIENT_PROG_STATE_COMPLETED = 3,
    CLIENT_PROG_STATE_DELETE = 4,
    CLIENT_PROG_STATE_START_DEVICE = 5,
    CLIENT_PROG_STATE_TEST_PASSWORD = 6,
    CLIENT_PROG_STATE_VERIFY_PASSWORD = 7,
    CLIENT_PROG_STATE_WAIT_DL_ANNOUNCE = 8,
    CLIENT_PROG_STATE_WAIT_CONFIG = 9,
    CLIENT_PROG_STATE_START_UPDATE = 10,
    CLIENT_PROG_STATE_SEND_PENDING = 11,
    CLIENT_PROG_STATE_SEND_CONFIGURATION = 12,
    CLIENT_PROG_STATE_SEND_OPTIONS = 13,
    CLIENT_PROG_STATE_WAIT_MODULE = 14,
    CLIENT_PROG_STATE_INIT_MODULE = 15,
    CLIENT_PROG_STATE_SEND_READY = 16,
    CLIENT_PROG_STATE_PERFORM_DOWNLOAD = 17,
    CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY = 18,
    CLIENT_PROG_STATE_VERIFY_DEVICE = 19,
    CLIENT_PROG_STATE_DO_TARNHOLM_AUTH = 20,
    CLIENT_PROG_STATE_WAIT_TARNHOLM_AUTH = 21,
};

using PrgError = int32_t;
enum : PrgError {
    PRG_ERR_SUCCESS = 0,
    PRG_ERR_PASSWORD_FAILURE = 1,
    PRG_ERR_SECURITY_FAILURE = 2,
    PRG_ERR_NO_ANNOUNCE = 3,
    PRG_ERR_NO_CFG_MSG = 4,
    PRG_ERR_NO_OPTS_MSG = 5,
    PRG_ERR_NO_START_MSG = 6,
    PRG_ERR_NO_FW_FILE = 7,
    PRG_ERR_NO_DL = 8,
    PRG_ERR_BLOCK_FAILURE = 9,
    PRG_ERR_SEQUENCE_FAILURE = 10,
    PRG_ERR_NO_VERIFICATION = 11,
    PRG_ERR_USER_ABORT = 12,
    PRG_ERR_BAD_MAC_ADDR = 13,
    PRG_ERR_BAD_SERIAL_NUM = 14,
    PRG_ERR_MAC_SERIAL_ALLOC = 15,
    PRG_ERR_IO_ERROR = 16,
    PRG_ERR_CRC_BLOCK = 17,
    PRG_ERR_CRC_IMAGE = 18,
    PRG_ERR_HEX_CHECKSUM = 19,
    PRG_ERR_INVALID_CFG = 20,
    PRG_ERR_INVALID_BINARY = 21,
    PRG_ERR_UNSUPPORTED_FIRMWARE = 22,
    PRG_ERR_UNKNOWN = 23,
};

// The four tables, built once (on first use) as ordered maps from the code to the text.
// Symbolic names go to the debug log; display texts are what the production dialog shows.
// The state display table has no entry for CLIENT_PROG_STATE_WAIT_MODULE.
const std::map<ClientProgState, std::string>& ClientProgStateSymbols();
const std::map<ClientProgState, std::string>& ClientProgStateTexts();
const std::map<PrgError, std::string>& PrgErrorSymbols();
const std::map<PrgError, std::string>& PrgErrorTexts();

// Lookups: the text, or the empty text for a code without an entry.
std::string ClientProgStateSymbol(ClientProgState state);
std::string ClientProgStateText(ClientProgState state);
std::string PrgErrorSymbol(PrgError error);
std::string PrgErrorText(PrgError error);

// ---------------------------------------------------------------------------------
// Device-status codes and the machine's status events

// The device reports these codes as acknowledgements; each one has a fixed status event.
struct UpdateStatusEventEntry {
    uint16_t statusCode;
    int eventIndex;
    PrgError error;  // what CheckErrorEvents sets; PRG_ERR_SUCCESS for "none"
};
// In the order CheckErrorEvents tests them (status code 1 first: it sets no error and is
// not tested there).
extern const std::array<UpdateStatusEventEntry, 7> kUpdateStatusEvents;
constexpr int kUpdateStatusEventCount = 7;

// ---------------------------------------------------------------------------------
// The clock

// Milliseconds on a steady clock (any origin).
// Why the production database's last reservation of MAC addresses failed.
struct ReservationTrouble {
    enum Kind {
        None,       // no failure, or one the database did not tell apart
        PoolShort,  // the pool held fewer free addresses than asked for
        NoAnswer,   // the server did not answer in time (or the connection was lost)
        Refused,    // the server answered with an error
    };
    Kind kind = None;
    // The address the database was reserving when it failed: the server may have
    // reserved it after all, once it finished.
    bool underWay = false;
    corva::MacAddress address{};
};

// How the production database runs the calls a machine makes for a unit's identity. By
// default at once, within the step that makes them. A database whose calls may keep the
// window waiting (BackgroundProductionDatabase) runs them off the window's thread and the
// machine looks on later steps whether they have ended: no step waits for the database,
// so a box or dialog the person opens meanwhile holds the run no more than at any other
// time.
class DatabaseCallRunner {
public:
    virtual ~DatabaseCallRunner() = default;
    // Runs `calls`, which make calls of this database and touch nothing the window's
    // thread uses meanwhile.
    virtual void BeginCalls(std::function<void()> calls) { calls(); }
    // Whether the calls begun last have ended; when they just have, their reports have
    // been shown.
    virtual bool CallsEnded() { return true; }
};

class UpdateMachineClock {
public:
    virtual ~UpdateMachineClock() = default;
    virtual uint64_t now() = 0;
};

// std::chrono::steady_clock.
class SteadyUpdateMachineClock final : public UpdateMachineClock {
public:
    uint64_t now() override;
};

// The process's steady clock, the default of every machine.
UpdateMachineClock& DefaultUpdateMachineClock();

// ---------------------------------------------------------------------------------
// The machine

// Receives the machine's progress messages (Log): the user data the dialog gave, and
// the formatted text. The dialog writes the text to the debug log as it stands
// (Debug_Printf) and adds it to its activity list.
using UpdateLogCallback = std::function<void(void* userData, const std::string& text)>;

class CUpdateStateMachine {
public:
    // Keeps `device` (the machine shares it, so it outlives the run even when the device
    // list is emptied), creates the seven status events, then performs Reset().
    explicit CUpdateStateMachine(std::shared_ptr<CNetAppliance> device);
    // Releases the events; never touches the device beyond its own waiters' handles.
    virtual ~CUpdateStateMachine();
    CUpdateStateMachine(const CUpdateStateMachine&) = delete;
    CUpdateStateMachine& operator=(const CUpdateStateMachine&) = delete;

    // ---- virtual operations ----

    // One step of the sequence; the base does nothing.
    virtual void Step();
    virtual bool UsesLegacyProgramming() const;  // base: false
    virtual int GetPlatform() const;             // base: 0
    // Clears the abort-requested and engineering flags, sets IDLE (with SetState), zeroes
    // state-entry time, last-send time, log user data, log callback, progress,
    // provisioning-only and identity-allocated, and reseeds the C library's random
    // number generator with the time of day.
    virtual void Reset();
    // Consumes the abort-requested flag; the base answers false.
    virtual bool CheckAbort();
    // Empties the firmware file path and zeroes image CRC and image size.
    virtual void ClearImage();

    // ---- state, error, log ----

    // START_DEVICE records the start time; FAILURE and COMPLETED clear the device's
    // programming-active flag and record the end time. Logs "(%s) client programming
    // state -> %s" at level 4. Sets neither the state-entry nor the last-send time.
    void SetState(ClientProgState state);
    // Stores the error and logs "(%s) error state -> %s" at level 4.
    void SetError(PrgError error);
    // printf-style message to the log callback (nothing without a callback).
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Tests status events 1 to 6 in table order without waiting; the first one found set
    // is reset, its error set, the state becomes FAILURE, and the answer is true.
    bool CheckErrorEvents();
    // Resets the machine's event for `replyId` (created on first use) and registers it as
    // a waiter of that id in the device's reply waiters: each arming catches one arrival.
    void ArmEvent(uint32_t replyId);
    // Zero-time test of the machine's event for `replyId` (false when never armed).
    bool IsArmedEventSet(uint32_t replyId);
    // Registers status event `index` (0-6) as a waiter of its status code in the
    // device's acknowledgement waiters, resetting it first when asked.
    void RegisterStatusEvent(int index, bool resetFirst);
    // The status event of `index` (0-6), for the sequences and for tests.
    ReplyEvent& StatusEvent(int index);

    ClientProgState GetState() const { return state_; }
    PrgError GetError() const { return error_; }
    std::string GetStateText() const { return ClientProgStateText(state_); }
    // The run's result as the dialog shows it: the failure's own text where the sequence
    // gave one (why a firmware file cannot be used, what the production database holds for
    // the unit), otherwise the error's text.
    std::string GetErrorText() const { return failureText_.empty() ? PrgErrorText(error_) : failureText_; }
    bool IsFinal() const { return state_ == CLIENT_PROG_STATE_FAILURE || state_ == CLIENT_PROG_STATE_COMPLETED; }
    // Whether the machine has been started and has not ended.
    bool IsRunning() const { return state_ != CLIENT_PROG_STATE_IDLE && !IsFinal(); }
    // The operator ends a running run (Locate, Exit): it fails as aborted, its result
    // naming what it took from the production database as every failure does.
    void EndByOperator();

    const std::shared_ptr<CNetAppliance>& Device() const { return device_; }
    // The device's name, copied under its mutex (empty when the mutex cannot be had); once
    // the unit took a new MAC address in this run and is known by it (a USB port), followed
    // by that address: "NAME (MAC)".
    std::string DeviceNameText() const;

    // The clock of time-outs and periods (not owned; it must outlive the machine).
    // Null restores the steady clock.
    void SetClock(UpdateMachineClock* clock);
    uint64_t Now() const { return clock_->now(); }

    // ---- settings the dialog writes before it starts the run ----

    uint8_t ProvisioningOnly = 0;  // 1: provision only, no firmware file
    uint8_t Engineering = 0;       // engineering mode: no production database
    uint32_t ProgrammingFlags = 0; // 7 all modules, 4 the text segment only
    std::string FirmwareFolder;
    void* LogUserData = nullptr;
    UpdateLogCallback LogCallback;
    // Consumed by CheckAbort; nothing in the production dialog raises it.
    uint8_t AbortRequested = 0;

    // ---- what the dialog reads (and the sequences keep) ----

    uint32_t ImageCrc = 0;
    uint32_t ImageSize = 0;
    uint32_t RetryCount = 0;  // blocks re-sent at the device's request, this module
    uint32_t LastBlock = 0;   // newer platform: the last block sent
    uint32_t BlockCount = 0;  // blocks in the current module
    uint32_t Progress = 0;    // percent of the current module sent
    uint64_t StartTime = 0;
    uint64_t EndTime = 0;
    uint64_t StateEntryTime = 0;
    uint64_t LastSendTime = 0;
    uint64_t StepTime = 0;
    // The unit took a new MAC address in this run and the device object answers to it.
    bool NamedByNewMac = false;
    uint8_t RepeatCount = 0;  // newer platform: the device's repeat count of the last block
    uint8_t IdentityAllocated = 0;
    // What this run took from the production database for the unit (a serial number, MAC
    // addresses recorded or reserved for it), and whether the device confirmed that it
    // took its new identity (it asked for its options after its configuration). A failure
    // before that names what was taken, in the log and in its result, so that an
    // administrator can repair the database; the dialog shows a new identity as the
    // unit's only once it is confirmed.
    bool SerialTaken = false;
    uint32_t TakenSerial = 0;
    std::vector<corva::MacAddress> TakenMacs;
    uint8_t IdentityConfirmed = 0;
    // What a run whose new serial number the production database could not record says
    // in every failure from then on (the device got the number all the same), and as its
    // result when it reaches its end.
    std::string UnrecordedIdentityText;
    std::string Password;
    std::string FirmwareFilePath;
    std::string ModuleDescription;

    // Zero-time waits used by the sequences.
    // Whether the device object's own reply event of the announcement (reply 1) is set.
    static bool IsReplyEventSet(CNetAppliance& device);
    // 1 signalled, 0 not signalled, -1 the wait failed (an invalid handle).
    static int16_t PollHandle(const ReplyEvent& event);

protected:
    // The common opening of Step: false when the step must end here (IDLE, DELETE, the
    // database calls of the identity still running, an abort, a final state); otherwise
    // reads the step time and tests the status events.
    bool BeginStep();
    // Begins `calls` on `database`; the steps after wait for their end (BeginStep).
    // False when they already ended (the database ran them at once).
    // Once they have ended, TakeInDatabaseCalls takes in what they did: at once when the
    // database ran them at once (the result is then false), else in the first step after
    // their end, before anything else of that step.
    bool BeginDatabaseCalls(DatabaseCallRunner& database, std::function<void()> calls);
    virtual void TakeInDatabaseCalls() {}
    // Logs once when the port the device is reached through has gone away.
    void LogLostPort();
    // Milliseconds from `since` to the step time (0 when `since` lies after it).
    uint64_t ElapsedSince(uint64_t since) const { return StepTime > since ? StepTime - since : 0; }
    // A time-out of `ms` since the state-entry time has passed.
    bool TimedOut(uint64_t ms) const { return ElapsedSince(StateEntryTime) > ms; }
    // The state's message is due (period `ms` since the last send, or never sent).
    bool SendDue(uint64_t ms) const { return LastSendTime == 0 || ElapsedSince(LastSendTime) > ms; }
    // Hands over to a waiting state: state-entry time from the clock, last-send time 0.
    void EnterState(ClientProgState state);
    // SetError, then SetState(FAILURE). When the run took an identity from the production
    // database that the device has not confirmed, the failure names it (Log and result).
    void Fail(PrgError error);
    // The same with the failure's own result text (shown in place of the error's text).
    void Fail(PrgError error, const std::string& text);
    // Stores the error without a log line (the success of a completed run).
    void AssignError(PrgError error) { error_ = error; }

    // ---- steps both platforms' sequences share ----

    // A wait of `ms` since `since` for the device's `what` has run out: logs "Never
    // received <what> from <device>.", fails with `error` and answers true.
    bool NeverReceived(uint64_t since, uint64_t ms, const char* what, PrgError error);
    // The same, measured from the state-entry time.
    bool NeverReceived(uint64_t ms, const char* what, PrgError error)
    {
        return NeverReceived(StateEntryTime, ms, what, error);
    }
    // SEND_CONFIGURATION: the provisioning record to `port` every `periodMs` until the
    // device asks for its options (then SEND_OPTIONS), failing after `timeoutMs`.
    void SendConfigurationUntilOptionsRequested(uint16_t port, const ProvisioningRecord& record, uint64_t timeoutMs,
                                                uint64_t periodMs);
    // The begin download of the loaded module (its size and CRC) to `port`; PERFORM_DOWNLOAD
    // from here with the progress at 0.
    void SendBeginDownload(uint16_t port, uint16_t moduleFamily, uint16_t moduleProduct);
    // PERFORM_DOWNLOAD: nothing sent for `silenceMs`, so the device probably missed the
    // begin download: SEND_READY again. True when it was taken.
    bool ReadyAgainAfterSilence(uint64_t silenceMs);
    // PERFORM_DOWNLOAD: the module has taken longer than `ms`: logged, fails with
    // PRG_ERR_IO_ERROR.
    void FailWhenModuleOverdue(uint64_t ms);
    // The progress after block `block` of BlockCount went out.
    void ShowBlockSent(uint32_t block);
    // The provisioning record and the download options, all zero.
    static void ZeroProvisioning(ProvisioningRecord& record, DownloadOptions& options);
    // A serial number as the production database records it: eight digits.
    static std::string SerialNumberText(uint32_t serial);
    // "serial number 26350001 and MAC addresses A, B and C" of what the run took.
    std::string TakenIdentityText() const;
    // Logs why the production database could not reserve the unit's MAC addresses, and
    // takes an address whose reservation was under way among what the run took.
    void LogReservationFailure(const ReservationTrouble& trouble);
    // Fails the run when no serial number could be allocated; `underWay`: the one the
    // database was taking when its answer was lost, which it may have taken after all
    // and the failure names.
    void FailSerialNotAllocated(const std::optional<uint32_t>& underWay);
    // The result of a firmware file that was found but cannot be used: its name and why.
    static std::string UnusableFirmwareFileText(const std::string& path, const std::string& why);

    std::shared_ptr<CNetAppliance> device_;

private:
    UpdateMachineClock* clock_;
    // The database running the calls of the identity, while they have not been taken in.
    DatabaseCallRunner* callsRunner_ = nullptr;
    std::array<ReplyEvent, kUpdateStatusEventCount> statusEvents_;
    ReplyEventMap replyEvents_;
    ClientProgState state_ = CLIENT_PROG_STATE_IDLE;
    // A run reports success only by reaching COMPLETED, where the sequences assign
    // PRG_ERR_SUCCESS; until then the error is not "Completed".
    PrgError error_ = PRG_ERR_UNKNOWN;
    std::string failureText_;
    // The port whose loss was logged (each lost port is logged once).
    const void* lostPort_ = nullptr;
};
