// "Manual Clockhands Calibration" driven as an operator would: the hand motion from the
// clock, the calibration question, the field limits refused at OK, and the
// confirmation of the hands' position.
#include "gui_app.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "corvalink/ntpdevices.h"
#include "trawlmark/timedate/setclockface.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using uitest::MessageBoxRecorder;

// Holds a dialog already initialised on a clock and a settings record. Members are destroyed in
// reverse order, so the dialog goes before the record it points at; keep it declared last.
struct FaceFixture {
    std::shared_ptr<CNtpDigClock> clock = std::make_shared<CNtpDigClock>(1);
    CSetClockFace::Settings settings{};
    CSetClockFace dialog{nullptr};

    // The record and the clock go in before EnsureInit, because the opening state depends on them:
    // clock mode 3, for example, puts kFaceStep into the record. The calibrating flag starts at 1
    // so that a 0 after opening proves the dialog cleared it.
    explicit FaceFixture(uint8_t clockMode, uint8_t motion = 0)
    {
        clock->Sequence3[6] = clockMode;
        settings[kFaceMotion] = motion;
        settings[kFaceCalibrating] = 1;
        dialog.settings = &settings;
        dialog.device = clock;
        dialog.EnsureInit();
    }
    QLineEdit* Field(int id) { return uikit::FindControl<QLineEdit>(&dialog, id); }
    QCheckBox* Calibrate() { return uikit::FindControl<QCheckBox>(&dialog, CSetClockFace::IDC_CALIBRATE); }
    void Type(int id, const char* text)
    {
        QLineEdit* e = Field(id);
        e->selectAll();
        QTest::keyClicks(e, text);
    }
};

TEST(ClockFaceDialog, OpensDisabledWithTheClocksMotion)
{
    FaceFixture step(3);
    EXPECT_EQ(step.dialog.windowTitle(), "Manual Clockhands Calibration");
    EXPECT_EQ(step.settings[kFaceMotion], kFaceStep);
    EXPECT_EQ(step.settings[kFaceCalibrating], 0);
    EXPECT_TRUE(uikit::FindControl<QPushButton>(&step.dialog, CSetClockFace::IDC_STEP)->isChecked());
    for (int id : {CSetClockFace::IDC_HOURS, CSetClockFace::IDC_MINUTES, CSetClockFace::IDC_SECONDS}) {
        EXPECT_EQ(step.Field(id)->text(), "0");
        EXPECT_FALSE(step.Field(id)->isEnabled());
    }
    EXPECT_FALSE(uikit::FindControl<QPushButton>(&step.dialog, CSetClockFace::IDC_FORWARD)->isEnabled());

    // Any other clock mode shows sweep and leaves the record's motion as it was.
    FaceFixture other(9, 7);
    EXPECT_EQ(other.settings[kFaceMotion], 7);
    EXPECT_TRUE(uikit::FindControl<QPushButton>(&other.dialog, CSetClockFace::IDC_SWEEP)->isChecked());
}

TEST(ClockFaceDialog, CalibrationAskedFirst)
{
    FaceFixture f(2);
    {
        // The inner block ends this recorder before the next one starts, so the answer and the box
        // count of the declined attempt stay apart from those of the accepted one.
        MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDNO);
        f.Calibrate()->click();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].title, "Calibrate Clock Hands");
        EXPECT_TRUE(boxes.Boxes()[0].text.endsWith("Continue?"));
        // No has to take back the tick that the click made, so that the check box and the locked
        // fields agree.
        EXPECT_FALSE(f.Calibrate()->isChecked());
        EXPECT_FALSE(f.Field(CSetClockFace::IDC_HOURS)->isEnabled());
    }
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDYES);
    f.Calibrate()->click();
    EXPECT_TRUE(f.Field(CSetClockFace::IDC_HOURS)->isEnabled());
    EXPECT_EQ(f.settings[kFaceCalibrating], 1);
    // Switching calibration off asks nothing: the one queued answer went to switching it on. The
    // flag goes from 1 back to 0 and the fields are locked again.
    f.Calibrate()->click();
    EXPECT_FALSE(f.Field(CSetClockFace::IDC_HOURS)->isEnabled());
    EXPECT_EQ(f.settings[kFaceCalibrating], 0);
}

// A number out of range typed key by key into a shown dialog: no box while typing, the
// text stays as typed and the number never reaches the record (which "Forward" sends); OK
// refuses it once with the field's range and leaves the dialog open on that field.
struct OutOfRangeCase {
    const char* name;
    int field;
    // Index of this field's value in the settings record.
    size_t byte;
    unsigned limit;  // the first number out of range
    const char* typed;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's own
// namespace; without it a failure would print the parameter as raw bytes.
void PrintTo(const OutOfRangeCase& c, std::ostream* os) { *os << c.name; }

class ClockFaceOutOfRange : public ::testing::TestWithParam<OutOfRangeCase> {};

TEST_P(ClockFaceOutOfRange, IsRefusedOnceAtOkAndStaysAsTyped)
{
    const OutOfRangeCase& c = GetParam();
    FaceFixture f(2);
    uitest::UserDriver user(f.dialog);
    {
        MessageBoxRecorder boxes;
        // This recorder takes the calibration question alone, so the count of 1 after OK further
        // down is the refusal and nothing else.
        boxes.Expect(uikit::IDYES);  // calibrate
        user.Click(CSetClockFace::IDC_CALIBRATE);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
    }
    MessageBoxRecorder boxes;  // none while typing
    user.TypeInto(c.field, QString::fromLatin1(c.typed));
    // Leaving the field gives a check made on loss of focus its chance to show a box or rewrite
    // the text.
    user.Tab();
    EXPECT_TRUE(boxes.Boxes().empty()) << "a box while typing";
    EXPECT_EQ(f.Field(c.field)->text(), QString::fromLatin1(c.typed));
    // A value from part of the typing may be stored. With "75" in the minutes, a 7 in the record
    // passes, being below 60, but 75 does not.
    EXPECT_LT(f.settings[c.byte], c.limit) << "the refused number reached the record";

    // The answer is queued this late because up to here a box would have been an error.
    boxes.Expect(uikit::IDOK);
    user.Ok();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "Invalid Entry");
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), c.message);
    EXPECT_TRUE(f.dialog.isVisible()) << "the refusal closed the dialog";
    EXPECT_EQ(f.Field(c.field)->text(), QString::fromLatin1(c.typed));
    EXPECT_TRUE(uitest::UserDriver::HoldsFocus(f.Field(c.field)));
    EXPECT_LT(f.settings[c.byte], c.limit);
    // Ends the dialog as cancelled without going through OK, which would refuse the number again.
    f.dialog.done(QDialog::Rejected);
}

// The hours and seconds cases sit exactly on the first refused number, 24 and 60; the minutes case
// lies well beyond its limit. The lambda makes the case name the test's suffix, so names must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Fields, ClockFaceOutOfRange,
    ::testing::Values(OutOfRangeCase{"Hours24", CSetClockFace::IDC_HOURS, kFaceHours, 24, "24",
                                     "The hours cannot exceed 23"},
                      OutOfRangeCase{"Minutes75", CSetClockFace::IDC_MINUTES, kFaceMinutes, 60, "75",
                                     "The minutes cannot exceed 59"},
                      OutOfRangeCase{"Seconds60", CSetClockFace::IDC_SECONDS, kFaceSeconds, 60, "60",
                                     "The seconds cannot exceed 59"}),
    [](const ::testing::TestParamInfo<OutOfRangeCase>& param) { return std::string(param.param.name); });

TEST(ClockFaceDialog, OkRefusesHours24AndConfirmsAValidPosition)
{
    // Calibration is never switched on here, so the fields are filled with setText, which also
    // works on a disabled edit. OK checks them all the same.
    FaceFixture f(2);
    {
        // Hours of 24 that reached the field without typing (no box on the way).
        f.Field(CSetClockFace::IDC_HOURS)->setText(QStringLiteral("24"));
        MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        f.dialog.accept();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, "The hours cannot exceed 23");
        EXPECT_EQ(boxes.Boxes()[0].title, "Invalid Entry");
        EXPECT_NE(f.dialog.result(), QDialog::Accepted);
    }
    f.Field(CSetClockFace::IDC_HOURS)->setText(QStringLiteral("11"));
    f.Field(CSetClockFace::IDC_MINUTES)->setText(QStringLiteral("59"));
    f.Field(CSetClockFace::IDC_SECONDS)->setText(QStringLiteral("59"));
    {
        MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDNO);
        f.dialog.accept();
        // The numbers stay in the fields after No, so the next accept() puts the same question
        // again.
        EXPECT_NE(f.dialog.result(), QDialog::Accepted) << "only Yes closes the dialog";
    }
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDYES);
    f.dialog.accept();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "Verify Hand Position");
    // 59 is the highest minute and second that passes, so this also covers the upper edge of both
    // ranges.
    EXPECT_TRUE(boxes.Boxes()[0].text.contains("11:59:59"));
    EXPECT_EQ(f.dialog.result(), QDialog::Accepted);
    EXPECT_EQ(f.settings[kFaceHours], 11);
    EXPECT_EQ(f.settings[kFaceMinutes], 59);
    EXPECT_EQ(f.settings[kFaceSeconds], 59);
}

TEST(ClockFaceDialog, WithoutADeviceNothingHappens)
{
    // Neither settings nor device is assigned, unlike in FaceFixture, so both clicks have to get
    // by without a record and without a clock.
    CSetClockFace d(nullptr);
    d.EnsureInit();
    MessageBoxRecorder boxes;  // none
    uikit::FindControl<QCheckBox>(&d, CSetClockFace::IDC_CALIBRATE)->click();
    uikit::FindControl<QPushButton>(&d, CSetClockFace::IDC_FORWARD)->click();
    EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
