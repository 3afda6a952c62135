// "Set Password" on simulated first-platform master clocks found by a real discovery in
// the private test network: the dialogs are driven by control id, the message boxes are
// scripted, the verification list runs its pass on a fake clock (one second per tick)
// while the replies travel for real.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QLineEdit>

#include "corvalink/builders.h"
#include "corvalink/devicelist.h"
#include "corvalink/interfaces.h"
#include "corvalink/reception.h"
#include "case_name.h"
#include "devsim_client.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "log_capture.h"
#include "trawlmark/passwords/passwdchange.h"
#include "trawlmark/passwords/passwdnew.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/verification/verification.h"
#include "trawlmark/verification/verificationbox.h"
#include "uikit_script.h"

namespace {

using namespace trawlmark;
using std::chrono::milliseconds;

struct SimClock {
    const char* key;
    const char* ip;
    const char* mac;
    const char* name;
    const char* password;  // "" none
};

const SimClock kRightOld{"right", "192.0.2.30", "02:51:c0:00:02:1e", "pw-clock", "oldpw1"};
const SimClock kWrongOld{"wrong", "192.0.2.31", "02:51:c0:00:02:1f", "pw-clock2", "right1"};
const SimClock kOpen{"open", "192.0.2.32", "02:51:c0:00:02:20", "open-clock", ""};
const SimClock kQuiet{"quiet", "192.0.2.33", "02:51:c0:00:02:21", "quiet-clock", ""};
const SimClock kDropsNew{"dropsnew", "192.0.2.34", "02:51:c0:00:02:22", "drop-clock", ""};
const SimClock kDropsChange{"dropschange", "192.0.2.35", "02:51:c0:00:02:23", "drop-clock2", "keep01"};
const SimClock kTakesLate{"takeslate", "192.0.2.36", "02:51:c0:00:02:24", "late-clock", ""};
const SimClock* const kClocks[] = {&kRightOld, &kWrongOld, &kOpen, &kQuiet, &kDropsNew, &kDropsChange, &kTakesLate};

void Type(QDialog& d, int id, const char* text)
{
    auto* e = uikit::FindControl<QLineEdit>(&d, id);
    ASSERT_NE(e, nullptr) << id;
    e->clear();
    e->insert(QString::fromLatin1(text));
    emit e->textEdited(e->text());
}

// The counts of writes the simulated device stored and refused.
struct WriteCounts {
    int stored = -1;
    int refused = -1;
};

class PasswordsOnNetwork : public e2e::ShellOnNetwork {
protected:
    static void SetUpTestSuite()
    {
        // Once for the binary: the simulator keeps its devices from one suite to the next.
        static bool added = false;
        if (!e2e::InNetwork() || added)
            return;
        added = true;
        testlog::Path();
        for (const SimClock* c : kClocks)
            Ok(std::string("add ip=") + c->ip + " mac=" + c->mac + " family=2048 device=1 name=" + c->name +
               (*c->password ? std::string(" password=") + c->password : std::string()));
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        // A real discovery finds the clocks; the replies are handled on a reply thread, as
        // in the program, so that a dialog waiting for a device's answer sees it come.
        StartAndDiscover(replyThread_, kClocks);
    }

    void TearDown() override
    {
        if (!e2e::InNetwork())
            return;
        StopVerification();
        e2e::StopWithReplyThread(replyThread_);
    }

    void AwaitReplies() override { std::this_thread::sleep_for(milliseconds(150)); }

    std::thread replyThread_;

    static WriteCounts Counts(const SimClock& c)
    {
        WriteCounts w;
        std::istringstream words(Ok(std::string("fault mac=") + c.mac));
        std::string word;
        while (words >> word) {
            if (word.rfind("stored=", 0) == 0)
                w.stored = std::stoi(word.substr(7));
            if (word.rfind("refused=", 0) == 0)
                w.refused = std::stoi(word.substr(8));
        }
        return w;
    }

    // A number the device's fault switches show ("held=", "ignored=", ...).
    static int FaultCount(const SimClock& c, const std::string& key)
    {
        std::istringstream words(Ok(std::string("fault mac=") + c.mac));
        std::string word;
        while (words >> word)
            if (word.rfind(key, 0) == 0)
                return std::stoi(word.substr(key.size()));
        return -1;
    }

    // The password request the device received last: its 24-byte payload.
    static std::string LastPasswordPayload(const SimClock& c)
    {
        const std::string r = Ok(std::string("received mac=") + c.mac);
        std::string last;
        std::istringstream entries(r);  // "ok <n>", then one word per request
        std::string line;
        while (entries >> line) {
            const size_t at = line.find("hex=");
            if (at == std::string::npos)
                continue;
            std::string hex = line.substr(at + 4);
            hex = hex.substr(0, hex.find(','));
            // Standard header: the command, big-endian, at bytes 10-11.
            if (hex.size() >= 2 * 44 && hex.substr(20, 4) == "0004")
                last = hex.substr(2 * 44);
        }
        return last;
    }

    static std::string Field(const char* text)
    {
        std::string hex;
        char two[3];
        for (size_t i = 0; i < CV_PASSWORD_FIELD_SIZE; ++i) {
            const unsigned char ch = i < std::strlen(text) ? static_cast<unsigned char>(text[i]) : 0;
            std::snprintf(two, sizeof two, "%02x", ch);
            hex += two;
        }
        return hex;
    }
};

std::string Lower(std::string s)
{
    for (char& ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

TEST_F(PasswordsOnNetwork, ChangeWithTheRightOldPasswordVerifiesSilently)
{
    auto device = Find(kRightOld);
    ASSERT_TRUE(device && device->RequiresPassword());
    const WriteCounts before = Counts(kRightOld);
    uitest::MessageBoxRecorder boxes;  // none expected
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CPasswdChange*>(&d), nullptr);
        Type(d, CPasswdChange::IDC_OLD_PASSWORD, "oldpw1");
        Type(d, CPasswdChange::IDC_NEW_PASSWORD, "newpw1");
        Type(d, CPasswdChange::IDC_CONFIRM_PASSWORD, "newpw1");
        return uitest::ModalScript::Accept(d);
    });
    ASSERT_EQ(RunFirstPlatformSetPassword(nullptr, device), uikit::IDOK);
    EXPECT_TRUE(CheckForValidation(device.get())) << "the device is locked while its change is verified";
    RunVerification(15);
    EXPECT_EQ(list_->Count(), 0u) << "the announcement confirmed the change";
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Lower(LastPasswordPayload(kRightOld)), Field("oldpw1") + Field("newpw1"));

    const WriteCounts after = Counts(kRightOld);
    if (after.stored == before.stored)
        GTEST_SKIP() << "devsim does not act on request 4 (set password) yet: whether the device now takes "
                        "the new password cannot be checked";
    char field[CV_PASSWORD_FIELD_SIZE] = "newpw1";
    ASSERT_EQ(CV_SendDeviceAction(device.get(), field, 0), CV_SEND_OK);
    ASSERT_TRUE(WaitUntil([&] { return Counts(kRightOld).stored > after.stored; }, milliseconds(15000)))
        << "the new password is refused";
}

TEST_F(PasswordsOnNetwork, WrongOldPasswordGivesThePasswordError)
{
    auto device = Find(kWrongOld);
    ASSERT_TRUE(device && device->RequiresPassword());
    const WriteCounts before = Counts(kWrongOld);
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        Type(d, CPasswdChange::IDC_OLD_PASSWORD, "wrong1");
        Type(d, CPasswdChange::IDC_NEW_PASSWORD, "newpw2");
        Type(d, CPasswdChange::IDC_CONFIRM_PASSWORD, "newpw2");
        return uitest::ModalScript::Accept(d);
    });
    // The device refuses the old password: the dialog is not accepted (it stays, and the
    // person gives up).
    ASSERT_EQ(RunFirstPlatformSetPassword(nullptr, device), uikit::IDCANCEL);
    std::this_thread::sleep_for(milliseconds(500));
    if (Counts(kWrongOld).refused == before.refused) {
        list_->ClearAllValidations();
        GTEST_SKIP() << "devsim does not judge the old password of request 4 yet (no refusal with key 1)";
    }
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    RunVerification(15);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "Password Error");
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(),
              "Password authentication error on device pw-clock2\n\nNot carried out: Set Password.");
    EXPECT_EQ(list_->Count(), 0u);
}

TEST_F(PasswordsOnNetwork, NewPasswordOnADeviceWithoutOne)
{
    auto device = Find(kOpen);
    ASSERT_TRUE(device);
    ASSERT_FALSE(device->RequiresPassword());
    const WriteCounts before = Counts(kOpen);
    uitest::MessageBoxRecorder boxes;
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        EXPECT_NE(dynamic_cast<CPasswdNew*>(&d), nullptr);
        Type(d, CPasswdNew::IDC_NEW_PASSWORD, "fresh1");
        Type(d, CPasswdNew::IDC_CONFIRM_PASSWORD, "fresh1");
        return uitest::ModalScript::Accept(d);
    });
    ASSERT_EQ(RunFirstPlatformSetPassword(nullptr, device), uikit::IDOK);
    RunVerification(15);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Lower(LastPasswordPayload(kOpen)), Field("") + Field("fresh1"));
    if (Counts(kOpen).stored == before.stored)
        GTEST_SKIP() << "devsim does not act on request 4 (set password) yet";
}

TEST_F(PasswordsOnNetwork, NoAnnouncementAfterTheChangeGivesTheValidationWarning)
{
    auto device = Find(kQuiet);
    ASSERT_TRUE(device);
    Ok(std::string("silence mac=") + kQuiet.mac + " on");
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    uitest::ModalScript script;
    script.Then([](QDialog& d) {
        Type(d, CPasswdNew::IDC_NEW_PASSWORD, "quiet1");
        Type(d, CPasswdNew::IDC_CONFIRM_PASSWORD, "quiet1");
        return uitest::ModalScript::Accept(d);
    });
    ASSERT_EQ(RunFirstPlatformSetPassword(nullptr, device), uikit::IDOK);
    RunVerification(13);
    EXPECT_TRUE(boxes.Boxes().empty()) << "no warning before 3 + 10 seconds";
    RunVerification(3);
    Ok(std::string("silence mac=") + kQuiet.mac + " off");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "Validation Warning");
    EXPECT_EQ(boxes.Boxes()[0].text, "Failed to receive announcement after password change.");
    EXPECT_EQ(boxes.Boxes()[0].flags & (uikit::MB_ICONWARNING | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL),
              unsigned(uikit::MB_ICONWARNING | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL));
    EXPECT_EQ(list_->Count(), 0u);
}

// A Discover just before "Set Password", whose answer the device holds back until the
// change reaches it: the answer arrives after the change is queued, as a late or
// duplicated answer can on a real network. It confirms nothing: only an announcement
// answering a request sent after the change does, and one that shows the new password's
// state. A device that drops the change (keeps its password, answers nothing to it) is
// named with the warning: one without a password that goes on announcing it has none, and
// one that is silent after the change. One that takes the change is confirmed without a box.
enum class Drop { No, Answering, ThenSilent };

struct LateAnswerCase {
    const char* name;
    const SimClock* clock;
    Drop drop;
    const char* oldPassword;  // typed into the change dialog; null: the new-password dialog
    const char* newPassword;
};

void PrintTo(const LateAnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

const LateAnswerCase kLateAnswerCases[] = {
    {"NewPasswordDropped", &kDropsNew, Drop::Answering, nullptr, "drop01"},
    {"ChangedPasswordDroppedThenSilent", &kDropsChange, Drop::ThenSilent, "keep01", "drop02"},
    {"NewPasswordTaken", &kTakesLate, Drop::No, nullptr, "late01"},
};

class LateAnswer : public PasswordsOnNetwork, public ::testing::WithParamInterface<LateAnswerCase> {};

TEST_P(LateAnswer, OnlyTheDevicesAnswerToTheChangeConfirmsIt)
{
    const LateAnswerCase& c = GetParam();
    auto device = Find(*c.clock);
    ASSERT_TRUE(device);
    const WriteCounts before = Counts(*c.clock);
    const std::string fault = std::string("fault mac=") + c.clock->mac;
    // Off again however the test ends: the next test discovers this device too.
    struct FaultsOff {
        std::string mac;
        ~FaultsOff()
        {
            Ok("silence mac=" + mac + " code=1 off");
            Ok("fault mac=" + mac + " hold=off ignore=off lose-ack=off");
        }
    } off{c.clock->mac};
    const bool dropped = c.drop != Drop::No;
    Ok(fault + " hold=4" + (dropped ? " ignore=on lose-ack=1" : ""));

    ReplyWaiterQueue& announcements = device->ReplyWaiters[CV_REPLY_ANNOUNCEMENT];
    const uint64_t heardBefore = announcements.Replies();
    ASSERT_EQ(SendDiscoveryTo(*device), CV_SEND_OK);
    ASSERT_TRUE(WaitUntil([&] { return FaultCount(*c.clock, "held=") > 0; }, milliseconds(15000)))
        << "the device holds its answer to the discovery";
    if (c.drop == Drop::ThenSilent)
        Ok(std::string("silence mac=") + c.clock->mac + " code=1 on");

    uitest::MessageBoxRecorder boxes;
    if (dropped)
        boxes.Expect(uikit::IDOK);
    uitest::ModalScript script;
    script.Then([&c](QDialog& d) {
        if (c.oldPassword)
            Type(d, CPasswdChange::IDC_OLD_PASSWORD, c.oldPassword);
        Type(d, CPasswdNew::IDC_NEW_PASSWORD, c.newPassword);
        Type(d, CPasswdNew::IDC_CONFIRM_PASSWORD, c.newPassword);
        return uitest::ModalScript::Accept(d);
    });
    ASSERT_EQ(RunFirstPlatformSetPassword(nullptr, device), uikit::IDOK);
    EXPECT_EQ(Lower(LastPasswordPayload(*c.clock)),
              Field(c.oldPassword ? c.oldPassword : "") + Field(c.newPassword));
    ASSERT_TRUE(WaitUntil([&] { return announcements.Replies() > heardBefore; }, milliseconds(15000)))
        << "the held answer came after the change was queued";
    EXPECT_NE(Ok(fault).find(" hold=off"), std::string::npos) << "the change let the held answer go";

    RunVerification(16);
    EXPECT_EQ(list_->Count(), 0u);
    const WriteCounts after = Counts(*c.clock);
    if (dropped) {
        EXPECT_EQ(FaultCount(*c.clock, "ignored="), 1) << "the device dropped the change";
        EXPECT_EQ(after.stored, before.stored);
        ASSERT_EQ(boxes.Boxes().size(), 1u) << "the dropped change was taken as done";
        EXPECT_EQ(boxes.Boxes()[0].title, "Validation Warning");
        EXPECT_EQ(boxes.Boxes()[0].text, "Failed to receive announcement after password change.");
    } else {
        EXPECT_TRUE(boxes.Boxes().empty());
        EXPECT_EQ(after.stored, before.stored + 1);
        std::lock_guard lock(device->Mutex);
        EXPECT_TRUE(device->RequiresPassword()) << "the device announces its new password";
    }
}

INSTANTIATE_TEST_SUITE_P(Passwords, LateAnswer, ::testing::ValuesIn(kLateAnswerCases),
                         testcases::CaseName<LateAnswerCase>);

}  // namespace
