// The custom offset hub, the time-code generator and the time-code reader offscreen on a
// master clock's working copy, driven by control id as a user drives them: which half of
// the custom offset each child edits, what Cancel returns, the NTP server's millisecond
// fields through the hub, the generator's stored forms and refusals, and the reader's
// VITC list and family gates.
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "case_name.h"
#include "choose_entry.h"
#include "corvalink/bytefields.h"
#include "corvalink/tzk1000.h"
#include "gui_app.h"
#include "not_cut.h"
#include "trawlmark/timecode/customoffsetdlg.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/ntpclassic/ntpserverdlg.h"
#include "trawlmark/ntpclassic/ntpsettings.h"
#include "trawlmark/timecode/tcgmoduledlg.h"
#include "trawlmark/timecode/tcrmoduledlg.h"
#include "trawlmark/timedate/dstdlg.h"
#include "trawlmark/timedate/tzdlg.h"
#include "type_into.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using namespace clockconfig;
using uitest::ControlIn;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using uitest::TypeInto;

// Returns a heap-allocated appliance that the test owns and the dialogs edit in place as the
// working copy. The defaults, family 2050 with firmware 5.20.0, serve most tests here; a test
// about another family's rules passes its own, as the multifunction display test does with 2048.
std::unique_ptr<CTzk1000NetAppliance> Clock(uint32_t family = 2050, std::array<uint8_t, 3> firmware = {5, 20, 0})
{
    auto d = std::make_unique<CTzk1000NetAppliance>(family);
    d->FirmwareVersion = firmware;
    return d;
}

// Gives each byte its own non-zero value, 0xA0 plus its index, so the 41-byte record runs from
// 0xA0 to 0xC8. A byte that is cleared, shifted or copied from a neighbour then differs from the
// original, which a zeroed record would not reveal.
CustomOffsetRule Numbered()
{
    CustomOffsetRule r{};
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<uint8_t>(0xA0 + i);
    return r;
}

// Builds the step that answers the time-zone child. It finds the row by zone key, not by caption,
// which relies on the list showing its rows in the order of Zones(). If the key is not found, the
// current row stays as it was and the dialog is still accepted.
ModalScript::Step ChooseBogota()
{
    return [](QDialog& tz) {
        auto* dialog = dynamic_cast<CTzDlg*>(&tz);
        EXPECT_NE(dialog, nullptr);
        auto* list = ControlIn<QListWidget>(tz, CTzDlg::IDC_ZONES);
        // The null test on the dialog stays in the loop condition because EXPECT_NE only records a
        // failure and goes on. ASSERT_NE cannot be used here, since it returns without a value and
        // this lambda has to return the step's result.
        for (int i = 0; dialog && i < list->count(); ++i)
            if (dialog->Zones()[static_cast<size_t>(i)].key == "America/Bogota")
                list->setCurrentRow(i);
        return ModalScript::Accept(tz);
    };
}

// Bytes 1 to 10, both ends included, belong to the time-zone child; byte 0 and bytes 11 to 40
// belong to the daylight-saving child. The two tests below use this one boundary in opposite
// senses, so a layout change has to be made here.
bool InZoneHalf(size_t i) { return i >= 1 && i <= 10; }

TEST(CustomOffsetDialog, DaylightSavingEditsOnlyItsHalf)
{
    auto device = Clock();
    const CustomOffsetRule before = Numbered();
    CTzk1000CustomOffsetDlg hub(nullptr, *device, before);
    // The hub is not run as a modal dialog in this test, so it is initialised by hand before its
    // button is looked up and clicked.
    hub.EnsureInit();
    ModalScript script;
    // The step has to be queued before the click: the child opens, is answered and closes inside
    // click(), so the hub's record can be read on the line after it.
    script.Then([](QDialog& dst) {
        EXPECT_NE(dynamic_cast<CDstDlg*>(&dst), nullptr);
        ControlIn<QPushButton>(dst, CDstDlg::IDC_EU)->click();
        return ModalScript::Accept(dst);
    });
    ControlIn<QPushButton>(hub, CTzk1000CustomOffsetDlg::IDC_DAYLIGHT_SAVING)->click();
    for (size_t i = 0; i < before.size(); ++i) {
        if (InZoneHalf(i)) {
            EXPECT_EQ(hub.Record()[i], before[i]) << i;
        }
    }
    // The loop alone would also pass if the child had changed nothing, so this line demands that
    // some byte of the daylight-saving half did change.
    EXPECT_NE(hub.Record(), before);
}

TEST(CustomOffsetDialog, TimeZoneEditsOnlyItsHalf)
{
    auto device = Clock();
    const CustomOffsetRule before = Numbered();
    CTzk1000CustomOffsetDlg hub(nullptr, *device, before);
    hub.EnsureInit();
    ModalScript script;
    script.Then(ChooseBogota());
    ControlIn<QPushButton>(hub, CTzk1000CustomOffsetDlg::IDC_TIME_ZONE)->click();
    for (size_t i = 0; i < before.size(); ++i) {
        // The mirror of the test above: byte 0 and bytes 11 to 40 have to survive a zone choice.
        if (!InZoneHalf(i)) {
            EXPECT_EQ(hub.Record()[i], before[i]) << i;
        }
    }
    // The zone's offset is a signed little-endian number of seconds in bytes 1 to 4. Bogota is
    // five hours behind UTC, so -5 * 3600 = -18000, stored as B0 B9 FF FF; without the cast it
    // would read as a large positive number. This also proves that the child wrote its half.
    EXPECT_EQ(static_cast<int32_t>(corva::le32(hub.Record(), 1)), -18000);
}

TEST(CustomOffsetDialog, CancelAfterBothHalvesReturnsNothing)
{
    auto device = Clock();
    std::array<uint8_t, 41> record = Numbered();
    const auto before = record;
    ModalScript script;
    // The hub's step runs while the hub is open and queues each child's step just before the click
    // that opens that child. The script is captured by reference for this, so it has to outlive
    // the EditCustomOffset call.
    script.Then([&](QDialog& hub) {
        script.Then([](QDialog& dst) {
            ControlIn<QPushButton>(dst, CDstDlg::IDC_EU)->click();
            return ModalScript::Accept(dst);
        });
        ControlIn<QPushButton>(hub, CTzk1000CustomOffsetDlg::IDC_DAYLIGHT_SAVING)->click();
        script.Then(ChooseBogota());
        ControlIn<QPushButton>(hub, CTzk1000CustomOffsetDlg::IDC_TIME_ZONE)->click();
        return ModalScript::Reject(hub);
    });
    // Both children were accepted, so the hub's own copy has changed by now; rejecting the hub
    // must give false and leave the caller's bytes alone. The record goes in as a bare pointer
    // that carries no length, so the array has to hold all 41 bytes.
    EXPECT_FALSE(EditCustomOffset(nullptr, *device, record.data()));
    EXPECT_EQ(record, before);
}

TEST(NtpServerAdvanced, MillisecondsRoundTripThroughCustomSettings)
{
    auto working = Clock(2048, {4, 4, 4});
    // Both fields hold one hour in milliseconds, while the hub's zone offset counts seconds. A
    // conversion made in one direction only would leave 3600 or 3600000000 here, and both of those
    // fit in 32 bits, so nothing but the comparison would show it.
    corva::setLe32(working->Cfg0, 372, 3600000);
    corva::setLe32(working->Cfg0, 389, 3600000);
    const TimeScaleArea before = TimeScaleAreaOf(*working);
    CTzkNtpServerAdvancedDlg adv(nullptr, *working, before);
    adv.EnsureInit();
    auto* custom = ControlIn<QPushButton>(adv, CTzkNtpServerAdvancedDlg::IDC_CUSTOM_SETTINGS);
    // While a window is not shown, isVisible is false for its children too, so the check asks
    // isHidden, which concerns the button itself.
    EXPECT_FALSE(custom->isHidden());
    ModalScript script;
    script.Then([&](QDialog& hub) {
        EXPECT_NE(dynamic_cast<CTzk1000CustomOffsetDlg*>(&hub), nullptr);
        return ModalScript::Accept(hub);
    });
    custom->click();
    EXPECT_EQ(adv.Area(), before) << "an untouched offset comes back as it went in";
    // The second pass starts from the area the first one left and goes one dialog deeper.
    // Accepting the zone child changes only the hub's record; accepting the hub carries that
    // change into the advanced dialog's area.
    script.Then([&](QDialog& hub) {
        script.Then(ChooseBogota());
        ControlIn<QPushButton>(hub, CTzk1000CustomOffsetDlg::IDC_TIME_ZONE)->click();
        return ModalScript::Accept(hub);
    });
    custom->click();
    // TimeScaleAt turns an offset in Cfg0 into an index in the time-scale area, so the same 372
    // and 389 serve both. Choosing a zone must leave the two millisecond fields exactly as they
    // were.
    EXPECT_EQ(corva::le32(adv.Area(), TimeScaleAt(372)), 3600000u);
    EXPECT_EQ(corva::le32(adv.Area(), TimeScaleAt(389)), 3600000u);
    EXPECT_NE(adv.Area(), before) << "the zone chosen reached the time-scale area";
}

// ---- generator ----

int RunGenerator(CTzk1000NetAppliance& working, int g, uint16_t module, ModalScript::Step step)
{
    // Opens the generator dialog through its launcher and lets one queued step act as the user.
    // The result is the launcher's, IDOK or IDCANCEL, and an accepted dialog has written into the
    // working copy by the time this returns. The index g counts from 0, and the module code
    // decides how the stored bytes are read.
    ModalScript script;
    script.Then(std::move(step));
    LaunchContext context{nullptr, working};
    context.generatorIndex = g;
    context.moduleCode = module;
    return OpenTcgModule(context);
}

TEST(TcgDialog, BasicModuleYearOnlyOpensAsB00AndStoresBackTheSame)
{
    auto working = Clock();
    // 0x10 is the stored class for IRIG with a level shift, and code 1 is its year-only
    // expression. The dialog edits another form, in which year only is 10, so OK has to convert
    // back to 0x10 and 1.
    working->TcGen[13] = 0x10;
    working->TcGen[17] = 1;
    EXPECT_EQ(RunGenerator(*working, 0, kBasicGeneratorModule, [](QDialog& d) {
                  EXPECT_EQ(ControlIn<QComboBox>(d, CTzkTcgModuleDlg::IDC_TYPE)->currentText(),
                            QStringLiteral("IRIG-B00  (DCLS) Direct Current Level Shift (pulse width coded)"));
                  EXPECT_EQ(ControlIn<QComboBox>(d, CTzkTcgModuleDlg::IDC_CODED_EXPRESSION)->currentText(),
                            QString::fromLatin1(kTcgYearOnly));
                  return ModalScript::Accept(d);
              }),
              uikit::IDOK);
    EXPECT_EQ(working->TcGen[13], 0x10);
    EXPECT_EQ(working->TcGen[17], 1);
    // Shown as IRIG-B, untouched: the format byte stays as the device holds it.
    EXPECT_EQ(working->TcGen[14], 0);
}

TEST(TcgDialog, AdvancedE12WithIeee1344OpensWithItsBoxesAndKeeps20)
{
    auto working = Clock();
    // A reference into the working copy, not a copy of it, so the checks after the dialog read
    // what OK wrote back.
    auto& r = working->TcGen;
    r[13] = 0x20;
    r[14] = 3;
    r[16] = 1;
    r[17] = 20;
    // 0x28 sets two bits, 0x20 and 0x08, and these match the two boxes expected to be checked
    // below, time offset and parity. Leap second has its own bit, clear here, so its box has to be
    // empty.
    r[61] = 0x28;
    EXPECT_EQ(RunGenerator(*working, 0, kAdvancedGeneratorModule, [](QDialog& d) {
                  EXPECT_EQ(ControlIn<QComboBox>(d, CTzkTcgModuleDlg::IDC_TYPE)->currentText(),
                            QStringLiteral("IRIG-E12  Sine wave carrier (amplitude modulated)"));
                  EXPECT_EQ(ControlIn<QLabel>(d, CTzkTcgModuleDlg::IDC_DESIGNATION)->text(),
                            QStringLiteral("IRIG-E format: E124 (IEEE 1344)"));
                  // The boxes are enabled because code 20, IEEE 1344, is an expression that
                  // carries control functions.
                  for (int id : CTzkTcgModuleDlg::kCfBoxIds)
                      EXPECT_TRUE(ControlIn(d, id)->isEnabled()) << id;
                  EXPECT_TRUE(ControlIn<QCheckBox>(d, CTzkTcgModuleDlg::IDC_CF_TIME_OFFSET)->isChecked());
                  EXPECT_TRUE(ControlIn<QCheckBox>(d, CTzkTcgModuleDlg::IDC_CF_PARITY)->isChecked());
                  EXPECT_FALSE(ControlIn<QCheckBox>(d, CTzkTcgModuleDlg::IDC_CF_LEAP_SECOND)->isChecked());
                  return ModalScript::Accept(d);
              }),
              uikit::IDOK);
    EXPECT_EQ(r[13], 0x20);
    EXPECT_EQ(r[17], 20);
    EXPECT_EQ(r[61], 0x28);
}

// The jam's caption keeps both its lines, whole.
TEST(TcgDialog, JamCaptionShowsBothLines)
{
    auto working = Clock();
    working->TcGen[13] = 1;
    EXPECT_EQ(RunGenerator(*working, 0, kAdvancedGeneratorModule, uitest::Driven([](uitest::UserDriver& user) {
                  const QString caption = QStringLiteral("Scheduled Time of Drop Frame Jam\nLocal 24-Hour format");
                  const QLabel* shown = nullptr;
                  // The label is searched by its text, with the line break inside the string, and
                  // it must be visible. A caption split over two labels or cut at the break would
                  // not match.
                  for (const QLabel* label : user.Window().findChildren<QLabel*>())
                      if (label->text() == caption && label->isVisible())
                          shown = label;
                  // This step returns nothing, so a fatal assertion is allowed, and it stops the
                  // step before the null pointer reaches ShowsWholeText.
                  ASSERT_NE(shown, nullptr) << "no visible label holds both lines";
                  // Holding the text does not mean that a label has room for it, so the drawn size
                  // is checked separately.
                  EXPECT_TRUE(uitest::ShowsWholeText(shown));
                  uitest::SaveShot(user.Window(), "time_code_generation");
                  user.Cancel();
              })),
              uikit::IDCANCEL);
}

TEST(TcgDialog, NoToCustomKeepsUtc)
{
    auto working = Clock();
    working->TcGen[13] = 1;
    working->TcGen[16] = 30;
    MessageBoxRecorder boxes;
    // The answer is queued first because the question comes up inside the radio button's click,
    // before click() returns.
    boxes.Expect(uikit::IDNO);
    EXPECT_EQ(RunGenerator(*working, 0, kAdvancedGeneratorModule, [](QDialog& d) {
                  ControlIn<QRadioButton>(d, CTzkTcgModuleDlg::IDC_CUSTOM)->click();
                  // Answering No has to move the selection back to UTC, not just skip the custom
                  // settings, or OK would store a reference the user had declined.
                  EXPECT_TRUE(ControlIn<QRadioButton>(d, CTzkTcgModuleDlg::IDC_UTC)->isChecked());
                  EXPECT_FALSE(ControlIn<QRadioButton>(d, CTzkTcgModuleDlg::IDC_CUSTOM)->isChecked());
                  EXPECT_FALSE(ControlIn(d, CTzkTcgModuleDlg::IDC_CUSTOM_SETTINGS)->isEnabled());
                  return ModalScript::Accept(d);
              }),
              uikit::IDOK);
    // Byte 18 holds the time reference, and 0 is UTC.
    EXPECT_EQ(working->TcGen[18], 0);
    // Exactly one box: the click asks, and the OK after it must not ask again. The assertion is
    // fatal because the next line indexes the list.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Are you sure?"));
}

TEST(TcgDialog, JamHour25IsRefusedAndTheDialogStaysOpen)
{
    auto working = Clock();
    working->TcGen[13] = 1;
    working->TcGen[16] = 29;
    // Byte 62 is the jam hour. It starts at 3, so a refused 25 that was stored anyway, or a field
    // reset to 0, would show in the comparison with the saved bytes.
    working->TcGen[62] = 3;
    const auto before = working->TcGen;
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    EXPECT_EQ(RunGenerator(*working, 0, kAdvancedGeneratorModule, [](QDialog& d) {
                  EXPECT_TRUE(ControlIn(d, CTzkTcgModuleDlg::IDC_JAM_HOUR)->isEnabled());
                  TypeInto(d, CTzkTcgModuleDlg::IDC_JAM_HOUR, QStringLiteral("25"));
                  // Hours run from 0 to 23, so OK shows the message and does not close the dialog;
                  // the result is still IDCANCEL at that point. The dialog is still running, so
                  // the step has to end it with Reject.
                  EXPECT_EQ(ModalScript::Accept(d), uikit::IDCANCEL) << "the dialog stays open";
                  return ModalScript::Reject(d);
              }),
              uikit::IDCANCEL);
    EXPECT_EQ(working->TcGen, before);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Invalid Entry"));
}

TEST(TcgDialog, UnknownStoredTypeIsKept)
{
    auto working = Clock();
    working->TcGen[13] = 0x08;
    working->TcGen[14] = 9;
    working->TcGen[16] = 42;
    working->TcGen[17] = 33;
    const auto before = working->TcGen;
    EXPECT_EQ(RunGenerator(*working, 0, kAdvancedGeneratorModule, [](QDialog& d) {
                  // An index of -1 is Qt's value for no current item. If the list fell back on its
                  // first entry instead, an untouched OK could replace the stored type with that
                  // one.
                  EXPECT_EQ(ControlIn<QComboBox>(d, CTzkTcgModuleDlg::IDC_TYPE)->currentIndex(), -1);
                  EXPECT_EQ(ControlIn<QLabel>(d, CTzkTcgModuleDlg::IDC_DESIGNATION)->text(), QStringLiteral("unk"));
                  return ModalScript::Accept(d);
              }),
              uikit::IDOK);
    EXPECT_EQ(working->TcGen, before);
}

// An untouched OK hands back every byte as it came, also where the controls cannot show
// what the entry holds: the stored form's conversion, the type's rebuild and the "no
// coded expression current" rule apply only to what the person edited.
struct OddRecord {
    // Becomes part of the test's name through CaseName, so it has to be unique within its suite
    // and use only characters that googletest accepts there.
    std::string name;
    uint32_t family;
    uint16_t module;  // the generator module (the reader ignores it)
    std::vector<std::pair<size_t, uint32_t>> bytes;  // offset, value (4 bytes from 62 or 68 of TC_READ)
    size_t boxes;     // message boxes the dialog shows on opening
};

// Googletest finds this by argument-dependent lookup and prints the case's name in a failure;
// otherwise it would dump the raw bytes of the struct.
void PrintTo(const OddRecord& r, std::ostream* os) { *os << r.name; }

class TcgOddRecord : public ::testing::TestWithParam<OddRecord> {};

TEST_P(TcgOddRecord, UntouchedOkKeepsEveryByte)
{
    auto working = Clock(GetParam().family);
    // The offsets are used as they stand because RunGenerator is called with generator 0. Bytes a
    // case does not mention keep the value a new appliance gives them.
    for (const auto& [at, value] : GetParam().bytes)
        working->TcGen[at] = static_cast<uint8_t>(value);
    const auto before = working->TcGen;
    MessageBoxRecorder boxes;
    // A box that appears while the dialog opens needs its answer queued beforehand. Only
    // IrigECarrier7 has one, for the carrier it cannot show.
    for (size_t i = 0; i < GetParam().boxes; ++i)
        boxes.Expect(uikit::IDOK);
    EXPECT_EQ(RunGenerator(*working, 0, GetParam().module, uitest::Driven([](uitest::UserDriver& user) { user.Ok(); })),
              uikit::IDOK);
    EXPECT_EQ(working->TcGen, before);
}

// The values are picked so that a control cannot express them. In IrigCodedExpression30, for
// example, opening converts class 0x10 to the edit form, the list has no entry for code 30, and
// byte 61 has bits set below the 0xF8 of the control functions; OK still has to return 0x10, 30
// and 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Records, TcgOddRecord,
    ::testing::Values(
        // SMPTE at a rate no entry names (shown as 30), an unknown encoding (shown as
        // Leitch), extra bits beyond bit 0, a reference no radio names, a jam time the
        // checks would refuse.
        OddRecord{"SmpteRate10Encoding6", 2050, kAdvancedGeneratorModule,
                  {{13, 1}, {16, 10}, {17, 6}, {18, 7}, {60, 0x81}, {61, 0x07}, {62, 200}, {63, 99}}, 0},
        // IRIG-B DCLS as stored, with a coded expression the list does not hold.
        OddRecord{"IrigCodedExpression30", 2050, kAdvancedGeneratorModule,
                  {{13, 0x10}, {14, 1}, {15, 9}, {17, 30}, {61, 0xFF}}, 0},
        // A coded expression of the stored form that is neither 0 nor 1.
        OddRecord{"IrigStoredCode5", 2050, kAdvancedGeneratorModule, {{13, 0x10}, {14, 1}, {17, 5}}, 0},
        // IRIG-E at a carrier it has no entry for ("Invalid Frequency!").
        OddRecord{"IrigECarrier7", 2050, kAdvancedGeneratorModule, {{13, 0x20}, {14, 3}, {15, 1}, {16, 7}, {17, 20}}, 1},
        // The basic module opens every stored IRIG entry as IRIG-B.
        OddRecord{"BasicModuleIrigE", 2050, kBasicGeneratorModule,
                  {{13, 0x10}, {14, 3}, {15, 4}, {16, 9}, {17, 5}, {61, 0x18}}, 0},
        // The form the dialog edits in, found in the record itself.
        OddRecord{"EditFormClassStored", 2050, kAdvancedGeneratorModule, {{13, 0x40}, {14, 1}, {17, 12}}, 0},
        OddRecord{"HaveQuickUndefined", 2063, kAdvancedGeneratorModule, {{13, 0x80}, {14, 4}, {17, 99}}, 0},
        OddRecord{"NasaCode99", 2050, kAdvancedGeneratorModule, {{13, 2}, {14, 8}, {17, 99}, {61, 0x3C}}, 0}),
    testcases::CaseName<OddRecord>);

// ---- reader ----

int RunReader(CTzk1000NetAppliance& working, ModalScript::Step step)
{
    // Works like RunGenerator, but fills only the parent and the working copy of the launch
    // context; the generator index and module code keep their defaults.
    ModalScript script;
    script.Then(std::move(step));
    return OpenTcrModule({nullptr, working});
}

TEST(TcrDialog, VitcCode212SelectsLines8To10)
{
    auto working = Clock();
    working->TcRead[57] = 212;
    EXPECT_EQ(RunReader(*working, [](QDialog& d) {
                  auto* vitc = ControlIn<QComboBox>(d, CTzk1000TcrModuleDlg::IDC_VITC);
                  EXPECT_FALSE(vitc->isHidden());
                  // The text has two spaces before the 8, which keep one-digit and two-digit line
                  // numbers aligned; the comparison is exact.
                  EXPECT_EQ(vitc->currentText(), QStringLiteral("Lines  8/10"));
                  uitest::Choose(*vitc, QStringLiteral("Lines 25/27"));
                  return ModalScript::Accept(d);
              }),
              uikit::IDOK);
    EXPECT_EQ(working->TcRead[57], 246);
}

TEST(TcrDialog, NoVitcKeepsTheListHiddenAndTheByteZero)
{
    auto working = Clock();
    EXPECT_EQ(RunReader(*working, [](QDialog& d) {
                  // With 0 stored there is no line pair to show. OK must not take a code from the
                  // hidden list, or byte 57 would stop being 0.
                  EXPECT_TRUE(ControlIn(d, CTzk1000TcrModuleDlg::IDC_VITC)->isHidden());
                  return ModalScript::Accept(d);
              }),
              uikit::IDOK);
    EXPECT_EQ(working->TcRead[57], 0);
}

TEST(TcrDialog, MultifunctionDisplayHasItsDateRadiosDisabledAndKeepsByte13)
{
    auto working = Clock(2048);
    // A non-zero value, so that an OK which read the disabled radio buttons as "none chosen" and
    // stored 0 would be caught.
    working->TcRead[13] = 2;
    EXPECT_EQ(RunReader(*working, [](QDialog& d) {
                  for (int id : {CTzk1000TcrModuleDlg::IDC_DATE_IGNORE, CTzk1000TcrModuleDlg::IDC_DATE_LEITCH,
                                 CTzk1000TcrModuleDlg::IDC_DATE_309M_ZONE, CTzk1000TcrModuleDlg::IDC_DATE_309M_NO_ZONE})
                      EXPECT_FALSE(ControlIn(d, id)->isEnabled()) << id;
                  return ModalScript::Accept(d);
              }),
              uikit::IDOK);
    EXPECT_EQ(working->TcRead[13], 2);
}

TEST(TcrDialog, OutOfRangeGainIsRefusedWithFocusOnTheField)
{
    auto working = Clock();
    // Byte 12 at 1 and byte 61 at 2 select manual calibration, and this is what enables the gain
    // field. The gain itself is a 32-bit little-endian number from byte 62, here a valid 60.
    working->TcRead[12] = 1;
    working->TcRead[61] = 2;
    corva::setLe32(working->TcRead, 62, 60);
    const auto before = working->TcRead;
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    EXPECT_EQ(RunReader(*working, [](QDialog& d) {
                  EXPECT_TRUE(ControlIn(d, CTzk1000TcrModuleDlg::IDC_MANUAL_GAIN)->isEnabled());
                  // 256 is the first value above the range of 1 to 255, and it would become 0 if
                  // it were cut to one byte.
                  TypeInto(d, CTzk1000TcrModuleDlg::IDC_MANUAL_GAIN, QStringLiteral("256"));
                  EXPECT_EQ(ModalScript::Accept(d), uikit::IDCANCEL);
                  return ModalScript::Reject(d);
              }),
              uikit::IDCANCEL);
    EXPECT_EQ(working->TcRead, before);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Invalid Manual Gain Level, range 1 to 255"));
}

class TcrOddRecord : public ::testing::TestWithParam<OddRecord> {};

TEST_P(TcrOddRecord, UntouchedOkKeepsEveryByte)
{
    auto working = Clock(GetParam().family);
    for (const auto& [at, value] : GetParam().bytes) {
        // The fields at 62 and 68 are four bytes wide, little-endian; the second fills 68 to 71
        // and so ends just before byte 72. Values such as 100000 would lose their upper part if
        // stored as a single byte.
        if (at == 62 || at == 68)
            corva::setLe32(working->TcRead, at, value);
        else
            working->TcRead[at] = static_cast<uint8_t>(value);
    }
    const auto before = working->TcRead;
    MessageBoxRecorder boxes;
    EXPECT_EQ(RunReader(*working, uitest::Driven([](uitest::UserDriver& user) { user.Ok(); })), uikit::IDOK);
    EXPECT_EQ(working->TcRead, before);
    // No answers were queued and no box may appear. A gain of 0 is out of range when typed, yet it
    // passes here because the range check applies to edited fields only.
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The offset of -2000000000 is passed as unsigned 2294967296, which has the same four bytes,
// because the pair's value type is unsigned. The 100000 at byte 62 is more than the 86400 seconds
// of a day.
INSTANTIATE_TEST_SUITE_P(
    Records, TcrOddRecord,
    ::testing::Values(
        // Manual calibration with a gain of 0, no re-calibration time, an offset beyond a
        // second, a VITC code no line pair has, codes no radio button names.
        OddRecord{"ManualGain0Seconds0", 2050, 0,
                  {{12, 1}, {13, 9}, {14, 0x06}, {15, 7}, {57, 99}, {61, 2}, {62, 0}, {67, 255},
                   {68, 2000000000u}, {72, 6}},
                  0},
        OddRecord{"SecondsBeyondADay", 2050, 0,
                  {{12, 1}, {61, 9}, {62, 100000}, {67, 0}, {68, static_cast<uint32_t>(-2000000000)}, {72, 0xF0}},
                  0},
        OddRecord{"MultifunctionDisplayDate7", 2048, 0, {{13, 7}, {15, 3}, {57, 1}}, 0}),
    testcases::CaseName<OddRecord>);

}  // namespace
