// "SVX100 Server - Basic Configuration" and "SVX100 Server - Advanced Configuration"
// offscreen, on server objects outside any network (sends taken off the senders' copy
// hook): the strata as they open and as they are checked, ports refused whole, the
// oscillator's single level, a cancelled password prompt, the multicast address, and the
// advanced fields.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "corvalink/bytefields.h"
#include "gui_app.h"
#include "ntpclock_fixture.h"
#include "trawlmark/displays/ntpserverdlg.h"
#include "trawlmark/passwords/passwords.h"
#include "uikit/form.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using namespace displays;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using D = CNtpServerDlg;
using A = CNtpServerAdv;

// Tests call Make before Open, because Open dereferences serverCopy_. The dialog edits that copy
// while server_ stands for the device, and what went out is read back through Requests(3), the
// requests that carry a sequence.
class NtpServerDialogTest : public ntptest::ClockFixture {
protected:
    void SetUp() override
    {
        // The global password is state outside the fixture, so it is switched off before anything
        // else is set up; what a dialog then has is the password given to Open.
        trawlmark::TheGlobalPassword().SetEnabled(false);
        ClockFixture::SetUp();
    }
    // A live server with a plain configuration (port 123, brightness 7, strata 1 and 2).
    void Make(uint32_t deviceId, std::array<uint8_t, 3> firmware, uint8_t external = 1, uint8_t internal = 2)
    {
        // MakeServer has to come first, as the lines below write through server_ and serverCopy_.
        MakeServer(deviceId, firmware);
        // The port is held least significant byte first here, though it goes out big-endian.
        corva::setLe16(server_->Sequence0, kSrv0ServerPort, 123);
        server_->Sequence0[kSrv0Brightness] = 7;
        server_->Sequence2[kSrv2ExternalStratum] = external;
        server_->Sequence2[kSrv2InternalStratum] = internal;
        // The copy has to start equal to the server, or a fresh dialog would already see changes.
        // A test that alters server_ after Make has to call CopyConfiguration again for the same
        // reason.
        serverCopy_->CopyConfiguration(*server_);
    }
    std::unique_ptr<D> Open(const char* password = "srv-pw")
    {
        auto dlg = std::make_unique<D>(nullptr, *serverCopy_, server_, password);
        // Initialised before it is handed back, so a test can read the controls at once without
        // showing the dialog.
        dlg->EnsureInit();
        return dlg;
    }
    // A level chosen from a stratum box's list, as a person chooses it.
    static void Choose(D& dlg, int id, int index)
    {
        uitest::UserDriver user(dlg);
        user.ChooseComboRow(id, index);
    }
    // A level typed into a stratum box, key by key.
    static void Type(D& dlg, int id, const char* text)
    {
        uitest::UserDriver user(dlg);
        user.TypeInto(id, QString::fromLatin1(text));
    }
    // Sequence 2 as the last request 3 of that number carried it.
    ntptest::Bytes SentSequence(int n) const
    {
        // The password field takes bytes 0-11 and byte 12 is the sequence number, so the data
        // begins at 13 and index 0 of the result is the sequence's own first byte.
        for (const ntptest::Bytes& p : Requests(3))
            if (p[12] == n)
                return ntptest::Bytes(p.begin() + 13, p.end());
        // Empty when that sequence did not go out; callers check the size before they index.
        return {};
    }
};

// The server's own levels open as they are, also a pair the check refuses (external 9
// above internal 7) and a level the list cannot show (shown as its number); an act on one
// box writes its byte only, checked against the server's own level of the other, and a
// refusal that comes of the server's own level says so. Nothing is pending before an act.
TEST_F(NtpServerDialogTest, HeldStrataShowAndOnlyTheLevelActedOnIsWritten)
{
    // The rule under test is external <= internal <= 15, judged with the held value of the box
    // left alone. Over a held 9/7, choosing internal 9 gives 9/9 and passes, while choosing 8
    // leaves 9/8 and is refused with the held 9 named.
    const struct {
        const char* name;
        uint8_t external, internal;  // held
        const char* shownExternal;
        const char* shownInternal;
        std::function<void(uitest::UserDriver&)> act;
        int sentExternal, sentInternal;  // -1: nothing sent
        const char* box;                 // the refusal's text, or none
    } cases[] = {
        {"internal 9 chosen over 9/7", 9, 7, "9", "7",
         [](uitest::UserDriver& u) { u.ChooseComboRow(D::IDC_INTERNAL_STRATUM, 9); }, 9, 9, nullptr},
        {"external 5 chosen over 20/7", 20, 7, "20", "7",
         [](uitest::UserDriver& u) { u.ChooseComboRow(D::IDC_EXTERNAL_STRATUM, 5); }, 5, 7, nullptr},
        {"internal 8 chosen below the held 9", 9, 7, "9", "7",
         [](uitest::UserDriver& u) { u.ChooseComboRow(D::IDC_INTERNAL_STRATUM, 8); }, -1, -1,
         "Invalid stratum levels\n\nThe Internal Clock level may not be below the External High Precision level "
         "the server holds, 9."},
        {"wheel round trip on external beside a held 200", 3, 200, "3", "200",
         [](uitest::UserDriver& u) {
             // One step away and one back ends on the 3 it started from. It still counts as an
             // act, so Apply checks the pair and stops at the held 200.
             u.Wheel(D::IDC_EXTERNAL_STRATUM, -1);
             u.Wheel(D::IDC_EXTERNAL_STRATUM, 1);
         },
         -1, -1,
         "Invalid stratum levels\n\nThe Internal Clock level the server holds, 200, is not a level of 0-15: choose "
         "one for it too."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lives through all rows: without this, the requests of the first two rows
        // would still be there when the refused rows expect none.
        sent_.clear();
        Make(1, {1, 3, 9}, c.external, c.internal);
        auto dlg = Open();
        // The text is compared, not the index, since a held 20 or 200 has no row in a list of
        // 0-15.
        EXPECT_EQ(dlg->Control<QComboBox>(D::IDC_EXTERNAL_STRATUM)->currentText(), QString::fromLatin1(c.shownExternal));
        EXPECT_EQ(dlg->Control<QComboBox>(D::IDC_INTERNAL_STRATUM)->currentText(), QString::fromLatin1(c.shownInternal));
        // Apply's enabled state follows the timer, so a tick is run by hand before it is read.
        dlg->OnTimer();
        EXPECT_FALSE(dlg->Control<QPushButton>(D::IDC_APPLY)->isEnabled()) << "nothing pending before an act";
        uitest::UserDriver user(*dlg);
        c.act(user);
        // This second tick lets Apply see the act; a click on a button that is still disabled
        // would do nothing.
        dlg->OnTimer();
        MessageBoxRecorder boxes;
        if (c.box)
            boxes.Expect();
        user.Click(D::IDC_APPLY);
        if (c.box) {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, QString::fromLatin1(c.box));
        }
        // A refused row has -1 in both fields, so testing one of them is enough.
        if (c.sentExternal < 0) {
            EXPECT_TRUE(Requests(3).empty());
            // The server's own level, which refuses the pair, stays in the copy as it is.
            EXPECT_EQ(serverCopy_->Sequence2[kSrv2ExternalStratum], c.external);
            // Checked only for a held level above 15, the 200 of the last row. In the row that
            // chose 8 over a held 7, the box acted on is the internal one, so its byte in the copy
            // is left open here.
            if (c.internal > kStratumMax) {
                EXPECT_EQ(serverCopy_->Sequence2[kSrv2InternalStratum], c.internal);
            }
            continue;
        }
        const ntptest::Bytes seq2 = SentSequence(2);
        // Guards the indexing below: external is byte 1 and internal byte 2 of the sequence.
        ASSERT_GE(seq2.size(), 3u);
        EXPECT_EQ(seq2[1], c.sentExternal);
        EXPECT_EQ(seq2[2], c.sentInternal);
    }
}

TEST_F(NtpServerDialogTest, UnchangedServerLeavesApplyOff)
{
    Make(1, {1, 3, 9});
    auto dlg = Open();
    dlg->OnTimer();
    EXPECT_FALSE(dlg->Control<QPushButton>(D::IDC_APPLY)->isEnabled());
}

// Each row breaks the rule in its own way: 1 lies below 4, 16 is one past the top level, and 257
// cut to a byte would be 1, which would pass beside external 0. Both boxes are acted on, so the
// refusal is the bare text without a word about the server's own level.
TEST_F(NtpServerDialogTest, RefusedStrataSendNothing)
{
    const struct {
        const char* name;
        int external;        // index chosen, or -1
        const char* typed;   // typed into the internal combo
    } cases[] = {
        {"internal 1 below external 4", 4, "1"},
        {"internal typed beyond a byte", 0, "257"},
        {"internal 16", 0, "16"},
    };
    for (const auto& c : cases) {
        // A fresh server and copy for each row; sent_ needs no clearing, because no row may send
        // anything.
        Make(1, {1, 2, 0});
        auto dlg = Open();
        Choose(*dlg, D::IDC_EXTERNAL_STRATUM, c.external);
        Type(*dlg, D::IDC_INTERNAL_STRATUM, c.typed);
        MessageBoxRecorder boxes;
        boxes.Expect();
        // The handler is called directly, so the outcome does not hang on a timer tick having
        // enabled the button.
        dlg->OnBnClickedApply();
        ASSERT_EQ(boxes.Boxes().size(), 1u) << c.name;
        EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Invalid stratum levels")) << c.name;
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Invalid Entry"));
        EXPECT_TRUE(sent_.empty()) << c.name;
        if (std::string(c.typed) == "257") {
            EXPECT_NE(serverCopy_->Sequence2[kSrv2InternalStratum], 1) << "the typed 257 is never stored as 1";
        }
    }
}

TEST_F(NtpServerDialogTest, ValidChangeSendsThreeSequencesWithTheStrata)
{
    Make(1, {1, 3, 9});
    auto dlg = Open();
    Choose(*dlg, D::IDC_EXTERNAL_STRATUM, 4);
    Type(*dlg, D::IDC_INTERNAL_STRATUM, "9");
    // The list starts at level 0, so a level and its index are the same number.
    EXPECT_EQ(dlg->Control<QComboBox>(D::IDC_INTERNAL_STRATUM)->currentIndex(), 9) << "the typed item is selected";
    dlg->OnBnClickedApply();
    // Sequences 0, 1 and 2 all go out, though only the strata in sequence 2 were changed.
    ASSERT_EQ(Requests(3).size(), 3u);
    const ntptest::Bytes seq2 = SentSequence(2);
    ASSERT_GE(seq2.size(), 3u);
    EXPECT_EQ(seq2[1], 4);
    EXPECT_EQ(seq2[2], 9);
    const ntptest::Bytes seq0 = SentSequence(0);
    EXPECT_EQ(corva::be16(seq0, 0), 123) << "the port goes out big-endian";
}

TEST_F(NtpServerDialogTest, OscillatorKeepsExternalEqualToInternal)
{
    // Device id 3 is the oscillator, where the internal box sets the one level and the external
    // box is disabled.
    Make(3, {1, 3, 9});
    auto dlg = Open();
    EXPECT_FALSE(dlg->Control(D::IDC_EXTERNAL_STRATUM)->isEnabled());
    Type(*dlg, D::IDC_INTERNAL_STRATUM, "6");
    dlg->OnBnClickedApply();
    const ntptest::Bytes seq2 = SentSequence(2);
    ASSERT_GE(seq2.size(), 3u);
    // The external byte opened as 1 and was not touched by hand; it goes out as 6 because it
    // follows the internal level.
    EXPECT_EQ(seq2[1], 6);
    EXPECT_EQ(seq2[2], 6);

    // A level beyond 15: "Invalid stratum level", the choices back to 2 and 3.
    sent_.clear();
    Type(*dlg, D::IDC_INTERNAL_STRATUM, "20");
    MessageBoxRecorder boxes;
    boxes.Expect();
    dlg->OnBnClickedApply();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Invalid stratum level"));
    // The refusal resets the remembered pair as well as the box, so the 20 does not linger for the
    // next Apply.
    EXPECT_EQ(dlg->RememberedStrata().internal, 3u);
    EXPECT_EQ(dlg->Control<QComboBox>(D::IDC_INTERNAL_STRATUM)->currentText(), QStringLiteral("3"));
    EXPECT_TRUE(sent_.empty());
}

TEST_F(NtpServerDialogTest, PortsAreRefusedWholeNotCut)
{
    Make(1, {1, 3, 9});
    // The frequency box is disabled while the server neither broadcasts nor multicasts, so
    // broadcast is switched on for the fields that belong to it.
    server_->Sequence0[kSrv0Broadcast] = 1;
    serverCopy_->CopyConfiguration(*server_);
    const int ids[] = {D::IDC_SERVER_PORT, D::IDC_FREQUENCY, D::IDC_BROADCAST_PORT};
    for (int id : ids) {
        // A new dialog for each field keeps one bad value on screen at a time, which is why
        // exactly one box is expected.
        auto dlg = Open();
        dlg->Control<QLineEdit>(id)->setText(QStringLiteral("70000"));
        // The tick runs with the bad text in place, so a value cut on its way into the copy would
        // show in the last check.
        dlg->OnTimer();
        MessageBoxRecorder boxes;
        boxes.Expect();
        dlg->OnBnClickedApply();
        ASSERT_EQ(boxes.Boxes().size(), 1u) << id;
        EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Invalid Value. Must be in the range of 0-65535."));
        EXPECT_TRUE(sent_.empty()) << id;
        // 70000 - 65536 = 4464 is what the low 16 bits alone would hold; the offset checked is
        // that of the field under test.
        EXPECT_NE(corva::le16(serverCopy_->Sequence0, id == D::IDC_SERVER_PORT ? kSrv0ServerPort : id == D::IDC_FREQUENCY ? kSrv0BroadcastFrequency : kSrv0BroadcastPort), 70000 & 0xFFFF)
            << "never stored as 4464";
    }
}

// A port beyond 16 bits never reaches the copy, yet Apply is offered: Apply and "Apply and
// Close" each refuse it once with the range, the focus on the port, and send nothing.
TEST_F(NtpServerDialogTest, APortTypedBeyondSixteenBitsIsRefusedAtApplyAndOk)
{
    Make(1, {1, 3, 9});
    auto dlg = Open();
    uitest::UserDriver user(*dlg);
    user.TypeInto(D::IDC_SERVER_PORT, QStringLiteral("70000"));
    // Moves the focus off the port, so that finding it there after the refusal shows the refusal
    // put it back.
    user.Tab();
    for (int button : {int{D::IDC_APPLY}, int{uikit::IDC_OK}}) {
        SCOPED_TRACE(button);
        // Waits two timer periods so that the dialog's own timer, not a direct call, enables the
        // buttons.
        uitest::Settle(2 * D::kTimerMs);
        ASSERT_TRUE(dlg->Control(button)->isEnabled()) << "offered, for the refusal to tell";
        MessageBoxRecorder boxes;
        boxes.Expect();
        user.Click(button);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Invalid Value. Must be in the range of 0-65535."));
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Invalid Entry"));
        EXPECT_TRUE(dlg->Control(D::IDC_SERVER_PORT)->hasFocus());
        EXPECT_TRUE(sent_.empty());
        // Holds for the closing button too: a refused value keeps the dialog open.
        EXPECT_TRUE(user.IsOpen());
    }
    EXPECT_EQ(corva::le16(serverCopy_->Sequence0, kSrv0ServerPort), 123) << "never cut to 4464";
}

// A level of 0 shows as 1 (the slider's least): moved to 1 by the person, 1 goes out.
TEST_F(NtpServerDialogTest, LevelOneChosenOverAHeldZeroIsSent)
{
    Make(1, {1, 3, 9});
    // Written to the server after Make, hence the second CopyConfiguration below.
    server_->Sequence0[kSrv0Brightness] = 0;
    serverCopy_->CopyConfiguration(*server_);
    auto dlg = Open();
    uitest::UserDriver user(*dlg);
    user.Click(D::IDC_BRIGHTNESS);
    // Home ends on the least position, which is where the slider opened. The shown value therefore
    // gives no difference to go by, and the person's act has to be what makes 1 replace the held
    // 0.
    user.Key(Qt::Key_Home);
    uitest::Settle(2 * D::kTimerMs);
    ASSERT_TRUE(dlg->Control(D::IDC_APPLY)->isEnabled());
    user.Click(D::IDC_APPLY);
    const ntptest::Bytes seq0 = SentSequence(0);
    // Strictly greater, since the brightness offset itself is indexed next.
    ASSERT_GT(seq0.size(), size_t{kSrv0Brightness});
    EXPECT_EQ(seq0[kSrv0Brightness], 1);
}

TEST_F(NtpServerDialogTest, CancelledPasswordPromptSendsNothing)
{
    Make(1, {1, 3, 9});
    server_->DeviceFlags = DEVICE_FLAG_PASSWORD_REQUIRED;
    serverCopy_->CopyConfiguration(*server_);
    // An empty password on a server that requires one makes Apply ask for it.
    auto dlg = Open("");
    Choose(*dlg, D::IDC_EXTERNAL_STRATUM, 2);
    ModalScript script;
    // Queued before the handler runs, because the prompt is modal and the call does not return
    // until it is closed.
    script.Then(ModalScript::Reject);
    dlg->OnBnClickedApply();
    EXPECT_TRUE(Requests(3).empty()) << "nothing written (the sequences are read again first)";
    script.Then(ModalScript::Reject);
    // Enabled by hand, as click() does nothing on a disabled button and no tick has run.
    dlg->Control<QPushButton>(uikit::IDC_OK)->setEnabled(true);
    dlg->Control<QPushButton>(uikit::IDC_OK)->click();
    EXPECT_NE(dlg->result(), QDialog::Accepted) << "the dialog stays open with its edits";
    EXPECT_TRUE(Requests(3).empty()) << "nothing written (the sequences are read again first)";
}

TEST_F(NtpServerDialogTest, MulticastAddressFromFirmwareOneThreeNine)
{
    Make(1, {1, 3, 9});
    server_->Sequence2[kSrv2Multicast] = 1;
    const uint8_t carried[] = {3, 2, 1, 239};  // 239.1.2.3, least significant byte first
    std::copy(std::begin(carried), std::end(carried), server_->Sequence2.begin() + kSrv2MulticastAddress);
    serverCopy_->CopyConfiguration(*server_);
    {
        auto dlg = Open();
        auto* address = dlg->Control<QLineEdit>(D::IDC_MULTICAST_ADDRESS);
        EXPECT_EQ(address->text(), QStringLiteral("239.1.2.3"));
        EXPECT_TRUE(address->isEnabled());
        EXPECT_TRUE(dlg->Control(D::IDC_FREQUENCY)->isEnabled()) << "multicast sends too";
        // Selected first so that the typed address replaces the old one instead of being added to
        // it.
        address->selectAll();
        QTest::keyClicks(address, QStringLiteral("239.1.2.4"));
        // Moves the text into the copy without Apply. The last part of the address, 4, lands at
        // the lowest offset and 239 three bytes on.
        dlg->CollectControls();
        EXPECT_EQ(serverCopy_->Sequence2[kSrv2MulticastAddress], 4);
        EXPECT_EQ(serverCopy_->Sequence2[kSrv2MulticastAddress + 3], 239);
    }
    // One step below the firmware that has multicast. The first dialog is gone by now, as it
    // refers to the copy that Make sets up again.
    Make(1, {1, 3, 8});
    auto dlg = Open();
    EXPECT_TRUE(dlg->Control(D::IDC_MULTICAST)->isHidden());
    EXPECT_TRUE(dlg->Control(D::IDC_MULTICAST_ADDRESS)->isHidden());
    EXPECT_FALSE(dlg->Control(D::IDC_FREQUENCY)->isEnabled());
}

TEST_F(NtpServerDialogTest, OldFirmwareHasNoStrata)
{
    // The held 9/1 would fail the strata check, so an Apply that goes through shows that this
    // firmware skips the check.
    Make(1, {1, 1, 9}, 9, 1);
    auto dlg = Open();
    EXPECT_FALSE(dlg->Control(D::IDC_EXTERNAL_STRATUM)->isEnabled());
    EXPECT_FALSE(dlg->Control(D::IDC_INTERNAL_STRATUM)->isEnabled());
    dlg->Control<QLineEdit>(D::IDC_SERVER_PORT)->setText(QStringLiteral("124"));
    dlg->OnBnClickedApply();
    // Sequence 2, which carries the strata, is not sent at all.
    ASSERT_EQ(Requests(3).size(), 2u) << "sequences 0 and 1";
    EXPECT_EQ(serverCopy_->Sequence2[kSrv2InternalStratum], 1) << "stored strata left alone";
}

TEST_F(NtpServerDialogTest, AdvancedValidityAndReferenceIdentifier)
{
    Make(1, {1, 3, 9});
    serverCopy_->Sequence1[kSrv1Dissemination] = 1;
    corva::setLe32(serverCopy_->Sequence1, kSrv1Validity, 7200);
    {
        // This dialog works on the copy alone; it has no server and sends nothing, so the results
        // are read from serverCopy_.
        A adv(nullptr, *serverCopy_);
        uitest::UserDriver user(adv);
        EXPECT_EQ(adv.Control<QLineEdit>(A::IDC_VALIDITY)->text(), QStringLiteral("2"));
        user.TypeInto(A::IDC_VALIDITY, QStringLiteral("3"));
        user.TypeInto(A::IDC_REFERENCE_ID, QStringLiteral("GPS"));
        user.Ok();
        EXPECT_EQ(adv.result(), QDialog::Accepted);
    }
    // Hours are stored as seconds: 3 * 3600 = 10800.
    EXPECT_EQ(corva::le32(serverCopy_->Sequence1, kSrv1Validity), 10800u);
    // The identifier is the four bytes from offset 9 to the end of the sequence, so the three
    // letters are padded with one space.
    EXPECT_EQ(std::string(serverCopy_->Sequence1.begin() + 9, serverCopy_->Sequence1.end()), "GPS ");

    // 90 seconds is no whole number of hours, so the box shows it as seconds behind an S.
    corva::setLe32(serverCopy_->Sequence1, kSrv1Validity, 90);
    A adv(nullptr, *serverCopy_);
    uitest::UserDriver user(adv);
    EXPECT_EQ(adv.Control<QLineEdit>(A::IDC_VALIDITY)->text(), QStringLiteral("S90"));
    EXPECT_EQ(adv.Control<QLineEdit>(A::IDC_REFERENCE_ID)->text(), QStringLiteral("GPS "));
    // Hours beyond 32 bits of seconds are refused, not wrapped.
    user.TypeInto(A::IDC_VALIDITY, QStringLiteral("1193047"));
    MessageBoxRecorder boxes;
    boxes.Expect();
    user.Ok();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // 1193046 * 3600 = 4294965600 still fits in 32 bits; one hour more is 4294969200, which would
    // wrap to 1904.
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Invalid Value. Must be in the range of 0-1193046."));
    EXPECT_EQ(corva::le32(serverCopy_->Sequence1, kSrv1Validity), 90u);
}

TEST_F(NtpServerDialogTest, AdvancedOnTheOscillatorHasNoDissemination)
{
    Make(3, {1, 3, 9});
    // Set in the copy on purpose: the model, not the stored flag, keeps these controls disabled.
    serverCopy_->Sequence1[kSrv1Dissemination] = 1;
    A adv(nullptr, *serverCopy_);
    adv.EnsureInit();
    EXPECT_FALSE(adv.Control(A::IDC_DISSEMINATION)->isEnabled());
    EXPECT_FALSE(adv.Control(A::IDC_VALIDITY)->isEnabled());
    EXPECT_FALSE(adv.Control(A::IDC_TELNET_PORT)->isEnabled());
    // The port follows the check box at once, without a timer tick.
    adv.Control<QCheckBox>(A::IDC_TELNET)->click();
    EXPECT_TRUE(adv.Control(A::IDC_TELNET_PORT)->isEnabled());
}

}  // namespace
