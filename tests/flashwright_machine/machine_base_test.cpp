// The update state machine base: its tables, state and error changes with their log
// lines, the device-status events, event arming, polling and abort.
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/replywaiters.h"
#include "flashwright/updatemachine.h"
#include "machine_harness.h"

namespace {

using namespace machine_test;

// These tests pin the lookup tables behind state and error codes, then drive one update machine
// through its state changes, events and abort. The table tests compare fixed expected rows with
// the lookup functions. The others work on a fixture whose harness owns the machine, a fake clock
// and a device object; they set fields directly, let the device deliver status codes or signal
// waiters, and then call the check methods or step the machine. Results are read from the
// machine's fields, the captured messages and the log. Log checks take a mark first, so that
// earlier lines don't count.
struct StateRow {
    ClientProgState code;
    const char* symbol;
    const char* text;  // nullptr: no display entry
};

// The rows carry literal codes rather than the named constants, so renumbering a state shows up
// here. State 4 has an entry with an empty text, while state 14 has no entry; the text lookup
// returns an empty string for both.
const StateRow kStates[] = {
    {0, "CLIENT_PROG_STATE_IDLE", "Idle"},
    {1, "CLIENT_PROG_STATE_WAIT_START", "Queued/Pending"},
    {2, "CLIENT_PROG_STATE_FAILURE", "Failed"},
    {3, "CLIENT_PROG_STATE_COMPLETED", "Completed successfully"},
    {4, "CLIENT_PROG_STATE_DELETE", ""},
    {5, "CLIENT_PROG_STATE_START_DEVICE", "Starting"},
    {6, "CLIENT_PROG_STATE_TEST_PASSWORD", "Test Password"},
    {7, "CLIENT_PROG_STATE_VERIFY_PASSWORD", "Test Password"},
    {8, "CLIENT_PROG_STATE_WAIT_DL_ANNOUNCE", "Negotiating"},
    {9, "CLIENT_PROG_STATE_WAIT_CONFIG", "Negotiating"},
    {10, "CLIENT_PROG_STATE_START_UPDATE", "Negotiating"},
    {11, "CLIENT_PROG_STATE_SEND_PENDING", "Negotiating"},
    {12, "CLIENT_PROG_STATE_SEND_CONFIGURATION", "Negotiating"},
    {13, "CLIENT_PROG_STATE_SEND_OPTIONS", "Negotiating"},
    {14, "CLIENT_PROG_STATE_WAIT_MODULE", nullptr},
    {15, "CLIENT_PROG_STATE_INIT_MODULE", "Negotiating"},
    {16, "CLIENT_PROG_STATE_SEND_READY", "Negotiating"},
    {17, "CLIENT_PROG_STATE_PERFORM_DOWNLOAD", "Downloading"},
    {18, "CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY", "Device reset"},
    {19, "CLIENT_PROG_STATE_VERIFY_DEVICE", "Post-download verification"},
    {20, "CLIENT_PROG_STATE_DO_TARNHOLM_AUTH", "Security handshake"},
    {21, "CLIENT_PROG_STATE_WAIT_TARNHOLM_AUTH", "Security handshake"},
};

// Code, symbol and display text. The literal texts are compared exactly, so a trailing period
// (codes 20 to 23) counts too.
const std::tuple<PrgError, const char*, const char*> kErrors[] = {
    {0, "PRG_ERR_SUCCESS", "Completed"},
    {1, "PRG_ERR_PASSWORD_FAILURE", "Password authentication problem"},
    {2, "PRG_ERR_SECURITY_FAILURE", "Security handshake failure"},
    {3, "PRG_ERR_NO_ANNOUNCE", "No programming announcement from device"},
    {4, "PRG_ERR_NO_CFG_MSG", "No configuration request from device"},
    {5, "PRG_ERR_NO_OPTS_MSG", "No options request from device"},
    {6, "PRG_ERR_NO_START_MSG", "No start message from device"},
    {7, "PRG_ERR_NO_FW_FILE", "Unable to locate required firmware file"},
    {8, "PRG_ERR_NO_DL", "No download start message from device"},
    {9, "PRG_ERR_BLOCK_FAILURE", "Block download failure"},
    {10, "PRG_ERR_SEQUENCE_FAILURE", "Block sequencing failure"},
    {11, "PRG_ERR_NO_VERIFICATION", "Post-download verification failed"},
    {12, "PRG_ERR_USER_ABORT", "Update aborted"},
    {13, "PRG_ERR_BAD_MAC_ADDR", "Bad MAC address found in device"},
    {14, "PRG_ERR_BAD_SERIAL_NUM", "Bad serial number found in device"},
    {15, "PRG_ERR_MAC_SERIAL_ALLOC", "Problem allocating serial number or MAC address"},
    {16, "PRG_ERR_IO_ERROR", "Unexpected I/O error"},
    {17, "PRG_ERR_CRC_BLOCK", "CRC block validation failure"},
    {18, "PRG_ERR_CRC_IMAGE", "CRC image validation failure"},
    {19, "PRG_ERR_HEX_CHECKSUM", "HEX encoding checksum failure"},
    {20, "PRG_ERR_INVALID_CFG", "Invalid product configuration received."},
    {21, "PRG_ERR_INVALID_BINARY", "Invalid binary identification received."},
    {22, "PRG_ERR_UNSUPPORTED_FIRMWARE",
     "Firmware version on device is not supported by this version of Flashwright."},
    {23, "PRG_ERR_UNKNOWN", "Unknown failure condition."},
};

TEST(UpdateMachineTables, StatesHaveTheirSymbolsAndDisplayTexts)
{
    // With the sizes fixed, the loop also rules out extra entries: 22 rows found among 22 symbols
    // leaves no room for another, and the texts are one fewer because state 14 has none.
    EXPECT_EQ(ClientProgStateSymbols().size(), 22u);
    EXPECT_EQ(ClientProgStateTexts().size(), 21u);
    for (const StateRow& row : kStates) {
        SCOPED_TRACE(row.symbol);
        EXPECT_EQ(ClientProgStateSymbol(row.code), row.symbol);
        // The count tells a missing entry from an empty one, which the text lookup cannot: state 4
        // gives 1, state 14 gives 0.
        EXPECT_EQ(ClientProgStateTexts().count(row.code), row.text ? 1u : 0u);
        EXPECT_EQ(ClientProgStateText(row.code), row.text ? row.text : "");
    }
    // 22 is the first code past the last state and -1 lies below the first; both lookups must give
    // an empty string for a code they don't know.
    EXPECT_EQ(ClientProgStateSymbol(22), "");
    EXPECT_EQ(ClientProgStateText(-1), "");
}

TEST(UpdateMachineTables, ErrorsHaveTheirSymbolsAndDisplayTexts)
{
    EXPECT_EQ(PrgErrorSymbols().size(), 24u);
    EXPECT_EQ(PrgErrorTexts().size(), 24u);
    for (const auto& [code, symbol, text] : kErrors) {
        SCOPED_TRACE(symbol);
        EXPECT_EQ(PrgErrorSymbol(code), symbol);
        EXPECT_EQ(PrgErrorText(code), text);
    }
    EXPECT_EQ(PrgErrorText(24), "");
}

// GoogleTest builds a new fixture for each test, so no machine state carries over. The harness
// must stay declared before the reference, because members are initialized in declaration order
// and m is bound through h.
class MachineBase : public ::testing::Test {
protected:
    MachineHarness h;
    CUpdateStateMachine_Trh& m = *h.machine;
};

TEST_F(MachineBase, ANewMachineIsIdleAndNotSuccessful)
{
    EXPECT_EQ(m.GetState(), CLIENT_PROG_STATE_IDLE);
    // The initial error must differ from success, otherwise a machine that never ran would read as
    // one that finished well.
    EXPECT_NE(m.GetError(), PRG_ERR_SUCCESS);
    EXPECT_EQ(m.GetPlatform(), 2);
    EXPECT_FALSE(m.UsesLegacyProgramming());
    // Idle steps do nothing, not even read the clock.
    h.StepFor(1000);
    EXPECT_EQ(m.GetState(), CLIENT_PROG_STATE_IDLE);
    EXPECT_TRUE(h.sent.empty());
    EXPECT_EQ(m.StepTime, 0u);
}

TEST_F(MachineBase, SetStateLogsTheSymbolAndKeepsTheTimesTheRulesSay)
{
    const size_t mark = testlog::Mark();
    // Arbitrary non-zero marks, so that a SetState that cleared or stamped either time would be
    // noticed below.
    m.StateEntryTime = 123;
    m.LastSendTime = 456;
    m.SetState(CLIENT_PROG_STATE_START_DEVICE);
    // Entering the start state stamps StartTime from the machine's clock, here the harness's fake
    // one.
    EXPECT_EQ(m.StartTime, h.clock.now());
    m.SetState(CLIENT_PROG_STATE_WAIT_MODULE);
    // 99 is in neither table: the state is still taken, the log names it by number and the display
    // text is empty.
    m.SetState(99);
    EXPECT_TRUE(testlog::HasLine(mark, "(Bench unit 7) client programming state -> CLIENT_PROG_STATE_START_DEVICE"))
        << testlog::Since(mark);
    EXPECT_TRUE(testlog::HasLine(mark, "(Bench unit 7) client programming state -> CLIENT_PROG_STATE_WAIT_MODULE"));
    EXPECT_TRUE(testlog::HasLine(mark, "(Bench unit 7) client programming state -> UNRECOGNIZED (99)"));
    EXPECT_EQ(m.GetStateText(), "");
    // Neither time is touched by SetState.
    EXPECT_EQ(m.StateEntryTime, 123u);
    EXPECT_EQ(m.LastSendTime, 456u);

    h.device->ProgrammingActive = 1;
    // The fake clock has stood still since StartTime was stamped, so the failure state must set
    // EndTime exactly 7000 later and leave StartTime alone.
    h.clock.Advance(7000);
    m.SetState(CLIENT_PROG_STATE_FAILURE);
    // Entering the failure state also clears the device's programming flag, which was set by hand
    // above.
    EXPECT_EQ(h.device->ProgrammingActive.load(), 0);
    EXPECT_EQ(m.EndTime - m.StartTime, 7000u);
}

TEST_F(MachineBase, LogGoesToTheCallbackWithItsUserData)
{
    m.Log("not %s", "seen");  // no callback: nothing
    void* seenUser = nullptr;
    std::string seenText;
    // The user pointer is opaque to the machine: it must come back unchanged as the callback's
    // first argument.
    m.LogUserData = &seenText;
    m.LogCallback = [&](void* user, const std::string& text) {
        seenUser = user;
        seenText = text;
    };
    // The callback receives the finished text, with the printf-style arguments already filled in.
    m.Log("%s - file read error %d for: %s", "Bench unit 7", -1, "/x/y.hex");
    EXPECT_EQ(seenUser, &seenText);
    EXPECT_EQ(seenText, "Bench unit 7 - file read error -1 for: /x/y.hex");
}

// The fields get values other than the ones expected after Reset, so a field that Reset forgets
// fails its check. A new run setting needs a line in both halves.
TEST_F(MachineBase, ResetClearsTheRunSettings)
{
    m.AbortRequested = 1;
    m.Engineering = 1;
    m.Progress = 40;
    m.ProvisioningOnly = 1;
    m.IdentityAllocated = 1;
    m.SerialTaken = true;
    m.TakenSerial = 26350001;
    m.TakenMacs = {corva::MacAddress{0x02, 0x51, 0x56, 0, 0, 1}};
    m.IdentityConfirmed = 1;
    m.StateEntryTime = 5;
    m.LastSendTime = 6;
    m.LogCallback = [](void*, const std::string&) {};
    m.LogUserData = this;
    m.Record.SetSerialNumber(77);
    m.Options.Set(0, 0x11);
    m.SetState(CLIENT_PROG_STATE_SEND_OPTIONS);
    m.Reset();
    EXPECT_EQ(m.GetState(), CLIENT_PROG_STATE_IDLE);
    EXPECT_EQ(m.AbortRequested, 0);
    EXPECT_EQ(m.Engineering, 0);
    EXPECT_EQ(m.Progress, 0u);
    EXPECT_EQ(m.ProvisioningOnly, 0);
    EXPECT_EQ(m.IdentityAllocated, 0);
    EXPECT_FALSE(m.SerialTaken);
    EXPECT_EQ(m.TakenSerial, 0u);
    EXPECT_TRUE(m.TakenMacs.empty());
    EXPECT_EQ(m.IdentityConfirmed, 0);
    EXPECT_EQ(m.StateEntryTime, 0u);
    EXPECT_EQ(m.LastSendTime, 0u);
    EXPECT_FALSE(m.LogCallback);
    EXPECT_EQ(m.LogUserData, nullptr);
    EXPECT_EQ(m.Record.SerialNumber(), 0u);
    EXPECT_EQ(m.Options.At(0), 0);
}

// Each status code the device reports ends the run with its error, through the library's
// processing of the acknowledgement reply.
TEST_F(MachineBase, StatusReportsEndTheRunWithTheirErrors)
{
    // The mapping does not follow numeric order: 13 is the HEX checksum and sits between the CRC
    // and the configuration errors in the error list. Status 14 becomes the unknown error.
    const std::pair<uint16_t, PrgError> cases[] = {
        {9, PRG_ERR_CRC_BLOCK},      {10, PRG_ERR_CRC_IMAGE},      {13, PRG_ERR_HEX_CHECKSUM},
        {11, PRG_ERR_INVALID_CFG},   {12, PRG_ERR_INVALID_BINARY}, {14, PRG_ERR_UNKNOWN},
    };
    for (const auto& [code, error] : cases) {
        SCOPED_TRACE(code);
        // The previous round left the machine in the failure state, so each round goes back to a
        // running state and registers its events again.
        m.SetState(CLIENT_PROG_STATE_WAIT_CONFIG);
        // Event 0 is left out here; it belongs to status 1, which the next test shows is no error.
        for (int i = 1; i <= 6; ++i)
            m.RegisterStatusEvent(i, true);
        EXPECT_FALSE(m.CheckErrorEvents());
        const size_t mark = testlog::Mark();
        h.SendStatus(code);
        // The check itself performs the change: it sets the error and moves the machine to the
        // failure state, without a step.
        EXPECT_TRUE(m.CheckErrorEvents());
        EXPECT_EQ(m.GetError(), error);
        EXPECT_EQ(m.GetState(), CLIENT_PROG_STATE_FAILURE);
        // The error line comes before the state line.
        const std::string since = testlog::Since(mark);
        const size_t errorLine = since.find("(Bench unit 7) error state -> " + PrgErrorSymbol(error));
        const size_t stateLine = since.find("(Bench unit 7) client programming state -> CLIENT_PROG_STATE_FAILURE");
        // Both positions must be real before they are compared: npos is the largest size_t, so a
        // missing state line would otherwise pass as coming later.
        ASSERT_NE(errorLine, std::string::npos) << since;
        ASSERT_NE(stateLine, std::string::npos) << since;
        EXPECT_LT(errorLine, stateLine);
        // The event was reset: nothing more to report.
        EXPECT_FALSE(m.CheckErrorEvents());
    }
}

TEST_F(MachineBase, OnlyTheFirstOfTwoStatusEventsIsReportedAndStatusOneIsNotAnError)
{
    m.SetState(CLIENT_PROG_STATE_WAIT_CONFIG);
    for (int i = 0; i <= 6; ++i)
        m.RegisterStatusEvent(i, true);
    h.SendStatus(1);
    EXPECT_FALSE(m.CheckErrorEvents());
    // Status 1 did arrive and set its event; the error check passes over it and leaves it set.
    EXPECT_EQ(CUpdateStateMachine::PollHandle(m.StatusEvent(0)), 1);

    // Status 14 arrives before 10, yet 10 is the one reported, so the order of checking decides
    // and not the order of arrival. The check stops at its first hit, which is why event 6, the
    // one for status 14, is still set afterwards.
    h.SendStatus(14);
    h.SendStatus(10);
    EXPECT_TRUE(m.CheckErrorEvents());
    EXPECT_EQ(m.GetError(), PRG_ERR_CRC_IMAGE);
    EXPECT_EQ(CUpdateStateMachine::PollHandle(m.StatusEvent(6)), 1);
    // The run is final: stepping changes nothing, though status 14 is still set.
    h.StepFor(100);
    EXPECT_EQ(m.GetError(), PRG_ERR_CRC_IMAGE);
    EXPECT_TRUE(h.sent.empty());
}

// Arming leaves a waiter in the device's list for that reply code. Signalling the list returns how
// many waiters it reached and removes them, so one arming catches one arrival.
TEST_F(MachineBase, AnArmedEventCatchesOneArrival)
{
    // A code that was not armed yet reads as not set rather than failing.
    EXPECT_FALSE(m.IsArmedEventSet(83));
    m.ArmEvent(83);
    EXPECT_FALSE(m.IsArmedEventSet(83));
    EXPECT_EQ(SignalReplyWaiters(h.device->ReplyWaiters[83]), 1);
    EXPECT_TRUE(m.IsArmedEventSet(83));
    // Re-arming resets it; the waiter it left was dropped when it was signalled.
    m.ArmEvent(83);
    EXPECT_FALSE(m.IsArmedEventSet(83));
    // Exactly one waiter after arming twice: a 2 here would mean the first one had stayed in the
    // list. The second signal finds none and returns 0, but the event already caught stays set.
    EXPECT_EQ(SignalReplyWaiters(h.device->ReplyWaiters[83]), 1);
    EXPECT_EQ(SignalReplyWaiters(h.device->ReplyWaiters[83]), 0);
    EXPECT_TRUE(m.IsArmedEventSet(83));
}

// PollHandle has three results: -1 for a closed event, 0 for one not signalled and 1 for a
// signalled one. A caller that tests for non-zero would take the failure for a signal.
TEST_F(MachineBase, PollingAnInvalidHandleFailsAndCountsAsNotSignalled)
{
    ReplyEvent closed = ReplyEvent::Create();
    closed.Close();
    EXPECT_EQ(CUpdateStateMachine::PollHandle(closed), -1);
    ReplyEvent event = ReplyEvent::Create();
    EXPECT_EQ(CUpdateStateMachine::PollHandle(event), 0);
    event.Set();
    EXPECT_EQ(CUpdateStateMachine::PollHandle(event), 1);

    // The harness's device starts with its reply event set; resetting entry 1 alone turns the
    // answer to false, so that is the entry being read.
    EXPECT_TRUE(CUpdateStateMachine::IsReplyEventSet(*h.device));
    h.device->ReplyEvents[1].ResetEvent();
    EXPECT_FALSE(CUpdateStateMachine::IsReplyEventSet(*h.device));
}

TEST_F(MachineBase, AbortIsConsumedAndIgnoredInFinalStates)
{
    for (const ClientProgState state : {CLIENT_PROG_STATE_IDLE, CLIENT_PROG_STATE_FAILURE,
                                        CLIENT_PROG_STATE_COMPLETED, CLIENT_PROG_STATE_DELETE}) {
        m.SetState(state);
        // Set again for each state, because CheckAbort clears the request even where it does not
        // act on it.
        m.AbortRequested = 1;
        EXPECT_FALSE(m.CheckAbort());
        EXPECT_EQ(m.AbortRequested, 0);
        EXPECT_EQ(m.GetState(), state);
    }
    // An ignored abort must not reach the device either.
    EXPECT_TRUE(h.sent.empty());
}

TEST_F(MachineBase, AbortMidRunFailsAndTellsTheDevice)
{
    // The scripted device stops answering after authentication, so the run stays waiting for the
    // configuration request and the abort lands in the middle of it.
    h.script.silentAfterAuth = true;
    h.Start("");
    h.StepUntilState(CLIENT_PROG_STATE_WAIT_CONFIG, 1000);
    h.StepFor(100);
    m.AbortRequested = 1;
    // One step is enough for the request to take effect.
    h.Step();
    EXPECT_EQ(m.GetState(), CLIENT_PROG_STATE_FAILURE);
    EXPECT_EQ(m.GetError(), PRG_ERR_USER_ABORT);
    EXPECT_EQ(m.GetErrorText(), "Update aborted");
    EXPECT_TRUE(h.Logged("Bench unit 7 - update process aborted."));
    // Stops the test here if nothing was sent, since back() on an empty container is undefined.
    ASSERT_FALSE(h.sent.empty());
    // The abort message is the last one sent, and it goes out unencrypted.
    EXPECT_EQ(h.sent.back().command, 95);
    EXPECT_FALSE(h.sent.back().encrypted);
    // This mark counts sent messages, not log lines. Nothing may follow the abort message in the
    // next 10000 ms, so it is neither repeated nor followed by retries of the ended run.
    const size_t mark = h.Mark();
    h.StepFor(10000);
    EXPECT_TRUE(h.Since(mark).empty());
}

}  // namespace
