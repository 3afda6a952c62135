// The event schedule on simulated clocks in the private test network, as a user meets it:
// the brightness "Schedule" of a colour clock (through OpenEventSchedule, which the display
// properties' buttons call) reads the status once and the events once; an event added at
// 07:00 with level 10, one edited and one deleted go out after OK as three requests 112
// of 459 bytes and then 113 about 100 ms later, and reopening shows the same list; Cancel
// after changes sends nothing and the live list stays the device's; 300 events are asked
// for with the last index 299 and all arrive. On a firmware 5.6 clock "View / Set Relay
// Schedule" opens the relay events and uploads them; a status announcing one event more
// than the clock holds gives "Communication Error" with only Cancel usable.
#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "config_on_network.h"
#include "corvalink/tzk1000.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/schedules/eventeditordlg.h"
#include "trawlmark/schedules/eventscheduledlg.h"
#include "trawlmark/shell/controls/daystimeedit.h"
#include "trawlmark/shell/controls/reportlist.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using e2e::SimDevice;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using L = TzkSchedBrightness;
using E = TzkSchedBrightnessSub;

const SimDevice kColourClock{"192.0.2.96", "02:51:c0:00:02:60",
                             "family=2050 device=1 fw=5.16.0 name=colour events=3 burst=full"};
const SimDevice kCrowdedClock{"192.0.2.97", "02:51:c0:00:02:61",
                              "family=2050 device=1 fw=5.16.0 name=crowded events=300 burst=full"};
const SimDevice kRelayClock{"192.0.2.98", "02:51:c0:00:02:62",
                            "family=2063 device=1 fw=5.6.0 aflags=1 name=relays events=2 burst=full"};
const SimDevice kLockedClock{"192.0.2.99", "02:51:c0:00:02:63",
                             "family=2050 device=1 fw=5.16.0 name=locked events=2 burst=full password=right1"};
// Its answers come as late as a test makes them (devsim's hold), or never.
const SimDevice kSlowClock{"192.0.2.92", "02:51:c0:00:02:5c",
                           "family=2050 device=1 fw=5.16.0 name=slow events=2 burst=full password=right1"};
const SimDevice kQuietClock{"192.0.2.93", "02:51:c0:00:02:5d",
                            "family=2050 device=1 fw=5.16.0 name=quiet events=2 burst=full password=right1"};

class EventScheduleOnNetwork : public clocktest::ConfigDialogOnNetwork {
protected:
    static std::vector<const SimDevice*> Devices()
    {
        return {&kColourClock, &kCrowdedClock, &kRelayClock, &kLockedClock, &kSlowClock, &kQuietClock};
    }

    static void SetUpTestSuite()
    {
        if (!PrepareLanA(Devices()))
            return;
        // Each clock keeps event schedules.
        for (const SimDevice* d : Devices())
            SetRecord(*d, "CFG_1", 192, {1});
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        Start(Devices());
    }

    std::shared_ptr<CTzk1000NetAppliance> Live(const SimDevice& d)
    {
        auto live = std::dynamic_pointer_cast<CTzk1000NetAppliance>(Find(d));
        EXPECT_TRUE(live);
        return live;
    }

    // Opens the schedule of `type` on `d` as the display properties' button does, runs
    // `inside` on the list and returns OpenEventSchedule's result.
    int OpenSchedule(const SimDevice& d, uint8_t type, const std::function<int(L&, ModalScript&)>& inside)
    {
        auto live = Live(d);
        if (!live)
            return -1;
        CTzk1000NetAppliance working(live->FamilyId);
        EXPECT_TRUE(working.CopyConfiguration(*live));
        Ok(std::string("received mac=") + d.mac + " clear");
        ModalScript script;
        script.Then([&](QDialog& dialog) {
            auto* list = dynamic_cast<L*>(&dialog);
            EXPECT_NE(list, nullptr) << dialog.metaObject()->className();
            return list ? inside(*list, script) : ModalScript::Reject(dialog);
        });
        const int result = schedules::OpenEventSchedule(nullptr, working, live, type);
        if (result == uikit::IDOK) {
            EXPECT_EQ(Records(*schedules::EventsOfType(working, type)), Records(*schedules::EventsOfType(*live, type)))
                << "the working copy holds what was sent";
        }
        return result;
    }

    // The rows of the list, each its cells joined by '|'.
    static std::vector<std::string> Rows(L& list)
    {
        auto* table = list.Control<ReportList>(L::IDC_LIST);
        std::vector<std::string> rows;
        for (int r = 0; r < table->GetItemCount(); ++r) {
            std::string row;
            for (int c = 0; c < table->GetColumnCount(); ++c)
                row += table->GetItemText(r, c).toStdString() + "|";
            rows.push_back(row);
        }
        return rows;
    }

    // Each event's 447-byte record as lower-case hex, in list order.
    static std::vector<std::string> Records(const EventList& events)
    {
        std::vector<std::string> out;
        for (const auto& e : events) {
            ScheduleEventRecord r;
            e->ToRecord(r);
            out.push_back(e2e::Hex(std::string(r.bytes.begin(), r.bytes.end())));
        }
        return out;
    }

    // The records devsim holds for `type`, as its `events` command lists them.
    static std::vector<std::string> DeviceRecords(const SimDevice& d, int type)
    {
        std::istringstream words(Ok(std::string("events mac=") + d.mac + " type=" + std::to_string(type)));
        std::vector<std::string> out;
        std::string word;
        words >> word >> word;  // "ok", the count
        while (words >> word)
            out.push_back(word);
        return out;
    }

    std::vector<std::string> LiveRecords(const SimDevice& d, uint8_t type)
    {
        auto live = Live(d);
        std::vector<std::string> out;
        clockconfig::ReadLive(*live, [&] { out = Records(*schedules::EventsOfType(*live, type)); });
        return out;
    }

    // The password prompt answered with `text`.
    static ModalScript::Step TypePassword(const char* text)
    {
        return uitest::Driven([text](uitest::UserDriver& prompt) {
            prompt.TypeInto(CGetPassword::IDC_PASSWORD, QString::fromLatin1(text));
            prompt.Ok();
        });
    }

    static int Count(const std::vector<int>& codes, int code)
    {
        return static_cast<int>(std::count(codes.begin(), codes.end(), code));
    }

    // Arrival of a heard request on devsim's clock, in ms.
    static long ArrivedMs(const e2e::Heard& h) { return std::stol(h.Get("t")); }

    // The root dialog's "View / Set Relay Schedule" on the relay clock opens the event
    // schedule; the legacy entry it would open without CFG_1 byte 192 must never run.
    void InRelaySchedule(const std::function<int(L&)>& inside)
    {
        clockconfig::ScopedOpener legacy(clockconfig::SubDialog::LegacyRelayEntry, [](const clockconfig::LaunchContext&) {
            ADD_FAILURE() << "the legacy relay entry opened";
            return static_cast<int>(uikit::IDCANCEL);
        });
        auto device = Find(kRelayClock);
        ASSERT_TRUE(device);
        Ok(std::string("received mac=") + kRelayClock.mac + " clear");
        bool ran = false;
        EXPECT_TRUE(InRootDialog(device, [&](CTzk1000Dlg& root, ModalScript& script) {
            script.Then([&](QDialog& d) {
                auto* list = dynamic_cast<L*>(&d);
                EXPECT_NE(list, nullptr) << d.metaObject()->className();
                if (!list)
                    return ModalScript::Reject(d);
                ran = true;
                return inside(*list);
            });
            auto* button = root.Control<QPushButton>(CTzk1000Dlg::IDC_RELAY_SCHEDULE);
            EXPECT_FALSE(button->isHidden());
            button->click();
            return ModalScript::Reject(root);
        }));
        EXPECT_TRUE(ran);
    }
};

TEST_F(EventScheduleOnNetwork, AddEditDeleteAndOkUploadsThreeEventsThenClosesAndReopensTheSame)
{
    MessageBoxRecorder boxes;
    std::vector<std::string> shownAfterEdits;
    const int result = OpenSchedule(kColourClock, kEventBrightness, [&](L& list, ModalScript& script) {
        EXPECT_EQ(list.windowTitle(), QStringLiteral("Event Schedule - Brightness"));
        EXPECT_TRUE(list.Downloaded());
        EXPECT_EQ(Rows(list).size(), 3u);
        EXPECT_EQ(list.Control<QLineEdit>(L::IDC_TYPE_COUNT)->text(), QStringLiteral("3"));
        auto* table = list.Control<ReportList>(L::IDC_LIST);
        // Add: 07:00:00, fixed level 10.
        script.Then(uitest::Driven([](uitest::UserDriver& editor) {
            editor.TypeInto(E::IDC_TIME, QStringLiteral("070000"));
            editor.TypeInto(E::IDC_NEW_LEVEL, QStringLiteral("10"));
            editor.Ok();
        }));
        list.Control<QPushButton>(L::IDC_ADD)->click();
        // Edit the first row's note.
        script.Then(uitest::Driven([](uitest::UserDriver& editor) {
            editor.TypeInto(E::IDC_NOTE, QStringLiteral("edited"));
            editor.Ok();
        }));
        table->selectRow(0);
        list.Control<QPushButton>(L::IDC_EDIT)->click();
        // Delete the second row.
        table->selectRow(1);
        list.Control<QPushButton>(L::IDC_DELETE)->click();
        EXPECT_EQ(list.Control<QLineEdit>(L::IDC_ADDED)->text(), QStringLiteral("1"));
        EXPECT_EQ(list.Control<QLineEdit>(L::IDC_DELETED)->text(), QStringLiteral("1"));
        shownAfterEdits = Rows(list);
        return ModalScript::Accept(list);
    });
    ASSERT_EQ(result, uikit::IDOK);
    EXPECT_TRUE(boxes.Boxes().empty());

    const auto codes = e2e::ReceivedCodes(kColourClock.mac);
    EXPECT_EQ(Count(codes, 110), 3) << "the status at opening, then behind the first event and once more behind "
                                       "that answer (an event is answered only when refused; the close is answered)";
    EXPECT_EQ(Count(codes, 111), 1);
    const auto events = e2e::ReceivedCommandBy(kColourClock.mac, 112);
    ASSERT_EQ(events.size(), 3u);
    for (const auto& e : events)
        EXPECT_EQ(e.Payload().size(), 2u * 459);
    // Password field, then the records in list order: the edited first event, the third,
    // the new one.
    auto byte = [](const e2e::Heard& h, size_t at) { return std::stoi(h.Payload().substr(2 * at, 2), nullptr, 16); };
    EXPECT_EQ(events[0].Payload().substr(2 * (12 + 53), 12), e2e::Hex("edited"));
    EXPECT_EQ(byte(events[2], 12 + 9), 7) << "hour";
    EXPECT_EQ(byte(events[2], 12 + 10), 0) << "minute";
    EXPECT_EQ(byte(events[2], 12 + 112), 0) << "fixed change";
    EXPECT_EQ(byte(events[2], 12 + 113), 10) << "level";
    for (const auto& e : events)
        EXPECT_EQ(byte(e, 12 + 6), kEventBrightness);
    const auto close = e2e::ReceivedCommandBy(kColourClock.mac, 113);
    ASSERT_EQ(close.size(), 1u);
    EXPECT_EQ(byte(close[0], 12), kEventBrightness);
    EXPECT_GE(ArrivedMs(close[0]) - ArrivedMs(events[2]), 90) << "113 follows the last event after a pause";
    EXPECT_EQ(Count(codes, 114), 0);
    EXPECT_EQ(DeviceRecords(kColourClock, 1), LiveRecords(kColourClock, kEventBrightness));

    // Reopened: the same list.
    OpenSchedule(kColourClock, kEventBrightness, [&](L& list, ModalScript&) {
        EXPECT_EQ(Rows(list), shownAfterEdits);
        return ModalScript::Reject(list);
    });
}

// A wrong password: the first event is refused and nothing more goes out with it (no other
// event, no close request); one "Password Error" box names the schedule; the window stays
// with the edited list, and the program's copies keep what the device holds. OK with the
// right password then uploads the list once.
TEST_F(EventScheduleOnNetwork, RefusedPasswordStopsAtTheFirstEventAndTheRightOneLandsOnce)
{
    const auto held = DeviceRecords(kLockedClock, 1);
    ASSERT_EQ(held.size(), 2u);
    const auto typePassword = [](const char* text) {
        return uitest::Driven([text](uitest::UserDriver& prompt) {
            prompt.TypeInto(CGetPassword::IDC_PASSWORD, QString::fromLatin1(text));
            prompt.Ok();
        });
    };
    MessageBoxRecorder boxes;
    const int result = OpenSchedule(kLockedClock, kEventBrightness, [&](L& list, ModalScript& script) {
        script.Then(uitest::Driven([](uitest::UserDriver& editor) {
            editor.TypeInto(E::IDC_TIME, QStringLiteral("070000"));
            editor.Ok();
        }));
        list.Control<QPushButton>(L::IDC_ADD)->click();
        const auto edited = Rows(list);
        EXPECT_EQ(edited.size(), 3u);
        script.Then(typePassword("wrong1"));
        boxes.Expect();
        EXPECT_EQ(ModalScript::Accept(list), uikit::IDCANCEL) << "the window stays after the refusal";
        const auto codes = e2e::ReceivedCodes(kLockedClock.mac);
        EXPECT_EQ(Count(codes, 112), 1) << "nothing more went out with the refused password";
        EXPECT_EQ(Count(codes, 113), 0);
        EXPECT_EQ(Count(codes, 114), 0);
        EXPECT_EQ(boxes.Boxes().size(), 1u);
        if (!boxes.Boxes().empty()) {
            EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Password Error"));
            EXPECT_EQ(boxes.Boxes()[0].text.toStdString(),
                      "Password authentication error on device locked\n\nNot written: Brightness event schedule.");
        }
        EXPECT_EQ(Rows(list), edited) << "the edit is kept";
        EXPECT_EQ(LiveRecords(kLockedClock, kEventBrightness), held) << "the program's copy is the device's";
        Ok(std::string("received mac=") + kLockedClock.mac + " clear");
        script.Then(typePassword("right1"));
        return ModalScript::Accept(list);
    });
    ASSERT_EQ(result, uikit::IDOK);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    const auto codes = e2e::ReceivedCodes(kLockedClock.mac);
    EXPECT_EQ(Count(codes, 112), 3) << "each event once";
    EXPECT_EQ(Count(codes, 113), 1);
    const auto stored = DeviceRecords(kLockedClock, 1);
    EXPECT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored, LiveRecords(kLockedClock, kEventBrightness));
}

// However late the refusal comes, the upload stops at it: devsim holds every answer until
// it hears the status request that the upload sends behind its first request (or, from a
// program that did not wait, the close). For an added event the refused request is the
// first event; for an emptied schedule it is the commit. Nothing more goes out with the
// refused password, one "Password Error" box names the schedule, the window stays with
// the edit and the program's copy stays the device's.
TEST_F(EventScheduleOnNetwork, ALateRefusalStillStopsTheUploadAtItsFirstRequest)
{
    struct Case {
        const char* name;
        bool empty;     // every event deleted: the commit (114) is the one request
        int refused;    // the request refused
    };
    const Case cases[] = {{"an event added", false, 112}, {"the schedule emptied", true, 114}};
    const auto held = DeviceRecords(kSlowClock, 1);
    ASSERT_EQ(held.size(), 2u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxRecorder boxes;
        const int result = OpenSchedule(kSlowClock, kEventBrightness, [&](L& list, ModalScript& script) {
            uitest::UserDriver user(list);
            if (c.empty) {
                for (int left = 2; left > 0; --left) {
                    user.ClickRow(L::IDC_LIST, 0);
                    user.Click(L::IDC_DELETE);
                }
            } else {
                script.Then(uitest::Driven([](uitest::UserDriver& editor) {
                    editor.TypeInto(E::IDC_TIME, QStringLiteral("070000"));
                    editor.Ok();
                }));
                user.Click(L::IDC_ADD);
            }
            const auto edited = Rows(list);
            Ok(std::string("received mac=") + kSlowClock.mac + " clear");
            Ok(std::string("fault mac=") + kSlowClock.mac + " hold=110,113,114");
            script.Then(TypePassword("wrong1"));
            boxes.Expect();
            EXPECT_EQ(ModalScript::Accept(list), uikit::IDCANCEL) << "the window stays after the refusal";
            const auto codes = e2e::ReceivedCodes(kSlowClock.mac);
            EXPECT_EQ(Count(codes, c.refused), 1);
            for (int code : {112, 113, 114}) {
                if (code != c.refused) {
                    EXPECT_EQ(Count(codes, code), 0) << "nothing more went out with the refused password: " << code;
                }
            }
            EXPECT_EQ(boxes.Boxes().size(), 1u);
            if (!boxes.Boxes().empty()) {
                EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Password Error"));
                EXPECT_EQ(boxes.Boxes()[0].text.toStdString(),
                          "Password authentication error on device slow\n\nNot written: Brightness event schedule.");
            }
            EXPECT_EQ(Rows(list), edited) << "the edit is kept";
            EXPECT_EQ(LiveRecords(kSlowClock, kEventBrightness), held) << "the program's copy is the device's";
            return ModalScript::Reject(list);
        });
        Ok(std::string("fault mac=") + kSlowClock.mac + " hold=off");
        EXPECT_EQ(result, uikit::IDCANCEL);
        EXPECT_EQ(DeviceRecords(kSlowClock, 1), held);
    }
}

// A device that answers nothing after the upload's first request: the upload is never
// taken as done. It stops there with one "Communication Error" box that names the
// schedule; the window stays with the edit, and the program's copies keep the list the
// device held.
TEST_F(EventScheduleOnNetwork, AnUploadTheDeviceNeverAnswersIsNotTakenAsSaved)
{
    const auto held = DeviceRecords(kQuietClock, 1);
    ASSERT_EQ(held.size(), 2u);
    MessageBoxRecorder boxes;
    const int result = OpenSchedule(kQuietClock, kEventBrightness, [&](L& list, ModalScript& script) {
        uitest::UserDriver user(list);
        user.ClickRow(L::IDC_LIST, 0);
        user.Click(L::IDC_DELETE);
        const auto edited = Rows(list);
        Ok(std::string("received mac=") + kQuietClock.mac + " clear");
        Ok(std::string("silence mac=") + kQuietClock.mac + " code=110 on");
        script.Then(TypePassword("right1"));
        boxes.Expect();
        EXPECT_EQ(ModalScript::Accept(list), uikit::IDCANCEL) << "the window stays";
        Ok(std::string("silence mac=") + kQuietClock.mac + " code=110 off");
        const auto codes = e2e::ReceivedCodes(kQuietClock.mac);
        EXPECT_EQ(Count(codes, 112), 1) << "no more events to a device that does not answer";
        EXPECT_EQ(Count(codes, 113), 0);
        EXPECT_GE(Count(codes, 110), 2) << "the status was asked for again";
        EXPECT_EQ(boxes.Boxes().size(), 1u);
        if (!boxes.Boxes().empty()) {
            EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Communication Error"));
            EXPECT_NE(boxes.Boxes()[0].text.toStdString().find("Device quiet did not answer."), std::string::npos);
            EXPECT_NE(boxes.Boxes()[0].text.toStdString().find("Not confirmed: Brightness event schedule."),
                      std::string::npos);
        }
        EXPECT_EQ(Rows(list), edited) << "the edit is kept";
        EXPECT_EQ(LiveRecords(kQuietClock, kEventBrightness), held) << "the program's copy is the device's";
        return ModalScript::Reject(list);
    });
    EXPECT_EQ(result, uikit::IDCANCEL);
    EXPECT_EQ(DeviceRecords(kQuietClock, 1), held);
}

TEST_F(EventScheduleOnNetwork, CancelAfterChangesSendsNothingAndTheLiveListStaysTheDevices)
{
    const auto before = DeviceRecords(kColourClock, 2);
    ASSERT_EQ(before.size(), 3u);
    const int result = OpenSchedule(kColourClock, kEventColor, [&](L& list, ModalScript&) {
        EXPECT_EQ(list.windowTitle(), QStringLiteral("Event Schedule - Color"));
        list.Control<ReportList>(L::IDC_LIST)->selectRow(0);
        list.Control<QPushButton>(L::IDC_DELETE)->click();
        EXPECT_EQ(Rows(list).size(), 2u);
        return ModalScript::Reject(list);
    });
    EXPECT_EQ(result, uikit::IDCANCEL);
    const auto codes = e2e::ReceivedCodes(kColourClock.mac);
    for (int code : {112, 113, 114})
        EXPECT_EQ(Count(codes, code), 0) << code;
    EXPECT_EQ(DeviceRecords(kColourClock, 2), before);
    EXPECT_EQ(LiveRecords(kColourClock, kEventColor), before);
}

TEST_F(EventScheduleOnNetwork, ThreeHundredEventsAreAskedForWithTheLastIndexAndAllArrive)
{
    OpenSchedule(kCrowdedClock, kEventColor, [&](L& list, ModalScript&) {
        EXPECT_TRUE(list.Downloaded());
        EXPECT_EQ(Rows(list).size(), 300u);
        EXPECT_FALSE(list.Control<QPushButton>(L::IDC_ADD)->isEnabled()) << "more than 32 events";
        return ModalScript::Reject(list);
    });
    const auto requests = e2e::ReceivedCommandBy(kCrowdedClock.mac, 111);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Payload(), "0200002b01") << "type 2, the last index 299";
    EXPECT_EQ(LiveRecords(kCrowdedClock, kEventColor), DeviceRecords(kCrowdedClock, 2));
}

TEST_F(EventScheduleOnNetwork, RelayEventsOfAFirmware56ClockAreListedAndUploadedOnceChanged)
{
    const auto before = DeviceRecords(kRelayClock, 3);
    ASSERT_EQ(before.size(), 2u);
    // OK on the events as shown: nothing to send.
    InRelaySchedule([&](L& list) {
        EXPECT_EQ(list.windowTitle(), QStringLiteral("Event Schedule - Relay"));
        const auto rows = Rows(list);
        EXPECT_EQ(rows.size(), 2u);
        if (!rows.empty()) {
            EXPECT_NE(rows[0].find("|event 3.0|"), std::string::npos) << rows[0];
        }
        return ModalScript::Accept(list);
    });
    auto codes = e2e::ReceivedCodes(kRelayClock.mac);
    EXPECT_EQ(Count(codes, 110), 1);
    for (int code : {112, 113, 114})
        EXPECT_EQ(Count(codes, code), 0) << code;
    EXPECT_EQ(DeviceRecords(kRelayClock, 3), before);
    // A note edited: both events go back, then the close of type 3.
    InRelaySchedule([&](L& list) {
        ModalScript editor;
        editor.Then(uitest::Driven([](uitest::UserDriver& child) {
            child.TypeInto(E::IDC_NOTE, QStringLiteral("edited"));
            child.Ok();
        }));
        list.Control<ReportList>(L::IDC_LIST)->selectRow(1);
        list.Control<QPushButton>(L::IDC_EDIT)->click();
        return ModalScript::Accept(list);
    });
    codes = e2e::ReceivedCodes(kRelayClock.mac);
    EXPECT_EQ(Count(codes, 112), 2);
    const auto close = e2e::ReceivedCommandBy(kRelayClock.mac, 113);
    ASSERT_EQ(close.size(), 1u);
    EXPECT_EQ(close[0].Payload().substr(24, 2), "03");
    const auto after = DeviceRecords(kRelayClock, 3);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_NE(after[1], before[1]) << "the edited note";
}

TEST_F(EventScheduleOnNetwork, AStatusAnnouncingOneEventMoreGivesCommunicationErrorWithOnlyCancel)
{
    // Three relay events announced, two held.
    SetRecord(kRelayClock, "EVENT_HEADER", 12, {3, 0});
    schedules::SetEventPollSpacing(std::chrono::milliseconds(20));
    MessageBoxRecorder boxes;
    boxes.Expect();
    InRelaySchedule([&](L& list) {
        EXPECT_FALSE(list.Downloaded());
        EXPECT_EQ(Rows(list).size(), 2u) << "what arrived is shown";
        for (int id : {int{L::IDC_ADD}, int{L::IDC_EDIT}, int{L::IDC_DELETE}, int{uikit::IDC_OK}})
            EXPECT_FALSE(list.Control(id)->isEnabled()) << id;
        EXPECT_TRUE(list.Control(uikit::IDC_CANCEL)->isEnabled());
        return ModalScript::Reject(list);
    });
    schedules::SetEventPollSpacing(std::chrono::milliseconds(250));
    SetRecord(kRelayClock, "EVENT_HEADER", 12, {2, 0});
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Communication Error"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Unable to download event schedule status from device.  "
                                                     "Scheduling function will not be available."));
    const auto codes = e2e::ReceivedCodes(kRelayClock.mac);
    EXPECT_EQ(Count(codes, 111), 4) << "four tries on firmware 5.6";
    for (int code : {112, 113, 114})
        EXPECT_EQ(Count(codes, code), 0) << code;
}

}  // namespace
