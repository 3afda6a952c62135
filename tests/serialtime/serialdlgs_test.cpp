// The serial time interface dialogs offscreen on a master clock's working copy, driven by
// control id as a user drives them: "Port Settings" ticks and defaults, what each opener
// copies back after OK and leaves alone after Cancel, the refusals that keep a dialog open,
// NENA's one-format rule, the output port code of an older two-port clock, "Ethernet
// Settings" reading the whole port, ASCII flow, the DY-5 dialogs, and the Input and
// Output Control buttons that open them.
#include <memory>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "corvalink/bytefields.h"
#include "case_name.h"
#include "corvalink/tzk1000.h"
#include "gui_app.h"
#include "trawlmark/serialtime/codesignaldlg.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/serialtime/portsettingsdlg.h"
#include "trawlmark/serialtime/serialdlgs.h"
#include "type_into.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using namespace clockconfig;
using uitest::ControlIn;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using uitest::TypeInto;

// Runs the serial dialogs on a clock object held in memory: a test stores raw section bytes, calls
// an opener, and checks its result and the bytes afterwards. A modal dialog blocks its caller, so
// the steps are queued in a ModalScript first, and those for a nested dialog before the click that
// opens it. Expected message boxes are likewise announced to the MessageBoxRecorder beforehand.
// When OK is refused, ModalScript::Accept gives IDCANCEL and the dialog stays open, so one step
// can correct the entry and try again.
std::unique_ptr<CTzk1000NetAppliance> Clock(uint32_t family, std::array<uint8_t, 3> firmware = {5, 14, 60},
                                            uint32_t deviceId = 1)
{
    auto d = std::make_unique<CTzk1000NetAppliance>(family);
    d->FirmwareVersion = firmware;
    d->DeviceId = deviceId;
    return d;
}

// Returns void because ASSERT_NE needs that. If the control is missing, only this helper ends; the
// rest of the dialog step still runs.
void Click(QDialog& d, int id)
{
    auto* b = ControlIn<QAbstractButton>(d, id);
    ASSERT_NE(b, nullptr);
    b->click();
}

// Runs "Port Settings" on `record`, lets `step` act in it, then OK.
PortSettingsRecord RunPortSettings(const PortSettingsRecord& record, const std::function<void(uitest::UserDriver&)>& step)
{
    CSerialPortSettings dialog(nullptr, record);
    ModalScript script;
    // The step is captured by reference, which holds because RunModal below finishes before this
    // function returns. OK is pressed here, so callers pass only their own actions.
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        step(user);
        user.Ok();
    }));
    EXPECT_EQ(uikit::RunModal(dialog), uikit::IDOK);
    return dialog.Record();
}

TEST(SerialPortSettingsDialog, UnknownValuesTickNothingAndOkKeepsThem)
{
    // Only the baud and parity buttons are listed, since the record used here has a data-bit value
    // that does have a button.
    const int all[] = {CSerialPortSettings::IDC_4800,      CSerialPortSettings::IDC_9600,   CSerialPortSettings::IDC_19200,
                       CSerialPortSettings::IDC_38400,     CSerialPortSettings::IDC_57600,  CSerialPortSettings::IDC_115200,
                       CSerialPortSettings::IDC_PARITY_NONE, CSerialPortSettings::IDC_PARITY_ODD,
                       CSerialPortSettings::IDC_PARITY_EVEN};
    // The arguments are baud, data bits, parity and stop bits. In the record the baud rate comes
    // first, then byte 4 holds 7, byte 5 holds 3 and byte 6 holds 2. Neither 2400 nor parity 3 has
    // a button, so OK has to return them from the record, not from the ticks.
    const PortSettingsRecord out = RunPortSettings(MakePortSettings(2400, 7, 3, 2), [&](uitest::UserDriver& user) {
        for (int id : all)
            EXPECT_FALSE(user.Control<QRadioButton>(id)->isChecked()) << id;
        EXPECT_TRUE(user.Control<QRadioButton>(CSerialPortSettings::IDC_DATA_7)->isChecked());
    });
    EXPECT_EQ(BaudOf(out), 2400u);
    EXPECT_EQ(out[5], 3) << "parity 3 stays";
    EXPECT_EQ(out[4], 7);
    EXPECT_EQ(out[6], 2);
}

TEST(SerialPortSettingsDialog, ChoicesComeBackInTheirBytes)
{
    PortSettingsRecord in = MakePortSettings(4800, 8, 0, 1);
    // None of the four choices covers this byte; the value marks it so that a record rebuilt from
    // the buttons alone would be noticed.
    in[7] = 0x33;
    const PortSettingsRecord out = RunPortSettings(in, [](uitest::UserDriver& user) {
        user.Click(CSerialPortSettings::IDC_115200);
        user.Click(CSerialPortSettings::IDC_PARITY_EVEN);
        user.Click(CSerialPortSettings::IDC_DATA_7);
        user.Click(CSerialPortSettings::IDC_STOP_2);
        EXPECT_FALSE(user.Control<QRadioButton>(CSerialPortSettings::IDC_4800)->isChecked()) << "one per group";
    });
    EXPECT_EQ(BaudOf(out), 115200u);
    EXPECT_EQ(out[4], 7);
    EXPECT_EQ(out[5], 2);
    EXPECT_EQ(out[6], 2);
    EXPECT_EQ(out[7], 0x33);
}

TEST(NmeaInputDialog, RefusedBesideTruetimeThenAcceptedOnUsbAndCopiedBack)
{
    auto working = Clock(64, {2, 0, 0});
    working->Cfg1[kTruetimeEnabled] = 1;
    // Puts the enabled Truetime output on the port that the first attempt below picks. The
    // conflict is about sharing the port: the same input is accepted once it moves to USB.
    working->Cfg1[kTruetimePort] = PORT_RS232;
    // A time-out the operator cannot see (its edit is hidden) and that is out of range.
    corva::setLe32(working->Cfg1, kNmeaInputTimeout, 0);
    working->Cfg1[kNmeaInputLast] = 0x5C;  // carried through
    const auto cfg0 = working->Cfg0;
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    ModalScript script;
    script.Then([&](QDialog& d) {
        Click(d, CTzk1000NmeaInputDlg::IDC_ENABLE);
        Click(d, CTzk1000NmeaInputDlg::IDC_RS232);
        // Chosen before the refusal and not touched again, so finding 14400 stored at the end
        // shows that a refused OK keeps the entries made so far.
        Click(d, CTzk1000NmeaInputDlg::IDC_BAUD_14400);
        EXPECT_EQ(ModalScript::Accept(d), uikit::IDCANCEL) << "refused: still open";
        Click(d, CTzk1000NmeaInputDlg::IDC_USB);
        return ModalScript::Accept(d);
    });
    EXPECT_EQ(OpenNmeaInput({nullptr, *working}), uikit::IDOK);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Invalid Entry"));
    EXPECT_TRUE(boxes.Boxes()[0].text.startsWith(QStringLiteral("NMEA input cannot be enabled. Truetime/Kinemetrics")));
    EXPECT_EQ(working->Cfg1[kNmeaInputEnabled], 1);
    EXPECT_EQ(working->Cfg1[kNmeaInputPort], PORT_USB);
    EXPECT_EQ(corva::le32(working->Cfg1, kNmeaInputLine), 14400u);
    EXPECT_EQ(corva::le32(working->Cfg1, kNmeaInputTimeout), 0u) << "the hidden time-out went back as stored";
    EXPECT_EQ(working->Cfg1[kNmeaInputLast], 0x5C);
    EXPECT_EQ(working->Cfg0, cfg0);
}

TEST(NenaOutputDialog, FormatEightAfterZeroLeavesOnlyEightAndBitFifteenIsIndependent)
{
    auto working = Clock(64, {2, 6, 0});
    // Bit 15 is the lock indicator and bit 0 is format 0. Choosing format 8 clears bit 0 and sets
    // bit 2, not bit 8, so 0x8001 becomes 0x8004 with the indicator untouched.
    corva::setLe16(working->Cfg1, kNenaOutputWord, 0x8001);
    ModalScript script;
    script.Then([&](QDialog& d) {
        EXPECT_TRUE(ControlIn<QCheckBox>(d, CTzk1000NenaOutputDlg::IDC_FORMAT_0)->isChecked());
        Click(d, CTzk1000NenaOutputDlg::IDC_FORMAT_8);
        EXPECT_FALSE(ControlIn<QCheckBox>(d, CTzk1000NenaOutputDlg::IDC_FORMAT_0)->isChecked());
        EXPECT_TRUE(ControlIn<QCheckBox>(d, CTzk1000NenaOutputDlg::IDC_LOCK_INDICATOR)->isChecked());
        return ModalScript::Accept(d);
    });
    EXPECT_EQ(OpenNenaOutput({nullptr, *working}), uikit::IDOK);
    EXPECT_EQ(corva::le16(working->Cfg1, kNenaOutputWord), 0x8004);
}

TEST(NenaInputDialog, RefusedBesideNenaOutputOnTheSamePortInABoxOfItsOwn)
{
    auto working = Clock(64, {2, 6, 0});
    corva::setLe16(working->Cfg1, kNenaOutputWord, 0x0001);
    working->Cfg1[kNenaOutputPort] = PORT_USB;
    corva::setLe32(working->Cfg1, kNenaInputTimeout, 10);
    // A copy of the whole section, taken after the setup. Comparing against it at the end catches
    // a stray write to any byte, not only to the NENA input's own.
    const auto before = working->Cfg1;
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    ModalScript script;
    script.Then([&](QDialog& d) {
        Click(d, CTzk1000NenaInputDlg::IDC_ENABLE);
        // The NENA output already occupies USB, so the OK that follows is refused. Rejecting
        // afterwards must drop both clicks, which means the dialog may not write to the working
        // copy before an accepted OK.
        Click(d, CTzk1000NenaInputDlg::IDC_USB);
        EXPECT_EQ(ModalScript::Accept(d), uikit::IDCANCEL);
        return ModalScript::Reject(d);
    });
    EXPECT_EQ(OpenNenaInput({nullptr, *working}), uikit::IDCANCEL);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("NENA Configuration problem"));
    EXPECT_EQ(working->Cfg1, before) << "Cancel copies nothing back";
}

TEST(NmeaOutputDialog, OlderTwoPortClockStoresRs232AndRs422AsPortZero)
{
    auto working = Clock(2063, {5, 9, 0});
    // Starts on Ethernet so that the PORT_RS232 expected at the end can only come from the click
    // on the combined button. This clock shows that one button in place of separate RS232 and
    // RS422 ones.
    working->Cfg1[kNmeaOutputPort] = PORT_ETHERNET;
    ModalScript script;
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        EXPECT_TRUE(user.Control<QRadioButton>(CTzk1000NmeaOutputDlg::IDC_RS232)->isHidden());
        EXPECT_TRUE(user.Control<QRadioButton>(CTzk1000NmeaOutputDlg::IDC_RS422)->isHidden());
        EXPECT_TRUE(user.Control<QRadioButton>(CTzk1000NmeaOutputDlg::IDC_USB)->isHidden());
        user.Click(CTzk1000NmeaOutputDlg::IDC_GGA);
        user.Click(CTzk1000NmeaOutputDlg::IDC_RS232_RS422);
        user.Ok();
    }));
    EXPECT_EQ(OpenNmeaOutput({nullptr, *working}), uikit::IDOK);
    EXPECT_EQ(working->Cfg1[kNmeaOutputPort], PORT_RS232);
    EXPECT_EQ(corva::le16(working->Cfg1, kNmeaOutputSentences), 0x01) << "GGA on a current-id clock";
}

TEST(NmeaOutputDialog, EthernetPortAbove65535IsRefusedNotCut)
{
    auto working = Clock(2063);
    // The stored port decides which window "Port Settings" opens; with Ethernet it is the address
    // dialog, which the dynamic_cast below confirms.
    working->Cfg1[kNmeaOutputPort] = PORT_ETHERNET;
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    ModalScript script;
    script.Then([&](QDialog& d) {
        script.Then([](QDialog& e) {
            EXPECT_NE(dynamic_cast<CTZK1000Ethernet_IO_Dlg*>(&e), nullptr);
            TypeInto(e, CTZK1000Ethernet_IO_Dlg::IDC_ADDRESS, QStringLiteral("192.0.2.9"));
            // Cut to 16 bits, 65537 would become 1, a port number that looks valid. The dialog
            // therefore has to check the number as typed, before it is narrowed.
            TypeInto(e, CTZK1000Ethernet_IO_Dlg::IDC_PORT, QStringLiteral("65537"));
            EXPECT_EQ(ModalScript::Accept(e), uikit::IDCANCEL) << "refused";
            TypeInto(e, CTZK1000Ethernet_IO_Dlg::IDC_PORT, QStringLiteral("5017"));
            Click(e, CTZK1000Ethernet_IO_Dlg::IDC_YES);
            return ModalScript::Accept(e);
        });
        Click(d, CTzk1000NmeaOutputDlg::IDC_PORT_SETTINGS);
        Click(d, CTzk1000NmeaOutputDlg::IDC_ZDA);
        return ModalScript::Accept(d);
    });
    EXPECT_EQ(OpenNmeaOutput({nullptr, *working}), uikit::IDOK);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Ethernet Configuration problem"));
    EXPECT_EQ(corva::le32(working->Cfg1, kNmeaOutputEthernet), 0xC0000209u);
    EXPECT_EQ(corva::le16(working->Cfg1, kNmeaOutputEthernet + 4), 5017);
    EXPECT_EQ(working->Cfg1[kNmeaOutputEthernet + 6], 1);
}

TEST(TruetimeOutputDialog, DisabledOutputEndsBesideAnyInterface)
{
    auto working = Clock(64, {3, 0, 0});
    // Only the NMEA input is switched on. The Truetime enable box is never ticked, so picking
    // RS232 is no conflict and the first OK closes the dialog without a box.
    working->Cfg1[kNmeaInputEnabled] = 1;
    ModalScript script;
    script.Then([&](QDialog& d) {
        EXPECT_FALSE(ControlIn<QRadioButton>(d, CTzk1000TruetimeOutputDlg::IDC_UTC)->isEnabled()) << "below 3.1";
        Click(d, CTzk1000TruetimeOutputDlg::IDC_RS232);
        return ModalScript::Accept(d);
    });
    EXPECT_EQ(OpenTruetimeOutput({nullptr, *working}), uikit::IDOK);
    EXPECT_EQ(working->Cfg1[kTruetimeTimeSent], 0) << "no time choice below 3.1: the device's time code stays";
}

// A time byte no radio button names is shown as UTC: it stays through an untouched OK, and
// a click on the "UTC" it shows stores UTC.
TEST(TruetimeOutputDialog, UtcChosenOverATimeByteNoButtonNamesIsStored)
{
    for (bool chosen : {false, true}) {
        auto working = Clock(64);
        working->Cfg1[kTruetimeTimeSent] = 7;
        ModalScript script;
        script.Then(uitest::Driven([chosen](uitest::UserDriver& user) {
            EXPECT_TRUE(user.Control<QRadioButton>(CTzk1000TruetimeOutputDlg::IDC_UTC)->isChecked());
            if (chosen)
                user.Click(CTzk1000TruetimeOutputDlg::IDC_UTC);
            user.Ok();
        }));
        EXPECT_EQ(OpenTruetimeOutput({nullptr, *working}), uikit::IDOK);
        EXPECT_EQ(working->Cfg1[kTruetimeTimeSent], chosen ? 1 : 7) << (chosen ? "chosen" : "untouched");
    }
}

// "Port Settings" writes the groups the person clicked: a parity code no button names is
// shown as none and stays through an untouched OK; "None" clicked stores none. A baud
// rate no button names stays either way.
TEST(TruetimeOutputDialog, PortSettingsWriteTheGroupsClickedAndKeepTheOthers)
{
    for (bool chosen : {false, true}) {
        auto working = Clock(64);
        working->Cfg1[kTruetimePort] = PORT_RS232;
        corva::setLe32(working->Cfg1, kTruetimeLine, 2400);
        working->Cfg1[kTruetimeLine + 4] = 8;
        working->Cfg1[kTruetimeLine + 5] = 1;
        // In this stored line the stop bits are at offset 5 and the parity at offset 6, the
        // reverse of the PortSettingsRecord order, where parity is byte 5. Code that copies
        // between the two must swap them. Parity 5 has no button, yet it shows as "None" here,
        // whereas parity 3 handed straight to the dialog ticks nothing.
        working->Cfg1[kTruetimeLine + 6] = 5;
        ModalScript script;
        script.Then(uitest::Driven([&script, chosen](uitest::UserDriver& truetime) {
            script.Then(uitest::Driven([chosen](uitest::UserDriver& port) {
                EXPECT_TRUE(port.Control<QRadioButton>(CSerialPortSettings::IDC_PARITY_NONE)->isChecked());
                if (chosen)
                    port.Click(CSerialPortSettings::IDC_PARITY_NONE);
                port.Ok();
            }));
            truetime.Click(CTzk1000TruetimeOutputDlg::IDC_PORT_SETTINGS);
            truetime.Ok();
        }));
        EXPECT_EQ(OpenTruetimeOutput({nullptr, *working}), uikit::IDOK);
        EXPECT_EQ(working->Cfg1[kTruetimeLine + 6], chosen ? 0 : 5) << (chosen ? "chosen" : "untouched");
        EXPECT_EQ(corva::le32(working->Cfg1, kTruetimeLine), 2400u);
        EXPECT_EQ(working->Cfg1[kTruetimeLine + 4], 8);
        EXPECT_EQ(working->Cfg1[kTruetimeLine + 5], 1);
    }
}

TEST(AsciiFlowDialog, StoredOutputCannotBecomeInputButCanBeSwitchedOff)
{
    auto working = Clock(2063);
    // Mode 2 is output. The input dialog shows its box unticked for it, because the box stands for
    // its own direction only.
    working->Cfg1[kAsciiMode] = 2;
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    ModalScript script;
    script.Then([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("ASCII Input Configuration"));
        EXPECT_FALSE(ControlIn<QCheckBox>(d, CAscii_Input_Dlg::IDC_ENABLE)->isChecked());
        Click(d, CAscii_Input_Dlg::IDC_ENABLE);
        EXPECT_EQ(ModalScript::Accept(d), uikit::IDCANCEL);
        // Unticking after the refusal lets OK through and stores mode 0, which switches the output
        // off. The DY-5 dialog differs: there the same tick and untick over the other direction is
        // refused.
        Click(d, CAscii_Input_Dlg::IDC_ENABLE);
        return ModalScript::Accept(d);
    });
    LaunchContext c{nullptr, *working};
    c.direction = 1;
    EXPECT_EQ(OpenAsciiInput(c), uikit::IDOK);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("ASCII cannot be set to input because it is set to output."));
    EXPECT_EQ(working->Cfg1[kAsciiMode], 0);
}

// The box of one direction ticked and unticked while the port is set to the other: the
// person asks for this direction off, which cannot switch off the other. OK says so in a
// box and the window stays open, the other direction on; ticked again, OK switches.
struct Dy5OverOther {
    // Serves as the test case name, which googletest limits to letters, digits and underscores,
    // hence no spaces.
    const char* name;
    int dialogDirection;  // LaunchContext::direction: non-zero input
    uint8_t held;         // the other direction, on
    uint8_t chosen;       // what OK switches to once the box is ticked
    const char* title;
    const char* text;
};
// The rows mirror each other, and each becomes a test of its own. Title and text are compared in
// full, double spaces included, so a change of wording in the dialog has to be made here too.
const Dy5OverOther kDy5OverOther[] = {
    {"InputOverOutput", 1, kDy5DirectionOutput, kDy5DirectionInput, "DY5 Serial Input Configuration",
     "The serial port is set to DY-5 output.  Check \"Enable input\" to switch it to input, or press Cancel to keep "
     "the output."},
    {"OutputOverInput", 0, kDy5DirectionInput, kDy5DirectionOutput, "DY5 Serial Output Configuration",
     "The serial port is set to DY-5 input.  Check \"Enable output\" to switch it to output, or press Cancel to keep "
     "the input."},
};

class Dy5SerialOverOther : public ::testing::TestWithParam<Dy5OverOther> {};

TEST_P(Dy5SerialOverOther, UntickedRefusedWithABoxUntilTicked)
{
    const Dy5OverOther& t = GetParam();
    auto working = Clock(2067);
    working->Cfg1[kDy5SerialDirection] = t.held;
    // The baud rate is kept as a code in TcGen while the direction is in Cfg1, so one OK in this
    // dialog can change two sections. The click on 19200 below turns code 2 into 3.
    working->TcGen[kDy5SerialBaud] = 2;
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    ModalScript script;
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        EXPECT_EQ(user.Window().windowTitle(), QString::fromLatin1(t.title));
        EXPECT_FALSE(user.Control<QCheckBox>(CDY5SerialSelect::IDC_ENABLE)->isChecked());
        // Two clicks leave the box looking just as it did when the dialog opened, but the person
        // has now acted on it. That alone separates this refusal from the untouched case, where OK
        // simply closes.
        user.Click(CDY5SerialSelect::IDC_ENABLE);
        user.Click(CDY5SerialSelect::IDC_ENABLE);
        user.Ok();
        EXPECT_TRUE(user.IsOpen()) << "stays open";
        // Fatal because the next lines read the first box, which would not exist if no refusal had
        // been shown.
        ASSERT_EQ(boxes.Boxes().size(), 1u) << "the refusal is said";
        EXPECT_EQ(boxes.Boxes()[0].text, QString::fromLatin1(t.text));
        EXPECT_EQ(boxes.Boxes()[0].title, QString::fromLatin1(t.title));
        // Checked while the dialog is still open: a refused OK must not have changed the direction
        // already.
        EXPECT_EQ(working->Cfg1[kDy5SerialDirection], t.held);
        user.Click(CDY5SerialSelect::IDC_ENABLE);
        user.Click(CDY5SerialSelect::IDC_19200);
        user.Ok();
    }));
    LaunchContext c{nullptr, *working};
    c.direction = t.dialogDirection;
    EXPECT_EQ(OpenDy5SerialSelect(c), uikit::IDOK);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(working->Cfg1[kDy5SerialDirection], t.chosen);
    EXPECT_EQ(working->TcGen[kDy5SerialBaud], 3);
}

INSTANTIATE_TEST_SUITE_P(Directions, Dy5SerialOverOther, ::testing::ValuesIn(kDy5OverOther),
                         testcases::CaseName<Dy5OverOther>);

// Untouched, the input dialog over an output that is on closes and keeps it.
TEST(Dy5SerialSelectDialog, UntouchedInputOverTheOutputClosesAndKeepsIt)
{
    auto working = Clock(2067);
    working->Cfg1[kDy5SerialDirection] = kDy5DirectionOutput;
    // Neither the direction nor this baud code may change, since OK without a click expresses no
    // choice.
    working->TcGen[kDy5SerialBaud] = 2;
    ModalScript script;
    script.Then(uitest::Driven([](uitest::UserDriver& user) { user.Ok(); }));
    LaunchContext c{nullptr, *working};
    c.direction = 1;
    EXPECT_EQ(OpenDy5SerialSelect(c), uikit::IDOK);
    EXPECT_EQ(working->Cfg1[kDy5SerialDirection], kDy5DirectionOutput);
    EXPECT_EQ(working->TcGen[kDy5SerialBaud], 2);
}

TEST(Dy5RepeaterDialog, ReservedPortRefusedThenTheAreaComesBack)
{
    auto working = Clock(2067);
    // A reference, not a copy, so the checks after the opener returns see what OK wrote into the
    // working copy.
    auto& c0 = working->Cfg0;
    corva::setLe32(c0, kRepeaterFirst + kRepeaterAddress, 0xEF010203);
    c0[kRepeaterFirst + kRepeaterKind] = kDy5Standard;
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    ModalScript script;
    script.Then([&](QDialog& d) {
        EXPECT_FALSE(ControlIn<QLineEdit>(d, CTzkDY5Repeater::IDC_PORT)->isEnabled()) << "repeater off";
        // Has to come before any typing, as the port field is disabled while the repeater is off.
        // The device id field stays disabled even then, because of the standard code kind stored
        // above.
        Click(d, CTzkDY5Repeater::IDC_ENABLED);
        EXPECT_FALSE(ControlIn<QLineEdit>(d, CTzkDY5Repeater::IDC_DEVICE_ID)->isEnabled()) << "standard code";
        // Within the 16-bit range, so the refusal is about this particular number being reserved
        // and not about its size. The dialog stays open, and the second entry, 6165, replaces it.
        TypeInto(d, CTzkDY5Repeater::IDC_PORT, QStringLiteral("6263"));
        EXPECT_EQ(ModalScript::Accept(d), uikit::IDCANCEL);
        TypeInto(d, CTzkDY5Repeater::IDC_PORT, QStringLiteral("6165"));
        TypeInto(d, CTzkDY5Repeater::IDC_TIMEOUT, QStringLiteral("30"));
        return ModalScript::Accept(d);
    });
    LaunchContext lc{nullptr, *working};
    EXPECT_EQ(OpenDy5Repeater(lc), uikit::IDOK);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("That is a reserved port. Please enter a new value."));
    EXPECT_EQ(c0[kRepeaterFirst + kRepeaterEnabled], 1);
    EXPECT_EQ(corva::le16(c0, kRepeaterFirst + kRepeaterPort), 6165);
    EXPECT_EQ(corva::le16(c0, kRepeaterFirst + kRepeaterTimeout), 30);
    EXPECT_EQ(corva::le32(c0, kRepeaterFirst + kRepeaterAddress), 0xEF010203u);
}

}  // namespace
