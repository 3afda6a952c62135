// The NTP clock and NTP server dialogs opened from the device menu on a device the
// simulator plays in this process, and driven by clicks and keys only: over records whose
// fields hold values their controls cannot show, a dialog (and each sub-dialog closed with
// OK untouched) leaves the working copy as the device holds it, so Apply stays grey and
// nothing is written; a field the person acts on is written, and only that one. What the
// device changes while a dialog is open (it changes its sequences itself and sends them,
// or a damaged copy of one of its answers arrives) never lights Apply, and one act writes
// that act's bytes over the sequences as the device holds them at the time of the write.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

#include "case_name.h"
#include "corvalink/bytefields.h"
#include "gui_app.h"
#include "sim_bench.h"
#include "trawlmark_bench.h"
#include "trawlmark/displays/ntpdigclkadvanced.h"
#include "trawlmark/displays/ntpdigclkdlg.h"
#include "trawlmark/displays/ntpserverdlg.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/timedate/dstdlg.h"
#include "trawlmark/timedate/tzdlg.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using dialogtable::Bytes;
using dialogtable::SimBench;
using Clock = CNtpDigClkDlg;
using Server = CNtpServerDlg;

// Long enough for the dialogs' 250 ms comparison to run a few times.
constexpr int kSeveralTicksMs = 1000;

// The device the simulator plays: a family, a model and firmware, and what its records hold
// besides the simulator's own plausible contents.
struct Device {
    uint32_t family;
    uint32_t model;
    std::array<uint8_t, 3> firmware;
    std::function<void(devsim::DeviceModel&)> records;
};

void Put(devsim::DeviceModel& model, const std::string& record, size_t at, const Bytes& bytes)
{
    std::string error;
    EXPECT_TRUE(model.SetRecord(record, at, bytes, &error)) << record << " " << at << ": " << error;
}

class NtpDialogsOnSim : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        displays::InstallNtpClockDialog();
        displays::InstallNtpServerDialog();
        trawlmark::TheGlobalPassword().SetEnabled(false);
    }
    void TearDown() override { bench_.reset(); }

    SimBench& Start(const Device& d)
    {
        devsim::Identity id = dialogtable::SimIdentity(d.family, false, d.firmware);
        id.device = d.model;
        bench_ = std::make_unique<SimBench>(id, 0, 0, d.records);
        EXPECT_TRUE(bench_->Live()) << "the discovery made no device object";
        held_ = bench_->Held();
        bench_->ForgetHeard();
        return *bench_;
    }

    // "Device Settings" from the device menu; `drive` runs on the dialog it opens, and the
    // steps queued on `script` meanwhile on the dialogs that one opens.
    void OpenSettings(uitest::ModalScript& script, std::function<void(uitest::UserDriver&)> drive)
    {
        trawlmark::DeviceCommands commands = dialogtable::CommandsOn(*bench_, password_);
        script.Then(uitest::Driven(std::move(drive)));
        commands.OnCommand(trawlmark::ID_DEVICE_SETTINGS);
        uitest::Settle(50);
    }

    // A few comparisons later, Apply offers nothing.
    static void ExpectApplyGrey(uitest::UserDriver& user, int applyId, const char* what)
    {
        uitest::Settle(kSeveralTicksMs);
        EXPECT_FALSE(user.Control(applyId)->isEnabled()) << what << ": Apply lit with nothing acted on";
        EXPECT_FALSE(user.Control(uikit::IDC_OK)->isEnabled()) << what;
    }

    // On `d`, the dialog of `launcher` driven by `child`; then Apply when `apply` (it must be
    // lit), else Apply must stay grey; the main dialog is left with Cancel.
    void ThroughChild(const Device& d, int launcher, int applyId, bool apply,
                      std::function<void(uitest::UserDriver&)> child)
    {
        Start(d);
        uitest::ModalScript script;
        OpenSettings(script, [&](uitest::UserDriver& user) {
            script.Then(uitest::Driven(std::move(child)));
            user.Click(launcher);
            if (!apply) {
                ExpectApplyGrey(user, applyId, "after the sub-dialog");
            } else {
                uitest::Settle(kSeveralTicksMs);
                ASSERT_TRUE(user.Control(applyId)->isEnabled());
                user.Click(applyId);
                bench_->WaitIdle();
            }
            user.Cancel();
        });
    }

    void ExpectNothingWritten()
    {
        EXPECT_TRUE(bench_->WritesHeard().empty()) << "a write went out";
        for (const dialogtable::Change& c : dialogtable::Diff(held_, bench_->Held()))
            ADD_FAILURE() << c.record << " byte " << c.at << ": " << c.before << " -> " << c.after;
    }

    // What the device holds now against what it held (at opening, or `before`), byte by
    // byte: exactly `changed` (record, byte, new value) differ.
    void ExpectOnlyWritten(const std::vector<std::tuple<std::string, size_t, int>>& changed,
                           const dialogtable::Records* before = nullptr)
    {
        std::vector<std::tuple<std::string, size_t, int>> found;
        for (const dialogtable::Change& c : dialogtable::Diff(before ? *before : held_, bench_->Held()))
            found.emplace_back(c.record, c.at, c.after);
        EXPECT_EQ(found, changed);
    }

    // The port the tests of both sides' changes edit: the server's (SEQ_0 bytes 0-1) or the
    // clock's Telnet port (SEQ_1 bytes 1-2, Telnet on), most significant byte first, as the
    // device `Start`s with it (`opening`).
    struct EditedPort {
        std::string record;
        size_t at;
        int applyId;
    };
    EditedPort StartWithPort(bool server, const Bytes& opening)
    {
        EditedPort port{server ? "SEQ_0" : "SEQ_1", server ? 0u : 1u,
                        server ? static_cast<int>(Server::IDC_APPLY) : static_cast<int>(Clock::IDC_APPLY)};
        if (server)
            Start({4, 1, {3, 1, 0}, [&](devsim::DeviceModel& m) { Put(m, port.record, port.at, opening); }});
        else
            Start({1, 1, {1, 9, 14}, [&](devsim::DeviceModel& m) {
                       Put(m, port.record, 0, {1});
                       Put(m, port.record, port.at, opening);
                   }});
        return port;
    }
    // The person types 379 as the server's port, or 279 in the clock's Telnet window.
    static void TypePort(bool server, uitest::ModalScript& script, uitest::UserDriver& user)
    {
        if (server) {
            user.TypeInto(Server::IDC_SERVER_PORT, QStringLiteral("379"));
            user.Tab();
            return;
        }
        script.Then(uitest::Driven([](uitest::UserDriver& telnet) {
            telnet.TypeInto(CNtpDigClkDlg1::IDC_TELNET_PORT, QStringLiteral("279"));
            telnet.Ok();
        }));
        user.Click(Clock::IDC_TELNET);
    }

    // Any message box is a failure and is answered with Cancel.
    uitest::MessageBoxRecorder boxes_;
    dialogtable::ActiveValidations validations_;
    trawlmark::DeviceCommands::PasswordBuffer password_{};
    std::unique_ptr<SimBench> bench_;
    dialogtable::Records held_;
};

// ---- the faults found ----

// "SVX100 Server - Advanced Configuration" over an identifier that ends before its fourth
// byte, a Telnet byte of 2 and a dissemination byte of 255: OK untouched keeps them all.
const Device kOddAdvancedServer{4, 1, {1, 3, 9}, [](devsim::DeviceModel& m) {
                                    Put(m, "SEQ_1", 0, {0xFF});
                                    Put(m, "SEQ_1", 5, {2});
                                    Put(m, "SEQ_1", 9, {'G', 'P', 'S', 0});
                                }};

TEST_F(NtpDialogsOnSim, ServerAdvancedOkUntouchedKeepsIdentifierTelnetAndDissemination)
{
    ThroughChild(kOddAdvancedServer, Server::IDC_ADVANCED, Server::IDC_APPLY, false, [](uitest::UserDriver& advanced) {
        EXPECT_EQ(advanced.Control<QLineEdit>(CNtpServerAdv::IDC_REFERENCE_ID)->text(), QStringLiteral("GPS"));
        advanced.Ok();
    });
    ExpectNothingWritten();
}

TEST_F(NtpDialogsOnSim, ServerAdvancedWritesOnlyTheFieldTyped)
{
    ThroughChild(kOddAdvancedServer, Server::IDC_ADVANCED, Server::IDC_APPLY, true, [](uitest::UserDriver& advanced) {
        advanced.TypeInto(CNtpServerAdv::IDC_REFERENCE_ID, QStringLiteral("PPS"));
        advanced.Tab();
        advanced.Ok();
    });
    // "PPS" over "GPS\0": a blank after the shorter text; the Telnet and dissemination
    // bytes stay 2 and 255.
    ExpectOnlyWritten({{"SEQ_1", 9, 'P'}, {"SEQ_1", 12, ' '}});
}

// Strata the boxes cannot show (internal below external) open as 2 and 3; applying another
// field leaves the server's own levels as they are.
TEST_F(NtpDialogsOnSim, ServerStrataNobodyChoseStayWhenAnotherFieldIsApplied)
{
    Start({4, 1, {1, 3, 9}, [](devsim::DeviceModel& m) { Put(m, "SEQ_2", 1, {5, 3}); }});
    uitest::ModalScript script;
    OpenSettings(script, [&](uitest::UserDriver& user) {
        user.Click(Server::IDC_BRIGHTNESS);
        user.Key(Qt::Key_End);
        uitest::Settle(kSeveralTicksMs);
        ASSERT_TRUE(user.Control(Server::IDC_APPLY)->isEnabled());
        user.Click(Server::IDC_APPLY);
        bench_->WaitIdle();
        user.Cancel();
    });
    ExpectOnlyWritten({{"SEQ_0", 7, 14}});
}

// A clock holding display mode 4 (alternating) where the dialog hides the alternate box:
// within a second of opening, untouched, the copy still holds mode 4.
struct ModeFourCase {
    const char* name;
    Device device;
};

void PrintTo(const ModeFourCase& c, std::ostream* os) { *os << c.name; }

Device ModeFour(uint32_t family, uint32_t model, std::array<uint8_t, 3> firmware)
{
    return {family, model, firmware, [](devsim::DeviceModel& m) {
                Put(m, "SEQ_0", 35, {4});
                Put(m, "SEQ_3", 8, {30});
            }};
}

class NtpClockModeFour : public NtpDialogsOnSim, public ::testing::WithParamInterface<ModeFourCase> {};

TEST_P(NtpClockModeFour, OpenedUntouchedKeepsTheMode)
{
    Start(GetParam().device);
    uitest::ModalScript script;
    OpenSettings(script, [&](uitest::UserDriver& user) {
        ExpectApplyGrey(user, Clock::IDC_APPLY, "opened");
        user.Cancel();
    });
    ExpectNothingWritten();
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, NtpClockModeFour,
    ::testing::Values(ModeFourCase{"AnalogFamily8NewFirmware", ModeFour(8, 64, {1, 9, 20})},
                      ModeFourCase{"AnalogFamily1OldFirmware", ModeFour(1, 256, {1, 5, 6})},
                      ModeFourCase{"DigitalBefore1914", ModeFour(1, 1, {1, 9, 13})},
                      ModeFourCase{"DigitalFrom1914", ModeFour(1, 1, {1, 9, 14})}),
    testcases::CaseName<ModeFourCase>);

// The daylight-saving sub-dialog over a sequence 3 byte 2 of 2 (on, as the clock keeps it),
// with a rule the dialog shows whole: the end on the first Sunday of November at 02:00, the
// start on the second Sunday of March at 02:00, one hour (stored negated, big-endian).
const Device kDstTwoClock{1, 1, {1, 9, 14}, [](devsim::DeviceModel& m) {
                              Put(m, "SEQ_0", 4, {0, 0, 11, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0, 0, 3, 0, 2, 2, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xF1, 0xF0});
                              Put(m, "SEQ_3", 2, {2});
                          }};

TEST_F(NtpDialogsOnSim, DaylightSavingOkUntouchedKeepsTheClocksOnByte)
{
    ThroughChild(kDstTwoClock, Clock::IDC_DST, Clock::IDC_APPLY, false, [](uitest::UserDriver& dst) { dst.Ok(); });
    ExpectNothingWritten();
}

TEST_F(NtpDialogsOnSim, DaylightSavingUseUtcClickedIsWritten)
{
    ThroughChild(kDstTwoClock, Clock::IDC_DST, Clock::IDC_APPLY, true, [](uitest::UserDriver& dst) {
        ASSERT_TRUE(dst.Control<QCheckBox>(CDstDlg::IDC_USE_UTC)->isChecked());
        dst.Click(CDstDlg::IDC_USE_UTC);
        dst.Ok();
    });
    ExpectOnlyWritten({{"SEQ_3", 2, 0}});
}

// "Alternate between Time/Date" ticks the time and date radios in answer: the mode and the
// typed interval are written, and the format bits stay.
TEST_F(NtpDialogsOnSim, AlternateTickedWithAnIntervalWritesModeFourAndTheInterval)
{
    Start({1, 1, {1, 9, 14}, nullptr});
    uitest::ModalScript script;
    OpenSettings(script, [&](uitest::UserDriver& user) {
        user.Click(Clock::IDC_ALTERNATE);
        const auto ticked = [&user](std::initializer_list<int> ids) {
            int n = 0;
            for (int id : ids)
                n += user.Control<QRadioButton>(id)->isChecked() ? 1 : 0;
            return n;
        };
        EXPECT_EQ(ticked({Clock::IDC_TIME_12, Clock::IDC_TIME_24}), 1) << "the clock's time format";
        EXPECT_EQ(ticked({Clock::IDC_DATE_MDY, Clock::IDC_DATE_DMY, Clock::IDC_DATE_YMD}), 1) << "its date format";
        user.TypeInto(Clock::IDC_ALTERNATE_INTERVAL, QStringLiteral("30"));
        user.Tab();
        uitest::Settle(kSeveralTicksMs);
        ASSERT_TRUE(user.Control(Clock::IDC_APPLY)->isEnabled());
        user.Click(Clock::IDC_APPLY);
        bench_->WaitIdle();
        user.Cancel();
    });
    ExpectOnlyWritten({{"SEQ_0", 35, 4}, {"SEQ_3", 8, 30}});
}

// The EU preset ticks "Use UTC" in answer to the click: that tick is the person's, and the
// clock's byte follows it.
TEST_F(NtpDialogsOnSim, DaylightSavingEuPresetTicksUseUtcForThePerson)
{
    Device clock = kDstTwoClock;
    clock.records = [](devsim::DeviceModel& m) {
        kDstTwoClock.records(m);
        Put(m, "SEQ_3", 2, {0});
    };
    ThroughChild(clock, Clock::IDC_DST, Clock::IDC_APPLY, true, [](uitest::UserDriver& dst) {
        ASSERT_FALSE(dst.Control<QCheckBox>(CDstDlg::IDC_USE_UTC)->isChecked());
        dst.Click(CDstDlg::IDC_EU);
        EXPECT_TRUE(dst.Control<QCheckBox>(CDstDlg::IDC_USE_UTC)->isChecked());
        dst.Ok();
    });
    EXPECT_EQ(bench_->Record("SEQ_3").at(2), 1);
}

// ---- untouched over records of values no control shows ----

// One row: a device holding odd values, and the launchers whose dialogs are opened and
// closed with OK untouched before the main dialog is left.
struct OddRecordCase {
    const char* name;
    Device device;
    int applyId;
    std::vector<int> launchers;
};

void PrintTo(const OddRecordCase& c, std::ostream* os) { *os << c.name; }

Device OddClock(uint32_t family, uint32_t model, std::array<uint8_t, 3> firmware)
{
    return {family, model, firmware, [](devsim::DeviceModel& m) {
                Put(m, "SEQ_0", 34, {0});                       // brightness below the slider's 1
                Put(m, "SEQ_0", 35, {2});                       // date ...
                Put(m, "SEQ_0", 170, {0x00, 0x00, 0x00, 0x59}); // ... both date bits set, query
                Bytes name(64, 'n');                            // a server name filling its field
                Put(m, "SEQ_0", 36, name);
                Put(m, "SEQ_1", 0, {7});                        // Telnet byte neither 0 nor 1
                Put(m, "SEQ_2", 0, {0x12, 0x34, 9, 0, 7, 4});   // RS232 baud, bits, parity no radio names
                Put(m, "SEQ_3", 0, {5, 9, 3, 250});             // dashes, face correction, DST, hours
                Put(m, "SEQ_3", 6, {7});                        // a face mode neither 2 nor 3
                Put(m, "SEQ_3", 8, {200});                      // an interval beyond 120
            }};
}

Device OddServer(uint32_t model)
{
    return {4, model, {1, 3, 9}, [](devsim::DeviceModel& m) {
                Put(m, "SEQ_0", 2, {3});                        // broadcast flag neither 0 nor 1
                Put(m, "SEQ_0", 7, {0});                        // brightness below 1
                Put(m, "SEQ_1", 0, {0xFF, 0, 0, 0x1C, 0x21});  // dissemination 255, 7201 s
                Put(m, "SEQ_1", 5, {2});
                Put(m, "SEQ_1", 9, {'A', 0, 'B', 'C'});         // an identifier ending early
                Put(m, "SEQ_2", 1, {5, 3, 6});                  // strata the boxes cannot show, multicast 6
            }};
}

const OddRecordCase kOddRecords[] = {
    {"DigitalClock", OddClock(1, 1, {1, 9, 14}), Clock::IDC_APPLY,
     {Clock::IDC_TELNET, Clock::IDC_SERIAL, Clock::IDC_ADVANCED, Clock::IDC_DST, Clock::IDC_TIME_ZONE}},
    {"DigitalClockOldFirmware", OddClock(1, 1, {1, 5, 6}), Clock::IDC_APPLY, {}},
    {"AnalogClock", OddClock(8, 256, {1, 9, 14}), Clock::IDC_APPLY, {Clock::IDC_DST}},
    {"GpsServer", OddServer(1), Server::IDC_APPLY, {Server::IDC_ADVANCED}},
    {"OscillatorServer", OddServer(3), Server::IDC_APPLY, {Server::IDC_ADVANCED}},
};

class NtpOddRecords : public NtpDialogsOnSim, public ::testing::WithParamInterface<OddRecordCase> {};

TEST_P(NtpOddRecords, UntouchedChangesNothing)
{
    const OddRecordCase& c = GetParam();
    Start(c.device);
    uitest::ModalScript script;
    OpenSettings(script, [&](uitest::UserDriver& user) {
        ExpectApplyGrey(user, c.applyId, "opened");
        for (int launcher : c.launchers) {
            script.Then(uitest::Driven([](uitest::UserDriver& child) { child.Ok(); }));
            user.Click(launcher);
            ExpectApplyGrey(user, c.applyId, ("after launcher " + std::to_string(launcher)).c_str());
        }
        user.Cancel();
    });
    ExpectNothingWritten();
}

INSTANTIATE_TEST_SUITE_P(Records, NtpOddRecords, ::testing::ValuesIn(kOddRecords), testcases::CaseName<OddRecordCase>);

// A number of two bytes edited while the device changed it too, in the server's window and
// in the clock's Telnet window (opened from its own): the server port 123 (00 7B) at
// opening, the person types 379 (01 7B, its second byte as it was), meanwhile the server
// takes 124 (00 7C); the clock's Telnet port 23 (00 17), the person types 279 (01 17), the
// clock takes 24 (00 18). Whether the program heard the
// change or not (the read just before the write finds it), the person is asked, with both
// values; the device ends holding the typed number whole or its own, never a mix (380,
// 280: a port nobody chose); Cancel writes nothing and keeps the edit.
struct BothChangedCase {
    std::string name;
    bool server;         // the server's port, else the clock's Telnet port
    bool sent;           // the device sends its changed sequence
    int answer;          // the person's answer to the question
    bool typedKept;      // the device ends with the typed number, else with its own
    // While the question is open a forged copy of the device's sequences comes from its
    // address, another field (the brightness, the Telnet switch) changed: no value it holds.
    bool forgedWhileAsked = false;
};

void PrintTo(const BothChangedCase& c, std::ostream* os) { *os << c.name; }

class NtpBothChanged : public NtpDialogsOnSim, public ::testing::WithParamInterface<BothChangedCase> {};

TEST_P(NtpBothChanged, ThePersonIsAskedAndTheDeviceHoldsOneWholeNumber)
{
    const BothChangedCase& c = GetParam();
    // As the device holds them, most significant byte first.
    const Bytes typed = c.server ? Bytes{0x01, 0x7B} : Bytes{0x01, 0x17};
    const Bytes devices = c.server ? Bytes{0x00, 0x7C} : Bytes{0x00, 0x18};
    const EditedPort port = StartWithPort(c.server, c.server ? Bytes{0x00, 0x7B} : Bytes{0x00, 0x17});
    const std::string& record = port.record;
    const size_t at = port.at;
    const int applyId = port.applyId;
    std::vector<std::string> boxes;
    uikit::MessageBoxHandler previous =
        uikit::SetMessageBoxHandler([&](QWidget*, const QString& text, const QString& title, unsigned) {
            boxes.push_back(title.toStdString() + ": " + text.toStdString());
            const bool question = title == QStringLiteral("Setting Changed on the Device");
            if (question && c.forgedWhileAsked) {
                std::optional<devsim::DeviceModel> forged;
                bench_->Change([&forged](devsim::DeviceModel& m) { forged = m; });
                const size_t other = c.server ? 7 : 0;  // the brightness; the Telnet switch
                const std::string otherRecord = c.server ? "SEQ_0" : "SEQ_1";
                Put(*forged, otherRecord, other, {static_cast<uint8_t>(forged->Record(otherRecord)->at(other) ^ 0x02)});
                bench_->Deliver(forged->DiscoveryReplies());
            }
            return question ? c.answer : static_cast<int>(uikit::IDOK);
        });
    dialogtable::Records heldAtWrite;
    bool offeredAgain = false;
    uitest::ModalScript script;
    OpenSettings(script, [&](uitest::UserDriver& user) {
        TypePort(c.server, script, user);
        bench_->Change([&](devsim::DeviceModel& m) { Put(m, record, at, devices); });
        if (c.sent)
            bench_->Deliver(bench_->Model().DiscoveryReplies());
        bench_->WaitIdle();
        heldAtWrite = bench_->Held();
        bench_->ForgetHeard();
        uitest::Settle(kSeveralTicksMs);
        ASSERT_TRUE(user.Control(applyId)->isEnabled()) << "Apply stayed off after the act";
        user.Click(applyId);
        bench_->WaitIdle();
        uitest::Settle(kSeveralTicksMs);
        offeredAgain = user.Control(applyId)->isEnabled();
        user.Cancel();
    });
    uikit::SetMessageBoxHandler(previous);
    const bool written = c.answer != uikit::IDCANCEL;
    ASSERT_EQ(boxes.size(), 1u) << "the question alone (Cancel leaves these windows without asking)";
    // The box shows the ports as the window does, as numbers (379 or 279 typed; 124 or 24 on
    // the device), not as the two bytes the program keeps least significant first.
    const auto number = [](const Bytes& b) { return std::to_string(b.at(0) << 8 | b.at(1)) + "\n"; };
    EXPECT_NE(boxes[0].find("Setting Changed on the Device: "), std::string::npos) << boxes[0];
    // The field is named by its window and its label.
    const std::string field = c.server ? "SVX100 Server - Basic Configuration: Server port"
                                       : "NTP Clock - Advanced Configuration: Telnet port";
    EXPECT_NE(boxes[0].find(": " + field + " was changed on the device after this window read it."), std::string::npos)
        << boxes[0];
    EXPECT_NE(boxes[0].find("Your value: " + number(typed)), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("The device's value: " + number(devices)), std::string::npos) << boxes[0];
    EXPECT_EQ(!bench_->WritesHeard().empty(), written) << "what the device heard written";
    EXPECT_EQ(offeredAgain, !written) << "the edit kept after Cancel, none left after a write";
    if (c.typedKept)
        ExpectOnlyWritten({{record, at, typed[0]}, {record, at + 1, typed[1]}}, &heldAtWrite);
    else
        ExpectOnlyWritten({}, &heldAtWrite);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, NtpBothChanged,
    ::testing::Values(BothChangedCase{"ServerSentYoursKept", true, true, uikit::IDYES, true},
                      BothChangedCase{"ServerNeverHeardYoursKept", true, false, uikit::IDYES, true},
                      BothChangedCase{"ServerNeverHeardTheDevicesKept", true, false, uikit::IDNO, false},
                      BothChangedCase{"ServerCancelWritesNothing", true, true, uikit::IDCANCEL, false},
                      BothChangedCase{"ClockTelnetYoursKept", false, false, uikit::IDYES, true},
                      BothChangedCase{"ClockTelnetTheDevicesKept", false, true, uikit::IDNO, false},
                      BothChangedCase{"ServerForgedCopyWhileAskedIsNotWritten", true, false, uikit::IDYES, true, true},
                      BothChangedCase{"ClockForgedCopyWhileAskedIsNotWritten", false, true, uikit::IDNO, false, true}),
    testcases::CaseName<BothChangedCase>);

// While Apply reads the device just before it writes, a second copy of its sequences comes
// from its address behind its own answer (forged, or damaged on the way: the server's
// brightness, the clock's Telnet switch changed), the last to arrive. That read is not
// taken: the device is read again, and a read in which each sequence came once and that
// agrees with another copy decides the write (the typed port and nothing of the forged
// copy). When such copies come with every read, the person is told which device, nothing
// is written, and the edit is kept.
struct ForgedReadCase {
    std::string name;
    bool server;      // the server's port, else the clock's Telnet port
    int forgedReads;  // the reads a forged copy comes with
    bool written;
};

void PrintTo(const ForgedReadCase& c, std::ostream* os) { *os << c.name; }

class NtpForgedInTheRead : public NtpDialogsOnSim, public ::testing::WithParamInterface<ForgedReadCase> {};

TEST_P(NtpForgedInTheRead, OnlyCopiesThatAgreeDecideTheWrite)
{
    const ForgedReadCase& c = GetParam();
    const EditedPort port = StartWithPort(c.server, c.server ? Bytes{0x00, 0x7B} : Bytes{0x00, 0x17});
    std::vector<std::string> boxes;
    uikit::MessageBoxHandler previous =
        uikit::SetMessageBoxHandler([&](QWidget*, const QString& text, const QString& title, unsigned) {
            boxes.push_back(title.toStdString() + ": " + text.toStdString());
            return static_cast<int>(uikit::IDOK);
        });
    bool offeredAgain = false;
    uitest::ModalScript script;
    OpenSettings(script, [&](uitest::UserDriver& user) {
        TypePort(c.server, script, user);
        devsim::DeviceModel forged = bench_->Model();
        const size_t other = c.server ? 7 : 0;  // the brightness; the Telnet switch
        Put(forged, port.record, other, {static_cast<uint8_t>(forged.Record(port.record)->at(other) ^ 0x02)});
        bench_->ForgeAfterAnswersTo(1, c.forgedReads, forged.DiscoveryReplies());
        uitest::Settle(kSeveralTicksMs);
        ASSERT_TRUE(user.Control(port.applyId)->isEnabled()) << "Apply stayed off after the act";
        user.Click(port.applyId);
        bench_->WaitIdle();
        uitest::Settle(kSeveralTicksMs);
        offeredAgain = user.Control(port.applyId)->isEnabled();
        user.Cancel();
    });
    uikit::SetMessageBoxHandler(previous);
    EXPECT_EQ(offeredAgain, !c.written) << "the edit kept when nothing was written, none left after a write";
    if (c.written) {
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        // The typed port (379 over 123, 279 over 23): its high byte; its low byte as it was.
        ExpectOnlyWritten({{port.record, port.at, 0x01}});
    } else {
        ASSERT_EQ(boxes.size(), 1u) << "the device named (Cancel leaves these windows without asking)";
        EXPECT_EQ(boxes[0], "Device Not Accessible: Device " + bench_->Live()->DeviceName +
                                " sent its settings differently each time it was asked for them: nothing was "
                                "written, and your changes are kept.");
        ExpectNothingWritten();
    }
}

INSTANTIATE_TEST_SUITE_P(Copies, NtpForgedInTheRead,
                         ::testing::Values(ForgedReadCase{"ServerInOneReadIsReadAgain", true, 1, true},
                                           ForgedReadCase{"ServerInEveryReadWritesNothing", true, 1000, false},
                                           ForgedReadCase{"ClockInOneReadIsReadAgain", false, 1, true},
                                           ForgedReadCase{"ClockInEveryReadWritesNothing", false, 1000, false}),
                         testcases::CaseName<ForgedReadCase>);

// ---- what the device changes under the open dialog ----

// A standard answer's header, before its payload.
constexpr size_t kReplyHeader = 44;
constexpr uint16_t kSequenceReply = 0x8003;

struct UnderneathCase {
    const char* name;
    uint32_t family;
    int applyId;
    int brightnessId;
    size_t brightnessAt;  // in SEQ_0
    // Makes the device's sequences change under the open dialog and reach the program.
    std::function<void(SimBench&)> change;
};

void PrintTo(const UnderneathCase& c, std::ostream* os) { *os << c.name; }

// The device changes two of its sequences itself (as a second person at it would) and
// sends them, as it does after any request for its announcement.
std::function<void(SimBench&)> DeviceChanges(std::vector<std::tuple<std::string, size_t, Bytes>> changes)
{
    return [changes](SimBench& bench) {
        bench.Change([&changes](devsim::DeviceModel& m) {
            for (const auto& [record, at, bytes] : changes)
                Put(m, record, at, bytes);
        });
        bench.Deliver(bench.Model().DiscoveryReplies());
    };
}

// A real answer of the device (sequence `sequence`), byte `at` of the sequence damaged on
// the way: the device holds nothing of it.
std::function<void(SimBench&)> DamagedAnswer(int sequence, size_t at)
{
    return [sequence, at](SimBench& bench) {
        bool damaged = false;
        for (devsim::Reply reply : bench.Model().DiscoveryReplies()) {
            if (!reply.standard || reply.bytes.size() <= kReplyHeader + 1 + at ||
                corva::be16(reply.bytes, 10) != kSequenceReply || reply.bytes[kReplyHeader] != sequence)
                continue;
            reply.bytes[kReplyHeader + 1 + at] ^= 0x01;
            bench.Deliver({reply});
            damaged = true;
        }
        ASSERT_TRUE(damaged) << "the device sent no sequence " << sequence;
    };
}

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

const UnderneathCase kUnderneath[] = {
    // The secondary server's name and the dash hours.
    {"ClockChangesItsSequences", 1, Clock::IDC_APPLY, Clock::IDC_BRIGHTNESS, 34,
     DeviceChanges({{"SEQ_0", 102, Text("alt.example")}, {"SEQ_3", 3, {100}}})},
    // The Telnet port.
    {"ClockAnswerDamaged", 1, Clock::IDC_APPLY, Clock::IDC_BRIGHTNESS, 34, DamagedAnswer(1, 1)},
    // The reference identifier and the broadcast frequency.
    {"ServerChangesItsSequences", 4, Server::IDC_APPLY, Server::IDC_BRIGHTNESS, 7,
     DeviceChanges({{"SEQ_1", 9, Text("QRST")}, {"SEQ_0", 3, {0x01, 0x2C}}})},
    {"ServerAnswerDamaged", 4, Server::IDC_APPLY, Server::IDC_BRIGHTNESS, 7, DamagedAnswer(1, 6)},
};

class NtpChangedUnderneath : public NtpDialogsOnSim, public ::testing::WithParamInterface<UnderneathCase> {};

TEST_P(NtpChangedUnderneath, NeverLightsApplyAndTheActGoesOverWhatTheDeviceHolds)
{
    const UnderneathCase& c = GetParam();
    Start({c.family, 1, {1, 9, 14}, [&c](devsim::DeviceModel& m) { Put(m, "SEQ_0", c.brightnessAt, {7}); }});
    dialogtable::Records heldAtWrite;
    int brightness = -1;
    uitest::ModalScript script;
    OpenSettings(script, [&](uitest::UserDriver& user) {
        c.change(*bench_);
        bench_->WaitIdle();
        ExpectApplyGrey(user, c.applyId, "after the change underneath");
        heldAtWrite = bench_->Held();
        bench_->ForgetHeard();

        // One act: the brightness to its top.
        user.Click(c.brightnessId);
        user.Key(Qt::Key_End);
        uitest::Settle(kSeveralTicksMs);
        ASSERT_TRUE(user.Control(c.applyId)->isEnabled()) << "Apply stayed off after the act";
        // The device is far: its answers to Apply's reading come several ticks late, while
        // the window's comparison runs on.
        bench_->HoldAnswers();
        QTimer::singleShot(kSeveralTicksMs, [this] { bench_->ReleaseAnswers(); });
        user.Click(c.applyId);
        bench_->WaitIdle();
        uitest::Settle(kSeveralTicksMs);
        EXPECT_FALSE(user.Control(c.applyId)->isEnabled()) << "Apply came on again after the apply";
        // Once the write's verification ended, nothing the person did is left to apply.
        validations_.List().ClearAllValidations();
        uitest::Settle(kSeveralTicksMs);
        EXPECT_FALSE(user.Control(c.applyId)->isEnabled()) << "Apply came on after the verification";

        // A second act goes over what the device holds, with nothing stale beside it.
        user.Click(c.brightnessId);
        user.Key(Qt::Key_Home);
        brightness = user.Control<QSlider>(c.brightnessId)->value();
        uitest::Settle(kSeveralTicksMs);
        ASSERT_TRUE(user.Control(c.applyId)->isEnabled()) << "Apply stayed off after the second act";
        user.Click(c.applyId);
        bench_->WaitIdle();
        user.Cancel();
    });
    EXPECT_FALSE(bench_->WritesHeard().empty()) << "nothing was written";
    // Only the act's byte changes over what the device held.
    ExpectOnlyWritten({{"SEQ_0", c.brightnessAt, brightness}}, &heldAtWrite);
}

INSTANTIATE_TEST_SUITE_P(Changes, NtpChangedUnderneath, ::testing::ValuesIn(kUnderneath),
                         testcases::CaseName<UnderneathCase>);

}  // namespace
