/*
 * Carries what every device update needs, whatever the platform: its state, error, timers, events
 * and record of identity numbers taken, with the steps that the platform sequences share. A step
 * opens with BeginStep, which takes in ended database calls, honours an abort, and turns a status
 * report from the device into a failure. Replies and reports arrive as events that are armed
 * before a request goes out and polled without waiting. Failures end in Fail, which adds to the
 * message any serial number or MAC address the run has used up without the device confirming it.
 */
#include "flashwright/updatemachine.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "corvalink/debuglog.h"
#include "corvalink/download.h"
#include "corvalink/netappliance.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/tzk1000.h"
#include "corvalink/interfaces.h"
#include "flashwright/downloadcommands.h"
#include "flashwright/productionrows.h"

namespace {

// Serves the state and the error tables alike, as both are keyed by int32_t. An unknown code gives
// an empty text, which SetState uses to recognise a state without a symbol.
std::string Lookup(const std::map<int32_t, std::string>& table, int32_t code)
{
    const auto it = table.find(code);
    return it == table.end() ? std::string() : it->second;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Tables

const std::map<ClientProgState, std::string>& ClientProgStateSymbols()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid; the same holds for the other tables.
    static const std::map<ClientProgState, std::string> table = {
        {CLIENT_PROG_STATE_IDLE, "CLIENT_PROG_STATE_IDLE"},
        {CLIENT_PROG_STATE_WAIT_START, "CLIENT_PROG_STATE_WAIT_START"},
        {CLIENT_PROG_STATE_FAILURE, "CLIENT_PROG_STATE_FAILURE"},
        {CLIENT_PROG_STATE_COMPLETED, "CLIENT_PROG_STATE_COMPLETED"},
        {CLIENT_PROG_STATE_DELETE, "CLIENT_PROG_STATE_DELETE"},
        {CLIENT_PROG_STATE_START_DEVICE, "CLIENT_PROG_STATE_START_DEVICE"},
        {CLIENT_PROG_STATE_TEST_PASSWORD, "CLIENT_PROG_STATE_TEST_PASSWORD"},
        {CLIENT_PROG_STATE_VERIFY_PASSWORD, "CLIENT_PROG_STATE_VERIFY_PASSWORD"},
        {CLIENT_PROG_STATE_WAIT_DL_ANNOUNCE, "CLIENT_PROG_STATE_WAIT_DL_ANNOUNCE"},
        {CLIENT_PROG_STATE_WAIT_CONFIG, "CLIENT_PROG_STATE_WAIT_CONFIG"},
        {CLIENT_PROG_STATE_START_UPDATE, "CLIENT_PROG_STATE_START_UPDATE"},
        {CLIENT_PROG_STATE_SEND_PENDING, "CLIENT_PROG_STATE_SEND_PENDING"},
        {CLIENT_PROG_STATE_SEND_CONFIGURATION, "CLIENT_PROG_STATE_SEND_CONFIGURATION"},
        {CLIENT_PROG_STATE_SEND_OPTIONS, "CLIENT_PROG_STATE_SEND_OPTIONS"},
        {CLIENT_PROG_STATE_WAIT_MODULE, "CLIENT_PROG_STATE_WAIT_MODULE"},
        {CLIENT_PROG_STATE_INIT_MODULE, "CLIENT_PROG_STATE_INIT_MODULE"},
        {CLIENT_PROG_STATE_SEND_READY, "CLIENT_PROG_STATE_SEND_READY"},
        {CLIENT_PROG_STATE_PERFORM_DOWNLOAD, "CLIENT_PROG_STATE_PERFORM_DOWNLOAD"},
        {CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY, "CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY"},
        {CLIENT_PROG_STATE_VERIFY_DEVICE, "CLIENT_PROG_STATE_VERIFY_DEVICE"},
        {CLIENT_PROG_STATE_DO_TARNHOLM_AUTH, "CLIENT_PROG_STATE_DO_TARNHOLM_AUTH"},
        {CLIENT_PROG_STATE_WAIT_TARNHOLM_AUTH, "CLIENT_PROG_STATE_WAIT_TARNHOLM_AUTH"},
    };
    return table;
}

// The wording for display. Several states share one text, so a text does not lead back to its
// state.
const std::map<ClientProgState, std::string>& ClientProgStateTexts()
{
    // No entry for WAIT_MODULE: a lookup yields the empty text.
    static const std::map<ClientProgState, std::string> table = {
        {CLIENT_PROG_STATE_IDLE, "Idle"},
        {CLIENT_PROG_STATE_WAIT_START, "Queued/Pending"},
        {CLIENT_PROG_STATE_FAILURE, "Failed"},
        {CLIENT_PROG_STATE_COMPLETED, "Completed successfully"},
        {CLIENT_PROG_STATE_DELETE, ""},
        {CLIENT_PROG_STATE_START_DEVICE, "Starting"},
        {CLIENT_PROG_STATE_TEST_PASSWORD, "Test Password"},
        {CLIENT_PROG_STATE_VERIFY_PASSWORD, "Test Password"},
        {CLIENT_PROG_STATE_WAIT_DL_ANNOUNCE, "Negotiating"},
        {CLIENT_PROG_STATE_WAIT_CONFIG, "Negotiating"},
        {CLIENT_PROG_STATE_START_UPDATE, "Negotiating"},
        {CLIENT_PROG_STATE_SEND_PENDING, "Negotiating"},
        {CLIENT_PROG_STATE_SEND_CONFIGURATION, "Negotiating"},
        {CLIENT_PROG_STATE_SEND_OPTIONS, "Negotiating"},
        {CLIENT_PROG_STATE_INIT_MODULE, "Negotiating"},
        {CLIENT_PROG_STATE_SEND_READY, "Negotiating"},
        {CLIENT_PROG_STATE_PERFORM_DOWNLOAD, "Downloading"},
        {CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY, "Device reset"},
        {CLIENT_PROG_STATE_VERIFY_DEVICE, "Post-download verification"},
        {CLIENT_PROG_STATE_DO_TARNHOLM_AUTH, "Security handshake"},
        {CLIENT_PROG_STATE_WAIT_TARNHOLM_AUTH, "Security handshake"},
    };
    return table;
}

const std::map<PrgError, std::string>& PrgErrorSymbols()
{
    static const std::map<PrgError, std::string> table = {
        {PRG_ERR_SUCCESS, "PRG_ERR_SUCCESS"},
        {PRG_ERR_PASSWORD_FAILURE, "PRG_ERR_PASSWORD_FAILURE"},
        {PRG_ERR_SECURITY_FAILURE, "PRG_ERR_SECURITY_FAILURE"},
        {PRG_ERR_NO_ANNOUNCE, "PRG_ERR_NO_ANNOUNCE"},
        {PRG_ERR_NO_CFG_MSG, "PRG_ERR_NO_CFG_MSG"},
        {PRG_ERR_NO_OPTS_MSG, "PRG_ERR_NO_OPTS_MSG"},
        {PRG_ERR_NO_START_MSG, "PRG_ERR_NO_START_MSG"},
        {PRG_ERR_NO_FW_FILE, "PRG_ERR_NO_FW_FILE"},
        {PRG_ERR_NO_DL, "PRG_ERR_NO_DL"},
        {PRG_ERR_BLOCK_FAILURE, "PRG_ERR_BLOCK_FAILURE"},
        {PRG_ERR_SEQUENCE_FAILURE, "PRG_ERR_SEQUENCE_FAILURE"},
        {PRG_ERR_NO_VERIFICATION, "PRG_ERR_NO_VERIFICATION"},
        {PRG_ERR_USER_ABORT, "PRG_ERR_USER_ABORT"},
        {PRG_ERR_BAD_MAC_ADDR, "PRG_ERR_BAD_MAC_ADDR"},
        {PRG_ERR_BAD_SERIAL_NUM, "PRG_ERR_BAD_SERIAL_NUM"},
        {PRG_ERR_MAC_SERIAL_ALLOC, "PRG_ERR_MAC_SERIAL_ALLOC"},
        {PRG_ERR_IO_ERROR, "PRG_ERR_IO_ERROR"},
        {PRG_ERR_CRC_BLOCK, "PRG_ERR_CRC_BLOCK"},
        {PRG_ERR_CRC_IMAGE, "PRG_ERR_CRC_IMAGE"},
        {PRG_ERR_HEX_CHECKSUM, "PRG_ERR_HEX_CHECKSUM"},
        {PRG_ERR_INVALID_CFG, "PRG_ERR_INVALID_CFG"},
        {PRG_ERR_INVALID_BINARY, "PRG_ERR_INVALID_BINARY"},
        {PRG_ERR_UNSUPPORTED_FIRMWARE, "PRG_ERR_UNSUPPORTED_FIRMWARE"},
        {PRG_ERR_UNKNOWN, "PRG_ERR_UNKNOWN"},
    };
    return table;
}

// Some of these texts end in a full stop and others do not; Fail looks at the last character
// before it appends a note.
const std::map<PrgError, std::string>& PrgErrorTexts()
{
    static const std::map<PrgError, std::string> table = {
        {PRG_ERR_SUCCESS, "Completed"},
        {PRG_ERR_PASSWORD_FAILURE, "Password authentication problem"},
        {PRG_ERR_SECURITY_FAILURE, "Security handshake failure"},
        {PRG_ERR_NO_ANNOUNCE, "No programming announcement from device"},
        {PRG_ERR_NO_CFG_MSG, "No configuration request from device"},
        {PRG_ERR_NO_OPTS_MSG, "No options request from device"},
        {PRG_ERR_NO_START_MSG, "No start message from device"},
        {PRG_ERR_NO_FW_FILE, "Unable to locate required firmware file"},
        {PRG_ERR_NO_DL, "No download start message from device"},
        {PRG_ERR_BLOCK_FAILURE, "Block download failure"},
        {PRG_ERR_SEQUENCE_FAILURE, "Block sequencing failure"},
        {PRG_ERR_NO_VERIFICATION, "Post-download verification failed"},
        {PRG_ERR_USER_ABORT, "Update aborted"},
        {PRG_ERR_BAD_MAC_ADDR, "Bad MAC address found in device"},
        {PRG_ERR_BAD_SERIAL_NUM, "Bad serial number found in device"},
        {PRG_ERR_MAC_SERIAL_ALLOC, "Problem allocating serial number or MAC address"},
        {PRG_ERR_IO_ERROR, "Unexpected I/O error"},
        {PRG_ERR_CRC_BLOCK, "CRC block validation failure"},
        {PRG_ERR_CRC_IMAGE, "CRC image validation failure"},
        {PRG_ERR_HEX_CHECKSUM, "HEX encoding checksum failure"},
        {PRG_ERR_INVALID_CFG, "Invalid product configuration received."},
        {PRG_ERR_INVALID_BINARY, "Invalid binary identification received."},
        {PRG_ERR_UNSUPPORTED_FIRMWARE,
         "Firmware version on device is not supported by this version of Flashwright."},
        {PRG_ERR_UNKNOWN, "Unknown failure condition."},
    };
    return table;
}

std::string ClientProgStateSymbol(ClientProgState state)
{
    return Lookup(ClientProgStateSymbols(), state);
}

std::string ClientProgStateText(ClientProgState state)
{
    return Lookup(ClientProgStateTexts(), state);
}

std::string PrgErrorSymbol(PrgError error)
{
    return Lookup(PrgErrorSymbols(), error);
}

std::string PrgErrorText(PrgError error)
{
    return Lookup(PrgErrorTexts(), error);
}

// Each row ties a status code from the device to the index of its event and to the error it means.
// RegisterStatusEvent goes from index to code, and CheckErrorEvents goes through the rows from the
// top, so the order decides which error is reported when several events are set.
const std::array<UpdateStatusEventEntry, 7> kUpdateStatusEvents = {{
    {1, 0, PRG_ERR_SUCCESS},
    {9, 1, PRG_ERR_CRC_BLOCK},
    {10, 2, PRG_ERR_CRC_IMAGE},
    {13, 3, PRG_ERR_HEX_CHECKSUM},
    {11, 4, PRG_ERR_INVALID_CFG},
    {12, 5, PRG_ERR_INVALID_BINARY},
    {14, 6, PRG_ERR_UNKNOWN},
}};

// ---------------------------------------------------------------------------------
// Clock

uint64_t SteadyUpdateMachineClock::now()
{
    // The steady clock does not jump when the system time is changed, so time-outs hold. Its
    // starting point is arbitrary: differences between two values have a meaning, a single value
    // has none.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

UpdateMachineClock& DefaultUpdateMachineClock()
{
    // Created at first use, so it is there for a machine built at any point of start-up; machines
    // without a clock of their own share it.
    static SteadyUpdateMachineClock clock;
    return clock;
}

// ---------------------------------------------------------------------------------
// Machine

CUpdateStateMachine::CUpdateStateMachine(std::shared_ptr<CNetAppliance> device)
    : device_(std::move(device)), clock_(&DefaultUpdateMachineClock())
{
    // The events must exist before one is registered or polled; PollHandle answers -1 for an
    // invalid one.
    for (ReplyEvent& event : statusEvents_)
        event = ReplyEvent::Create();
    // Named with its class because a constructor runs this class's version even where a derived
    // class overrides it; a derived class has to set up its own fields itself.
    CUpdateStateMachine::Reset();
}

CUpdateStateMachine::~CUpdateStateMachine()
{
    // Our handles go; a device queue that still lists one of our events keeps its own
    // handle and drops it when it signals.
    for (ReplyEvent& event : statusEvents_)
        event.Close();
    // Done while the string still owns its memory, which is released once the destructor's body
    // has ended.
    CV_WipeSecret("password", Password.data(), Password.size());
}

void CUpdateStateMachine::Step() {}

bool CUpdateStateMachine::UsesLegacyProgramming() const
{
    return false;
}

int CUpdateStateMachine::GetPlatform() const
{
    return 0;
}

// Puts the data of one run back to its start. The password, the image fields and the clock are
// kept; ClearImage and SetClock change the last two.
void CUpdateStateMachine::Reset()
{
    AbortRequested = 0;
    Engineering = 0;
    SetState(CLIENT_PROG_STATE_IDLE);
    StateEntryTime = 0;
    LastSendTime = 0;
    LogUserData = nullptr;
    LogCallback = nullptr;
    Progress = 0;
    ProvisioningOnly = 0;
    IdentityAllocated = 0;
    SerialTaken = false;
    TakenSerial = 0;
    TakenMacs.clear();
    NamedByNewMac = false;
    UnrecordedIdentityText.clear();
    IdentityConfirmed = 0;
    failureText_.clear();
    // Lets the next run report the loss of the same port again.
    lostPort_ = nullptr;
    // The options message draws one random byte from the C library's generator.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

// BeginStep gives the step up when this returns true; this version lets each step go on.
bool CUpdateStateMachine::CheckAbort()
{
    return false;
}

// The path, CRC and size describe one file and are cleared together, since SendBeginDownload sends
// the CRC and size as they stand.
void CUpdateStateMachine::ClearImage()
{
    FirmwareFilePath.clear();
    ImageCrc = 0;
    ImageSize = 0;
}

// Null brings back the shared default. The machine keeps just the pointer, so the caller's clock
// must live as long as it is in use here.
void CUpdateStateMachine::SetClock(UpdateMachineClock* clock)
{
    clock_ = clock ? clock : &DefaultUpdateMachineClock();
}

// Gives an empty text without a device, or when the device's mutex is not had within
// kDeviceMutexWaitMs. Log lines then go out without a name instead of stopping the run.
std::string CUpdateStateMachine::DeviceNameText() const
{
    if (!device_)
        return std::string();
    corva::TimedLock lock(device_->Mutex, kDeviceMutexWaitMs, "%s - failure to obtain device object mutex",
                          "CUpdateStateMachine");
    if (!lock)
        return std::string();
    // A new unit on a USB port is told apart by its address, which changed during the run:
    // the lines after that name the address the database now records for it.
    if (NamedByNewMac)
        return device_->DeviceName + " (" + production::MacText(device_->MacAddress) + ")";
    return device_->DeviceName;
}

// Changes the state, stamps the start or end of the run and traces the change. StateEntryTime and
// LastSendTime are left alone, so use EnterState where the new state needs its own time count.
void CUpdateStateMachine::SetState(ClientProgState state)
{
    if (state == CLIENT_PROG_STATE_START_DEVICE)
        StartTime = Now();
    if (state == CLIENT_PROG_STATE_FAILURE || state == CLIENT_PROG_STATE_COMPLETED) {
        // The reply path then drops the device's further download packets.
        if (auto* master = dynamic_cast<CTzk1000NetAppliance*>(device_.get()))
            master->ProgrammingActive = 0;
        EndTime = Now();
    }
    state_ = state;
    const std::string name = DeviceNameText();
    const std::string symbol = ClientProgStateSymbol(state);
    if (!symbol.empty())
        Debug_Print(4, "(%s) client programming state -> %s", name.c_str(), symbol.c_str());
    else
        Debug_Print(4, "(%s) client programming state -> UNRECOGNIZED (%u)", name.c_str(),
                    static_cast<unsigned>(state));
}

// Records the error without ending the run; Fail sets both the error and the state.
void CUpdateStateMachine::SetError(PrgError error)
{
    error_ = error;
    Debug_Print(4, "(%s) error state -> %s", DeviceNameText().c_str(), PrgErrorSymbol(error).c_str());
}

void CUpdateStateMachine::Log(const char* format, ...)
{
    if (!LogCallback || !format)
        return;
    // Formatted only when someone listens. The callback runs on the calling thread, so a slow one
    // holds up the step.
    std::string text;
    va_list args;
    va_start(args, format);
    StringFormatV(text, format, args);
    va_end(args);
    LogCallback(LogUserData, text);
}

ReplyEvent& CUpdateStateMachine::StatusEvent(int index)
{
    // A negative index becomes a huge size_t, so at() throws for it just as for one that is too
    // large.
    return statusEvents_.at(static_cast<size_t>(index));
}

// Fails the run for the first error event found set. If the events with index 1 and 4 are both
// set, the run ends with PRG_ERR_CRC_BLOCK and event 4 stays as it is. Row 0 is success and is
// passed over.
bool CUpdateStateMachine::CheckErrorEvents()
{
    for (const UpdateStatusEventEntry& entry : kUpdateStatusEvents) {
        if (entry.eventIndex == 0)
            continue;
        ReplyEvent& event = StatusEvent(entry.eventIndex);
        if (PollHandle(event) != 1)
            continue;
        // Reset before failing, so that one report is not taken a second time.
        event.ResetEvent();
        Fail(entry.error);
        return true;
    }
    return false;
}

// Call this before sending the request, as a quick reply could otherwise arrive before its waiter
// is listed. The reset drops a signal left from an earlier request, which would pass for the new
// answer.
void CUpdateStateMachine::ArmEvent(uint32_t replyId)
{
    ReplyEvent& event = replyEvents_[replyId];
    event.ResetEvent();
    // The device's waiter table has 16-bit keys; a larger ID would be cut down to a different one,
    // so it is not listed.
    if (device_ && replyId <= 0xFFFFu)
        AddReplyWaiter(device_->ReplyWaiters[static_cast<uint16_t>(replyId)], event);
}

bool CUpdateStateMachine::IsArmedEventSet(uint32_t replyId)
{
    return PollHandle(replyEvents_[replyId]) == 1;
}

// Finds the status code for an event index and lists the event under that code: index 1 waits for
// code 9, index 3 for code 13. Without resetFirst, a signal that has already come is kept. An
// index without a row does nothing.
void CUpdateStateMachine::RegisterStatusEvent(int index, bool resetFirst)
{
    for (const UpdateStatusEventEntry& entry : kUpdateStatusEvents) {
        if (entry.eventIndex != index)
            continue;
        ReplyEvent& event = StatusEvent(index);
        if (resetFirst)
            event.ResetEvent();
        if (device_)
            AddReplyWaiter(device_->AckWaiters[entry.statusCode], event);
        return;
    }
}

bool CUpdateStateMachine::IsReplyEventSet(CNetAppliance& device)
{
    // The device's own map creates a missing entry, not set; the map locks itself.
    return PollHandle(device.ReplyEvents[1]) == 1;
}

// Gives 1 when set, 0 when not set and -1 for an invalid handle. The callers compare with 1, so an
// invalid event counts as not set. The zero wait keeps a step from blocking here.
int16_t CUpdateStateMachine::PollHandle(const ReplyEvent& event)
{
    if (!event.IsValid())
        return -1;
    return event.Wait(0) == corva::WaitResult::Signalled ? 1 : 0;
}

// True tells the caller to carry out the step of the current state. The state has to be read after
// this call, as taking in database calls or a status report may have changed it, even to FAILURE.
bool CUpdateStateMachine::BeginStep()
{
    if (state_ == CLIENT_PROG_STATE_IDLE || state_ == CLIENT_PROG_STATE_DELETE)
        return false;
    // While the database calls of the unit's identity run, a step only looks whether they
    // have ended: an abort or a status report of the device is taken after them, so that
    // what they took is known and named.
    if (callsRunner_) {
        if (!callsRunner_->CallsEnded())
            return false;
        // Cleared first, so that if TakeInDatabaseCalls begins further calls, their runner is not
        // wiped out afterwards.
        callsRunner_ = nullptr;
        TakeInDatabaseCalls();
    }
    if (CheckAbort())
        return false;
    // Final states stay final: a status report that comes in later changes nothing.
    if (IsFinal())
        return false;
    StepTime = Now();
    LogLostPort();
    CheckErrorEvents();
    return true;
}

// Returns true while the calls are still running, in which case a later BeginStep takes in their
// results. False means that they ended within BeginCalls and their results are already in, so the
// caller can go on in the same step. The runner is kept by pointer and must live until its calls
// have ended.
bool CUpdateStateMachine::BeginDatabaseCalls(DatabaseCallRunner& database, std::function<void()> calls)
{
    database.BeginCalls(std::move(calls));
    if (database.CallsEnded()) {
        TakeInDatabaseCalls();
        return false;
    }
    callsRunner_ = &database;
    return true;
}

void CUpdateStateMachine::LogLostPort()
{
    // A port that goes away (unplugged) is closed by the library; the run then waits for
    // its time-out, so the line says at once why nothing more comes.
    if (!device_)
        return;
    CNetInterface* port = nullptr;
    {
        corva::TimedLock lock(device_->Mutex, kDeviceMutexWaitMs, "%s - failure to obtain device object mutex",
                              "CUpdateStateMachine");
        if (!lock)
            return;
        // Just the pointer is copied under the device's mutex. That lock is released before the
        // port's own is taken, so the two are not held together here.
        port = device_->Interface;
    }
    // Network interfaces are passed over, and lostPort_ keeps the line from being repeated at each
    // step for the same port.
    if (!port || !port->IsPort() || port == lostPort_)
        return;
    std::string path;
    {
        corva::TimedLock lock(port->mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        // When the port's lock is not had in time, nothing is recorded, so the next step looks
        // again.
        if (!lock || port->up)
            return;
        path = port->portPath;
    }
    lostPort_ = port;
    Log("%s - the port %s went away (unplugged?); nothing reaches the device through it until it is back.",
        DeviceNameText().c_str(), path.c_str());
}

// Enters a state with fresh timers: its time-out counts from now, and a LastSendTime of zero
// stands for nothing sent yet in this state.
void CUpdateStateMachine::EnterState(ClientProgState state)
{
    StateEntryTime = Now();
    LastSendTime = 0;
    SetState(state);
}

void CUpdateStateMachine::Fail(PrgError error)
{
    Fail(error, std::string());
}

// Ends the run and builds the text shown for it. Example: PRG_ERR_IO_ERROR without a text, with
// serial number 1234 taken and not confirmed, gives "Unexpected I/O error.  Serial number 00001234
// is now taken in the production database, ...". Without a note, failureText_ is the text passed
// in, which may be empty.
void CUpdateStateMachine::Fail(PrgError error, const std::string& text)
{
    failureText_ = text;
    std::string note;
    // Once the device has confirmed its identity, the numbers are in proper use and need no
    // warning.
    if ((SerialTaken || !TakenMacs.empty()) && !IdentityConfirmed) {
        note = TakenIdentityText();
        // TakenIdentityText begins in lower case and is not empty under this condition, so note[0]
        // exists. The cast is needed because toupper is undefined for a negative char.
        note[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(note[0])));
        note += TakenMacs.empty() ? " is now taken in the production database, but the device did not confirm "
                                    "that it holds it.  Contact administrator."
                                  : " are now recorded or reserved in the production database, but the device did "
                                    "not confirm that it holds them.  Contact administrator.";
    } else if (!UnrecordedIdentityText.empty() && text != UnrecordedIdentityText) {
        // The device holds a number the database does not tie to it, whatever ends the run.
        note = UnrecordedIdentityText;
    }
    if (!note.empty()) {
        Log("%s - %s", DeviceNameText().c_str(), note.c_str());
        const std::string said = text.empty() ? PrgErrorText(error) : text;
        // "Invalid product configuration received." already ends in a full stop and gets two
        // spaces; "Unexpected I/O error" gets the full stop as well.
        failureText_ = said + (!said.empty() && said.back() == '.' ? "  " : ".  ") + note;
    }
    // The text and the error are in place before the state turns to FAILURE.
    SetError(error);
    SetState(CLIENT_PROG_STATE_FAILURE);
}

// Does nothing when no run is under way, so the result of a finished one is not overwritten. Going
// through Fail means that numbers already taken are still named.
void CUpdateStateMachine::EndByOperator()
{
    if (!IsRunning())
        return;
    Log("%s - the update was ended by the operator.", DeviceNameText().c_str());
    Fail(PRG_ERR_USER_ABORT);
}

// Tells a plain refusal from a call that never answered. In the second case underWay holds the
// number in question, and the message says that it may have been taken, since the database could
// still complete the call.
void CUpdateStateMachine::FailSerialNotAllocated(const std::optional<uint32_t>& underWay)
{
    const std::string name = DeviceNameText();
    Log("Serial number could not be allocated for %s", name.c_str());
    if (!underWay) {
        Fail(PRG_ERR_MAC_SERIAL_ALLOC);
        return;
    }
    const std::string serial = SerialNumberText(*underWay);
    Log("The production database did not answer while it took serial number %s for %s; it may have taken it once "
        "it finished.",
        serial.c_str(), name.c_str());
    Fail(PRG_ERR_MAC_SERIAL_ALLOC, PrgErrorText(PRG_ERR_MAC_SERIAL_ALLOC) + ".  Serial number " + serial +
                                       " may have been taken in the production database, which did not answer while "
                                       "it took it.  Contact administrator.");
}

// Writes the log lines for a failed reservation; it does not end the run, which is left to the
// caller.
void CUpdateStateMachine::LogReservationFailure(const ReservationTrouble& trouble)
{
    const std::string name = DeviceNameText();
    const std::string address = production::MacText(trouble.address);
    // An address whose reservation was under way may be held in the database, so it joins the
    // taken ones and a later Fail names it.
    if (trouble.underWay)
        TakenMacs.push_back(trouble.address);
    switch (trouble.kind) {
    case ReservationTrouble::NoAnswer:
        if (trouble.underWay)
            Log("The production database did not answer while it reserved MAC address %s for %s; it may have "
                "reserved it once it finished.",
                address.c_str(), name.c_str());
        else
            Log("The production database did not answer while MAC addresses were being reserved for %s.",
                name.c_str());
        break;
    case ReservationTrouble::Refused:
        if (trouble.underWay)
            Log("The production database failed to reserve MAC address %s for %s.", address.c_str(), name.c_str());
        else
            Log("MAC addresses could not be reserved for %s.", name.c_str());
        break;
    case ReservationTrouble::PoolShort:
    case ReservationTrouble::None:
        Log("Out of MAC addresses.  Contact the dopes in Engineering.");
        break;
    }
}

// ---------------------------------------------------------------------------------
// Steps both platforms' sequences share

bool CUpdateStateMachine::NeverReceived(uint64_t since, uint64_t ms, const char* what, PrgError error)
{
    // The limit itself still counts as in time: with ms at 5000, the run fails from 5001 on. After
    // true the run has already failed, and the caller must return.
    if (ElapsedSince(since) <= ms)
        return false;
    Log("Never received %s from %s.", what, DeviceNameText().c_str());
    Fail(error);
    return true;
}

// Called at each step while the state lasts: it gives up after timeoutMs, sends the configuration
// again each time periodMs is due, and moves on when the device asks for its options.
void CUpdateStateMachine::SendConfigurationUntilOptionsRequested(uint16_t port, const ProvisioningRecord& record,
                                                                 uint64_t timeoutMs, uint64_t periodMs)
{
    if (NeverReceived(timeoutMs, "options request message", PRG_ERR_NO_OPTS_MSG))
        return;
    if (SendDue(periodMs)) {
        // Armed before the send, so that a prompt answer finds its waiter.
        ArmEvent(CMD_SERVER_GET_OPTION_CONFIGURATION);
        LastSendTime = Now();
        CV_SendDownloadConfiguration(device_.get(), port, &record);
    }
    // Looked at in each step, not just in those that send, since the request may come between two
    // sends.
    if (IsArmedEventSet(CMD_SERVER_GET_OPTION_CONFIGURATION)) {
        // The device asks for its options only once it has taken its configuration.
        if (IdentityAllocated)
            IdentityConfirmed = 1;
        EnterState(CLIENT_PROG_STATE_SEND_OPTIONS);
    }
}

// ImageSize and ImageCrc must already describe the module's file, as they are sent to the device
// here.
void CUpdateStateMachine::SendBeginDownload(uint16_t port, uint16_t moduleFamily, uint16_t moduleProduct)
{
    Debug_Print(4, "(%s) begin download family ID = %u, product ID = %u, binSize = %u, CRC=%x",
                DeviceNameText().c_str(), static_cast<unsigned>(moduleFamily), static_cast<unsigned>(moduleProduct),
                static_cast<unsigned>(ImageSize), static_cast<unsigned>(ImageCrc));
    CV_SendBeginDownload(device_.get(), port, moduleFamily, moduleProduct, ImageSize, ImageCrc);
    // The percentage counts per module, so each download starts again at zero.
    Progress = 0;
    SetState(CLIENT_PROG_STATE_PERFORM_DOWNLOAD);
}

// Goes back to sending the ready message when nothing has followed it for longer than silenceMs.
// True means that the state has changed and the caller should leave the rest of its step.
bool CUpdateStateMachine::ReadyAgainAfterSilence(uint64_t silenceMs)
{
    if (ElapsedSince(LastSendTime) <= silenceMs)
        return false;
    Debug_Print(4, "(%s) remote device probably missed client ready message", DeviceNameText().c_str());
    // SetState, not EnterState: StateEntryTime stays, so repeated ready messages do not restart
    // the time counted from it.
    SetState(CLIENT_PROG_STATE_SEND_READY);
    return true;
}

// Returns nothing, so a caller that goes on afterwards must look at the state to learn whether the
// run has failed.
void CUpdateStateMachine::FailWhenModuleOverdue(uint64_t ms)
{
    if (!TimedOut(ms))
        return;
    Log("%s - programming process did not run to completion.", DeviceNameText().c_str());
    Fail(PRG_ERR_IO_ERROR);
}

void CUpdateStateMachine::ShowBlockSent(uint32_t block)
{
    // Block 37 of 150 gives 3700 / 150, shown as 24. The product is formed in 64 bits because in
    // 32 bits it would overflow from block 42949673 on; a BlockCount of zero shows 0 instead of
    // dividing by it.
    Progress = BlockCount ? static_cast<uint32_t>(static_cast<uint64_t>(block) * 100 / BlockCount) : 0;
}

// Clears both structures through their byte views, so that a field not filled in afterwards is
// zero and not a leftover.
void CUpdateStateMachine::ZeroProvisioning(ProvisioningRecord& record, DownloadOptions& options)
{
    corva::ByteSpan recordBytes = record.Bytes();
    std::fill(recordBytes.begin(), recordBytes.end(), uint8_t{0});
    corva::ByteSpan optionBytes = options.Bytes();
    std::fill(optionBytes.begin(), optionBytes.end(), uint8_t{0});
}

std::string CUpdateStateMachine::SerialNumberText(uint32_t serial)
{
    char text[24];
    // Eight digits are a minimum: 1234 becomes "00001234", while 123456789 keeps its nine digits.
    // The buffer has room for a 64-bit long with its sign.
    std::snprintf(text, sizeof text, "%08ld", static_cast<long>(serial));
    return text;
}

// Lists what the run took, worded for the middle of a sentence; empty when nothing was taken.
// Serial number 7 with two addresses A and B reads "serial number 00000007 and MAC addresses A and
// B".
std::string CUpdateStateMachine::TakenIdentityText() const
{
    std::string text;
    if (SerialTaken)
        text = "serial number " + SerialNumberText(TakenSerial);
    if (!TakenMacs.empty()) {
        if (!text.empty())
            text += " and ";
        text += TakenMacs.size() == 1 ? "MAC address " : "MAC addresses ";
        for (size_t i = 0; i < TakenMacs.size(); ++i) {
            // With three addresses, the second is preceded by a comma and the last by "and": "A, B
            // and C".
            if (i > 0)
                text += i + 1 == TakenMacs.size() ? " and " : ", ";
            text += production::MacText(TakenMacs[i]);
        }
    }
    return text;
}

// Names the file without its folder: "/images/app.hex" is shown as "app.hex", and a path without a
// slash is shown whole.
std::string CUpdateStateMachine::UnusableFirmwareFileText(const std::string& path, const std::string& why)
{
    const size_t slash = path.find_last_of('/');
    return "Firmware file " + (slash == std::string::npos ? path : path.substr(slash + 1)) + " cannot be used: " + why;
}
