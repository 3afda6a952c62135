// The first-platform update sequence against a scripted device (machine_first_harness.h).
#include "machine_first_harness.h"

#include <gtest/gtest.h>

#include <optional>

using namespace machine_test;

namespace {

using Harness = FirstMachineHarness;
using Machine = CUpdateStateMachine_Freescale;

// The records as the device must rebuild them: the file's text without its line ends
// (CR LF, CR or LF).
std::string RecordsOf(const std::string& hexText)
{
    std::string out;
    for (const char c : hexText)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

// `hexText` (CR LF line ends) with each line end replaced by `lineEnd`.
std::string WithLineEnds(const std::string& hexText, const std::string& lineEnd)
{
    std::string out;
    for (size_t i = 0; i < hexText.size(); ++i) {
        if (hexText.compare(i, 2, "\r\n") == 0) {
            out += lineEnd;
            ++i;
        } else {
            out += hexText[i];
        }
    }
    return out;
}

struct Files {
    FirmwareFolder folder;
    std::string framework = HexText({{0x1000, Pattern(3000, 1)}});
    std::string primary = HexText({{0x2000, Pattern(5000, 2)}});
    Bytes low = Pattern(700, 3);
    Bytes high = Pattern(300, 4);
    std::string k53 = HexText({{0x0000C000u, low}, {0x10000000u, high}});
    Files()
    {
        folder.Write("tzkRamBoot.hex", framework);
        folder.Write("tzkPrimary.hex", primary);
        folder.Write("JpxPrimary_4.hex", k53);
    }
    // Size and CRC of the two-space module: every byte of both spaces, 0xFF where the file
    // has none.
    uint32_t K53Size() const { return 0x34000 + 0x40000; }
    uint32_t K53Crc() const
    {
        Bytes image(K53Size(), 0xFF);
        std::copy(low.begin(), low.end(), image.begin());
        std::copy(high.begin(), high.end(), image.begin() + 0x34000);
        return ZCrc(image.data(), image.size());
    }
};

constexpr uint64_t kRunLimitMs = 600'000;

}  // namespace

TEST(FirstPlatformMachine, UpdatesFrameworkAndModulesWithTheirRecordsByteForByte)
{
    for (const bool usb : {false, true}) {
        SCOPED_TRACE(usb ? "USB port" : "network");
        Files files;
        Harness h(64, {5, 14, 38}, usb);
        h.script.modules = {{true, 0, 0}, {false, 371, 7}, {false, 256, 1}};
        h.Start(files.folder.Path());
        ASSERT_TRUE(h.RunToEnd(kRunLimitMs));
        EXPECT_EQ(h.machine->GetState(), CLIENT_PROG_STATE_COMPLETED) << h.machine->GetErrorText();
        EXPECT_EQ(h.machine->GetError(), PRG_ERR_SUCCESS);
        EXPECT_TRUE(h.blockFaults.empty()) << h.blockFaults.front();
        ASSERT_EQ(h.modules.size(), 3u);

        EXPECT_EQ(h.modules[0].text, RecordsOf(files.framework));
        EXPECT_EQ(h.modules[0].announcedSize, 0u);
        EXPECT_EQ(h.modules[0].announcedCrc, 0u);
        EXPECT_TRUE(h.modules[0].frameworkFlag);

        EXPECT_EQ(h.modules[1].text, RecordsOf(files.k53));
        EXPECT_EQ(h.modules[1].announcedSize, 0x74000u);
        EXPECT_EQ(h.modules[1].announcedCrc, files.K53Crc());
        EXPECT_FALSE(h.modules[1].frameworkFlag);

        EXPECT_EQ(h.modules[2].text, RecordsOf(files.primary));
        for (const FirstModuleResult& m : h.modules)
            EXPECT_LE(m.longestBlockText, usb ? 399u : 799u);
        EXPECT_TRUE(h.Logged(std::string(Harness::kDeviceName) + " - downloading TZK framework..."));
        EXPECT_TRUE(h.Logged(std::string(Harness::kDeviceName) +
                             " - completed transfer of all modules, device will reset to complete update."));
    }
}

TEST(FirstPlatformMachine, OldFirmwareGetsTheResetAndNewerTheProgrammingCommandEveryTwentySeconds)
{
    struct Case {
        const char* name;
        std::array<uint8_t, 3> firmware;
        uint16_t command;  // standard request expected every 20 s
    };
    for (const Case& c : {Case{"5.14.37", {5, 14, 37}, 8}, Case{"5.14.38", {5, 14, 38}, CMD_PROGRAMMING}}) {
        SCOPED_TRACE(c.name);
        Harness h(64, c.firmware);
        h.script.dropToDevice = [](uint16_t command) { return command == 8 || command == CMD_PROGRAMMING; };
        h.Start("");
        h.StepUntil([] { return false; }, 45'000);
        const std::vector<uint64_t> at = h.TimesOf(c.command, true);
        ASSERT_EQ(at.size(), 3u);
        EXPECT_NEAR(static_cast<double>(at[1] - at[0]), 20'000.0, 20.0);
        EXPECT_NEAR(static_cast<double>(at[2] - at[1]), 20'000.0, 20.0);
        EXPECT_TRUE(h.TimesOf(c.command == 8 ? CMD_PROGRAMMING : 8, true).empty());
        if (c.command == 8) {
            for (uint32_t action : h.actions)
                EXPECT_EQ(action, 5u);
        }
        EXPECT_EQ(h.machine->GetState(), CLIENT_PROG_STATE_WAIT_DL_ANNOUNCE);
    }
}

TEST(FirstPlatformMachine, DeviceStartingOverOrSilentMidModuleStillGetsCorrectModules)
{
    struct Case {
        const char* name;
        uint32_t restartAt;
        uint32_t silentAfter;
        uint32_t repeat;
        size_t beginDownloads;  // the first, and one each 20 s without a request
    };
    // The silent device misses the begin download sent after 20 s and takes the next one.
    for (const Case& c : {Case{"starts over at block 1", 3, 0, 0, 2}, Case{"silent for 20 s", 0, 3, 0, 3},
                          Case{"asks for a block again", 0, 0, 2, 1}}) {
        SCOPED_TRACE(c.name);
        Files files;
        Harness h(64, {5, 14, 38});
        h.script.modules = {{false, 256, 1}};
        h.script.restartAtBlock = c.restartAt;
        h.script.silentAfterBlock = c.silentAfter;
        h.script.repeatBlock = c.repeat;
        h.Start(files.folder.Path());
        ASSERT_TRUE(h.RunToEnd(kRunLimitMs));
        EXPECT_EQ(h.machine->GetState(), CLIENT_PROG_STATE_COMPLETED) << h.machine->GetErrorText();
        EXPECT_TRUE(h.blockFaults.empty()) << h.blockFaults.front();
        ASSERT_EQ(h.modules.size(), 1u);
        EXPECT_EQ(h.modules[0].text, RecordsOf(files.primary));
        EXPECT_EQ(h.TimesOf(CMD_BEGIN_DOWNLOAD, false).size(), c.beginDownloads);
        EXPECT_EQ(h.TimesOf(CMD_DOWNLOAD_REPEAT_BLOCK, false).size(), c.repeat ? 1u : 0u);
    }
}

// The minute for a block request counts from the module's load, not from the last block: a
// device that falls silent more than a minute into a module ends the run at the first
// silence of 20 s, without another begin download, whether it would come back or not.
TEST(FirstPlatformMachine, SilenceLateInAModuleEndsTheRunWithoutAnotherBeginDownload)
{
    struct Case {
        const char* name;
        uint64_t silenceMs;
    };
    for (const Case& c : {Case{"back after 20.5 s", 20'500}, Case{"never back", 3'600'000}}) {
        SCOPED_TRACE(c.name);
        Files files;
        Harness h(64, {5, 14, 38});
        h.script.modules = {{false, 256, 1}};
        // Five seconds a block: block 14 goes out 65 s or more after the module was loaded.
        h.script.blockPauseMs = 5'000;
        h.script.silentAfterBlock = 14;
        h.script.silenceMs = c.silenceMs;
        h.Start(files.folder.Path());
        ASSERT_TRUE(h.RunToEnd(kRunLimitMs));
        EXPECT_EQ(h.machine->GetError(), PRG_ERR_NO_DL) << h.machine->GetErrorText();
        EXPECT_TRUE(h.Logged(std::string("Never received a block download request from ") + Harness::kDeviceName + "."));
        EXPECT_EQ(h.TimesOf(CMD_BEGIN_DOWNLOAD, false).size(), 1u);
        const std::vector<uint64_t> blocks = h.TimesOf(CMD_DOWNLOAD_BLOCK, false);
        ASSERT_EQ(blocks.size(), 14u);
        EXPECT_GT(blocks.back() - h.TimesOf(CMD_BEGIN_DOWNLOAD, false).front(), 60'000u);
        // At the first silence of 20 s (one step's grain).
        EXPECT_NEAR(static_cast<double>(h.machine->EndTime - blocks.back()), 20'000.0, 20.0);
        EXPECT_TRUE(h.modules.empty());
    }
}

// The device's completion report is its last word before it restarts into the new
// firmware; when it is lost, the device's announcement after the restart decides, within
// the time a restart takes: another firmware and the identity the run gave it complete the
// run; anything else is a failure that says every module went and names the identity.
TEST(FirstPlatformMachine, LostCompletionReportIsDecidedByTheAnnouncementAfterTheRestart)
{
    using Fw = std::array<uint8_t, 3>;
    struct Case {
        const char* name;
        bool usb;
        bool newUnit;  // else only its serial number is missing
        std::optional<Fw> firmwareAfter;
        bool announceUnasked;
        uint64_t restartMs;
        PrgError error;
        std::string result;  // empty: the error's own text
    };
    const std::string check = ".  Check the device's firmware version and identity before running it again.";
    const Case cases[] = {
        {"announces new firmware", false, false, Fw{5, 20, 1}, true, 3'000, PRG_ERR_SUCCESS},
        {"found by discovery after a long restart", false, false, Fw{5, 20, 1}, false, 40'000, PRG_ERR_SUCCESS},
        {"new unit over USB", true, true, Fw{5, 20, 1}, true, 3'000, PRG_ERR_SUCCESS},
        {"old firmware again", false, false, Fw{5, 14, 38}, true, 3'000, PRG_ERR_NO_VERIFICATION,
         "Every module was sent to the device, but it did not report the update complete and it announced firmware "
         "5.14.38, the version it ran before the update.  The unit should hold serial number 02600001 and MAC "
         "address 02:51:56:10:20:30, as the production database records it" + check},
        {"never heard again", true, true, std::nullopt, true, 3'000, PRG_ERR_NO_VERIFICATION,
         "Every module was sent to the device, but it did not report the update complete and it was not heard from "
         "again.  The unit should hold serial number 02600001 and MAC address 02:51:56:70:00:01, as the production "
         "database records it" + check},
        // On the network a new unit speaks with its old address until it restarts: one
        // that comes back with it did not take what the run gave it.
        {"new unit back with its old address", false, true, Fw{5, 20, 1}, true, 3'000, PRG_ERR_NO_VERIFICATION,
         "Every module was sent to the device, but it did not report the update complete and it announced firmware "
         "5.20.1 with MAC address 02:51:56:FF:FF:FF.  The unit should hold serial number 02600001 and MAC address "
         "02:51:56:70:00:01, as the production database records it" + check},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        Harness h(64, {5, 14, 38}, c.usb, c.newUnit ? Harness::kInvalidMac : Harness::kValidMac);
        h.script.modules = {{false, 256, 1}};
        h.script.serialInvalid = !c.newUnit;
        h.script.loseCompletion = true;
        h.script.firmwareAfterRestart = c.firmwareAfter;
        h.script.announceUnasked = c.announceUnasked;
        h.script.restartMs = c.restartMs;
        h.Start(files.folder.Path());
        ASSERT_TRUE(h.RunToEnd(kRunLimitMs));
        EXPECT_EQ(h.machine->GetError(), c.error) << h.machine->GetErrorText();
        EXPECT_EQ(h.machine->GetState(),
                  c.error == PRG_ERR_SUCCESS ? CLIENT_PROG_STATE_COMPLETED : CLIENT_PROG_STATE_FAILURE);
        EXPECT_EQ(h.machine->GetErrorText(), c.result.empty() ? PrgErrorText(c.error) : c.result);
        ASSERT_EQ(h.modules.size(), 1u);
        EXPECT_EQ(h.modules[0].text, RecordsOf(files.primary));
        // Within the time a restart takes, not the 400 s of the configuration request.
        const std::vector<uint64_t> ends = h.TimesOf(CMD_DOWNLOAD_END, false);
        ASSERT_EQ(ends.size(), 1u);
        const uint64_t after = h.machine->EndTime - ends.front();
        if (c.error == PRG_ERR_SUCCESS) {
            EXPECT_GE(after, c.restartMs);
            EXPECT_LE(after, std::max<uint64_t>(c.restartMs, Machine::kRestartSilenceMs) +
                                 Machine::kRestartDiscoverPeriodMs +
                                 Machine::kPostProgrammingDelayMs + 100);
            EXPECT_EQ(h.discoveriesAnswered > 0, !c.announceUnasked);
        } else {
            EXPECT_NEAR(static_cast<double>(after),
                        static_cast<double>(Machine::kRestartSilenceMs + Machine::kRestartLookMs),
                        100.0);
        }
    }
}

// A new unit on a USB port is known by the address it took in the run: the lines after it
// took it name that address with the device's name; on the network the unit keeps its
// address until it restarts, and its name alone names it.
TEST(FirstPlatformMachine, LinesAfterANewUnitTookItsAddressOverUsbNameThatAddress)
{
    for (const bool usb : {true, false}) {
        SCOPED_TRACE(usb ? "USB" : "network");
        Files files;
        Harness h(64, {5, 14, 38}, usb, Harness::kInvalidMac);
        h.script.modules = {{false, 256, 1}};
        h.Start(files.folder.Path());
        ASSERT_TRUE(h.RunToEnd(kRunLimitMs));
        ASSERT_EQ(h.machine->GetState(), CLIENT_PROG_STATE_COMPLETED) << h.machine->GetErrorText();
        const std::string name =
            std::string(Harness::kDeviceName) + (usb ? " (02:51:56:70:00:01)" : "");
        EXPECT_TRUE(h.Logged(std::string(Harness::kDeviceName) + " will begin firmware update."));
        EXPECT_TRUE(h.Logged(name + " - downloading module...")) << ::testing::PrintToString(h.log);
        EXPECT_TRUE(h.Logged(name + " - completed transfer of all modules, device will reset to complete update."))
            << ::testing::PrintToString(h.log);
    }
}

TEST(FirstPlatformMachine, SkippedBlockFailsTheRunAsASequenceError)
{
    Files files;
    Harness h(64, {5, 14, 38});
    h.script.modules = {{false, 256, 1}};
    h.script.skipAtBlock = 2;
    h.Start(files.folder.Path());
    ASSERT_TRUE(h.RunToEnd(kRunLimitMs));
    EXPECT_EQ(h.machine->GetError(), PRG_ERR_SEQUENCE_FAILURE);
    EXPECT_TRUE(h.Logged(std::string("Sequencing error while programing ") + Harness::kDeviceName +
                         ", cannot continue"));
    EXPECT_TRUE(h.modules.empty());
}

TEST(FirstPlatformMachine, RefusedPasswordFailsBeforeAnythingIsProgrammed)
{
    Harness h(64, {5, 14, 38});
    h.script.refusePassword = true;
    h.Start("");
    ASSERT_TRUE(h.RunToEnd(5'000));
    EXPECT_EQ(h.machine->GetError(), PRG_ERR_PASSWORD_FAILURE);
    EXPECT_TRUE(h.TimesOf(CMD_PROGRAMMING, true).empty());
}

TEST(FirstPlatformMachine, ProvisioningOnlyAbortsResetsAndCompletesFourSecondsAfterTheOptions)
{
    Harness h(64, {5, 14, 38});
    h.Start("");
    ASSERT_TRUE(h.RunToEnd(60'000));
    EXPECT_EQ(h.machine->GetState(), CLIENT_PROG_STATE_COMPLETED) << h.machine->GetErrorText();
    EXPECT_TRUE(h.abortReceived);
    ASSERT_FALSE(h.actions.empty());
    EXPECT_EQ(h.actions.back(), 0u);
    const std::vector<uint64_t> options = h.TimesOf(CMD_DOWNLOAD_OPTIONS, false);
    ASSERT_EQ(options.size(), 1u);
    // The module request arrives a step after the options; the delay runs from there.
    const double after = static_cast<double>(h.clock.now() - options[0]);
    EXPECT_GE(after, 4'000.0);
    EXPECT_LE(after, 4'100.0);
    EXPECT_EQ(h.lastConfiguration.size(), CV_DOWNLOAD_CONFIGURATION_FIRST_LENGTH);
}

TEST(FirstPlatformMachine, NewIdentityFromTheDatabaseOrNoConfigurationAtAll)
{
    struct Case {
        const char* name;
        bool macInvalid;
        bool serialInvalid;
        bool failSerial, failMac, failRecord;
        bool usb;
        PrgError error;
        int serialCalls, macCalls;
        // The failure's result (empty: the error's own text).
        std::string result = {};
        // The device got its configuration and the whole update before the run failed.
        bool configuredAnyway = false;
    };
    const std::string taken = ", but the device did not confirm that it holds them.  Contact administrator.";
    const Case cases[] = {
        {"MAC invalid", true, false, false, false, false, false, PRG_ERR_SUCCESS, 1, 1},
        {"MAC invalid over USB", true, false, false, false, false, true, PRG_ERR_SUCCESS, 1, 1},
        {"serial invalid", false, true, false, false, false, false, PRG_ERR_SUCCESS, 1, 0},
        {"no serial number", true, false, true, false, false, false, PRG_ERR_MAC_SERIAL_ALLOC, 1, 0},
        {"no MAC address", true, false, false, true, false, false, PRG_ERR_MAC_SERIAL_ALLOC, 1, 1,
         "Problem allocating serial number or MAC address.  Serial number 02600001 is now taken in the production "
         "database, but the device did not confirm that it holds it.  Contact administrator."},
        {"MAC not recorded", true, false, false, false, true, false, PRG_ERR_MAC_SERIAL_ALLOC, 1, 1,
         "Problem allocating serial number or MAC address.  Serial number 02600001 and MAC address "
         "02:51:56:70:00:01 are now recorded or reserved in the production database" + taken},
        {"serial-only fails", false, true, true, false, false, false, PRG_ERR_MAC_SERIAL_ALLOC, 1, 0},
        // A reworked unit whose address the database already records for another unit.
        {"serial-only not recorded", false, true, false, false, true, false, PRG_ERR_MAC_SERIAL_ALLOC, 1, 0,
         "The device now holds serial number 02600001 and MAC address 02:51:56:10:20:30, which the production "
         "database does not record.  Contact administrator.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(64, {5, 14, 38}, c.usb, c.macInvalid ? Harness::kInvalidMac : Harness::kValidMac);
        h.script.serialInvalid = c.serialInvalid;
        h.database.failSerial = c.failSerial;
        h.database.failMac = c.failMac;
        h.database.failRecord = c.failRecord;
        h.Start("");
        ASSERT_TRUE(h.RunToEnd(60'000));
        EXPECT_EQ(h.machine->GetError(), c.error) << h.machine->GetErrorText();
        EXPECT_EQ(h.database.serialCalls, c.serialCalls);
        EXPECT_EQ(h.database.macCalls, c.macCalls);
        EXPECT_EQ(h.machine->GetErrorText(), c.result.empty() ? PrgErrorText(c.error) : c.result);
        if (c.configuredAnyway) {
            EXPECT_EQ(h.machine->GetState(), CLIENT_PROG_STATE_FAILURE) << "an unrecorded unit ended in success";
            ASSERT_EQ(h.lastConfiguration.size(), CV_DOWNLOAD_CONFIGURATION_FIRST_LENGTH);
            EXPECT_EQ(Le32(h.lastConfiguration, 8 + 15), 2600001u);
            EXPECT_TRUE(h.database.recorded.empty());
            EXPECT_TRUE(h.machine->IdentityConfirmed);
            continue;
        }
        if (c.error != PRG_ERR_SUCCESS) {
            EXPECT_TRUE(h.lastConfiguration.empty()) << "no configuration after a failed allocation";
            EXPECT_EQ(h.machine->IdentityAllocated, 0);
            continue;
        }
        EXPECT_EQ(h.machine->IdentityAllocated, 1);
        ASSERT_EQ(h.database.recorded.size(), 1u);
        EXPECT_EQ(h.database.recorded[0].serialText, "02600001");
        EXPECT_EQ(h.database.recorded[0].partNumber, "TZK1000");
        const corva::MacAddress expectedMac = c.macInvalid ? corva::MacAddress{0x02, 0x51, 0x56, 0x70, 0x00, 0x01}
                                                           : Harness::kValidMac;
        EXPECT_EQ(h.database.recorded[0].mac, expectedMac);
        ASSERT_EQ(h.lastConfiguration.size(), CV_DOWNLOAD_CONFIGURATION_FIRST_LENGTH);
        EXPECT_EQ(Le32(h.lastConfiguration, 8 + 15), 2600001u);
        const corva::MacAddress sentMac = corva::mac(h.lastConfiguration, 8 + 8);
        EXPECT_EQ(sentMac, c.macInvalid ? expectedMac : corva::MacAddress{});
        // Over a USB port the device object takes the new MAC address and its short id.
        EXPECT_EQ(h.device->MacAddress, c.usb ? expectedMac : (c.macInvalid ? Harness::kInvalidMac
                                                                              : Harness::kValidMac));
        if (c.usb) {
            EXPECT_EQ(h.device->ShortId, 0x56700001u);
        }
    }
}

// The device asks for its configuration before every module and, until it restarts,
// reports the identity it had (a network unit keeps its old address; a reworked unit's
// serial number stays invalid). The unit takes one identity in the run: every later
// request gets the configuration that holds it, and the database is asked nothing more.
TEST(FirstPlatformMachine, AUnitTakesOneIdentityPerRunHoweverManyModulesItAsksFor)
{
    struct Case {
        const char* name;
        bool macInvalid;
        bool usb;
        std::vector<FirstModulePlan> modules;
    };
    const std::vector<FirstModulePlan> one = {{false, 256, 1}};
    const std::vector<FirstModulePlan> two = {{false, 256, 1}, {false, 256, 2}};
    const std::vector<FirstModulePlan> frameworkAndTwo = {{true, 0, 0}, {false, 256, 1}, {false, 256, 2}};
    const Case cases[] = {
        {"new unit, one module", true, false, one},
        {"new unit, two modules", true, false, two},
        {"new unit, framework and two modules", true, false, frameworkAndTwo},
        {"new unit over USB, framework and two modules", true, true, frameworkAndTwo},
        {"reworked unit, one module", false, false, one},
        {"reworked unit, two modules", false, false, two},
        {"reworked unit, framework and two modules", false, false, frameworkAndTwo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        files.folder.Write("tzkBoot.hex", HexText({{0x3000, Pattern(900, 5)}}));
        Harness h(64, {5, 14, 38}, c.usb, c.macInvalid ? Harness::kInvalidMac : Harness::kValidMac);
        h.script.modules = c.modules;
        h.script.serialInvalid = !c.macInvalid;
        h.Start(files.folder.Path());
        ASSERT_TRUE(h.RunToEnd(kRunLimitMs));
        EXPECT_EQ(h.machine->GetState(), CLIENT_PROG_STATE_COMPLETED) << h.machine->GetErrorText();
        EXPECT_EQ(h.modules.size(), c.modules.size());
        EXPECT_EQ(h.database.serialCalls, 1);
        EXPECT_EQ(h.database.macCalls, c.macInvalid ? 1 : 0);
        ASSERT_EQ(h.database.recorded.size(), 1u);
        EXPECT_EQ(h.database.recorded[0].serialText, "02600001");
        ASSERT_EQ(h.configurations.size(), c.modules.size());
        for (const Bytes& config : h.configurations) {
            EXPECT_EQ(config, h.configurations.front()) << "a later configuration holds another identity";
            EXPECT_EQ(Le32(config, 8 + 15), 2600001u);
        }
        const corva::MacAddress newMac{0x02, 0x51, 0x56, 0x70, 0x00, 0x01};
        EXPECT_EQ(corva::mac(h.configurations.front(), 8 + 8), c.macInvalid ? newMac : corva::MacAddress{});
    }
}

// The device's request for the block after the last one may be lost; it then asks again
// with a repeat request (81). A request for a block past the last, repeated or not, ends
// the module: the end of module goes out and the run goes on to the next module.
TEST(FirstPlatformMachine, ARepeatRequestPastTheLastBlockEndsTheModule)
{
    for (const bool usb : {false, true}) {
        SCOPED_TRACE(usb ? "USB port" : "network");
        Files files;
        Harness h(64, {5, 14, 38}, usb);
        h.script.modules = {{false, 256, 1}, {true, 0, 0}};
        h.script.askAgainForEveryBlock = true;
        h.Start(files.folder.Path());
        ASSERT_TRUE(h.RunToEnd(kRunLimitMs));
        EXPECT_EQ(h.machine->GetState(), CLIENT_PROG_STATE_COMPLETED) << h.machine->GetErrorText();
        EXPECT_TRUE(h.blockFaults.empty()) << h.blockFaults.front();
        ASSERT_EQ(h.modules.size(), 2u);
        EXPECT_EQ(h.modules[0].text, RecordsOf(files.primary));
        EXPECT_EQ(h.modules[1].text, RecordsOf(files.framework));
        EXPECT_EQ(h.TimesOf(CMD_DOWNLOAD_END, false).size(), 2u);
        EXPECT_EQ(h.TimesOf(CMD_BEGIN_DOWNLOAD, false).size(), 2u) << "a module was started over";
    }
}

// The database runs the identity's calls off the window's thread: the step that began
// them ends at once, later steps only look whether they have ended, and the step after
// their end takes them in. A status report of the device that ends the run, coming
// meanwhile, is taken after them, and the failure names what they took.
TEST(FirstPlatformMachine, DatabaseCallsThatRunOnAreTakenInOnALaterStep)
{
    struct Case {
        const char* name;
        bool reportMeanwhile;
    };
    for (const Case& c : {Case{"runs on", false}, Case{"status report meanwhile", true}}) {
        SCOPED_TRACE(c.name);
        Harness h(64, {5, 14, 38}, false, Harness::kInvalidMac);
        h.database.callSteps = 30;
        h.Start("");
        ASSERT_TRUE(h.StepUntil([&] { return h.database.pendingCalls != nullptr; }, 60'000));
        EXPECT_TRUE(h.configurations.empty()) << "a configuration before the identity was taken";
        if (c.reportMeanwhile)
            h.SendStatus(14);
        ASSERT_TRUE(h.RunToEnd(60'000));
        EXPECT_EQ(h.database.callsAskedAfter, 30);
        EXPECT_EQ(h.database.serialCalls, 1);
        ASSERT_EQ(h.database.recorded.size(), 1u);
        if (!c.reportMeanwhile) {
            EXPECT_EQ(h.machine->GetState(), CLIENT_PROG_STATE_COMPLETED) << h.machine->GetErrorText();
            ASSERT_FALSE(h.configurations.empty());
            EXPECT_EQ(Le32(h.configurations.front(), 8 + 15), 2600001u);
            continue;
        }
        EXPECT_EQ(h.machine->GetError(), PRG_ERR_UNKNOWN);
        EXPECT_TRUE(h.configurations.empty());
        EXPECT_NE(h.machine->GetErrorText().find("Serial number 02600001 and MAC address 02:51:56:70:00:01"),
                  std::string::npos)
            << h.machine->GetErrorText();
    }
}

TEST(FirstPlatformMachine, EngineeringModeAsksNoDatabase)
{
    Harness h(64, {5, 14, 38}, false, Harness::kInvalidMac);
    h.machine->Database = nullptr;
    h.Start("", true);
    ASSERT_TRUE(h.RunToEnd(60'000));
    EXPECT_EQ(h.machine->GetError(), PRG_ERR_SUCCESS);
    ASSERT_EQ(h.lastConfiguration.size(), CV_DOWNLOAD_CONFIGURATION_FIRST_LENGTH);
    EXPECT_EQ(Le32(h.lastConfiguration, 8 + 15), 0u);
    EXPECT_EQ(corva::mac(h.lastConfiguration, 8 + 8), corva::MacAddress{});
}

TEST(FirstPlatformMachine, ModuleFileTheProgramCannotUseIsRefusedBeforeAnythingIsSent)
{
    struct Case {
        const char* name;
        std::string file;  // written as the named file of the folder
        const char* fileName;
        const char* logged;
        const char* result;  // the run's result as the dialog shows it starts so
    };
    const std::string longRecord = ":" + std::string(300, '0') + "\r\n:00000001FF\r\n";
    std::string badSum = HexText({{0, Pattern(64)}});
    badSum[10] = badSum[10] == 'A' ? 'B' : 'A';
    const std::string good = HexText({{0, Pattern(640)}});
    const Case cases[] = {
        {"record longer than 256 characters", longRecord, "tzkPrimary.hex", "file read error -3",
         "Firmware file tzkPrimary.hex cannot be used: a record is longer than 256 characters"},
        {"checksum error in a framework file", badSum, "tzkRamBoot.hex", "file read error -5",
         "Firmware file tzkRamBoot.hex cannot be used: 1 Error: Checksum error @ line 1"},
        {"no end-of-file record", HexText({{0, Pattern(64)}}, false), "tzkPrimary.hex", "file read error -5",
         "Firmware file tzkPrimary.hex cannot be used: no end-of-file record (truncated file?)"},
        {"cut short inside a record", good.substr(0, good.size() / 2 + 7), "tzkPrimary.hex", "file read error -5",
         "Firmware file tzkPrimary.hex cannot be used: "},
        {"not Intel HEX", "MZ\x90 this is no hex file\r\n", "tzkPrimary.hex", "file read error -5",
         "Firmware file tzkPrimary.hex cannot be used: "},
        {"no data records, only the end record", ":00000001FF\r\n", "tzkPrimary.hex", "file read error -5",
         "Firmware file tzkPrimary.hex cannot be used: no data records"},
        // A module the device is not asked for first, in a subfolder.
        {"a later module without data", ":00000001FF\r\n", "modules/GPSMODULE01.hex", "file read error -5",
         "Firmware file GPSMODULE01.hex cannot be used: no data records"},
        // The device would refuse it after the whole download: its end record is not last.
        {"a record after the end-of-file record", good + HexText({{0x2000, Pattern(16)}}, false), "tzkPrimary.hex",
         "file read error -5",
         "Firmware file tzkPrimary.hex cannot be used: a record follows the end-of-file record (@ line 43)"},
        {"a record after the end-of-file record, LF line ends",
         WithLineEnds(good + HexText({{0x2000, Pattern(16)}}, false), "\n"), "tzkPrimary.hex", "file read error -5",
         "Firmware file tzkPrimary.hex cannot be used: a record follows the end-of-file record (@ line 43)"},
        {"outside its address space", HexText({{0x00100000u, Pattern(64)}}), "JpxBootloader_4.hex",
         "file read error -4", "Firmware file JpxBootloader_4.hex cannot be used: an address lies outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        files.folder.Write(c.fileName, c.file);
        Harness h(64, {5, 14, 38});
        h.script.modules = {{true, 0, 0}, {false, 256, 1}, {false, 288, 1}};
        h.Start(files.folder.Path());
        ASSERT_TRUE(h.RunToEnd(60'000));
        EXPECT_EQ(h.machine->GetError(), PRG_ERR_NO_FW_FILE);
        EXPECT_TRUE(h.sent.empty()) << "sent " << h.sent.size() << ", first command " << h.sent.front().command;
        EXPECT_TRUE(std::any_of(h.log.begin(), h.log.end(),
                                [&](const std::string& l) { return l.find(c.logged) != std::string::npos; }));
        EXPECT_EQ(h.machine->GetErrorText().rfind(c.result, 0), 0u) << h.machine->GetErrorText();
    }
}

// Module files come with CR LF, LF or CR line ends (and mixed): each record ends at its line
// end, and the device gets only the records' text, whatever the file's line ends, over the
// network and over a USB port (where a block holds fewer records).
TEST(FirstPlatformMachine, RecordsEndAtAnyLineEndAndTheDeviceGetsOnlyTheirText)
{
    struct Case {
        const char* name;
        std::string lineEnd;
    };
    for (const Case& c : {Case{"CR LF", "\r\n"}, Case{"LF", "\n"}, Case{"CR", "\r"}, Case{"LF LF", "\n\n"}}) {
        for (const bool usb : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (usb ? ", USB port" : ", network"));
            Files files;
            files.folder.Write("tzkPrimary.hex", WithLineEnds(files.primary, c.lineEnd));
            files.folder.Write("JpxPrimary_4.hex", WithLineEnds(files.k53, c.lineEnd));
            Harness h(64, {5, 14, 38}, usb);
            h.script.modules = {{false, 256, 1}, {false, 371, 7}};
            h.Start(files.folder.Path());
            ASSERT_TRUE(h.RunToEnd(kRunLimitMs));
            EXPECT_EQ(h.machine->GetState(), CLIENT_PROG_STATE_COMPLETED) << h.machine->GetErrorText();
            EXPECT_TRUE(h.blockFaults.empty()) << h.blockFaults.front();
            ASSERT_EQ(h.modules.size(), 2u);
            EXPECT_EQ(h.modules[0].text, RecordsOf(files.primary));
            EXPECT_EQ(h.modules[1].text, RecordsOf(files.k53));
            EXPECT_EQ(h.modules[1].announcedCrc, files.K53Crc());
            for (const FirstModuleResult& m : h.modules)
                EXPECT_LE(m.longestBlockText, usb ? 399u : 799u);
        }
    }
}

// A file that was usable when the run began and was replaced while it ran is refused when
// the device asks for it: the abort tells the device, and none of it is sent.
TEST(FirstPlatformMachine, ModuleFileChangedDuringTheRunIsRefusedAtItsRequest)
{
    Files files;
    Harness h(64, {5, 14, 38});
    h.script.modules = {{false, 256, 1}};
    h.Start(files.folder.Path());
    ASSERT_TRUE(h.StepUntil([&] { return !h.sent.empty(); }, 60'000));
    files.folder.Write("tzkPrimary.hex", ":00000001FF\r\n");
    ASSERT_TRUE(h.RunToEnd(60'000));
    EXPECT_EQ(h.machine->GetError(), PRG_ERR_NO_FW_FILE);
    EXPECT_EQ(h.machine->GetErrorText(), "Firmware file tzkPrimary.hex cannot be used: no data records");
    EXPECT_TRUE(h.abortReceived);
    EXPECT_TRUE(h.TimesOf(CMD_BEGIN_DOWNLOAD, false).empty());
    EXPECT_TRUE(h.modules.empty());
}

// Only the files this device's requests would choose are checked: the analog variant of
// a module and the framework of another family are never sent to it.
TEST(FirstPlatformMachine, AnUnusableFileOfAnotherKindOfDeviceDoesNotStopTheRun)
{
    Files files;
    files.folder.Write("JpxPrimaryAnalog_2.hex", ":00000001FF\r\n");
    files.folder.Write("kqRamBoot.hex", ":00000001FF\r\n");
    Harness h(64, {5, 14, 38});
    h.script.modules = {{true, 0, 0}, {false, 256, 1}};
    h.Start(files.folder.Path());
    ASSERT_TRUE(h.RunToEnd(kRunLimitMs));
    EXPECT_EQ(h.machine->GetState(), CLIENT_PROG_STATE_COMPLETED) << h.machine->GetErrorText();
    EXPECT_EQ(h.modules.size(), 2u);
}

TEST(FirstPlatformMachine, AFileTheDeviceDoesNotAskForMayBeMissing)
{
    FirmwareFolder folder;
    folder.Write("tzkPrimary.hex", HexText({{0x2000, Pattern(500, 2)}}));
    Harness h(64, {5, 14, 38});
    h.script.modules = {{false, 256, 1}, {false, 999, 1}};
    h.Start(folder.Path());
    ASSERT_TRUE(h.RunToEnd(60'000));
    // The request for a module without a file fails only when it comes.
    EXPECT_EQ(h.machine->GetError(), PRG_ERR_NO_FW_FILE);
    EXPECT_EQ(h.modules.size(), 1u);
    EXPECT_TRUE(h.Logged(std::string(Harness::kDeviceName) + " - failed to identify correct firmware file, f=000003e7, "
                                                               "p=00000001"));
}

TEST(FirstPlatformMachine, FirmwareFileTablesByFamilyProductAndDevice)
{
    struct Case {
        const char* name;
        uint32_t deviceFamily;
        uint8_t major;
        bool framework;
        uint16_t family, product;
        int result;
        const char* file;
        size_t spaces;
    };
    const Case cases[] = {
        {"framework of family 64", 64, 5, true, 0, 0, 0, "tzkRamBoot.hex", 0},
        {"framework of family 1024", 1024, 5, true, 0, 0, 0, "kqRamBoot.hex", 0},
        {"framework of an unknown family", 77, 5, true, 0, 0, -1, "", 0},
        {"analog primary", 2054, 5, false, 369, 3, 0, "JpxPrimaryAnalog_2.hex", 1},
        {"plain primary", 2048, 5, false, 369, 3, 0, "JpxPrimary_2.hex", 1},
        {"TCG on firmware 1", 64, 1, false, 304, 1, 0, "modules/TCGMODULE01.hex", 0},
        {"TCG on firmware 2", 64, 2, false, 304, 1, 0, "modules/TCGMODULE02.hex", 0},
        {"two spaces", 64, 5, false, 371, 7, 0, "JpxPrimary_4.hex", 2},
        {"unknown VUB product", 64, 5, false, 1280, 9, -5, "", 0},
        {"unknown GPS product", 64, 5, false, 288, 2, -11, "", 0},
        {"unknown family", 64, 5, false, 999, 1, -13, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.deviceFamily, {c.major, 0, 0});
        h.machine->FirmwareFolder = "/fw";
        h.device->FrameworkFlag = c.framework ? 1 : 0;
        h.device->ModuleRequest[4] = static_cast<uint8_t>(c.family);
        h.device->ModuleRequest[5] = static_cast<uint8_t>(c.family >> 8);
        h.device->ModuleRequest[6] = static_cast<uint8_t>(c.product);
        h.device->ModuleRequest[7] = static_cast<uint8_t>(c.product >> 8);
        AddressSpaceList spaces;
        EXPECT_EQ(h.machine->SelectFirmwareFile(spaces), c.result);
        if (c.result == 0) {
            EXPECT_EQ(h.machine->FirmwareFilePath, std::string("/fw/") + c.file);
        }
        EXPECT_EQ(spaces.size(), c.spaces);
    }
}
