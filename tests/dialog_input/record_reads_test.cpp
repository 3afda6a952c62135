// A master clock that sent only what makes it ready (sections 0 and 1) at the discovery and
// sends the rest when asked for its announcement again, as a device may: each window that
// shows a record it never sent asks for it first, so that one edit there, OK and the root
// dialog's Apply write only the edited field, over what the device holds. One row per
// record: the record, the window, the field typed, what goes out. (Without the read the
// window showed zeros, and the edit was dropped, the record never having counted as
// received, or sent with zeros around it.)
//
// The records are asked for by the device's announcement request, never by a write that
// carries no record (an empty write could put nothing over the device's settings, and
// request 21 restarts it): the simulated device refuses and counts such a request. A device
// that does not send them is named in a box, and nothing opens. NTP clocks and servers that
// sent only sequences 0 and 1 take the same road.
#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <mutex>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/commands.h"
#include "dialog_table.h"
#include "gui_app.h"
#include "object_records.h"
#include "trawlmark/admin/administrativedlg.h"
#include "trawlmark/clockconfig/configchange.h"
#include "trawlmark/clockconfig/recordreads.h"
#include "trawlmark/clockconfig/recordsbeingread.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/displays/ntpdigclkdlg.h"
#include "trawlmark/displays/ntpserverdlg.h"
#include "trawlmark/displays/uphmodedlg.h"
#include "trawlmark/passwords/authenticate.h"
#include "trawlmark/ntpclassic/ntpauthdlg.h"
#include "trawlmark/ntpclassic/ntpclientdlg.h"
#include "trawlmark/ntpclassic/ntpserverdlg.h"
#include "trawlmark/refinputs/gnssreceiverdlg.h"
#include "trawlmark/refinputs/ppomoduledlg.h"
#include "trawlmark/serialtime/alphaconfigdlg.h"
#include "trawlmark/timecode/tcgmoduledlg.h"
#include "trawlmark/timecode/tcrmoduledlg.h"
#include "trawlmark/verification/verification.h"

namespace {

using namespace dialogtable;
using namespace dialogtable::rooted;
using Root = CTzk1000Dlg;
using Tzk = CTzk1000NetAppliance;
using In = clockconfig::InputControlIds;
using Out = clockconfig::OutputControlIds;

struct ReadRow {
    std::string name;
    std::string family;
    uint16_t replyId;  // the record the device never sent
    std::vector<int> path;
    KindEdit edit;     // its `writes`: what the device then holds, over what it held
    int request;       // the write that carries it
};

std::vector<ReadRow> Rows()
{
    return {
        {"TimeCodeGenerator_TcGen", "Master2063", Tzk::kKeyTcGen, Path(Root::IDC_OUTPUT_CONTROL, {Out::IDC_TIME_CODE_GENERATOR}),
         {"JamHour", Kind::LineEdit, CTzkTcgModuleDlg::IDC_JAM_HOUR, "5", 0, {ByteIn("TC_GEN", 62, 5)}}, 11},
        {"PulseOutput_PpoCfg", "Master2063", Tzk::kKeyPpoCfg, Path(Root::IDC_OUTPUT_CONTROL, {Out::IDC_PPO}),
         {"Cycles", Kind::LineEdit, CTzk1000PpoModuleDlg::IDC_CYCLES, "10", 0, {LittleEndianIn("PPO_CFG", 11, 4, 10)}},
         15},
        {"TimeCodeReader_TcRead", "Master2063", Tzk::kKeyTcRead, Path(Root::IDC_INPUT_CONTROL, {In::IDC_TIME_CODE_READER}),
         {"Local", Kind::Radio, CTzk1000TcrModuleDlg::IDC_LOCAL, {}, 0, {ByteIn("TC_READ", 15, 1)}}, 12},
        {"GnssReceiver_Ublox", "Master2063", Tzk::kKeyUblox, Path(Root::IDC_INPUT_CONTROL, {In::IDC_GPS}),
         {"SurveyIn", Kind::Check, CTzk1000GpsUbloxModuleDlg::IDC_SURVEY_IN, {}, 0, {FlagFlipped("UBLOX", 15)}}, 48},
        {"AlphaConfiguration_12Alpha", "Alpha2050", Tzk::kKeyAlpha12, Path(Root::IDC_ALPHA_CONFIGURATION),
         {"DateMode", Kind::Combo, C12alphaConfigDlg::IDC_DATE_MODE, {}, 4, {ByteIn("12ALPHA", 376, 5)}}, 17},
        {"NtpServerAuthentication_AuthServer", "Master2063", Tzk::kKeyAuthServer,
         Path(Root::IDC_OUTPUT_CONTROL, {Out::IDC_NTP_SERVER, CTzk1000NtpServerDlg::IDC_AUTHENTICATION}),
         {"ClientMd5", Kind::Check, CTzkNtpAuthServer::IDC_CLIENT_MD5, {}, 0, {FlagFlipped("AUTH_SERVER", 12)}}, 51},
        {"NtpClientAuthentication_AuthKeys", "Master2063", Tzk::kKeyAuthKeys,
         Path(Root::IDC_INPUT_CONTROL, {In::IDC_NTP_CLIENT, CTzk1000NtpClientDlg::IDC_AUTHENTICATION}),
         {"TrustSecondKey", Kind::Check, CTzk1000NtpAuthClient::TrustedId(1), {}, 0, {FlagFlipped("AUTH_KEYS", 49)}},
         55},
        {"UphMode_QvOjnUphMaster", "Dy5_2067", Tzk::kKeyQvOjnUphMaster,
         Path(Root::IDC_ADMINISTRATIVE, {clockconfig::AdministrativeIds::IDC_UPH_MODE}),
         {"RelayLoop", Kind::Check, CUPH_Mode::IDC_RELAY_LOOP, {}, 0, {FlagFlipped("QV_OJN-UPH_MASTER", 2)}}, 180},
    };
}

void PrintTo(const ReadRow& row, std::ostream* os)
{
    *os << row.name;
}

const std::vector<ReadRow>& AllRows()
{
    static const std::vector<ReadRow> rows = Rows();
    return rows;
}

class ReadyOnlyClock : public MenuTable<ReadRow> {
protected:
    static void SetUpTestSuite() { clockconfig::InstallConfigurationDialogs(); }
};

TEST_P(ReadyOnlyClock, AnEditWritesOnlyItsFieldOverWhatTheDeviceHolds)
{
    const ReadRow& row = GetParam();
    const Family& family = FamilyNamed(row.family);
    SimBench bench(
        family.id, 0, 0,
        [&family](devsim::DeviceModel& model) {
            ApplyPatches(model, family.patches);
            model.burst = devsim::Burst::Ready;
        },
        family.password, Delivery::ReplyThread);
    std::shared_ptr<CNetAppliance> live = bench.Live();
    ASSERT_TRUE(live && live->IsReady());
    ASSERT_FALSE(live->ReplyEvents.IsSet(row.replyId)) << "the device sent the record unasked";
    bench.Change([](devsim::DeviceModel& model) { model.burst = devsim::Burst::Full; });
    const Records heldBefore = bench.Held();
    bench.ForgetHeard();

    trawlmark::DeviceCommands::Host host;
    host.selectedDevice = [&bench] { return bench.Live(); };
    host.authenticate = [] { return true; };
    host.password = &password_;
    host.productionMode = [] { return false; };
    trawlmark::DeviceCommands commands(host);
    bool applied = false;
    {
        uikit::MessageBoxHandler previous =
            uikit::SetMessageBoxHandler([](QWidget*, const QString& text, const QString& title, unsigned) {
                ADD_FAILURE() << "a box: " << title.toStdString() << ": " << text.toStdString();
                return static_cast<int>(uikit::IDOK);
            });
        uitest::ModalScript script;
        script.Then(uitest::Driven([&](uitest::UserDriver& root) {
            Through(script, root, row.path, 0, [&](uitest::UserDriver& dialog) {
                MakeEdit(dialog, row.edit);
                dialog.Ok();
                EXPECT_FALSE(dialog.IsOpen()) << "OK refused the edit";
                if (dialog.IsOpen())
                    dialog.Cancel();
            });
            auto* apply = root.Control<QPushButton>(Root::IDC_APPLY);
            applied = QTest::qWaitFor([apply] { return apply->isEnabled(); }, 5000);
            EXPECT_TRUE(applied) << "Apply stayed off: the edit was dropped";
            if (applied)
                root.Click(Root::IDC_APPLY);
            root.Cancel();
        }));
        commands.OnCommand(trawlmark::ID_DEVICE_SETTINGS);
        uikit::SetMessageBoxHandler(previous);
    }
    bench.WaitIdle();
    uitest::Settle(50);
    EXPECT_EQ(bench.WritesHeard(), std::vector<int>{row.request}) << "what the device heard written";
    ExpectWritten(heldBefore, bench.Held(), row.edit.writes, "what the device holds");
    const std::vector<int> heard = bench.HeardCommands();
    const auto write = std::find(heard.begin(), heard.end(), row.request);
    EXPECT_NE(std::find(heard.begin(), write, CMD_DISCOVER), write)
        << "the record was not asked for by the announcement request";
    EXPECT_EQ(bench.Misuses(), 0u) << "a write without its record went out";
}

// A row's own name, for every table here.
template <class Row>
std::string RowName(const ::testing::TestParamInfo<Row>& row)
{
    return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Records, ReadyOnlyClock, ::testing::ValuesIn(AllRows()), RowName<ReadRow>);

// ---- the road alone: each window's records, asked for by the announcement request ----

struct RoadRow {
    std::string name;
    std::string family;
    clockconfig::SubDialog dialog;
    std::vector<std::string> records;  // what the window shows that the device never sent
};

std::vector<RoadRow> RoadRows()
{
    using D = clockconfig::SubDialog;
    return {
        {"TimeCodeGenerator", "Master2063", D::TcgModule, {"TC_GEN"}},
        {"TimeCodeReader", "Master2063", D::TcrModule, {"TC_READ"}},
        {"PulseOutput", "Master2063", D::PpoModule, {"PPO_CFG"}},
        {"GnssReceiver", "Master2063", D::GpsUbloxModule, {"UBLOX"}},
        {"AlphaConfiguration", "Alpha2050", D::AlphaConfig, {"12ALPHA"}},
        {"MiscControl", "Master2063", D::MiscControl, {"SNMP"}},
        {"NtpClient", "Master2063", D::NtpClient, {"AUTH_CLIENT", "AUTH_KEYS"}},
        {"NtpServer", "Master2063", D::NtpServer, {"AUTH_SERVER", "AUTH_KEYS"}},
        // Request 21 is the PTP record's write, which restarts the device.
        {"ClassicPtp", "Master2063", D::PtpClassic, {"MISC_CFG", "TC_GEN", "IGMP_CFG"}},
    };
}

void PrintTo(const RoadRow& row, std::ostream* os)
{
    *os << row.name;
}

class RecordRoad : public ::testing::TestWithParam<RoadRow> {
protected:
    // A device of the row's family that answered the discovery with sections 0 and 1 only;
    // `answers`: asked for its announcement again, it sends all its records.
    void Run(bool answers)
    {
        const RoadRow& row = GetParam();
        const Family& family = FamilyNamed(row.family);
        SimBench bench(
            family.id, 0, 0,
            [&family](devsim::DeviceModel& model) {
                ApplyPatches(model, family.patches);
                model.burst = devsim::Burst::Ready;
            },
            family.password, Delivery::ReplyThread);
        auto live = std::dynamic_pointer_cast<CTzk1000NetAppliance>(bench.Live());
        ASSERT_TRUE(live && live->IsReady());
        std::unique_ptr<CNetAppliance> copy = CV_AllocateDeviceObject(live->FamilyId, 0, live.get(), 0);
        auto* working = dynamic_cast<CTzk1000NetAppliance*>(copy.get());
        ASSERT_NE(working, nullptr);
        if (answers)
            bench.Change([](devsim::DeviceModel& model) { model.burst = devsim::Burst::Full; });
        const Records heldBefore = bench.Held();
        bench.ForgetHeard();

        bool opened = false;
        Records shown;
        clockconfig::ScopedOpener opener(row.dialog, [&](const clockconfig::LaunchContext& context) {
            opened = true;
            shown = ObjectRecords(context.working);
            return static_cast<int>(uikit::IDCANCEL);
        });
        std::vector<uitest::RecordedBox> boxes;
        {
            uitest::MessageBoxRecorder recorder;
            if (!answers)
                recorder.Expect(uikit::IDOK);
            clockconfig::LaunchContext context{nullptr, *working, live};
            clockconfig::OpenSubDialog(row.dialog, context);
            boxes = recorder.Boxes();
        }
        bench.WaitIdle();

        const std::vector<int> heard = bench.HeardCommands();
        EXPECT_FALSE(heard.empty()) << "nothing was asked for";
        for (int code : heard)
            EXPECT_EQ(code, CMD_DISCOVER) << "the records are asked for by the announcement request alone";
        EXPECT_EQ(bench.Misuses(), 0u);
        ExpectWritten(heldBefore, bench.Held(), {}, "what the device holds");
        EXPECT_EQ(opened, answers);
        if (answers) {
            for (const std::string& name : row.records)
                EXPECT_EQ(shown.at(name), bench.Record(name)) << name << ": the window shows what the device holds";
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].title, QStringLiteral("Device Not Accessible"));
            EXPECT_EQ(boxes[0].text, QString::asprintf(trawlmark::kSettingsNotSentText, family.id.name.c_str()));
        }
    }
};

TEST_P(RecordRoad, RecordsComeByTheAnnouncementRequest)
{
    Run(true);
}

// Each of these waits out the time a device has to answer: two windows stand for all.
class RecordRoadUnanswered : public RecordRoad {};

TEST_P(RecordRoadUnanswered, ADeviceThatNeverSendsThemIsNamedAndNothingOpens)
{
    Run(false);
}

std::vector<RoadRow> UnansweredRows()
{
    std::vector<RoadRow> rows;
    for (const RoadRow& row : RoadRows())
        if (row.name == "TimeCodeGenerator" || row.name == "ClassicPtp")
            rows.push_back(row);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Windows, RecordRoad, ::testing::ValuesIn(RoadRows()), RowName<RoadRow>);
INSTANTIATE_TEST_SUITE_P(Windows, RecordRoadUnanswered, ::testing::ValuesIn(UnansweredRows()), RowName<RoadRow>);

// ---- records the device sends while the root dialog is open ----
//
// The root dialog takes its working copy, then what the device holds (TakeHeld). A record
// the device sends after that (another window's or the main window's discovery makes it
// send everything) is in the live object and not in the copy: the window that shows it
// takes it first, whether or not the root dialog's change check came by in between, and
// never takes it again over what the person edited. One that came between the copy and
// TakeHeld is put into the copy there and is no change of the person's.

// The first byte of a record of a working copy, by the record's name.
uint8_t& FirstByte(CTzk1000NetAppliance& d, const std::string& name)
{
    if (name == "TC_GEN") return d.TcGen[0];
    if (name == "TC_READ") return d.TcRead[0];
    if (name == "PPO_CFG") return d.PpoCfg[0];
    if (name == "UBLOX") return d.Ublox[0];
    if (name == "12ALPHA") return d.Alpha12[0];
    if (name == "SNMP") return d.Snmp[0];
    if (name == "AUTH_CLIENT") return d.AuthClient[0];
    if (name == "AUTH_SERVER") return d.AuthServer[0];
    if (name == "AUTH_KEYS") return d.AuthKeys[0];
    if (name == "MISC_CFG") return d.MiscCfg[0];
    if (name == "IGMP_CFG") return d.IgmpCfg[0];
    ADD_FAILURE() << "no record named " << name;
    static uint8_t none = 0;
    return none;
}

class RecordsSentLater : public ::testing::TestWithParam<RoadRow> {
protected:
    // A device of the row's family that sent sections 0 and 1 only, and a working copy.
    void SetUp() override
    {
        const Family& family = FamilyNamed(GetParam().family);
        bench_ = std::make_unique<SimBench>(
            family.id, 0, 0,
            [&family](devsim::DeviceModel& model) {
                ApplyPatches(model, family.patches);
                model.burst = devsim::Burst::Ready;
            },
            family.password, Delivery::ReplyThread);
        live_ = std::dynamic_pointer_cast<CTzk1000NetAppliance>(bench_->Live());
        ASSERT_TRUE(live_ && live_->IsReady());
        copy_ = CV_AllocateDeviceObject(live_->FamilyId, 0, live_.get(), 0);
        working_ = dynamic_cast<CTzk1000NetAppliance*>(copy_.get());
        ASSERT_NE(working_, nullptr);
    }
    void TearDown() override
    {
        if (working_)
            clockconfig::ForgetWorkingCopy(*working_);
    }

    // The device is asked for its announcement by someone else and sends all its records,
    // which the reply thread puts into the live object (no event loop runs meanwhile, so
    // no change check of a window takes them).
    void DeviceSendsEverything()
    {
        bench_->Change([](devsim::DeviceModel& model) { model.burst = devsim::Burst::Full; });
        ASSERT_EQ(CV_Discover(bench_->Interface(), live_->Transport, live_.get()), CV_SEND_OK);
        bench_->WaitIdle();
        for (const std::string& name : GetParam().records)
            ASSERT_EQ(ObjectRecords(*live_).at(name), bench_->Record(name)) << name << " did not come";
        bench_->ForgetHeard();
    }

    // Opens the row's window on the working copy: what it shows of the row's records.
    Records Open(const std::function<void(CTzk1000NetAppliance&)>& edit = {})
    {
        Records shown;
        clockconfig::ScopedOpener opener(GetParam().dialog, [&](const clockconfig::LaunchContext& context) {
            shown = ObjectRecords(context.working);
            if (edit)
                edit(context.working);
            return static_cast<int>(uikit::IDCANCEL);
        });
        uitest::MessageBoxRecorder recorder;
        clockconfig::LaunchContext context{nullptr, *working_, live_};
        clockconfig::OpenSubDialog(GetParam().dialog, context);
        EXPECT_TRUE(recorder.Boxes().empty()) << "a box";
        return shown;
    }

    std::unique_ptr<SimBench> bench_;
    std::shared_ptr<CTzk1000NetAppliance> live_;
    std::unique_ptr<CNetAppliance> copy_;
    CTzk1000NetAppliance* working_ = nullptr;
};

TEST_P(RecordsSentLater, AfterTheRootDialogOpenedAreTakenBeforeTheWindowShowsThemAndOnlyOnce)
{
    clockconfig::HeldRecords held = clockconfig::TakeHeld(*live_, nullptr, working_);
    DeviceSendsEverything();

    const Records shown = Open([&](CTzk1000NetAppliance& working) {
        for (const std::string& name : GetParam().records)
            FirstByte(working, name) ^= 0xA5;  // the person's edit in the window
    });
    for (const std::string& name : GetParam().records)
        EXPECT_EQ(shown.at(name), bench_->Record(name)) << name << ": the window shows what the device holds";
    EXPECT_TRUE(bench_->HeardCommands().empty()) << "the live object had them: nothing is asked";

    const Records again = Open();
    for (const std::string& name : GetParam().records) {
        EXPECT_EQ(again.at(name).at(0), static_cast<uint8_t>(bench_->Record(name).at(0) ^ 0xA5))
            << name << ": opened again, the window shows the person's edit";
    }
}

TEST_P(RecordsSentLater, BeforeTheRootDialogTookWhatTheDeviceHoldsAreInItsCopyAndNoChange)
{
    DeviceSendsEverything();
    clockconfig::HeldRecords held = clockconfig::TakeHeld(*live_, nullptr, working_);
    EXPECT_EQ(clockconfig::IsConfigurationChanged(*working_, *live_, held), 0u) << "Apply lit with no act";
    const Records shown = Open();
    for (const std::string& name : GetParam().records)
        EXPECT_EQ(shown.at(name), bench_->Record(name)) << name;
}

TEST_P(RecordsSentLater, AskedAgainForAVerificationNeverReplaceTheEditsOfTheCopy)
{
    DeviceSendsEverything();
    clockconfig::HeldRecords held = clockconfig::TakeHeld(*live_, nullptr, working_);
    for (const std::string& name : GetParam().records)
        FirstByte(*working_, name) ^= 0xA5;  // a window's edit, not applied yet
    // A verification waits for the records again: the live object no longer counts them.
    {
        std::lock_guard lock(live_->Mutex);
        for (uint16_t id : clockconfig::RecordsShown(GetParam().dialog, *live_))
            live_->ArmReplyEvent(id);
    }
    const Records shown = Open();
    for (const std::string& name : GetParam().records) {
        EXPECT_EQ(shown.at(name).at(0), static_cast<uint8_t>(bench_->Record(name).at(0) ^ 0xA5))
            << name << ": the window shows the person's edit";
    }
}

TEST_P(RecordsSentLater, ThatCannotBeTakenAreToldAndNothingOpens)
{
    clockconfig::HeldRecords held = clockconfig::TakeHeld(*live_, nullptr, working_);
    DeviceSendsEverything();

    // Another thread holds the device object until the person has been told.
    std::promise<void> locked;
    std::atomic<bool> told{false};
    std::thread holder([&] {
        std::lock_guard lock(live_->Mutex);
        locked.set_value();
        while (!told)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    locked.get_future().wait();
    bool opened = false;
    std::vector<uitest::RecordedBox> boxes;
    {
        clockconfig::ScopedOpener opener(GetParam().dialog, [&](const clockconfig::LaunchContext&) {
            opened = true;
            return static_cast<int>(uikit::IDCANCEL);
        });
        uikit::MessageBoxHandler previous = uikit::SetMessageBoxHandler(
            [&](QWidget*, const QString& text, const QString& title, unsigned) {
                told = true;
                boxes.push_back({text, title});
                return static_cast<int>(uikit::IDOK);
            });
        clockconfig::LaunchContext context{nullptr, *working_, live_};
        clockconfig::OpenSubDialog(GetParam().dialog, context);
        uikit::SetMessageBoxHandler(previous);
    }
    told = true;
    holder.join();

    EXPECT_FALSE(opened);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Device Not Accessible"));
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("The configuration of device "))) << boxes[0].text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Windows, RecordsSentLater, ::testing::ValuesIn(RoadRows()), RowName<RoadRow>);

// ---- NTP clocks and servers that sent only sequences 0 and 1 ----

struct NtpRow {
    std::string name;
    uint32_t family;
};

void PrintTo(const NtpRow& row, std::ostream* os)
{
    *os << row.name;
}

class ReadyOnlyNtpDevice : public MenuTable<NtpRow> {
protected:
    static void SetUpTestSuite()
    {
        displays::InstallNtpClockDialog();
        displays::InstallNtpServerDialog();
    }

    void Run(bool answers)
    {
        SimBench bench(SimIdentity(GetParam().family), 0, 0,
                       [](devsim::DeviceModel& model) { model.burst = devsim::Burst::Ready; });
        std::shared_ptr<CNetAppliance> live = bench.Live();
        ASSERT_TRUE(live && live->IsReady());
        ASSERT_FALSE(live->ReplyEvents.IsSet(CV_REPLY_SEQUENCE_0 + 2)) << "the device sent sequence 2 unasked";
        if (answers)
            bench.Change([](devsim::DeviceModel& model) { model.burst = devsim::Burst::Full; });
        const Records heldBefore = bench.Held();
        bench.ForgetHeard();

        trawlmark::DeviceCommands::Host host;
        host.selectedDevice = [&bench] { return bench.Live(); };
        host.authenticate = [] { return true; };
        host.password = &password_;
        host.productionMode = [] { return false; };
        trawlmark::DeviceCommands commands(host);
        bool opened = false;
        std::vector<uitest::RecordedBox> boxes;
        {
            uitest::MessageBoxRecorder recorder;
            if (!answers)
                recorder.Expect(uikit::IDOK);
            uitest::ModalScript script;
            if (answers)
                script.Then(uitest::Driven([&opened](uitest::UserDriver& user) {
                    opened = user.IsOpen();
                    user.Cancel();
                }));
            commands.OnCommand(trawlmark::ID_DEVICE_SETTINGS);
            boxes = recorder.Boxes();
        }
        bench.WaitIdle();
        EXPECT_EQ(opened, answers);
        // An open clock window asks for the clock's status on its own every quarter second
        // (how many times depends on how long it stays open); that is not a request for
        // the sequences.
        const std::vector<int> heard = bench.HeardCommands();
        EXPECT_NE(std::find(heard.begin(), heard.end(), CMD_DISCOVER), heard.end()) << "the announcement was asked for";
        for (int code : heard) {
            if (!(opened && code == CMD_GET_STATUS)) {
                EXPECT_EQ(code, CMD_DISCOVER) << "the sequences are asked for by the announcement request alone";
            }
        }
        EXPECT_EQ(bench.Misuses(), 0u);
        ExpectWritten(heldBefore, bench.Held(), {}, "what the device holds");
        if (!answers) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, QString::asprintf(trawlmark::kSettingsNotSentText, "sim hall"));
        }
    }
};

TEST_P(ReadyOnlyNtpDevice, OpensOnceItsSequencesComeByTheAnnouncementRequest)
{
    Run(true);
}

// Waits out the time a device has to answer: a clock and a server stand for all.
class ReadyOnlyNtpDeviceUnanswered : public ReadyOnlyNtpDevice {};

TEST_P(ReadyOnlyNtpDeviceUnanswered, ADeviceThatNeverSendsThemIsNamedAndNothingOpens)
{
    Run(false);
}

INSTANTIATE_TEST_SUITE_P(Families, ReadyOnlyNtpDevice,
                         ::testing::Values(NtpRow{"NtpClock1", 1}, NtpRow{"NtpAnalogClock8", 8},
                                           NtpRow{"NtpServer4", 4}),
                         RowName<NtpRow>);
INSTANTIATE_TEST_SUITE_P(Families, ReadyOnlyNtpDeviceUnanswered,
                         ::testing::Values(NtpRow{"NtpClock1", 1}, NtpRow{"NtpServer4", 4}), RowName<NtpRow>);

}  // namespace
