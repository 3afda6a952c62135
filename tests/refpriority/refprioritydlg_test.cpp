// The reference-priority and syslog dialogs offscreen, on device objects outside any
// network, driven as the operator drives them; and the root dialog's "Reference
// Priorities" on a first-platform clock, whose request 124 is answered (or not) through
// the senders' copy hook.
#include <array>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "corvalink/bytefields.h"
#include "corvalink/interfaces.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "gui_app.h"
#include "refpri_steps.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/refpriority/refpriblock.h"
#include "trawlmark/refpriority/refpriority.h"
#include "trawlmark/refpriority/refprioritydlg.h"
#include "trawlmark/admin/syslogcfg.h"
#include "trawlmark/admin/syslogdlg.h"
#include "trawlmark/refpriority/trhmrefpridlg.h"
#include "type_into.h"
#include "uikit/actedfields.h"
#include "test_adapter.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using namespace reference;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using Dlg = CReferencePriorityDlg;
using refpri_steps::Choose;
using refpri_steps::Shown;

// Seven different codes, so a test can follow each reference as it moves. NTP stands at index 4,
// so taking it to the front shifts exactly four others.
constexpr PriorityOrder kStored = {REF_GPS, REF_PTP, REF_TIME_CODE, REF_NENA, REF_NTP, REF_NMEA, REF_EXTERNAL_PPS};

// Builds the clock that most tests here start from: kStored in bytes 0 to 6 of RefPriority and a
// recognisable filler in the rest. A test that depends on one of the later bytes must set it after
// this call, because the filler is no meaningful state.
std::shared_ptr<CTzk1000NetAppliance> FirstPlatformClock(uint32_t family)
{
    auto clock = std::make_shared<CTzk1000NetAppliance>(family);
    clock->FirmwareVersion = {5, 11, 58};
    std::copy(kStored.begin(), kStored.end(), clock->RefPriority.begin());
    // Byte 7 gets 0x77, byte 8 gets 0x78 and so on, each value different, so a byte that is
    // overwritten or shifted by the dialog shows up in a comparison.
    for (size_t i = 7; i < clock->RefPriority.size(); ++i)
        clock->RefPriority[i] = static_cast<uint8_t>(0x70 + i);
    return clock;
}

// Reads a status box as plain text. The leading spaces and line breaks in the expected strings are
// part of what the dialog shows, so they must match too.
QString Edit(const Dlg& d, int id)
{
    return d.Control<QPlainTextEdit>(id)->toPlainText();
}

// Position 1 is the top of the list. NTP goes from index 4 to 0, the codes at 0 to 3 move to 1 to
// 4, and NMEA and External PPS at 5 and 6 stay: a shift, not a swap of NTP with GPS.
TEST(ReferencePriorityDialog, NtpChosenFirstMovesFormerOneToFourDownAndOkWritesTheCodes)
{
    auto clock = FirstPlatformClock(2063);
    // 2 stands for the External radio button. It replaces the filler, so the dialog opens with a
    // real selection that OK has to carry through.
    clock->RefPriority[kTenMhzSelectionAt] = 2;
    Dlg dlg(nullptr, *clock);
    dlg.EnsureInit();
    EXPECT_EQ(Shown(dlg), kStored);
    Choose(dlg, 1, "NTP");
    const PriorityOrder expected = {REF_NTP, REF_GPS, REF_PTP, REF_TIME_CODE, REF_NENA, REF_NMEA, REF_EXTERNAL_PPS};
    EXPECT_EQ(Shown(dlg), expected);
    EXPECT_EQ(clock->RefPriority[0], REF_GPS) << "the working copy is untouched before OK";
    ASSERT_EQ(ModalScript::Accept(dlg), uikit::IDOK);
    const auto& record = dlg.Record();
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), record.begin()));
    EXPECT_EQ(record[kTenMhzSelectionAt], 2) << "External stays checked";
    // Bytes from 7 on are not part of the order and must come out as they went in. The 10 MHz
    // selection is left out because it has its own check above.
    for (size_t i = 7; i < record.size(); ++i) {
        if (i != kTenMhzSelectionAt) {
            EXPECT_EQ(record[i], clock->RefPriority[i]) << "byte " << i;
        }
    }
}

// One unknown code at index 2 makes the whole list fall back to the defaults, not just that
// position. What is shown and what OK returns then differ on purpose: the record still holds the
// unknown code, as nobody chose an order.
TEST(ReferencePriorityDialog, UnknownCodeShowsTheDefaultsWithOneNoticeAndOkUntouchedKeepsTheRecord)
{
    auto clock = FirstPlatformClock(2063);
    clock->RefPriority[2] = REF_UNKNOWN;
    MessageBoxRecorder boxes;
    // The recorder must expect the box before the dialog is built and initialised, since the
    // notice has already been given by the time EnsureInit returns.
    boxes.Expect();
    Dlg dlg(nullptr, *clock);
    dlg.EnsureInit();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              QStringLiteral("The device's priorities name a reference this list does not know, so the defaults are "
                             "shown. The device keeps its priorities unless you change the order here."));
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Data Error"));
    EXPECT_NE(boxes.Boxes()[0].flags & uikit::MB_ICONERROR, 0u);
    EXPECT_EQ(Shown(dlg), DefaultPriorityOrder());
    ASSERT_EQ(ModalScript::Accept(dlg), uikit::IDOK);
    EXPECT_TRUE(std::equal(dlg.Record().begin(), dlg.Record().end(), clock->RefPriority.begin()))
        << "the order the device holds stays until one is chosen";
}

// The button replaces the shown order at once. OK is not pressed here, so the test says nothing
// about the record.
TEST(ReferencePriorityDialog, SetToDefaultsShowsTheDefaultOrder)
{
    auto clock = FirstPlatformClock(2063);
    Dlg dlg(nullptr, *clock);
    dlg.EnsureInit();
    dlg.Control<QPushButton>(Dlg::IDC_SET_DEFAULTS)->click();
    EXPECT_EQ(Shown(dlg), DefaultPriorityOrder());
}

// The radios show Auto although the stored selection is 2, so OK must not read the choice back
// from them: Auto stands for 0 and would overwrite the 2. Disabled radios therefore leave the
// stored byte alone.
TEST(ReferencePriorityDialog, OtherFamiliesHaveNoTenMhzChoiceAndKeepTheStoredSelection)
{
    auto clock = FirstPlatformClock(2065);
    clock->RefPriority[kTenMhzSelectionAt] = 2;
    // A detected input is stored, yet the state boxes stay empty below, because this family shows
    // no 10 MHz state at all.
    clock->RefPriority[kTenMhzDetectedAt] = 1;
    Dlg dlg(nullptr, *clock);
    dlg.EnsureInit();
    for (int id : {Dlg::IDC_TEN_MHZ_AUTO, Dlg::IDC_TEN_MHZ_INTERNAL, Dlg::IDC_TEN_MHZ_EXTERNAL})
        EXPECT_FALSE(dlg.Control<QRadioButton>(id)->isEnabled()) << id;
    EXPECT_TRUE(dlg.Control<QRadioButton>(Dlg::IDC_TEN_MHZ_AUTO)->isChecked());
    EXPECT_EQ(Edit(dlg, Dlg::IDC_TEN_MHZ_DETECTED), QString());
    EXPECT_EQ(Edit(dlg, Dlg::IDC_TEN_MHZ_ACTUAL), QString());
    ASSERT_EQ(ModalScript::Accept(dlg), uikit::IDOK);
    EXPECT_EQ(dlg.Record()[kTenMhzSelectionAt], 2);
}

// Ties the bytes to the window: selection 0 checks Auto, detected 0 gives the "NOT detected" text
// and actual 1 gives INTERNAL. Clicking Internal and then OK turns the selection from 0 into 1.
TEST(ReferencePriorityDialog, FamilyOfTheTenMhzChoiceShowsItsStateAndTakesTheRadio)
{
    auto clock = FirstPlatformClock(2063);
    clock->RefPriority[kTenMhzSelectionAt] = 0;
    clock->RefPriority[kTenMhzDetectedAt] = 0;
    clock->RefPriority[kTenMhzActualAt] = 1;
    Dlg dlg(nullptr, *clock);
    uitest::UserDriver user(dlg);
    EXPECT_EQ(Edit(dlg, Dlg::IDC_TEN_MHZ_DETECTED), QStringLiteral(" 10 MHz external input NOT detected.\n It cannot be used."));
    EXPECT_EQ(Edit(dlg, Dlg::IDC_TEN_MHZ_ACTUAL), QStringLiteral(" Actual 10 MHz source is INTERNAL."));
    auto* internal = dlg.Control<QRadioButton>(Dlg::IDC_TEN_MHZ_INTERNAL);
    EXPECT_TRUE(internal->isEnabled());
    EXPECT_TRUE(dlg.Control<QRadioButton>(Dlg::IDC_TEN_MHZ_AUTO)->isChecked());
    user.Click(internal);
    user.Ok();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Record()[kTenMhzSelectionAt], 1);
}

// The status boxes are worked out from several bytes together: the current reference names the top
// of second, while the time source is decided separately and here comes out as manual time.
TEST(ReferencePriorityDialog, ExternalPpsWithOnlyManualTimeShowsManualTimeAsTimeSource)
{
    auto clock = FirstPlatformClock(2063);
    clock->FirmwareVersion = {5, 22, 6};
    clock->Cfg1[kSyncFlagsAt] = 0x10;
    clock->RefPriority[kCurrentReferenceAt] = REF_EXTERNAL_PPS;
    clock->RefPriority[kExternalPpsLockAt] = 2;
    clock->RefPriority[kGpsLockAt] = 0;
    // NTP is locked as well, and the time source must still read Manual Time: a lock alone does
    // not make a reference the source.
    clock->RefPriority[kLockStateAt + 4] = 1;  // NTP
    clock->RefPriority[kHoldoverAt] = 1;
    // The offset is 4 + 24 = 28, so 1027 (0x0403) is stored low byte first, as 0x03 in byte 28 and
    // 0x04 in byte 29 of Cfg1.
    corva::setLe16(clock->Cfg1, 4 + 12 * 2, 1027);
    Dlg dlg(nullptr, *clock);
    dlg.EnsureInit();
    EXPECT_EQ(Edit(dlg, Dlg::IDC_TOP_OF_SECOND), QStringLiteral(" External PPS"));
    EXPECT_EQ(Edit(dlg, Dlg::IDC_TIME_SOURCE), QStringLiteral(" Manual Time"));
    EXPECT_EQ(Edit(dlg, Dlg::IDC_SYNC_INPUT_STATUS), QStringLiteral(" Manual time is sync'd to External PPS\n and requires it."));
    EXPECT_EQ(dlg.Control<QLabel>(Dlg::IDC_HSO_STATUS)->text(), QStringLiteral(" Rubidium HSO is installed."));
    EXPECT_EQ(dlg.Control<QLabel>(Dlg::IDC_HOLDOVER)->text(), QStringLiteral(" HSO Holdover is active."));
    auto* list = dlg.Control<QTableWidget>(Dlg::IDC_STATUS_LIST);
    // The rows do not follow the stored priorities: External PPS is last in kStored but stands in
    // row 1 here.
    ASSERT_EQ(list->rowCount(), 7);
    EXPECT_EQ(list->item(1, 0)->text(), QStringLiteral("External PPS"));
    EXPECT_EQ(list->item(1, 1)->text(), QStringLiteral("Locked & In Use"));
    EXPECT_EQ(list->item(4, 0)->text(), QStringLiteral("NTP"));
    EXPECT_EQ(list->item(4, 1)->text(), QStringLiteral("Locked"));
    EXPECT_EQ(list->item(0, 1)->text(), QStringLiteral("Not Locked"));
}

// ---- the newer platform's dialog ----

std::array<uint8_t, kRefPriBlockSize> NewerBlock()
{
    // Entries are 12 bytes long and start at byte 4. In each, byte 0 is the reference type, byte 1
    // the flag for "allowed" and byte 2 a mark used by these tests.
    std::array<uint8_t, kRefPriBlockSize> block{};
    // The dialog lists the first three of these as PTP (7), GNSS (5) and NTP (3). Types 1 and 2,
    // and the zero entries after them, get no row, so the block holds more entries than the list
    // has rows.
    const uint8_t types[] = {7, 5, 3, 1, 2};
    for (size_t k = 0; k < kRefPriEntryCount; ++k) {
        const size_t at = kRefPriEntryFirst + k * kRefPriEntrySize;
        block[at] = k < std::size(types) ? types[k] : 0;
        // GNSS alone starts out allowed, which lets a test see whether the flag travels with its
        // entry.
        block[at + 1] = k == 1 ? 0x01 : 0x00;
        // A different mark in every entry (0xC0, 0xC1, ...) proves that a move carries the entire
        // entry, not just its type and flag.
        block[at + 2] = static_cast<uint8_t>(0xC0 + k);
    }
    return block;
}

// One box serves every reference, so it has a meaning only while a row is selected. Changing the
// row reloads it from that entry's flag: PTP gives unchecked, GNSS checked.
TEST(TrhmRefPriDialog, AllowBoxHiddenUntilAReferenceIsSelected)
{
    CTrhmRefPriDlg dlg(nullptr, NewerBlock());
    dlg.EnsureInit();
    auto* list = dlg.Control<QListWidget>(CTrhmRefPriDlg::IDC_REFERENCE_LIST);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("PTP"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("GNSS"));
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("NTP"));
    auto* allow = dlg.Control<QCheckBox>(CTrhmRefPriDlg::IDC_ENABLE_SELECTED);
    EXPECT_TRUE(allow->isHidden());
    // Called directly, with no current row for it to act on; the block must come through byte for
    // byte the same.
    dlg.OnSpin(-1);
    EXPECT_EQ(dlg.Block(), NewerBlock()) << "nothing selected: nothing moves";
    list->setCurrentRow(0);
    EXPECT_FALSE(allow->isHidden());
    EXPECT_FALSE(allow->isChecked());
    list->setCurrentRow(1);
    EXPECT_TRUE(allow->isChecked());
    allow->click();
    // Byte 4 + 12 + 1 = 17, the flag of GNSS. The click reaches the block at once, without waiting
    // for OK.
    EXPECT_EQ(dlg.Block()[kRefPriEntryFirst + kRefPriEntrySize + 1], 0x00);
}

// Moving a reference exchanges two neighbouring entries in the block and takes the selection
// along, so a second step acts on the same reference and not on the one that took its place.
TEST(TrhmRefPriDialog, SpinUpOnGnssSwapsEntriesZeroAndOneAndKeepsItSelected)
{
    CTrhmRefPriDlg dlg(nullptr, NewerBlock());
    dlg.EnsureInit();
    auto* list = dlg.Control<QListWidget>(CTrhmRefPriDlg::IDC_REFERENCE_LIST);
    list->setCurrentRow(1);
    // The spin control's up arrow, as a click on it gives it.
    auto* spin = dlg.Control<QAbstractSpinBox>(CTrhmRefPriDlg::IDC_SPIN);
    ASSERT_NE(spin, nullptr);
    spin->stepUp();
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("GNSS"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("PTP"));
    EXPECT_EQ(list->currentRow(), 0);
    const auto before = NewerBlock();
    const auto& block = dlg.Block();
    // Entry 0 occupies bytes 4 to 15 and entry 1 bytes 16 to 27; each must now hold what the other
    // held.
    EXPECT_TRUE(std::equal(block.begin() + 4, block.begin() + 16, before.begin() + 16));
    EXPECT_TRUE(std::equal(block.begin() + 16, block.begin() + 28, before.begin() + 4));
    EXPECT_TRUE(dlg.Control<QCheckBox>(CTrhmRefPriDlg::IDC_ENABLE_SELECTED)->isChecked()) << "its flag moved with it";
    spin->stepUp();
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("GNSS")) << "the top does not move up";
    list->setCurrentRow(2);
    // NTP is in the last row but not in the last entry, as unlisted entries follow it in the
    // block. The limit for moving down is the list's end, not the block's.
    spin->stepDown();
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("NTP")) << "the last does not move down";
}

// The person moves a reference down and up again (an act on the order that ends where it
// began) while the device allows another reference: the order is the person's, so the
// whole list is one question, not written as the window's order with the device's flag.
TEST(TrhmRefPriDialog, AReferenceMovedDownAndBackIsAnActOnTheWholeList)
{
    const auto opening = NewerBlock();
    CTrhmRefPriDlg dlg(nullptr, opening);
    {
        uitest::UserDriver user(dlg);
        user.ChooseRow(CTrhmRefPriDlg::IDC_REFERENCE_LIST, 1);
        user.SpinDown(CTrhmRefPriDlg::IDC_SPIN);
        EXPECT_EQ(user.Control<QListWidget>(CTrhmRefPriDlg::IDC_REFERENCE_LIST)->item(2)->text(), QStringLiteral("GNSS"));
        user.SpinUp(CTrhmRefPriDlg::IDC_SPIN);
        EXPECT_EQ(user.Control<QListWidget>(CTrhmRefPriDlg::IDC_REFERENCE_LIST)->item(1)->text(), QStringLiteral("GNSS"));
    }
    // The block is equal to the opening one again, so comparing bytes would find no change by the
    // person. The act has to be known from the fields the dialog declares.
    ASSERT_EQ(dlg.Block(), opening);
    auto device = opening;
    // The device's change lies in entry 2, which starts at byte 28, while the person moved GNSS.
    // It counts as a conflict only because an act on the order claims every entry.
    device[kRefPriEntryFirst + 2 * kRefPriEntrySize + kRefPriFlagsAt] = kRefPriAllowed;  // NTP allowed on the device
    const std::vector<uikit::ActedField> fields = uikit::DeclaredFields(dlg);
    std::vector<bool> asked;
    // This call must come before ChangedOnBothSides, because it fills `asked`, which that call
    // takes. The returned byte mask is not needed in this test.
    uikit::PersonsBytes("TRHMREFPRI_CFG", dlg.Block(), opening, fields, &asked);
    const std::vector<uikit::BothChangedField> both =
        uikit::ChangedOnBothSides("TRHMREFPRI_CFG", dlg.Block(), opening, device, asked, fields);
    ASSERT_EQ(both.size(), 1u) << "the moves were not the person's act on the list";
    EXPECT_EQ(both[0].field.at, kRefPriEntryFirst);
    EXPECT_EQ(both[0].field.size, kRefPriEntryCount * kRefPriEntrySize);
    // The person's value offered is the whole list as the window holds it, equal to the opening
    // one since the two moves cancel out.
    EXPECT_EQ(both[0].yours, std::vector<uint8_t>(opening.begin() + kRefPriEntryFirst, opening.end()));
}

// The person looks at three references and clears the flag of one with the box, while the
// device allows another: only the flag the person set is theirs, nothing is asked, and the
// device's flag is no field of the person's (it was asked about, offering the window's
// older flag as the person's, since showing a flag in the box and the one box standing for
// every reference made every flag the person's).
TEST(TrhmRefPriDialog, TheAllowBoxWritesOnlyTheFlagsThePersonSetWithIt)
{
    const auto opening = NewerBlock();
    const auto flagAt = [](size_t entry) { return kRefPriEntryFirst + entry * kRefPriEntrySize + kRefPriFlagsAt; };
    CTrhmRefPriDlg dlg(nullptr, opening);
    {
        uitest::UserDriver user(dlg);
        user.ChooseRow(CTrhmRefPriDlg::IDC_REFERENCE_LIST, 0);
        user.ChooseRow(CTrhmRefPriDlg::IDC_REFERENCE_LIST, 2);
        // GNSS is chosen last so that the box stands for its flag when clicked. Rows 0 and 2 are
        // only looked at, which loads their flags into the same box without claiming them.
        user.ChooseRow(CTrhmRefPriDlg::IDC_REFERENCE_LIST, 1);
        user.Click(CTrhmRefPriDlg::IDC_ENABLE_SELECTED);
    }
    EXPECT_EQ(dlg.Block()[flagAt(1)], 0x00) << "GNSS no longer allowed";
    auto device = opening;
    device[flagAt(2)] = kRefPriAllowed;  // NTP allowed on the device
    const std::vector<uikit::ActedField> fields = uikit::DeclaredFields(dlg);
    std::vector<bool> asked;
    // The mask has one entry per byte of the block and is true where the byte is the person's.
    const std::vector<bool> mine = uikit::PersonsBytes("TRHMREFPRI_CFG", dlg.Block(), opening, fields, &asked);
    ASSERT_EQ(mine.size(), kRefPriBlockSize);
    EXPECT_TRUE(mine[flagAt(1)]);
    EXPECT_FALSE(mine[flagAt(0)]);
    EXPECT_FALSE(mine[flagAt(2)]) << "a flag only shown in the box counted as the person's";
    // The person changed the flag of entry 1 and the device that of entry 2. No field was changed
    // on both sides, so there is nothing to ask.
    EXPECT_TRUE(uikit::ChangedOnBothSides("TRHMREFPRI_CFG", dlg.Block(), opening, device, asked, fields).empty());
}

// ---- the syslog dialog ----

std::array<uint8_t, kSyslogBlockSize> SyslogBlock(bool enabled, int32_t interfaceIndex)
{
    std::array<uint8_t, kSyslogBlockSize> block{};
    // The fill has to come before the setters, which would otherwise be overwritten. Bytes that no
    // setter touches keep 0x5C, so a test can tell that the dialog passed them through.
    block.fill(0x5C);
    SetSyslogHost(block, "10.1.2.3");
    SetSyslogPort(block, 514);
    SetSyslogInterface(block, interfaceIndex);
    SetSyslogEnabled(block, enabled);
    return block;
}

// Greyed controls must still be filled from the block, so that ticking the box brings back usable
// settings. The interface index counts from 0, so 2 checks the third radio.
TEST(SyslogDialog, DisabledSyslogGreysTheControlsButShowsTheValues)
{
    CTarnholmNetAppliance device(2072);
    // With this option present the third interface becomes available once syslog is enabled; the
    // next test leaves the option out.
    device.TarnholmOptions[0] = TARNHOLM_OPTION_SFP;
    CTrhmSyslogDlg dlg(nullptr, device, SyslogBlock(false, 2));
    dlg.EnsureInit();
    auto* host = dlg.Control<QLineEdit>(CTrhmSyslogDlg::IDC_SERVER_HOST);
    auto* port = dlg.Control<QLineEdit>(CTrhmSyslogDlg::IDC_SERVER_PORT);
    EXPECT_EQ(host->text(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(port->text(), QStringLiteral("514"));
    EXPECT_FALSE(host->isEnabled());
    EXPECT_FALSE(port->isEnabled());
    for (int id : CTrhmSyslogDlg::kInterfaceIds)
        EXPECT_FALSE(dlg.Control<QRadioButton>(id)->isEnabled());
    EXPECT_TRUE(dlg.Control<QRadioButton>(CTrhmSyslogDlg::IDC_INTERFACE_3)->isChecked());
    dlg.Control<QCheckBox>(CTrhmSyslogDlg::IDC_ENABLE_SYSLOG)->click();
    EXPECT_TRUE(host->isEnabled());
    EXPECT_TRUE(dlg.Control<QRadioButton>(CTrhmSyslogDlg::IDC_INTERFACE_3)->isEnabled()) << "SFP installed";
    // The tick is in the block already, before any OK.
    EXPECT_TRUE(SyslogEnabled(dlg.Block()));
}

// The stored index 2 names an interface this device does not offer. No other radio is checked in
// its place, so the window does not pretend a different interface is configured; the block changes
// once the operator picks one, here to index 1.
TEST(SyslogDialog, WithoutSfpTheThirdInterfaceIsNeitherCheckedNorOffered)
{
    CTarnholmNetAppliance device(2072);
    CTrhmSyslogDlg dlg(nullptr, device, SyslogBlock(true, 2));
    dlg.EnsureInit();
    for (int id : CTrhmSyslogDlg::kInterfaceIds)
        EXPECT_FALSE(dlg.Control<QRadioButton>(id)->isChecked()) << id;
    EXPECT_FALSE(dlg.Control<QRadioButton>(CTrhmSyslogDlg::IDC_INTERFACE_3)->isEnabled());
    EXPECT_TRUE(dlg.Control<QRadioButton>(CTrhmSyslogDlg::IDC_INTERFACE_2)->isEnabled());
    dlg.Control<QRadioButton>(CTrhmSyslogDlg::IDC_INTERFACE_2)->click();
    EXPECT_EQ(SyslogInterface(dlg.Block()), 1);
}

// 70000 - 65536 = 4464 is what a 16-bit field would keep if the number were simply cut off. The
// port is checked at OK, while the host text goes into the block as it is typed.
TEST(SyslogDialog, PortAbove65535IsRefusedAtOkAndNotStoredAsItsLowBits)
{
    CTarnholmNetAppliance device(2072);
    CTrhmSyslogDlg dlg(nullptr, device, SyslogBlock(true, 0));
    dlg.EnsureInit();
    uitest::TypeInto(dlg, CTrhmSyslogDlg::IDC_SERVER_HOST, QString());
    uitest::TypeInto(dlg, CTrhmSyslogDlg::IDC_SERVER_PORT, QStringLiteral("70000"));
    EXPECT_NE(SyslogPort(dlg.Block()), 4464) << "not its low 16 bits";
    EXPECT_EQ(SyslogHost(dlg.Block()), "") << "any host text is taken, an empty one too";
    MessageBoxRecorder boxes;
    boxes.Expect();
    // The refused OK does not end the dialog as accepted, which is why the helper returns
    // IDCANCEL. The same dialog then accepts 6514.
    EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDCANCEL);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Invalid Entry"));
    EXPECT_EQ(dlg.Control<QLineEdit>(CTrhmSyslogDlg::IDC_SERVER_PORT)->text(), QStringLiteral("70000")) << "kept as typed";
    uitest::TypeInto(dlg, CTrhmSyslogDlg::IDC_SERVER_PORT, QStringLiteral("6514"));
    ASSERT_EQ(ModalScript::Accept(dlg), uikit::IDOK);
    EXPECT_EQ(SyslogPort(dlg.Block()), 6514);
    EXPECT_EQ(dlg.Block()[0], 0x5C) << "the leading word passes through";
}

// ---- the root dialog's launcher ----

class RootLauncher : public ::testing::Test {
protected:
    // Sets up three separate records: live_ is the clock as the program knows it, working_ the
    // copy the dialog edits, and device_ what the scripted clock answers with. The copy is made
    // before device_ gets its own 10 MHz selection, so a 1 found later in working_ can only have
    // come from an answer.
    void SetUp() override
    {
        testadapter::UseOneAdapter();
        live_ = FirstPlatformClock(2063);
        testadapter::PlaceOnAdapter(*live_);
        live_->ArmReplyEvent(CTzk1000NetAppliance::kKeyRefPriority);  // as discovery arms it
        working_ = std::make_unique<CTzk1000NetAppliance>(2063);
        ASSERT_TRUE(working_->CopyConfiguration(*live_));
        // What the device holds by now: NTP fifth.
        device_ = live_->RefPriority;
        device_[kTenMhzSelectionAt] = 1;
        CV_SendCopyInterceptor = [this](const CV_OutgoingCopy& c) {
            // The command is read high byte first from bytes 10 and 11, so 0x00 0x7C gives 124. A
            // message shorter than 44 bytes is recorded as command 0, which also keeps the payload
            // copy below within bounds.
            const uint16_t command = c.bytes.size() >= 44 ? static_cast<uint16_t>(c.bytes[10] << 8 | c.bytes[11]) : 0;
            requests_.push_back(command);
            if (command == 124) {
                payloads_.emplace_back(c.bytes.begin() + 44, c.bytes.end());
                // The request is recorded before this check, so a silent device still shows how
                // often it was asked.
                if (answer_)
                    live_->StoreReply(0x807B, device_);
            }
            return static_cast<int>(c.bytes.size());
        };
    }
    // The hook is global and captures this fixture, so it must be removed before the fixture is
    // destroyed; a later send would otherwise call into a dead object. The global interface list
    // is emptied for the next test.
    void TearDown() override
    {
        CV_SendCopyInterceptor = nullptr;
        CV_InterfaceList.clear();
    }

    std::shared_ptr<CTzk1000NetAppliance> live_;
    std::unique_ptr<CTzk1000NetAppliance> working_;
    std::array<uint8_t, 23> device_{};
    bool answer_ = true;
    std::vector<uint16_t> requests_;
    // Filled for command 124 alone, so its indexes match those of requests_ only while nothing
    // else is sent.
    std::vector<std::vector<uint8_t>> payloads_;
};

// Follows the full path: the click sends request 124, the answer fills the dialog, and OK copies
// the record into the working copy and marks it as changed.
TEST_F(RootLauncher, FetchedPrioritiesOpenTheDialogAndOkCopiesThemBack)
{
    working_->RefPriority.fill(0);  // whatever the copy held: the device's answer counts
    CTzk1000Dlg root(nullptr, *working_, live_);
    root.EnsureInit();
    auto* launcher = root.Control<QPushButton>(CTzk1000Dlg::IDC_REFERENCE_PRIORITIES);
    EXPECT_FALSE(launcher->isHidden()) << "family 2063 at 5.11.58";
    // The step must be queued before the click, because the click runs the modal dialog to its end
    // before it returns.
    ModalScript script;
    script.Then([](QDialog& d) {
        auto* dlg = dynamic_cast<Dlg*>(&d);
        // ASSERT_NE cannot be used here: GoogleTest's fatal checks return without a value and this
        // lambda returns an int. The explicit null check below ends the dialog instead.
        EXPECT_NE(dlg, nullptr);
        if (!dlg)
            return static_cast<int>(uikit::IDCANCEL);
        EXPECT_EQ(Shown(*dlg), kStored);
        Choose(*dlg, 1, "NTP");
        return ModalScript::Accept(d);
    });
    launcher->click();
    ASSERT_EQ(requests_, (std::vector<uint16_t>{124}));
    // The 16 bytes are the 12-byte password field followed by four more.
    EXPECT_EQ(payloads_[0], std::vector<uint8_t>(16, 0)) << "password field (none set) and four zero bytes";
    const PriorityOrder expected = {REF_NTP, REF_GPS, REF_PTP, REF_TIME_CODE, REF_NENA, REF_NMEA, REF_EXTERNAL_PPS};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), working_->RefPriority.begin()));
    EXPECT_EQ(working_->RefPriority[kTenMhzSelectionAt], 1) << "the device's choice, taken back";
    EXPECT_EQ(root.fnIsConfigurationChanged(), clockconfig::CHANGE_REF_PRIORITY);
}

// Without an answer the launcher must leave the working copy as it was, hence the snapshot taken
// before the click. The script has no steps and serves to count dialogs, which must stay at zero.
TEST_F(RootLauncher, SilentDeviceIsAskedThreeTimesThenTheOperatorIsToldAndNothingOpens)
{
    answer_ = false;
    const auto before = working_->RefPriority;
    CTzk1000Dlg root(nullptr, *working_, live_);
    root.EnsureInit();
    ModalScript script;  // no dialog may open
    MessageBoxRecorder boxes;
    boxes.Expect();
    root.Control<QPushButton>(CTzk1000Dlg::IDC_REFERENCE_PRIORITIES)->click();
    EXPECT_EQ(requests_, (std::vector<uint16_t>{124, 124, 124}));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Device failed to provide reference priorities."));
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Unexpected Error"));
    EXPECT_EQ(script.DialogsRun(), 0);
    EXPECT_EQ(working_->RefPriority, before);
}

// Uses its own device objects; from the fixture it needs the hook and requests_, to show that
// nothing is sent. The dialog works on the block already in the working copy.
TEST_F(RootLauncher, NewerPlatformOpensTheBlockDialogWithoutAskingTheDevice)
{
    auto live = std::make_shared<CTarnholmNetAppliance>(2072);
    live->RefPriCfg = NewerBlock();
    // Set by hand, because no request brings the block in during this test.
    live->ReplyEvents[CTarnholmNetAppliance::kKeyRefPriCfg].Set();
    CTarnholmNetAppliance working(2072);
    ASSERT_TRUE(working.CopyConfiguration(*live));
    CTzk1000Dlg root(nullptr, working, live);
    root.EnsureInit();
    EXPECT_FALSE(root.Control<QPushButton>(CTzk1000Dlg::IDC_REFERENCE_PRIORITIES)->isHidden());
    ModalScript script;
    script.Then([](QDialog& d) {
        uikit::FindControl<QListWidget>(&d, CTrhmRefPriDlg::IDC_REFERENCE_LIST)->setCurrentRow(1);
        uikit::FindControl<QAbstractSpinBox>(&d, CTrhmRefPriDlg::IDC_SPIN)->stepUp();
        return ModalScript::Reject(d);
    });
    root.Control<QPushButton>(CTzk1000Dlg::IDC_REFERENCE_PRIORITIES)->click();
    EXPECT_EQ(working.RefPriCfg, NewerBlock()) << "Cancel keeps the block";
    // The same moves again, this time accepted. They also check the Cancel before: had it left
    // GNSS on top, row 1 would now be PTP and the step up would put type 7 first instead of 5.
    script.Then([](QDialog& d) {
        uikit::FindControl<QListWidget>(&d, CTrhmRefPriDlg::IDC_REFERENCE_LIST)->setCurrentRow(1);
        uikit::FindControl<QAbstractSpinBox>(&d, CTrhmRefPriDlg::IDC_SPIN)->stepUp();
        return ModalScript::Accept(d);
    });
    root.Control<QPushButton>(CTzk1000Dlg::IDC_REFERENCE_PRIORITIES)->click();
    EXPECT_EQ(working.RefPriCfg[kRefPriEntryFirst], 5) << "GNSS on top";
    EXPECT_TRUE(requests_.empty());
    EXPECT_EQ(root.fnIsConfigurationChanged(), clockconfig::CHANGE_TRHMREFPRI_CFG);
}

}  // namespace
