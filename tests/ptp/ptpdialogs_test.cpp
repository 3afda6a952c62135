// The newer platform's PTP dialogs offscreen, driven by control id as the operator uses
// them: what each shows of the records, what it enables, what its OK refuses and what
// reaches the caller after OK or Cancel.
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

#include "choose_entry.h"
#include "corvalink/tarnholm.h"
#include "gui_app.h"
#include "layout_check.h"
#include "trawlmark/ptp/igmpv3cfgdlg.h"
#include "trawlmark/ptp/trhmptpcfgdlg.h"
#include "trawlmark/ptp/trhmptpmiscdlg.h"
#include "trawlmark/ptp/trhmptpportdlg.h"
#include "trawlmark/ptp/trhmptpprofilesdlg.h"
#include "trawlmark/ptp/trhmptpunicastdlg.h"
#include "trawlmark/shell/controls/reportlist.h"
#include "type_into.h"
#include "uikit_script.h"
#include "user_input.h"

using namespace reference;

namespace {

// A newer-platform working copy with PTP under `profile`, ports 1-3 running PTP.
std::unique_ptr<CTarnholmNetAppliance> Device(PtpProfileId profile, bool sfp)
{
    auto d = std::make_unique<CTarnholmNetAppliance>(2072);
    d->TarnholmOptions[0] = TARNHOLM_OPTION_PTP | (sfp ? TARNHOLM_OPTION_SFP : 0);
    // The filler gives neighbouring bytes different values, since each step adds 13 and keeps the
    // low eight bits. A dialog that disturbs a byte it does not show is then caught by the
    // whole-block comparisons.
    for (size_t i = 0; i < d->PtpCfg.size(); ++i)
        d->PtpCfg[i] = static_cast<uint8_t>(i * 13 + 1);
    // The profile has to be in the block before the reset, which gets nothing but the block and so
    // must find the profile there.
    d->PtpCfg[ptpclock::kProfile] = profile;
    ResetPtpBlockToProfile(d->PtpCfg);
    d->PtpCfg[ptpclock::kEnabled] = 1;
    // Ports are numbered from 1, and the first byte of each port's section is its on/off switch.
    // It is set after the reset so that the filler does not decide it.
    for (int port = 1; port <= 3; ++port)
        d->PtpCfg[PtpPortOffset(port)] = 1;
    for (size_t t = 0; t < d->PtpUnicast.size(); ++t)
        d->PtpUnicast[t][ptpunicast::kIndex] = static_cast<uint8_t>(t);
    // A recognisable non-zero fill, so that a dialog handing back an empty IGMP record instead of
    // the device's would be noticed.
    d->IgmpCfg.fill(0x3C);
    return d;
}

template <class W>
W* C(const QWidget& scope, int id)
{
    // An ASSERT cannot be used in a function that returns a value, so a missing control is
    // reported with its id and null goes back to the caller.
    W* w = uikit::FindControl<W>(&scope, id);
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

QString Text(const QWidget& scope, int id) { return C<QLineEdit>(scope, id)->text(); }

}  // namespace

TEST(PtpConfigurationDialog, ShowsTheBlockAndTheSfpInterfaceOnlyWithTheOption)
{
    for (bool sfp : {false, true}) {
        auto device = Device(0, sfp);
        device->PtpCfg[ptpclock::kDomain] = 12;
        CTrhmPtpCfgDlg dlg(nullptr, *device);
        dlg.EnsureInit();
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("PTP - Precision Time Protocol"));
        EXPECT_EQ(Text(dlg, CTrhmPtpCfgDlg::IDC_DOMAIN), QStringLiteral("12"));
        EXPECT_EQ(C<QComboBox>(dlg, CTrhmPtpCfgDlg::IDC_SYNC_MODE)->currentText(), QStringLiteral("Two Step"));
        auto* third = C<QCheckBox>(dlg, CTrhmPtpCfgDlg::IDC_INTERFACE_3);
        // Device() switches port 3 on in both rounds, so the unchecked box without the option
        // comes from the missing SFP interface and not from the stored byte.
        EXPECT_EQ(third->isChecked(), sfp);
        EXPECT_EQ(third->isEnabled(), sfp);
        EXPECT_TRUE(C<QCheckBox>(dlg, CTrhmPtpCfgDlg::IDC_INTERFACE_2)->isEnabled());
        // isHidden looks at the button's own flag. isVisible would also need the window to be on
        // screen.
        EXPECT_FALSE(C<QPushButton>(dlg, CTrhmPtpCfgDlg::IDC_IGMPV3)->isHidden());
        // The box starts out checked, as port 1 runs PTP, so one click switches it off and its
        // byte goes from 1 to 0.
        C<QCheckBox>(dlg, CTrhmPtpCfgDlg::IDC_INTERFACE_1)->click();
        dlg.accept();
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.Block()[PtpPortOffset(1)], 0);
        // Without the option the third box shows unchecked, yet its byte is still 1. Writing all
        // three boxes back at OK would switch that port off behind the operator's back.
        EXPECT_EQ(dlg.Block()[PtpPortOffset(3)], 1) << "the SFP interface's byte stays as read";
        EXPECT_EQ(dlg.Igmp(), device->IgmpCfg);
    }
}

TEST(PtpConfigurationDialog, WithPtpOffOnlyOkAndCancelWorkAndOkKeepsWhatNobodyTyped)
{
    // The SFP option is on here, so a disabled third interface can be put down to PTP being off.
    auto device = Device(0, true);
    device->PtpCfg[ptpclock::kEnabled] = 0;
    // 200 lies outside the accepted 0 to 127, and the OK further down must still let it through
    // because nobody typed it.
    device->PtpCfg[ptpclock::kDomain] = 200;
    CTrhmPtpCfgDlg dlg(nullptr, *device);
    dlg.EnsureInit();
    for (int id : {CTrhmPtpCfgDlg::IDC_DOMAIN, CTrhmPtpCfgDlg::IDC_PRIORITY1, CTrhmPtpCfgDlg::IDC_PRIORITY2})
        EXPECT_FALSE(C<QLineEdit>(dlg, id)->isEnabled()) << id;
    for (int id : {CTrhmPtpCfgDlg::IDC_INTERFACE_1, CTrhmPtpCfgDlg::IDC_INTERFACE_2, CTrhmPtpCfgDlg::IDC_INTERFACE_3})
        EXPECT_FALSE(C<QCheckBox>(dlg, id)->isEnabled()) << id;
    for (int id : {CTrhmPtpCfgDlg::IDC_UNICAST, CTrhmPtpCfgDlg::IDC_PORTS, CTrhmPtpCfgDlg::IDC_MISC, CTrhmPtpCfgDlg::IDC_PROFILES})
        EXPECT_FALSE(C<QPushButton>(dlg, id)->isEnabled()) << id;
    EXPECT_FALSE(C<QComboBox>(dlg, CTrhmPtpCfgDlg::IDC_SYNC_MODE)->isEnabled());

    // The domain of 200 the device holds is nobody's entry: OK neither refuses nor mends it.
    {
        // A second dialog on the same device, opened while the first still exists. That works
        // because each one edits its own copy of the block.
        CTrhmPtpCfgDlg untouched(nullptr, *device);
        uitest::UserDriver user(untouched);
        user.Ok();
        EXPECT_EQ(untouched.result(), QDialog::Accepted);
        EXPECT_EQ(untouched.Block(), device->PtpCfg);
    }

    C<QCheckBox>(dlg, CTrhmPtpCfgDlg::IDC_PTP_ENABLED)->click();
    EXPECT_TRUE(C<QLineEdit>(dlg, CTrhmPtpCfgDlg::IDC_DOMAIN)->isEnabled());
    EXPECT_TRUE(C<QPushButton>(dlg, CTrhmPtpCfgDlg::IDC_PROFILES)->isEnabled());
    // The click reaches the dialog's block at once, before any OK; the device's own block is not
    // involved yet.
    EXPECT_EQ(dlg.Block()[ptpclock::kEnabled], 1);
}

TEST(PtpConfigurationDialog, ATypedDomainAboveAByteIsRefusedNotCut)
{
    auto device = Device(0, false);
    CTrhmPtpCfgDlg dlg(nullptr, *device);
    dlg.EnsureInit();
    uitest::TypeInto(dlg, CTrhmPtpCfgDlg::IDC_DOMAIN, QStringLiteral("300"));
    // The typing is stored step by step: 3, then 30, then 300, which does not fit a byte and is
    // not stored. The text and the block now disagree, so OK has to check the text.
    EXPECT_EQ(dlg.Block()[ptpclock::kDomain], 30) << "the last value that fitted, never 300 cut to 44";
    // Switching PTP off and on keeps what was typed, for OK to refuse.
    C<QCheckBox>(dlg, CTrhmPtpCfgDlg::IDC_PTP_ENABLED)->click();
    // The second click enables the controls again. If that step refilled the field from the block,
    // the 300 would turn into 30 and OK would accept a number that was not typed.
    C<QCheckBox>(dlg, CTrhmPtpCfgDlg::IDC_PTP_ENABLED)->click();
    EXPECT_EQ(Text(dlg, CTrhmPtpCfgDlg::IDC_DOMAIN), QStringLiteral("300"));
    {
        // The recorder has to exist, with its answer queued, before accept() runs, because the
        // message box opens inside that call and needs somebody to close it.
        uitest::MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        dlg.accept();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Error: PTP Domain is 300, but must be between 0 and 127."));
    }
    // The typed text replaces the old 300 and every letter is rejected, so the field ends up
    // empty.
    uitest::TypeInto(dlg, CTrhmPtpCfgDlg::IDC_DOMAIN, QStringLiteral("abc"));
    EXPECT_EQ(Text(dlg, CTrhmPtpCfgDlg::IDC_DOMAIN), QString()) << "only digits can be typed";
    uitest::TypeInto(dlg, CTrhmPtpCfgDlg::IDC_DOMAIN, QStringLiteral("10"));
    uitest::TypeInto(dlg, CTrhmPtpCfgDlg::IDC_PRIORITY1, QStringLiteral("100"));
    EXPECT_EQ(dlg.Block()[ptpclock::kDomain], 10) << "stored while typed";
    // The refusal left the dialog usable: once the domain is corrected, the same window accepts.
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Block()[ptpclock::kPriority1], 100);
}

TEST(PtpConfigurationDialog, AnUnknownStepModeShowsNoModeAndStaysUntilOneIsChosen)
{
    auto device = Device(0, false);
    // 0 matches neither "One Step", which is stored as 1, nor "Two Step", so the list has nothing
    // to select.
    device->PtpCfg[ptpclock::kStepMode] = 0;
    {
        CTrhmPtpCfgDlg untouched(nullptr, *device);
        uitest::UserDriver user(untouched);
        EXPECT_EQ(user.Control<QComboBox>(CTrhmPtpCfgDlg::IDC_SYNC_MODE)->currentIndex(), -1);
        user.Ok();
        EXPECT_EQ(untouched.result(), QDialog::Accepted) << "the device's step mode is nobody's entry";
        // With no selection the list has no mode to give, so OK must leave the byte alone and not
        // write something derived from index -1.
        EXPECT_EQ(untouched.Block()[ptpclock::kStepMode], 0);
    }
    CTrhmPtpCfgDlg dlg(nullptr, *device);
    uitest::UserDriver user(dlg);
    user.ChooseComboText(CTrhmPtpCfgDlg::IDC_SYNC_MODE, QStringLiteral("One Step"));
    user.Ok();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Block()[ptpclock::kStepMode], 1);
}

// The launcher's entry point: sub-dialogs' OKs reach the working copy only through the
// dialog's own OK; Cancel drops them.
TEST(PtpConfigurationDialog, CancelDiscardsWhatTheSubDialogsReturnedAndOkHandsEverythingBack)
{
    for (bool accept : {false, true}) {
        auto device = Device(0, false);
        // These are copies, not references, since an accepted launch changes the device in place
        // and there would be nothing left to compare with.
        const PtpBlock blockBefore = device->PtpCfg;
        const PtpUnicastTables tablesBefore = device->PtpUnicast;
        const IgmpRecord igmpBefore = device->IgmpCfg;
        uitest::ModalScript script;
        // The launcher does not return until its dialog closes, so what happens inside must be
        // queued beforehand. Each inner step is queued just before the click that opens its
        // dialog.
        script.Then([&](QDialog& d) {
            // The cast to a reference throws if a different dialog opened, so a wrong window does
            // not go unnoticed.
            auto& dlg = dynamic_cast<CTrhmPtpCfgDlg&>(d);
            script.Then([](QDialog& p) {
                auto& profiles = dynamic_cast<CTrhmPtpProfilesDlg&>(p);
                uitest::Choose(*C<QComboBox>(profiles, CTrhmPtpProfilesDlg::IDC_SELECT_PROFILE), QStringLiteral("SMPTE 2059-2"));
                return uitest::ModalScript::Accept(p);
            });
            C<QPushButton>(dlg, CTrhmPtpCfgDlg::IDC_PROFILES)->click();
            // The profile dialog has been accepted by the time click() returns, and its block is
            // already in the main dialog. The field shows the new domain although the main dialog
            // has not been confirmed.
            EXPECT_EQ(Text(dlg, CTrhmPtpCfgDlg::IDC_DOMAIN), QStringLiteral("127")) << "refilled from the profile";
            script.Then([](QDialog& u) {
                auto& unicast = dynamic_cast<CTrhmPtpUnicastDlg&>(u);
                // Pages count from 1 and the tables from 0, so page 3 edits PtpUnicast[2], the one
                // checked at the end.
                uitest::TypeInto(*unicast.Page(3), CTrhmPtpUnicastTabDlg::IDC_NAME, QStringLiteral("masters"));
                return uitest::ModalScript::Accept(u);
            });
            C<QPushButton>(dlg, CTrhmPtpCfgDlg::IDC_UNICAST)->click();
            return accept ? uitest::ModalScript::Accept(d) : uitest::ModalScript::Reject(d);
        });
        const int result = OpenTrhmPtpCfg(clockconfig::LaunchContext{nullptr, *device, nullptr});
        if (!accept) {
            // Both sub-dialogs were accepted, so this branch shows that their results went to the
            // main dialog's copies and not straight to the device.
            EXPECT_EQ(result, uikit::IDCANCEL);
            EXPECT_EQ(device->PtpCfg, blockBefore);
            EXPECT_EQ(device->PtpUnicast, tablesBefore);
            continue;
        }
        EXPECT_EQ(result, uikit::IDOK);
        EXPECT_EQ(device->PtpCfg[ptpclock::kProfile], kPtpSmpte2059);
        EXPECT_EQ(device->PtpCfg[ptpclock::kDomain], 127);
        // Naming a table gives it its number, the index plus one. Table 1 got no name and must
        // come back byte for byte.
        EXPECT_EQ(device->PtpUnicast[2][ptpunicast::kNumber], 3);
        EXPECT_EQ(device->PtpUnicast[0], tablesBefore[0]);
        EXPECT_EQ(device->IgmpCfg, igmpBefore);
    }
}

TEST(PtpPortDialog, ThreePagesAndTheTelecomPriorityOnlyUnderItsProfile)
{
    auto device = Device(0, false);
    device->PtpCfg[PtpPortOffset(1) + ptpport::kTelecomLocalPriority] = 5;
    // The largest 32-bit value; a signed conversion on the way to the field would show -1.
    corva::setLe32(device->PtpCfg, PtpPortOffset(2) + ptpport::kRequestDuration, 4294967295u);
    CTrhmPtpPortDlg dlg(nullptr, device->PtpCfg);
    dlg.EnsureInit();
    ASSERT_EQ(dlg.Tabs()->GetItemCount(), 3);
    EXPECT_EQ(dlg.Tabs()->TabBar()->tabText(2), QStringLiteral("Interface 3"));
    const QWidget& page1 = *dlg.Page(1);
    auto* telecom = C<QLineEdit>(page1, CTrhmPtpPortTabDlg::IDC_TELECOM_LOCAL_PRIORITY);
    EXPECT_FALSE(telecom->isEnabled());
    // A disabled field still shows what the device holds, so 5 is visible although profile 0 does
    // not use it.
    EXPECT_EQ(telecom->text(), QStringLiteral("5"));
    EXPECT_FALSE(C<QLineEdit>(page1, CTrhmPtpPortTabDlg::IDC_POWER_GRANDMASTER_ID)->isEnabled());
    EXPECT_TRUE(C<QLineEdit>(page1, CTrhmPtpPortTabDlg::IDC_SYNC_INTERVAL)->isEnabled());
    EXPECT_EQ(Text(*dlg.Page(2), CTrhmPtpPortTabDlg::IDC_REQUEST_DURATION), QStringLiteral("4294967295"));
    EXPECT_EQ(C<QComboBox>(page1, CTrhmPtpPortTabDlg::IDC_TRANSPORT)->currentText(), QStringLiteral("IPv4/Multicast"));

    // The device's 5 under profile 0 does not make OK impossible.
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Block()[PtpPortOffset(1) + ptpport::kTelecomLocalPriority], 5);
    // Comparing the whole block shows that reading every page back into bytes gives the same
    // bytes, for disabled fields as well.
    EXPECT_EQ(dlg.Block(), device->PtpCfg) << "an unchanged page changes nothing";

    // Same page and same field, but under profile 8, where the telecom priority may be edited.
    auto telecomDevice = Device(8, false);
    CTrhmPtpPortDlg telecomDlg(nullptr, telecomDevice->PtpCfg);
    telecomDlg.EnsureInit();
    EXPECT_TRUE(C<QLineEdit>(*telecomDlg.Page(2), CTrhmPtpPortTabDlg::IDC_TELECOM_LOCAL_PRIORITY)->isEnabled());
}

// Each page's two columns: the fields after their labels start at one left edge.
TEST(PtpPortDialog, EachColumnsFieldsStartAtOneLeftEdge)
{
    auto device = Device(0, false);
    CTrhmPtpPortDlg dlg(nullptr, device->PtpCfg);
    uitest::UserDriver user(dlg);
    for (int port = 1; port <= 3; ++port) {
        QTabBar* bar = dlg.Tabs()->TabBar();
        // Tab positions count from 0, hence port - 1. The page has to be the current one before
        // its layout can be measured.
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(port - 1).center());
        // Lets the event loop run so that the new page is laid out; measuring straight after the
        // click could see the old positions.
        QTest::qWait(50);
        // Comparing with an empty list, not testing for emptiness, makes a failure print the
        // fields that are out of line.
        EXPECT_EQ(uitest::MisalignedFields(dlg), std::vector<std::string>{}) << "Interface " << port;
        EXPECT_EQ(uitest::LayoutFaults(dlg), std::vector<std::string>{}) << "Interface " << port;
    }
    user.Cancel();
}

TEST(PtpPortDialog, ARefusalOnALaterPageKeepsTheDialogOpenAndTheBlockUnchanged)
{
    auto device = Device(4, false);
    CTrhmPtpPortDlg dlg(nullptr, device->PtpCfg);
    dlg.EnsureInit();
    // A valid change on an earlier page. It gives the final comparison something to find if the
    // pages were stored one by one before all had been checked.
    uitest::TypeInto(*dlg.Page(1), CTrhmPtpPortTabDlg::IDC_SYNC_INTERVAL, QStringLiteral("-3"));
    // Choose can fail with a fatal assertion, which ends just the helper. The wrapper ends this
    // test too, so it does not go on with the wrong transport selected.
    ASSERT_NO_FATAL_FAILURE(
        uitest::Choose(*C<QComboBox>(*dlg.Page(3), CTrhmPtpPortTabDlg::IDC_TRANSPORT), QStringLiteral("Layer 2 (802.3)")));
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    dlg.accept();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Error: PTP Port 3 Transport must be: IPv4/Multicast"));
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("PTP Port Configuration Error"));
    // The accepted -3 from page 1 must be absent as well: one refusal on page 3 drops the edits of
    // all pages.
    EXPECT_EQ(dlg.Block(), device->PtpCfg);
}

TEST(PtpUnicastDialog, ShowsEachTableAndStoresItsEdits)
{
    auto device = Device(0, false);
    // A reference into the device, index 3 being page 4. The dialog works on its own copy, so t
    // still holds the starting values when the end of the test compares against it.
    PtpUnicastTable& t = device->PtpUnicast[3];
    corva::setText(t, ptpunicast::kName, ptpunicast::kNameField, "four");
    // 0xFE is -2 as a signed byte, which is what the field has to show instead of 254.
    t[ptpunicast::kLogQueryInterval] = 0xFE;
    corva::setLe32(t, ptpunicast::kPeerEntry, ptpunicast::kKindIpv4);
    corva::setLe32(t, ptpunicast::kPeerEntry + 4, 0xC0000201);
    corva::setLe32(t, ptpunicast::ServerOffset(2), ptpunicast::kKindLayer2);
    corva::setMac(t, ptpunicast::ServerOffset(2) + 4, corva::MacAddress{0x0a, 0x1b, 0, 0, 0, 0xff});
    CTrhmPtpUnicastDlg dlg(nullptr, device->PtpUnicast);
    dlg.EnsureInit();
    ASSERT_EQ(dlg.Tabs()->GetItemCount(), 8);
    EXPECT_EQ(dlg.Tabs()->TabBar()->tabText(7), QStringLiteral("Table 8"));
    const QWidget& page = *dlg.Page(4);
    EXPECT_EQ(Text(page, CTrhmPtpUnicastTabDlg::IDC_NAME), QStringLiteral("four"));
    EXPECT_EQ(Text(page, CTrhmPtpUnicastTabDlg::IDC_LOG_QUERY_INTERVAL), QStringLiteral("-2"));
    EXPECT_FALSE(C<QLineEdit>(page, CTrhmPtpUnicastTabDlg::IDC_LOG_QUERY_INTERVAL)->isEnabled());
    EXPECT_FALSE(C<QComboBox>(page, CTrhmPtpUnicastTabDlg::IDC_PEER_KIND)->isEnabled());
    EXPECT_EQ(Text(page, CTrhmPtpUnicastTabDlg::IDC_PEER_ADDRESS), QStringLiteral("192.0.2.1"));
    // Server rows use consecutive control ids from row 1, so + 1 is row 2 and matches
    // ServerOffset(2). Mixing up the two ways of counting reads the neighbouring server.
    EXPECT_EQ(Text(page, CTrhmPtpUnicastTabDlg::IDC_SERVER_ADDRESS_1 + 1), QStringLiteral("0A:1B:00:00:00:FF"));
    EXPECT_EQ(C<QComboBox>(page, CTrhmPtpUnicastTabDlg::IDC_SERVER_KIND_1 + 1)->currentText(), QStringLiteral("L2"));
    EXPECT_EQ(C<QComboBox>(page, CTrhmPtpUnicastTabDlg::IDC_SERVER_KIND_1)->currentIndex(), -1);

    // L2 to IPv4 with the address cleared: kind 1, address 0.
    uitest::Choose(*C<QComboBox>(page, CTrhmPtpUnicastTabDlg::IDC_SERVER_KIND_1 + 1), QStringLiteral("IPv4"));
    uitest::TypeInto(*dlg.Page(4), CTrhmPtpUnicastTabDlg::IDC_SERVER_ADDRESS_1 + 1, QString());
    uitest::Choose(*C<QComboBox>(*dlg.Page(6), CTrhmPtpUnicastTabDlg::IDC_SERVER_KIND_1), QStringLiteral("L2"));
    // Five groups where a layer 2 address needs six, so OK must refuse it.
    uitest::TypeInto(*dlg.Page(6), CTrhmPtpUnicastTabDlg::IDC_SERVER_ADDRESS_1, QStringLiteral("1:2:3:4:5"));
    {
        uitest::MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        dlg.accept();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Error: PTP Unicast Table L2 address format issue"));
        // The edits on page 4 were valid, but the refusal on page 6 keeps them out of the tables
        // too.
        EXPECT_EQ(dlg.Tables(), device->PtpUnicast) << "nothing kept from a refused OK";
    }
    uitest::TypeInto(*dlg.Page(6), CTrhmPtpUnicastTabDlg::IDC_SERVER_ADDRESS_1, QStringLiteral("1:2:3:4:5:6"));
    // The name typed again, as it was: the table takes its number (the device held 0).
    uitest::TypeInto(*dlg.Page(4), CTrhmPtpUnicastTabDlg::IDC_NAME, QStringLiteral("four"));
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    const PtpUnicastTable& four = dlg.Tables()[3];
    EXPECT_EQ(four[ptpunicast::kNumber], 4);
    EXPECT_EQ(corva::le32(four, ptpunicast::ServerOffset(2)), 1u);
    // An IPv4 row with an empty address is stored as address 0, so none of the old layer 2 address
    // may remain in these four bytes.
    EXPECT_EQ(corva::le32(four, ptpunicast::ServerOffset(2) + 4), 0u);
    // Single-digit groups are accepted, so "1:2:3:4:5:6" means 01:02:03:04:05:06.
    EXPECT_EQ(corva::mac(dlg.Tables()[5], ptpunicast::ServerOffset(1) + 4), (corva::MacAddress{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(dlg.Tables()[0][ptpunicast::kNumber], 0) << "a table without a name has number 0";
    // The query interval and the peer entry are shown disabled, so the whole stretch up to the
    // first server must come back as it was read.
    for (size_t at = ptpunicast::kLogQueryInterval; at < ptpunicast::kServerFirst; ++at)
        EXPECT_EQ(four[at], t[at]) << "shown only: " << at;
}

// An address typed into a row whose kind list shows no kind is not dropped without a word:
// OK says that a kind must be chosen for it and the window stays; with "IPv4" chosen, OK
// stores it.
TEST(PtpUnicastDialog, AnAddressTypedWithoutAKindIsRefusedUntilOneIsChosen)
{
    auto device = Device(0, false);
    PtpUnicastTable& t = device->PtpUnicast[1];
    corva::setLe32(t, ptpunicast::ServerOffset(3), 0x7E);  // a kind no entry names
    // A real address under the unnamed kind. The row still opens with an empty address field, so
    // the text found there later can only be what was typed.
    corva::setLe32(t, ptpunicast::ServerOffset(3) + 4, 0x01020304);
    CTrhmPtpUnicastDlg dlg(nullptr, device->PtpUnicast);
    uitest::UserDriver user(dlg);
    QTabBar* tabs = dlg.Tabs()->TabBar();
    user.ClickAt(tabs, tabs->tabRect(1).center());  // "Table 2"
    const QWidget* page = dlg.Page(2);
    // Row 3 is two ids after row 1, in both the kind list and the address fields.
    const int kind = CTrhmPtpUnicastTabDlg::IDC_SERVER_KIND_1 + 2;
    const int address = CTrhmPtpUnicastTabDlg::IDC_SERVER_ADDRESS_1 + 2;
    EXPECT_EQ(C<QComboBox>(*page, kind)->currentIndex(), -1);
    EXPECT_TRUE(Text(*page, address).isEmpty());
    user.TypeInto(address, QStringLiteral("192.0.2.77"), page);
    {
        uitest::MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        user.Ok();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text,
                  QStringLiteral("Error: PTP Unicast Table 2 server address 3 has no kind.  Choose IPv4 or L2 for it."));
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("PTP Unicast Table Error"));
    }
    EXPECT_TRUE(user.IsOpen()) << "the window stays with the typed address";
    // The typed text has to survive the refusal, so that the operator needs to add just the kind.
    EXPECT_EQ(Text(*page, address), QStringLiteral("192.0.2.77"));
    EXPECT_EQ(dlg.Tables(), device->PtpUnicast) << "nothing kept from a refused OK";
    user.ChooseComboText(kind, QStringLiteral("IPv4"), page);
    user.Ok();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(corva::le32(dlg.Tables()[1], ptpunicast::ServerOffset(3)), ptpunicast::kKindIpv4);
    // 0x4D is 77, so the four parts C0, 00, 02 and 4D spell the typed 192.0.2.77.
    EXPECT_EQ(corva::le32(dlg.Tables()[1], ptpunicast::ServerOffset(3) + 4), 0xC000024Du);
}

TEST(PtpMiscDialog, ShowsLayerTwoAddressesInWrittenOrderAndStoresThemReversed)
{
    auto device = Device(0, false);
    CTrhmPtpMiscDlg dlg(nullptr, device->PtpCfg);
    dlg.EnsureInit();
    EXPECT_EQ(Text(dlg, CTrhmPtpMiscDlg::IDC_PTP_L2), QStringLiteral("01:1B:19:00:00:00"));
    EXPECT_EQ(Text(dlg, CTrhmPtpMiscDlg::IDC_P2P_IPV4), QStringLiteral("224.0.0.107"));
    EXPECT_EQ(Text(dlg, CTrhmPtpMiscDlg::IDC_STEP_THRESHOLD), QStringLiteral("100000000"));
    EXPECT_EQ(C<QComboBox>(dlg, CTrhmPtpMiscDlg::IDC_VERSION)->currentText(), QStringLiteral("PTP 2.0"));
    uitest::TypeInto(dlg, CTrhmPtpMiscDlg::IDC_PTP_L2, QStringLiteral("01:1B:19:00:00:01"));
    // One below the lowest accepted value of 2. The address typed above is fine, so the box can
    // only be about this field.
    uitest::TypeInto(dlg, CTrhmPtpMiscDlg::IDC_MAX_STEPS_REMOVED, QStringLiteral("1"));
    {
        uitest::MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        dlg.accept();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Error: Maximum Steps Removed is 1, but must be between 2 and 255."));
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("PTP Misc Configuration Error"));
    }
    uitest::TypeInto(dlg, CTrhmPtpMiscDlg::IDC_MAX_STEPS_REMOVED, QStringLiteral("2"));
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    // 01:1B:19:00:00:01 lies reversed in bytes 189 to 194 as 01 00 00 19 1B 01. The typed change
    // was to the last group, which lands in the first byte.
    EXPECT_EQ(dlg.Block()[189], 0x01);
    EXPECT_EQ(dlg.Block()[194], 0x01);
    EXPECT_EQ(dlg.Block()[190], 0x00);
    EXPECT_EQ(dlg.Block()[192], 0x19);
    EXPECT_EQ(dlg.Block()[193], 0x1B);
}

// The device keeps the misc settings' user description and a unicast table's name as
// Latin-1 bytes: a typed character outside that set is refused at OK with a box naming the
// field (a unicast table's page brought forward, its name in focus), the dialog stays,
// nothing is kept; with the character taken out, OK stores the text.
TEST(PtpNewerPlatformTexts, ACharacterOutsideLatin1IsRefusedAtOkWithAWord)
{
    struct Case {
        const char* field;
        const char* title;
        // Opens the dialog, types `text` where the row says, presses OK; whether the dialog
        // took it, and the field's bytes it holds afterwards.
        std::function<std::pair<bool, std::string>(const QString& text)> run;
    };
    // All cases share this one device. Each run edits a dialog's copy, so the refused round leaves
    // nothing behind for the accepted one.
    auto device = Device(0, false);
    const Case cases[] = {
        {"The user description", "PTP Misc Configuration Error",
         [&](const QString& text) {
             CTrhmPtpMiscDlg dlg(nullptr, device->PtpCfg);
             uitest::UserDriver user(dlg);
             user.TypeInto(CTrhmPtpMiscDlg::IDC_DESCRIPTION, text);
             user.Ok();
             const bool taken = !user.IsOpen() && dlg.result() == QDialog::Accepted;
             if (!taken) {
                 // Checked before Cancel, while the refused dialog is still open, as is the focus
                 // on the next line.
                 EXPECT_EQ(dlg.Block(), device->PtpCfg) << "nothing kept from a refused OK";
                 EXPECT_EQ(user.Focus(), user.Control<QLineEdit>(CTrhmPtpMiscDlg::IDC_DESCRIPTION));
                 user.Cancel();
             }
             return std::pair{taken, corva::text(dlg.Block(), ptpclock::kDescription, ptpclock::kDescriptionField)};
         }},
        {"The name of table 5", "PTP Unicast Table Error",
         [&](const QString& text) {
             CTrhmPtpUnicastDlg dlg(nullptr, device->PtpUnicast);
             uitest::UserDriver user(dlg);
             QTabBar* tabs = dlg.Tabs()->TabBar();
             user.ClickAt(tabs, tabs->tabRect(4).center());  // "Table 5"
             user.TypeInto(CTrhmPtpUnicastTabDlg::IDC_NAME, text, dlg.Page(5));
             // Leaving the page first gives the check something to prove: OK has to bring table 5
             // forward by itself. Had the test stayed there, the page would be in front anyway.
             user.ClickAt(tabs, tabs->tabRect(0).center());  // back to "Table 1"
             user.Ok();
             const bool taken = !user.IsOpen() && dlg.result() == QDialog::Accepted;
             if (!taken) {
                 EXPECT_EQ(dlg.Tables(), device->PtpUnicast) << "nothing kept from a refused OK";
                 // The tab position counts from 0, so 4 is the tab "Table 5", whose page is
                 // Page(5).
                 EXPECT_EQ(dlg.Tabs()->GetCurSel(), 4) << "the table's page comes forward";
                 EXPECT_EQ(user.Focus(), user.Control<QLineEdit>(CTrhmPtpUnicastTabDlg::IDC_NAME, dlg.Page(5)));
                 user.Cancel();
             }
             return std::pair{taken, corva::text(dlg.Tables()[4], ptpunicast::kName, ptpunicast::kNameField)};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        {
            uitest::MessageBoxRecorder boxes;
            boxes.Expect(uikit::IDOK);
            // The euro sign has no place in Latin-1, so this text cannot be turned into the
            // device's bytes.
            const auto [taken, bytes] = c.run(QStringLiteral("hall \u20ac2"));
            EXPECT_FALSE(taken) << "OK took a text the device cannot hold";
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_TRUE(boxes.Boxes()[0].text.startsWith(QString::fromLatin1(c.field) +
                                                         QStringLiteral(" holds a character outside the Latin-1")))
                << boxes.Boxes()[0].text.toStdString();
            EXPECT_EQ(boxes.Boxes()[0].title, QString::fromLatin1(c.title));
        }
        // No answer is queued, since this round must finish without a box. The earlier recorder
        // has ended with its block, so the two do not overlap.
        uitest::MessageBoxRecorder none;
        const auto [taken, bytes] = c.run(QStringLiteral("hall \u00e92"));
        EXPECT_TRUE(taken) << "a Latin-1 letter is the device's own";
        EXPECT_TRUE(none.Boxes().empty());
        // The literal is split because a hex escape takes every hex digit that follows; written in
        // one piece, the 2 would become part of the escape.
        EXPECT_EQ(bytes, "hall \xe9" "2");
    }
}

TEST(PtpProfilesDialog, AProfileThatIsNotListedOpensWithNoSelectionAndItsRows)
{
    auto device = Device(0, false);
    // Changed after Device() has reset the block, so the parameters still belong to profile 0
    // while the profile number is one the list does not offer.
    device->PtpCfg[ptpclock::kProfile] = 7;
    // Source ports are stored counting from 0, so the eight ports use 0 to 7 and 9 names none of
    // them.
    device->PtpCfg[ptpclock::kSmpteSourcePort] = 9;
    CTrhmPtpProfilesDlg dlg(nullptr, device->PtpCfg);
    dlg.EnsureInit();
    auto* profile = C<QComboBox>(dlg, CTrhmPtpProfilesDlg::IDC_SELECT_PROFILE);
    EXPECT_EQ(profile->currentIndex(), -1);
    EXPECT_EQ(profile->currentText(), QString());
    EXPECT_EQ(profile->count(), 11);
    EXPECT_EQ(C<QComboBox>(dlg, CTrhmPtpProfilesDlg::IDC_SMPTE_SOURCE)->currentIndex(), -1) << "no port for 9";
    auto* list = C<ReportList>(dlg, CTrhmPtpProfilesDlg::IDC_PARAMETERS);
    ASSERT_EQ(list->GetItemCount(), 19);
    EXPECT_EQ(list->GetItemText(0, 1), QStringLiteral("0 to 127"));
    EXPECT_EQ(list->GetItemText(18, 1), QStringLiteral("Off, 0 to 255"));
    dlg.accept();
    // Both lists stand at -1, and OK must not write that back: the unlisted 7 and the 9 stay as
    // they were.
    EXPECT_EQ(dlg.Block(), device->PtpCfg) << "opening and OK change nothing";
}

TEST(PtpProfilesDialog, ChoosingAProfileResetsEveryPortAndEnablesItsControls)
{
    auto device = Device(0, false);
    // The description belongs to the user and not to the profile, so it has to come through both
    // resets below.
    corva::setText(device->PtpCfg, ptpclock::kDescription, ptpclock::kDescriptionField, "mine");
    CTrhmPtpProfilesDlg dlg(nullptr, device->PtpCfg);
    dlg.EnsureInit();
    auto* source = C<QComboBox>(dlg, CTrhmPtpProfilesDlg::IDC_SMPTE_SOURCE);
    auto* priority = C<QLineEdit>(dlg, CTrhmPtpProfilesDlg::IDC_TELECOM_LOCAL_PRIORITY);
    EXPECT_FALSE(source->isEnabled());
    ASSERT_NO_FATAL_FAILURE(uitest::Choose(*C<QComboBox>(dlg, CTrhmPtpProfilesDlg::IDC_SELECT_PROFILE),
                                           QStringLiteral("SMPTE 2059-2")));
    EXPECT_TRUE(source->isEnabled());
    EXPECT_FALSE(priority->isEnabled());
    // The reset covers all eight port sections of the block, although the port dialog has pages
    // for just three.
    for (int port = 1; port <= 8; ++port) {
        const size_t at = PtpPortOffset(port);
        EXPECT_EQ(dlg.Block()[at + ptpport::kTransport], 1) << port;
        EXPECT_EQ(dlg.Block()[at + ptpport::kDelayMechanism], 1) << port;
        EXPECT_EQ(corva::le32(dlg.Block(), at + ptpport::kRequestDuration), 0u) << port;
    }
    EXPECT_EQ(C<ReportList>(dlg, CTrhmPtpProfilesDlg::IDC_PARAMETERS)->GetItemText(0, 2), QStringLiteral("127"));
    uitest::Choose(*source, QStringLiteral("Port 3"));
    // "Port 3" is stored as 2, because the stored number counts from 0.
    EXPECT_EQ(dlg.Block()[ptpclock::kSmpteSourcePort], 2);

    ASSERT_NO_FATAL_FAILURE(uitest::Choose(*C<QComboBox>(dlg, CTrhmPtpProfilesDlg::IDC_SELECT_PROFILE),
                                           QStringLiteral("Telecom G.8275.1")));
    EXPECT_TRUE(priority->isEnabled());
    // The field shows the 128 that choosing the profile put into the block, so the controls are
    // refilled after a choice and not merely enabled.
    EXPECT_EQ(priority->text(), QStringLiteral("128"));
    // Just below the lowest accepted value, 1, though it would fit the byte.
    uitest::TypeInto(dlg, CTrhmPtpProfilesDlg::IDC_TELECOM_LOCAL_PRIORITY, QStringLiteral("0"));
    {
        uitest::MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        dlg.accept();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Error: Local Priority is 0, but must be between 1 and 255."));
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("PTP Profile Configuration Error"));
    }
    uitest::TypeInto(dlg, CTrhmPtpProfilesDlg::IDC_TELECOM_LOCAL_PRIORITY, QStringLiteral("7"));
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Block()[ptpclock::kProfile], kPtpTelecomG8275_1);
    EXPECT_EQ(dlg.Block()[ptpclock::kTelecomLocalPriority], 7);
    // The second choice replaced what the first had set: the transport went from 1 under SMPTE to
    // 3 under Telecom.
    EXPECT_EQ(dlg.Block()[PtpPortOffset(2) + ptpport::kTransport], 3);
    EXPECT_EQ(corva::text(dlg.Block(), ptpclock::kDescription, ptpclock::kDescriptionField), "mine");
    EXPECT_EQ(dlg.Block()[PtpPortOffset(1)], 1) << "the port's own on/off stays";
}

TEST(PtpProfilesDialog, ChoosingTheSameProfileAgainStillResetsTheBlock)
{
    auto device = Device(12, false);
    // This threshold and the transport below are moved away from the profile's values of 750000
    // and 3, so that a reset leaves a visible trace.
    corva::setLe32(device->PtpCfg, ptpclock::kOffsetThreshold, 5);
    device->PtpCfg[PtpPortOffset(8) + ptpport::kTransport] = 1;
    CTrhmPtpProfilesDlg dlg(nullptr, device->PtpCfg);
    dlg.EnsureInit();
    auto* profile = C<QComboBox>(dlg, CTrhmPtpProfilesDlg::IDC_SELECT_PROFILE);
    EXPECT_EQ(profile->currentText(), QStringLiteral("Power IEEE C37.238-2011"));
    // The selection does not change here, so a handler tied to a change of index would not run.
    // The dialog has to react to the operator's choice itself.
    ASSERT_NO_FATAL_FAILURE(uitest::Choose(*profile, QStringLiteral("Power IEEE C37.238-2011")));
    EXPECT_EQ(corva::le32(dlg.Block(), ptpclock::kOffsetThreshold), 750000u);
    EXPECT_EQ(dlg.Block()[PtpPortOffset(8) + ptpport::kTransport], 3);
}

TEST(PtpConfigurationDialog, TheLauncherOpensNothingForAFirstPlatformWorkingCopy)
{
    // This working copy is of the other platform's class and has none of the records the dialog
    // edits, so the launcher has to check the type before it builds a window.
    CTzk1000NetAppliance classic(2048);
    uitest::ModalScript script;  // no dialog may open
    // The result is the same as for a cancelled dialog, so a caller need not tell the two cases
    // apart.
    EXPECT_EQ(OpenTrhmPtpCfg(clockconfig::LaunchContext{nullptr, classic, nullptr}), uikit::IDCANCEL);
    EXPECT_EQ(script.DialogsRun(), 0);
}

// The IGMPv3 launcher edits the dialog's copy of the IGMP record; it reaches the caller
// with the dialog's OK.
TEST(PtpConfigurationDialog, TheIgmpv3LauncherEditsTheRecordCopy)
{
    auto device = Device(0, false);
    // The shared filler is cleared so that the expected record can be written out with just the
    // bytes that matter.
    device->IgmpCfg.fill(0);
    device->IgmpCfg[0] = 3;
    CTrhmPtpCfgDlg dlg(nullptr, *device);
    uitest::UserDriver user(dlg);
    uitest::ModalScript script;
    // Queued before the click below, because the IGMPv3 window runs to its end inside that click.
    script.Then(uitest::Driven([](uitest::UserDriver& igmp) {
        EXPECT_NE(dynamic_cast<CIgmpV3CfgDlg*>(&igmp.Window()), nullptr);
        igmp.TypeInto(CIgmpV3CfgDlg::kExcludedIds[1], QStringLiteral("10.1.2.3"));
        igmp.Ok();
    }));
    user.Click(CTrhmPtpCfgDlg::IDC_IGMPV3);
    user.Ok();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    IgmpRecord expected{};
    expected[0] = 3;
    expected[33] = 3;
    expected[34] = 2;
    expected[35] = 1;
    expected[36] = 10;
    EXPECT_EQ(dlg.Igmp(), expected);
    // The dialog's OK alone does not change the device. OpenTrhmPtpCfg copies the records back,
    // and this test builds the dialog without it.
    EXPECT_EQ(device->IgmpCfg[33], 0) << "the working copy waits for the launcher's copy-back";
}
