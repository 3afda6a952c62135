// The two GPS/GNSS receiver dialogs offscreen on a working copy, driven by control id
// through their openers as the input control runs them: what OK stores into the UBLOX
// record and CFG_1 bytes 184-187, that a refused OK followed by Cancel leaves the working
// copy as it was, "Reset to Defaults", the GPS box that brings QZSS along, the
// thresholds that keep their bytes while disabled, the context help, and the plain receiver
// dialog with and without the offset feature.
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include "corvalink/bytefields.h"
#include "gui_app.h"
#include "panel_devices.h"
#include "trawlmark/refinputs/gnssreceiverdlg.h"
#include "type_into.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using namespace clockconfig;
using U = CTzk1000GpsUbloxModuleDlg;
using uitest::ControlIn;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using uitest::TypeInto;

// Neither zero nor a value that a test types (150, 500), so an offset that was cleared or
// overwritten cannot pass for one that was kept.
constexpr int32_t kStoredOffset = 321;

// Each test gets a fresh device from SetUp, takes its own snapshot where it needs one, and
// compares the records after the dialog has closed.
class GnssDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        working_ = paneltest::MakeDevice({.family = 2063, .firmware = {5, 11, 58}, .modules = {{0, MODULE_GNSS_RECEIVER}}});
        auto& u = working_->Ublox;
        // A different value in neighbouring bytes makes a stray or shifted write show up when the
        // whole record is compared. The fields the dialog reads are then given meaningful values,
        // so this fill has to come first.
        for (size_t i = 0; i < u.size(); ++i)
            u[i] = static_cast<uint8_t>(i + 40);
        u[kUbloxInterferenceAt] = 1;
        u[kUbloxBroadbandAt] = 3;
        u[kUbloxContinuousWaveAt] = 7;
        u[kUbloxSurveyInAt] = 0;
        u[kUbloxGnssAt] = kGnssGps | kGnssGlonass;
        u[kUbloxResetAt] = 0;
        // The offset is kept in CFG_1, not in the UBLOX record, so comparing Ublox alone says
        // nothing about it; the tests read it back with GnssOffsetOf.
        StoreGnssOffset(*working_, kStoredOffset);
    }

    // Returns only when the dialog has closed, so the ModalScript step that drives it must be
    // queued before this call.
    int OpenUblox() { return OpenGpsUbloxModule(LaunchContext{nullptr, *working_, nullptr}); }

    std::unique_ptr<CTzk1000NetAppliance> working_;
};

TEST_F(GnssDialogs, GalileoAndCableDelayReachTheRecordAndCfg1OnOk)
{
    // A copy by value: the opener gets the working copy by reference and changes it in place.
    const auto before = working_->Ublox;
    ModalScript script;
    script.Then([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("GPS/GNSS receiver"));
        EXPECT_EQ(ControlIn<QLineEdit>(d, U::IDC_OFFSET)->text(), QStringLiteral("321"));
        EXPECT_TRUE(ControlIn<QRadioButton>(d, U::IDC_INTERFERENCE_ENABLE)->isChecked());
        EXPECT_EQ(ControlIn<QLineEdit>(d, U::IDC_BROADBAND)->text(), QStringLiteral("3"));
        EXPECT_TRUE(ControlIn<QCheckBox>(d, U::IDC_GLONASS)->isChecked());
        // A click toggles. SetUp stores GPS and GLONASS only, so this one ticks Galileo and the
        // other two stay set.
        ControlIn<QCheckBox>(d, U::IDC_GALILEO)->click();
        TypeInto(d, U::IDC_OFFSET, QStringLiteral("150"));
        return ModalScript::Accept(d);
    });
    MessageBoxRecorder none;
    ASSERT_EQ(OpenUblox(), uikit::IDOK);
    EXPECT_EQ(working_->Ublox[kUbloxGnssAt], kGnssGps | kGnssGlonass | kGnssGalileo);
    EXPECT_EQ(GnssOffsetOf(*working_), 150);
    // Starting from the snapshot and exchanging one byte checks every other byte of the record as
    // well, including the thresholds shown in the dialog but not edited.
    auto expected = before;
    expected[kUbloxGnssAt] = kGnssGps | kGnssGlonass | kGnssGalileo;
    EXPECT_EQ(working_->Ublox, expected) << "nothing else of the record changed";
}

TEST_F(GnssDialogs, CancelAfterARefusedOkKeepsTheWorkingCopy)
{
    const auto before = working_->Ublox;
    const auto cfg1 = working_->Cfg1;
    ModalScript script;
    MessageBoxRecorder boxes;
    boxes.Expect();
    script.Then([](QDialog& d) {
        // Two acceptable changes go in along with the bad threshold. If OK stored fields one by
        // one until the first error, these two would be left in the working copy after Cancel.
        ControlIn<QCheckBox>(d, U::IDC_SURVEY_IN)->click();
        ControlIn<QRadioButton>(d, U::IDC_INTERFERENCE_DISABLE)->click();
        // 256 is outside 0 - 15, but its low byte is 0. Narrowing to a byte before the range check
        // would let it through as a valid 0.
        TypeInto(d, U::IDC_BROADBAND, QStringLiteral("256"));
        // Accept hands back the dialog's result, which is still IDCANCEL after a refused OK; the
        // same dialog then has to be closed by Reject.
        EXPECT_EQ(ModalScript::Accept(d), uikit::IDCANCEL) << "stays open";
        return ModalScript::Reject(d);
    });
    EXPECT_EQ(OpenUblox(), uikit::IDCANCEL);
    // An assertion, not an expectation, because the next lines index the first box.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Invalid Parameter"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Invalid jamming broadband detection threshold specified.  Valid "
                                                    "range: 0 - 15.  Please re-enter the parameter. "));
    EXPECT_EQ(working_->Ublox, before) << "survey-in and interference not kept";
    EXPECT_EQ(working_->Cfg1, cfg1);
}

TEST_F(GnssDialogs, ResetToDefaultsFlagsTheReceiverAndStoresNothingTyped)
{
    const auto before = working_->Ublox;
    ModalScript script;
    MessageBoxRecorder boxes;
    boxes.Expect();
    script.Then([](QDialog& d) {
        // 500 and 9 are acceptable entries, so only the reset path itself can keep them out of the
        // records.
        TypeInto(d, U::IDC_OFFSET, QStringLiteral("500"));
        TypeInto(d, U::IDC_BROADBAND, QStringLiteral("9"));
        ControlIn<QCheckBox>(d, U::IDC_BEIDOU)->click();  // would be refused by OK
        // The button closes the dialog by itself with IDOK, hence the step returns the result as
        // it stands and presses neither OK nor Cancel.
        ControlIn<QPushButton>(d, U::IDC_RESET_DEFAULTS)->click();
        return d.result();
    });
    ASSERT_EQ(OpenUblox(), uikit::IDOK);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Configuration Reset"));
    EXPECT_TRUE(boxes.Boxes()[0].text.startsWith(
        QStringLiteral("Configuration has been flagged to reset the GPS receiver configuration to default settings.")));
    auto expected = before;
    // The reset flag is the one byte that may differ: threshold 3 is not replaced by the typed 9,
    // and the BeiDou bit stays clear.
    expected[kUbloxResetAt] = 1;
    EXPECT_EQ(working_->Ublox, expected);
    EXPECT_EQ(GnssOffsetOf(*working_), kStoredOffset) << "the clock's cable delay stays; the typed 500 is dropped";
}

// The thresholds stay disabled once interference detection is enabled (decided at
// opening): nobody can act on them, so they keep what the receiver holds, even a value
// outside their range.
TEST_F(GnssDialogs, DisabledThresholdsKeepTheirBytesAndGpsBringsQzss)
{
    working_->Ublox[kUbloxInterferenceAt] = 0;
    // Must lie outside the accepted range: were the disabled field checked on OK, the dialog would
    // refuse and the IDOK assertion below would fail.
    working_->Ublox[kUbloxContinuousWaveAt] = 40;
    // Without GPS and QZSS at the start, the one click on GPS accounts for both bits in the final
    // value.
    working_->Ublox[kUbloxGnssAt] = kGnssGalileo;
    ModalScript script;
    script.Then([](QDialog& d) {
        EXPECT_TRUE(ControlIn<QRadioButton>(d, U::IDC_INTERFERENCE_DISABLE)->isChecked());
        EXPECT_FALSE(ControlIn<QLineEdit>(d, U::IDC_BROADBAND)->isEnabled());
        EXPECT_FALSE(ControlIn<QLineEdit>(d, U::IDC_CONTINUOUS_WAVE)->isEnabled());
        // Clicked as a person clicks: the QZSS box that GPS ticks with it is theirs too.
        uitest::UserDriver user(d);
        user.Click(U::IDC_INTERFERENCE_ENABLE);
        EXPECT_FALSE(ControlIn<QLineEdit>(d, U::IDC_BROADBAND)->isEnabled()) << "decided at opening";
        EXPECT_FALSE(ControlIn<QCheckBox>(d, U::IDC_QZSS)->isChecked());
        user.Click(U::IDC_GPS);
        EXPECT_TRUE(ControlIn<QCheckBox>(d, U::IDC_QZSS)->isChecked());
        return ModalScript::Accept(d);
    });
    MessageBoxRecorder none;
    ASSERT_EQ(OpenUblox(), uikit::IDOK);
    EXPECT_EQ(working_->Ublox[kUbloxContinuousWaveAt], 40);
    EXPECT_EQ(working_->Ublox[kUbloxInterferenceAt], 1);
    EXPECT_EQ(working_->Ublox[kUbloxGnssAt], kGnssGalileo | kGnssGps | kGnssQzss);
}

TEST_F(GnssDialogs, HelpOnAControlShowsItsTextAtTheMouse)
{
    // Built directly and never run modally, so EnsureInit is called by hand before the controls
    // are used.
    CTzk1000GpsUbloxModuleDlg dlg(nullptr, *working_, true);
    dlg.EnsureInit();
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowContextHelpButtonHint);
    const struct {
        int control;
        const char* text;
    } cases[] = {
        {U::IDC_BROADBAND, "Threshold for broadband jamming detection, in dB.  Allowable range is 0 - 15."},
        {U::IDC_QZSS, "Enable or disable QZSS augmentation.  Note: requires GPS."},
        {U::IDC_GALILEO, "GNSS satellite constellations to track/use.  Note: certain constellation combinations may "
                         "not be available.  The configuration dialog will advise of unavailable combinations."},
    };
    for (const auto& c : cases) {
        // The first point is relative to the control, the second is the global mouse position; the
        // popup must appear at the second.
        QHelpEvent help(QEvent::WhatsThis, QPoint(2, 2), QPoint(140, 90));
        QApplication::sendEvent(dlg.Control(c.control), &help);
        QLabel* popup = dlg.findChild<QLabel*>(QStringLiteral("helpPopup"), Qt::FindDirectChildrenOnly);
        ASSERT_NE(popup, nullptr) << c.control;
        EXPECT_EQ(popup->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(popup->pos(), QPoint(140, 90));
        // QPointer turns null when its object is destroyed, so the deletion can be checked without
        // touching a dangling pointer.
        QPointer<QLabel> shown(popup);
        popup->close();  // it deletes itself
        // No event loop runs here, so a deferred deletion has to be delivered explicitly.
        // Otherwise the next round could find the old popup under the same name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(shown.isNull());
    }
}

TEST_F(GnssDialogs, PlainReceiverOffsetWithAndWithoutTheFeature)
{
    {
        ModalScript script;
        MessageBoxRecorder boxes;
        boxes.Expect();
        script.Then([](QDialog& d) {
            EXPECT_EQ(ControlIn<QLineEdit>(d, CTzk1000GpsModuleDlg::IDC_OFFSET)->text(), QStringLiteral("321"));
            // One below the lowest accepted value. It still fits a signed 32-bit integer, so the
            // refusal comes from the range check and not from an overflow.
            TypeInto(d, CTzk1000GpsModuleDlg::IDC_OFFSET, QStringLiteral("-1000000001"));
            EXPECT_EQ(ModalScript::Accept(d), uikit::IDCANCEL);
            // The dialog is still open after the refusal, and the limit itself is accepted.
            TypeInto(d, CTzk1000GpsModuleDlg::IDC_OFFSET, QStringLiteral("-1000000000"));
            return ModalScript::Accept(d);
        });
        LaunchContext context{nullptr, *working_, nullptr};
        // The feature comes from the launch context, not from the device; the second half uses the
        // same device and leaves this flag unset.
        context.offsetSupported = true;
        ASSERT_EQ(OpenGpsModule(context), uikit::IDOK);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Invalid Parameter"));
        EXPECT_EQ(GnssOffsetOf(*working_), -1000000000);
    }
    {
        // The first half left -1000000000 behind, so the known offset is put back.
        StoreGnssOffset(*working_, kStoredOffset);
        ModalScript script;
        script.Then([](QDialog& d) {
            auto* edit = ControlIn<QLineEdit>(d, CTzk1000GpsModuleDlg::IDC_OFFSET);
            EXPECT_FALSE(edit->isEnabled());
            // The field is blank although the device holds 321. OK must not read the blank as 0
            // and store it.
            EXPECT_TRUE(edit->text().isEmpty());
            return ModalScript::Accept(d);
        });
        MessageBoxRecorder none;
        ASSERT_EQ(OpenGpsModule(LaunchContext{nullptr, *working_, nullptr}), uikit::IDOK);
        EXPECT_EQ(GnssOffsetOf(*working_), kStoredOffset) << "without the feature the clock's offset stays";
    }
}

}  // namespace
