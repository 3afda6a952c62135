// "Set Relay Schedule" offscreen, on a clock outside any network (sends taken by the
// senders' copy hook, the device's answer stored as the reply thread would): the entry read
// with request 24 is shown, or the message and the defaults when none is stored; silence
// gives three requests about a second apart, "Unexpected Error" and a cancelled dialog;
// Apply's refusal stays inside the dialog; typing and the up-down control correct the time
// edits; the opener copies the entry into the working copy and sends request 23 with the
// password at once, and nothing without a password or after Cancel.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>

#include "case_name.h"
#include "clockdialog_fixture.h"
#include "corvalink/bytefields.h"
#include "gui_app.h"
#include "trawlmark/relays/schedulenew.h"
#include "trawlmark/passwords/passwords.h"
#include "type_into.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using uitest::TypeInto;
using Bytes = std::vector<uint8_t>;
using D = CScheduleNew;

constexpr uint16_t kEntryReply = 0x8018;

class ScheduleNewTest : public clocktest::ClockDialogTest {
protected:
    void SetUp() override
    {
        ClockDialogTest::SetUp();
        MakeDeviceWithPassword(2063, "yard");
    }

    // The device answers request 24 at once with `entry` (after the 12-byte password field).
    void Answering(const relays::LegacyEntry& entry)
    {
        Bytes reply(12, 0);
        reply.insert(reply.end(), entry.begin(), entry.end() - 1);
        Respond([this, reply](int code, const Bytes&) {
            if (code == 24)
                live_->StoreReply(kEntryReply, reply);
        });
    }

    static relays::LegacyEntry Bell()
    {
        relays::LegacyEntry entry{};
        relays::LegacyEntryForm f;
        f.active = true;
        f.name = "Bell";
        f.hour = 14;
        f.minute = 30;
        f.duration = 5;
        f.twelveHour = false;
        EXPECT_TRUE(relays::StoreEntry(f, entry));
        return entry;
    }

    static void Focus(D& dlg, int id)
    {
        QFocusEvent in(QEvent::FocusIn);
        QCoreApplication::sendEvent(dlg.Control<QLineEdit>(id), &in);
    }
};

TEST_F(ScheduleNewTest, NoStoredEntryShowsTheMessageAndTheDefaults)
{
    Answering(relays::LegacyEntry{});
    D dlg(nullptr, live_);
    dlg.EnsureInit();
    EXPECT_EQ(Codes(), std::vector<int>{24});
    auto* message = dlg.Control<QLineEdit>(D::IDC_MESSAGE);
    EXPECT_TRUE(message->isEnabled());
    EXPECT_EQ(message->text(), QStringLiteral("No schedule entry is yet stored."));
    EXPECT_TRUE(dlg.Control<QRadioButton>(D::IDC_12_HOUR)->isChecked());
    EXPECT_TRUE(dlg.Control<QRadioButton>(D::IDC_AM)->isChecked());
    EXPECT_TRUE(dlg.Control<QRadioButton>(D::IDC_AM)->isEnabled());
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_DURATION)->text(), QStringLiteral("3"));
    EXPECT_TRUE(dlg.Control<QLineEdit>(D::IDC_NAME)->text().isEmpty());
}

TEST_F(ScheduleNewTest, StoredEntryIsShown)
{
    Answering(Bell());
    D dlg(nullptr, live_);
    dlg.EnsureInit();
    EXPECT_FALSE(dlg.Control<QLineEdit>(D::IDC_MESSAGE)->isEnabled());
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_NAME)->text(), QStringLiteral("Bell"));
    EXPECT_TRUE(dlg.Control<QCheckBox>(D::IDC_ACTIVE)->isChecked());
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_HOUR)->text(), QStringLiteral("14"));
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_MINUTE)->text(), QStringLiteral("30"));
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_SECOND)->text(), QStringLiteral("0"));
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_DURATION)->text(), QStringLiteral("5"));
    EXPECT_TRUE(dlg.Control<QRadioButton>(D::IDC_24_HOUR)->isChecked());
    EXPECT_FALSE(dlg.Control<QRadioButton>(D::IDC_AM)->isEnabled());
    EXPECT_FALSE(dlg.Control<QRadioButton>(D::IDC_PM)->isEnabled());
    // "12 Hour" brings AM and PM back.
    dlg.Control<QRadioButton>(D::IDC_12_HOUR)->click();
    EXPECT_TRUE(dlg.Control<QRadioButton>(D::IDC_PM)->isEnabled());
}

TEST_F(ScheduleNewTest, SilenceGivesThreeRequestsUnexpectedErrorAndACancelledDialog)
{
    MessageBoxRecorder boxes;
    boxes.Expect();
    D dlg(nullptr, live_);
    QSignalSpy rejected(&dlg, &QDialog::rejected);
    dlg.EnsureInit();
    EXPECT_EQ(Codes(), (std::vector<int>{24, 24, 24}));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Unexpected Error"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Device yard failed to provide relay schedule."));
    EXPECT_TRUE(boxes.Boxes()[0].flags & uikit::MB_SYSTEMMODAL);
    QCoreApplication::processEvents();
    EXPECT_EQ(rejected.count(), 1) << "the dialog closes as cancelled";
}

TEST_F(ScheduleNewTest, ApplyRefusesAnInvalidHourInsideTheDialog)
{
    Answering(relays::LegacyEntry{});
    D dlg(nullptr, live_);
    dlg.EnsureInit();
    TypeInto(dlg, D::IDC_HOUR, QStringLiteral("13"));
    TypeInto(dlg, D::IDC_MINUTE, QStringLiteral("30"));
    EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDCANCEL) << "12-hour form: 13 refused";
    auto* message = dlg.Control<QLineEdit>(D::IDC_MESSAGE);
    EXPECT_TRUE(message->isEnabled());
    EXPECT_EQ(message->text(), QStringLiteral("ERROR: The hour is not valid."));

    dlg.Control<QRadioButton>(D::IDC_24_HOUR)->click();
    EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDOK);
    EXPECT_TRUE(message->text().isEmpty());
    EXPECT_FALSE(message->isEnabled());
    EXPECT_EQ(dlg.Entry()[33], 13);
    EXPECT_EQ(dlg.Entry()[34], 30);
    EXPECT_EQ(corva::le32(dlg.Entry(), 36), 3u);
}

TEST_F(ScheduleNewTest, TypingAndTheUpDownControlCorrectTheTimeEdits)
{
    Answering(relays::LegacyEntry{});
    D dlg(nullptr, live_);
    dlg.EnsureInit();
    TypeInto(dlg, D::IDC_MINUTE, QStringLiteral("75"));
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_MINUTE)->text(), QStringLiteral("05"));
    TypeInto(dlg, D::IDC_HOUR, QStringLiteral("25"));
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_HOUR)->text(), QStringLiteral("5"));
    TypeInto(dlg, D::IDC_DURATION, QStringLiteral("86399"));
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_DURATION)->text(), QStringLiteral("9"));
    TypeInto(dlg, D::IDC_NAME, QStringLiteral("Bell"));
    dlg.Control<QLineEdit>(D::IDC_NAME)->insert(QString(QChar(0x20AC)));
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_NAME)->text(), QStringLiteral("Bell")) << "Latin-1 only";
    TypeInto(dlg, D::IDC_SECOND, QStringLiteral("a"));
    EXPECT_TRUE(dlg.Control<QLineEdit>(D::IDC_SECOND)->text().isEmpty()) << "digits only";

    auto* upDown = dlg.Control<QSpinBox>(D::IDC_UPDOWN);
    upDown->stepBy(1);
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_HOUR)->text(), QStringLiteral("5")) << "no buddy yet";
    Focus(dlg, D::IDC_HOUR);
    upDown->stepBy(1);
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_HOUR)->text(), QStringLiteral("06"));
    upDown->stepBy(30);
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_HOUR)->text(), QStringLiteral("23")) << "the hour's range";
    Focus(dlg, D::IDC_MINUTE);
    upDown->stepBy(-1);
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_MINUTE)->text(), QStringLiteral("04"));
    EXPECT_EQ(dlg.Control<QLineEdit>(D::IDC_HOUR)->text(), QStringLiteral("23"));
}

// The wheel over the up-down control (which never takes the focus), in the active window
// or in one the person has left: the hour shows 08 over the held 07, and Apply sends it.
TEST_F(ScheduleNewTest, TheWheelOverTheUpDownControlIsSent)
{
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active ? "active window" : "window not active");
        relays::LegacyEntry held = Bell();
        relays::LegacyEntryForm form = relays::FormOf(held);
        form.hour = 7;
        ASSERT_TRUE(relays::StoreEntry(form, held));
        Answering(held);
        working_->LegacyRelayEntry = relays::LegacyEntry{};
        sent_.clear();
        ModalScript script;
        script.Then(uitest::Driven([active](uitest::UserDriver& user) {
            user.Click(D::IDC_HOUR);  // the up-down's buddy
            if (!active)
                user.Deactivate();
            user.Wheel(D::IDC_UPDOWN, 1);
            EXPECT_EQ(user.Control<QLineEdit>(D::IDC_HOUR)->text(), QStringLiteral("08"));
            user.Ok();
        }));
        EXPECT_EQ(OpenLegacyRelayEntry(clockconfig::LaunchContext{nullptr, *working_, live_}), uikit::IDOK);
        // The entry read at opening, again just before the write, then the write.
        ASSERT_EQ(Codes(), (std::vector<int>{24, 24, 23}));
        EXPECT_EQ(working_->LegacyRelayEntry[33], 8);
        EXPECT_EQ(working_->LegacyRelayEntry[34], 30) << "the minute as held";
    }
}

TEST_F(ScheduleNewTest, OpenerStoresTheEntryAndSendsItWithThePasswordAtOnce)
{
    Answering(relays::LegacyEntry{});
    ModalScript script;
    script.Then([](QDialog& d) {
        TypeInto(d, D::IDC_NAME, QString(40, QLatin1Char('n')));
        d.findChild<QRadioButton*>(QStringLiteral("c%1").arg(D::IDC_24_HOUR))->click();
        TypeInto(d, D::IDC_HOUR, QStringLiteral("14"));
        TypeInto(d, D::IDC_MINUTE, QStringLiteral("30"));
        TypeInto(d, D::IDC_DURATION, QStringLiteral("5"));
        return ModalScript::Accept(d);
    });
    EXPECT_EQ(OpenLegacyRelayEntry(clockconfig::LaunchContext{nullptr, *working_, live_}), uikit::IDOK);
    ASSERT_EQ(Codes(), (std::vector<int>{24, 24, 23}));
    const Bytes payload = PayloadOf(2);
    ASSERT_EQ(payload.size(), 57u);
    EXPECT_EQ(payload[0], 'p');
    EXPECT_EQ(payload[1], 'w');
    EXPECT_EQ(Bytes(payload.begin() + 2, payload.begin() + 12), Bytes(10, 0));
    EXPECT_EQ(Bytes(payload.begin() + 12, payload.end()),
              Bytes(working_->LegacyRelayEntry.begin(), working_->LegacyRelayEntry.end()));
    EXPECT_EQ(std::string(working_->LegacyRelayEntry.begin() + 1, working_->LegacyRelayEntry.begin() + 33),
              std::string(31, 'n') + std::string(1, '\0'));
    EXPECT_EQ(working_->LegacyRelayEntry[33], 14);
    EXPECT_EQ(working_->LegacyRelayEntry[34], 30);
    EXPECT_EQ(working_->LegacyRelayEntry[36], 5);
    EXPECT_EQ(working_->LegacyRelayEntry[40], 0);
}

TEST_F(ScheduleNewTest, OpenerSendsNothingWithoutAPasswordOrAfterCancel)
{
    Answering(Bell());
    {
        ModalScript script;
        script.Then(ModalScript::Reject);
        EXPECT_EQ(OpenLegacyRelayEntry(clockconfig::LaunchContext{nullptr, *working_, live_}), uikit::IDCANCEL);
    }
    EXPECT_EQ(Codes(), std::vector<int>{24});
    EXPECT_EQ(working_->LegacyRelayEntry, relays::LegacyEntry{});

    live_->SetPassword("");
    {
        // OK on the entry as shown: no prompt, nothing kept or sent.
        ModalScript script;
        script.Then(ModalScript::Accept);
        EXPECT_EQ(OpenLegacyRelayEntry(clockconfig::LaunchContext{nullptr, *working_, live_}), uikit::IDOK);
    }
    EXPECT_EQ(Codes(), (std::vector<int>{24, 24}));
    EXPECT_EQ(working_->LegacyRelayEntry, relays::LegacyEntry{});

    ModalScript script;
    script.Then([](QDialog& d) {
        TypeInto(d, D::IDC_DURATION, QStringLiteral("6"));
        return ModalScript::Accept(d);
    });
    script.Then(ModalScript::Reject);  // the password prompt
    EXPECT_EQ(OpenLegacyRelayEntry(clockconfig::LaunchContext{nullptr, *working_, live_}), uikit::IDOK);
    // The third opening's read, and its read just before the write; no write.
    EXPECT_EQ(Codes(), (std::vector<int>{24, 24, 24, 24}));
    EXPECT_EQ(working_->LegacyRelayEntry[33], 14) << "the entry is in the working copy";
    EXPECT_EQ(working_->LegacyRelayEntry[36], 6);
}

// "Apply" writes over the entry as the device holds it at the write, not as the window read
// it: the device changed its time while the window was open (its front panel) and told
// nobody. The time of day is one field in either form (hour, minute, second, the 12/24-hour
// form and "AM"/"PM"): acted on by the person too (a typed hour, a click on "PM"), it is
// asked about once with both whole times (Yes writes the person's whole time, No keeps the
// device's and the controls show it, Cancel writes nothing and keeps the edit); not acted
// on, it stays the device's. A typed hour never goes out beside the device's form or half
// of the day: a time nobody chose, or one the window's hour rule refuses (0 in 12-hour form).
struct TimeOfDay {
    unsigned long hour, minute;
    bool twelveHour, pm;
};

struct UnderneathCase {
    const char* name;
    TimeOfDay opened;       // as the window reads it
    TimeOfDay device;       // as the device holds it at Apply, unheard
    int actedOn;            // the control the person acts on
    const char* typed;      // typed into it; null: clicked
    int answer;             // to "Setting Changed on the Device"; 0: not asked
    const char* yoursAsked;   // the question's values: the times as the window shows them
    const char* deviceAsked;
    bool written;
    Bytes nameBytes;        // entry bytes 1-5 written
    Bytes time;             // entry bytes 33-35 written
    Bytes form;             // entry bytes 40-44 written
    const char* hourShown;  // the controls afterwards, where the dialog shows them still
    const char* minuteShown;
    const char* halfDayShown;  // "AM", "PM", or "24" for "24 Hour" checked
};

void PrintTo(const UnderneathCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string TimeAsked(const UnderneathCase& c)
{
    return std::string("Setting Changed on the Device: Set Relay Schedule: HH : MM : SS was changed on the device "
                       "after this window read it.\n\nYour value: ") +
           c.yoursAsked + "\nThe device's value: " + c.deviceAsked +
           "\n\nWrite your value over the device's?  (No keeps the device's value; Cancel writes nothing and keeps "
           "your changes.)";
}

constexpr TimeOfDay k1430{14, 30, false, false}, k1445{14, 45, false, false};
constexpr TimeOfDay k230Pm{2, 30, true, true}, k230Am{2, 30, true, false}, k245Am{2, 45, true, false};
constexpr TimeOfDay k1130{11, 30, false, false}, k1130Am{11, 30, true, false};
const Bytes k24Hour(5, 0), kAm{1, 0, 'A', 'M', 0}, kPm{1, 0, 'P', 'M', 0};
const Bytes kBell{'B', 'e', 'l', 'l', 0};

const UnderneathCase kUnderneath[] = {
    {"NameTypedTheDevicesTimeStays", k1430, k1445, D::IDC_NAME, "Gong", 0, nullptr, nullptr, true,
     {'G', 'o', 'n', 'g', 0}, {14, 45, 0}, k24Hour, nullptr, nullptr, nullptr},
    {"HourTypedAskedYesWritesTheWholeTypedTime", k1430, k1445, D::IDC_HOUR, "16", uikit::IDYES,
     "16:30:00", "14:45:00", true, kBell, {16, 30, 0}, k24Hour, nullptr, nullptr, nullptr},
    {"HourTypedAskedNoKeepsTheDevicesTime", k1430, k1445, D::IDC_HOUR, "16", uikit::IDNO, "16:30:00",
     "14:45:00", true, kBell, {14, 45, 0}, k24Hour, "14", "45", "24"},
    {"HourTypedAskedCancelWritesNothing", k1430, k1445, D::IDC_HOUR, "16", uikit::IDCANCEL, "16:30:00",
     "14:45:00", false, {}, {}, {}, "16", "30", "24"},
    // 2:30 PM on the device became 2:30 AM unheard; the person types the hour 4 in 12-hour
    // form: 4 with the device's AM is a time nobody chose.
    {"DevicePmToAmHourTypedAskedYesWritesTheTypedHourPm", k230Pm, k230Am, D::IDC_HOUR, "4", uikit::IDYES,
     "04:30:00 PM", "02:30:00 AM", true, kBell, {4, 30, 0}, kPm, nullptr, nullptr, nullptr},
    {"DevicePmToAmHourTypedAskedNoKeepsTheDevicesAm", k230Pm, k230Am, D::IDC_HOUR, "4", uikit::IDNO,
     "04:30:00 PM", "02:30:00 AM", true, kBell, {2, 30, 0}, kAm, "2", "30", "AM"},
    {"DevicePmToAmHourTypedAskedCancelWritesNothing", k230Pm, k230Am, D::IDC_HOUR, "4", uikit::IDCANCEL,
     "04:30:00 PM", "02:30:00 AM", false, {}, {}, {}, "4", "30", "PM"},
    // "PM" clicked while the device's minute moved: the person's PM never goes out with
    // the device's minute unasked.
    {"PmClickedDeviceMinuteChangedAskedYesWritesTheShownTimePm", k230Am, k245Am, D::IDC_PM, nullptr, uikit::IDYES,
     "02:30:00 PM", "02:45:00 AM", true, kBell, {2, 30, 0}, kPm, nullptr, nullptr, nullptr},
    // 11:30 in 24-hour form became 11:30 AM in 12-hour form unheard; the person types the
    // hour 0 (valid in 24-hour form only): never written with the device's 12-hour form.
    {"DeviceTo12HourHourZeroTypedAskedYesWrites0030In24Hour", k1130, k1130Am, D::IDC_HOUR, "0", uikit::IDYES,
     "00:30:00", "11:30:00 AM", true, kBell, {0, 30, 0}, k24Hour, nullptr, nullptr, nullptr},
    {"DeviceTo12HourHourZeroTypedAskedNoKeepsTheDevices1130Am", k1130, k1130Am, D::IDC_HOUR, "0", uikit::IDNO,
     "00:30:00", "11:30:00 AM", true, kBell, {11, 30, 0}, kAm, "11", "30", "AM"},
};

class ScheduleNewUnderneath : public ScheduleNewTest, public ::testing::WithParamInterface<UnderneathCase> {
protected:
    // Bell() at `time`.
    static relays::LegacyEntry BellAt(const TimeOfDay& time)
    {
        relays::LegacyEntry entry{};
        relays::LegacyEntryForm f = relays::FormOf(Bell());
        f.hour = time.hour;
        f.minute = time.minute;
        f.twelveHour = time.twelveHour;
        f.pm = time.pm;
        EXPECT_TRUE(relays::StoreEntry(f, entry));
        return entry;
    }
};

TEST_P(ScheduleNewUnderneath, ApplyWritesEachFieldWholeOverWhatTheDeviceHolds)
{
    const UnderneathCase& c = GetParam();
    Answering(BellAt(c.opened));
    const relays::LegacyEntry changed = BellAt(c.device);
    MessageBoxRecorder boxes;
    if (c.answer != 0)
        boxes.Expect(c.answer);
    std::string hourShown, minuteShown, halfDayShown;
    ModalScript script;
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        Answering(changed);  // changed on the device, sent to nobody
        if (c.typed)
            user.TypeInto(c.actedOn, QString::fromLatin1(c.typed));
        else
            user.Click(c.actedOn);
        user.Ok();
        hourShown = user.Control<QLineEdit>(D::IDC_HOUR)->text().toStdString();
        minuteShown = user.Control<QLineEdit>(D::IDC_MINUTE)->text().toStdString();
        halfDayShown = user.Control<QRadioButton>(D::IDC_24_HOUR)->isChecked() ? "24"
                       : user.Control<QRadioButton>(D::IDC_PM)->isChecked()    ? "PM"
                                                                               : "AM";
        if (user.IsOpen()) {
            EXPECT_FALSE(c.written) << "Apply did not close the dialog";
            user.Cancel();
        }
    }));
    OpenLegacyRelayEntry(clockconfig::LaunchContext{nullptr, *working_, live_});
    std::vector<std::string> shown;
    for (const auto& box : boxes.Boxes())
        shown.push_back(box.title.toStdString() + ": " + box.text.toStdString());
    EXPECT_EQ(shown, c.answer != 0 ? std::vector<std::string>{TimeAsked(c)} : std::vector<std::string>{});
    if (c.hourShown) {
        EXPECT_EQ(hourShown, c.hourShown);
        EXPECT_EQ(minuteShown, c.minuteShown);
        EXPECT_EQ(halfDayShown, c.halfDayShown);
    }
    // The read at opening; at Apply two reads, since the first found an entry other than
    // the one the window read and a second confirms it; then the write.
    const std::vector<int> codes = Codes();
    if (!c.written) {
        EXPECT_EQ(codes, (std::vector<int>{24, 24, 24})) << "nothing written";
        return;
    }
    EXPECT_EQ(codes, (std::vector<int>{24, 24, 24, 23}));
    const auto write = std::find(codes.begin(), codes.end(), 23);
    ASSERT_NE(write, codes.end()) << "nothing written";
    const Bytes payload = PayloadOf(static_cast<size_t>(write - codes.begin()));
    ASSERT_EQ(payload.size(), 57u);
    const Bytes entry(payload.begin() + 12, payload.end());
    EXPECT_EQ(Bytes(entry.begin() + 1, entry.begin() + 6), c.nameBytes);
    EXPECT_EQ(Bytes(entry.begin() + 33, entry.begin() + 36), c.time);
    EXPECT_EQ(Bytes(entry.begin() + 40, entry.end()), c.form);
    // The rest as the device holds it: active, 5 s.
    EXPECT_EQ(entry[0], 1);
    EXPECT_EQ(corva::le32(entry, 36), 5u);
}

INSTANTIATE_TEST_SUITE_P(Entry, ScheduleNewUnderneath, ::testing::ValuesIn(kUnderneath),
                         testcases::CaseName<UnderneathCase>);

// The window opened on "Bell" at 14:30:00 for 5 s; the device deleted the entry meanwhile
// (its duration 0), saying nothing; the person types a name or an hour. The acts would go
// into an entry that no longer exists (was: the name written beside the deletion's duration
// 0, stored nowhere, with no word): the whole entry is asked about. Yes writes it whole as
// the window shows it; No keeps the deletion and writes nothing; Cancel writes nothing and
// keeps the window open with the edit.
struct DeletedCase {
    const char* name;
    int actedOn;
    const char* typed;
    int answer;
    const char* yoursAsked;
    Bytes nameBytes;  // entry bytes 1-5 written; empty: nothing written
    Bytes time;       // entry bytes 33-35 written
    bool stays;       // the window stays open after the answer
};

void PrintTo(const DeletedCase& c, std::ostream* os)
{
    *os << c.name;
}

const DeletedCase kDeleted[] = {
    {"NameTypedAskedYesWritesTheWholeEntry", D::IDC_NAME, "Gong", uikit::IDYES, "\"Gong\" at 14:30:00 for 5 s",
     {'G', 'o', 'n', 'g', 0}, {14, 30, 0}, false},
    {"NameTypedAskedNoKeepsTheDeletion", D::IDC_NAME, "Gong", uikit::IDNO, "\"Gong\" at 14:30:00 for 5 s", {}, {},
     false},
    {"NameTypedAskedCancelWritesNothing", D::IDC_NAME, "Gong", uikit::IDCANCEL, "\"Gong\" at 14:30:00 for 5 s", {},
     {}, true},
    {"HourTypedAskedYesWritesTheWholeEntry", D::IDC_HOUR, "16", uikit::IDYES, "\"Bell\" at 16:30:00 for 5 s",
     {'B', 'e', 'l', 'l', 0}, {16, 30, 0}, false},
};

class ScheduleNewDeleted : public ScheduleNewTest, public ::testing::WithParamInterface<DeletedCase> {};

TEST_P(ScheduleNewDeleted, AnEntryDeletedOnTheDeviceIsAskedAboutWhole)
{
    const DeletedCase& c = GetParam();
    Answering(Bell());
    relays::LegacyEntry deleted = Bell();
    corva::setLe32(deleted, relays::kDurationAt, 0);
    MessageBoxRecorder boxes;
    boxes.Expect(c.answer);
    bool stayed = false;
    ModalScript script;
    script.Then(uitest::Driven([&](uitest::UserDriver& user) {
        Answering(deleted);  // deleted on the device, sent to nobody
        user.TypeInto(c.actedOn, QString::fromLatin1(c.typed));
        user.Ok();
        stayed = user.IsOpen();
        if (stayed) {
            EXPECT_EQ(user.Control<QLineEdit>(c.actedOn)->text(), QString::fromLatin1(c.typed)) << "the edit kept";
            user.Cancel();
        }
    }));
    OpenLegacyRelayEntry(clockconfig::LaunchContext{nullptr, *working_, live_});
    std::vector<std::string> shown;
    for (const auto& box : boxes.Boxes())
        shown.push_back(box.title.toStdString() + ": " + box.text.toStdString());
    EXPECT_EQ(shown, std::vector<std::string>{
                         std::string("Setting Changed on the Device: Set Relay Schedule: the entry was changed on the "
                                     "device after this window read it.\n\nYour value: ") +
                         c.yoursAsked +
                         "\nThe device's value: no entry (deleted)\n\nWrite your value over the device's?  (No keeps "
                         "the device's value; Cancel writes nothing and keeps your changes.)"});
    EXPECT_EQ(stayed, c.stays);
    const std::vector<int> codes = Codes();
    if (c.nameBytes.empty()) {
        EXPECT_EQ(codes, (std::vector<int>{24, 24, 24})) << "nothing written";
        return;
    }
    ASSERT_EQ(codes, (std::vector<int>{24, 24, 24, 23}));
    const Bytes payload = PayloadOf(3);
    ASSERT_EQ(payload.size(), 57u);
    const Bytes entry(payload.begin() + 12, payload.end());
    EXPECT_EQ(Bytes(entry.begin() + 1, entry.begin() + 6), c.nameBytes);
    EXPECT_EQ(Bytes(entry.begin() + 33, entry.begin() + 36), c.time);
    // The rest as the window showed it: active, 5 s, 24-hour form.
    EXPECT_EQ(entry[0], 1);
    EXPECT_EQ(corva::le32(entry, relays::kDurationAt), 5u);
    EXPECT_EQ(entry[relays::kTwelveHourAt], 0);
}

INSTANTIATE_TEST_SUITE_P(Entry, ScheduleNewDeleted, ::testing::ValuesIn(kDeleted), testcases::CaseName<DeletedCase>);

}  // namespace
