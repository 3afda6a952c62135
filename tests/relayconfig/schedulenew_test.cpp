// "Set Relay Schedule" offscreen, on a clock outside any network (sends taken by the
// senders' copy hook, the device's answer stored as the reply thread would): the entry read
// with request 24 is shown, or the message and the defaults when none is stored; silence
// gives three requests about a second apart, "Unexpected Error" and a cancelled dialog;
// Apply's refusal stays inside the dialog; typing and the up-down control correct the time
// edits; the opener copies the entry into the working copy and sends request 23 with the
// password at once, and nothing without a password or after Cancel.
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
        ASSERT_EQ(Codes(), (std::vector<int>{24, 23}));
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
    ASSERT_EQ(Codes(), (std::vector<int>{24, 23}));
    const Bytes payload = PayloadOf(1);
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
    EXPECT_EQ(Codes(), (std::vector<int>{24, 24, 24}));
    EXPECT_EQ(working_->LegacyRelayEntry[33], 14) << "the entry is in the working copy";
    EXPECT_EQ(working_->LegacyRelayEntry[36], 6);
}

}  // namespace
