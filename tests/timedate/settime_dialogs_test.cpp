// The time dialogs driven as an operator would: CSetTime with the PC clock or a typed time,
// CSetTimeTc's fields, clamps, reference-ignore boxes and colours, and which dialog
// SetDeviceTime shows for which device.
#include "gui_app.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include "answered_read.h"
#include "corvalink/interfaces.h"
#include "corvalink/ntpdevices.h"
#include "corvalink/senders.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/shell/controls/countercontrols.h"
#include "trawlmark/shell/controls/daystimeedit.h"
#include "test_adapter.h"
#include "trawlmark/timedate/settime.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using uitest::MessageBoxRecorder;
using uitest::ModalScript;

// Uses EXPECT because ASSERT needs a function returning void. A missing control is therefore
// reported with its id, but the caller still receives the null pointer.
template <class W = QWidget>
W* Ctl(const QDialog& d, int id)
{
    W* w = uikit::FindControl<W>(&d, id);
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

// Shows the dialog initialised and active, so focus moves as for a user.
void Open(uikit::Dialog& d)
{
    // Initialisation comes before show(), so the window appears with its controls set up. The
    // ASSERT at the end leaves this function, not the test that called it.
    d.EnsureInit();
    d.show();
    QApplication::setActiveWindow(&d);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
}

// A widget's palette follows its state, and a disabled edit answers with its disabled colour. The
// colour tests therefore choose IDC_CUSTOM first, which enables the fields.
QColor TextColour(const QWidget* w)
{
    return w->palette().color(QPalette::Text);
}

// The record's time as UTC.
QDateTime AsUtc(const CV_TimeRecord& r)
{
    // Impossible fields, such as month 13, give an invalid QDateTime, which cannot equal the valid
    // time a test expects.
    return QDateTime(QDate(r.year, r.month, r.day), QTime(r.hour, r.minute, r.second, r.milliseconds), Qt::UTC);
}

// In CSetTimeTc a date part that the reference is to ignore is written in blue, and one that
// counts in black.
const QColor kBlue(0, 0, 255);
const QColor kBlack(0, 0, 0);

// ---- CSetTime ----

TEST(SetTimeDialog, OpensOnThePcClockWithBlankDisabledEdits)
{
    CSetTime d(nullptr);
    d.EnsureInit();
    EXPECT_EQ(d.windowTitle(), "Set Time and Date");
    EXPECT_TRUE(Ctl<QRadioButton>(d, CSetTime::IDC_PC_CLOCK)->isChecked());
    auto* time = Ctl<shellctl::CDaysTimeEdit>(d, CSetTime::IDC_TIME);
    auto* date = Ctl<shellctl::CDaysTimeEdit>(d, CSetTime::IDC_DATE);
    // A blank edit keeps its separators where they stand between digits: these twelve characters
    // line up with "17 : 42 : 05", and the fourteen of the date with "12 / 31 / 2027".
    EXPECT_EQ(time->text(), "   :    :   ");
    EXPECT_EQ(date->text(), "   /    /     ");
    EXPECT_FALSE(time->isEnabled());
    EXPECT_FALSE(date->isEnabled());
    Ctl<QRadioButton>(d, CSetTime::IDC_CUSTOM)->click();
    EXPECT_TRUE(time->isEnabled());
    EXPECT_TRUE(date->isEnabled());
    Ctl<QRadioButton>(d, CSetTime::IDC_PC_CLOCK)->click();
    EXPECT_FALSE(time->isEnabled());
}

// The note names the button as it reads on the screen, without its accelerator mark.
TEST(SetTimeDialog, TheNoteNamesTheSetNowButtonAsShown)
{
    CSetTime d(nullptr);
    // The dialog has to be on the screen, since isVisible() is false for the labels of a dialog
    // not yet shown.
    Open(d);
    QStringList notes;
    for (const QLabel* label : d.findChildren<QLabel*>())
        if (label->isVisible() && label->text().contains(QStringLiteral("applied the moment")))
            notes << label->text();
    // Comparing the whole list also proves that exactly one visible label carries the note. A text
    // taken over with its mark, as "&Set Now", would fail here.
    EXPECT_EQ(notes, QStringList{QStringLiteral("The new time and date are applied the moment \"Set Now\" is clicked.")});
}

TEST(SetTimeDialog, CustomTakesTheTypedTimeAndDate)
{
    CSetTime d(nullptr);
    Open(d);
    Ctl<QRadioButton>(d, CSetTime::IDC_CUSTOM)->click();
    auto* time = Ctl<shellctl::CDaysTimeEdit>(d, CSetTime::IDC_TIME);
    auto* date = Ctl<shellctl::CDaysTimeEdit>(d, CSetTime::IDC_DATE);
    time->setFocus();
    // Typing overwrites from the caret, so it is put at the start. Six digits then fill the edit,
    // because the caret steps over the separators.
    time->setCursorPosition(0);
    QTest::keyClicks(time, "174205");
    date->setFocus();
    date->setCursorPosition(0);
    // The date is typed month first: 12, 31, 2027.
    QTest::keyClicks(date, "12312027");
    EXPECT_EQ(time->text(), "17 : 42 : 05");
    EXPECT_EQ(date->text(), "12 / 31 / 2027");
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The typed numbers count as UTC and are not shifted by the PC's time zone; the milliseconds
    // must be 0.
    EXPECT_EQ(AsUtc(d.time), QDateTime(QDate(2027, 12, 31), QTime(17, 42, 5, 0), Qt::UTC));
}

TEST(SetTimeDialog, CustomWithAFieldLeftBlankIsRefused)
{
    CSetTime d(nullptr);
    Open(d);
    Ctl<QRadioButton>(d, CSetTime::IDC_CUSTOM)->click();
    auto* time = Ctl<shellctl::CDaysTimeEdit>(d, CSetTime::IDC_TIME);
    time->setFocus();
    time->setCursorPosition(0);
    // Four digits fill the hours and minutes, so the seconds are blank as well as the whole date.
    QTest::keyClicks(time, "1742");  // the date is never typed
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    d.accept();
    EXPECT_TRUE(d.isVisible()) << "the dialog stays open";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, trawlmark::kTimeAndDateRequired);
}

// As a person types a date: a click into each edit and the digits, no Ctrl+A. A month of
// 13 and a day starting with 4 are refused with the range, never turned into 12 or 31; the
// next digits go on from where the refusal left the caret.
TEST(SetTimeDialog, ClickedAndTypedTimeIsTakenAndOutOfRangeDigitsAreRefused)
{
    CSetTime d(nullptr);
    uitest::UserDriver user(d);
    user.Click(CSetTime::IDC_CUSTOM);
    auto* time = Ctl<shellctl::CDaysTimeEdit>(d, CSetTime::IDC_TIME);
    auto* date = Ctl<shellctl::CDaysTimeEdit>(d, CSetTime::IDC_DATE);
    user.Click(time);
    user.Type(QStringLiteral("174205"));
    EXPECT_EQ(time->text(), "17 : 42 : 05");

    user.Click(date);
    {
        MessageBoxRecorder boxes;
        // Two answers are queued ahead, one for the refused month digit and one for the refused
        // day digit. The boxes open in the middle of Type, so there is no later chance to queue
        // them.
        boxes.Expect();
        boxes.Expect();
        user.Type(QStringLiteral("13"));
        EXPECT_EQ(date->text().left(2), "10") << "the refused 3 is not clamped into 12";
        // The leading 2 completes the month to 12. The 4 cannot start a day and is refused, then
        // 31 and 2027 fill the rest, which gives 12 / 31 / 2027.
        user.Type(QStringLiteral("24312027"));
        ASSERT_EQ(boxes.Boxes().size(), 2u);
        EXPECT_EQ(boxes.Boxes()[0].text, "The month must be in the range of 1-12.");
        EXPECT_EQ(boxes.Boxes()[1].text, "The day must be in the range of 1-31.");
    }
    EXPECT_EQ(date->text(), "12 / 31 / 2027");
    user.Ok();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(AsUtc(d.time), QDateTime(QDate(2027, 12, 31), QTime(17, 42, 5, 0), Qt::UTC));
}

TEST(SetTimeDialog, PcClockGivesTheCurrentUtcTime)
{
    CSetTime d(nullptr);
    d.EnsureInit();
    const QDateTime before = QDateTime::currentDateTimeUtc();
    d.accept();
    // The absolute difference is compared because a record that dropped its milliseconds would lie
    // up to 999 ms before the moment noted above.
    EXPECT_LE(std::abs(before.msecsTo(AsUtc(d.time))), 1000);
}

// ---- CSetTimeTc ----

TEST(SetTimeTcDialog, OpensWithDefaultFieldsAndTheModesBox)
{
    struct Case {
        uint8_t mode;
        bool date, year;
    };
    // Mode 1 ticks the date box and mode 2 the year box. Mode 5 stands for a value with no box of
    // its own and opens like mode 0, with both clear.
    for (const Case c : {Case{0, false, false}, Case{1, true, false}, Case{2, false, true}, Case{5, false, false}}) {
        SCOPED_TRACE(c.mode);
        CSetTimeTc d(nullptr, c.mode);
        d.EnsureInit();
        EXPECT_EQ(d.windowTitle(), "Set Time / Date");
        EXPECT_EQ(Ctl<QCheckBox>(d, CSetTimeTc::IDC_IGNORE_DATE)->isChecked(), c.date);
        EXPECT_EQ(Ctl<QCheckBox>(d, CSetTimeTc::IDC_IGNORE_YEAR)->isChecked(), c.year);
        EXPECT_TRUE(Ctl<QRadioButton>(d, CSetTimeTc::IDC_PC_CLOCK)->isChecked());
        // The separators are the text of a background edit of their own; the numbers are in six
        // separate edits, unlike the single edit for each of time and date in CSetTime.
        EXPECT_EQ(Ctl<QLineEdit>(d, CSetTimeTc::IDC_TIME_BACKGROUND)->text(), "     :      :");
        EXPECT_EQ(Ctl<QLineEdit>(d, CSetTimeTc::IDC_DATE_BACKGROUND)->text(), "     /     /");
        const std::pair<int, const char*> fields[] = {
            {CSetTimeTc::IDC_HOURS, "00"}, {CSetTimeTc::IDC_MINUTES, "00"}, {CSetTimeTc::IDC_SECONDS, "00"},
            {CSetTimeTc::IDC_MONTH, "01"}, {CSetTimeTc::IDC_DAY, "01"},     {CSetTimeTc::IDC_YEAR, "1992"}};
        for (const auto& [id, text] : fields) {
            EXPECT_EQ(Ctl<QLineEdit>(d, id)->text(), text) << id;
            // The fields already hold their defaults, yet stay locked while the PC clock is the
            // chosen source.
            EXPECT_FALSE(Ctl<QLineEdit>(d, id)->isEnabled()) << id;
        }
        EXPECT_FALSE(Ctl<QSpinBox>(d, CSetTimeTc::IDC_SPIN)->isEnabled());
    }
}

TEST(SetTimeTcDialog, ModeColoursTheDateFieldsBlue)
{
    CSetTimeTc d(nullptr, 1);
    d.EnsureInit();
    Ctl<QRadioButton>(d, CSetTimeTc::IDC_CUSTOM)->click();
    // Ignoring the date covers the year too, so month, day, year and the separators behind them
    // turn blue together.
    for (int id : {CSetTimeTc::IDC_MONTH, CSetTimeTc::IDC_DAY, CSetTimeTc::IDC_YEAR, CSetTimeTc::IDC_DATE_BACKGROUND}) {
        EXPECT_EQ(TextColour(Ctl(d, id)), kBlue) << id;
        EXPECT_TRUE(Ctl(d, id)->isEnabled()) << id;
    }
    EXPECT_TRUE(Ctl<QSpinBox>(d, CSetTimeTc::IDC_SPIN)->isEnabled());

    // Ticking one box clears the other: the mode goes from 1 to 2, month and day return to black
    // and the year alone stays blue.
    Ctl<QCheckBox>(d, CSetTimeTc::IDC_IGNORE_YEAR)->click();
    EXPECT_FALSE(Ctl<QCheckBox>(d, CSetTimeTc::IDC_IGNORE_DATE)->isChecked());
    EXPECT_EQ(d.mode, 2);
    EXPECT_EQ(TextColour(Ctl(d, CSetTimeTc::IDC_MONTH)), kBlack);
    EXPECT_EQ(TextColour(Ctl(d, CSetTimeTc::IDC_DAY)), kBlack);
    EXPECT_EQ(TextColour(Ctl(d, CSetTimeTc::IDC_YEAR)), kBlue);

    // Unlike radio buttons, the two boxes can both be clear. A second click on the ticked one
    // brings the mode back to 0.
    Ctl<QCheckBox>(d, CSetTimeTc::IDC_IGNORE_YEAR)->click();
    EXPECT_EQ(d.mode, 0);
    EXPECT_EQ(TextColour(Ctl(d, CSetTimeTc::IDC_YEAR)), kBlack);

    Ctl<QRadioButton>(d, CSetTimeTc::IDC_PC_CLOCK)->click();
    EXPECT_FALSE(Ctl(d, CSetTimeTc::IDC_YEAR)->isEnabled());
    EXPECT_FALSE(Ctl(d, CSetTimeTc::IDC_DATE_BACKGROUND)->isEnabled());
}

// Typed as a person types: a click into the field (which selects what it holds) and the
// digits. A key that no value in range can follow is refused with the range and the text
// before it comes back; leaving a field rewrites nothing; OK refuses a value out of range.
TEST(SetTimeTcDialog, OutOfRangeEntriesAreRefusedNeverReplaced)
{
    CSetTimeTc d(nullptr, 0);
    uitest::UserDriver user(d);
    user.Click(CSetTimeTc::IDC_CUSTOM);
    auto* year = Ctl<QLineEdit>(d, CSetTimeTc::IDC_YEAR);
    auto* month = Ctl<QLineEdit>(d, CSetTimeTc::IDC_MONTH);
    auto* spin = Ctl<QSpinBox>(d, CSetTimeTc::IDC_SPIN);

    // One recorder serves the whole test. Each answer is queued just before the key or the OK that
    // needs it, and the four boxes are compared by position at the end.
    MessageBoxRecorder boxes;
    // The spin has no range of its own: it takes that of the field last clicked, so this click has
    // to come before its limits are read.
    user.Click(year);
    EXPECT_EQ(spin->minimum(), 1992) << "the year's range on the spin";
    EXPECT_EQ(spin->maximum(), 2099);
    boxes.Expect();
    user.Type(QStringLiteral("21"));
    EXPECT_EQ(year->text(), "2") << "no year starts with 21: refused, not made 2099";
    // Typing goes on behind the 2 that survived the refusal: 2 and 027 make 2027.
    user.Type(QStringLiteral("027"));
    EXPECT_EQ(year->text(), "2027");

    user.Click(year);
    boxes.Expect();
    // The click selected 2027, so the 1 replaces it. 1 and 19 can still become a year in range;
    // the 7 is refused and 19 stays.
    user.Type(QStringLiteral("197"));
    EXPECT_EQ(year->text(), "19") << "no year in range starts with 197";
    user.Click(month);
    EXPECT_EQ(year->text(), "19") << "leaving the year rewrites nothing";
    EXPECT_EQ(spin->maximum(), 12) << "the month is the spin's buddy now";
    boxes.Expect();
    // The 1 is a month already, but 13 is not, so the 3 is refused and the field keeps 1. That
    // value is sent at the end of the test.
    user.Type(QStringLiteral("13"));
    EXPECT_EQ(month->text(), "1") << "not its last digit";

    user.Click(year);
    // The field still holds the unfinished 19, which lies below the spin's range. Counting starts
    // at 1992, so one step up gives 1993.
    user.SpinUp(spin);
    EXPECT_EQ(year->text(), "1993") << "the spin starts from the year's lowest value";
    // The first step goes from 1993 to 1992 and the second changes nothing; the spin does not wrap
    // round to 2099.
    user.SpinDown(spin, 2);
    EXPECT_EQ(year->text(), "1992") << "the spin never goes below 1992";

    user.Click(year);
    // No box comes while typing, because 19 can still grow into a year in range. Only OK can tell
    // that it was left unfinished.
    user.Type(QStringLiteral("19"));
    boxes.Expect();
    user.Ok();
    EXPECT_TRUE(d.isVisible()) << "OK refuses the year 19";
    ASSERT_EQ(boxes.Boxes().size(), 4u);
    // The boxes came in the order year 21, year 197, month 13, and OK with the year 19, so the
    // month's text is at index 2.
    for (size_t i : {0u, 1u, 3u})
        EXPECT_EQ(boxes.Boxes()[i].text, "The year must be in the range of 1980-2099.") << i;
    EXPECT_EQ(boxes.Boxes()[2].text, "The month must be in the range of 1-12.");
    EXPECT_TRUE(year->hasFocus());
    // There is no click before this typing. It replaces the 19 instead of adding to it, so the
    // refusal must leave the year selected as well as focused.
    user.Type(QStringLiteral("2031"));
    user.Ok();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.time.year, 2031);
    EXPECT_EQ(d.time.month, 1);
}

TEST(SetTimeTcDialog, CustomSendsTheFieldsAndKeepsTheMode)
{
    CSetTimeTc d(nullptr, 2);
    Open(d);
    Ctl<QRadioButton>(d, CSetTimeTc::IDC_CUSTOM)->click();
    const std::pair<int, const char*> typed[] = {{CSetTimeTc::IDC_HOURS, "21"}, {CSetTimeTc::IDC_MINUTES, "07"},
                                                 {CSetTimeTc::IDC_SECONDS, "59"}, {CSetTimeTc::IDC_MONTH, "12"},
                                                 {CSetTimeTc::IDC_DAY, "31"},     {CSetTimeTc::IDC_YEAR, "2031"}};
    for (const auto& [id, text] : typed) {
        auto* e = Ctl<QLineEdit>(d, id);
        e->setFocus();
        // The fields hold defaults such as "00" and "1992", and setFocus() from code is not the
        // click that selects them, so the old text is selected here.
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // Mode 2 ignores the year as a reference, yet the typed year still goes into the record.
    EXPECT_EQ(AsUtc(d.time), QDateTime(QDate(2031, 12, 31), QTime(21, 7, 59, 0), Qt::UTC));
    EXPECT_EQ(d.mode, 2);
}

// ---- which dialog ----

struct RoutingCase {
    const char* name;
    // Builds the device inside the loop, so that no case sees an object another case has used.
    std::function<std::shared_ptr<CNetAppliance>()> make;
    // True when CSetTimeTc is expected, false for CSetTime.
    bool timeCode;
};

// Makes a server that differs only in what the choice of dialog and its opening mode depend on:
// the model, the firmware and the reference mode.
std::shared_ptr<CNetAppliance> Server(uint32_t deviceId, uint8_t major, uint8_t minor, uint8_t mode)
{
    auto s = std::make_shared<CNtpServer>(4);
    s->DeviceId = deviceId;
    s->FirmwareVersion = {major, minor, 0};
    s->Sequence2[0] = mode;
    // Its three sequences received, as after a discovery's full burst.
    for (uint16_t n = 0; n < 3; ++n)
        s->ReplyEvents.Set(static_cast<uint16_t>(CV_REPLY_NTP_SEQUENCE_BASE + n));
    return s;
}

TEST(SetDeviceTimeRouting, TheModelAndFirmwareChooseTheDialog)
{
    // The first three cases change one thing at a time. Model 2 with firmware 1.2 gets the
    // time-code dialog, while firmware 1.1 or model 1 gets the plain one, so both conditions must
    // hold.
    const RoutingCase cases[] = {
        {"time-code server 1.2", [] { return Server(2, 1, 2, 1); }, true},
        {"time-code server 1.1", [] { return Server(2, 1, 1, 1); }, false},
        {"GPS server 1.2", [] { return Server(1, 1, 2, 1); }, false},
        {"master clock", [] { return std::shared_ptr<CNetAppliance>(std::make_shared<CTzk1000NetAppliance>(2048)); },
         false},
    };
    QWidget window;
    for (const RoutingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto device = c.make();
        ModalScript script;
        // The step is queued before SetDeviceTime, which does not return while its modal dialog is
        // open. It uses EXPECT and goes on after a mismatch, because the dialog must still be
        // rejected for the call to end.
        script.Then([&](QDialog& d) {
            if (c.timeCode) {
                auto* tc = dynamic_cast<CSetTimeTc*>(&d);
                EXPECT_NE(tc, nullptr) << d.metaObject()->className();
                if (tc) {
                    EXPECT_EQ(tc->mode, 1) << "the device's mode";
                }
            } else {
                EXPECT_NE(dynamic_cast<CSetTime*>(&d), nullptr) << d.metaObject()->className();
            }
            EXPECT_EQ(d.parentWidget(), &window);
            // Rejecting ends the call before anything is sent, so these devices need no adapter
            // and no box is expected.
            return ModalScript::Reject(d);
        });
        char noPassword[CV_PASSWORD_FIELD_SIZE] = {};
        trawlmark::SetDeviceTime(&window, device, noPassword);
    }
}

TEST(SetDeviceTimeRouting, AModeThatCannotBeSentLeavesTheDeviceObjectAsItWas)
{
    // The server starts in mode 0 and the tick on IDC_IGNORE_DATE asks for mode 1, so a change
    // made to the object too early would show.
    const auto device = Server(2, 1, 2, 0);
    // The server answers the read of its sequences just before the write; every other send
    // fails on the way out.
    testadapter::UseOneAdapter();
    testadapter::PlaceOnAdapter(*device);
    // A byte count tells the sender that the copy went out, and -1 that it failed. The lambda
    // refers to the local device, so it must be removed before the test ends.
    CV_SendCopyInterceptor = [&device](const CV_OutgoingCopy& c) {
        return testadapter::AnswerAsARead(*device, c) ? static_cast<int>(c.bytes.size()) : -1;
    };
    ModalScript script;
    script.Then([](QDialog& d) {
        uikit::FindControl<QCheckBox>(&d, CSetTimeTc::IDC_IGNORE_DATE)->click();
        return ModalScript::Accept(d);
    });
    uitest::MessageBoxRecorder boxes;
    // One answer is enough: after the failed mode there must be no second box about the time.
    boxes.Expect();
    char noPassword[CV_PASSWORD_FIELD_SIZE] = {};
    trawlmark::SetDeviceTime(nullptr, device, noPassword);
    // The interceptor and the interface list are global, so both are put back before the checks;
    // an ASSERT that leaves early then cannot pass them on to later tests.
    CV_SendCopyInterceptor = nullptr;
    CV_InterfaceList.clear();
    EXPECT_EQ(static_cast<CNtpServer&>(*device).Sequence2[0], 0) << "the object holds what the server holds";
    // The failed send is told, and the time is not sent after a mode the device never got.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Communication Error"));
    EXPECT_TRUE(boxes.Boxes()[0].text.startsWith(QStringLiteral("The reference mode could not be sent")))
        << boxes.Boxes()[0].text.toStdString();
}

TEST(SetDeviceTimeRouting, ATimeThatCannotBeSentIsTold)
{
    const auto device = std::shared_ptr<CNetAppliance>(std::make_shared<CTzk1000NetAppliance>(2048));
    ModalScript script;
    // The master clock gets CSetTime, which opens on the PC clock, so it can be accepted without
    // typing anything.
    script.Then([](QDialog& d) { return ModalScript::Accept(d); });
    uitest::MessageBoxRecorder boxes;
    boxes.Expect();
    char noPassword[CV_PASSWORD_FIELD_SIZE] = {};
    trawlmark::SetDeviceTime(nullptr, device, noPassword);  // a device without an interface cannot be reached
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Communication Error"));
    // The opening words tell which send failed: here the time, as this device has no reference
    // mode to send first.
    EXPECT_TRUE(boxes.Boxes()[0].text.startsWith(QStringLiteral("The time could not be sent")))
        << boxes.Boxes()[0].text.toStdString();
}

}  // namespace
