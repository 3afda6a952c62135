// The production dialog offscreen, driven by control id, without a network: interface
// records without sockets stand in the interface list and every copy the senders would
// send is recorded instead (CV_SendCopyInterceptor). Device objects are put in the device
// list as the reply thread would after an announcement. Timers are driven by calling the
// dialog's timer handler, so each tick is one deliberate step.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/location.h"
#include "corvalink/platform/udp_socket.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "flashwright/aboutdlg.h"
#include "flashwright/getpassworddlg.h"
#include "flashwright/productiondatabase.h"
#include "flashwright/productiondlg.h"
#include "flashwright/regconfigtzkupdate.h"
#include "flashwright/tzkupdateswitches.h"
#include "flashwright/tzkupdateusersetupdlg.h"
#include "flashwright/updatemachine_first.h"
#include "flashwright/updatemachine_trh.h"
#include "gui_app.h"
#include "uikit_script.h"

namespace {

using Dlg = CTZKUpdateProductionDlg;

// Ten characters, accepted at Start for both platforms: the first-platform test below starts a run
// with it, while a 12-character password is refused there.
constexpr const char* kPassword = "Kestrel-44";
// The 0x02 in the first octet marks a locally administered unicast address, so it cannot clash
// with a vendor's assigned range.
const corva::MacAddress kMac = {0x02, 0x51, 0xC0, 0x00, 0x02, 0x32};

uint32_t Ip(const char* text)
{
    // Stays 0 if the text does not parse. EXPECT is used because gtest's ASSERT macros need a
    // function that returns void.
    uint32_t a = 0;
    EXPECT_TRUE(corva::TextToAddress(text, a)) << text;
    return a;
}

// Stands in for the production database the dialog opens outside engineering mode.
class FakeDatabase : public UpdateIdentityDatabase {
public:
    // The flag belongs to the fixture and is written again in the destructor, so the fixture has
    // to outlive the database. That is how a test sees the database closed after its owner is
    // gone.
    explicit FakeDatabase(bool* alive) : m_alive(alive) { *m_alive = true; }
    ~FakeDatabase() override { *m_alive = false; }
    // All three requests for an identity fail, so no run can get a serial number or MAC address
    // here. The tests look at who opens, holds and closes the database.
    bool GetNextAvailableSerialNumber(uint32_t&) override { return false; }
    bool GetUnusedMacAddressSeries(int, std::vector<corva::MacAddress>&) override { return false; }
    bool PermanentlyAllocateMacSeries(const std::vector<corva::MacAddress>&, const std::string&,
                                      const std::string&) override
    {
        return false;
    }

private:
    bool* m_alive;
};

// The part of an outgoing copy that the tests compare. The command is taken from the packet bytes;
// the other fields come from the sender's own record.
struct Copy {
    CV_SendPath path;
    bool newer;
    uint32_t destination;
    uint16_t port;
    uint16_t command;
};

// Interface list, device list, switches, database opener and send interceptor are globals of the
// program, so SetUp puts each into a known state and TearDown undoes it. A test changes switches,
// settings or interfaces first, then calls Open(), since the dialog takes up much of that state
// while it initialises.
class ProductionDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Engineering mode is the default for the tests, so the dialog opens no database unless a
        // test turns the mode off before Open().
        Switches = TZKUpdateSwitches{};
        Switches.engineering = true;
        // The dialog is not handed this object, yet it starts with the password stored here. A
        // test that needs another password sets strPassword before Open().
        settings_ = std::make_unique<CRegConfigTZKUpdate>();
        settings_->strPassword = kPassword;
        // The replaced opener is kept for TearDown. The lambda counts its calls, so a test can
        // tell one connection for the whole dialog from one per run.
        previousOpener_ = SetProductionDatabaseOpener([this]() -> std::unique_ptr<UpdateIdentityDatabase> {
            ++databaseOpens_;
            // A null pointer is how an opener reports that it could not connect.
            if (!databaseConnects_)
                return nullptr;
            return std::make_unique<FakeDatabase>(&databaseAlive_);
        });
        // Devices or interfaces left by an earlier test would otherwise get discovery copies or be
        // taken as found.
        CV_InterfaceList.clear();
        CV_DestroyList();
        eth_ = Network("ethA", "192.0.2.1", "255.255.255.0");
        CV_SendCopyInterceptor = [this](const CV_OutgoingCopy& c) {
            // The command is a 16-bit number, high byte first, at offset 8 in a newer-platform
            // packet and at offset 10 in a standard one. Bytes 0x00 0xC8 there give 200. A packet
            // too short to hold both bytes is recorded with command 0.
            const size_t at = c.tarnholm ? 8 : 10;
            const uint16_t command =
                c.bytes.size() > at + 1 ? static_cast<uint16_t>((c.bytes[at] << 8) | c.bytes[at + 1]) : 0;
            copies_.push_back({c.path, c.tarnholm, c.destination, c.port, command});
            // Reports the full length as sent, so the senders carry on as after a successful send.
            return static_cast<int>(c.bytes.size());
        };
    }
    void TearDown() override
    {
        // The dialog goes first, while the lists, the settings and the interceptor it may use are
        // still there; a copy sent during its destruction would still be recorded and not reach a
        // socket.
        dlg_.reset();
        SetProductionDatabaseOpener(previousOpener_);
        CV_SendCopyInterceptor = nullptr;
        // Devices hold plain pointers to interface records, so the device list is emptied before
        // the interface list.
        CV_DestroyList();
        CV_InterfaceList.clear();
        settings_.reset();
        Switches = TZKUpdateSwitches{};
    }

    // Adds a network interface that is up and has an address. The list owns the record; the
    // returned pointer stays good while the list grows and ends when the list is cleared in
    // TearDown.
    CNetInterface* Network(const std::string& name, const char* address, const char* netmask)
    {
        auto r = std::make_unique<CNetInterface>();
        r->name = r->description = name;
        r->address = Ip(address);
        r->netmask = Ip(netmask);
        r->hasAddress = true;
        r->down = false;
        r->up = r->enabled = true;
        CV_InterfaceList.push_back(std::move(r));
        return CV_InterfaceList.back().get();
    }
    // Adds a USB port that is up and has no IP address. Call it before Open() if the dialog is to
    // start with its USB box checked.
    CNetInterface* UsbPort(const std::string& path)
    {
        auto r = std::make_unique<CNetInterface>();
        r->name = r->portPath = path;
        r->description = "ttyACM0";
        r->isUSB = true;
        r->down = false;
        r->up = r->enabled = true;
        CV_InterfaceList.push_back(std::move(r));
        return CV_InterfaceList.back().get();
    }

    Dlg& Open()
    {
        // The new dialog is built before the old one is deleted, so in tests that loop over cases
        // two dialogs exist for a moment. Pointers to the old dialog's controls or machine are
        // dead after this.
        dlg_ = std::make_unique<Dlg>();
        // Runs the initialisation without showing the window. Outside engineering mode this is
        // where the database is opened.
        dlg_->EnsureInit();
        // Timers 3-5 run on their own only when events are processed; the tests call the
        // handlers themselves.
        return *dlg_;
    }

    template <class W = QWidget>
    W* C(int id)
    {
        // The id is put in the failure message because the same helper serves all controls and a
        // bare null would not say which one was asked for.
        W* w = dlg_->Control<W>(id);
        EXPECT_NE(w, nullptr) << "control " << id;
        return w;
    }
    QString Text(int id) { return C<QLabel>(id)->text(); }
    // Works for push buttons and check boxes alike; a check box is toggled, so a second click
    // undoes the first. As with a real user, Qt ignores the click if the button is disabled.
    void Click(int id) { C<QAbstractButton>(id)->click(); }

    void Locate(const char* address)
    {
        // The text has to be in place before the button is pressed, since the press checks the
        // address and starts the search at once.
        C<QLineEdit>(Dlg::IDC_IPADDRESS)->setText(QString::fromLatin1(address));
        Click(Dlg::IDC_LOCATE);
    }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            dlg_->OnTimer(Dlg::TIMER_LOCATE);
    }
    void Choose(int id, const char* text)
    {
        auto* combo = C<QComboBox>(id);
        const int index = combo->findText(QString::fromLatin1(text));
        ASSERT_GE(index, 0) << text;
        // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user.
        // It is emitted by hand so that the handlers for a user's choice run too.
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    // A device object as the reply thread leaves it after its announcement.
    std::shared_ptr<CNetAppliance> Announce(uint32_t family, bool newer, const char* address,
                                            const corva::MacAddress& mac = kMac, CNetInterface* intf = nullptr)
    {
        // The last argument picks the platform and matches NewerPlatformFlag below. The shared
        // pointer takes ownership, and the device list then shares it with the test.
        std::shared_ptr<CNetAppliance> d(CV_AllocateDeviceObject(family, 0, nullptr, newer ? 1 : 0));
        EXPECT_TRUE(d);
        d->SetMacAddress(mac.data());
        d->ShortId = CNetAppliance::ShortIdOf(mac.data());
        d->FamilyId = family;
        d->DeviceId = 1;
        d->DeviceName = "bench unit";
        // A null address stands for a unit on USB, which is found without an IP address.
        d->IpAddress = address ? Ip(address) : 0;
        d->Netmask = Ip("255.255.255.0");
        d->FirmwareVersion = {1, 2, 3};
        d->NewerPlatformFlag = newer ? 1 : 0;
        // Without an interface argument the unit sits on ethA. The transport below follows from
        // the same argument, so the two cannot disagree.
        d->Interface = intf ? intf : eth_;
        d->Transport = intf && intf->isUSB ? TRANSPORT_KIND_USB : TRANSPORT_KIND_SAME_SUBNET;
        // Boot loader version and CFG_1 exist only in this class; for other device types the cast
        // gives null and the block is skipped.
        if (auto* tzk = dynamic_cast<CTzk1000NetAppliance*>(d.get())) {
            tzk->BootLoaderVersion = {0, 9, 1};
            tzk->Cfg1[0] = 0x39;
            tzk->Cfg1[1] = 0x30;  // 12345, least significant byte first
        }
        // Set before the device enters the list, so the next locate tick can accept it. A device
        // in the list whose event is not set is passed over by the search.
        d->ReplyEvents[CV_REPLY_ANNOUNCEMENT].Set();
        EXPECT_EQ(CV_InsertItem(d), 0);
        return d;
    }

    // Locates a newer-platform device at 192.0.2.50 and clears the recorded sends.
    std::shared_ptr<CNetAppliance> Located(uint32_t family = 2072, bool newer = true)
    {
        // The order matters: Locate empties the device list, so a device announced before it would
        // be forgotten. The single tick afterwards is the one that finds the device.
        Locate("192.0.2.50");
        auto d = Announce(family, newer, "192.0.2.50");
        Tick();
        EXPECT_EQ(dlg_->CurrentDevice(), d);
        // Drops the discovery copies, so a test that counts sends afterwards sees just what Start
        // and the run send.
        copies_.clear();
        return d;
    }

    // The dialog opened, a device located and a configuration run of an HVL6000 started on it:
    // the run's machine.
    CUpdateStateMachine* StartedConfigurationRun()
    {
        // No step tick is made here, so the machine is still in its start state. The dialog owns
        // it: the pointer is dead after the next accepted Start, a Locate or the end of the
        // dialog. It is null if Start was refused.
        Open();
        Located();
        Click(Dlg::IDC_SET_CONFIGURATION);
        Choose(Dlg::IDC_FAMILY, "HVL6000");
        Click(Dlg::IDC_START);
        return dlg_->UpdateMachine();
    }

    void ExpectOneBox(uitest::MessageBoxRecorder& boxes, const std::string& text, const std::string& title)
    {
        // A failed ASSERT leaves this helper, not the calling test, but it does keep the lines
        // below from reading a box that is not there.
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), text);
        EXPECT_EQ(boxes.Boxes()[0].title.toStdString(), title);
        // The mask keeps the icon bits of the flags, so the choice of buttons plays no part in the
        // comparison.
        EXPECT_EQ(boxes.Boxes()[0].flags & 0xF0u, uikit::MB_ICONERROR);
    }

    // Any box or child dialog a test does not script fails the test instead of waiting
    // for a person.
    uitest::MessageBoxRecorder strayBoxes_;
    // A test that expects a box or dialog declares its own recorder or script in a local scope;
    // that one receives them while it lives, and these take over again afterwards.
    uitest::ModalScript strayDialogs_;
    std::unique_ptr<CRegConfigTZKUpdate> settings_;
    std::unique_ptr<Dlg> dlg_;
    // The default interface for Announce. It points into the interface list, which owns it.
    CNetInterface* eth_ = nullptr;
    std::vector<Copy> copies_;
    ProductionDatabaseOpener previousOpener_;
    // Read when the opener is called, so it has to be set before the dialog initialises.
    bool databaseConnects_ = true;
    int databaseOpens_ = 0;
    bool databaseAlive_ = false;
};

TEST_F(ProductionDialog, StartBeforeAnyLocateAsksForOneAndSendsNothing)
{
    Open();
    uitest::MessageBoxRecorder boxes;
    boxes.Expect();
    Click(Dlg::IDC_START);
    ExpectOneBox(boxes, Dlg::kNoDeviceText, "Update Error");
    EXPECT_EQ(dlg_->UpdateMachine(), nullptr);
    EXPECT_TRUE(copies_.empty());
}

TEST_F(ProductionDialog, AnAddressThatReachesNoSingleDeviceIsRefusedNeverBroadcast)
{
    Open();
    // A device that is already known, at a valid address. It must neither be removed by a refused
    // Locate nor be picked up by the Start at the end.
    auto before = Announce(2072, true, "192.0.2.77");
    const char* bad[] = {"", "192.0.2", "192.0.2.300", "printer", "1.2.3.4.5", "255.255.255.255",
                         "192.0.2.255", "0.0.0.0", "224.0.1.239"};
    for (const char* address : bad) {
        SCOPED_TRACE(address);
        uitest::MessageBoxRecorder boxes;
        boxes.Expect();
        Locate(address);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Invalid Address"));
        // The message opens with the address as typed, in quotes, so the user sees what was
        // refused.
        EXPECT_TRUE(boxes.Boxes()[0].text.startsWith(QStringLiteral("\"") + QString::fromLatin1(address) + "\""));
        EXPECT_FALSE(dlg_->IsSearching());
        // Without this check a refused search could still send its first copies on a later tick.
        EXPECT_FALSE(dlg_->Timer(Dlg::TIMER_LOCATE)->isActive());
    }
    EXPECT_TRUE(copies_.empty()) << copies_.size() << " copies sent";
    EXPECT_EQ(CV_DeviceList.size(), 1u) << "a refused Locate leaves the device list alone";

    uitest::MessageBoxRecorder boxes;
    boxes.Expect();
    // The list holds a device, but none was located, so Start has to refuse as if the list were
    // empty.
    Click(Dlg::IDC_START);
    ExpectOneBox(boxes, Dlg::kNoDeviceText, "Update Error");
    EXPECT_TRUE(copies_.empty());
}

// The parameter is the discoverSlower switch: false gives a search of 25 ticks, true one of 50.
class SearchLength : public ProductionDialog, public ::testing::WithParamInterface<bool> {};

TEST_P(SearchLength, AnUnansweredSearchResendsEveryFifteenTicksAndFailsOnceAfterItsLimit)
{
    const bool slower = GetParam();
    // Set before Open() and Locate, so that the search starts with the limit under test.
    Switches.discoverSlower = slower;
    const int limit = slower ? 50 : 25;
    Open();
    Locate("192.0.2.50");
    EXPECT_TRUE(dlg_->IsSearching());
    EXPECT_EQ(Text(Dlg::IDC_SEARCH_STATUS), QStringLiteral("Initiating device search."));
    EXPECT_EQ(C<QProgressBar>(Dlg::IDC_SEARCH_PROGRESS)->maximum(), limit);
    EXPECT_EQ(dlg_->TargetAddress(), Ip("192.0.2.50"));
    // One standard and one newer-platform discovery, each by unicast to the target.
    ASSERT_EQ(copies_.size(), 2u);
    // The standard packet goes out first. The order counts here because the two copies are told
    // apart by index.
    EXPECT_FALSE(copies_[0].newer);
    EXPECT_TRUE(copies_[1].newer);
    for (const Copy& c : copies_) {
        EXPECT_EQ(c.path, CV_PATH_UNICAST);
        EXPECT_EQ(c.destination, Ip("192.0.2.50"));
        // Each protocol has its own port, so a copy with the right bytes on the other protocol's
        // port fails here. Command 1 is the discovery request in both.
        EXPECT_EQ(c.port, c.newer ? 6310 : 6163);
        EXPECT_EQ(c.command, 1);
    }

    {
        uitest::MessageBoxRecorder boxes;
        boxes.Expect();
        // Start during a search is refused and leaves the search running; the ticks below go on
        // from where it was.
        Click(Dlg::IDC_START);
        ExpectOneBox(boxes, Dlg::kSearchRunningText, "Update Error");
    }

    std::vector<size_t> resentAt;
    // Notes the ticks in which something was sent. With 25 ticks only tick 15 qualifies, as 30
    // lies past the limit; with 50 ticks it is 15, 30 and 45.
    for (int tick = 1; tick <= limit; ++tick) {
        const size_t before = copies_.size();
        Tick();
        if (copies_.size() != before)
            resentAt.push_back(static_cast<size_t>(tick));
    }
    EXPECT_EQ(resentAt, slower ? std::vector<size_t>({15, 30, 45}) : std::vector<size_t>({15}));
    EXPECT_EQ(C<QProgressBar>(Dlg::IDC_SEARCH_PROGRESS)->value(), limit);
    // The tick that fills the bar does not end the search. A device gets one more tick to be seen
    // before the failure is reported.
    EXPECT_TRUE(dlg_->IsSearching());

    uitest::MessageBoxRecorder boxes;
    boxes.Expect();
    // One tick past the limit would do to report the failure. The further ticks show that the box
    // does not come up again once the search has ended.
    Tick(3);
    ExpectOneBox(boxes, Dlg::kLocateFailureText, "Communication Problem");
    EXPECT_EQ(Text(Dlg::IDC_SEARCH_STATUS), QStringLiteral("Locate device failure."));
    EXPECT_FALSE(dlg_->IsSearching());
    EXPECT_FALSE(dlg_->IsFound());
    // Checks the resent copies too: a search that gets no answer must not fall back to broadcast.
    for (const Copy& c : copies_)
        EXPECT_EQ(c.path, CV_PATH_UNICAST);
}

// The name function makes the cases show up as Normal and Slower; gtest would number them
// otherwise.
INSTANTIATE_TEST_SUITE_P(NormalAndSlower, SearchLength, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Slower" : "Normal"; });

TEST_F(ProductionDialog, TheDeviceAtTheTargetAddressIsFoundAndItsFieldsShown)
{
    Open();
    // Sits at the very address searched for next. If Locate kept it, an old announcement would
    // count as an answer to the new search.
    auto old = Announce(2072, true, "192.0.2.50");
    Locate("192.0.2.50");
    EXPECT_TRUE(CV_DeviceList.empty()) << "Locate forgets every device heard before";

    const corva::MacAddress otherMac = {0x02, 0x51, 0xC0, 0x00, 0x02, 0x33};
    // This device has announced itself but has another address, so the tick must pass it over.
    Announce(2072, true, "192.0.2.51", otherMac);
    auto d = Announce(2072, true, "192.0.2.50");
    // The device is in the list at the right address, but its announcement event is cleared. Both
    // conditions have to hold before the search takes it.
    d->ReplyEvents[CV_REPLY_ANNOUNCEMENT].ResetEvent();
    Tick();
    EXPECT_EQ(dlg_->CurrentDevice(), nullptr) << "no announcement from the target yet";
    EXPECT_TRUE(dlg_->IsSearching());

    d->ReplyEvents[CV_REPLY_ANNOUNCEMENT].Set();
    // Set before the tick that finds the device, because the fields are filled in at that moment.
    static_cast<CTarnholmNetAppliance*>(d.get())->SerialNumber = 4711;
    Tick();
    EXPECT_EQ(dlg_->CurrentDevice(), d);
    EXPECT_TRUE(dlg_->IsFound());
    EXPECT_FALSE(dlg_->IsSearching());
    EXPECT_FALSE(dlg_->Timer(Dlg::TIMER_LOCATE)->isActive());
    // The bar jumps to its maximum on success, though only two ticks have passed.
    EXPECT_EQ(C<QProgressBar>(Dlg::IDC_SEARCH_PROGRESS)->value(), 25);
    EXPECT_TRUE(C<QListWidget>(Dlg::IDC_ACTIVITY_LOG)
                    ->item(C<QListWidget>(Dlg::IDC_ACTIVITY_LOG)->count() - 1)
                    ->text()
                    .endsWith(QStringLiteral("] Completed network device location, found bench unit.")));
    EXPECT_EQ(Text(Dlg::IDC_SEARCH_STATUS), QStringLiteral("Completed network device location, found bench unit."))
        << "the status line no longer says the search is starting";
    EXPECT_EQ(Text(Dlg::IDC_APP_VERSION), QStringLiteral("1.2.3"));
    EXPECT_EQ(Text(Dlg::IDC_BOOT_VERSION), QStringLiteral("0.9.1"));
    EXPECT_EQ(Text(Dlg::IDC_SERIAL_NUMBER), QStringLiteral("4711"));
    EXPECT_EQ(Text(Dlg::IDC_MAC_ADDRESS), QString::fromStdString(d->GetMacAddressText()));

    // Without a serial number of its own the unit shows CFG_1's.
    static_cast<CTarnholmNetAppliance*>(d.get())->SerialNumber = 0;
    // False fills the fields from the current device, true empties them. Serial number 0 counts as
    // none, so the number comes from CFG_1: bytes 0x39 0x30 read as 0x3039, which is 12345.
    dlg_->RefreshDeviceFields(false);
    EXPECT_EQ(Text(Dlg::IDC_SERIAL_NUMBER), QStringLiteral("12345"));
    dlg_->RefreshDeviceFields(true);
    for (int id : {Dlg::IDC_APP_VERSION, Dlg::IDC_BOOT_VERSION, Dlg::IDC_SERIAL_NUMBER, Dlg::IDC_MAC_ADDRESS})
        EXPECT_TRUE(Text(id).isEmpty()) << id;
}

TEST_F(ProductionDialog, ADeviceThatAnswersAtTheTickPastTheLimitIsStillTaken)
{
    Open();
    Locate("192.0.2.50");
    // Uses up the whole normal limit. The next tick has to look for the device before it reports
    // the failure, or this device would be lost.
    Tick(25);
    auto d = Announce(2072, true, "192.0.2.50");
    uitest::MessageBoxRecorder boxes;  // no failure box
    Tick();
    EXPECT_EQ(dlg_->CurrentDevice(), d);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ProductionDialog, UsbSearchSendsFramesOnlyAndLogsInToANewerPlatformDevice)
{
    // Added before Open(), because the dialog chooses the initial state of its USB box from the
    // ports that are up at that time.
    CNetInterface* usb = UsbPort("/dev/ttyACM0");
    Open();
    EXPECT_TRUE(C<QCheckBox>(Dlg::IDC_USB_CONNECTION)->isChecked()) << "a USB port is up at start";
    EXPECT_FALSE(C<QLineEdit>(Dlg::IDC_IPADDRESS)->isEnabled());
    // Two clicks switch USB off and on again, so the test goes on in USB mode, having seen the
    // address field follow the box both ways.
    Click(Dlg::IDC_USB_CONNECTION);
    EXPECT_TRUE(C<QLineEdit>(Dlg::IDC_IPADDRESS)->isEnabled());
    Click(Dlg::IDC_USB_CONNECTION);
    EXPECT_FALSE(C<QLineEdit>(Dlg::IDC_IPADDRESS)->isEnabled());

    // The button is pressed directly: a USB search needs no address, and the address field is
    // disabled.
    Click(Dlg::IDC_LOCATE);
    // Again one standard and one newer-platform discovery, but both as frames on the port. ethA is
    // up as well and must get nothing.
    ASSERT_EQ(copies_.size(), 2u);
    for (const Copy& c : copies_) {
        EXPECT_EQ(c.path, CV_PATH_FRAME);
        EXPECT_EQ(c.command, 1);
    }
    copies_.clear();

    Announce(2072, true, "192.0.2.50");  // on the network: not the USB device
    Tick();
    EXPECT_EQ(dlg_->CurrentDevice(), nullptr);
    // A different MAC address makes this a second device in the list, beside the one on the
    // network.
    const corva::MacAddress usbMac = {0x02, 0x51, 0xC0, 0x00, 0x02, 0x0B};
    auto d = Announce(2072, true, nullptr, usbMac, usb);
    Tick();
    ASSERT_EQ(dlg_->CurrentDevice(), d);
    EXPECT_TRUE(C<QListWidget>(Dlg::IDC_ACTIVITY_LOG)
                    ->item(C<QListWidget>(Dlg::IDC_ACTIVITY_LOG)->count() - 1)
                    ->text()
                    .endsWith(QStringLiteral("] Completed USB device location, found bench unit.")));
    // The log-in challenge goes out at once, encrypted with the dialog's password.
    EXPECT_TRUE(d->KeyStore.IsSet());
    // The discovery copies were cleared above, so the one copy left is the log-in challenge,
    // command 200. It is sent without a Start.
    ASSERT_EQ(copies_.size(), 1u);
    EXPECT_EQ(copies_[0].path, CV_PATH_FRAME);
    EXPECT_TRUE(copies_[0].newer);
    EXPECT_EQ(copies_[0].command, 200);
}

TEST_F(ProductionDialog, StartRefusesIncompleteOrUnavailableRunsAndSendsNothing)
{
    struct Case {
        const char* name;
        uint32_t family;
        bool newer;
        bool engineering;
        bool firmware;
        bool configuration;
        const char* password;
        std::string text;
    };
    // The password cases have firmware checked but no folder chosen, so they also show that the
    // password is checked before the folder. The first password has 33 characters, one more than
    // the newer platform takes; the other has 12, too many for the first platform.
    const Case cases[] = {
        {"no action", 2072, true, true, false, false, kPassword, Dlg::kNoActionText},
        {"family not chosen", 2072, true, true, false, true, kPassword, Dlg::kProvisioningText},
        {"password too long", 2072, true, true, true, false, "thirty-three characters of secret",
         Dlg::kNewerPasswordTooLongText},
        {"first-platform password too long", 2048, false, true, true, false, "twelve chars",
         Dlg::kPasswordTooLongText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Switches and password are set before Open(), because the dialog made there starts from
        // them.
        Switches.engineering = c.engineering;
        settings_->strPassword = c.password;
        Open();
        Located(c.family, c.newer);
        if (c.firmware)
            Click(Dlg::IDC_FIRMWARE_UPDATE);
        if (c.configuration)
            Click(Dlg::IDC_SET_CONFIGURATION);
        uitest::MessageBoxRecorder boxes;
        boxes.Expect();
        Click(Dlg::IDC_START);
        ExpectOneBox(boxes, c.text, "Update Error");
        EXPECT_EQ(dlg_->UpdateMachine(), nullptr);
        EXPECT_FALSE(dlg_->Timer(Dlg::TIMER_STEP)->isActive());
        EXPECT_TRUE(copies_.empty());
        CV_DestroyList();
    }
}

TEST_F(ProductionDialog, ProductionModeOpensTheDatabaseHandsItToTheMachineAndClosesItWithTheDialog)
{
    // Turned off before Open(), as the database is opened during initialisation and not at Start.
    Switches.engineering = false;
    Open();
    EXPECT_EQ(databaseOpens_, 1);
    ASSERT_NE(dlg_->Database(), nullptr);
    auto d = Located();
    // Zeroes the last three octets, which makes this a unit that needs a new identity. The
    // temporary array lives to the end of the full expression, so its data pointer is good for the
    // call.
    d->SetMacAddress(std::array<uint8_t, 6>{0x02, 0x51, 0xC0, 0x00, 0x00, 0x00}.data());
    Click(Dlg::IDC_SET_CONFIGURATION);
    Choose(Dlg::IDC_FAMILY, "HVL6000");
    Click(Dlg::IDC_START);
    // The cast also checks the kind of machine: a newer-platform device has to get the Trh one.
    auto* m = dynamic_cast<CUpdateStateMachine_Trh*>(dlg_->UpdateMachine());
    ASSERT_NE(m, nullptr) << "a unit that needs a new identity is started, not refused";
    EXPECT_EQ(m->Database, dlg_->Database());
    // The flag is cleared by the fake's destructor, so it shows that the connection went away with
    // the dialog. The count of 1 below shows that Start used the open connection instead of making
    // another.
    dlg_.reset();
    EXPECT_FALSE(databaseAlive_);
    EXPECT_EQ(databaseOpens_, 1);
}

TEST_F(ProductionDialog, EngineeringModeOpensNoDatabase)
{
    Open();
    EXPECT_EQ(databaseOpens_, 0);
    EXPECT_EQ(dlg_->Database(), nullptr);
}

TEST_F(ProductionDialog, AFailedConnectionShowsTheDatabaseErrorAndEndsTheDialog)
{
    Switches.engineering = false;
    databaseConnects_ = false;
    uitest::MessageBoxRecorder boxes;
    boxes.Expect();
    // Open() is not used here because it would initialise at once; the finished signal has to be
    // connected before show() brings up the failure.
    dlg_ = std::make_unique<Dlg>();
    // Neither Accepted (1) nor Rejected (0), so a dialog that does not finish can be told from one
    // that does.
    int result = -1;
    QObject::connect(dlg_.get(), &QDialog::finished, [&](int r) { result = r; });
    dlg_->show();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // The failure, then how to point the program at the right database.
    EXPECT_EQ(boxes.Boxes()[0].text,
              QStringLiteral("Unable to connect to Quorvane, Inc. production database.\n\nTo connect to another "
                             "database, or to correct the server, port, account, database name or password, start "
                             "Flashwright again with -database."));
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Database Error"));
    // A warning icon, unlike the refusals at Start, which is why ExpectOneBox does not fit here.
    EXPECT_EQ(boxes.Boxes()[0].flags & 0xF0u, uikit::MB_ICONWARNING);
    // Lets an end that the dialog leaves to the event loop take effect before the result is read.
    QApplication::processEvents();
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_FALSE(dlg_->isVisible());
    EXPECT_EQ(dlg_->Database(), nullptr);
}

TEST_F(ProductionDialog, AStartRefusedBeforeAnythingIsSentLeavesNoMachineAndSetupOpens)
{
    struct Case {
        const char* name;
        bool locate;
        bool earlierRun;  // a provisioning-only run failed before
        std::string text;
        std::string title;
    };
    // The second case matters most: a machine from an earlier run exists when the new Start is
    // refused, and it must be gone afterwards, not left to be stepped or to block Setup.
    const Case cases[] = {
        {"no firmware folder", true, false, Dlg::kNoFirmwareText, "Update error"},
        {"no firmware folder after a failed run", true, true, Dlg::kNoFirmwareText, "Update error"},
        {"no device located", false, false, Dlg::kNoDeviceText, "Update Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        if (c.locate)
            Located();
        if (c.earlierRun) {
            Click(Dlg::IDC_SET_CONFIGURATION);
            Choose(Dlg::IDC_FAMILY, "HVL6000");
            Click(Dlg::IDC_START);
            ASSERT_NE(dlg_->UpdateMachine(), nullptr);
            // Ends the run by hand; a machine that is still running would make the next Start
            // report that instead.
            dlg_->UpdateMachine()->SetState(CLIENT_PROG_STATE_FAILURE);
            // Unchecks the configuration box again, so that the refused Start below is a
            // firmware-only run as in the first case.
            Click(Dlg::IDC_SET_CONFIGURATION);
            copies_.clear();
        }
        Click(Dlg::IDC_FIRMWARE_UPDATE);
        {
            uitest::MessageBoxRecorder boxes;
            boxes.Expect();
            Click(Dlg::IDC_START);
            ExpectOneBox(boxes, c.text, c.title);
        }
        EXPECT_EQ(dlg_->UpdateMachine(), nullptr);
        EXPECT_FALSE(dlg_->Timer(Dlg::TIMER_STEP)->isActive());
        EXPECT_TRUE(copies_.empty());

        // Setup opens at once: no Locate needed first.
        bool opened = false;
        uitest::ModalScript script;
        // Records which dialog came up and cancels it. The script has to be in place before the
        // click, because the click does not return until the dialog is closed.
        script.Then([&](QDialog& d) {
            opened = dynamic_cast<CTZKUpdateUserSetupDlg*>(&d) != nullptr;
            return uitest::ModalScript::Reject(d);
        });
        Click(Dlg::IDC_SETUP);
        EXPECT_TRUE(opened);
        CV_DestroyList();
    }
}

TEST_F(ProductionDialog, ANewerPlatformPasswordOfUpTo32CharactersGoesToTheDevice)
{
    // Exactly the longest password allowed; 33 characters are refused in the test of incomplete
    // runs above.
    const std::string longest(32, 'k');
    settings_->strPassword = longest;
    Open();
    auto d = Located();
    Click(Dlg::IDC_SET_CONFIGURATION);
    Choose(Dlg::IDC_FAMILY, "HVL6000");
    Click(Dlg::IDC_START);
    ASSERT_NE(dlg_->UpdateMachine(), nullptr);
    EXPECT_EQ(d->GetPassword(), longest);
    // The run logs in with the key made from the whole password.
    dlg_->OnTimer(Dlg::TIMER_STEP);
    // After the first step the machine holds all 32 characters too, so nothing was cut on the way
    // from the dialog.
    EXPECT_EQ(dlg_->UpdateMachine()->Password, longest);
}

TEST_F(ProductionDialog, StartHandsTheChoicesToTheMachineAndNeverReplacesARunningOne)
{
    Open();
    auto d = Located();
    Click(Dlg::IDC_SET_CONFIGURATION);
    Choose(Dlg::IDC_FAMILY, "HVL6000");
    // Choosing the family also selects a device in the second list, so Start has a complete choice
    // without another step.
    EXPECT_EQ(C<QComboBox>(Dlg::IDC_DEVICE)->currentText(), QStringLiteral("HVL6000"));
    // These two clicks are what fills the option entries checked below, 0x01 at index 0 and 0x02
    // at index 1.
    Click(production::IDC_TRH_ADD_PTP);
    Click(production::IDC_TRH_ADD_PPO);
    Click(Dlg::IDC_START);

    auto* m = dynamic_cast<CUpdateStateMachine_Trh*>(dlg_->UpdateMachine());
    ASSERT_NE(m, nullptr);
    // Start creates the machine and its timer but does not step it, so nothing has been sent yet.
    EXPECT_EQ(m->GetState(), CLIENT_PROG_STATE_START_DEVICE);
    EXPECT_TRUE(dlg_->Timer(Dlg::TIMER_STEP)->isActive());
    EXPECT_EQ(m->Record.FamilyId(), 2072u);
    EXPECT_EQ(m->Record.ProductId(), 1u);
    EXPECT_EQ(m->Record.ProductFlag(), 2);
    EXPECT_EQ(m->Options.At(0), 0x01);
    EXPECT_EQ(m->Options.At(1), 0x02);
    // Only the configuration box is checked, so the run has no firmware part. The same field is 0
    // in the firmware tests below.
    EXPECT_EQ(m->ProvisioningOnly, 1);
    EXPECT_EQ(m->Engineering, 1);
    EXPECT_EQ(d->GetPassword(), kPassword);

    // The run's first steps: the log-in challenge goes to the device.
    dlg_->OnTimer(Dlg::TIMER_STEP);
    // Two steps lead from the start state to waiting for the log-in answer, with exactly one
    // packet sent on the way.
    dlg_->OnTimer(Dlg::TIMER_STEP);
    EXPECT_EQ(m->GetState(), CLIENT_PROG_STATE_WAIT_TARNHOLM_AUTH);
    ASSERT_EQ(copies_.size(), 1u);
    EXPECT_EQ(copies_[0].command, 200);
    EXPECT_EQ(copies_[0].destination, Ip("192.0.2.50"));

    {
        uitest::MessageBoxRecorder boxes;
        // Two boxes are expected, one from Start and one from Setup; the click on the firmware box
        // in between brings up none.
        boxes.Expect();
        boxes.Expect();
        Click(Dlg::IDC_START);
        Click(Dlg::IDC_FIRMWARE_UPDATE);  // Setup can be pressed only with it checked
        Click(Dlg::IDC_SETUP);
        ASSERT_EQ(boxes.Boxes().size(), 2u);
        EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), Dlg::kUpdateRunningText);
        EXPECT_EQ(boxes.Boxes()[1].text.toStdString(), Dlg::kSetupErrorText);
        EXPECT_EQ(boxes.Boxes()[1].title, QStringLiteral("Setup Error"));
        // Unchecks firmware again. Left checked, the later Start would want a firmware folder and
        // be refused.
        Click(Dlg::IDC_FIRMWARE_UPDATE);
    }
    EXPECT_EQ(dlg_->UpdateMachine(), m);
    EXPECT_EQ(m->GetState(), CLIENT_PROG_STATE_WAIT_TARNHOLM_AUTH);

    // A failed run is replaced by the next Start.
    m->SetState(CLIENT_PROG_STATE_FAILURE);
    // A mark on the old machine. A new one could be allocated at the same address, so the pointer
    // alone would not prove a replacement; a retry count back at 0 does.
    m->RetryCount = 77;
    Click(Dlg::IDC_START);
    ASSERT_NE(dlg_->UpdateMachine(), nullptr);
    EXPECT_EQ(dlg_->UpdateMachine()->GetState(), CLIENT_PROG_STATE_START_DEVICE);
    EXPECT_EQ(dlg_->UpdateMachine()->RetryCount, 0u);

    // Locate deletes the machine at once.
    Locate("192.0.2.50");
    EXPECT_EQ(dlg_->UpdateMachine(), nullptr);
    EXPECT_FALSE(dlg_->Timer(Dlg::TIMER_STEP)->isActive());
}

// A completed run leaves the device's fields as the run left it and forgets the device: the
// status line says that the next Start needs a new Locate, and Start asks for one.
TEST_F(ProductionDialog, ACompletedRunSaysTheNextStartNeedsANewLocate)
{
    CUpdateStateMachine* m = StartedConfigurationRun();
    ASSERT_NE(m, nullptr);
    // Kept as a copy to compare with after the run, since the label itself is what might change.
    const QString version = Text(Dlg::IDC_APP_VERSION);
    EXPECT_FALSE(version.isEmpty());
    // Start emptied the status line, so the text found after completion comes from the end of the
    // run.
    EXPECT_EQ(Text(Dlg::IDC_SEARCH_STATUS), QString());
    m->SetState(CLIENT_PROG_STATE_COMPLETED);
    // The step handler is what notices the completed state and forgets the device; setting the
    // state alone does not touch the dialog.
    dlg_->OnTimer(Dlg::TIMER_STEP);
    EXPECT_EQ(Text(Dlg::IDC_APP_VERSION), version);
    EXPECT_EQ(Text(Dlg::IDC_SEARCH_STATUS), QString::fromLatin1(Dlg::kLocateAgainText));
    uitest::MessageBoxRecorder boxes;
    boxes.Expect();
    Click(Dlg::IDC_START);
    ExpectOneBox(boxes, Dlg::kNoDeviceText, "Update Error");
}

TEST_F(ProductionDialog, SetupSetsFolderAndModuleSelection)
{
    struct Case {
        bool textSegmentOnly;
        bool engineering;
        bool production;
        uint32_t flags;
    };
    // The flags drop from 7 to 4 only if the text-segment box is checked and either engineering or
    // production mode is on. The last case has the box checked with both modes off and keeps 7.
    const Case cases[] = {{false, true, false, 7}, {true, true, false, 4}, {true, false, true, 4},
                          {true, false, false, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.textSegmentOnly << c.engineering << c.production);
        Switches.engineering = c.engineering;
        Switches.production = c.production;
        Open();
        EXPECT_FALSE(C<QPushButton>(Dlg::IDC_SETUP)->isEnabled());
        Click(Dlg::IDC_FIRMWARE_UPDATE);
        EXPECT_TRUE(C<QPushButton>(Dlg::IDC_SETUP)->isEnabled());
        uitest::ModalScript script;
        script.Then([&](QDialog& d) {
            // A cast to a reference throws if some other dialog comes up, so the lines below
            // cannot act on the wrong one.
            auto& setup = dynamic_cast<CTZKUpdateUserSetupDlg&>(d);
            EXPECT_FALSE(setup.Control<QCheckBox>(CTZKUpdateUserSetupDlg::IDC_TEXT_SEGMENT_ONLY)->isChecked());
            setup.Control<QComboBox>(CTZKUpdateUserSetupDlg::IDC_FOLDER)->setEditText(QStringLiteral("/srv/fw"));
            if (c.textSegmentOnly)
                setup.Control<QCheckBox>(CTZKUpdateUserSetupDlg::IDC_TEXT_SEGMENT_ONLY)->click();
            return uitest::ModalScript::Accept(d);
        });
        // Answers the second opening of Setup with Cancel. Scripted answers are used up in order,
        // one for each dialog.
        script.Then(uitest::ModalScript::Reject);
        Click(Dlg::IDC_SETUP);
        EXPECT_EQ(dlg_->FirmwareFolder(), "/srv/fw");
        EXPECT_EQ(C<QLineEdit>(Dlg::IDC_FIRMWARE_FOLDER)->text(), QStringLiteral("/srv/fw"));
        EXPECT_EQ(dlg_->ProgrammingFlags(), c.flags);

        // Cancel keeps both, and is logged as completed too.
        Click(Dlg::IDC_SETUP);
        EXPECT_EQ(dlg_->FirmwareFolder(), "/srv/fw");
        EXPECT_EQ(dlg_->ProgrammingFlags(), c.flags);
        auto* log = C<QListWidget>(Dlg::IDC_ACTIVITY_LOG);
        int completed = 0;
        // Compares just the end of each line, because the time in front differs from run to run.
        // One line comes from OK and one from Cancel.
        for (int i = 0; i < log->count(); ++i)
            completed += log->item(i)->text().endsWith(QStringLiteral("] Setup completed.")) ? 1 : 0;
        EXPECT_EQ(completed, 2);

        // Unchecking the box empties the text, not the folder.
        Click(Dlg::IDC_FIRMWARE_UPDATE);
        EXPECT_TRUE(C<QLineEdit>(Dlg::IDC_FIRMWARE_FOLDER)->text().isEmpty());
        EXPECT_FALSE(C<QPushButton>(Dlg::IDC_SETUP)->isEnabled());
        EXPECT_EQ(dlg_->FirmwareFolder(), "/srv/fw");
    }
}

TEST_F(ProductionDialog, AStartAfterUncheckingAndRecheckingFirmwareUsesTheFolderChosenBefore)
{
    Open();
    Located();
    Click(Dlg::IDC_FIRMWARE_UPDATE);
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        // Finds the folder box by its object name, without going through the dialog's class.
        d.findChild<QComboBox*>(QStringLiteral("c1014"))->setEditText(QStringLiteral("/srv/fw"));
        return uitest::ModalScript::Accept(d);
    });
    Click(Dlg::IDC_SETUP);
    // Unchecks and checks the box again. The first click empties the folder text on the dialog, so
    // Start has to use the folder it remembers from Setup.
    Click(Dlg::IDC_FIRMWARE_UPDATE);
    Click(Dlg::IDC_FIRMWARE_UPDATE);
    Click(Dlg::IDC_START);
    ASSERT_NE(dlg_->UpdateMachine(), nullptr);
    EXPECT_EQ(dlg_->UpdateMachine()->FirmwareFolder, "/srv/fw");
    EXPECT_EQ(dlg_->UpdateMachine()->ProvisioningOnly, 0);
    EXPECT_EQ(dlg_->UpdateMachine()->ProgrammingFlags, 7u);
}

TEST_F(ProductionDialog, StartCreatesTheFirstPlatformMachineForADeviceNotOfTheNewerPlatform)
{
    Open();
    // The second argument makes this a first-platform device, and that decides the machine class
    // Start creates. No family is chosen, as a firmware-only run does not need it.
    Located(2048, false);
    Click(Dlg::IDC_FIRMWARE_UPDATE);
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        d.findChild<QComboBox*>(QStringLiteral("c1014"))->setEditText(QStringLiteral("/srv/fw"));
        return uitest::ModalScript::Accept(d);
    });
    Click(Dlg::IDC_SETUP);
    Click(Dlg::IDC_START);
    auto* m = dynamic_cast<CUpdateStateMachine_Freescale*>(dlg_->UpdateMachine());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetPlatform(), 1);
    EXPECT_EQ(m->FirmwareFolder, "/srv/fw");
    EXPECT_EQ(m->GetState(), CLIENT_PROG_STATE_START_DEVICE);
    EXPECT_TRUE(dlg_->Timer(Dlg::TIMER_STEP)->isActive());
}

TEST_F(ProductionDialog, ProgressTextsFollowTheMachine)
{
    CUpdateStateMachine* m = StartedConfigurationRun();
    ASSERT_NE(m, nullptr);
    // From here on the machine changes only where the test sets it; a step in between could move
    // it out of the state under test.
    dlg_->Timer(Dlg::TIMER_STEP)->stop();

    struct Case {
        ClientProgState state;
        uint32_t progress;
        uint32_t retries;
        bool engineering;
        QString stateText;
        QString detail;
    };
    // A marker put into the detail label before each round. It tells a state that leaves the
    // detail alone from one that empties it.
    const QString keep = QStringLiteral("(kept)");
    // At 0 percent a download counts as erasing and shows no detail. Above that the text gives
    // module and percentage; the block position is added in engineering mode, and outside it
    // retries are named only if there were any.
    const Case cases[] = {
        {CLIENT_PROG_STATE_WAIT_CONFIG, 0, 0, true, QString::fromStdString(ClientProgStateText(9)), QString()},
        {CLIENT_PROG_STATE_PERFORM_DOWNLOAD, 0, 0, true, QStringLiteral("Erasing flash"), QString()},
        {CLIENT_PROG_STATE_PERFORM_DOWNLOAD, 40, 2, true, QStringLiteral("Programming"),
         QStringLiteral("module 2: 40% (block 8 of 20, retries: 2)")},
        {CLIENT_PROG_STATE_PERFORM_DOWNLOAD, 40, 2, false, QStringLiteral("Programming"),
         QStringLiteral("module 2: 40% (retries: 2)")},
        {CLIENT_PROG_STATE_PERFORM_DOWNLOAD, 40, 0, false, QStringLiteral("Programming"),
         QStringLiteral("module 2: 40%")},
        {CLIENT_PROG_STATE_WAIT_DL_ANNOUNCE, 0, 0, true, QString::fromStdString(ClientProgStateText(8)), keep},
        {CLIENT_PROG_STATE_FAILURE, 0, 0, true, QString::fromStdString(ClientProgStateText(2)),
         QString::fromStdString(PrgErrorText(PRG_ERR_CRC_BLOCK))},
        {CLIENT_PROG_STATE_COMPLETED, 0, 0, true, QString::fromStdString(ClientProgStateText(3)),
         QStringLiteral("Duration: 1.5 minutes")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " " << c.progress << " " << c.engineering);
        Switches.engineering = c.engineering;
        m->ModuleDescription = "module 2";
        m->Progress = c.progress;
        m->RetryCount = c.retries;
        m->LastBlock = 8;
        m->BlockCount = 20;
        // The error is set in each round, though its text may appear only in the failure case.
        m->SetError(PRG_ERR_CRC_BLOCK);
        m->SetState(c.state);
        // Set after the state, so these times stand whatever SetState does with them. 91000 - 1000
        // is 90000 milliseconds, or 90 seconds, shown as 1.5 minutes.
        m->StartTime = 1000;
        m->EndTime = 91000;
        C<QLabel>(Dlg::IDC_MACHINE_DETAIL)->setText(keep);
        dlg_->OnTimer(Dlg::TIMER_PROGRESS);
        EXPECT_EQ(Text(Dlg::IDC_MACHINE_STATE), c.stateText);
        EXPECT_EQ(Text(Dlg::IDC_MACHINE_DETAIL), c.detail);
    }
}

TEST_F(ProductionDialog, DevicePasswordIsReplacedOnOkOnlyAndNeverStored)
{
    Open();
    EXPECT_EQ(dlg_->DevicePassword(), kPassword);
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        auto& dlg = dynamic_cast<CGetPasswordDlg&>(d);
        EXPECT_EQ(dlg.Control<QLineEdit>(CGetPasswordDlg::IDC_PASSWORD)->text(), QString::fromLatin1(kPassword));
        dlg.Control<QLineEdit>(CGetPasswordDlg::IDC_PASSWORD)->setText(QStringLiteral("Osprey-9"));
        // Cancel after an edit: the typed password has to be dropped.
        return uitest::ModalScript::Reject(d);
    });
    script.Then([](QDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("c1030"))->clear();
        // OK with an empty field: an empty password is taken as it is and not as a wish to keep
        // the old one.
        return uitest::ModalScript::Accept(d);
    });
    Click(Dlg::IDC_DEVICE_PASSWORD);
    EXPECT_EQ(dlg_->DevicePassword(), kPassword);
    Click(Dlg::IDC_DEVICE_PASSWORD);
    EXPECT_EQ(dlg_->DevicePassword(), "");
    // The new password holds for this dialog; the stored settings still have the old one.
    EXPECT_EQ(settings_->strPassword, kPassword);
}

TEST_F(ProductionDialog, TheMenuOpensTheAboutBoxAndLogLinesCarryTheLocalTime)
{
    Open();
    EXPECT_EQ(dlg_->windowTitle(), QStringLiteral("Quorvane Production Programming Utility"));
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CAboutDlg*>(&d), nullptr);
        return uitest::ModalScript::Accept(d);
    });
    QAction* about = nullptr;
    // The entry is looked up by its text, with the ampersand that marks the shortcut key, so its
    // place in the menu is free to change.
    for (QAction* a : dlg_->SystemMenuButton()->menu()->actions())
        if (a->text() == QStringLiteral("&About TZK Update..."))
            about = a;
    ASSERT_NE(about, nullptr);
    about->trigger();
    EXPECT_EQ(script.DialogsRun(), 1);

    dlg_->AddLogLineF("%s %d", "unit", 7);
    auto* log = C<QListWidget>(Dlg::IDC_ACTIVITY_LOG);
    const QString line = log->item(log->count() - 1)->text();
    // Checks the shape of the stamp, two digits in each place, and not its value, as the time of
    // the run is not known beforehand.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d \\d\\d/\\d\\d/\\d\\d\\] unit 7$"))
                    .match(line)
                    .hasMatch())
        << line.toStdString();
    EXPECT_FALSE(C<QCheckBox>(Dlg::IDC_ZILOG_LISTENER)->isVisible());
    EXPECT_FALSE(C<QCheckBox>(Dlg::IDC_ZILOG_LISTENER)->isEnabled());
}

}  // namespace
