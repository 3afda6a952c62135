// The windows of the device menu that write a record the program read as they opened:
// "Network Configuration" of a first-platform device (its network record) and of a
// newer-platform device (its network block, read at a log-in), and "Set Time/Date" of a
// time-code server (sequence 2, which carries its reference mode), opened from the menu on
// a device the simulator plays in this process and driven by clicks and keys. Just before the write the device is read again and the person's act goes over
// what it holds then, each field whole: a change the device made meanwhile and never sent
// stays; a field both changed is asked about (Yes writes the person's whole value, No the
// device's, which the control then shows, Cancel writes nothing and keeps the edit), also
// when the person's acts ended on the value the window opened with; copies of the record
// that keep disagreeing, or a device that does not answer, write nothing, name the device
// and keep the window open with the edit. A newer-platform device whose password was changed
// from elsewhere opens neither the read's log-in nor the write: it refuses the write, one
// "Password Error" box says so, and the window comes again with the edit.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>

#include "case_name.h"
#include "dialog_table.h"
#include "gui_app.h"
#include "sim_bench.h"
#include "trawlmark_bench.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/netconfig/netcfg.h"
#include "trawlmark/netconfig/netcfglogic.h"
#include "trawlmark/netconfig/trhmnetcfgdlg.h"
#include "trawlmark/shell/controls/ipaddressedit.h"
#include "trawlmark/timedate/settime.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using dialogtable::Bytes;
using dialogtable::Records;
using dialogtable::SimBench;

constexpr char kBothChangedTitle[] = "Setting Changed on the Device";

void Put(devsim::DeviceModel& model, const std::string& record, size_t at, const Bytes& bytes)
{
    std::string error;
    EXPECT_TRUE(model.SetRecord(record, at, bytes, &error)) << record << " " << at << ": " << error;
}

// One window and the field its test acts on.
struct Road {
    std::string name;
    devsim::Identity identity;
    std::function<void(devsim::DeviceModel&)> records;  // what the device holds at opening
    int command = 0;
    std::string record;
    size_t at = 0;
    Bytes opened, yours, devices;  // the field at opening, as the person sets it, as the device sets it
    std::function<void(uitest::UserDriver&)> act;      // ends on `yours`
    std::function<void(uitest::UserDriver&)> actBack;  // acts on the field and ends on `opened`
    std::function<Bytes(uitest::UserDriver&)> shown;   // the field as the window shows it
    std::string where;                                 // how the question names the field
    // The values as the question shows them: at opening, as the person sets it, as the
    // device sets it (empty: as stored, a choice of two boxes whose other values the
    // window cannot name).
    std::string openedText, yoursText, devicesText;
    size_t elsewhereAt = 0;                            // a field of the record nobody acts on
    Bytes elsewhere;                                   // the device's new value of it
    int readCommand = 1;  // the request whose answer brings the record when it is read
};

Bytes BigEndian(uint32_t v)
{
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

Bytes LittleEndian(uint32_t v)
{
    Bytes b = BigEndian(v);
    return {b.rbegin(), b.rend()};
}

// A network window's gateway field (control `gateway`, 4 bytes of `record` from `at` in
// the byte order `order`): 192.0.2.1 at opening; the person types 192.0.2.9, the device takes
// 198.51.100.1 (a byte-wise merge of the two would give 198.51.100.9). Nobody acts on the
// primary DNS (the 4 bytes from `dnsAt`), which the device changes to 192.0.2.53.
Road GatewayRoad(const std::string& name, const devsim::Identity& identity, int gateway, const std::string& record,
                 size_t at, size_t dnsAt, Bytes (*order)(uint32_t))
{
    Road r;
    r.name = name;
    r.identity = identity;
    r.command = trawlmark::ID_NETWORK_CONFIGURATION;
    r.record = record;
    r.at = at;
    r.opened = order(0xC0000201);
    r.yours = order(0xC0000209);
    r.devices = order(0xC6336401);
    r.act = dialogtable::Typed(gateway, "192.0.2.9");
    r.actBack = [gateway](uitest::UserDriver& user) {
        dialogtable::Typed(gateway, "192.0.2.9")(user);
        dialogtable::Typed(gateway, "192.0.2.1")(user);
    };
    r.shown = [gateway, order](uitest::UserDriver& user) {
        return order(trawlmark::DottedFromNetworkOrder(user.Control<IPv4AddressEdit>(gateway)->Address()));
    };
    r.where = "Network Configuration: Gateway";
    r.openedText = "192.0.2.1";
    r.yoursText = "192.0.2.9";
    r.devicesText = "198.51.100.1";
    r.elsewhereAt = dnsAt;
    r.elsewhere = order(0xC0000235);
    return r;
}

// The first platform's network record: the gateway at bytes 104-107, the primary DNS at
// 108-111, most significant byte first.
Road NetworkConfiguration()
{
    return GatewayRoad("NetworkConfiguration", dialogtable::SimIdentity(1), CNetCfg::IDC_GATEWAY, "NET_CFG", 104,
                       108, BigEndian);
}

// The newer platform's network block: interface 1's gateway at bytes 50-53, its primary DNS
// at 54-57, least significant byte first. The block comes at a log-in (request 200).
Road NetworkConfigurationNewer()
{
    Road r = GatewayRoad("NetworkConfigurationNewer", dialogtable::SimIdentity(2072, true),
                         CTrhmNetCfgDlg::kAddressIds[0][2], "TRHMNET_CFG", 50, 54, LittleEndian);
    r.records = [](devsim::DeviceModel& m) {
        Put(m, "TRHMNET_CFG", 38, {0, 0, 0, 0});  // DHCP off: the addresses can be typed
        Put(m, "TRHMNET_CFG", 50, LittleEndian(0xC0000201));
        Put(m, "TRHMNET_CFG", 54, LittleEndian(0xC0000202));
    };
    r.readCommand = CMD_AUTHENTICATE;
    return r;
}

// The time-code server's reference mode (sequence 2 byte 0): 0 (take the date) at opening;
// the person ticks "Ignore Date" (1), the device takes "ignore the year" (2). Nobody acts on
// its multicast address (bytes 4-7).
Road SetTimeDate()
{
    Road r;
    r.name = "SetTimeDate";
    r.identity = dialogtable::SimIdentity(4, false, {1, 2, 0});
    r.identity.device = 2;
    r.records = [](devsim::DeviceModel& m) { Put(m, "SEQ_2", 0, {0x00, 0x05, 0x06, 0x01, 0xEF, 0x01, 0x02, 0x03}); };
    r.command = trawlmark::ID_SET_TIME_DATE;
    r.record = "SEQ_2";
    r.at = 0;
    r.opened = {0};
    r.yours = {1};
    r.devices = {2};
    r.act = dialogtable::Clicked(CSetTimeTc::IDC_IGNORE_DATE);
    r.actBack = [](uitest::UserDriver& user) {
        dialogtable::Clicked(CSetTimeTc::IDC_IGNORE_DATE)(user);
        dialogtable::Clicked(CSetTimeTc::IDC_IGNORE_DATE)(user);
    };
    r.shown = [](uitest::UserDriver& user) {
        const bool date = user.Control<QCheckBox>(CSetTimeTc::IDC_IGNORE_DATE)->isChecked();
        const bool year = user.Control<QCheckBox>(CSetTimeTc::IDC_IGNORE_YEAR)->isChecked();
        return Bytes{static_cast<uint8_t>(date ? 1 : year ? 2 : 0)};
    };
    r.where = "Set Time / Date: Ignore Date From Reference";
    r.elsewhereAt = 4;
    r.elsewhere = {0xEF, 0x01, 0x02, 0x09};
    return r;
}

enum class Underneath {
    Elsewhere,       // the device changes the field nobody acts on, and sends nothing
    Field,           // the device changes the person's field, and sends nothing
    ForgedOneRead,   // a forged copy is heard, and the first read before the write brings one
    ForgedEachRead,  // every read does
    Silent,          // the device answers nothing from the OK on
    KeyRefused,      // the device's password is changed from elsewhere (the program holds the old key)
};

struct Case {
    std::string name;
    int road;  // 0 Network Configuration, 1 Set Time/Date, 2 Network Configuration (newer platform)
    Underneath underneath;
    bool back = false;              // the person's acts end on the value at opening
    int answer = uikit::IDOK;       // to the question about a field both changed
    std::optional<Bytes> expected;  // the field on the device afterwards; none: nothing written
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Road& RoadOf(const Case& c)
{
    static const Road roads[] = {NetworkConfiguration(), SetTimeDate(), NetworkConfigurationNewer()};
    return roads[c.road];
}

std::string Hex(const Bytes& bytes)
{
    std::string out;
    for (uint8_t b : bytes)
        out += (out.empty() ? "" : " ") + QString::asprintf("%02X", b).toStdString();
    return out;
}

class ReadBeforeWrite : public ::testing::TestWithParam<Case> {};

TEST_P(ReadBeforeWrite, TheDeviceHoldsOneWholeValueOfEachField)
{
    const Case& c = GetParam();
    const Road& road = RoadOf(c);
    SimBench bench(road.identity, 0, 0, road.records);
    const std::shared_ptr<CNetAppliance> live = bench.Live();
    ASSERT_TRUE(live && live->IsReady()) << "the discovery made no ready device object";
    const Bytes opening = bench.Record(road.record);
    ASSERT_GE(opening.size(), road.at + road.opened.size());
    ASSERT_EQ(Bytes(opening.begin() + static_cast<std::ptrdiff_t>(road.at),
                    opening.begin() + static_cast<std::ptrdiff_t>(road.at + road.opened.size())),
              road.opened);
    dialogtable::ActiveValidations validations(c.underneath == Underneath::KeyRefused);
    trawlmark::DeviceCommands::PasswordBuffer password{};
    trawlmark::DeviceCommands commands = dialogtable::CommandsOn(bench, password);

    std::vector<std::string> questions, boxes;
    uikit::MessageBoxHandler previous =
        uikit::SetMessageBoxHandler([&](QWidget*, const QString& text, const QString& title, unsigned) {
            if (title == QString::fromLatin1(trawlmark::kSetTimeDateTitle))
                return static_cast<int>(uikit::IDYES);
            if (title == QString::fromLatin1(kBothChangedTitle)) {
                questions.push_back(text.toStdString());
                return c.answer;
            }
            boxes.push_back(title.toStdString() + ": " + text.toStdString());
            return static_cast<int>(uikit::IDOK);
        });
    Records heldAtWrite;
    bool stayed = false;
    Bytes shown;
    uitest::ModalScript script;
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        switch (c.underneath) {
        case Underneath::Elsewhere:
            bench.Change([&](devsim::DeviceModel& m) { Put(m, road.record, road.elsewhereAt, road.elsewhere); });
            break;
        case Underneath::Field:
            bench.Change([&](devsim::DeviceModel& m) { Put(m, road.record, road.at, road.devices); });
            break;
        case Underneath::ForgedOneRead:
        case Underneath::ForgedEachRead: {
            // Copies of the record from the device's address with the field nobody acts on
            // changed (the device holds nothing of them): one heard while the window is open,
            // then one behind the device's own answer to the read before the write.
            devsim::DeviceModel forged = bench.Model();
            Put(forged, road.record, road.elsewhereAt, road.elsewhere);
            bench.Deliver(forged.DiscoveryReplies());
            bench.ForgeAfterAnswersTo(road.readCommand, c.underneath == Underneath::ForgedOneRead ? 1 : 1000,
                                      forged.DiscoveryReplies());
            break;
        }
        case Underneath::Silent:
            break;
        case Underneath::KeyRefused:
            bench.Change([](devsim::DeviceModel& m) { m.SetPassword("changed-elsewhere"); });
            break;
        }
        (c.back ? road.actBack : road.act)(user);
        heldAtWrite = bench.Held();
        bench.ForgetHeard();
        if (c.underneath == Underneath::Silent)
            bench.HoldAnswers();
        user.Ok();
        stayed = user.IsOpen();
        shown = road.shown(user);
        if (stayed)
            user.Cancel();
    }));
    // Refused, the window comes again with the edit (from the main window's loop).
    const bool refused = c.underneath == Underneath::KeyRefused;
    Bytes reopenedWith;
    if (refused)
        script.Then(uitest::Driven([&](uitest::UserDriver& user) {
            reopenedWith = road.shown(user);
            user.Cancel();
        }));
    commands.OnCommand(road.command);
    const int windows = refused ? 2 : 1;
    // The verification of the write decides the refusal, on the main window's tick.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            validations.List().OnTimer();
            return script.DialogsRun() == windows;
        },
        20000))
        << "windows run: " << script.DialogsRun();
    uikit::SetMessageBoxHandler(previous);
    EXPECT_EQ(script.DialogsRun(), windows);
    bench.WaitIdle();

    // A write that would give the device what it holds (the device's value kept) need not go;
    // a newer-platform device's log-ins, which read it, write nothing.
    const bool written = c.expected.has_value();
    const std::vector<int> writes = bench.WritesHeardBeyondLogIns();
    if (refused) {
        EXPECT_EQ(writes, std::vector<int>{CMD_TRHM_SET_NETWORK}) << "the write goes under the key it refuses";
        EXPECT_EQ(reopenedWith, road.yours) << "the window came again without the edit";
    } else if (!written) {
        EXPECT_EQ(writes, std::vector<int>{}) << "nothing is written";
    }
    EXPECT_EQ(stayed, !written && !refused) << "the window stays with the edit when nothing was written";
    // The device holds what it held just before the write, with the person's field as
    // expected (whole) and nothing else changed.
    Records expected = heldAtWrite;
    if (written)
        std::copy(c.expected->begin(), c.expected->end(),
                  expected[road.record].begin() + static_cast<std::ptrdiff_t>(road.at));
    for (const dialogtable::Change& d : dialogtable::Diff(expected, bench.Held()))
        ADD_FAILURE() << d.record << " byte " << d.at << ": expected " << d.before << ", holds " << d.after;

    const bool asked = c.underneath == Underneath::Field;
    ASSERT_EQ(questions.size(), asked ? 1u : 0u) << (questions.empty() ? "" : questions.front());
    if (asked) {
        const std::string& q = questions.front();
        EXPECT_NE(q.find(road.where + " was changed on the device after this window read it."), std::string::npos) << q;
        const std::string yours = c.back ? road.openedText : road.yoursText;
        EXPECT_NE(q.find("Your value: " + (yours.empty() ? Hex(c.back ? road.opened : road.yours) : yours) + "\n"),
                  std::string::npos)
            << q;
        EXPECT_NE(q.find("The device's value: " + (road.devicesText.empty() ? Hex(road.devices) : road.devicesText) +
                         "\n"),
                  std::string::npos)
            << q;
        // No leaves the device's value in the control; Yes and Cancel the person's.
        EXPECT_EQ(shown, c.answer == uikit::IDNO ? road.devices : c.back ? road.opened : road.yours);
    }
    const std::string name = live->DeviceName;
    if (c.underneath == Underneath::ForgedEachRead) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "Device Not Accessible: Device " + name +
                                " sent its settings differently each time it was asked for them: nothing was "
                                "written, and your changes are kept.");
        EXPECT_EQ(shown, road.yours) << "the edit is kept";
    } else if (refused) {
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        ASSERT_EQ(validations.Shown().size(), 1u);
        EXPECT_EQ(validations.Shown()[0], "Password Error: Password authentication error on device " + name +
                                              "\n\nNot written: network configuration.");
    } else if (c.underneath == Underneath::Silent) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "Device Not Accessible: Device " + name +
                                " has not sent its settings: it was asked for them and they did not come.");
        EXPECT_EQ(shown, road.yours) << "the edit is kept";
    } else {
        EXPECT_TRUE(boxes.empty()) << boxes.front();
    }
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    for (int road : {0, 1, 2}) {
        const Road& r = RoadOf(Case{"", road, Underneath::Silent});
        const auto add = [&](const char* what, Underneath u, bool back, int answer, std::optional<Bytes> expected) {
            cases.push_back({r.name + "_" + what, road, u, back, answer, std::move(expected)});
        };
        add("ChangeNeverHeardElsewhereStays", Underneath::Elsewhere, false, uikit::IDOK, r.yours);
        add("BothChangedYesWritesYours", Underneath::Field, false, uikit::IDYES, r.yours);
        add("BothChangedNoKeepsTheDevices", Underneath::Field, false, uikit::IDNO, r.devices);
        add("BothChangedCancelWritesNothing", Underneath::Field, false, uikit::IDCANCEL, std::nullopt);
        add("ActBackToOpenedIsAskedAndCarried", Underneath::Field, true, uikit::IDYES, r.opened);
        add("ForgedCopiesHeardAndInOneReadAreNotTaken", Underneath::ForgedOneRead, false, uikit::IDOK, r.yours);
        add("ForgedCopiesInEachReadWriteNothing", Underneath::ForgedEachRead, false, uikit::IDOK, std::nullopt);
        add("SilentDeviceWritesNothing", Underneath::Silent, false, uikit::IDOK, std::nullopt);
    }
    // Refused by the device, nothing is written: it holds what it held.
    cases.push_back({"NetworkConfigurationNewer_PasswordChangedElsewhereIsRefusedAndOfferedAgain", 2,
                     Underneath::KeyRefused, false, uikit::IDOK, std::nullopt});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(MenuWrites, ReadBeforeWrite, ::testing::ValuesIn(Cases()), testcases::CaseName<Case>);

}  // namespace
