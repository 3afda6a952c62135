// The NTP client, server and authentication dialogs offscreen on a master clock's working
// copy, driven by control id as a user drives them: the refill after a mode click, the
// first refusal shown while the dialog stays open, what OK brings into the working copy
// and what Cancel leaves alone (also what a child dialog had returned), the
// authentication buttons' device gates, and the keys of a short-key device opening as
// they are stored.
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "case_name.h"
#include "corvalink/bytefields.h"
#include "corvalink/tzk1000.h"
#include "gui_app.h"
#include "layout_check.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/ntpclassic/ntpauthdlg.h"
#include "trawlmark/ntpclassic/ntpclientdlg.h"
#include "trawlmark/ntpclassic/ntpserverdlg.h"
#include "trawlmark/shell/controls/ipaddressedit.h"
#include "type_into.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using namespace clockconfig;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using uitest::ControlIn;
using uitest::TypeInto;

// A clock whose NTP areas hold sensible values: client enabled in query mode with two
// server names, server enabled on port 123.
std::unique_ptr<CTzk1000NetAppliance> Clock(uint32_t family = 2048, std::array<uint8_t, 3> firmware = {4, 4, 4})
{
    // The key and authentication records are left as the constructor makes them, and so are the
    // multicast switch, the offsets and the time scale. Several tests count on those being off or
    // zero. The default firmware 4.4.4 stores keys in the long form; 4.3.0 selects the short one.
    auto d = std::make_unique<CTzk1000NetAppliance>(family);
    d->FirmwareVersion = firmware;
    auto& c = d->Cfg0;
    c[kClientEnabled] = 1;
    c[kClientQueryMode] = 1;
    corva::setText(c, kClientPrimaryName, kClientNameField, "stored.primary");
    corva::setText(c, kClientSecondaryName, kClientNameField, "stored.secondary");
    corva::setLe16(c, kClientPort, 123);
    corva::setLe16(c, kClientQueryInterval, 64);
    corva::setLe16(c, kClientQueryTimeout, 5);
    corva::setLe16(c, kClientRetryInterval, 10);
    corva::setLe16(c, kClientTimeoutsBeforeSwitch, 3);
    c[kServerEnabled] = 1;
    corva::setLe16(c, kServerPort, 123);
    corva::setText(c, kServerReferenceId, 4, "GPS");
    c[kServerHighStratum] = 1;
    c[kServerLowStratum] = 2;
    corva::setLe32(c, kServerMulticastAddress, 0xE0000101);
    corva::setLe16(c, kServerPeriod, 64);
    // The flag is inverted against its check box: 1 here means the alarm flag box opens unticked.
    c[kServerNoAlarmFlag] = 1;
    return d;
}

// Keys typed into an editable combo box's text, over what it held.
void TypeIntoCombo(QDialog& d, int id, const QString& text)
{
    // A combo box that is not editable has no line edit. The assertion then leaves this helper
    // alone, not the calling test, which runs on with nothing typed.
    QLineEdit* edit = ControlIn<QComboBox>(d, id)->lineEdit();
    ASSERT_NE(edit, nullptr) << "combo " << id << " takes no typing";
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Returns a copy, so a snapshot taken before a dialog opens is not changed by what the dialog
// writes later.
std::array<uint8_t, CTzk1000NetAppliance::kCfg0Size> Cfg0Of(const CTzk1000NetAppliance& d) { return d.Cfg0; }

TEST(NtpClientDialog, ModeClickRefillsTypedTextFromTheStoredValues)
{
    // Steps given to the script run on the dialogs that open later, so they are queued before the
    // call that opens one. That call returns only once its dialog has closed.
    auto working = Clock();
    const auto before = Cfg0Of(*working);
    ModalScript script;
    script.Then([&](QDialog& d) {
        EXPECT_NE(dynamic_cast<CTzk1000NtpClientDlg*>(&d), nullptr);
        EXPECT_EQ(ControlIn<QLineEdit>(d, CTzk1000NtpClientDlg::IDC_PRIMARY_NAME)->text(), QStringLiteral("stored.primary"));
        EXPECT_TRUE(ControlIn<QRadioButton>(d, CTzk1000NtpClientDlg::IDC_QUERY)->isChecked());
        TypeInto(d, CTzk1000NtpClientDlg::IDC_PRIMARY_NAME, QStringLiteral("typed.primary"));
        ControlIn<QRadioButton>(d, CTzk1000NtpClientDlg::IDC_BROADCAST)->click();
        // The click on another mode reloads the fields from the stored record, so the typed name
        // is gone, while the mode just chosen must stay chosen.
        EXPECT_EQ(ControlIn<QLineEdit>(d, CTzk1000NtpClientDlg::IDC_PRIMARY_NAME)->text(), QStringLiteral("stored.primary"));
        EXPECT_FALSE(ControlIn<QRadioButton>(d, CTzk1000NtpClientDlg::IDC_QUERY)->isChecked());
        EXPECT_TRUE(ControlIn<QRadioButton>(d, CTzk1000NtpClientDlg::IDC_BROADCAST)->isChecked());
        // The DHCP-provided server: the names cannot be edited.
        ControlIn<QCheckBox>(d, CTzk1000NtpClientDlg::IDC_USE_DHCP_SERVER)->click();
        EXPECT_FALSE(ControlIn<QLineEdit>(d, CTzk1000NtpClientDlg::IDC_PRIMARY_NAME)->isEnabled());
        // Off: everything but the enable box is off.
        ControlIn<QCheckBox>(d, CTzk1000NtpClientDlg::IDC_ENABLE)->click();
        for (int id : {CTzk1000NtpClientDlg::IDC_AUTHENTICATION, CTzk1000NtpClientDlg::IDC_ADVANCED,
                       CTzk1000NtpClientDlg::IDC_QUERY, CTzk1000NtpClientDlg::IDC_OFFSET})
            EXPECT_FALSE(ControlIn(d, id)->isEnabled()) << id;
        return ModalScript::Reject(d);
    });
    EXPECT_EQ(OpenNtpClient({nullptr, *working}), uikit::IDCANCEL);
    EXPECT_EQ(Cfg0Of(*working), before) << "Cancel copies nothing back";
}

TEST(NtpClientDialog, RefusalKeepsTheDialogOpenAndOkBringsAllThreeRecordsBack)
{
    // One pass through the client dialog and both its children, OK'd throughout. The three records
    // are the settings in CFG_0, the authentication switches and the key table.
    auto working = Clock();
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    ModalScript script;
    script.Then([&](QDialog& d) {
        // One above the upper limit of 999999.
        TypeInto(d, CTzk1000NtpClientDlg::IDC_OFFSET, QStringLiteral("1000000"));
        TypeInto(d, CTzk1000NtpClientDlg::IDC_PRIMARY_NAME, QStringLiteral("ntp.example.net"));
        // Accept reports IDCANCEL while the dialog has not closed with OK. The name typed above
        // must survive the refusal, since only the offset is typed again; the check after the
        // dialog closes looks for it.
        EXPECT_EQ(ModalScript::Accept(d), uikit::IDCANCEL) << "refused: still open";
        TypeInto(d, CTzk1000NtpClientDlg::IDC_OFFSET, QStringLiteral("-250"));

        // Authentication: primary MD5 on key 3, trusted, with its text.
        script.Then([](QDialog& auth) {
            EXPECT_NE(dynamic_cast<CTzk1000NtpAuthClient*>(&auth), nullptr);
            uikit::FindControl<QCheckBox>(&auth, CTzk1000NtpAuthClient::IDC_PRIMARY_MD5)->click();
            TypeInto(auth, CTzk1000NtpAuthClient::IDC_PRIMARY_KEY, QStringLiteral("3"));
            // The rows are counted from 0 and the keys from 1: row 2 is key 3, the number typed
            // into the primary key field above.
            uikit::FindControl<QCheckBox>(&auth, NtpAuthDlgBase::TrustedId(2))->click();
            TypeInto(auth, NtpAuthDlgBase::KeyId(2), QStringLiteral("three-secret"));
            return ModalScript::Accept(auth);
        });
        ControlIn<QPushButton>(d, CTzk1000NtpClientDlg::IDC_AUTHENTICATION)->click();
        // Advanced: the maximum time change.
        script.Then([](QDialog& adv) {
            EXPECT_NE(dynamic_cast<CTzk1000NtpClientAdvanced*>(&adv), nullptr);
            // The stored mode is query, so the query fields are open and the broadcast timeout is
            // not.
            EXPECT_TRUE(uikit::FindControl<QLineEdit>(&adv, CTzk1000NtpClientAdvanced::IDC_QUERY_INTERVAL)->isEnabled());
            EXPECT_FALSE(
                uikit::FindControl<QLineEdit>(&adv, CTzk1000NtpClientAdvanced::IDC_BROADCAST_TIMEOUT)->isEnabled());
            TypeInto(adv, CTzk1000NtpClientAdvanced::IDC_MAX_TIME_CHANGE, QStringLiteral("300"));
            return ModalScript::Accept(adv);
        });
        ControlIn<QPushButton>(d, CTzk1000NtpClientDlg::IDC_ADVANCED)->click();
        // Both children have closed with OK by now, so what they returned must be held by the
        // client dialog until its own OK.
        EXPECT_EQ(working->AuthClient[12], 0) << "nothing reaches the working copy before OK";
        return ModalScript::Accept(d);
    });
    EXPECT_EQ(OpenNtpClient({nullptr, *working}), uikit::IDOK);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Invalid Entry"));
    EXPECT_EQ(boxes.Boxes()[0].text,
              QStringLiteral("Allowable microsecond offset range is: -999999 to 999999.  Please enter a new value."));
    EXPECT_EQ(boxes.Boxes()[0].flags, uikit::MB_OK | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);

    EXPECT_EQ(corva::text(working->Cfg0, kClientPrimaryName, kClientNameField), "ntp.example.net");
    // The offset is a signed value kept in four unsigned bytes: -250 is stored as 0xFFFFFF06,
    // hence the cast.
    EXPECT_EQ(static_cast<int32_t>(corva::le32(working->Cfg0, kClientOffset)), -250);
    EXPECT_EQ(corva::le16(working->Cfg0, kClientMaxTimeChange), 300);
    // Bytes 12 to 14 belong to the primary server: MD5 on, ignore unauthenticated responses, key
    // number. Nobody ticked the second one; it came with the MD5 click.
    EXPECT_EQ(working->AuthClient[12], 1);
    EXPECT_EQ(working->AuthClient[13], 1) << "enabling MD5 also ignores unauthenticated responses";
    EXPECT_EQ(working->AuthClient[14], 3);
    // Key 3 is the third entry, two entry sizes past the first. An entry holds the key number, the
    // trusted byte, then the text.
    const size_t key3 = kAuthKeyEntriesAt + 2 * kLongKeyEntrySize;
    EXPECT_EQ(working->AuthKeys[key3], 3);
    EXPECT_EQ(working->AuthKeys[key3 + 1], 1);
    EXPECT_EQ(corva::text(working->AuthKeys, key3 + 2, kLongKeyTextSize), "three-secret");
}

// Key 3 given a text and trusted, and the primary server's MD5 on it, in the client's keys
// window, then OK there.
void GiveKeyThree(uitest::UserDriver& auth)
{
    // The clicks toggle, so both boxes must be unticked when the window opens; a box already
    // ticked would end up off.
    auth.Click(CTzk1000NtpAuthClient::IDC_PRIMARY_MD5);
    auth.TypeInto(CTzk1000NtpAuthClient::IDC_PRIMARY_KEY, QStringLiteral("3"));
    auth.Click(NtpAuthDlgBase::TrustedId(2));
    auth.TypeInto(NtpAuthDlgBase::KeyId(2), QStringLiteral("three-secret"));
    auth.Ok();
}

// What GiveKeyThree left, as the keys window shows it when it opens again.
void ExpectKeyThreeShown(uitest::UserDriver& auth)
{
    // Row 2 is key 3. The text and the trusted box come from the key table, the other two controls
    // from the authentication switches, so both parts of what the window handed back are checked.
    EXPECT_EQ(auth.Control<QLineEdit>(NtpAuthDlgBase::KeyId(2))->text(), QStringLiteral("three-secret"));
    EXPECT_TRUE(auth.Control<QCheckBox>(NtpAuthDlgBase::TrustedId(2))->isChecked());
    EXPECT_TRUE(auth.Control<QCheckBox>(CTzk1000NtpAuthClient::IDC_PRIMARY_MD5)->isChecked());
    EXPECT_EQ(auth.Control<QLineEdit>(CTzk1000NtpAuthClient::IDC_PRIMARY_KEY)->text(), QStringLiteral("3"));
}

// In the client window: the keys window given key 3 and OK'd, then opened again, showing
// it, and closed by `close` (OK or Cancel).
void GiveKeyThreeAndReopen(ModalScript& script, uitest::UserDriver& client, void (uitest::UserDriver::*close)())
{
    // Each step has to be queued before the click that opens its window, because the click does
    // not return until that window is closed. The second opening is filled from what the first
    // one's OK gave the client window, not from the working copy, which has not been written yet.
    script.Then(uitest::Driven(GiveKeyThree));
    client.Click(CTzk1000NtpClientDlg::IDC_AUTHENTICATION);
    script.Then(uitest::Driven([close](uitest::UserDriver& auth) {
        ExpectKeyThreeShown(auth);
        (auth.*close)();
    }));
    client.Click(CTzk1000NtpClientDlg::IDC_AUTHENTICATION);
}

TEST(NtpClientDialog, CancelDropsWhatTheChildrenReturned)
{
    auto working = Clock();
    // Copies of the records, taken before any window opens, to compare with after the Cancel.
    const auto keys = working->AuthKeys;
    const auto switches = working->AuthClient;
    ModalScript script;
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        // A second run shows what the first one's OK handed back; its Cancel keeps it.
        GiveKeyThreeAndReopen(script, user, &uitest::UserDriver::Cancel);
        // Third opening: the second was cancelled, and that must not have thrown away the keys
        // from the first one's OK.
        script.Then(uitest::Driven([](uitest::UserDriver& auth) {
            ExpectKeyThreeShown(auth);
            auth.Cancel();
        }));
        user.Click(CTzk1000NtpClientDlg::IDC_AUTHENTICATION);
        // This Cancel, unlike the one in the keys window, has to drop everything.
        user.Cancel();
    }));
    EXPECT_EQ(OpenNtpClient({nullptr, *working}), uikit::IDCANCEL);
    EXPECT_EQ(working->AuthKeys, keys) << "the client's Cancel drops the keys its child handed back";
    EXPECT_EQ(working->AuthClient, switches);
}

// A key typed and OK'd in the keys window shows again when it is reopened, and a second OK
// there and the client's OK bring it into the working copy, over records as devices hold
// them: set up, never set up (zeros), random bytes; long and short key forms.
struct KeysAgainCase {
    // `family` and `firmware` together decide the layout of the key record; `fill` decides what
    // lies in it before the dialog opens.
    const char* name;
    uint32_t family;
    std::array<uint8_t, 3> firmware;
    int fill;  // -1: the records as Clock() makes them; 0: zeros; else a seed of random bytes
};

// GoogleTest finds this by argument lookup and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const KeysAgainCase& c, std::ostream* os) { *os << c.name; }

class NtpClientKeysAgain : public ::testing::TestWithParam<KeysAgainCase> {};

TEST_P(NtpClientKeysAgain, KeysOkShowsOnReopeningAndReachesTheWorkingCopy)
{
    const KeysAgainCase& c = GetParam();
    auto working = Clock(c.family, c.firmware);
    if (c.fill >= 0) {
        // The generator is seeded from the row, so a failing row gives the same bytes on the next
        // run. The arithmetic is unsigned and wraps by definition.
        uint32_t x = static_cast<uint32_t>(c.fill) * 2654435761u + 1;
        const auto fill = [&](std::span<uint8_t> record) {
            for (uint8_t& b : record) {
                x = x * 1103515245u + 12345u;
                // The byte is taken from bits 16 to 23, as the low bits of such a generator repeat
                // after a few steps.
                b = c.fill == 0 ? 0 : static_cast<uint8_t>(x >> 16);
            }
        };
        // The state carries over from one call to the next, so the two records do not start with
        // the same bytes.
        fill(working->AuthKeys);
        fill(working->AuthClient);
        // Key 3 stays untrusted and its key number is ours, so the entry's check passes on its
        // own text; the primary side is switched on by the person.
        const size_t key3 = kAuthKeyEntriesAt + 2 * (working->UsesLongAuthKeys() ? kLongKeyEntrySize : kShortKeyEntrySize);
        // GiveKeyThree toggles the trusted box and the primary MD5 box, so both must start off to
        // end up on. Random bytes would leave that to chance. The entry's position depends on the
        // key form, since short entries are smaller.
        working->AuthKeys[key3 + 1] = 0;
        working->AuthClient[12] = 0;
        working->AuthClient[13] = 0;
    }
    MessageBoxRecorder boxes;  // none
    ModalScript script;
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        // The second opening is closed with OK this time, so the keys go through the window twice
        // before the client's OK writes them.
        GiveKeyThreeAndReopen(script, user, &uitest::UserDriver::Ok);
        user.Ok();
    }));
    EXPECT_EQ(OpenNtpClient({nullptr, *working}), uikit::IDOK);
    // The editing table has the same shape for both key forms, so the checks need not know the
    // entry size. Index 2 is key 3.
    const AuthKeyTable table = KeyTableForEditing(*working);
    EXPECT_EQ(KeyText(table, 2), "three-secret");
    EXPECT_TRUE(KeyTrusted(table, 2));
    EXPECT_EQ(working->AuthClient[12], 1);
    EXPECT_EQ(working->AuthClient[14], 3);
}

// The first row keeps the records as Clock makes them and the others overwrite both whole records,
// headers included. Firmware 4.3.0 is the row with the short key form.
const KeysAgainCase kKeysAgain[] = {
    {"LongKeys2048", 2048, {4, 4, 4}, -1},
    {"ZeroRecords2063", 2063, {5, 2, 0}, 0},
    {"RandomRecords2063", 2063, {5, 2, 0}, 7},
    {"ShortKeys2063", 2063, {4, 3, 0}, 11},
    {"ZeroRecords64", 64, {5, 2, 0}, 0},
    {"RandomRecords64", 64, {5, 2, 0}, 3},
};

INSTANTIATE_TEST_SUITE_P(Records, NtpClientKeysAgain, ::testing::ValuesIn(kKeysAgain), testcases::CaseName<KeysAgainCase>);

TEST(NtpClientDialog, AuthenticationNeedsFirmware17UnlessFamily512Or1024)
{
    // The firmware is the same 1.6.0 in both rounds, so only the family makes the difference: 2048
    // gets the message box, 512 gets the dialog.
    for (uint32_t family : {2048u, 512u}) {
        auto working = Clock(family, {1, 6, 0});
        MessageBoxRecorder boxes;
        if (family == 2048)
            boxes.Expect(uikit::IDOK);
        ModalScript script;
        script.Then([&](QDialog& d) {
            // A step for the authentication dialog is queued only where that dialog opens. For
            // 2048 the click ends in the message box and there would be no window to run it on.
            if (family == 512)
                script.Then([](QDialog& auth) {
                    EXPECT_NE(dynamic_cast<CTzk1000NtpAuthClient*>(&auth), nullptr);
                    return ModalScript::Reject(auth);
                });
            ControlIn<QPushButton>(d, CTzk1000NtpClientDlg::IDC_AUTHENTICATION)->click();
            return ModalScript::Reject(d);
        });
        OpenNtpClient({nullptr, *working});
        if (family == 2048) {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Feature Unavailable"));
        }
    }
}

TEST(NtpClientAuthDialog, KeysOfAShortKeyDeviceOpenAsStored)
{
    // Firmware 4.3.0 makes this a short-key device: each entry has a number, a trusted byte and 16
    // text bytes, so 15 characters and a terminator just fill it.
    auto working = Clock(2048, {4, 3, 0});
    const size_t key5 = kAuthKeyEntriesAt + 4 * kShortKeyEntrySize;
    working->AuthKeys[key5] = 5;
    working->AuthKeys[key5 + 1] = 1;
    corva::setText(working->AuthKeys, key5 + 2, kShortKeyTextSize, "fifteen-chars-k");
    // Bytes 15 to 17 are the secondary server's switches, laid out like the primary's at 12 to 14:
    // MD5 on, and key number 5.
    working->AuthClient[15] = 1;
    working->AuthClient[17] = 5;
    // The dialog is built directly, without the client dialog around it, and is not run modally.
    // EnsureInit therefore has to fill the controls before they can be read.
    CTzk1000NtpAuthClient dlg(nullptr, *working, working->AuthClient, KeyTableForEditing(*working));
    dlg.EnsureInit();
    EXPECT_TRUE(uikit::FindControl<QCheckBox>(&dlg, NtpAuthDlgBase::TrustedId(4))->isChecked());
    EXPECT_EQ(uikit::FindControl<QLineEdit>(&dlg, NtpAuthDlgBase::KeyId(4))->text(), QStringLiteral("fifteen-chars-k"));
    EXPECT_EQ(uikit::FindControl<QLineEdit>(&dlg, CTzk1000NtpAuthClient::IDC_SECONDARY_KEY)->text(), QStringLiteral("5"));
    // No key number is stored for the primary server, and the field shows that as empty, not as 0.
    EXPECT_TRUE(uikit::FindControl<QLineEdit>(&dlg, CTzk1000NtpAuthClient::IDC_PRIMARY_KEY)->text().isEmpty());
    EXPECT_TRUE(uikit::FindControl<QCheckBox>(&dlg, CTzk1000NtpAuthClient::IDC_SECONDARY_MD5)->isChecked());
    // The window is not shown in this test, so isVisible would be false for each control. isHidden
    // tells whether the control itself was hidden.
    EXPECT_TRUE(uikit::FindControl<QCheckBox>(&dlg, CTzk1000NtpAuthClient::IDC_PRIMARY_IGNORE)->isHidden());
    // A character outside Latin-1 is refused at its position, not taken as another one.
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    // Two plain characters first, so the refused one stands third. The message counts both
    // positions and keys from 1, so row 4 is reported as key #5.
    TypeInto(dlg, NtpAuthDlgBase::KeyId(4), QStringLiteral("ab"));
    // A key no keyboard code names reaches the edit as its text, as an input method gives it.
    QTest::sendKeyEvent(QTest::Click, uikit::FindControl<QLineEdit>(&dlg, NtpAuthDlgBase::KeyId(4)), Qt::Key_unknown,
                        QStringLiteral("\u20ac"), Qt::NoModifier);
    dlg.accept();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              QStringLiteral("Only printable ASCII characters allowed,\r\nInvalid character at position 3 in key #5"));
    // A 16th character is refused with the short-key text, and the box carries the error icon.
    boxes.Expect(uikit::IDOK);
    // Exactly 16 characters, one more than a short entry can hold beside its terminator.
    TypeInto(dlg, NtpAuthDlgBase::KeyId(4), QStringLiteral("sixteen-chars-ky"));
    dlg.accept();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    // The recorder keeps the earlier box, so the new one is the second, at index 1.
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_TRUE(boxes.Boxes()[1].text.startsWith(QStringLiteral("This release supports a maximum key length of 15")));
    EXPECT_EQ(boxes.Boxes()[1].flags & uikit::MB_ICONERROR, uikit::MB_ICONERROR);
}

TEST(NtpServerDialog, OkWritesTheWorkingCopyAndKeepsAHiddenMulticastAddress)
{
    auto working = Clock();
    ModalScript script;
    script.Then([&](QDialog& d) {
        EXPECT_NE(dynamic_cast<CTzk1000NtpServerDlg*>(&d), nullptr);
        // The control is looked up once and watched through both clicks on the multicast box.
        auto* address = ControlIn<IPv4AddressEdit>(d, CTzk1000NtpServerDlg::IDC_MULTICAST_ADDRESS);
        EXPECT_FALSE(address->isEnabled()) << "multicast is off";
        EXPECT_EQ(address->text(), QStringLiteral("224.0.1.1"));
        EXPECT_FALSE(ControlIn(d, CTzk1000NtpServerDlg::IDC_PERIOD)->isEnabled());
        // Multicast is switched on just to make the address typable and off again below. The typed
        // address has to be stored all the same, while the multicast switch stays 0.
        ControlIn<QCheckBox>(d, CTzk1000NtpServerDlg::IDC_MULTICAST)->click();
        EXPECT_TRUE(address->isEnabled());
        TypeInto(d, CTzk1000NtpServerDlg::IDC_MULTICAST_ADDRESS, QStringLiteral("239.1.2.3"));
        ControlIn<QCheckBox>(d, CTzk1000NtpServerDlg::IDC_MULTICAST)->click();
        EXPECT_FALSE(address->isEnabled());
        TypeInto(d, CTzk1000NtpServerDlg::IDC_PORT, QStringLiteral("6165"));
        TypeInto(d, CTzk1000NtpServerDlg::IDC_REFERENCE_ID, QStringLiteral("ABCD"));
        // The trailing letter is dropped: 12 is what the record must hold. The high stratum stays
        // at the stored 1.
        TypeIntoCombo(d, CTzk1000NtpServerDlg::IDC_LOW_STRATUM, QStringLiteral("12x"));
        TypeInto(d, CTzk1000NtpServerDlg::IDC_OFFSET, QStringLiteral("-42"));
        // Clock stores the no-alarm flag as 1, so this box opens unticked; one click ticks it and
        // the stored flag must turn to 0.
        ControlIn<QCheckBox>(d, CTzk1000NtpServerDlg::IDC_ALARM_FLAG)->click();
        script.Then([](QDialog& adv) {
            EXPECT_NE(dynamic_cast<CTzkNtpServerAdvancedDlg*>(&adv), nullptr);
            // The time scale byte is still 0 from Clock, which the dialog shows as UTC. Choosing
            // local must store 1.
            EXPECT_TRUE(uikit::FindControl<QRadioButton>(&adv, CTzkNtpServerAdvancedDlg::IDC_UTC)->isChecked());
            EXPECT_FALSE(uikit::FindControl(&adv, CTzkNtpServerAdvancedDlg::IDC_CUSTOM_SETTINGS)->isHidden());
            uikit::FindControl<QRadioButton>(&adv, CTzkNtpServerAdvancedDlg::IDC_LOCAL)->click();
            EXPECT_FALSE(uikit::FindControl<QRadioButton>(&adv, CTzkNtpServerAdvancedDlg::IDC_UTC)->isChecked());
            return ModalScript::Accept(adv);
        });
        ControlIn<QPushButton>(d, CTzk1000NtpServerDlg::IDC_ADVANCED)->click();
        return ModalScript::Accept(d);
    });
    EXPECT_EQ(OpenNtpServer({nullptr, *working}), uikit::IDOK);
    const auto& c = working->Cfg0;
    EXPECT_EQ(corva::le16(c, kServerPort), 6165);
    EXPECT_EQ(corva::text(c, kServerReferenceId, 4), "ABCD");
    // Not touched in the dialog, so it keeps the value from Clock.
    EXPECT_EQ(c[kServerHighStratum], 1);
    EXPECT_EQ(c[kServerLowStratum], 12);
    EXPECT_EQ(corva::le32(c, kServerMulticastAddress), 0xEF010203u) << "stored though the control is off";
    EXPECT_EQ(c[kServerMulticast], 0);
    EXPECT_EQ(static_cast<int32_t>(corva::le32(c, kServerOffset)), -42);
    EXPECT_EQ(c[kServerNoAlarmFlag], 0) << "box checked: the alarm flag is set";
    EXPECT_EQ(c[kTimeScaleServed], 1) << "local time";
}

TEST(NtpServerDialog, RefusalsAndCancelWriteNothingEvenAfterTheAuthenticationDialog)
{
    auto working = Clock();
    const auto cfg0 = Cfg0Of(*working);
    const auto keys = working->AuthKeys;
    const auto server = working->AuthServer;
    MessageBoxRecorder boxes;
    // Two boxes are answered in turn, one for each refused OK below.
    boxes.Expect(uikit::IDOK);
    boxes.Expect(uikit::IDOK);
    ModalScript script;
    script.Then([&](QDialog& d) {
        TypeInto(d, CTzk1000NtpServerDlg::IDC_PORT, QStringLiteral("6266"));
        EXPECT_EQ(ModalScript::Accept(d), uikit::IDCANCEL);
        // The stored port goes back in so that the next OK gets past the port check and reaches
        // the one on the strata.
        TypeInto(d, CTzk1000NtpServerDlg::IDC_PORT, QStringLiteral("123"));
        // The low stratum is still the stored 2 here. Only the title of the box that follows is
        // checked, not its text.
        TypeIntoCombo(d, CTzk1000NtpServerDlg::IDC_HIGH_STRATUM, QStringLiteral("12x"));
        EXPECT_EQ(ModalScript::Accept(d), uikit::IDCANCEL);
        // The authentication dialog itself is OK'd, with a client MD5 switch and key 7 set, so the
        // server dialog really holds changes for its Cancel to drop.
        script.Then([](QDialog& auth) {
            EXPECT_NE(dynamic_cast<CTzkNtpAuthServer*>(&auth), nullptr);
            uikit::FindControl<QCheckBox>(&auth, CTzkNtpAuthServer::IDC_CLIENT_MD5)->click();
            uikit::FindControl<QCheckBox>(&auth, NtpAuthDlgBase::TrustedId(6))->click();
            TypeInto(auth, NtpAuthDlgBase::KeyId(6), QStringLiteral("seven"));
            return ModalScript::Accept(auth);
        });
        ControlIn<QPushButton>(d, CTzk1000NtpServerDlg::IDC_AUTHENTICATION)->click();
        return ModalScript::Reject(d);
    });
    EXPECT_EQ(OpenNtpServer({nullptr, *working}), uikit::IDCANCEL);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("That is a reserved port. Please enter a new value."));
    EXPECT_EQ(boxes.Boxes()[1].title, QStringLiteral("Error: Stratum Level"));
    EXPECT_EQ(Cfg0Of(*working), cfg0);
    // The keys and the server's switches live outside CFG_0, so they need their own comparison.
    EXPECT_EQ(working->AuthKeys, keys);
    EXPECT_EQ(working->AuthServer, server);
}

TEST(NtpLaunchers, NtpClientAndNtpServerButtonsOpenTheseDialogs)
{
    // A button counts as wired once a dialog is registered for it; the two opens below then check
    // that it is the right one.
    EXPECT_TRUE(IsWired(SubDialog::NtpClient));
    EXPECT_TRUE(IsWired(SubDialog::NtpServer));
    auto working = Clock();
    ModalScript script;
    // The steps are used up in the order they were queued, so the client dialog must be opened
    // first and the server dialog second.
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CTzk1000NtpClientDlg*>(&d), nullptr) << d.metaObject()->className();
        return ModalScript::Reject(d);
    });
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CTzk1000NtpServerDlg*>(&d), nullptr) << d.metaObject()->className();
        return ModalScript::Reject(d);
    });
    EXPECT_EQ(OpenSubDialog(SubDialog::NtpClient, {nullptr, *working}), uikit::IDCANCEL);
    EXPECT_EQ(OpenSubDialog(SubDialog::NtpServer, {nullptr, *working}), uikit::IDCANCEL);
}

TEST(NtpServerDialog, AuthenticationRefusedOnFamily512)
{
    // The firmware is well past the versions that lack authentication, so the refusal comes from
    // the family. The client dialog does the opposite and lets family 512 in even on old firmware.
    auto working = Clock(512, {5, 0, 0});
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    ModalScript script;
    script.Then([&](QDialog& d) {
        // No step is queued for an authentication dialog, since the click must end in the message
        // box.
        ControlIn<QPushButton>(d, CTzk1000NtpServerDlg::IDC_AUTHENTICATION)->click();
        return ModalScript::Reject(d);
    });
    OpenNtpServer({nullptr, *working});
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("This feature is not supported in this device."));
}

// ---- untouched OK over areas of values no control shows ----

struct OddAreaCase {
    // `odd` puts the unusual values into a device, and `open` is the launcher of the dialog that
    // has to leave them alone.
    const char* name;
    std::function<void(CTzk1000NetAppliance&)> odd;
    int (*open)(const LaunchContext&);
    std::vector<int> launchers;  // dialogs opened from the main one and closed with OK untouched
};

void PrintTo(const OddAreaCase& c, std::ostream* os) { *os << c.name; }

// Values that no control can show or that typing would not allow. An OK that rewrote each field
// from its control would round them to something else: an enable byte of 2 shows as a ticked box
// and would come back as 1.
void OddClient(CTzk1000NetAppliance& d)
{
    auto& c = d.Cfg0;
    c[kClientEnabled] = 2;
    c[kClientQueryMode] = 3;
    corva::setText(c, kClientPrimaryName, kClientNameField, std::string(63, 'p'));  // longer than typing takes
    corva::setLe32(c, kClientOffset, 5000000);  // beyond +-999999
    c[kClientAcceptAlarm] = 7;
    corva::setLe16(c, kClientPort, 0);
    corva::setLe16(c, kClientQueryInterval, 1);
    corva::setLe16(c, kClientQueryTimeout, 0);
    corva::setLe16(c, kClientRetryInterval, 0);
    corva::setLe16(c, kClientTimeoutsBeforeSwitch, 40);
    corva::setLe32(c, kClientBroadcastTimeout, 100000);
}

// The server's counterpart of OddClient: switch bytes that are neither 0 nor 1, a zero port and
// period, and strata of 200 and 255.
void OddServer(CTzk1000NetAppliance& d)
{
    auto& c = d.Cfg0;
    c[kServerEnabled] = 2;
    corva::setLe16(c, kServerPort, 0);
    // Copied as raw bytes, all four including the closing zero, so the unprintable second byte
    // lands in the record unchanged.
    const char refId[] = {'G', '\x01', 'S', 0};  // an unprintable byte
    std::copy(std::begin(refId), std::end(refId), c.begin() + kServerReferenceId);
    c[kServerHighStratum] = 200;
    c[kServerLowStratum] = 255;
    corva::setLe16(c, kServerPeriod, 0);
    // Stored as the 32-bit two's complement of -2000000.
    corva::setLe32(c, kServerOffset, static_cast<uint32_t>(-2000000));
    c[kServerNoAlarmFlag] = 9;
    c[kTimeScaleServed] = 5;  // no radio names it
}

// Each area runs twice: once with OK alone, and once with the advanced dialog opened and OK'd on
// the way, as that child hands back values of its own.
const OddAreaCase kOddAreas[] = {
    {"Client", OddClient, &OpenNtpClient, {}},
    {"ClientAdvanced", OddClient, &OpenNtpClient, {CTzk1000NtpClientDlg::IDC_ADVANCED}},
    {"Server", OddServer, &OpenNtpServer, {}},
    {"ServerAdvanced", OddServer, &OpenNtpServer, {CTzk1000NtpServerDlg::IDC_ADVANCED}},
};

class NtpOddAreas : public ::testing::TestWithParam<OddAreaCase> {};

TEST_P(NtpOddAreas, UntouchedOkKeepsEveryByte)
{
    const OddAreaCase& c = GetParam();
    auto working = Clock();
    // The odd values go in before the snapshots, so the comparison is with them and not with what
    // Clock set up.
    c.odd(*working);
    const auto cfg0 = Cfg0Of(*working);
    const auto keys = working->AuthKeys;
    MessageBoxRecorder boxes;  // none
    ModalScript script;
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        for (int launcher : c.launchers) {
            // Queued just before its click, one step for each child, since the click waits for the
            // child to close.
            script.Then(uitest::Driven([](uitest::UserDriver& child) { child.Ok(); }));
            user.Click(launcher);
        }
        user.Ok();
    }));
    EXPECT_EQ(c.open({nullptr, *working}), uikit::IDOK);
    // The streamed part is evaluated only when the expectation fails, so front() is not reached
    // while the list is empty.
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().text.toStdString();
    const auto after = Cfg0Of(*working);
    // Comparing byte by byte names the offset that changed, which a comparison of the whole arrays
    // would leave to be searched for.
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i], cfg0[i]) << "CFG_0 byte " << i;
    EXPECT_EQ(working->AuthKeys, keys);
}

INSTANTIATE_TEST_SUITE_P(Areas, NtpOddAreas, ::testing::ValuesIn(kOddAreas), testcases::CaseName<OddAreaCase>);

// The keys windows of both sides, fifteen keys and the switches, open whole on a 1366x768
// screen beside its taskbar.
TEST(NtpAuthDialogs, FitASmallScreen)
{
    auto working = Clock();
    const clockconfig::AuthKeyTable keys = clockconfig::KeyTableForEditing(*working);
    // Empty switch records will do, as only the size and place of the controls are looked at.
    CTzk1000NtpAuthClient client(nullptr, *working, clockconfig::AuthClientRecord{}, keys);
    CTzkNtpAuthServer server(nullptr, *working, clockconfig::AuthServerRecord{}, keys);
    for (uikit::Dialog* d : std::initializer_list<uikit::Dialog*>{&client, &server}) {
        // Both windows go through the same loop; the trace adds the class name to a failure so it
        // is clear which one does not fit.
        SCOPED_TRACE(d->metaObject()->className());
        // The window is measured without being run, so its controls must be built first.
        d->EnsureInit();
        // Each fault is added as a failure that does not stop the test, so one run lists them for
        // both windows.
        for (const std::string& fault : uitest::SmallScreenFaults(*d))
            ADD_FAILURE() << "the window " << fault;
    }
}

}  // namespace
