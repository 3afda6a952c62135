// "Schedule of Events - Admin" offscreen, on a clock outside any network (sends taken by
// the senders' copy hook, the device's answer stored as the reply thread would): an answer
// to the first request fills the fields at once; silence gives three requests about
// 2.25 s apart in all and "Communication Error"; OK sends request 115 only for a changed
// state, with its verification; after a failed read OK sends nothing unless the box was
// changed; "End Any On-Going Event" sends request 116.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include "clockdialog_fixture.h"
#include "corvalink/bytefields.h"
#include "gui_app.h"
#include "trawlmark/schedules/scheduleadmindlg.h"
#include "trawlmark/shell/passwords.h"
#include "uikit_script.h"

namespace {

using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using Bytes = std::vector<uint8_t>;
using D = CScheduleEventsAdminDlg;

constexpr size_t kHeader = 44;

class ScheduleAdminTest : public clocktest::ClockDialogTest {
protected:
    void SetUp() override
    {
        ClockDialogTest::SetUp();
        trawlmark::TheGlobalPassword().SetEnabled(false);
        MakeDevice(2063, 1);
        live_->SetPassword("pw");
        live_->DeviceName = "yard";
        // Enabled; maximum 32, total 6, brightness 1, colour 2, relay 3.
        reply_ = Bytes(14, 0);
        reply_[0] = 1;
        corva::setLe16(reply_, 4, 32);
        corva::setLe16(reply_, 6, 6);
        corva::setLe16(reply_, 8, 1);
        corva::setLe16(reply_, 10, 2);
        corva::setLe16(reply_, 12, 3);
        working_->EventScheduleHeader[0] = 1;
    }

    // The device answers request 110 at once with `reply_`, as the reply thread stores it.
    void Answering()
    {
        CV_SendCopyInterceptor = [this](const CV_OutgoingCopy& c) {
            sent_.emplace_back(c.bytes.begin(), c.bytes.end());
            if (corva::be16(sent_.back(), 10) == 110)
                live_->StoreReply(0x806E, reply_);
            return static_cast<int>(c.bytes.size());
        };
    }

    Bytes PayloadOf(size_t i) const { return Bytes(sent_.at(i).begin() + kHeader, sent_.at(i).end()); }

    Bytes reply_;
};

TEST_F(ScheduleAdminTest, AnswerToTheFirstRequestFillsTheFieldsAtOnce)
{
    Answering();
    D dlg(nullptr, *working_, live_);
    QElapsedTimer t;
    t.start();
    dlg.EnsureInit();
    EXPECT_LT(t.elapsed(), 750);
    EXPECT_EQ(SentCodes(), std::vector<int>{110});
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
    EXPECT_EQ(SentCodes(), std::vector<int>{110});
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
    ASSERT_EQ(SentCodes(), (std::vector<int>{110, 115}));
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

TEST_F(ScheduleAdminTest, SilenceGivesThreeRequestsAndCommunicationError)
{
    MessageBoxRecorder boxes;
    boxes.Expect();
    D dlg(nullptr, *working_, live_);
    QElapsedTimer t;
    t.start();
    dlg.EnsureInit();
    const qint64 waited = t.elapsed();
    EXPECT_EQ(SentCodes(), (std::vector<int>{110, 110, 110}));
    EXPECT_GE(waited, 2250);
    EXPECT_LT(waited, 4000);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Communication Error"));
    EXPECT_EQ(boxes.Boxes()[0].text,
              QStringLiteral("Unable to download event schedule status from device.  State is unknown."));
    EXPECT_TRUE(dlg.Control<QLineEdit>(D::IDC_TOTAL)->text().isEmpty());
    EXPECT_FALSE(dlg.Control<QCheckBox>(D::IDC_ENABLE)->isChecked());

    // The unticked box says nothing about the device: OK leaves it alone.
    ActiveList verifications;
    EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDOK);
    EXPECT_EQ(SentCodes().size(), 3u);
    EXPECT_EQ(verifications.list.Count(), 0u);
    EXPECT_EQ(working_->EventScheduleHeader[0] & 1, 1);
}

TEST_F(ScheduleAdminTest, EndAnyOnGoingEventSends116WithThePassword)
{
    Answering();
    D dlg(nullptr, *working_, live_);
    dlg.EnsureInit();
    dlg.Control<QPushButton>(D::IDC_END_EVENT)->click();
    ASSERT_EQ(SentCodes(), (std::vector<int>{110, 116}));
    Bytes expected(16, 0);
    expected[0] = 'p';
    expected[1] = 'w';
    EXPECT_EQ(PayloadOf(1), expected);

    // Without a password nothing goes.
    live_->SetPassword("");
    ModalScript script;
    script.Then(ModalScript::Reject);
    dlg.Control<QPushButton>(D::IDC_END_EVENT)->click();
    EXPECT_EQ(SentCodes().size(), 2u);
}

}  // namespace
