// The newer platform's NTP client, NTP server and key dialogs offscreen, driven by control
// id as a user drives them: what they show and enable, the boxes their OK gives, and what
// their openers copy into the working copy.
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "case_name.h"
#include "corvalink/bytefields.h"
#include "corvalink/tarnholm.h"
#include "gui_app.h"
#include "layout_check.h"
#include "trawlmark/trhmntp/trhmntpauthdlg.h"
#include "trawlmark/trhmntp/trhmntpclientdlg.h"
#include "trawlmark/trhmntp/trhmntpserverdlg.h"
#include "type_into.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using namespace reference;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using uitest::TypeInto;

// A working copy whose blocks hold what a freshly set-up device holds: every check passes.
std::unique_ptr<CTarnholmNetAppliance> Working(bool sfp)
{
    auto d = std::make_unique<CTarnholmNetAppliance>(2072);
    d->DeviceName = "master ref";
    // The SFP bit decides whether the dialogs offer interface 3; the PTP bit is set either way.
    d->TarnholmOptions[0] = static_cast<uint8_t>(TARNHOLM_OPTION_PTP | (sfp ? TARNHOLM_OPTION_SFP : 0));
    auto& c = d->NtpClientCfg;
    c[kClientEnabledAt] = 1;
    c[kClientServerListAt] = 1;
    // The byte is a bit mask: 0x01 is interface 1, 0x02 is interface 2 and 0x04 is interface 3.
    // Without the SFP option it names a port the device does not have, which the first client test
    // relies on.
    c[kClientInterfacesAt] = 0x04;  // interface 3
    // Each server needs a poll from 3 to 15, not just the first, because OK checks the polls even
    // when the server list is off.
    for (size_t s = 0; s < kNtpServerCount; ++s)
        c[ClientServerAt(s) + kServerPollAt] = 6;
    corva::setLe32(c, kClientBroadcastTimeoutAt, 30);
    auto& v = d->NtpServerCfg;
    v[kServerEnabledAt] = 1;
    // Interfaces 1 and 3 together (0x01 + 0x04). The server dialog has a check box for each
    // interface, while the client dialog has radio buttons and picks one.
    v[kServedInterfacesAt] = 0x05;
    v[kServerBroadcastTtlAt] = 1;
    v[kServerLockedStratumAt] = 1;
    v[kServerUnlockedStratumAt] = 10;
    corva::setText(v, kServerRefIdAt, kServerRefIdField, "GPS");
    return d;
}

// Reports a missing control by its id here, before the caller uses the pointer; the id is the
// quickest way to see which control of a loop was meant.
template <class W>
W* Find(QDialog& d, int id)
{
    auto* w = uikit::FindControl<W>(&d, id);
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

// ---- client ----

TEST(TrhmNtpClientDlg, EnablingFollowsTheBoxesAndInterfaceThreeNeedsTheSfpOption)
{
    auto working = Working(false);
    // Starts with the client off, so that the click on the enable box below can be seen to switch
    // the other controls on.
    working->NtpClientCfg[kClientEnabledAt] = 0;
    CTrhmNtpClientDlg dlg(nullptr, *working);
    // The dialog is not run here: EnsureInit alone has to create the controls and fill them from
    // the blocks.
    dlg.EnsureInit();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("NTP Client"));
    auto* enable = Find<QCheckBox>(dlg, CTrhmNtpClientDlg::IDC_ENABLE);
    auto* interface3 = Find<QRadioButton>(dlg, CTrhmNtpClientDlg::IDC_INTERFACE_3);
    EXPECT_FALSE(enable->isChecked());
    // One control from each group stands for the rest: the list box, a name, a poll, the offset
    // and an interface.
    for (int id : std::initializer_list<int>{CTrhmNtpClientDlg::IDC_SERVER_LIST, CTrhmNtpClientDlg::kNameIds[0], CTrhmNtpClientDlg::kPollIds[3],
                   CTrhmNtpClientDlg::IDC_OFFSET, CTrhmNtpClientDlg::IDC_INTERFACE_1})
        EXPECT_FALSE(Find<QWidget>(dlg, id)->isEnabled()) << id;
    // The keys can be edited even while the client is off.
    EXPECT_TRUE(Find<QWidget>(dlg, CTrhmNtpClientDlg::IDC_AUTHENTICATION)->isEnabled());
    // isVisibleTo asks whether the control would appear if the dialog were shown. Plain isVisible
    // would be false for each control of a dialog that is not on the screen, and the check would
    // prove nothing.
    for (int id : std::initializer_list<int>{CTrhmNtpClientDlg::IDC_MANYCAST, CTrhmNtpClientDlg::IDC_MANYCAST_TTL,
                                             CTrhmNtpClientDlg::IDC_MANYCAST_POLL})
        EXPECT_FALSE(Find<QWidget>(dlg, id)->isVisibleTo(&dlg)) << id;

    enable->click();
    for (int id : std::initializer_list<int>{CTrhmNtpClientDlg::IDC_SERVER_LIST, CTrhmNtpClientDlg::kNameIds[0], CTrhmNtpClientDlg::kPollIds[3],
                   CTrhmNtpClientDlg::IDC_OFFSET, CTrhmNtpClientDlg::IDC_INTERFACE_2})
        EXPECT_TRUE(Find<QWidget>(dlg, id)->isEnabled()) << id;
    EXPECT_FALSE(interface3->isEnabled()) << "no SFP option";
    EXPECT_FALSE(interface3->isChecked()) << "byte 5 says interface 3, but the device has no SFP port";
    // Working switches the server list on, so this click switches it off and the polls go grey
    // with it. The broadcast timeout depends on its own box, not on this one.
    Find<QCheckBox>(dlg, CTrhmNtpClientDlg::IDC_SERVER_LIST)->click();
    EXPECT_FALSE(Find<QWidget>(dlg, CTrhmNtpClientDlg::kPollIds[0])->isEnabled());
    EXPECT_FALSE(Find<QWidget>(dlg, CTrhmNtpClientDlg::IDC_BROADCAST_TIMEOUT)->isEnabled());
    Find<QCheckBox>(dlg, CTrhmNtpClientDlg::IDC_BROADCAST)->click();
    EXPECT_TRUE(Find<QWidget>(dlg, CTrhmNtpClientDlg::IDC_BROADCAST_TIMEOUT)->isEnabled());

    // The same interface byte 0x04 on a device with the option now selects interface 3, so the
    // difference above comes from the option bit alone.
    auto sfp = Working(true);
    CTrhmNtpClientDlg withSfp(nullptr, *sfp);
    withSfp.EnsureInit();
    EXPECT_TRUE(Find<QRadioButton>(withSfp, CTrhmNtpClientDlg::IDC_INTERFACE_3)->isChecked());
    EXPECT_TRUE(Find<QRadioButton>(withSfp, CTrhmNtpClientDlg::IDC_INTERFACE_3)->isEnabled());
}

TEST(TrhmNtpClientDlg, PollIntervalTwoIsRefusedAlsoWithTheServerListOff)
{
    auto working = Working(false);
    const auto before = working->NtpClientCfg;
    ModalScript script;
    MessageBoxRecorder boxes;
    // The step is queued before the opener is called, because the opener does not return until the
    // dialog has closed.
    script.Then([&](QDialog& d) {
        // Typed while the list is still on, since switching it off disables the poll fields. The
        // bad value then sits in a disabled field, and OK must still find it.
        TypeInto(d, CTrhmNtpClientDlg::kPollIds[2], QStringLiteral("2"));
        Find<QCheckBox>(d, CTrhmNtpClientDlg::IDC_SERVER_LIST)->click();  // off
        boxes.Expect();
        // IDCANCEL from Accept means that OK did not close the dialog. The step must therefore
        // close it itself with Reject, or the opener would go on waiting.
        EXPECT_EQ(ModalScript::Accept(d), uikit::IDCANCEL) << "still open";
        return ModalScript::Reject(d);
    });
    EXPECT_EQ(OpenTrhmNtpClient(nullptr, *working), uikit::IDCANCEL);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Error: Server 3 Poll Interval must be between 3 and 15."));
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("NTP Client Config Error"));
    // The mask keeps the bits that choose the buttons, so other flags of the box, such as an icon,
    // may differ.
    EXPECT_EQ(boxes.Boxes()[0].flags & 0x7, uikit::MB_OK);
    EXPECT_EQ(working->NtpClientCfg, before);
}

TEST(TrhmNtpClientDlg, OkWithInterfaceTwoAndAServerKeyReachesTheWorkingCopy)
{
    auto working = Working(true);
    working->NtpClientCfg[kClientManycastTtlAt] = 0;  // never shown: does not block OK
    ModalScript script;
    MessageBoxRecorder boxes;  // none
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        user.TypeInto(CTrhmNtpClientDlg::kNameIds[0], QStringLiteral("192.0.2.1"));
        user.TypeInto(CTrhmNtpClientDlg::kPollIds[0], QStringLiteral("6"));
        user.Click(CTrhmNtpClientDlg::IDC_INTERFACE_2);
        user.TypeInto(CTrhmNtpClientDlg::IDC_OFFSET, QStringLiteral("-250"));
        // Queued from inside the client dialog's own step, and before the click on the
        // authentication button: that click opens the keys dialog and comes back after it has
        // closed.
        script.Then([&](QDialog& auth) {
            EXPECT_EQ(auth.windowTitle(), QStringLiteral("NTP Client Authentication"));
            TypeInto(auth, CTrhmNtpAuthDlg::kKeyNumberIds[0], QStringLiteral("10"));
            Find<QCheckBox>(auth, CTrhmNtpAuthDlg::kTrustIds[0])->click();
            {
                uitest::UserDriver keysUser(auth);
                keysUser.ChooseComboText(CTrhmNtpAuthDlg::kHashIds[0], QStringLiteral("SHA2"));
            }
            // 64 digits 'a' make 32 bytes of 0xAA, the longest key an entry holds. The checks
            // below read the length 32 and the last byte, at index 31.
            TypeInto(auth, CTrhmNtpAuthDlg::kKeyTextIds[0], QString(64, QChar('a')));
            // The box and the number beside it say that server 1 needs key 10. They are set in the
            // keys dialog but belong to the client block, so the opener has to carry over both
            // blocks.
            Find<QCheckBox>(auth, CTrhmNtpAuthDlg::kServerBoxIds[0])->click();
            TypeInto(auth, CTrhmNtpAuthDlg::kServerKeyIds[0], QStringLiteral("10"));
            return ModalScript::Accept(auth);
        });
        user.Click(CTrhmNtpClientDlg::IDC_AUTHENTICATION);
        user.Ok();
    }));
    ASSERT_EQ(OpenTrhmNtpClient(nullptr, *working), uikit::IDOK);
    const auto& c = working->NtpClientCfg;
    EXPECT_EQ(corva::text(c, ClientServerAt(0), kServerNameField), "192.0.2.1");
    EXPECT_EQ(c[kClientInterfacesAt], 0x02);
    // The dialog has one interface choice, but each server entry stores its own copy, and all of
    // them must follow the choice.
    for (size_t s = 0; s < kNtpServerCount; ++s)
        EXPECT_EQ(c[ClientServerAt(s) + kServerInterfacesAt], 0x02) << s;
    // The offset is stored as 32 bits in two's complement. Read unsigned, -250 would be
    // 4294967046, hence the cast.
    EXPECT_EQ(static_cast<int32_t>(corva::le32(c, kClientOffsetAt)), -250);
    EXPECT_EQ(c[ClientServerAt(0) + kServerKeyRequiredAt], 1);
    EXPECT_EQ(corva::le16(c, ClientServerAt(0) + kServerKeyAt), 10);
    EXPECT_EQ(c[kClientManycastTtlAt], 0);
    const auto& k = working->NtpAuthClient;
    EXPECT_EQ(corva::le16(k, NtpKeyAt(0) + kKeyNumberAt), 10);
    EXPECT_EQ(k[NtpKeyAt(0) + kKeyTrustedAt], 1);
    // Code 2 is what the "SHA2" entry of the combo box stores.
    EXPECT_EQ(k[NtpKeyAt(0) + kKeyHashAt], 2);
    EXPECT_EQ(k[NtpKeyAt(0) + kKeyLengthAt], 32);
    EXPECT_EQ(k[NtpKeyAt(0) + kKeyBytesAt + 31], 0xAA);
}

// Changes move in two steps: OK in the keys dialog hands them to the client dialog's own blocks,
// and OK in the client dialog lets the opener copy those into the working copy. Cancelling the
// outer dialog must therefore also drop keys that were already accepted in the inner one.
TEST(TrhmNtpClientDlg, CancelAfterTheKeysWereTakenKeepsTheWorkingCopy)
{
    auto working = Working(false);
    const auto client = working->NtpClientCfg;
    const auto keys = working->NtpAuthClient;
    ModalScript script;
    script.Then([&](QDialog& d) {
        script.Then([](QDialog& auth) {
            TypeInto(auth, CTrhmNtpAuthDlg::kKeyNumberIds[3], QStringLiteral("4"));
            return ModalScript::Accept(auth);
        });
        Find<QPushButton>(d, CTrhmNtpClientDlg::IDC_AUTHENTICATION)->click();
        // Shows that the keys did arrive in the client dialog. Without this check the test would
        // also pass if the keys dialog had handed nothing over. Index 3 is the fourth row of the
        // table.
        EXPECT_EQ(corva::le16(static_cast<CTrhmNtpClientDlg&>(d).AuthBlock(), NtpKeyAt(3) + kKeyNumberAt), 4);
        return ModalScript::Reject(d);
    });
    EXPECT_EQ(OpenTrhmNtpClient(nullptr, *working), uikit::IDCANCEL);
    EXPECT_EQ(working->NtpClientCfg, client);
    EXPECT_EQ(working->NtpAuthClient, keys);
}

// ---- server ----

TEST(TrhmNtpServerDlg, StratumSeventeenIsRefusedSixteenTaken)
{
    auto working = Working(false);
    ModalScript script;
    MessageBoxRecorder boxes;
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        EXPECT_EQ(user.Window().windowTitle(), QStringLiteral("NTP Server"));
        // 17 is one above the limit and 16 is the limit itself. Both are tried in the same open
        // dialog, which shows that a refused value can be corrected and accepted without starting
        // again.
        user.TypeInto(CTrhmNtpServerDlg::IDC_LOCKED_STRATUM, QStringLiteral("17"));
        boxes.Expect();
        user.Ok();
        EXPECT_TRUE(user.IsOpen()) << "refused: the dialog stays open";
        user.TypeInto(CTrhmNtpServerDlg::IDC_LOCKED_STRATUM, QStringLiteral("16"));
        user.TypeInto(CTrhmNtpServerDlg::IDC_REFERENCE_ID, QStringLiteral("ABCD"));
        EXPECT_EQ(user.Control<QLineEdit>(CTrhmNtpServerDlg::IDC_REFERENCE_ID)->text(), QStringLiteral("ABC"))
            << "the field takes the three characters that are stored";
        user.Click(CTrhmNtpServerDlg::IDC_ALARM_FLAG);
        user.Ok();
    }));
    ASSERT_EQ(OpenTrhmNtpServer(nullptr, *working), uikit::IDOK);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Error: Locked stratum must be between 1 and 16."));
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("NTP Server Config Error"));
    const auto& v = working->NtpServerCfg;
    EXPECT_EQ(v[kServerLockedStratumAt], 16);
    EXPECT_EQ(corva::text(v, kServerRefIdAt, kServerRefIdField), "ABC");
    EXPECT_EQ(v[kServerNoAlarmAt], 1);
    EXPECT_EQ(v[kServedInterfacesAt], 0x05) << "no SFP option: no box shows interface 3, its bit stays";
}

// The field shows three characters of a four-character identifier: left untouched, the
// device's identifier stays; the shown three typed over it are what the person chose.
TEST(TrhmNtpServerDlg, TheShownReferenceIdentifierTypedOverALongerOneIsStored)
{
    // Typing "GPS" over a shown "GPS" leaves the same text in the field, so comparing texts cannot
    // tell the two runs apart. The dialog has to know that the field was edited: then the fourth
    // character goes, otherwise it stays.
    for (bool typed : {false, true}) {
        auto working = Working(true);
        corva::setText(working->NtpServerCfg, kServerRefIdAt, kServerRefIdField, "GPSX");
        ModalScript script;
        script.Then(uitest::Driven([typed](uitest::UserDriver& user) {
            EXPECT_EQ(user.Control<QLineEdit>(CTrhmNtpServerDlg::IDC_REFERENCE_ID)->text(), QStringLiteral("GPS"));
            if (typed)
                user.TypeInto(CTrhmNtpServerDlg::IDC_REFERENCE_ID, QStringLiteral("GPS"));
            user.Ok();
        }));
        ASSERT_EQ(OpenTrhmNtpServer(nullptr, *working), uikit::IDOK);
        EXPECT_EQ(corva::text(working->NtpServerCfg, kServerRefIdAt, kServerRefIdField), typed ? "GPS" : "GPSX")
            << (typed ? "typed" : "untouched");
    }
}

TEST(TrhmNtpServerDlg, DisabledServerDisablesItsFieldsAndAFrequencyAbove65535IsRefused)
{
    auto working = Working(true);
    // The server starts off, so its fields must be disabled. The manycast TTL of 0 is there for
    // the last checks, where it must neither block OK nor be changed.
    working->NtpServerCfg[kServerEnabledAt] = 0;
    working->NtpServerCfg[kServerManycastTtlAt] = 0;
    CTrhmNtpServerDlg dlg(nullptr, *working);
    dlg.EnsureInit();
    for (int id : std::initializer_list<int>{CTrhmNtpServerDlg::IDC_BROADCAST, CTrhmNtpServerDlg::IDC_LOCKED_STRATUM,
                   CTrhmNtpServerDlg::IDC_REFERENCE_ID, CTrhmNtpServerDlg::IDC_INTERFACE_3, CTrhmNtpServerDlg::IDC_OFFSET})
        EXPECT_FALSE(Find<QWidget>(dlg, id)->isEnabled()) << id;
    Find<QCheckBox>(dlg, CTrhmNtpServerDlg::IDC_ENABLE)->click();
    EXPECT_TRUE(Find<QWidget>(dlg, CTrhmNtpServerDlg::IDC_INTERFACE_3)->isEnabled()) << "SFP option";
    // Bit 0x04 of the served interfaces 0x05 from Working, shown because this device has the SFP
    // option.
    EXPECT_TRUE(Find<QCheckBox>(dlg, CTrhmNtpServerDlg::IDC_INTERFACE_3)->isChecked());
    EXPECT_FALSE(Find<QWidget>(dlg, CTrhmNtpServerDlg::IDC_BROADCAST_FREQUENCY)->isEnabled());
    Find<QCheckBox>(dlg, CTrhmNtpServerDlg::IDC_BROADCAST)->click();
    TypeInto(dlg, CTrhmNtpServerDlg::IDC_BROADCAST_FREQUENCY, QStringLiteral("70000"));
    MessageBoxRecorder boxes;
    boxes.Expect();
    EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDCANCEL);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Error: Broadcast/Multicast Frequency must be between 0 and 65535."));
    // The top of the range, since the field is 16 bits wide. The refused 70000 would otherwise be
    // stored as 4464 (70000 - 65536).
    TypeInto(dlg, CTrhmNtpServerDlg::IDC_BROADCAST_FREQUENCY, QStringLiteral("65535"));
    EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDOK) << "the stored manycast TTL of 0 does not block OK";
    // No opener runs in this test, so the result is read from the dialog's own block and the
    // working copy plays no part.
    EXPECT_EQ(corva::le16(dlg.NtpBlock(), kServerBroadcastFrequencyAt), 65535);
    EXPECT_EQ(dlg.NtpBlock()[kServerManycastTtlAt], 0);
}

TEST(TrhmNtpServerDlg, ServerKeyChoicesComeBackFromTheAuthenticationDialog)
{
    auto working = Working(false);
    ModalScript script;
    script.Then([&](QDialog& d) {
        script.Then([](QDialog& auth) {
            EXPECT_EQ(auth.windowTitle(), QStringLiteral("NTP Server Authentication"));
            TypeInto(auth, CTrhmNtpAuthDlg::kKeyNumberIds[14], QStringLiteral("300"));
            TypeInto(auth, CTrhmNtpAuthDlg::kKeyTextIds[14], QStringLiteral("0A0b"));
            Find<QCheckBox>(auth, CTrhmNtpAuthDlg::IDC_CLIENT_REQUEST)->click();
            TypeInto(auth, CTrhmNtpAuthDlg::IDC_BROADCAST_KEY, QStringLiteral("300"));
            return ModalScript::Accept(auth);
        });
        // Returns after the keys dialog has closed, so the choices made there are already in the
        // server dialog when it is accepted on the next line.
        Find<QPushButton>(d, CTrhmNtpServerDlg::IDC_AUTHENTICATION)->click();
        return ModalScript::Accept(d);
    });
    ASSERT_EQ(OpenTrhmNtpServer(nullptr, *working), uikit::IDOK);
    // Both choices were made in the keys dialog but are stored in the server block, while the key
    // itself goes to the key block. Index 14 is the fifteenth and last row of the table.
    EXPECT_EQ(working->NtpServerCfg[kServerClientKeyRequiredAt], 1);
    EXPECT_EQ(corva::le16(working->NtpServerCfg, kServerBroadcastKeyAt), 300);
    EXPECT_EQ(corva::le16(working->NtpAuthServer, NtpKeyAt(14) + kKeyNumberAt), 300);
    // "0A0b" is four hex digits in mixed case, which give the two bytes 0x0A and 0x0B.
    EXPECT_EQ(working->NtpAuthServer[NtpKeyAt(14) + kKeyLengthAt], 2);
    EXPECT_EQ(working->NtpAuthServer[NtpKeyAt(14) + kKeyBytesAt + 1], 0x0B);
}

// ---- untouched OK over blocks of values no control shows ----

// A server name of 64 characters fills its field with no terminator; the edit shows 63.
std::string FullName(char first)
{
    std::string name;
    // The cycle of 26 begins at the given character and does not turn back at 'z'. From 'd' it
    // runs up to '}' (100 + 25 = 125), and from 'k' it reaches 132, so that name also holds bytes
    // beyond ASCII, which must survive an untouched OK as well.
    for (size_t i = 0; i < kServerNameField; ++i)
        name += static_cast<char>(first + i % 26);
    return name;
}

void PutFullName(NtpClientBlock& block, size_t server, char first)
{
    // Copied byte by byte, so the name fills the field up to its last byte and no terminator is
    // added.
    const std::string name = FullName(first);
    std::copy(name.begin(), name.end(), block.begin() + static_cast<std::ptrdiff_t>(ClientServerAt(server)));
}

// Key entries a device may hold that the key table cannot show as they are.
void OddKeys(NtpAuthBlock& keys)
{
    // The pattern makes neighbouring bytes and entries differ, so an entry that is shifted or
    // written to the wrong place shows up. Byte 2 of entry 1, for instance, is 11 + 10 + 1 = 22.
    for (size_t n = 0; n < kNtpKeyCount; ++n)
        for (size_t i = 0; i < kNtpKeyEntrySize; ++i)
            keys[NtpKeyAt(n) + i] = static_cast<uint8_t>(n * 11 + i * 5 + 1);
    // These four lines must follow the fill, which would overwrite them. Each one gives a
    // different entry one value that its control cannot show.
    keys[NtpKeyAt(0) + kKeyTrustedAt] = 2;   // neither 0 nor 1
    keys[NtpKeyAt(1) + kKeyHashAt] = 9;      // no hash of that code
    keys[NtpKeyAt(2) + kKeyLengthAt] = 40;   // beyond the 32 bytes a key holds
    keys[NtpKeyAt(3) + kKeyLengthAt] = 3;    // bytes past the length are not zero
}

// One state of the blocks that the controls cannot show as it is, together with the opener that
// has to leave it alone. The change is made on top of Working, so the other values are ordinary
// ones.
struct OddBlockCase {
    const char* name;
    bool sfp;
    std::function<void(CTarnholmNetAppliance&)> odd;
    int (*open)(QWidget*, CTarnholmNetAppliance&);
    int launcher;  // a button whose dialog is opened and closed untouched with OK; 0 for none
};

const OddBlockCase kOddBlocks[] = {
    {"ClientFlagsNamesPollsAndInterface", false,
     [](CTarnholmNetAppliance& d) {
         auto& c = d.NtpClientCfg;
         // A check box can show on or off, but these flags hold other non-zero values. Writing the
         // state of the boxes back at OK would turn 2 or 0xFF into 1.
         c[kClientEnabledAt] = 2;
         c[kClientServerListAt] = 0xFF;
         c[kClientDhcpServerAt] = 7;
         c[kClientBroadcastAt] = 3;
         c[kClientIgnoreAlarmAt] = 4;
         c[kClientInterfacesAt] = 0x84;  // interface 3 without the SFP option, a high bit
         corva::setLe32(c, kClientBroadcastTimeoutAt, 0);
         PutFullName(c, 0, 'a');
         PutFullName(c, 3, 'k');
         // 0 and 99 lie outside the 3 to 15 that OK demands of a typed poll. Left untouched they
         // must neither raise the box nor be corrected.
         c[ClientServerAt(0) + kServerPollAt] = 0;
         c[ClientServerAt(1) + kServerPollAt] = 99;
         c[ClientServerAt(2) + kServerBurstAt] = 0xFE;
         // Interfaces 2 and 3 for this one server, unlike the client's own interface byte. An
         // interface that the person picks is copied to each server, but an untouched choice must
         // not be.
         c[ClientServerAt(3) + kServerInterfacesAt] = 0x06;
     },
     &OpenTrhmNtpClient, 0},
    {"ClientKeys", false,
     [](CTarnholmNetAppliance& d) {
         // Odd keys are put to the test when they pass through the keys dialog, so this case names
         // the authentication button as its launcher.
         OddKeys(d.NtpAuthClient);
         auto& c = d.NtpClientCfg;
         c[kClientBroadcastKeyRequiredAt] = 6;
         c[ClientServerAt(0) + kServerKeyRequiredAt] = 2;
         corva::setLe16(c, ClientServerAt(1) + kServerKeyAt, 60000);  // no entry holds it
     },
     &OpenTrhmNtpClient, CTrhmNtpClientDlg::IDC_AUTHENTICATION},
    {"ServerFlagsStrataIdentifierAndInterfaces", false,
     [](CTarnholmNetAppliance& d) {
         auto& v = d.NtpServerCfg;
         v[kServerEnabledAt] = 2;
         v[kServerBroadcastAt] = 9;
         v[kServedInterfacesAt] = 0x87;  // interface 3 without the SFP option, a high bit
         const char refId[] = {'G', 'P', 'S', 'X'};  // four characters: the field shows three
         std::copy(std::begin(refId), std::end(refId), v.begin() + kServerRefIdAt);
         v[kServerNoAlarmAt] = 5;
         v[kServerBroadcastTtlAt] = 0;
         // 0 is below the 1 to 16 that OK demands of a typed locked stratum, yet it has to stay as
         // it is when nobody edits the field.
         v[kServerLockedStratumAt] = 0;
         v[kServerUnlockedStratumAt] = 200;
         corva::setLe16(v, kServerBroadcastFrequencyAt, 65535);
     },
     &OpenTrhmNtpServer, 0},
    {"ServerIdentifierEndingEarly", true,
     [](CTarnholmNetAppliance& d) {
         // The counterpart of the four-character identifier above: this one fits the edit
         // completely, and its closing zero byte must come back as well.
         const char refId[] = {'G', 'P', 'S', '\0'};
         std::copy(std::begin(refId), std::end(refId), d.NtpServerCfg.begin() + kServerRefIdAt);
     },
     &OpenTrhmNtpServer, 0},
    {"ServerKeys", false,
     [](CTarnholmNetAppliance& d) {
         OddKeys(d.NtpAuthServer);
         auto& v = d.NtpServerCfg;
         v[kServerClientKeyRequiredAt] = 3;
         v[kServerBroadcastKeyRequiredAt] = 0xFF;
         corva::setLe16(v, kServerBroadcastKeyAt, 60000);  // no entry holds it
     },
     &OpenTrhmNtpServer, CTrhmNtpServerDlg::IDC_AUTHENTICATION},
};

// GoogleTest finds this function through the argument's namespace and prints the case by its name.
// Without it a failure would show the bytes of the struct.
void PrintTo(const OddBlockCase& c, std::ostream* os) { *os << c.name; }

class TrhmNtpOddBlocks : public ::testing::TestWithParam<OddBlockCase> {};

// The dialogs may not rebuild their blocks from what the controls show, because for these values
// that is less than the block holds. A byte may change when the person changes its control, and
// not merely because OK was pressed.
TEST_P(TrhmNtpOddBlocks, UntouchedOkKeepsEveryByte)
{
    const OddBlockCase& c = GetParam();
    auto working = Working(c.sfp);
    c.odd(*working);
    // All four blocks are kept for comparison, so an opener that writes into the other side's
    // block is caught too.
    const auto client = working->NtpClientCfg;
    const auto server = working->NtpServerCfg;
    const auto clientKeys = working->NtpAuthClient;
    const auto serverKeys = working->NtpAuthServer;
    ModalScript script;
    MessageBoxRecorder boxes;  // none
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        if (c.launcher != 0) {
            // Queued before the click that opens the child dialog. The child's OK hands its values
            // back to the parent, whose own OK then takes them on to the working copy, so the odd
            // bytes make the whole trip.
            script.Then(uitest::Driven([](uitest::UserDriver& child) { child.Ok(); }));
            user.Click(c.launcher);
        }
        user.Ok();
    }));
    EXPECT_EQ(c.open(nullptr, *working), uikit::IDOK);
    // The streamed part is evaluated when the check fails, and then there is at least one box, so
    // front() has something to return.
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().text.toStdString();
    EXPECT_EQ(working->NtpClientCfg, client);
    EXPECT_EQ(working->NtpServerCfg, server);
    EXPECT_EQ(working->NtpAuthClient, clientKeys);
    EXPECT_EQ(working->NtpAuthServer, serverKeys);
}

INSTANTIATE_TEST_SUITE_P(Blocks, TrhmNtpOddBlocks, ::testing::ValuesIn(kOddBlocks), testcases::CaseName<OddBlockCase>);

// A server name that fills all 64 bytes stays whole while nobody edits it; one the person
// types is cut to the 63 characters the field takes.
TEST(TrhmNtpClientDlg, AFullServerNameStaysUnlessEdited)
{
    for (bool typed : {false, true}) {
        auto working = Working(false);
        PutFullName(working->NtpClientCfg, 1, 'c');
        ModalScript script;
        script.Then(uitest::Driven([typed](uitest::UserDriver& user) {
            auto* edit = user.Control<QLineEdit>(CTrhmNtpClientDlg::kNameIds[1]);
            // The block holds 64 characters and the edit shows 63, so the text in the field is
            // already shorter than the stored name before anyone types.
            EXPECT_EQ(edit->text().size(), static_cast<qsizetype>(kServerNameMaxLength));
            if (typed)
                user.TypeInto(edit, QString::fromLatin1(FullName('d').c_str()));
            user.Ok();
        }));
        ASSERT_EQ(OpenTrhmNtpClient(nullptr, *working), uikit::IDOK);
        const size_t at = ClientServerAt(1);
        // Taken as the raw 64 bytes and not as text, because the last byte tells the two results
        // apart: a zero after the 63 typed characters, or the 64th character of the untouched
        // name.
        const std::string held(working->NtpClientCfg.begin() + static_cast<std::ptrdiff_t>(at),
                               working->NtpClientCfg.begin() + static_cast<std::ptrdiff_t>(at + kServerNameField));
        EXPECT_EQ(held, typed ? FullName('d').substr(0, kServerNameMaxLength) + std::string(1, '\0') : FullName('c'))
            << (typed ? "typed" : "untouched");
    }
}

// A server name typed with a character outside Latin-1 is refused with a word at OK,
// never stored as '?'; Cancel then leaves the working copy as it was.
TEST(TrhmNtpClientDlg, AServerNameOutsideLatin1IsRefusedWithAWord)
{
    auto working = Working(false);
    const auto before = working->NtpClientCfg;
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    bool refused = false;
    ModalScript script;
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        user.TypeInto(CTrhmNtpClientDlg::kNameIds[0], QStringLiteral("time."));
        // U+0142 lies beyond U+00FF, where Latin-1 ends. It is sent as the text of a key event to
        // the control that has the focus, which is the name field just typed into.
        QTest::sendKeyEvent(QTest::Click, user.Focus(), Qt::Key_unknown, QStringLiteral("\u0142"), Qt::NoModifier);
        user.Ok();
        // Whether the dialog is still open can be asked only inside this step, so the answer is
        // kept for the check after the opener returns. Cancel is needed just in that case; after
        // an accepted OK there is no dialog left to close.
        refused = user.IsOpen();
        if (refused)
            user.Cancel();
    }));
    EXPECT_EQ(OpenTrhmNtpClient(nullptr, *working), uikit::IDCANCEL);
    EXPECT_TRUE(refused) << "OK took a name the device cannot hold";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("NTP Client Config Error"));
    EXPECT_TRUE(boxes.Boxes()[0].text.contains(QStringLiteral("Latin-1"))) << boxes.Boxes()[0].text.toStdString();
    EXPECT_EQ(working->NtpClientCfg, before);
}

// ---- keys ----

TEST(TrhmNtpAuthDlg, EachFormShowsItsOwnChoices)
{
    NtpAuthBlock keys{};
    NtpClientBlock client{};
    NtpServerBlock server{};
    // The type of the third argument chooses the form: a client block gives the client's choices,
    // a server block the server's.
    CTrhmNtpAuthDlg clientForm(nullptr, keys, client);
    clientForm.EnsureInit();
    CTrhmNtpAuthDlg serverForm(nullptr, keys, server);
    serverForm.EnsureInit();
    for (CTrhmNtpAuthDlg* d : {&clientForm, &serverForm}) {
        // isHidden tells whether a child control was hidden on purpose, which holds even though
        // neither dialog is on the screen.
        EXPECT_TRUE(Find<QWidget>(*d, CTrhmNtpAuthDlg::IDC_MANYCAST)->isHidden());
        EXPECT_TRUE(Find<QWidget>(*d, CTrhmNtpAuthDlg::IDC_MANYCAST_KEY)->isHidden());
        EXPECT_FALSE(Find<QWidget>(*d, CTrhmNtpAuthDlg::IDC_BROADCAST)->isHidden());
        EXPECT_FALSE(Find<QWidget>(*d, CTrhmNtpAuthDlg::kKeyTextIds[14])->isHidden());
    }
    // The client form names a key for each of its servers. The server form has the client request
    // box and one broadcast key instead, so each form must hide what belongs to the other.
    EXPECT_TRUE(Find<QWidget>(clientForm, CTrhmNtpAuthDlg::IDC_CLIENT_REQUEST)->isHidden());
    EXPECT_TRUE(Find<QWidget>(clientForm, CTrhmNtpAuthDlg::IDC_BROADCAST_KEY)->isHidden());
    EXPECT_FALSE(Find<QWidget>(clientForm, CTrhmNtpAuthDlg::kServerKeyIds[3])->isHidden());
    EXPECT_FALSE(Find<QWidget>(serverForm, CTrhmNtpAuthDlg::IDC_CLIENT_REQUEST)->isHidden());
    EXPECT_FALSE(Find<QWidget>(serverForm, CTrhmNtpAuthDlg::IDC_BROADCAST_KEY)->isHidden());
    EXPECT_TRUE(Find<QWidget>(serverForm, CTrhmNtpAuthDlg::kServerKeyIds[0])->isHidden());
}

TEST(TrhmNtpAuthDlg, GenerateHexStringAndAnOddKeyRefused)
{
    NtpAuthBlock keys{};
    NtpServerBlock server{};
    CTrhmNtpAuthDlg dlg(nullptr, keys, server);
    dlg.EnsureInit();
    TypeInto(dlg, CTrhmNtpAuthDlg::IDC_HEX_SOURCE, QString(40, QChar('0')));
    // '0' is 0x30, and the result stops after 32 of the 40 typed characters: 64 hex digits, which
    // is a key of full length.
    EXPECT_EQ(Find<QLineEdit>(dlg, CTrhmNtpAuthDlg::IDC_HEX_RESULT)->text(), QStringLiteral("30").repeated(32));
    EXPECT_TRUE(Find<QLineEdit>(dlg, CTrhmNtpAuthDlg::IDC_HEX_RESULT)->isReadOnly());
    TypeInto(dlg, CTrhmNtpAuthDlg::IDC_HEX_SOURCE, QString());
    EXPECT_EQ(Find<QLineEdit>(dlg, CTrhmNtpAuthDlg::IDC_HEX_RESULT)->text(), QString());

    // One digit more than the 64 of a full key. An edit that cut the text to 64 would make the
    // length even and hide the mistake, so the refusal also shows that the extra digit is kept.
    // Index 1 is the "Key 2" of the message.
    TypeInto(dlg, CTrhmNtpAuthDlg::kKeyTextIds[1], QString(65, QChar('1')));
    MessageBoxRecorder boxes;
    boxes.Expect();
    EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDCANCEL);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Error: Key 2 is not an even length."));
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("NTP Auth Config Error"));
    // Keys() still equals the zeroed block the dialog was given, so a refused OK has not stored
    // part of the table.
    EXPECT_EQ(dlg.Keys(), keys) << "nothing stored";
}

// Whether the edit shows its whole text: its first character stands at the left edge
// and its end before the right one. An edit too narrow scrolls the text so that the
// cursor after it shows, and the first digits go out of sight.
::testing::AssertionResult ShowsWholeText(QLineEdit* edit)
{
    const int middle = edit->height() / 2;
    // Asks which text position lies just inside the left and right edges, at half the height. A
    // five-digit number that fits gives 0 and 5; one scrolled by a digit gives 1 on the left.
    const int first = edit->cursorPositionAt(QPoint(1, middle));
    const int last = edit->cursorPositionAt(QPoint(edit->width() - 2, middle));
    if (first == 0 && last == edit->text().size())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << edit->text().toStdString() << "\" shows from character " << first
                                         << " to " << last << " in " << edit->width() << " px";
}

// Five-digit key numbers, on both forms, show whole on the screen, in each column.
TEST(TrhmNtpAuthDlg, FiveDigitKeyNumbersShowWhole)
{
    NtpAuthBlock keys{};
    const uint16_t numbers[] = {21848, 65535, 10000};
    const size_t entries[] = {0, 7, 14};  // the left column's first and last, the right's last
    for (size_t i = 0; i < std::size(entries); ++i)
        corva::setLe16(keys, NtpKeyAt(entries[i]) + kKeyNumberAt, numbers[i]);
    NtpClientBlock client{};
    NtpServerBlock server{};
    CTrhmNtpAuthDlg clientForm(nullptr, keys, client);
    CTrhmNtpAuthDlg serverForm(nullptr, keys, server);
    for (CTrhmNtpAuthDlg* d : {&clientForm, &serverForm}) {
        uitest::UserDriver user(*d);
        for (size_t i = 0; i < std::size(entries); ++i) {
            auto* number = user.Control<QLineEdit>(CTrhmNtpAuthDlg::kKeyNumberIds[entries[i]]);
            // The text is compared first, so that a missing digit is not mistaken for one that is
            // merely out of sight.
            EXPECT_EQ(number->text(), QString::number(numbers[i]));
            EXPECT_TRUE(ShowsWholeText(number)) << "entry " << entries[i] + 1;
        }
        // Typed, as the person types it, it shows whole too.
        user.TypeInto(CTrhmNtpAuthDlg::kKeyNumberIds[3], QStringLiteral("54321"));
        // Checked again after typing because the cursor then stands behind the last digit, and an
        // edit that is too narrow scrolls to keep it in view.
        EXPECT_TRUE(ShowsWholeText(user.Control<QLineEdit>(CTrhmNtpAuthDlg::kKeyNumberIds[3])));
        user.Cancel();
    }
}

// The keys windows of both sides open whole on a 1366x768 screen beside its taskbar.
TEST(TrhmNtpAuthDialogs, FitASmallScreen)
{
    const reference::NtpAuthBlock keys{};
    CTrhmNtpAuthDlg client(nullptr, keys, reference::NtpClientBlock{});
    CTrhmNtpAuthDlg server(nullptr, keys, reference::NtpServerBlock{});
    for (CTrhmNtpAuthDlg* d : {&client, &server}) {
        // The controls have to exist before the window can be measured against the screen.
        d->EnsureInit();
        // Each fault becomes a failure of its own, so one run lists them all for both windows
        // instead of stopping at the first.
        for (const std::string& fault : uitest::SmallScreenFaults(*d))
            ADD_FAILURE() << "the window " << fault;
    }
}

}  // namespace
