// "Schedule of Events - Admin" offscreen, on a clock outside any network (sends taken by
// the senders' copy hook, the device's answer stored as the reply thread would): an answer
// to the first request fills the fields at once; silence gives three requests, each with
// its four looks for the answer, and "Communication Error"; OK sends request 115 only for a changed
// state, with its verification; after a failed read OK sends nothing unless the box was
// changed; "End Any On-Going Event" sends request 116.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "corvalink/bytefields.h"
#include "gui_app.h"
#include "schedule_dialog_fixture.h"
#include "trawlmark/schedules/eventschedule.h"
#include "trawlmark/schedules/scheduleadmindlg.h"
#include "trawlmark/passwords/passwords.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using schedtest::Bytes;
using D = CScheduleEventsAdminDlg;

class ScheduleAdminTest : public schedtest::ScheduleDialogTest {
protected:
    void SetUp() override
    {
        ScheduleDialogTest::SetUp();
        MakeDeviceWithPassword(2063, "yard");
        // Enabled; maximum 32, total 6, brightness 1, colour 2, relay 3.
        reply_ = StatusRecord(true, 1, 2, 3);
        working_->EventScheduleHeader[0] = 1;
    }

    // The device answers request 110 at once with `reply_`, as the reply thread stores it.
    void Answering()
    {
        Respond([this](int code, const Bytes&) {
            if (code == 110)
                live_->StoreReply(0x806E, reply_);
        });
    }

    Bytes reply_;
};

TEST_F(ScheduleAdminTest, AnswerToTheFirstRequestFillsTheFieldsAtOnce)
{
    Answering();
    D dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    // One request, answered: nothing more was asked (the looks themselves: below).
    EXPECT_EQ(Codes(), std::vector<int>{110});
    EXPECT_TRUE(dlg.StatusRead());
    EXPECT_TRUE(dlg.Control<QCheckBox>(D::IDC_ENABLE)->isChecked());
    const std::pair<int, const char*> fields[] = {
        {D::IDC_MAXIMUM, "32"}, {D::IDC_TOTAL, "6"}, {D::IDC_BRIGHTNESS, "1"}, {D::IDC_COLOR, "2"}, {D::IDC_RELAY, "3"}};
    for (const auto& [id, text] : fields)
        EXPECT_EQ(dlg.Control<QLineEdit>(id)->text(), QString::fromLatin1(text)) << id;

    // OK without a change sends nothing and queues nothing.
    ActiveList verifications;
    MessageBoxRecorder none;
    EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDOK);
    EXPECT_EQ(Codes(), std::vector<int>{110});
    EXPECT_EQ(verifications.list.Count(), 0u);
}

TEST_F(ScheduleAdminTest, TurningTheScheduleOffSends115WithZeroAndVerifiesIt)
{
    Answering();
    FakeClockList verifications;
    {
        D dlg(nullptr, *working_, live_);
        dlg.EnsureInit();
        dlg.Control<QCheckBox>(D::IDC_ENABLE)->click();
        EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDOK);
    }
    // The order, then the status asked behind it, and once more behind that answer (the
    // order's own acknowledgement did not come): its answer lets the window close.
    ASSERT_EQ(Codes(), (std::vector<int>{110, 115, 110, 110}));
    Bytes expected(16, 0);
    expected[0] = 'p';
    expected[1] = 'w';
    EXPECT_EQ(PayloadOf(1), expected) << "enable byte 0 after the password";
    EXPECT_EQ(working_->EventScheduleHeader[0] & 1, 0);
    EXPECT_EQ(verifications.list.Count(), 1u);
    // The device keeps its schedule on: the status is asked for from 1 s, and the failure
    // is told once 10 s more have passed.
    verifications.RunUntil(10);
    EXPECT_GE(verifications.scheduleRequests, 4);
    EXPECT_TRUE(verifications.shown.empty());
    verifications.RunUntil(12);
    ASSERT_EQ(verifications.shown.size(), 1u);
    EXPECT_EQ(verifications.shown[0], "Device yard failed to accept change to event schedule management.");
}

// Once the box was used, OK compares the whole schedule word of the working copy with the
// device's, not only the enable bit: a word that differs in another bit is written with the
// box as it stands (here ticked twice, back to the device's state). Untouched, OK sends
// nothing whatever the copy's word holds (the dialog table shows that).
TEST_F(ScheduleAdminTest, OkComparesTheWholeScheduleWord)
{
    struct Case {
        uint8_t workingByte1;  // the device's word has 0 there
        std::vector<int> codes;
    };
    const Case cases[] = {{0x00, {110}}, {0x02, {110, 115, 110, 110}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.workingByte1));
        sent_.clear();
        Answering();
        working_->EventScheduleHeader[1] = c.workingByte1;
        ActiveList verifications;
        MessageBoxRecorder none;
        {
            D dlg(nullptr, *working_, live_);
            uitest::UserDriver user(dlg);
            user.Click(D::IDC_ENABLE);
            user.Click(D::IDC_ENABLE);
            user.Ok();
        }
        EXPECT_EQ(Codes(), c.codes);
        EXPECT_EQ(verifications.list.Count(), c.codes.size() > 1 ? 1u : 0u);
    }
}

// A device that answers no request for its status gets three, about 2.25 s of asking in
// all, while a window says that the device is being asked; then it is told as not read.
TEST_F(ScheduleAdminTest, SilenceGivesEveryRequestAndCommunicationError)
{
    MessageBoxRecorder boxes;
    boxes.Expect();
    // Whether the person sees, while each request is out, that the device is being asked
    // (the window's caption adds how far the asking has got).
    std::vector<bool> shownWhileAsked;
    Respond([&](int code, const Bytes&) {
        if (code != 110)
            return;
        bool shown = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            shown = shown || (w->isVisible() &&
                              w->windowTitle().startsWith(QStringLiteral("Reading the schedule status...")));
        shownWhileAsked.push_back(shown);
    });
    D dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    const std::vector<int> asked(3, 110);
    EXPECT_EQ(Codes(), asked);
    EXPECT_EQ(shownWhileAsked, std::vector<bool>(3, true)) << "nothing said that the device is being asked";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Communication Error"));
    EXPECT_EQ(boxes.Boxes()[0].text,
              QStringLiteral("Unable to download event schedule status from device.  State is unknown."));
    EXPECT_TRUE(dlg.Control<QLineEdit>(D::IDC_TOTAL)->text().isEmpty());
    EXPECT_FALSE(dlg.Control<QCheckBox>(D::IDC_ENABLE)->isChecked());

    // The unticked box says nothing about the device: OK leaves it alone.
    ActiveList verifications;
    EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDOK);
    EXPECT_EQ(Codes(), asked);
    EXPECT_EQ(verifications.list.Count(), 0u);
    EXPECT_EQ(working_->EventScheduleHeader[0] & 1, 1);
}

// The status download the window opens with: each request is followed by its four looks
// for the answer, and an answer ends the asking at the look that finds it. The device here
// answers one request only, at once; the looks that found nothing are counted, not timed.
// Three requests are all: a device that would answer only a fourth one is not read.
TEST_F(ScheduleAdminTest, EachRequestGetsItsLooksAndAnAnswerEndsThem)
{
    using schedules::kStatusLooks;
    static_assert(schedules::kStatusRequests == 3 && kStatusLooks == 4 && schedules::kStatusLookSpacingMs == 250,
                  "three requests, each looked for at 0, 250, 500 and 750 ms");
    const struct {
        int answered;  // the request the device answers, 0 for none
        bool read;
        int requests, missed;
    } cases[] = {{1, true, 1, 0},
                 {2, true, 2, kStatusLooks},
                 {3, true, 3, 2 * kStatusLooks},
                 {4, false, 3, 3 * kStatusLooks},
                 {0, false, 3, 3 * kStatusLooks}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answered);
        sent_.clear();
        // Each case a device that owes no answer: the requests an earlier case left
        // unanswered are lost, not on their way.
        live_->ReplyWaiters[CTzk1000NetAppliance::kKeyEventScheduleHeader].OweAtMost(0);
        int missed = 0;
        // The looks missed when each request went out: all four of the one before.
        std::vector<int> missedAtRequest;
        Respond([&](int code, const Bytes&) {
            if (code != 110)
                return;
            missedAtRequest.push_back(missed);
            if (static_cast<int>(missedAtRequest.size()) == c.answered)
                live_->StoreReply(0x806E, reply_);
        });
        EXPECT_EQ(schedules::DownloadScheduleStatus(*live_, [&] { ++missed; }), c.read);
        EXPECT_EQ(Codes(), std::vector<int>(static_cast<size_t>(c.requests), 110));
        EXPECT_EQ(missed, c.missed);
        std::vector<int> expected;
        for (int n = 0; n < c.requests; ++n)
            expected.push_back(n * kStatusLooks);
        EXPECT_EQ(missedAtRequest, expected) << "each request had all its looks before the next went out";
    }
}

TEST_F(ScheduleAdminTest, EndAnyOnGoingEventSends116WithThePassword)
{
    Answering();
    D dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    dlg.Control<QPushButton>(D::IDC_END_EVENT)->click();
    ASSERT_EQ(Codes(), (std::vector<int>{110, 116}));
    Bytes expected(16, 0);
    expected[0] = 'p';
    expected[1] = 'w';
    EXPECT_EQ(PayloadOf(1), expected);

    // Without a password nothing goes.
    live_->SetPassword("");
    ModalScript script;
    script.Then(ModalScript::Reject);
    dlg.Control<QPushButton>(D::IDC_END_EVENT)->click();
    EXPECT_EQ(Codes().size(), 2u);
}

}  // namespace
