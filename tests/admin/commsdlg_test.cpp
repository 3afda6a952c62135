// "Communications Control" and its dialogs offscreen, on device objects outside any
// network, as the operator meets them from the root dialog: which launchers show, what
// each dialog writes into the working copy on OK and on Cancel, and the boxes of refused
// entries.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "corvalink/bytefields.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "gui_app.h"
#include "not_cut.h"
#include "trawlmark/admin/commsctrl.h"
#include "trawlmark/admin/misccontroldlg.h"
#include "trawlmark/admin/snmpcontroldlg.h"
#include "trawlmark/admin/telnetcontroldlg.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/admin/syslogcfg.h"
#include "trawlmark/admin/syslogdlg.h"
#include "type_into.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using namespace clockconfig;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;

// Exercises the communications dialogs on device objects alone: a test builds a device with Clock,
// gives it to a dialog as the working copy, works the controls and compares the raw record bytes
// afterwards. Firmware and device class passed to Clock decide which controls appear. Short tests
// call EnsureInit and answer through ModalScript::Accept, while typed entry goes through a
// UserDriver, whose dialog stays open after a refusal and can be corrected or cancelled. For
// dialogs opened by a launcher, the answering step must be queued in a ModalScript before the
// click. A MessageBoxRecorder must likewise be told to expect a box before the action that raises
// it.
template <class Device = CTzk1000NetAppliance>
std::shared_ptr<Device> Clock(uint32_t family, std::array<uint8_t, 3> firmware)
{
    auto device = std::make_shared<Device>(family);
    device->FirmwareVersion = firmware;
    device->AnnounceFlagsByte = 0x01;  // a K60: SNMP is offered
    device->DeviceName = "clock";
    return device;
}

// The control is used without a check, so the id must belong to a line edit of this dialog. Status
// displays such as IDC_AGENT_STATUS are line edits too and can be read this way.
QString Text(const QDialog& d, int id)
{
    return uikit::FindControl<QLineEdit>(&d, id)->text();
}

// Asks isHidden rather than isVisible because several tests never show the dialog: a child of an
// unshown window is not visible in Qt, even when nothing has hidden it.
bool Shown(const QDialog& d, int id)
{
    return !uikit::FindControl<QWidget>(&d, id)->isHidden();
}

TEST(TelnetControl, PortOutsideTheRangeKeepsTheDialogOpenAndChangesNothing)
{
    auto working = Clock(2063, {4, 3, 1});
    // Byte 5 of CFG_0 is the telnet switch and bytes 6 and 7 hold the port, low byte first. Port 0
    // lies outside 1 to 65535, so switching telnet on without typing a port is enough to provoke
    // the refusal.
    working->Cfg0[5] = 0;
    corva::setLe16(working->Cfg0, 6, 0);
    const auto before = working->Cfg0;
    CTzk1000AllowTelnetControlDlg dlg(nullptr, *working);
    dlg.EnsureInit();
    auto* port = dlg.Control<QLineEdit>(CTzk1000AllowTelnetControlDlg::IDC_TELNET_PORT);
    EXPECT_FALSE(port->isEnabled()) << "telnet off: the port is greyed";
    EXPECT_TRUE(port->isReadOnly());
    EXPECT_EQ(port->text(), QStringLiteral("0"));
    // The box starts unticked because byte 5 is 0, so a single click switches telnet on. That also
    // frees the port field, which still shows 0.
    dlg.Control<QCheckBox>(CTzk1000AllowTelnetControlDlg::IDC_ALLOW_TELNET)->click();
    EXPECT_TRUE(port->isEnabled());

    MessageBoxRecorder boxes;
    boxes.Expect();
    // Accept returns IDCANCEL when OK did not close the dialog. The return value does not say why,
    // so the recorded box is checked as well.
    EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDCANCEL) << "stays open";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Invalid Entry"));
    EXPECT_EQ(boxes.Boxes()[0].text,
              QStringLiteral("Invalid port number.  Valid range is 1 - 65535.  Please enter a new value."));
    // Comparing the whole record also covers the switch: it is ticked on screen by now, yet byte 5
    // must still be 0, so a bad port must not leave half of the change behind.
    EXPECT_EQ(working->Cfg0, before);
}

TEST(TelnetControl, OkWritesTheSwitchAndThePortAndNothingElse)
{
    auto working = Clock(2063, {4, 3, 1});
    // Fills the record with varied values so that a stray write shows up: byte 0 becomes 3, byte 1
    // becomes 10, and byte 37 wraps from 262 to 6. The switch and the port are set afterwards
    // because the pattern would overwrite them.
    for (size_t i = 0; i < working->Cfg0.size(); ++i)
        working->Cfg0[i] = static_cast<uint8_t>(i * 7 + 3);
    working->Cfg0[5] = 0;
    // 2323 is 0x0913, stored as 0x13 in byte 6 and 0x09 in byte 7.
    corva::setLe16(working->Cfg0, 6, 2323);
    const auto before = working->Cfg0;
    CTzk1000AllowTelnetControlDlg dlg(nullptr, *working);
    dlg.EnsureInit();
    EXPECT_EQ(Text(dlg, CTzk1000AllowTelnetControlDlg::IDC_TELNET_PORT), QStringLiteral("2323"));
    dlg.Control<QCheckBox>(CTzk1000AllowTelnetControlDlg::IDC_ALLOW_TELNET)->click();
    ASSERT_EQ(ModalScript::Accept(dlg), uikit::IDOK);
    // Only byte 5 is exempt. OK may write the port again, but as it was not edited, bytes 6 and 7
    // must come out the same.
    for (size_t i = 0; i < before.size(); ++i) {
        if (i != 5) {
            EXPECT_EQ(working->Cfg0[i], before[i]) << "CFG_0 byte " << i;
        }
    }
    EXPECT_EQ(working->Cfg0[5], 1);
    EXPECT_EQ(corva::le16(working->Cfg0, 6), 2323);
}

// Started from the root dialog: "ENABLE", then Cancel, leaves the working copy as it was
// and the root dialog finds nothing changed; "ENABLE", then OK, gives the start order.
TEST(SnmpControl, EnableThenCancelChangesNothingAndEnableThenOkOrdersTheStart)
{
    auto live = Clock(2063, {5, 11, 50});
    // No reply will arrive from a network here to set this event, so the test sets it by hand,
    // before the configuration is copied and the root dialog is built.
    live->ReplyEvents[CTzk1000NetAppliance::kKeySnmp].Set();
    auto working = Clock(2063, {5, 11, 50});
    // Gives both objects the same configuration, so the root dialog's change mask is 0 until a
    // dialog writes into the working copy.
    ASSERT_TRUE(working->CopyConfiguration(*live));
    CTzk1000Dlg root(nullptr, *working, live);
    root.EnsureInit();
    auto* launcher = root.Control<QPushButton>(CTzk1000Dlg::IDC_COMMUNICATIONS_CONTROL);
    EXPECT_FALSE(launcher->isHidden());

    // Cancel has to come first. The OK round leaves the start order in the working copy, after
    // which neither the STOPPED status nor the empty change mask expected at the start of a round
    // would hold.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        ModalScript script;
        script.Then([&](QDialog& misc) {
            EXPECT_NE(dynamic_cast<CTzk1000MiscControlDlg*>(&misc), nullptr);
            // The step for the inner dialog is queued from within the outer one, just before the
            // click that opens it. That click returns once the SNMP dialog has been answered, and
            // only then is the outer dialog accepted.
            script.Then([ok](QDialog& snmp) {
                EXPECT_NE(dynamic_cast<CSNMPControlDlg*>(&snmp), nullptr);
                EXPECT_EQ(Text(snmp, CSNMPControlDlg::IDC_AGENT_STATUS), QStringLiteral("STOPPED"));
                auto* enable = uikit::FindControl<QPushButton>(&snmp, CSNMPControlDlg::IDC_ENABLE);
                auto* disable = uikit::FindControl<QPushButton>(&snmp, CSNMPControlDlg::IDC_DISABLE);
                EXPECT_TRUE(enable->isEnabled());
                EXPECT_FALSE(disable->isEnabled());
                enable->click();
                // ENABLE alters only what the dialog shows: the status turns to PENDING and the
                // two buttons swap. The byte in the working copy waits for OK, which is what the
                // Cancel round proves.
                EXPECT_EQ(Text(snmp, CSNMPControlDlg::IDC_AGENT_STATUS), QStringLiteral("PENDING"));
                EXPECT_FALSE(enable->isEnabled());
                EXPECT_TRUE(disable->isEnabled());
                return ok ? ModalScript::Accept(snmp) : ModalScript::Reject(snmp);
            });
            uikit::FindControl<QPushButton>(&misc, CTzk1000MiscControlDlg::IDC_SNMP_CONTROL)->click();
            // The outer dialog is accepted in both rounds, so any difference in the result comes
            // from the answer given to the SNMP dialog.
            return ModalScript::Accept(misc);
        });
        EXPECT_EQ(root.fnIsConfigurationChanged(), 0u);
        launcher->click();
        EXPECT_EQ(working->Snmp[0], ok ? 1 : 0);
        // The mask must equal CHANGE_SNMP exactly, so a change reported for another section would
        // fail the test too.
        EXPECT_EQ(root.fnIsConfigurationChanged(), ok ? ConfigChangeMask{CHANGE_SNMP} : ConfigChangeMask{0});
    }
}

TEST(SnmpControl, EmptyCommunityIsShownAsNotSetAndStaysEmpty)
{
    auto working = Clock(2063, {5, 11, 50});
    corva::setText(working->Snmp, kSnmpContactAt, kSnmpTextField, "noc");
    // The meaning of this byte depends on the firmware. Here 0 appears as a ticked V1 and V2
    // access box, whereas on 4.3.1 the byte takes the number typed as the current community.
    working->Snmp[kSnmpAccessAt] = 0;
    const auto before = working->Snmp;
    CSNMPControlDlg dlg(nullptr, *working);
    dlg.EnsureInit();
    EXPECT_EQ(Text(dlg, CSNMPControlDlg::IDC_COMMUNITY), QStringLiteral("(not set)"));
    EXPECT_EQ(Text(dlg, CSNMPControlDlg::IDC_CONTACT), QStringLiteral("noc"));
    EXPECT_TRUE(Shown(dlg, CSNMPControlDlg::IDC_V1V2_ACCESS));
    EXPECT_TRUE(dlg.Control<QCheckBox>(CSNMPControlDlg::IDC_V1V2_ACCESS)->isChecked());
    EXPECT_FALSE(Shown(dlg, CSNMPControlDlg::IDC_CURRENT_COMMUNITY));
    EXPECT_FALSE(Shown(dlg, CSNMPControlDlg::IDC_ENCRYPTION_LIST)) << "byte 78 is 0";
    ASSERT_EQ(ModalScript::Accept(dlg), uikit::IDOK);
    // The words "(not set)" are for display only. Had OK stored them as the community, the record
    // would differ from the snapshot.
    EXPECT_EQ(working->Snmp, before);
}

// The access switch reads as the device's manual names it, "&" included, uncut.
TEST(SnmpControl, AccessSwitchShowsItsAmpersand)
{
    auto working = Clock(2063, {5, 11, 50});
    CSNMPControlDlg dlg(nullptr, *working);
    uitest::UserDriver user(dlg);
    auto* access = user.Control<QCheckBox>(CSNMPControlDlg::IDC_V1V2_ACCESS);
    EXPECT_EQ(uitest::ShownText(access), QStringLiteral("Enable V1 & V2 Access"));
    // In the text of a Qt button a single ampersand marks a shortcut letter and is not drawn,
    // while a doubled one is drawn as a plain ampersand. An empty shortcut confirms that it was
    // not taken as a marker.
    EXPECT_TRUE(access->shortcut().isEmpty()) << "no letter of it is a shortcut";
    // A check box given less room than its size hint can have its label clipped, so this covers
    // the uncut part.
    EXPECT_TRUE(uitest::GetsItsSizeHint(access));
    uitest::SaveShot(dlg, "snmp_control");
    user.Cancel();
}

// Firmware 4.x: the current community 2 needs a community string; the refusal stores
// nothing, not even the fields before it.
TEST(SnmpControl, CommunityTwoWithoutACommunityIsRefusedOnFirmwareFour)
{
    auto working = Clock(2063, {4, 3, 1});
    // The stored texts differ from the ones entered below, so each later comparison tells whether
    // the old or the new value is in the record.
    corva::setText(working->Snmp, kSnmpCommunityAt, kSnmpTextField, "own");
    corva::setText(working->Snmp, kSnmpNameAt, kSnmpTextField, "before");
    CSNMPControlDlg dlg(nullptr, *working);
    uitest::UserDriver user(dlg);
    for (int id : {CSNMPControlDlg::IDC_COMMUNITY_LIST, CSNMPControlDlg::IDC_CURRENT_COMMUNITY,
                   CSNMPControlDlg::IDC_COMMUNITY_2_LABEL, CSNMPControlDlg::IDC_COMMUNITY})
        EXPECT_TRUE(Shown(dlg, id)) << id;
    EXPECT_FALSE(Shown(dlg, CSNMPControlDlg::IDC_V1V2_ACCESS));
    EXPECT_FALSE(Shown(dlg, CSNMPControlDlg::IDC_UNSECURED_NOTE));
    user.TypeInto(CSNMPControlDlg::IDC_COMMUNITY, QString());
    // Typing an empty string enters no character, so it is the Delete key that removes "own" from
    // the field.
    user.Key(Qt::Key_Delete);
    user.TypeInto(CSNMPControlDlg::IDC_CURRENT_COMMUNITY, QStringLiteral("2"));
    user.TypeInto(CSNMPControlDlg::IDC_NAME, QStringLiteral("after"));
    MessageBoxRecorder boxes;
    boxes.Expect();
    user.Ok();
    EXPECT_TRUE(dlg.isVisible()) << "refused: the dialog stays open";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Invalid Parameter"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Invalid Current Community: field must have a numeric assignment.  "
                                                    "Please enter a correct value."));
    EXPECT_EQ(corva::text(working->Snmp, kSnmpCommunityAt, kSnmpTextField), "own") << "nothing stored yet";
    EXPECT_EQ(corva::text(working->Snmp, kSnmpNameAt, kSnmpTextField), "before") << "not reached";

    // Only the refused field is corrected. The emptied community and the new name are still in the
    // open dialog, and the second OK stores them together with it; community 1 is accepted without
    // a community string.
    user.TypeInto(CSNMPControlDlg::IDC_CURRENT_COMMUNITY, QStringLiteral("1"));
    user.Ok();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(working->Snmp[kSnmpAccessAt], 1);
    EXPECT_EQ(corva::text(working->Snmp, kSnmpCommunityAt, kSnmpTextField), "");
    EXPECT_EQ(corva::text(working->Snmp, kSnmpNameAt, kSnmpTextField), "after");
}

TEST(SnmpControl, FirmwareFiveShowsTheNoteAndTheStoredEncryption)
{
    auto working = Clock(2063, {5, 0, 0});
    working->Snmp[kSnmpEncryptionAt] = 2;
    // The dialog has no status word for 7, so it shows UNKNOWN and leaves both ENABLE and DISABLE
    // available.
    working->Snmp[kSnmpAgentAt] = 7;
    // A value other than 0 or 1, so that writing either state of an access switch over it would be
    // noticed.
    working->Snmp[kSnmpAccessAt] = 0x41;
    CSNMPControlDlg dlg(nullptr, *working);
    uitest::UserDriver user(dlg);
    EXPECT_TRUE(Shown(dlg, CSNMPControlDlg::IDC_UNSECURED_NOTE));
    EXPECT_FALSE(Shown(dlg, CSNMPControlDlg::IDC_COMMUNITY));
    EXPECT_FALSE(Shown(dlg, CSNMPControlDlg::IDC_V1V2_ACCESS));
    EXPECT_EQ(Text(dlg, CSNMPControlDlg::IDC_AGENT_STATUS), QStringLiteral("UNKNOWN"));
    EXPECT_TRUE(dlg.Control<QPushButton>(CSNMPControlDlg::IDC_ENABLE)->isEnabled());
    EXPECT_TRUE(dlg.Control<QPushButton>(CSNMPControlDlg::IDC_DISABLE)->isEnabled());
    auto* list = dlg.Control<QComboBox>(CSNMPControlDlg::IDC_ENCRYPTION_LIST);
    EXPECT_TRUE(Shown(dlg, CSNMPControlDlg::IDC_ENCRYPTION_LIST));
    EXPECT_EQ(list->currentText(), QStringLiteral("SHA256/AES256"));
    user.ChooseComboRow(list, 0);
    user.Ok();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    // The first row is stored as 1, not 0. With a stored 0 the list is not shown at all, as the
    // empty community test expects.
    EXPECT_EQ(working->Snmp[kSnmpEncryptionAt], 1);
    EXPECT_EQ(working->Snmp[kSnmpAccessAt], 0x41) << "no control shows the access byte here: it stays";
}

TEST(SnmpControl, TrapReceiverOctetAbove255IsRefusedBeforeAnythingIsStored)
{
    auto working = Clock(2063, {5, 11, 50});
    // The first octet sits in the highest byte: 0xC0, 0x00, 0x02, 0x01 reads as 192.0.2.1. The
    // little-endian record therefore holds the octets in reverse order.
    corva::setLe32(working->Snmp, kSnmpTrapAt, 0xC0000201);
    const auto before = working->Snmp;
    CSNMPControlDlg dlg(nullptr, *working);
    uitest::UserDriver user(dlg);
    EXPECT_EQ(Text(dlg, CSNMPControlDlg::IDC_TRAP_1), QStringLiteral("192.0.2.1"));
    // A valid change entered along with the bad address. If OK stored fields as it went instead of
    // checking first, the contact could already be in the record when the address is refused.
    user.TypeInto(CSNMPControlDlg::IDC_CONTACT, QStringLiteral("noc"));
    user.TypeInto(CSNMPControlDlg::IDC_TRAP_3, QStringLiteral("10.0.0.300"));
    MessageBoxRecorder boxes;
    boxes.Expect();
    user.Ok();
    EXPECT_TRUE(dlg.isVisible()) << "refused: the dialog stays open";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(working->Snmp, before);
    user.TypeInto(CSNMPControlDlg::IDC_TRAP_3, QStringLiteral("10.0.0.30"));
    user.Ok();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(corva::le32(working->Snmp, kSnmpTrapAt + 8), 0x0A00001Eu);
    EXPECT_EQ(corva::le32(working->Snmp, kSnmpTrapAt), 0xC0000201u);
}

// The device keeps the texts as Latin-1 bytes: a typed character outside that set is refused
// at OK with a box naming the field, the dialog stays, nothing is stored.
TEST(SnmpControl, ATextCharacterOutsideLatin1IsRefusedWithAWord)
{
    const std::pair<int, const char*> fields[] = {{CSNMPControlDlg::IDC_CONTACT, "The contact"},
                                                  {CSNMPControlDlg::IDC_LOCATION, "The location"},
                                                  {CSNMPControlDlg::IDC_NAME, "The name"}};
    for (const auto& [id, field] : fields) {
        SCOPED_TRACE(field);
        // A new device and dialog for each field, so text left from one refusal cannot cause or
        // hide the next.
        auto working = Clock(2063, {5, 11, 50});
        const auto before = working->Snmp;
        CSNMPControlDlg dlg(nullptr, *working);
        uitest::UserDriver user(dlg);
        // These characters all fit Latin-1, which leaves the euro sign sent next, U+20AC and so
        // above the last Latin-1 code U+00FF, as the only cause of a refusal. Typing also puts the
        // focus in the field that receives it.
        user.TypeInto(id, QStringLiteral("hall "));
        // A key no keyboard code names reaches the edit as its text, as an input method gives it.
        QTest::sendKeyEvent(QTest::Click, user.Focus(), Qt::Key_unknown, QStringLiteral("\u20ac"), Qt::NoModifier);
        MessageBoxRecorder boxes;
        boxes.Expect();
        user.Ok();
        EXPECT_TRUE(dlg.isVisible()) << "refused: the dialog stays open";
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_TRUE(boxes.Boxes()[0].text.startsWith(QString::fromLatin1(field) +
                                                     QStringLiteral(" holds a character outside the Latin-1")))
            << boxes.Boxes()[0].text.toStdString();
        EXPECT_EQ(working->Snmp, before);
        // The refusal left the dialog open, so it is closed here before the next round.
        user.Cancel();
    }
}

TEST(MiscControl, FirstPlatformOffersTelnetAndSnmpButNoSyslog)
{
    auto working = Clock(2063, {4, 3, 1});
    CTzk1000MiscControlDlg dlg(nullptr, *working);
    dlg.EnsureInit();
    auto* telnet = dlg.Control<QPushButton>(CTzk1000MiscControlDlg::IDC_TELNET_CONTROL);
    EXPECT_FALSE(telnet->isHidden());
    EXPECT_TRUE(telnet->isEnabled());
    EXPECT_EQ(telnet->text(), QStringLiteral("Telnet Control"));
    EXPECT_TRUE(dlg.Control<QPushButton>(CTzk1000MiscControlDlg::IDC_SNMP_CONTROL)->isEnabled());
    EXPECT_TRUE(dlg.Control<QPushButton>(CTzk1000MiscControlDlg::IDC_SYSLOG_CONTROL)->isHidden());
}

// The newer platform: no telnet, and the syslog dialog edits a copy that goes back on OK
// only.
TEST(MiscControl, NewerPlatformSyslogCopyGoesBackOnOkOnly)
{
    auto working = Clock<CTarnholmNetAppliance>(2072, {1, 0, 0});
    // Varied bytes again, so damage outside the syslog settings would show. The switch and host
    // are set over the pattern, and the snapshot is taken only after that.
    for (size_t i = 0; i < working->User2Cfg.size(); ++i)
        working->User2Cfg[i] = static_cast<uint8_t>(i * 5 + 1);
    reference::SetSyslogEnabled(working->User2Cfg, true);
    reference::SetSyslogHost(working->User2Cfg, "old.example");
    const auto before = working->User2Cfg;
    CTzk1000MiscControlDlg dlg(nullptr, *working);
    dlg.EnsureInit();
    EXPECT_TRUE(dlg.Control<QPushButton>(CTzk1000MiscControlDlg::IDC_TELNET_CONTROL)->isHidden());
    auto* syslog = dlg.Control<QPushButton>(CTzk1000MiscControlDlg::IDC_SYSLOG_CONTROL);
    EXPECT_FALSE(syslog->isHidden());
    EXPECT_TRUE(syslog->isEnabled());

    ModalScript script;
    // This step serves the first opening only; another is queued before the second click. Both
    // type the same host, so the answer, Cancel or OK, is the only difference between the two
    // rounds.
    script.Then([](QDialog& d) {
        uitest::TypeInto(d, CTrhmSyslogDlg::IDC_SERVER_HOST, QStringLiteral("log.example"));
        return ModalScript::Reject(d);
    });
    syslog->click();
    EXPECT_EQ(working->User2Cfg, before);
    script.Then([](QDialog& d) {
        uitest::TypeInto(d, CTrhmSyslogDlg::IDC_SERVER_HOST, QStringLiteral("log.example"));
        return ModalScript::Accept(d);
    });
    syslog->click();
    EXPECT_EQ(reference::SyslogHost(working->User2Cfg), "log.example");
    for (size_t i = 0; i < before.size(); ++i) {
        // Bytes 4 to 257 are left out because storing the new host may change them. Up to byte 3
        // and from byte 258 on, the record must match the snapshot.
        if (i < 4 || i > 257) {
            EXPECT_EQ(working->User2Cfg[i], before[i]) << "byte " << i;
        }
    }
}

// The device keeps the syslog host as Latin-1 bytes: a typed character outside that set is
// refused at OK with a box naming the field, the dialog stays and the device's copy keeps
// its host.
TEST(MiscControl, SyslogHostCharacterOutsideLatin1IsRefusedWithAWord)
{
    auto working = Clock<CTarnholmNetAppliance>(2072, {1, 0, 0});
    reference::SetSyslogEnabled(working->User2Cfg, true);
    reference::SetSyslogHost(working->User2Cfg, "old.example");
    const auto before = working->User2Cfg;
    CTzk1000MiscControlDlg dlg(nullptr, *working);
    dlg.EnsureInit();
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    // The launcher creates the syslog dialog, which is closed again by the time the click below
    // returns, so whether OK was refused has to be noted while the step runs.
    bool refused = false;
    ModalScript script;
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        user.TypeInto(CTrhmSyslogDlg::IDC_SERVER_HOST, QStringLiteral("log"));
        // A key no keyboard code names reaches the edit as its text, as an input method gives it.
        QTest::sendKeyEvent(QTest::Click, user.Focus(), Qt::Key_unknown, QStringLiteral("\u20ac"), Qt::NoModifier);
        user.Ok();
        refused = user.IsOpen();
        // A refused dialog must be cancelled here or the launcher's click would not return. If OK
        // was taken, the dialog is already closed and there is nothing to cancel.
        if (refused)
            user.Cancel();
    }));
    dlg.Control<QPushButton>(CTzk1000MiscControlDlg::IDC_SYSLOG_CONTROL)->click();
    EXPECT_TRUE(refused) << "OK took a host the device cannot hold";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].text.startsWith(QStringLiteral("The server host holds a character outside the Latin-1")))
        << boxes.Boxes()[0].text.toStdString();
    EXPECT_EQ(working->User2Cfg, before) << "nothing written";
}

}  // namespace
