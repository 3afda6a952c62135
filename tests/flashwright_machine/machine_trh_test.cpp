// The newer-platform update sequence, driven as the production dialog's 10 ms timer drives
// it, with a fake clock and a scripted device (machine_harness.h).
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flashwright/updatemachine_trh.h"
#include "machine_harness.h"

namespace {

using namespace machine_test;

// 3,000,000 ms is 50 minutes on the fake clock, well beyond the 400 s waits and the 15 minute
// module limit checked below. A run that stops by its own time-out therefore ends inside this
// budget, and the test sees its state and error instead of a bare failure of RunToEnd.
constexpr uint64_t kLongRun = 3'000'000;  // machine time a whole run may take at most

// Joins the parts in the order given. The tests use it to build an expected image whose
// unprogrammed gap appears as 0xFF filler between two programmed pieces.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Picks the block numbers out of the data messages (command 93), where the number follows the
// four-byte guard word. Order and repetition are kept, so a comparison with the expected list also
// catches a block sent twice, a missing one and a restart from block 1.
std::vector<uint16_t> BlocksSent(const std::vector<SentMessage>& sent)
{
    std::vector<uint16_t> blocks;
    for (const SentMessage& s : sent)
        if (s.command == 93)
            blocks.push_back(Be16(s.payload, 4));
    return blocks;
}

// Gives each test its own harness, firmware folder and machine, since a machine that has reached a
// final state sends nothing more. The table-driven tests use plain TEST instead and build a new
// harness for each row for the same reason.
class TrhRun : public ::testing::Test {
protected:
    // One text-segment module of `size` bytes at address 0, asked for with `blockSize`.
    Bytes OneModule(size_t size, uint16_t blockSize)
    {
        const Bytes data = Pattern(size, 5);
        fw.Write("JpxTextSegment_5.hex", HexText({{0, data}}));
        // An entry holds the module family, the product and the block size the device will ask
        // for. Product 12 must go with the text segment file written above, because the machine
        // picks the file from the product.
        h.script.modules = {{372, 12, blockSize}};
        return data;
    }

    MachineHarness h;
    FirmwareFolder fw;
    // Bound to the machine that h owns, so h has to stay declared above it: members are
    // initialised in declaration order.
    CUpdateStateMachine_Trh& m = *h.machine;
};

// ---------------------------------------------------------------------------------
// Whole runs

TEST_F(TrhRun, UpdatesEveryModuleTheDeviceAsksForAndCompletesAfterItsReport)
{
    // 1000 bytes at block size 768: blocks of 768 and 232.
    const Bytes text = Pattern(1000, 1);
    fw.Write("JpxTextSegment_5.hex", HexText({{0, text}}));
    // Starts above its space's first address, with a gap of 20 unprogrammed bytes; 532
    // bytes are exactly four blocks of 133.
    const Bytes a = Pattern(300, 2), b = Pattern(212, 3);
    // The expected image begins with the first programmed byte at 0x28100, not at the start of the
    // space, and the gap is filled with 0xFF: 300 + 20 + 212 = 532 bytes.
    fw.Write("JpxPrimary_5.hex", HexText({{0x28100, a}, {0x28100 + 300 + 20, b}}));
    const Bytes primary = Concat({a, Bytes(20, 0xFF), b});
    // Crosses a 64 KiB boundary (extended linear address records).
    const Bytes boot = Pattern(2048, 4);
    // 0xFC00 plus 2048 ends at 0x10400, so the first 1024 bytes lie below the 64 KiB boundary and
    // the other 1024 above it. A loader that ignored the upper address half would misplace the
    // second part.
    fw.Write("JpxBootloader_5.hex", HexText({{0xFC00, boot}}));
    h.script.modules = {{372, 12, 768}, {372, 13, 133}, {372, 14, 512}};

    h.Start(fw.Path());
    ASSERT_TRUE(h.RunToEnd(kLongRun));
    EXPECT_EQ(m.GetState(), CLIENT_PROG_STATE_COMPLETED);
    EXPECT_EQ(m.GetError(), PRG_ERR_SUCCESS);
    EXPECT_EQ(m.GetStateText(), "Completed successfully");
    EXPECT_EQ(m.GetErrorText(), "Completed");

    ASSERT_EQ(h.modules.size(), 3u);
    EXPECT_EQ(h.modules[0].product, 12);
    EXPECT_EQ(h.modules[0].received, text);
    EXPECT_EQ(h.modules[1].product, 13);
    EXPECT_EQ(h.modules[1].received, primary);
    EXPECT_EQ(h.modules[2].product, 14);
    EXPECT_EQ(h.modules[2].received, boot);
    for (const ModuleResult& r : h.modules) {
        EXPECT_EQ(r.family, 372);
        EXPECT_TRUE(r.sizeAndCrcMatch);
    }
    // Numbering starts again at 1 with each module: 1000 bytes in blocks of 768 make 2, 532 in
    // blocks of 133 make 4, and 2048 in blocks of 512 make 4. The exact multiples also show that
    // no empty extra block is sent at the end.
    EXPECT_EQ(BlocksSent(h.sent), (std::vector<uint16_t>{1, 2, 1, 2, 3, 4, 1, 2, 3, 4}));
    EXPECT_EQ(h.Count(91, true), 3u);
    EXPECT_EQ(h.Count(90, false), 3u);
    EXPECT_EQ(h.Count(95, false), 0u);

    EXPECT_TRUE(h.Logged("Bench unit 7 will begin provisioning and firmware update."));
    EXPECT_TRUE(h.Logged("Bench unit 7 - downloading Text segment..."));
    EXPECT_TRUE(h.Logged("Bench unit 7 - downloading Primary application..."));
    EXPECT_TRUE(h.Logged("Bench unit 7 - downloading Bootloader application..."));
    EXPECT_TRUE(h.Logged("Bench unit 7 - completed transfer of all modules, device will reset to complete update."));

    // The device restarts for 10 s while the completion is acknowledged every 500 ms.
    uint64_t firstAck = 0;
    for (const SentMessage& s : h.sent)
        if (s.command == 9 && !s.encrypted && !firstAck)
            firstAck = s.at;
    ASSERT_NE(firstAck, 0u);
    // The delay is measured from the first acknowledgement, not from the last block. The tolerance
    // of 20 ms is two ticks of the 10 ms timer on either side.
    EXPECT_GT(m.EndTime - firstAck, 10000u - 20u);
    EXPECT_LE(m.EndTime - firstAck, 10000u + 20u);
    // With a resend going out one step after its period, acknowledgements come 510 ms apart. The
    // first at 0 and the last at 19 * 510 = 9690 ms make 20 within the 10 s; the bound of 19
    // leaves room for where the delay starts and ends.
    EXPECT_GE(h.acksReceived, 19u);
    EXPECT_LE(h.acksReceived, 20u);
    // The acknowledgement: 15 zero bytes, then 0x40.
    for (const SentMessage& s : h.sent) {
        if (s.command == 9 && !s.encrypted) {
            EXPECT_EQ(s.payload, Concat({Bytes(15, 0), Bytes{0x40}}));
        }
    }
    // After the run the machine sends nothing more.
    const size_t mark = h.Mark();
    h.StepFor(5000);
    EXPECT_TRUE(h.Since(mark).empty());
}

TEST_F(TrhRun, EveryAwaitedAnswerIsArmedBeforeItsRequestGoesOut)
{
    // The device answers before the send returns: an event armed only after the send
    // would miss the answer and the run would stall.
    const Bytes text = Pattern(1000, 1);
    fw.Write("JpxTextSegment_5.hex", HexText({{0, text}}));
    fw.Write("JpxBootloader_5.hex", HexText({{0, Pattern(700, 2)}}));
    h.script.modules = {{372, 12, 768}, {372, 14, 256}};
    // A missed answer would show up as lost time. The configuration and options are repeated only
    // after 3 s and the begin of a download only after 20 s, so a single miss already breaks the 1
    // s margin allowed on top of the restart delay.
    h.script.immediate = true;
    h.Start(fw.Path());
    ASSERT_TRUE(h.RunToEnd(kLongRun));
    EXPECT_EQ(m.GetState(), CLIENT_PROG_STATE_COMPLETED) << PrgErrorSymbol(m.GetError());
    ASSERT_EQ(h.modules.size(), 2u);
    EXPECT_EQ(h.modules[0].received, text);
    // No step waited for a resend or a time-out: the whole run is the 10 s restart delay
    // and a few steps per message.
    EXPECT_LT(m.EndTime - m.StartTime, 10000u + 1000u);
}

TEST_F(TrhRun, ProvisioningOnlySendsFlagsZeroAndCompletesOnTheReportToTheOptions)
{
    // An empty folder name selects provisioning only: no module file is looked for, the flags go
    // out as 0, and the completion report is accepted without any download before it.
    h.Start("");
    ASSERT_TRUE(h.RunToEnd(kLongRun));
    EXPECT_EQ(m.GetState(), CLIENT_PROG_STATE_COMPLETED);
    EXPECT_TRUE(h.Logged("Bench unit 7 will begin provisioning configuration."));
    EXPECT_TRUE(h.Logged(
        "Bench unit 7 - no modules requested for download (provisioning only), device will reset to complete update."));
    EXPECT_EQ(h.lastProgrammingFlags, 0);
    EXPECT_EQ(h.Count(91, true), 0u);
    // The device keeps its identity: the configuration carries serial 0 and no MACs.
    for (const SentMessage& s : h.sent) {
        if (s.command != 96)
            continue;
        // The configuration message has a fixed length of 130 bytes. The serial number is at
        // offset 12 and the MAC count at offset 17; the provisioning test at the end also reads
        // the MAC addresses from offset 82.
        ASSERT_EQ(s.payload.size(), 130u);
        EXPECT_EQ(Be32(s.payload, 12), 0u);
        EXPECT_EQ(s.payload[17], 0);
    }
    // The restart delay applies although no module was transferred, because the device also resets
    // to take over a new configuration.
    EXPECT_GE(m.EndTime - m.StartTime, 10000u);
}

TEST_F(TrhRun, ProgrammingFlagsOfAFirmwareUpdateAreSent)
{
    OneModule(100, 64);
    // The third argument is the programming flags value that must reach the device unchanged. The
    // value 4 also narrows the file check at the start of a run, as the test with only a text
    // segment shows.
    h.Start(fw.Path(), true, 4);
    ASSERT_TRUE(h.RunToEnd(kLongRun));
    EXPECT_EQ(m.GetState(), CLIENT_PROG_STATE_COMPLETED);
    EXPECT_EQ(h.lastProgrammingFlags, 4);
}

// ---------------------------------------------------------------------------------
// Time-outs and resend periods

struct TimeoutCase {
    ClientProgState state;
    uint64_t timeoutMs;
    PrgError error;
    const char* message;
    uint16_t resend;  // 0: the state sends nothing while it waits
    bool resendEncrypted;
    // Has a meaning only when resend is not 0. The machine repeats a message once more than this
    // time has passed, so on the 10 ms timer the distance seen is one step longer: 3000 becomes
    // 3010.
    uint64_t periodMs;
};

TEST(TrhTimeouts, EachWaitingStateTimesOutOnceAtItsTimeAndResendsAtItsPeriod)
{
    // SEND_OPTIONS and WAIT_MODULE end with the same error and text, since both wait for a module
    // request. Only their limits differ, 10 s against 400 s, so a wrong state shows up through the
    // time and not through the message.
    const TimeoutCase cases[] = {
        {CLIENT_PROG_STATE_WAIT_TARNHOLM_AUTH, 2500, PRG_ERR_SECURITY_FAILURE,
         "Security handshake did not complete on Bench unit 7.  Password problem?", 0, false, 0},
        {CLIENT_PROG_STATE_WAIT_CONFIG, 400000, PRG_ERR_NO_CFG_MSG,
         "Never received configuration request message from Bench unit 7.", 9, true, 3000},
        {CLIENT_PROG_STATE_SEND_CONFIGURATION, 10000, PRG_ERR_NO_OPTS_MSG,
         "Never received options request message from Bench unit 7.", 96, true, 3000},
        {CLIENT_PROG_STATE_SEND_OPTIONS, 10000, PRG_ERR_NO_START_MSG,
         "Never received module request message from Bench unit 7.", 97, true, 3000},
        {CLIENT_PROG_STATE_WAIT_MODULE, 400000, PRG_ERR_NO_START_MSG,
         "Never received module request message from Bench unit 7.", 0, false, 0},
    };
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(ClientProgStateSymbol(c.state));
        MachineHarness h;
        FirmwareFolder fw;
        fw.Write("JpxTextSegment_5.hex", HexText({{0, Pattern(1000)}}));
        h.script.modules = {{372, 12, 768}};
        // From here on the scripted device has to stay quiet, or an answer would move the machine
        // out of the state before its time-out. A test that wants the answers back after
        // ReachState sets autoAnswer itself.
        ASSERT_TRUE(h.ReachState(c.state, fw.Path()));
        const uint64_t entry = h.machine->StateEntryTime;
        // Taken before the first step in the state, so that the messages that led here are left
        // out and the first send of the state itself is still counted.
        const size_t mark = h.Mark();

        ASSERT_TRUE(h.StepUntil([&] { return h.machine->GetState() != c.state; }, c.timeoutMs + 1000));
        EXPECT_EQ(h.machine->GetState(), CLIENT_PROG_STATE_FAILURE);
        EXPECT_EQ(h.machine->GetError(), c.error);
        // The first step more than the time-out after the entry.
        EXPECT_EQ(h.machine->EndTime - entry, c.timeoutMs + MachineHarness::kStepMs);
        EXPECT_EQ(h.LogCount(c.message), 1u);

        std::vector<uint64_t> times;
        for (const SentMessage& s : h.Since(mark)) {
            // In a state whose resend is 0, any message at all lands in the failure branch. In the
            // others, so does the right command sent with the wrong encryption.
            if (c.resend && s.command == c.resend && s.encrypted == c.resendEncrypted)
                times.push_back(s.at);
            else
                ADD_FAILURE() << "unexpected message " << s.command;
        }
        if (c.resend) {
            ASSERT_FALSE(times.empty());
            EXPECT_EQ(times.front(), entry + MachineHarness::kStepMs);  // at once
            for (size_t i = 1; i < times.size(); ++i)
                EXPECT_EQ(times[i] - times[i - 1], c.periodMs + MachineHarness::kStepMs);
            // For a limit of 10000 and a period of 3000 this gives 9990 / 3010 + 1 = 4, the sends
            // at 10, 3020, 6030 and 9040 ms after the entry. The 400 s wait for the configuration
            // request gives 133.
            EXPECT_EQ(times.size(), (c.timeoutMs - MachineHarness::kStepMs) / (c.periodMs + MachineHarness::kStepMs) + 1);
        }
        // Failure is final: nothing more is sent, the state stays.
        const size_t after = h.Mark();
        h.StepFor(10000);
        EXPECT_TRUE(h.Since(after).empty());
        EXPECT_EQ(h.machine->GetState(), CLIENT_PROG_STATE_FAILURE);
        EXPECT_EQ(h.LogCount(c.message), 1u);
    }
}

TEST_F(TrhRun, SilenceAfterTheBeginDownloadResendsItEveryTwentySecondsThenFailsAtSixty)
{
    OneModule(1000, 768);
    ASSERT_TRUE(h.ReachState(CLIENT_PROG_STATE_SEND_READY, fw.Path()));
    // Both the resends and the final limit are measured from this entry. The 60 s do not start
    // again with a repeated begin, or a silent device would keep the run going without end.
    const uint64_t loaded = m.StateEntryTime;
    const size_t mark = h.Mark();
    ASSERT_TRUE(h.RunToEnd(120000));
    EXPECT_EQ(m.GetError(), PRG_ERR_NO_DL);
    EXPECT_EQ(h.LogCount("Never received a block download request from Bench unit 7."), 1u);
    std::vector<uint64_t> begins;
    for (const SentMessage& s : h.Since(mark))
        if (s.command == 91)
            begins.push_back(s.at - loaded);
    // The begins are 20020 ms apart, the 20 s period and two steps, not one step as in the table
    // of time-outs above. A fourth would be due at 60070 ms, but the list must end at three
    // because the limit of 60 s comes first.
    EXPECT_EQ(begins, (std::vector<uint64_t>{10, 20030, 40050}));
    EXPECT_GT(m.EndTime - loaded, 60000u);
    // The end is checked within a window of 100 ms instead of to the step, as the limit may be
    // noticed a few steps after it has passed.
    EXPECT_LE(m.EndTime - loaded, 60000u + 100u);
}

TEST_F(TrhRun, AModuleNotFinishedWithinFifteenMinutesFails)
{
    OneModule(16 * 100, 16);  // 100 blocks
    ASSERT_TRUE(h.ReachState(CLIENT_PROG_STATE_PERFORM_DOWNLOAD, fw.Path()));
    const uint64_t loaded = m.StateEntryTime;
    // A slow device: a new block every 15 s, never long enough silent for a new begin.
    uint16_t block = 1;
    // At one request every 15 s about 60 blocks are asked for before the 900 s are over, fewer
    // than the 100 of the module, so the module cannot end first. The bound of 1,000,000 ms keeps
    // the loop from running on if the limit never takes effect.
    while (!m.IsFinal() && h.clock.now() - loaded < 1'000'000) {
        h.SendNextBlockRequest(block++, 0);
        h.StepFor(15000);
    }
    EXPECT_EQ(m.GetError(), PRG_ERR_IO_ERROR);
    EXPECT_EQ(m.EndTime - loaded, 900000u + MachineHarness::kStepMs);
    EXPECT_EQ(h.LogCount("Bench unit 7 - programming process did not run to completion."), 1u);
    EXPECT_EQ(h.Count(91, true), 1u);
}

TEST_F(TrhRun, LongDatabaseWorkDoesNotEatTheNextStatesTimeOut)
{
    // An unprogrammed unit (no maker prefix) in production: the database call blocks for
    // a minute (a modal box, a slow server).
    class SlowDatabase : public UpdateIdentityDatabase {
    public:
        explicit SlowDatabase(FakeClock& c) : clock(c) {}
        bool GetNextAvailableSerialNumber(uint32_t& serial) override
        {
            // Moving the fake clock inside the call is what makes it slow: the machine gets no
            // step during that minute, just as a blocking call would hold up the dialog's timer.
            clock.Advance(60000);
            serial = 2500123;
            return true;
        }
        bool GetUnusedMacAddressSeries(int count, std::vector<corva::MacAddress>& macs) override
        {
            for (int i = 0; i < count; ++i)
                macs.push_back({0x02, 0x51, 0x56, 0x00, 0x00, static_cast<uint8_t>(i + 1)});
            return true;
        }
        bool PermanentlyAllocateMacSeries(const std::vector<corva::MacAddress>&, const std::string&,
                                          const std::string&) override
        {
            return true;
        }
        // A reference to the harness's own clock, so that the minute passes for the machine too. A
        // separate clock would leave the machine's times untouched and the test would prove
        // nothing.
        FakeClock& clock;
    };
    MachineHarness u({0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
    SlowDatabase db(u.clock);
    u.machine->Database = &db;
    // Starts in production mode, where a missing identity is allocated. The database minute is six
    // times the 10 s limit of the states that send the configuration and the options, so the run
    // completes only if the next state counts its time from after the call.
    u.Start("", false);
    ASSERT_TRUE(u.RunToEnd(kLongRun));
    EXPECT_EQ(u.machine->GetState(), CLIENT_PROG_STATE_COMPLETED) << PrgErrorSymbol(u.machine->GetError());
}

// ---------------------------------------------------------------------------------
// Block rules

struct BlockCase {
    const char* name;
    std::vector<std::pair<uint16_t, uint8_t>> requests;  // block number, repeat count
    // Every block message in the order sent, with repeats. A request that is ignored or refused
    // leaves no entry here.
    std::vector<uint16_t> blocksSent;
    ClientProgState finalState;
    PrgError error;  // checked when the final state is FAILURE
    // Counts blocks sent again because of a higher repeat count. Ignored duplicates and a restart
    // from block 1 do not add to it.
    uint32_t retries;
};

TEST(TrhBlocks, RequestsAreServedByTheBlockRules)
{
    // A request is judged by its block and repeat count against the last one served. In the second
    // row {2, 0} again is ignored, {2, 1} sends block 2 again and adds one retry, and the second
    // {2, 1} is ignored. A lower count or a lower block number fails the run, except block 1,
    // which restarts the module. Skipping ahead is served, and any number past the sixth block
    // ends the module, 40 as well as 7.
    const BlockCase cases[] = {
        {"in order to the end", {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}},
         {1, 2, 3, 4, 5, 6}, CLIENT_PROG_STATE_WAIT_MODULE, 0, 0},
        {"duplicate ignored, higher count re-sent", {{1, 0}, {2, 0}, {2, 0}, {2, 1}, {2, 1}, {3, 0}},
         {1, 2, 2, 3}, CLIENT_PROG_STATE_PERFORM_DOWNLOAD, 0, 1},
        {"count going backwards", {{1, 0}, {2, 0}, {2, 2}, {2, 1}}, {1, 2, 2}, CLIENT_PROG_STATE_FAILURE,
         PRG_ERR_SEQUENCE_FAILURE, 1},
        {"request below the last block", {{1, 0}, {2, 0}, {3, 0}, {2, 0}}, {1, 2, 3}, CLIENT_PROG_STATE_FAILURE,
         PRG_ERR_SEQUENCE_FAILURE, 0},
        {"block zero", {{0, 0}}, {}, CLIENT_PROG_STATE_FAILURE, PRG_ERR_SEQUENCE_FAILURE, 0},
        {"restart at block one", {{1, 0}, {2, 0}, {3, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}},
         {1, 2, 3, 1, 2, 3, 4}, CLIENT_PROG_STATE_PERFORM_DOWNLOAD, 0, 0},
        {"skipped ahead", {{1, 0}, {4, 0}, {5, 0}}, {1, 4, 5}, CLIENT_PROG_STATE_PERFORM_DOWNLOAD, 0, 0},
        {"far past the end ends the module", {{1, 0}, {40, 0}}, {1}, CLIENT_PROG_STATE_WAIT_MODULE, 0, 0},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        MachineHarness h;
        FirmwareFolder fw;
        // 5 * 768 + 160 = 4000 bytes. The short last block is needed to check the length field and
        // the zero padding, which full blocks would not exercise.
        const Bytes image = Pattern(5 * 768 + 160, 9);  // six blocks, the last of 160 bytes
        fw.Write("JpxTextSegment_5.hex", HexText({{0, image}}));
        h.script.modules = {{372, 12, 768}};
        ASSERT_TRUE(h.ReachState(CLIENT_PROG_STATE_PERFORM_DOWNLOAD, fw.Path()));
        EXPECT_EQ(h.machine->BlockCount, 6u);
        const size_t mark = h.Mark();
        for (const auto& [block, count] : c.requests) {
            h.SendNextBlockRequest(block, count);
            // Three timer steps let the machine deal with one request before the next arrives.
            // Sent back to back, the requests would not be judged one at a time as the rules
            // expect.
            h.StepFor(30);
        }
        const std::vector<SentMessage> sent = h.Since(mark);
        EXPECT_EQ(BlocksSent(sent), c.blocksSent);
        EXPECT_EQ(h.machine->GetState(), c.finalState);
        if (c.finalState == CLIENT_PROG_STATE_FAILURE) {
            EXPECT_EQ(h.machine->GetError(), c.error);
            EXPECT_EQ(h.machine->GetErrorText(), "Block sequencing failure");
        }
        if (c.finalState == CLIENT_PROG_STATE_WAIT_MODULE) {
            // The end of module goes out once for the request past the end; in that state a second
            // one would need a repeated request.
            EXPECT_EQ(h.Count(90, false), 1u);
        }
        EXPECT_EQ(h.machine->RetryCount, c.retries);
        // Every block sent carries its number, length, data and the data's CRC.
        for (const SentMessage& s : sent) {
            if (s.command != 93)
                continue;
            // The message has the same length for a short block: 4 bytes of guard word, 2 of block
            // number, 1 more, 2 of length, 768 of data and 4 of CRC make 781.
            ASSERT_EQ(s.payload.size(), 781u);
            EXPECT_EQ(Be32(s.payload, 0), corva::CmdGuardWord());
            const uint16_t b = Be16(s.payload, 4);
            const uint16_t length = Be16(s.payload, 7);
            EXPECT_EQ(length, b == 6 ? 160 : 768);
            // Only the bytes counted by the length field are data. For block 6 these are image
            // bytes 3840 to 3999; the other 608 bytes of the data area must be zero and are not
            // part of the CRC.
            const Bytes data(s.payload.begin() + 9, s.payload.begin() + 9 + length);
            EXPECT_EQ(data, Bytes(image.begin() + (b - 1) * 768, image.begin() + (b - 1) * 768 + length));
            EXPECT_TRUE(std::all_of(s.payload.begin() + 9 + length, s.payload.begin() + 777,
                                    [](uint8_t x) { return x == 0; }));
            EXPECT_EQ(Be32(s.payload, 777), ZCrc(data.data(), data.size()));
        }
    }
}

TEST_F(TrhRun, ProgressCountsTheBlocksOfTheModule)
{
    OneModule(4 * 768, 768);
    ASSERT_TRUE(h.ReachState(CLIENT_PROG_STATE_PERFORM_DOWNLOAD, fw.Path()));
    EXPECT_EQ(m.Progress, 0u);
    h.SendNextBlockRequest(1, 0);
    h.StepFor(20);
    EXPECT_EQ(m.Progress, 25u);
    // Block 2 is skipped on purpose. The progress follows the number of the last block, 3 of 4
    // giving 75, and not how many blocks were sent, which would give 50.
    h.SendNextBlockRequest(3, 0);
    h.StepFor(20);
    EXPECT_EQ(m.Progress, 75u);
    EXPECT_EQ(m.LastBlock, 3u);
}

TEST_F(TrhRun, ADeviceThatStartsTheModuleOverIsServedFromBlockOne)
{
    const Bytes data = OneModule(6 * 100, 100);
    // After block 3 the device asks for block 1 again, once. The machine must take that as a new
    // start of the module instead of a sequence failure, so blocks 1 to 3 go out twice while the
    // image received still equals the file.
    h.script.restartAtBlock = 3;
    h.Start(fw.Path());
    ASSERT_TRUE(h.RunToEnd(kLongRun));
    EXPECT_EQ(m.GetState(), CLIENT_PROG_STATE_COMPLETED) << PrgErrorSymbol(m.GetError());
    EXPECT_EQ(BlocksSent(h.sent), (std::vector<uint16_t>{1, 2, 3, 1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(h.modules.size(), 1u);
    EXPECT_EQ(h.modules[0].received, data);
    EXPECT_TRUE(h.modules[0].sizeAndCrcMatch);
}

TEST_F(TrhRun, AfterARepeatedBeginDownloadTheDeviceIsServedFromBlockOneAgain)
{
    const Bytes data = OneModule(6 * 100, 100);
    // Captured by reference, so the test can switch the loss on and off in the middle of the run.
    // Only block requests (0x8052) are dropped; the other messages from the device still get
    // through.
    bool dropping = false;
    h.script.dropFromDevice = [&](uint16_t code) { return dropping && code == 0x8052; };
    h.Start(fw.Path());
    ASSERT_TRUE(h.StepUntil([&] { return BlocksSent(h.sent).size() == 3; }, 60000));
    // The device's requests are lost until the machine announces the module again; the
    // device then starts the module over.
    dropping = true;
    // Waits for the second begin of the download. It is due after 20 s without a block request, so
    // the 30 s allowed here cover one period but not two.
    ASSERT_TRUE(h.StepUntil([&] { return h.Count(91, true) == 2; }, 30000));
    dropping = false;
    ASSERT_TRUE(h.RunToEnd(kLongRun));
    EXPECT_EQ(m.GetState(), CLIENT_PROG_STATE_COMPLETED) << PrgErrorSymbol(m.GetError());
    EXPECT_EQ(BlocksSent(h.sent), (std::vector<uint16_t>{1, 2, 3, 1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(h.modules.size(), 1u);
    EXPECT_EQ(h.modules[0].received, data);
}

TEST_F(TrhRun, LostBlocksAndRequestsAreRepeatedUntilTheRunCompletes)
{
    const Bytes data = OneModule(40 * 64 + 10, 64);
    // The fixed seed makes the losses the same on every run, so a failure can be repeated. Both
    // filters draw from this one generator, so a change in the order of messages also changes
    // which of them are lost.
    std::mt19937 rng(20261214);
    std::bernoulli_distribution lose(0.05);
    size_t lost = 0;
    // The counter is raised last in the chain, so it counts only messages really dropped, and its
    // value is never 0 there, which makes the condition true. Putting it earlier would count
    // messages that got through.
    h.script.dropToDevice = [&](const SentMessage& s) { return s.command == 93 && lose(rng) && ++lost; };
    h.script.dropFromDevice = [&](uint16_t code) { return code == 0x8052 && lose(rng) && ++lost; };
    h.Start(fw.Path());
    ASSERT_TRUE(h.RunToEnd(kLongRun));
    EXPECT_EQ(m.GetState(), CLIENT_PROG_STATE_COMPLETED) << PrgErrorSymbol(m.GetError());
    ASSERT_EQ(h.modules.size(), 1u);
    EXPECT_EQ(h.modules[0].received, data);
    // Guards the test itself: without a single loss the run would complete and show nothing about
    // repetition.
    EXPECT_GT(lost, 0u);
}

TEST_F(TrhRun, ALostEndOfModuleIsSentAgainWhenTheDeviceAsksAgainPastTheEnd)
{
    const Bytes text = Pattern(1000, 3), boot = Pattern(300, 4);
    fw.Write("JpxTextSegment_5.hex", HexText({{0, text}}));
    fw.Write("JpxBootloader_5.hex", HexText({{0, boot}}));
    h.script.modules = {{372, 12, 768}, {372, 14, 768}};
    bool lost = false;
    // The assignment in the last term yields true, so exactly the first end of module is dropped
    // and later ones pass. The device then repeats its request past the end, which the machine has
    // to answer while it already waits for the next module.
    h.script.dropToDevice = [&](const SentMessage& s) { return s.command == 90 && !lost && (lost = true); };
    h.Start(fw.Path());
    // Well inside the 400 s the machine would otherwise wait for the next module request.
    ASSERT_TRUE(h.StepUntilState(CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY, 10'000))
        << ClientProgStateSymbol(m.GetState()) << " " << PrgErrorSymbol(m.GetError());
    ASSERT_TRUE(h.RunToEnd(kLongRun));
    EXPECT_EQ(m.GetState(), CLIENT_PROG_STATE_COMPLETED) << PrgErrorSymbol(m.GetError());
    EXPECT_TRUE(lost);
    EXPECT_EQ(h.Count(90, false), 3u);  // one per module, and the lost one again
    ASSERT_EQ(h.modules.size(), 2u);
    EXPECT_EQ(h.modules[0].received, text);
    EXPECT_EQ(h.modules[1].received, boot);
}

TEST_F(TrhRun, AfterTheEndOfModuleOnlyARepeatOfThePastEndRequestIsAnswered)
{
    OneModule(2 * 768, 768);
    ASSERT_TRUE(h.ReachState(CLIENT_PROG_STATE_PERFORM_DOWNLOAD, fw.Path()));
    // Two blocks of data and a third request past the end, which brings the machine to WAIT_MODULE
    // with one end of module sent. The requests in the table below all arrive in that state.
    for (uint16_t b = 1; b <= 3; ++b) {
        h.SendNextBlockRequest(b, 0);
        h.StepFor(20);
    }
    ASSERT_EQ(m.GetState(), CLIENT_PROG_STATE_WAIT_MODULE);
    ASSERT_EQ(h.Count(90, false), 1u);
    // The repeat count works here as it does for blocks: {3, 0} and the second {3, 1} are no news,
    // while the first {3, 1} and {3, 2} each bring one more end of module. Block 2 gets no answer
    // even with a raised count, since the module is closed.
    const struct {
        uint16_t block;
        uint8_t count;
        size_t ends;  // ends of module sent so far
    } requests[] = {
        {3, 0, 1},  // the same request again: a duplicate
        {2, 1, 1},  // not the block past the end
        {3, 1, 2},  // asked again: the end was lost
        {3, 1, 2},  // that repeat once more: a duplicate
        {3, 2, 3},
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(testing::Message() << "block " << r.block << " count " << int(r.count));
        h.SendNextBlockRequest(r.block, r.count);
        h.StepFor(20);
        EXPECT_EQ(h.Count(90, false), r.ends);
        EXPECT_EQ(m.GetState(), CLIENT_PROG_STATE_WAIT_MODULE);
    }
    EXPECT_EQ(h.Count(93, true), 2u);  // no block went again
    // Checks that answering the repeats has not used up the wait: a completion report still moves
    // the run on to the restart delay.
    h.SendCompleted();
    h.StepFor(20);
    EXPECT_EQ(m.GetState(), CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY);
}

TEST_F(TrhRun, ACompletionReportDuringAModuleDoesNotCompleteTheRun)
{
    OneModule(3 * 768, 768);
    ASSERT_TRUE(h.ReachState(CLIENT_PROG_STATE_PERFORM_DOWNLOAD, fw.Path()));
    h.SendNextBlockRequest(1, 0);
    h.StepFor(20);
    h.SendCompleted();  // stale or stray
    h.StepFor(20);
    // Blocks 2 and 3 finish the data and request 4 lies past the end, so the loop leaves the
    // machine in WAIT_MODULE, the state in which a completion report counts.
    for (uint16_t b = 2; b <= 4; ++b) {
        h.SendNextBlockRequest(b, 0);
        h.StepFor(20);
    }
    EXPECT_EQ(m.GetState(), CLIENT_PROG_STATE_WAIT_MODULE);
    // One more second gives a report remembered from the download time to take effect. The machine
    // must have discarded it on the way into this state, or the run would complete before the
    // device has reported on its modules.
    h.StepFor(1000);
    EXPECT_EQ(m.GetState(), CLIENT_PROG_STATE_WAIT_MODULE);
    h.SendCompleted();
    h.StepFor(20);
    EXPECT_EQ(m.GetState(), CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY);
}

TEST_F(TrhRun, ARefusedBlockEndsTheRunWithItsError)
{
    OneModule(6 * 100, 100);
    // The device answers block 2 with an error report instead of its next request. The run must
    // end with the error reported, not with a time-out later on.
    h.script.refuseBlock = 2;
    h.Start(fw.Path());
    ASSERT_TRUE(h.RunToEnd(kLongRun));
    EXPECT_EQ(m.GetState(), CLIENT_PROG_STATE_FAILURE);
    EXPECT_EQ(m.GetError(), PRG_ERR_CRC_BLOCK);
    EXPECT_EQ(m.GetErrorText(), "CRC block validation failure");
    for (const SentMessage& s : h.sent)
        EXPECT_LE(s.at, m.EndTime);
    const size_t mark = h.Mark();
    // 30 s is longer than the longest resend period in these tests, the 20 s of a begin download,
    // so a timer still running after the failure would show up here.
    h.StepFor(30000);
    EXPECT_TRUE(h.Since(mark).empty());
}

TEST_F(TrhRun, AStatusReportInAnyLaterStateEndsTheRun)
{
    const std::pair<ClientProgState, uint16_t> cases[] = {
        {CLIENT_PROG_STATE_WAIT_CONFIG, 11},
        {CLIENT_PROG_STATE_SEND_OPTIONS, 12},
        {CLIENT_PROG_STATE_PERFORM_DOWNLOAD, 10},
        {CLIENT_PROG_STATE_WAIT_MODULE, 14},
        {CLIENT_PROG_STATE_POST_PROGRAMMING_DELAY, 9},
    };
    for (const auto& [state, code] : cases) {
        SCOPED_TRACE(ClientProgStateSymbol(state));
        MachineHarness u;
        FirmwareFolder f;
        f.Write("JpxTextSegment_5.hex", HexText({{0, Pattern(1000)}}));
        u.script.modules = {{372, 12, 768}};
        ASSERT_TRUE(u.ReachState(state, f.Path()));
        // One step in the state before the report goes out, so that the report meets a state
        // already at work. A single step afterwards must then be enough to fail, without waiting
        // for the state's own limit.
        u.Step();
        u.SendStatus(code);
        u.Step();
        EXPECT_EQ(u.machine->GetState(), CLIENT_PROG_STATE_FAILURE);
        // Codes 9 to 12 have an error of their own. Code 14 stands for a code without one: it must
        // still end the run, as an unknown error, and not be ignored.
        const PrgError expected = code == 9    ? PRG_ERR_CRC_BLOCK
                                  : code == 10 ? PRG_ERR_CRC_IMAGE
                                  : code == 11 ? PRG_ERR_INVALID_CFG
                                  : code == 12 ? PRG_ERR_INVALID_BINARY
                                               : PRG_ERR_UNKNOWN;
        EXPECT_EQ(u.machine->GetError(), expected);
    }
}

// ---------------------------------------------------------------------------------
// Handshake

TEST_F(TrhRun, ADeviceThatHasNotAnnouncedItselfFailsAtOnceWithoutTheHandshake)
{
    // Clears the event by which the machine knows that the device has announced itself. The check
    // comes before the handshake, so the run fails without a single message and without waiting
    // for a time-out.
    h.device->ReplyEvents[1].ResetEvent();
    h.Start("");
    h.StepFor(100);
    EXPECT_EQ(m.GetState(), CLIENT_PROG_STATE_FAILURE);
    EXPECT_EQ(m.GetError(), PRG_ERR_NO_ANNOUNCE);
    EXPECT_TRUE(h.sent.empty());
}

TEST(TrhHandshake, FirmwareBelowZeroSixFiveIsNotSupported)
{
    // The rows sit around the limit and catch a comparison of each number by itself. 0.5.9 has a
    // high last number but is too old, while 1.0.0 is new enough although its last two numbers are
    // below 6 and 5.
    const std::pair<std::array<uint8_t, 3>, bool> cases[] = {
        {{0, 6, 4}, false}, {{0, 5, 9}, false}, {{0, 6, 5}, true}, {{0, 7, 0}, true}, {{1, 0, 0}, true},
    };
    for (const auto& [firmware, supported] : cases) {
        SCOPED_TRACE(std::to_string(firmware[0]) + "." + std::to_string(firmware[1]) + "." +
                     std::to_string(firmware[2]));
        MachineHarness h;
        h.device->FirmwareVersion = firmware;
        // The device falls silent after the handshake, so a supported version comes to rest in
        // WAIT_CONFIG, where the test can see it, instead of running on to the end.
        h.script.silentAfterAuth = true;
        h.Start("");
        h.StepFor(200);
        if (supported) {
            EXPECT_EQ(h.machine->GetState(), CLIENT_PROG_STATE_WAIT_CONFIG);
        } else {
            EXPECT_EQ(h.machine->GetState(), CLIENT_PROG_STATE_FAILURE);
            EXPECT_EQ(h.machine->GetError(), PRG_ERR_UNSUPPORTED_FIRMWARE);
        }
    }
}

TEST_F(TrhRun, TheHandshakeUsesTheDevicePassword)
{
    h.script.silentAfterAuth = true;
    h.Start("");
    h.StepFor(200);
    EXPECT_EQ(m.Password, MachineHarness::kPassword);
    // Has to stop the test when nothing was sent, because front() of an empty list is undefined.
    ASSERT_GE(h.sent.size(), 1u);
    EXPECT_EQ(h.sent.front().command, 200);
    // The challenge opens with the key of the device password (the harness decrypts it so).
    const auto& challenge = corva::ChallengeText();
    EXPECT_EQ(h.sent.front().payload, Bytes(challenge.begin(), challenge.end()));
    EXPECT_EQ(m.GetState(), CLIENT_PROG_STATE_WAIT_CONFIG);
}

// ---------------------------------------------------------------------------------
// Module files

struct FileCase {
    const char* name;
    uint16_t family, product, blockSize;
    const char* fileName;  // nullptr: no file written
    std::string text;
    std::vector<std::string> logLines;  // "%F" stands for the firmware folder
    std::string logPrefix;              // a further line that starts so
};

// Needs a text with at least two records ended by CR LF. The last character of the second record
// becomes 0, or 1 if it was 0, so it differs in every case while the line stays well-formed hex
// and fails by its checksum alone.
std::string Corrupted(std::string text)
{
    // The checksum of the second record, off by one.
    size_t line = text.find("\r\n") + 2;
    line = text.find("\r\n", line);
    text[line - 1] = text[line - 1] == '0' ? '1' : '0';
    return text;
}

TEST(TrhModuleFiles, AModuleThatCannotBeServedEndsTheRunAndAbortsTheDownload)
{
    const std::string good = HexText({{0, Pattern(1000)}});
    // A missing file does not stop the run at its start; it matters only when the device asks for
    // that module, which is why an abort is expected here. The log shows family and product in
    // hex: 372 is 0x174 and 15 is 0xf. The sizes 0 and 769 lie just outside the accepted range,
    // whose upper end is 768.
    const FileCase cases[] = {
        {"no file", 372, 12, 768, nullptr, "", {"Bench unit 7 - file read error -1 for: %F/JpxTextSegment_5.hex"}, ""},
        {"unknown product", 372, 15, 768, nullptr, "",
         {"Bench unit 7 - failed to identify correct firmware file, f=00000174, p=0000000f"}, ""},
        {"other family", 371, 12, 768, nullptr, "",
         {"Bench unit 7 - failed to identify correct firmware file, f=00000173, p=0000000c"}, ""},
        {"block size 0", 372, 12, 0, "JpxTextSegment_5.hex", good,
         {"Bench unit 7 - failed to identify correct firmware file, f=00000174, p=0000000c"}, ""},
        {"block size 769", 372, 12, 769, "JpxTextSegment_5.hex", good,
         {"Bench unit 7 - failed to identify correct firmware file, f=00000174, p=0000000c"}, ""},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        MachineHarness h;
        FirmwareFolder fw;
        if (c.fileName)
            fw.Write(c.fileName, c.text);
        h.script.modules = {{c.family, c.product, c.blockSize}};
        h.Start(fw.Path());
        ASSERT_TRUE(h.RunToEnd(60000));
        EXPECT_EQ(h.machine->GetError(), PRG_ERR_NO_FW_FILE);
        EXPECT_EQ(h.machine->GetErrorText(), "Unable to locate required firmware file");
        // Copied, not referenced, because the folder's path is known only once the folder exists
        // and is put in place of the mark for each row.
        for (std::string line : c.logLines) {
            const size_t f = line.find("%F");
            if (f != std::string::npos)
                line.replace(f, 2, fw.Path());
            EXPECT_TRUE(h.Logged(line)) << line;
        }
        if (!c.logPrefix.empty()) {
            EXPECT_TRUE(std::any_of(h.log.begin(), h.log.end(),
                                    [&](const std::string& l) { return l.rfind(c.logPrefix, 0) == 0; }))
                << c.logPrefix << "\nlog:\n" << ::testing::PrintToString(h.log);
        }
        EXPECT_TRUE(h.abortReceived);
        // The abort must be the last message, as the device has already been told to expect a
        // download and would otherwise go on waiting for one.
        EXPECT_EQ(h.sent.back().command, 95);
        EXPECT_EQ(h.Count(91, true), 0u);
        // Nothing was built from a refused file.
        EXPECT_TRUE(h.machine->BinaryImage.empty());
        EXPECT_EQ(h.machine->ImageSize, 0u);
        EXPECT_EQ(h.machine->ImageCrc, 0u);
    }
}

// A corrupt module file fails the run in its first step, before the log-in: nothing goes
// to the device, so no module of it is replaced while another cannot be.
TEST(TrhModuleFiles, ACorruptModuleFileEndsTheRunBeforeAnythingIsSent)
{
    const std::string good = HexText({{0, Pattern(1000)}});
    struct Case {
        const char* name;
        const char* fileName;
        std::string text;
        PrgError error;
        std::vector<std::string> logLines;  // "%F" stands for the firmware folder
        std::string logPrefix;              // a further line that starts so
        std::string result;                 // the run's result as the dialog shows it starts so
    };
    // Bad content gives file error -5 and PRG_ERR_HEX_CHECKSUM, even when no checksum failed, so
    // the result text has to tell the cases apart. An address outside the space gives -4 and
    // PRG_ERR_NO_FW_FILE. In that row 32 bytes from 0x27FF0 run up to 0x2800F, and the first one
    // outside the bootloader's space is the 17th, at 0x28000.
    const Case cases[] = {
        {"checksum error", "JpxTextSegment_5.hex", Corrupted(good), PRG_ERR_HEX_CHECKSUM,
         {"Bench unit 7 - file read error -5 for: %F/JpxTextSegment_5.hex"},
         "Bench unit 7 - firmware file refused: 1 Error: Checksum error @ line 2; calculated 0x",
         "Firmware file JpxTextSegment_5.hex cannot be used: 1 Error: Checksum error @ line 2; calculated 0x"},
        {"checksum error in the second file", "JpxPrimary_5.hex", Corrupted(HexText({{0x28000, Pattern(900)}})),
         PRG_ERR_HEX_CHECKSUM, {"Bench unit 7 - file read error -5 for: %F/JpxPrimary_5.hex"},
         "Bench unit 7 - firmware file refused: 1 Error: Checksum error @ line 2; calculated 0x",
         "Firmware file JpxPrimary_5.hex cannot be used: 1 Error: Checksum error @ line 2"},
        {"no end-of-file record", "JpxTextSegment_5.hex", HexText({{0, Pattern(1000)}}, false), PRG_ERR_HEX_CHECKSUM,
         {"Bench unit 7 - file read error -5 for: %F/JpxTextSegment_5.hex",
          "Bench unit 7 - firmware file refused: no end-of-file record (truncated file?)"},
         "", "Firmware file JpxTextSegment_5.hex cannot be used: no end-of-file record (truncated file?)"},
        {"cut short inside a record", "JpxTextSegment_5.hex", good.substr(0, good.size() / 2 + 7),
         PRG_ERR_HEX_CHECKSUM, {"Bench unit 7 - file read error -5 for: %F/JpxTextSegment_5.hex"},
         "Bench unit 7 - firmware file refused: ", "Firmware file JpxTextSegment_5.hex cannot be used: "},
        {"not Intel HEX", "JpxTextSegment_5.hex", "MZ\x90 this is no hex file\r\n", PRG_ERR_HEX_CHECKSUM,
         {"Bench unit 7 - file read error -5 for: %F/JpxTextSegment_5.hex"}, "Bench unit 7 - firmware file refused: ",
         "Firmware file JpxTextSegment_5.hex cannot be used: "},
        {"no data", "JpxTextSegment_5.hex", ":00000001FF\r\n", PRG_ERR_HEX_CHECKSUM,
         {"Bench unit 7 - file read error -5 for: %F/JpxTextSegment_5.hex",
          "Bench unit 7 - firmware file refused: no data records"},
         "", "Firmware file JpxTextSegment_5.hex cannot be used: no data records"},
        {"address outside the space", "JpxBootloader_5.hex", HexText({{0x27FF0, Pattern(32)}}), PRG_ERR_NO_FW_FILE,
         {"Bench unit 7 - file read error -4 for: %F/JpxBootloader_5.hex",
          "Bench unit 7 - firmware file refused: address 0x00028000 lies outside the module's address space"},
         "", "Firmware file JpxBootloader_5.hex cannot be used: address 0x00028000 lies outside the module's address "
             "space"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MachineHarness h;
        FirmwareFolder fw;
        fw.Write("JpxTextSegment_5.hex", good);  // replaced where the case names it
        fw.Write(c.fileName, c.text);
        // The device would ask for all three modules, but no request is ever reached: the check
        // runs over the files themselves, before the log-in, whatever the device may want later.
        h.script.modules = {{372, 12, 768}, {372, 13, 768}, {372, 14, 768}};
        h.Start(fw.Path());
        // One file a step: the run fails by the third.
        h.StepFor(3 * MachineHarness::kStepMs);
        EXPECT_EQ(h.machine->GetState(), CLIENT_PROG_STATE_FAILURE);
        EXPECT_EQ(h.machine->GetError(), c.error) << PrgErrorSymbol(h.machine->GetError());
        for (std::string line : c.logLines) {
            const size_t f = line.find("%F");
            if (f != std::string::npos)
                line.replace(f, 2, fw.Path());
            EXPECT_TRUE(h.Logged(line)) << line << "\nlog:\n" << ::testing::PrintToString(h.log);
        }
        if (!c.logPrefix.empty()) {
            EXPECT_TRUE(std::any_of(h.log.begin(), h.log.end(),
                                    [&](const std::string& l) { return l.rfind(c.logPrefix, 0) == 0; }))
                << c.logPrefix << "\nlog:\n" << ::testing::PrintToString(h.log);
        }
        // The result says what is wrong with the file, never a checksum that did not fail
        // or a file that could not be found.
        EXPECT_EQ(h.machine->GetErrorText().rfind(c.result, 0), 0u) << h.machine->GetErrorText();
        // Goes on for 5 s after the failure to show that nothing is sent late either, not even an
        // abort, since no download was ever announced to the device.
        h.StepFor(5000);
        EXPECT_TRUE(h.sent.empty()) << h.sent.size() << " messages went to the device";
    }
}

TEST(TrhModuleFiles, ATextSegmentOnlyRunChecksOnlyTheTextSegmentFile)
{
    MachineHarness h;
    FirmwareFolder fw;
    const Bytes text = Pattern(1000, 9);
    fw.Write("JpxTextSegment_5.hex", HexText({{0, text}}));
    // Would fail the run in its first steps if it were checked. With flags 4 only the text segment
    // is to be replaced, so a fault in another module's file must not prevent that.
    fw.Write("JpxPrimary_5.hex", Corrupted(HexText({{0x28000, Pattern(900)}})));
    h.script.modules = {{372, 12, 768}};
    h.Start(fw.Path(), true, 4);
    ASSERT_TRUE(h.RunToEnd(kLongRun));
    EXPECT_EQ(h.machine->GetState(), CLIENT_PROG_STATE_COMPLETED) << PrgErrorSymbol(h.machine->GetError());
    ASSERT_EQ(h.modules.size(), 1u);
    EXPECT_EQ(h.modules[0].received, text);
}

TEST(TrhModuleFiles, AFileCorruptedAfterTheCheckIsRefusedWhenItIsLoaded)
{
    MachineHarness h;
    FirmwareFolder fw;
    const std::string good = HexText({{0, Pattern(1000)}});
    fw.Write("JpxTextSegment_5.hex", good);
    h.script.modules = {{372, 12, 768}};
    // In this state the check at the start of the run has already passed with the good file, and
    // the device has not yet asked for the module. Replacing the file now shows that the load
    // checks the content again instead of relying on the earlier result.
    ASSERT_TRUE(h.ReachState(CLIENT_PROG_STATE_SEND_OPTIONS, fw.Path()));
    fw.Write("JpxTextSegment_5.hex", Corrupted(good));
    // Lets the scripted device answer again, so that it goes on to request the module and causes
    // the load.
    h.autoAnswer = true;
    ASSERT_TRUE(h.RunToEnd(60000));
    EXPECT_EQ(h.machine->GetError(), PRG_ERR_HEX_CHECKSUM);
    EXPECT_TRUE(h.Logged("Bench unit 7 - file read error -5 for: " + fw.Path() + "/JpxTextSegment_5.hex"));
    // Unlike a file refused at the start, this one is found bad after the device has been
    // contacted, so the device has to be told that the download is off.
    EXPECT_TRUE(h.abortReceived);
    EXPECT_EQ(h.Count(91, true), 0u);
}

TEST_F(TrhRun, TheLoaderPlacesBytesFromTheFirstAddressOfTheSpaceTheyLieIn)
{
    const Bytes a = Pattern(10, 1), b = Pattern(5, 2);
    fw.Write("JpxPrimary_5.hex", HexText({{0x30000, a}, {0x30000 + 10 + 3, b}}));
    m.FirmwareFolder = fw.Path();
    m.Module.moduleProductId = 13;  // no device request: the fields are filled here
    h.device->ModuleRequestRecord = {372, 13, {1, 2, 3}, 4};
    AddressSpaceList spaces;
    // Has to come before LoadHexImage: it turns the device's request into the file path, the block
    // size and the address space that the load then works with.
    ASSERT_EQ(m.SelectFirmwareFile(spaces), 0);
    ASSERT_EQ(spaces.size(), 1u);
    EXPECT_EQ(spaces[0].first, 0x28000u);
    EXPECT_EQ(spaces[0].last, 0x1D8000u);
    EXPECT_EQ(m.FirmwareFilePath, fw.Path() + "/JpxPrimary_5.hex");
    EXPECT_EQ(m.BlockSize, 4);
    ASSERT_EQ(m.LoadHexImage(spaces), 0);
    // The image holds 10 + 3 + 5 = 18 bytes and begins with the byte at 0x30000. The 0x8000
    // unprogrammed addresses between the start of the space and the first data are not part of it.
    const Bytes expected = Concat({a, Bytes(3, 0xFF), b});
    ASSERT_EQ(m.ImageSize, expected.size());
    // Only the first ImageSize bytes are compared, because the buffer may be longer than the
    // image.
    EXPECT_EQ(Bytes(m.BinaryImage.begin(), m.BinaryImage.begin() + m.ImageSize), expected);
    EXPECT_EQ(m.ImageCrc, ZCrc(expected.data(), expected.size()));
    EXPECT_EQ(m.BlockCount, 5u);  // 18 bytes in blocks of 4
}

TEST(TrhModuleFiles, DescriptionsFollowTheMode)
{
    const std::tuple<uint16_t, const char*, const char*> cases[] = {
        {12, "Text segment", "module 1"},
        {13, "Primary application", "module 2"},
        {14, "Bootloader application", "module 3"},
    };
    for (const auto& [product, engineering, production] : cases) {
        MachineHarness h;
        h.device->ModuleRequestRecord = {372, product, {0, 0, 0}, 768};
        AddressSpaceList spaces;
        h.machine->Engineering = 1;
        ASSERT_EQ(h.machine->SelectFirmwareFile(spaces), 0);
        EXPECT_EQ(h.machine->ModuleDescription, engineering);
        h.machine->Engineering = 0;
        // Selects again on the same machine, so the description has to be replaced and not kept
        // from the engineering call before. In production mode the text gives only a module number
        // and not what the module is.
        ASSERT_EQ(h.machine->SelectFirmwareFile(spaces), 0);
        EXPECT_EQ(h.machine->ModuleDescription, production);
    }
}

// ---------------------------------------------------------------------------------
// Provisioning

class FakeDatabase : public UpdateIdentityDatabase {
public:
    bool GetNextAvailableSerialNumber(uint32_t& serial) override
    {
        ++serialCalls;
        // The number is written even when the call is set to fail, so a machine that looked at the
        // value and not at the returned flag would be caught.
        serial = nextSerial;
        return serialOk;
    }
    bool GetUnusedMacAddressSeries(int count, std::vector<corva::MacAddress>& macs) override
    {
        ++macCalls;
        if (!macsOk)
            return false;
        for (int i = 0; i < count; ++i)
            macs.push_back({0x02, 0x51, 0x56, 0xA0, 0x00, static_cast<uint8_t>(0x10 + i)});
        return true;
    }
    bool PermanentlyAllocateMacSeries(const std::vector<corva::MacAddress>& macs, const std::string& serialText,
                                      const std::string& partNumber) override
    {
        // Keeps what the machine handed over for the checks after the run, also when the call then
        // reports a failure.
        allocated = macs;
        allocatedSerial = serialText;
        allocatedPart = partNumber;
        return allocateOk;
    }
    bool serialOk = true, macsOk = true, allocateOk = true;
    uint32_t nextSerial = 2500123;
    int serialCalls = 0, macCalls = 0;
    std::vector<corva::MacAddress> allocated;
    std::string allocatedSerial, allocatedPart;
};

struct ProvisioningCase {
    const char* name;
    // Decides whether the device starts with an address that has the maker's prefix, which marks
    // it as already programmed, or with zeros, which makes it a unit without an identity.
    bool makerMac;
    uint32_t deviceSerial;
    bool engineering;
    bool database;
    bool serialOk, macsOk, allocateOk;
    PrgError error;  // PRG_ERR_SUCCESS: the run goes on
    const char* message;
    // The serial number expected in the record and the message. 0 tells the device to keep what it
    // has, so it is also the value for a unit that already has a number, such as 2412345 in the
    // first row.
    uint32_t recordSerial;
    uint8_t macCount;
};

TEST(TrhProvisioning, IdentityIsKeptAllocatedOrRefusedAsTheRulesSay)
{
    // Only a unit without the maker's prefix in production mode needs the database, and each of
    // its three calls can stop the run. A unit with an identity passes without one. The serial
    // 11223344 is refused in production even though the address is good, but engineering may go on
    // with it.
    const ProvisioningCase cases[] = {
        {"kept identity, production, no database", true, 2412345, false, false, true, true, true, PRG_ERR_SUCCESS,
         nullptr, 0, 0},
        {"engineering never allocates", false, 0, true, true, true, true, true, PRG_ERR_SUCCESS, nullptr, 0, 0},
        {"production allocates", false, 0, false, true, true, true, true, PRG_ERR_SUCCESS, nullptr, 2500123, 3},
        {"production without a database", false, 0, false, false, true, true, true, PRG_ERR_MAC_SERIAL_ALLOC,
         "Bench unit 7 - no production database: serial number and MAC addresses cannot be allocated.", 0, 0},
        {"no serial number", false, 0, false, true, false, true, true, PRG_ERR_MAC_SERIAL_ALLOC,
         "Serial number could not be allocated for Bench unit 7", 0, 0},
        {"out of MAC addresses", false, 0, false, true, true, false, true, PRG_ERR_MAC_SERIAL_ALLOC,
         "Out of MAC addresses.  Contact the dopes in Engineering.", 0, 0},
        {"MACs not recorded", false, 0, false, true, true, true, false, PRG_ERR_MAC_SERIAL_ALLOC,
         "MAC address(es) could not be allocated for Bench unit 7", 0, 0},
        {"placeholder serial in production", true, 11223344, false, true, true, true, true, PRG_ERR_BAD_SERIAL_NUM,
         "Bench unit 7 doesn't have a valid serial number.  Return to engineering for reprogramming.", 0, 0},
        {"placeholder serial in engineering", true, 11223344, true, true, true, true, true, PRG_ERR_SUCCESS,
         nullptr, 0, 0},
    };
    for (const ProvisioningCase& c : cases) {
        SCOPED_TRACE(c.name);
        MachineHarness h(c.makerMac ? corva::MacAddress{0x06, 0x51, 0x56, 0x01, 0x02, 0x03}
                                    : corva::MacAddress{0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
        h.device->SerialNumber = c.deviceSerial;
        FakeDatabase db;
        db.serialOk = c.serialOk;
        db.macsOk = c.macsOk;
        db.allocateOk = c.allocateOk;
        if (c.database)
            h.machine->Database = &db;
        h.script.silentAfterAuth = false;
        h.Start("", c.engineering);
        // SEND_OPTIONS is reached only after the configuration has been sent and answered, so by
        // then both the record and the message can be checked. A refused identity ends in a final
        // state instead.
        ASSERT_TRUE(h.StepUntil(
            [&] {
                return h.machine->GetState() == CLIENT_PROG_STATE_SEND_OPTIONS || h.machine->IsFinal();
            },
            60000));
        if (c.error != PRG_ERR_SUCCESS) {
            EXPECT_EQ(h.machine->GetState(), CLIENT_PROG_STATE_FAILURE);
            EXPECT_EQ(h.machine->GetError(), c.error);
            EXPECT_TRUE(h.Logged(c.message)) << c.message;
            // The identity is settled before the configuration is sent. A unit that cannot get one
            // must not receive a message with half of it.
            EXPECT_EQ(h.Count(96, true), 0u);
            continue;
        }
        ASSERT_EQ(h.machine->GetState(), CLIENT_PROG_STATE_SEND_OPTIONS);
        if (c.engineering) {
            EXPECT_EQ(db.serialCalls + db.macCalls, 0);
        }
        EXPECT_EQ(h.machine->Record.SerialNumber(), c.recordSerial);
        EXPECT_EQ(h.machine->Record.MacCount(), c.macCount);
        EXPECT_EQ(h.machine->IdentityAllocated, c.macCount ? 1 : 0);
        // The configuration message carries what the record says.
        const SentMessage* config = nullptr;
        // Ends up at the last configuration sent, should there be several. The pointer stays good
        // because the machine is not stepped again before its last use.
        for (const SentMessage& s : h.sent)
            if (s.command == 96)
                config = &s;
        ASSERT_NE(config, nullptr);
        ASSERT_EQ(config->payload.size(), 130u);
        EXPECT_EQ(Be32(config->payload, 12), c.recordSerial);
        EXPECT_EQ(config->payload[17], c.macCount);
        // All three address slots, six bytes each from offset 82, must match the record, also when
        // the count is 0 and the device is to ignore them.
        for (size_t i = 0; i < 3; ++i) {
            const corva::MacAddress mac = h.machine->Record.MacAddressAt(i);
            EXPECT_TRUE(std::equal(mac.begin(), mac.end(), config->payload.begin() + 82 + 6 * i));
        }
        if (c.macCount) {
            EXPECT_EQ(db.allocated.size(), 3u);
            // The database gets the number as text padded with zeros to eight digits, so 2500123
            // becomes 02500123.
            EXPECT_EQ(db.allocatedSerial, "02500123");
            EXPECT_EQ(db.allocatedPart, "TARNHOLM");
            EXPECT_EQ(h.machine->Record.MacAddressAt(0), db.allocated[0]);
            EXPECT_EQ(h.machine->Record.MacAddressAt(2), db.allocated[2]);
            // The device object must take over the new identity as well. Its text shows the first
            // of the three addresses, the one ending in 10.
            EXPECT_EQ(h.device->SerialNumber, 2500123u);
            EXPECT_EQ(h.device->AllocatedMacText, "02:51:56:A0:00:10");
        }
    }
}

}  // namespace
