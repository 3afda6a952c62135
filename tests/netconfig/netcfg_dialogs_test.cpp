// The network-settings dialogs and the "Network Configuration" command, offscreen: the
// dialogs are driven by control id, nested dialogs and message boxes are scripted, and
// the two writes are recorded instead of sent.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "answered_read.h"
#include "corvalink/interfaces.h"
#include "corvalink/location.h"
#include "corvalink/netappliance.h"
#include "corvalink/ntpdevices.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "gui_app.h"
#include "test_adapter.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/shell/controls/ipaddressedit.h"
#include "trawlmark/netconfig/netcfg.h"
#include "trawlmark/netconfig/netcfglogic.h"
#include "trawlmark/devicelist/netdevpropertiesdlg.h"
#include "trawlmark/netconfig/networkconfiguration.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/netconfig/trhmnetcfgdlg.h"
#include "trawlmark/verification/verification.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using namespace trawlmark;
using Block = std::array<uint8_t, kTrhmNetCfgSize>;

// Drives the network dialogs by control id and then the whole command, from password or log-in to
// the recorded write. DeviceBlock and the two device builders supply known settings, and the tests
// compare what a dialog shows, stores or refuses with them. The command fixture replaces the
// senders and answers the read that precedes a write from the device object itself. Dialogs run
// modally, so their steps must be scripted before the command or RunModal is called. Addresses are
// 32-bit numbers with the first octet highest: Ip(192, 0, 2, 40) is 0xC0000228.
constexpr uint32_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return uint32_t{a} << 24 | uint32_t{b} << 16 | uint32_t{c} << 8 | d;
}

// An id that is missing, or belongs to a control of another type than W, is recorded as a failure
// with its number, and null is returned. The failure does not end the test, so the number shows
// which lookup a later crash came from.
template <class W = QWidget>
W* Ctl(QDialog& d, int id)
{
    auto* w = uikit::FindControl<W>(&d, id);
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

// Types into a control as a user does (its validator and length limit apply).
void Type(QDialog& d, int id, const QString& text)
{
    auto* e = Ctl<QLineEdit>(d, id);
    // Selecting and deleting first makes the typed text replace the old one, and lets an empty
    // text leave the control blank, as the "Blank" address case needs.
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

void Click(QDialog& d, int id)
{
    auto* box = Ctl<QCheckBox>(d, id);
    // click() acts as a user's click and emits clicked(); setChecked() would change the box
    // without that signal.
    box->click();
}

QString Text(QDialog& d, int id)
{
    // Tries an edit box first and then a label, so callers need not know which of the two shows a
    // value. An id that is neither fails the test and reads as empty.
    if (auto* e = uikit::FindControl<QLineEdit>(&d, id))
        return e->text();
    if (auto* l = uikit::FindControl<QLabel>(&d, id))
        return l->text();
    ADD_FAILURE() << "no text control " << id;
    return {};
}

// A block as a device would send it: the guard field, a name, interface 1 static,
// interface 2 on DHCP with addresses stored anyway, interface 3 static; every other byte
// a pattern.
Block DeviceBlock()
{
    Block b{};
    // The pattern goes in first and the setters below write over parts of it. Byte 0 is 5, byte 1
    // is 18, and byte 20 wraps from 265 to 9. With hardly any zeros around, a dialog that disturbs
    // a byte it does not own is noticed when whole blocks are compared.
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i * 13 + 5);
    SetTrhmNetName(b, "master ref");
    // One line per interface, with the columns in NetAddress order because the loop casts its
    // index to that type: address, netmask, gateway, first and second DNS. The three interface
    // addresses differ, so the unedited block holds no duplicate.
    const uint32_t addresses[3][5] = {
        {Ip(192, 0, 2, 40), Ip(255, 255, 255, 0), Ip(192, 0, 2, 254), Ip(192, 0, 2, 53), Ip(192, 0, 2, 54)},
        {Ip(10, 1, 0, 5), Ip(255, 255, 0, 0), Ip(10, 1, 0, 1), Ip(10, 1, 0, 2), 0},
        {Ip(172, 16, 0, 9), Ip(255, 240, 0, 0), 0, 0, 0},
    };
    for (size_t i = 0; i < 3; ++i) {
        // Only interface 2, at index 1, is on DHCP. The other flag bits keep their pattern, which
        // lets a test see whether a DHCP click changes more than bit 0.
        SetTrhmNetDhcp(b, i, i == 1);
        for (size_t f = 0; f < kNetAddressCount; ++f)
            SetTrhmNetAddress(b, i, static_cast<NetAddress>(f), addresses[i][f]);
    }
    return b;
}

std::shared_ptr<CTarnholmNetAppliance> NewerDevice(bool sfp)
{
    auto d = std::make_shared<CTarnholmNetAppliance>(2072);
    d->DeviceName = "master ref";
    d->MacAddress = {2, 0x51, 9, 8, 7, 6};
    // Derived from the MAC address, so it has to follow the line that sets it.
    d->ShortId = CNetAppliance::ShortIdOf(d->MacAddress.data());
    d->NewerPlatformFlag = 1;
    d->NetCfg = DeviceBlock();
    d->ReplyEvents.Set(CTarnholmNetAppliance::kKeyNetCfg);  // the block has arrived
    // Without SFP the device still reports another option, so the tests depend on the SFP option
    // itself and not on whether the options are empty.
    d->TarnholmOptions[0] = sfp ? TARNHOLM_OPTION_SFP : TARNHOLM_OPTION_PTP;
    return d;
}

std::shared_ptr<CNetAppliance> FirstPlatformDevice(uint32_t family, bool needsPassword)
{
    std::shared_ptr<CNetAppliance> d;
    // The class decides how many DNS servers the dialogs offer: families 1 and 8 become clocks
    // with two, the others used here become master clocks that show one.
    if (family == 1 || family == 8)
        d = std::make_shared<CNtpDigClock>(family);
    else
        d = std::make_shared<CTzk1000NetAppliance>(family);
    d->DeviceName = "lobby clock";
    d->MacAddress = {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
    d->ShortId = CNetAppliance::ShortIdOf(d->MacAddress.data());
    d->DeviceFlags = needsPassword ? DEVICE_FLAG_PASSWORD_REQUIRED : 0;
    d->IpAddress = Ip(192, 0, 2, 20);
    d->Netmask = Ip(255, 255, 255, 0);
    d->Gateway = Ip(192, 0, 2, 1);
    d->PrimaryDns = Ip(192, 0, 2, 2);
    d->SecondaryDns = Ip(192, 0, 2, 3);
    return d;
}

// ---- CTrhmNetCfgDlg ----

TEST(TrhmNetCfgDlg, ShowsTheBlockAsItsInterfacesSay)
{
    auto device = NewerDevice(/*sfp=*/true);
    CTrhmNetCfgDlg dlg(nullptr, *device);
    dlg.EnsureInit();
    EXPECT_EQ(dlg.windowTitle(), "Network Configuration");
    EXPECT_EQ(Text(dlg, CTrhmNetCfgDlg::IDC_DEVICE_NAME), "master ref");
    // Interface 1: static, shown.
    EXPECT_FALSE(Ctl<QCheckBox>(dlg, CTrhmNetCfgDlg::IDC_DHCP_1)->isChecked());
    // Control ids do not follow the interface order: 1010 to 1014 belong to interface 1, 1015 to
    // 1019 to interface 3, and 1020 onwards to interface 2. Within an interface they follow the
    // NetAddress order, so 1012 is the gateway and 1014 the second DNS.
    EXPECT_EQ(Text(dlg, 1010), "192.0.2.40");
    EXPECT_EQ(Text(dlg, 1012), "192.0.2.254");
    EXPECT_EQ(Text(dlg, 1014), "192.0.2.54");
    EXPECT_TRUE(Ctl<QWidget>(dlg, 1010)->isEnabled());
    // Interface 2: DHCP, ticked, controls empty and disabled.
    EXPECT_TRUE(Ctl<QCheckBox>(dlg, CTrhmNetCfgDlg::IDC_DHCP_2)->isChecked());
    for (int id : CTrhmNetCfgDlg::kAddressIds[1]) {
        EXPECT_EQ(Text(dlg, id), "") << id;
        EXPECT_FALSE(Ctl<QWidget>(dlg, id)->isEnabled()) << id;
    }
    // Interface 3 with the SFP option: like the others.
    EXPECT_EQ(Text(dlg, 1015), "172.16.0.9");
    EXPECT_TRUE(Ctl<QWidget>(dlg, 1015)->isEnabled());
    // InterfaceGroup counts from 0, while the title counts from 1.
    EXPECT_EQ(dlg.InterfaceGroup(2)->title(), "[ Interface 3 ]");
    EXPECT_EQ(Ctl<QCheckBox>(dlg, CTrhmNetCfgDlg::IDC_DHCP_3)->text(), "Enable DHCP");
}

TEST(TrhmNetCfgDlg, WithoutTheSfpOptionInterface3IsDisabledAndEmpty)
{
    auto device = NewerDevice(/*sfp=*/false);
    CTrhmNetCfgDlg dlg(nullptr, *device);
    dlg.EnsureInit();
    QGroupBox* group = dlg.InterfaceGroup(2);
    EXPECT_FALSE(group->isEnabled());
    EXPECT_FALSE(Ctl<QCheckBox>(dlg, CTrhmNetCfgDlg::IDC_DHCP_3)->isEnabled());
    for (int id : CTrhmNetCfgDlg::kAddressIds[2]) {
        EXPECT_FALSE(Ctl<QWidget>(dlg, id)->isEnabled()) << id;
        EXPECT_EQ(Text(dlg, id), "") << id;
    }
    const auto labels = group->findChildren<QLabel*>();
    // One label for each of the five address fields. The count is asserted first, because with no
    // labels found the loop below would pass without checking anything.
    ASSERT_EQ(labels.size(), 5);
    for (QLabel* l : labels)
        EXPECT_FALSE(l->isEnabled()) << l->text().toStdString();
    EXPECT_TRUE(dlg.InterfaceGroup(0)->isEnabled());
}

TEST(TrhmNetCfgDlg, EditsReachTheBlockAtOnceAndNothingElseChanges)
{
    auto device = NewerDevice(true);
    CTrhmNetCfgDlg dlg(nullptr, *device);
    dlg.EnsureInit();
    Type(dlg, 1010, "192.0.2.77");
    EXPECT_EQ(TrhmNetAddress(dlg.Block(), 0, NetAddress::Address), Ip(192, 0, 2, 77)) << "stored while typing";
    // Interface 3's first DNS server, which is 0 in the block: an edit must also reach a field
    // that was empty before.
    Type(dlg, 1018, "172.16.0.53");
    Type(dlg, CTrhmNetCfgDlg::IDC_DEVICE_NAME, "renamed ref");

    // Built from a fresh device block with just the three edits applied, so comparing the whole
    // block also catches a changed byte that belongs to none of them.
    Block expected = DeviceBlock();
    SetTrhmNetAddress(expected, 0, NetAddress::Address, Ip(192, 0, 2, 77));
    SetTrhmNetAddress(expected, 2, NetAddress::PrimaryDns, Ip(172, 16, 0, 53));
    SetTrhmNetName(expected, "renamed ref");
    EXPECT_EQ(dlg.Block(), expected);
    EXPECT_EQ(device->NetCfg, DeviceBlock()) << "the device object is not touched by the dialog";
}

TEST(TrhmNetCfgDlg, TickingAndClearingDhcpShowsTheStoredAddressesAgain)
{
    auto device = NewerDevice(true);
    CTrhmNetCfgDlg dlg(nullptr, *device);
    dlg.EnsureInit();
    // Ticking the box sets the flag and blanks the controls but must not write those blanks into
    // the block, or clearing it again would have no addresses to show.
    Click(dlg, CTrhmNetCfgDlg::IDC_DHCP_1);
    EXPECT_TRUE(TrhmNetDhcp(dlg.Block(), 0));
    EXPECT_EQ(Text(dlg, 1010), "");
    EXPECT_FALSE(Ctl<QWidget>(dlg, 1010)->isEnabled());
    EXPECT_EQ(TrhmNetAddress(dlg.Block(), 0, NetAddress::Address), Ip(192, 0, 2, 40)) << "kept while on DHCP";
    Click(dlg, CTrhmNetCfgDlg::IDC_DHCP_1);
    EXPECT_FALSE(TrhmNetDhcp(dlg.Block(), 0));
    EXPECT_EQ(Text(dlg, 1010), "192.0.2.40");
    EXPECT_EQ(Text(dlg, 1011), "255.255.255.0");
    // Interface 2 came on DHCP with addresses stored: clearing the box shows them.
    Click(dlg, CTrhmNetCfgDlg::IDC_DHCP_2);
    EXPECT_EQ(Text(dlg, 1020), "10.1.0.5");
    // The expected value is the original flags with bit 0 removed. The remaining bits carry the
    // pattern of DeviceBlock, so rewriting the flags as a plain 0 would fail here.
    EXPECT_EQ(TrhmNetFlags(dlg.Block(), 1), TrhmNetFlags(DeviceBlock(), 1) & ~1u) << "only bit 0 changes";
}

struct DuplicateDialogCase {
    const char* name;
    bool sfp;
    // What the operator types into interface 1's address, and ticks.
    const char* address1;
    bool tickDhcp1;
    // True where OK must show the duplicate box and leave the dialog open.
    bool refused;
};

class TrhmNetCfgDlgOk : public ::testing::TestWithParam<DuplicateDialogCase> {};

TEST_P(TrhmNetCfgDlgOk, DuplicateAddressesKeepTheDialogOpen)
{
    const DuplicateDialogCase& c = GetParam();
    auto device = NewerDevice(c.sfp);
    CTrhmNetCfgDlg dlg(nullptr, *device);
    dlg.EnsureInit();
    // The address is typed before DHCP is ticked, because ticking empties and disables the
    // control.
    Type(dlg, 1010, c.address1);
    if (c.tickDhcp1)
        Click(dlg, CTrhmNetCfgDlg::IDC_DHCP_1);
    uitest::MessageBoxRecorder boxes;
    // Registered before OK is pressed, because the box comes up while Accept is still running and
    // needs its answer then.
    if (c.refused)
        boxes.Expect(uikit::IDOK);
    const int result = uitest::ModalScript::Accept(dlg);
    // Accept reports IDCANCEL when OK was refused and the dialog stayed open, so this value does
    // not mean that someone pressed Cancel.
    EXPECT_EQ(result, c.refused ? uikit::IDCANCEL : uikit::IDOK);
    if (c.refused) {
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, "Error: duplicate IP addresses are not allowed.");
        EXPECT_EQ(boxes.Boxes()[0].title, "Network Configuration Error");
        EXPECT_EQ(boxes.Boxes()[0].flags, unsigned(uikit::MB_OK));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrhmNetCfgDlgOk,
    ::testing::Values(DuplicateDialogCase{"distinct", true, "192.0.2.41", false, false},
                      DuplicateDialogCase{"same as interface 2 on DHCP", true, "10.1.0.5", false, true},
                      DuplicateDialogCase{"same as interface 3", true, "172.16.0.9", false, true},
                      DuplicateDialogCase{"same as interface 3 without SFP", false, "172.16.0.9", false, true},
                      DuplicateDialogCase{"same as interface 2, both on DHCP", true, "10.1.0.5", true, true},
                      DuplicateDialogCase{"zero", true, "0.0.0.0", false, false}),
    [](const ::testing::TestParamInfo<DuplicateDialogCase>& param) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so "same as
        // interface 3" becomes "same_as_interface_3". The names must still differ after this. The
        // cast keeps isalnum away from negative char values, for which it is undefined.
        std::string n = param.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// The dialog shown and active, driven by `acts`, then OK: whether OK closed it (else it is
// cancelled).
bool OkAfter(CTrhmNetCfgDlg& dlg, const std::function<void(uitest::UserDriver&)>& acts)
{
    bool closed = false;
    uitest::ModalScript script;
    // Queued before RunModal, which does not return until the dialog closes; the acts run inside
    // that call and report back through the captured flag.
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        acts(user);
        user.Ok();
        closed = !user.IsOpen();
        // A refused OK leaves the dialog open, and without this Cancel RunModal would not come
        // back.
        if (!closed)
            user.Cancel();
    }));
    uikit::RunModal(dlg);
    return closed;
}

// Two interfaces the device holds on one address are the device's own: a name typed is
// taken without a word, and the addresses stay as they were.
TEST(TrhmNetCfgDlg, AHeldDuplicateNobodyTypedDoesNotRefuseOk)
{
    auto device = NewerDevice(true);
    SetTrhmNetAddress(device->NetCfg, 2, NetAddress::Address, Ip(192, 0, 2, 40));  // interface 1's
    CTrhmNetCfgDlg dlg(nullptr, *device);
    uitest::MessageBoxRecorder boxes;
    EXPECT_TRUE(OkAfter(dlg, [](uitest::UserDriver& user) {
        user.TypeInto(CTrhmNetCfgDlg::IDC_DEVICE_NAME, QStringLiteral("renamed ref"));
        // Moves the focus out of the name, so whatever the dialog does on leaving a field has
        // happened before OK.
        user.Tab();
    }));
    // Copied from the device after the duplicate was put in, so the comparison requires both equal
    // addresses to survive.
    Block expected = device->NetCfg;
    SetTrhmNetName(expected, "renamed ref");
    EXPECT_EQ(dlg.Block(), expected);
}

// The device keeps its name as Latin-1 bytes: a character outside that set is refused
// with a word at OK (never stored as '?'), and the name typed again is taken.
TEST(TrhmNetCfgDlg, ANameCharacterOutsideLatin1IsRefusedWithAWord)
{
    auto device = NewerDevice(true);
    CTrhmNetCfgDlg dlg(nullptr, *device);
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    bool refused = false;
    uitest::ModalScript script;
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        // Typing here also leaves the focus in the name field, which is where the key event below
        // is sent.
        user.TypeInto(CTrhmNetCfgDlg::IDC_DEVICE_NAME, QStringLiteral("Hall "));
        // A key no keyboard code names reaches the edit as its text, as an input method gives it.
        QTest::sendKeyEvent(QTest::Click, user.Focus(), Qt::Key_unknown, QStringLiteral("\u20ac"), Qt::NoModifier);
        user.Ok();
        refused = user.IsOpen();
        // If OK closed the dialog there is nothing left to type into; the expectation after
        // RunModal then reports the failure.
        if (!refused)
            return;
        // U+00C9 lies within Latin-1 and is stored as the single byte C9, whereas the euro sign,
        // U+20AC, has no place there.
        user.TypeInto(CTrhmNetCfgDlg::IDC_DEVICE_NAME, QStringLiteral("Hall \u00C9"));
        user.Ok();
    }));
    EXPECT_EQ(uikit::RunModal(dlg), uikit::IDOK);
    EXPECT_TRUE(refused) << "OK took a name the device cannot hold";
    // One box for two presses of OK: the corrected name must pass without another.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].text.contains(QStringLiteral("Latin-1"))) << boxes.Boxes()[0].text.toStdString();
    EXPECT_EQ(TrhmNetName(dlg.Block()), "Hall \xC9");
}

// An octet above 255 typed into one interface stays in sight when another interface's DHCP
// box is clicked, and OK refuses it: it never becomes another address.
TEST(TrhmNetCfgDlg, ATypedOctetAbove255SurvivesAnotherInterfacesDhcpAndIsRefused)
{
    auto device = NewerDevice(true);
    CTrhmNetCfgDlg dlg(nullptr, *device);
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    EXPECT_FALSE(OkAfter(dlg, [](uitest::UserDriver& user) {
        user.TypeInto(CTrhmNetCfgDlg::kAddressIds[0][0], QStringLiteral("192.0.2.300"));
        // If this click filled all interfaces from the block again, the unfinished text of
        // interface 1 would be replaced by a stored address and the mistake would vanish from
        // sight.
        user.Click(CTrhmNetCfgDlg::IDC_DHCP_2);
        EXPECT_EQ(user.Control<QLineEdit>(CTrhmNetCfgDlg::kAddressIds[0][0])->text(), "192.0.2.300");
    }));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "Network Configuration Error");
    EXPECT_EQ(TrhmNetAddress(dlg.Block(), 0, NetAddress::Address), Ip(192, 0, 2, 40)) << "no other address stored";
}

TEST(TrhmNetCfgDlg, AllAddressesZeroAreAccepted)
{
    auto device = NewerDevice(true);
    // Three equal addresses, yet no duplicate: zero stands for an address that is not set and is
    // left out of the comparison.
    for (size_t i = 0; i < 3; ++i)
        SetTrhmNetAddress(device->NetCfg, i, NetAddress::Address, 0);
    CTrhmNetCfgDlg dlg(nullptr, *device);
    dlg.EnsureInit();
    uitest::MessageBoxRecorder boxes;
    EXPECT_EQ(uitest::ModalScript::Accept(dlg), uikit::IDOK);
}

// ---- CNetCfg ----

TEST(NetCfg, ShowsTheDeviceAndWritesTheControlsBackOnOk)
{
    auto device = FirstPlatformDevice(1, false);
    CNetCfg dlg(nullptr, *device);
    dlg.EnsureInit();
    EXPECT_EQ(dlg.windowTitle(), "Network Configuration");
    EXPECT_EQ(Text(dlg, CNetCfg::IDC_DEVICE_NAME), "lobby clock");
    EXPECT_EQ(Text(dlg, CNetCfg::IDC_MAC_ADDRESS), "00:0A:0B:0C:0D:0E");
    EXPECT_TRUE(Ctl<QLineEdit>(dlg, CNetCfg::IDC_MAC_ADDRESS)->isReadOnly());
    EXPECT_EQ(Text(dlg, CNetCfg::IDC_IP_ADDRESS), "192.0.2.20");
    EXPECT_EQ(Text(dlg, CNetCfg::IDC_SECONDARY_DNS), "192.0.2.3");
    EXPECT_EQ(Ctl<QCheckBox>(dlg, CNetCfg::IDC_DHCP)->text(),
              " Automatically obtain network configuration from DHCP/BOOTP");
    // An NTP clock has two DNS servers; no IPv6 identifier, no IPv6 line.
    EXPECT_FALSE(Ctl<QWidget>(dlg, CNetCfg::IDC_SECONDARY_DNS)->isHidden());
    EXPECT_EQ(Text(dlg, CNetCfg::IDC_PRIMARY_DNS_LABEL), "Primary DNS:");
    // isHidden() is asked because the dialog is initialised but not shown: isVisible() would be
    // false for each of its controls, while isHidden() tells which ones were hidden on purpose.
    EXPECT_TRUE(Ctl<QWidget>(dlg, CNetCfg::IDC_IPV6_ADDRESS)->isHidden());
    EXPECT_TRUE(Ctl<QWidget>(dlg, CNetCfg::IDC_IPV6_LABEL)->isHidden());

    Type(dlg, CNetCfg::IDC_DEVICE_NAME, "moved clock");
    Type(dlg, CNetCfg::IDC_IP_ADDRESS, "192.0.2.99");
    Type(dlg, CNetCfg::IDC_GATEWAY, "192.0.2.254");
    EXPECT_EQ(device->IpAddress, Ip(192, 0, 2, 20)) << "nothing is written before OK";
    // OK writes the controls into the device object that was passed in. The newer platform's
    // dialog works differently: it edits its own block and leaves the device object alone.
    EXPECT_EQ(uitest::ModalScript::Accept(dlg), uikit::IDOK);
    EXPECT_EQ(device->DeviceName, "moved clock");
    EXPECT_EQ(device->IpAddress, Ip(192, 0, 2, 99));
    EXPECT_EQ(device->Gateway, Ip(192, 0, 2, 254));
    // Fields that were not typed into go through the controls as well and must come back with the
    // same value.
    EXPECT_EQ(device->Netmask, Ip(255, 255, 255, 0));
    EXPECT_EQ(device->SecondaryDns, Ip(192, 0, 2, 3));
    EXPECT_EQ(device->DhcpEnabled, 0);
}

// The first platform keeps the name as Latin-1 bytes too: a typed character outside that
// set is refused at OK with a box naming the field, the dialog stays, nothing is written.
TEST(NetCfg, ANameCharacterOutsideLatin1IsRefusedWithAWord)
{
    auto device = FirstPlatformDevice(1, false);
    CNetCfg dlg(nullptr, *device);
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    bool refused = false;
    std::string nameAtRefusal;
    uitest::ModalScript script;
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        user.TypeInto(CNetCfg::IDC_DEVICE_NAME, QStringLiteral("Hall "));
        // A key no keyboard code names reaches the edit as its text, as an input method gives it.
        QTest::sendKeyEvent(QTest::Click, user.Focus(), Qt::Key_unknown, QStringLiteral("\u20ac"), Qt::NoModifier);
        user.Ok();
        refused = user.IsOpen();
        // Read inside the script, between the two presses of OK, because the second one stores a
        // new name and would hide a write made by the first.
        nameAtRefusal = device->DeviceName;
        if (!refused)
            return;
        user.TypeInto(CNetCfg::IDC_DEVICE_NAME, QStringLiteral("Hall \u00C9"));
        user.Ok();
    }));
    EXPECT_EQ(uikit::RunModal(dlg), uikit::IDOK);
    EXPECT_TRUE(refused) << "OK took a name the device cannot hold";
    EXPECT_EQ(nameAtRefusal, "lobby clock") << "nothing written while refused";
    // The accepted second name must not raise a box of its own.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].text.startsWith(QStringLiteral("The device name holds a character outside the Latin-1")))
        << boxes.Boxes()[0].text.toStdString();
    EXPECT_EQ(boxes.Boxes()[0].title, "Network Configuration Error");
    EXPECT_EQ(device->DeviceName, "Hall \xC9");
}

TEST(NetCfg, MasterClockHasOneDnsAndShowsItsIpv6Address)
{
    auto device = FirstPlatformDevice(2048, false);
    // The two words are the lower half of the link-local address. 020A0BFF gives the groups 020a
    // and 0bff, FE0C0D0E gives fe0c and 0d0e; without leading zeros and behind fe80:: this reads
    // fe80::20a:bff:fe0c:d0e.
    device->Ipv6InterfaceId = {0x020A0BFFu, 0xFE0C0D0Eu};
    device->DhcpEnabled = 1;
    CNetCfg dlg(nullptr, *device);
    dlg.EnsureInit();
    EXPECT_TRUE(Ctl<QWidget>(dlg, CNetCfg::IDC_SECONDARY_DNS)->isHidden());
    EXPECT_TRUE(Ctl<QWidget>(dlg, CNetCfg::IDC_SECONDARY_DNS_LABEL)->isHidden());
    EXPECT_EQ(Text(dlg, CNetCfg::IDC_PRIMARY_DNS_LABEL), "DNS:");
    EXPECT_FALSE(Ctl<QWidget>(dlg, CNetCfg::IDC_IPV6_ADDRESS)->isHidden());
    EXPECT_EQ(Text(dlg, CNetCfg::IDC_IPV6_LABEL), "IPv6 link-local:");
    EXPECT_EQ(Text(dlg, CNetCfg::IDC_IPV6_ADDRESS), "fe80::20a:bff:fe0c:d0e");
    // DHCP on: the addresses are disabled; clearing the box enables them.
    EXPECT_TRUE(Ctl<QCheckBox>(dlg, CNetCfg::IDC_DHCP)->isChecked());
    for (int id : CNetCfg::kAddressIds)
        EXPECT_FALSE(Ctl<QWidget>(dlg, id)->isEnabled()) << id;
    // The enabled state has to follow the box at once, before OK, or the addresses could not be
    // typed after DHCP is switched off.
    Click(dlg, CNetCfg::IDC_DHCP);
    for (int id : CNetCfg::kAddressIds)
        EXPECT_TRUE(Ctl<QWidget>(dlg, id)->isEnabled()) << id;
    EXPECT_EQ(uitest::ModalScript::Accept(dlg), uikit::IDOK);
    EXPECT_EQ(device->DhcpEnabled, 0);
}

// Keeps a picture of a shown dialog in <build>/artefacts, to be looked at by eye.
void SaveArtefact(QWidget& window, const char* name)
{
    // Creates missing parent folders too and succeeds if the folder is already there, so tests may
    // save in any order.
    QDir().mkpath(QStringLiteral(QV_ARTEFACT_DIR));
    EXPECT_TRUE(window.grab().save(QStringLiteral(QV_ARTEFACT_DIR "/%1.png").arg(QLatin1String(name))));
}

// The edit boxes start in one column, whatever the lengths of their labels (in the newer
// platform's dialog: one column per interface), and are wide enough for any address.
TEST(NetworkDialogs, EditBoxesLineUp)
{
    // Positions are taken relative to the dialog, because x() counts from a control's own parent
    // and would not be comparable between controls in different group boxes.
    const auto left = [](QDialog& d, int id) { return Ctl<QWidget>(d, id)->mapTo(&d, QPoint(0, 0)).x(); };
    auto first = FirstPlatformDevice(1, false);
    CNetCfg dlg(nullptr, *first);
    // The dialog has to be shown before measuring: until then its layout need not have placed the
    // controls.
    dlg.show();
    const int column = left(dlg, CNetCfg::IDC_DEVICE_NAME);
    for (int id : {static_cast<int>(CNetCfg::IDC_MAC_ADDRESS), static_cast<int>(CNetCfg::IDC_IP_ADDRESS),
                   static_cast<int>(CNetCfg::IDC_NETMASK), static_cast<int>(CNetCfg::IDC_GATEWAY),
                   static_cast<int>(CNetCfg::IDC_PRIMARY_DNS), static_cast<int>(CNetCfg::IDC_SECONDARY_DNS)})
        EXPECT_EQ(left(dlg, id), column) << id;
    SaveArtefact(dlg, "trawlmark_network_settings");

    auto newer = NewerDevice(true);
    CTrhmNetCfgDlg trhm(nullptr, *newer);
    trhm.show();
    for (size_t i = 0; i < kTrhmNetInterfaceCount; ++i) {
        // Each interface is compared with its own first field, since the interfaces need not share
        // one column.
        const int interfaceColumn = left(trhm, CTrhmNetCfgDlg::kAddressIds[i][0]);
        for (size_t f = 1; f < kNetAddressCount; ++f)
            EXPECT_EQ(left(trhm, CTrhmNetCfgDlg::kAddressIds[i][f]), interfaceColumn) << i << " " << f;
        for (size_t f = 0; f < kNetAddressCount; ++f) {
            auto* edit = Ctl<QLineEdit>(trhm, CTrhmNetCfgDlg::kAddressIds[i][f]);
            // Measured in the edit's own font, so the check holds whatever font the platform
            // picks.
            EXPECT_GT(edit->width(), edit->fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255")))
                << "the longest address is read whole: " << i << " " << f;
        }
    }
    SaveArtefact(trhm, "trawlmark_network_settings_newer");
}

// What an address control makes of what is typed: a text that does not read as an address
// (an octet above 255, letters, a fifth group) stays as typed, is flagged and refuses OK with
// a box naming the field (the device keeps its address); a blank control or octet reads 0.
struct AddressCase {
    const char* name;
    const char* typed;
    uint32_t stored;  // 0 with `refused`: the device's own netmask stays
    // The control's text after typing. It equals the typed text in each case, also for an accepted
    // one: "192.0.2" is not completed on screen.
    const char* shown;
    bool refused = false;
};

class NetCfgAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(NetCfgAddress, TypedTextAndTheAddressWritten)
{
    const AddressCase& c = GetParam();
    auto device = FirstPlatformDevice(1, false);
    // Kept so that a refused OK can be checked against the device's own netmask, 255.255.255.0.
    const uint32_t before = device->Netmask;
    CNetCfg dlg(nullptr, *device);
    dlg.EnsureInit();
    Type(dlg, CNetCfg::IDC_NETMASK, QString::fromLatin1(c.typed));
    EXPECT_EQ(Text(dlg, CNetCfg::IDC_NETMASK), c.shown);
    auto* edit = Ctl<IPv4AddressEdit>(dlg, CNetCfg::IDC_NETMASK);
    // The flag has to be right straight after typing, before OK is pressed.
    EXPECT_EQ(edit->IsValid(), !c.refused);
    EXPECT_EQ(edit->toolTip().isEmpty(), !c.refused) << "a wrong field says why";
    // Accepted texts end here with the stored address; what follows is for refused ones, which
    // need a message box scripted and expect the device unchanged.
    if (!c.refused) {
        ASSERT_EQ(uitest::ModalScript::Accept(dlg), uikit::IDOK);
        EXPECT_EQ(device->Netmask, c.stored) << c.typed;
        return;
    }
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    EXPECT_EQ(uitest::ModalScript::Accept(dlg), uikit::IDCANCEL) << "refused, still open";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "Network Configuration Error");
    EXPECT_EQ(boxes.Boxes()[0].text,
              QStringLiteral("Netmask: each of the four numbers must be between 0 and 255 (not %1).").arg(c.shown));
    EXPECT_EQ(device->Netmask, before) << "nothing written";
}

INSTANTIATE_TEST_SUITE_P(Table, NetCfgAddress,
                         ::testing::Values(AddressCase{"Valid", "255.255.0.0", Ip(255, 255, 0, 0), "255.255.0.0"},
                                           AddressCase{"FirstOctet256", "256.1.2.3", 0, "256.1.2.3", true},
                                           AddressCase{"SecondOctet300", "10.300.0.1", 0, "10.300.0.1", true},
                                           AddressCase{"LastOctet999", "192.0.2.999", 0, "192.0.2.999", true},
                                           AddressCase{"FifthGroupRefused", "1.2.3.4.5", 0, "1.2.3.4.5", true},
                                           AddressCase{"Letters", "abc", 0, "abc", true},
                                           AddressCase{"LettersAfterAnAddress", "255.255.x.0", 0, "255.255.x.0", true},
                                           AddressCase{"Blank", "", 0, ""},
                                           AddressCase{"ThreeGroups", "192.0.2", Ip(192, 0, 2, 0), "192.0.2"}),
                         [](const ::testing::TestParamInfo<AddressCase>& p) { return std::string(p.param.name); });

// ---- CNetDevPropertiesDlg ----

TEST(NetDevPropertiesDlg, ShowsTheSummary)
{
    auto device = FirstPlatformDevice(1, false);
    device->FamilyGroupName = "NTP Clocks";
    device->ModelName = "WC-12";
    // The three parts are joined by dots without padding, so a middle part of 10 stays 10.
    device->FirmwareVersion = {4, 10, 7};
    CNetDevPropertiesDlg dlg(nullptr, device);
    dlg.EnsureInit();
    EXPECT_EQ(dlg.windowTitle(), "NTP Clocks");
    EXPECT_EQ(Text(dlg, CNetDevPropertiesDlg::IDC_NAME), "lobby clock");
    EXPECT_EQ(Text(dlg, CNetDevPropertiesDlg::IDC_MODEL), "WC-12");
    EXPECT_EQ(Text(dlg, CNetDevPropertiesDlg::IDC_FIRMWARE), "4.10.7");
    EXPECT_EQ(Text(dlg, CNetDevPropertiesDlg::IDC_ETHERNET), "00:0A:0B:0C:0D:0E");
    EXPECT_EQ(Text(dlg, CNetDevPropertiesDlg::IDC_IP), "192.0.2.20");
    EXPECT_EQ(Text(dlg, CNetDevPropertiesDlg::IDC_NETMASK), "255.255.255.0");
    EXPECT_EQ(Text(dlg, CNetDevPropertiesDlg::IDC_GATEWAY), "192.0.2.1");
    EXPECT_EQ(Text(dlg, CNetDevPropertiesDlg::IDC_DNS_1), "192.0.2.2");
    EXPECT_EQ(Text(dlg, CNetDevPropertiesDlg::IDC_DNS_2), "192.0.2.3");
    EXPECT_EQ(Text(dlg, CNetDevPropertiesDlg::IDC_DHCP), "No");
    EXPECT_EQ(dlg.Dns1Label()->text(), "DNS 1:");
    EXPECT_EQ(dlg.Dns2Label()->text(), "DNS 2:");
}

TEST(NetDevPropertiesDlg, MasterClockShowsOneDns)
{
    auto device = FirstPlatformDevice(256, false);
    device->DhcpEnabled = 1;
    CNetDevPropertiesDlg dlg(nullptr, device);
    dlg.EnsureInit();
    EXPECT_EQ(dlg.Dns1Label()->text(), "DNS:");
    EXPECT_EQ(dlg.Dns2Label()->text(), "");
    EXPECT_EQ(Text(dlg, CNetDevPropertiesDlg::IDC_DNS_2), "");
    EXPECT_EQ(Text(dlg, CNetDevPropertiesDlg::IDC_DNS_1), "192.0.2.2");
    EXPECT_EQ(Text(dlg, CNetDevPropertiesDlg::IDC_DHCP), "Yes");
}

// ---- the command ----

class NetworkCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This object is shared by the whole process, so it is put into a known state before each
        // test.
        TheGlobalPassword().SetEnabled(false);
        // The record is handed over as a span, which does not own its bytes, so it is copied
        // before the call returns. Returning 0 lets the command go on as after a successful send.
        senders_.sendNetworkConfig = [this](const CNetAppliance* d, corva::ConstByteSpan record, const char* pw) {
            configs_.push_back({d, std::vector<uint8_t>(record.begin(), record.end()), pw});
            return 0;
        };
        // The block is taken from the object the command passes, which carries the edit, and not
        // from the live device, whose block stays as it was.
        senders_.sendNetworkBlock = [this](const CNetAppliance* d) {
            auto* newer = dynamic_cast<const CTarnholmNetAppliance*>(d);
            EXPECT_NE(newer, nullptr);
            if (newer)
                blocks_.push_back(newer->NetCfg);
            return 0;
        };
        testadapter::UseOneAdapter();
        // OK reads the device again before the write: it answers with what its object holds.
        CV_SendCopyInterceptor = [this](const CV_OutgoingCopy& c) {
            // Empty until Reachable has named a device; a copy sent before that is swallowed
            // without an answer.
            if (answering_)
                testadapter::AnswerAsARead(*answering_, c);
            // Reports the full length, as a send that took all bytes would.
            return static_cast<int>(c.bytes.size());
        };
    }

    void TearDown() override
    {
        // The interceptor is global and its lambda holds this fixture's address, so it has to go
        // before the fixture does. The interface list is global as well and would carry the
        // adapter into the next test.
        CV_SendCopyInterceptor = nullptr;
        CV_InterfaceList.clear();
    }

    // `device` is reached through the adapter and answers the reads; a newer-platform device
    // holds the key of the log-in the command makes.
    void Reachable(const std::shared_ptr<CNetAppliance>& device)
    {
        // A null device is a case of its own: the command has to answer NoDevice without any of
        // this set-up.
        if (!device)
            return;
        if (device->IsTarnholm())
            CV_SetDeviceKey(device.get(), "refpass1");
        // The adapter that SetUp installed. The list owns it and the device just points to it, so
        // the list must not be cleared while the device is in use.
        device->Interface = CV_InterfaceList.back().get();
        device->Transport = TRANSPORT_KIND_SAME_SUBNET;
        answering_ = device;
    }

    NetworkConfigurationResult Run(const std::shared_ptr<CNetAppliance>& device, std::function<bool()> auth = {})
    {
        // The device is made reachable again on each call, so a test may call Run repeatedly, also
        // after changing the device.
        Reachable(device);
        return RunNetworkConfiguration(nullptr, device, list_, password_.data(),
                                       static_cast<uint16_t>(password_.size()), auth, senders_);
    }

    struct SentConfig {
        const CNetAppliance* device;
        std::vector<uint8_t> record;
        std::string password;
    };
    // A box from this list fails the test. A test that expects a refusal to be reported builds a
    // list of its own.
    ValidationList list_{[](const std::string&, const std::string&) { ADD_FAILURE() << "no box expected"; }};
    std::array<char, 12> password_{};
    NetworkConfigurationSenders senders_;
    std::vector<SentConfig> configs_;
    std::vector<Block> blocks_;
    std::shared_ptr<CNetAppliance> answering_;
};

int TypePassword(QDialog& d, const char* text, bool remember)
{
    // Makes sure that the step in the script met the password prompt; a prompt left out or added
    // by the command shows up here.
    EXPECT_NE(dynamic_cast<CGetPassword*>(&d), nullptr);
    Type(d, CGetPassword::IDC_PASSWORD, QString::fromLatin1(text));
    if (remember)
        Click(d, CGetPassword::IDC_REMEMBER);
    return uitest::ModalScript::Accept(d);
}

TEST_F(NetworkCommand, FirstPlatformWritesTheRecordWithThePasswordAndQueuesItsCheck)
{
    auto device = FirstPlatformDevice(2048, true);
    uitest::ModalScript script;
    // Script steps are used in the order in which dialogs open. The remembered password is not
    // asked for again after OK, so this run needs one prompt, where the next test needs two.
    script.Then([](QDialog& d) { return TypePassword(d, "secret1", /*remember=*/true); });
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CNetCfg*>(&d), nullptr);
        Type(d, CNetCfg::IDC_DEVICE_NAME, "moved clock");
        Type(d, CNetCfg::IDC_IP_ADDRESS, "192.0.2.99");
        return uitest::ModalScript::Accept(d);
    });
    EXPECT_EQ(Run(device), NetworkConfigurationResult::Sent);
    ASSERT_EQ(configs_.size(), 1u);
    EXPECT_EQ(configs_[0].device, device.get()) << "sent to the live device";
    EXPECT_EQ(configs_[0].password, "secret1");
    const std::vector<uint8_t>& r = configs_[0].record;
    ASSERT_EQ(r.size(), CV_NETWORK_RECORD_LENGTH);
    // The name sits at the start of the record and ends with a zero byte; the string built from
    // the pointer stops there.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data())), "moved clock");
    // The IPv4 address takes bytes 96 to 99, first octet first, so the order in the record does
    // not depend on the machine's own byte order.
    const std::vector<uint8_t> address(r.begin() + 96, r.begin() + 100);
    EXPECT_EQ(address, (std::vector<uint8_t>{192, 0, 2, 99})) << "big-endian in the record";
    // The dialog wrote into a working copy. The live object must keep the old address, since it
    // stands for what the device last reported.
    EXPECT_EQ(device->IpAddress, Ip(192, 0, 2, 20)) << "the live device is not edited";
    EXPECT_EQ(device->DeviceName, "lobby clock");
    EXPECT_TRUE(list_.CheckForValidation(device.get()));
    EXPECT_EQ(list_.Count(), 1u);
    EXPECT_FALSE(device->IsReady()) << "the announcement is re-armed";
}

TEST_F(NetworkCommand, FirstPlatformAsksAgainForAnUnrememberedPasswordAndCancelSendsNothing)
{
    auto device = FirstPlatformDevice(1, true);
    uitest::ModalScript script;
    script.Then([](QDialog& d) { return TypePassword(d, "secret1", /*remember=*/false); });
    script.Then([](QDialog& d) {
        Type(d, CNetCfg::IDC_DEVICE_NAME, "moved clock");  // a change, so OK has something to send
        return uitest::ModalScript::Accept(d);
    });
    // Without "remember" the password serves the first step only, so the write asks again.
    // Cancelling here comes after the edit was accepted, yet it must still stop the write and
    // leave no check queued.
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CGetPassword*>(&d), nullptr) << "the second prompt";
        return uitest::ModalScript::Reject(d);
    });
    EXPECT_EQ(Run(device), NetworkConfigurationResult::NoPassword);
    EXPECT_TRUE(configs_.empty());
    EXPECT_EQ(list_.Count(), 0u);
}

TEST_F(NetworkCommand, FirstPlatformCancelledDialogSendsNothing)
{
    // The device wants no password, so the settings dialog is the first to open and the script
    // needs a single step.
    auto device = FirstPlatformDevice(1, false);
    uitest::ModalScript script;
    script.Then([](QDialog& d) { return uitest::ModalScript::Reject(d); });
    EXPECT_EQ(Run(device), NetworkConfigurationResult::Cancelled);
    EXPECT_TRUE(configs_.empty());
    EXPECT_EQ(list_.Count(), 0u);
}

TEST_F(NetworkCommand, NewerPlatformWritesTheEditedBlockAfterItsLogIn)
{
    auto device = NewerDevice(true);
    int logins = 0;
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CTrhmNetCfgDlg*>(&d), nullptr);
        Type(d, 1010, "192.0.2.41");
        return uitest::ModalScript::Accept(d);
    });
    // The comma counts the call and then returns true, so the log-in succeeds and can be shown to
    // have run exactly once.
    EXPECT_EQ(Run(device, [&] { return ++logins, true; }), NetworkConfigurationResult::Sent);
    EXPECT_EQ(logins, 1);
    ASSERT_EQ(blocks_.size(), 1u);
    Block expected = DeviceBlock();
    SetTrhmNetAddress(expected, 0, NetAddress::Address, Ip(192, 0, 2, 41));
    // The whole block is compared, so the write must carry the untouched bytes as the device sent
    // them, together with the one edited address.
    EXPECT_EQ(blocks_[0], expected);
    EXPECT_EQ(device->NetCfg, DeviceBlock()) << "the live device keeps its block until it sends a new one";
    EXPECT_TRUE(list_.CheckForValidation(device.get()));
}

// A device refuses the password of the write: the command is told, after the box, with
// the settings that were not written; opened again on them, OK as they stand writes them
// again (the password asked once, at OK: the refused one is forgotten), and the new
// write is watched for a refusal too.
TEST_F(NetworkCommand, RefusedWriteComesBackWithItsEditAndOkWritesItAgain)
{
    for (const bool newerPlatform : {false, true}) {
        SCOPED_TRACE(newerPlatform ? "newer platform" : "first platform");
        // The loop runs both platforms within one fixture, so what the first pass recorded has to
        // go before the second one counts its writes.
        configs_.clear();
        blocks_.clear();
        std::shared_ptr<CNetAppliance> device;
        if (newerPlatform)
            device = NewerDevice(true);
        else
            device = FirstPlatformDevice(2048, true);
        // Called here because this test calls the command directly, with its own list and retry,
        // and does not go through Run.
        Reachable(device);
        std::vector<std::string> boxes;
        // Collects the box titles, since the fixture's list would treat the expected "Password
        // Error" as a failure.
        ValidationList list([&](const std::string&, const std::string& title) { boxes.push_back(title); });
        // Replaces the list's own requests with ones that do nothing and return 0, so that its
        // timer sends nothing.
        ValidationList::Requests quiet;
        quiet.discover = [](CNetInterface*, CV_Transport, const CNetAppliance*) { return 0; };
        quiet.authenticate = [](const CNetAppliance*) { return 0; };
        list.SetRequests(quiet);
        std::vector<std::unique_ptr<CNetAppliance>> refused;
        NetworkConfigurationRetry retry;
        retry.refused = [&](const CNetAppliance& edit) {
            EXPECT_EQ(boxes.size(), refused.size() + 1) << "told before the box was shown";
            // The edit arrives as a reference and is needed after this call has returned, so an
            // object of the same family is made from it and kept.
            refused.push_back(CV_AllocateDeviceObject(edit.FamilyId, 0, &edit, newerPlatform ? 1 : 0));
        };
        const auto run = [&] {
            // The command's log-in gives the key again (a refusal forgot it).
            const auto logIn = [&device] {
                if (device->IsTarnholm())
                    CV_SetDeviceKey(device.get(), "refpass1");
                return true;
            };
            return RunNetworkConfiguration(nullptr, device, list, password_.data(),
                                           static_cast<uint16_t>(password_.size()), logIn, senders_, retry);
        };

        uitest::ModalScript script;
        // The first platform asks for the password twice in the first round, before the dialog and
        // again at OK, because it is not remembered. The newer platform logs in through the
        // callback and opens only its dialog.
        if (!newerPlatform)
            script.Then([](QDialog& d) { return TypePassword(d, "wrong1", /*remember=*/false); });
        // The braces turn the ids of two different dialog classes into int, so that both branches
        // have one type.
        const int nameId = newerPlatform ? int{CTrhmNetCfgDlg::IDC_DEVICE_NAME} : int{CNetCfg::IDC_DEVICE_NAME};
        script.Then([&](QDialog& d) {
            Type(d, nameId, "renamed");
            return uitest::ModalScript::Accept(d);
        });
        if (!newerPlatform)
            script.Then([](QDialog& d) { return TypePassword(d, "wrong1", /*remember=*/false); });
        ASSERT_EQ(run(), NetworkConfigurationResult::Sent);
        // Plays the device's refusal. Signalling the waiter comes first; the list then notices it
        // in OnTimer, which raises the box and calls back with the edit.
        SignalReplyWaiters(device->AckWaiters[1]);
        list.OnTimer();
        ASSERT_EQ(boxes, std::vector<std::string>{"Password Error"});
        ASSERT_EQ(refused.size(), 1u);
        ASSERT_TRUE(refused[0]);

        // The run lambda holds retry by reference, so setting the edit here is enough for the
        // second run to open on it. The object stays owned by the vector and must outlive that
        // run.
        retry.edit = refused[0].get();
        script.Then([&](QDialog& d) {
            if (newerPlatform)
                EXPECT_EQ(TrhmNetName(dynamic_cast<CTrhmNetCfgDlg&>(d).Block()), "renamed");
            else
                EXPECT_EQ(Text(d, nameId), "renamed");
            // Nothing is typed this time. The command has to compare with the device's settings
            // and not with the edit it was opened on, or OK would find nothing to write.
            return uitest::ModalScript::Accept(d);  // as it stands
        });
        if (!newerPlatform)
            script.Then([](QDialog& d) { return TypePassword(d, "right1", /*remember=*/false); });
        EXPECT_EQ(run(), NetworkConfigurationResult::Sent) << "the edit was taken for the device's settings";
        if (newerPlatform) {
            ASSERT_EQ(blocks_.size(), 2u);
            // The retried write must equal the refused one byte for byte: nothing of the edit may
            // be lost on its way through the copy.
            EXPECT_EQ(blocks_[1], blocks_[0]);
        } else {
            ASSERT_EQ(configs_.size(), 2u);
            EXPECT_EQ(configs_[1].record, configs_[0].record);
            EXPECT_EQ(configs_[1].password, "right1");
        }
        SignalReplyWaiters(device->AckWaiters[1]);
        list.OnTimer();
        EXPECT_EQ(refused.size(), 2u) << "the second write is watched too";
    }
}

TEST_F(NetworkCommand, NewerPlatformDuplicateIsRefusedAndNothingIsSent)
{
    auto device = NewerDevice(true);
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        Click(d, CTrhmNetCfgDlg::IDC_DHCP_2);  // off DHCP: its controls can be typed in
        Type(d, 1020, "192.0.2.40");           // interface 1's address
        // The refusal leaves the dialog open, so the step must go on to end it itself with the
        // Reject below.
        EXPECT_EQ(uitest::ModalScript::Accept(d), uikit::IDCANCEL) << "refused, still open";
        return uitest::ModalScript::Reject(d);
    });
    EXPECT_EQ(Run(device, [] { return true; }), NetworkConfigurationResult::Cancelled);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Error: duplicate IP addresses are not allowed.");
    EXPECT_TRUE(blocks_.empty());
    EXPECT_EQ(list_.Count(), 0u);
}

// An octet above 255 is never sent as another address: the field is flagged, OK names
// the field and the range, and after Cancel nothing has gone to the device.
TEST_F(NetworkCommand, OctetAbove255IsRefusedAndNothingIsSent)
{
    struct Case {
        // Each case brings its own device, because the two platforms open different dialogs with
        // different ids for the same field.
        std::shared_ptr<CNetAppliance> device;
        int field;
        const char* name;
    };
    // The name is the label as the box quotes it, colon included; the newer dialog puts the
    // interface in front, as it has the same field three times.
    const Case cases[] = {{FirstPlatformDevice(2048, false), CNetCfg::IDC_IP_ADDRESS, "IPv4 Address:"},
                          {NewerDevice(true), 1010, "Interface 1 IPv4 Address:"}};
    for (const Case& c : cases) {
        // Created anew for each case, so the count of one box below concerns that case alone.
        uitest::MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        uitest::ModalScript script;
        script.Then([&c](QDialog& d) {
            Type(d, c.field, "192.0.2.300");
            auto* edit = Ctl<IPv4AddressEdit>(d, c.field);
            EXPECT_EQ(edit->text(), "192.0.2.300") << "kept as typed";
            EXPECT_FALSE(edit->IsValid()) << "flagged";
            EXPECT_EQ(uitest::ModalScript::Accept(d), uikit::IDCANCEL) << "refused, still open";
            return uitest::ModalScript::Reject(d);
        });
        EXPECT_EQ(Run(c.device, [] { return true; }), NetworkConfigurationResult::Cancelled) << c.name;
        ASSERT_EQ(boxes.Boxes().size(), 1u) << c.name;
        EXPECT_EQ(boxes.Boxes()[0].text,
                  QStringLiteral("%1 each of the four numbers must be between 0 and 255 (not 192.0.2.300).")
                      .arg(QString::fromLatin1(c.name)));
        EXPECT_TRUE(configs_.empty()) << c.name;
        EXPECT_TRUE(blocks_.empty()) << c.name;
        EXPECT_EQ(list_.Count(), 0u) << c.name;
    }
}

TEST_F(NetworkCommand, NewerPlatformFailedLogInOrMissingBlockOpensNoDialog)
{
    auto device = NewerDevice(true);
    // No dialog is scripted for this test: a failed log-in has to end the command before one
    // opens.
    EXPECT_EQ(Run(device, [] { return false; }), NetworkConfigurationResult::NotLoggedIn);
    // A block of zeros counts as one that never arrived, although the device's reply event is
    // still set. The command must say so in a box and not open a dialog full of empty fields.
    device->NetCfg.fill(0);
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    EXPECT_EQ(Run(device, [] { return true; }), NetworkConfigurationResult::BlockNotReceived);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "Device Not Accessible");
    EXPECT_TRUE(blocks_.empty());
    EXPECT_EQ(list_.Count(), 0u);
    EXPECT_EQ(Run(nullptr), NetworkConfigurationResult::NoDevice);
}

}  // namespace
