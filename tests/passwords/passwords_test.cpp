// Where a device password comes from (remembered, global, prompt) and the length rules:
// a password is never sent shortened.
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "corvalink/answercount.h"
#include "corvalink/ntpdevices.h"
#include "corvalink/replywaiters.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/shellhelpers.h"
#include "trawlmark/verification/verification.h"

namespace {

using namespace trawlmark;

using testcases::CaseName;

struct Interaction {
    std::vector<std::string> warnings;
    int prompts = 0;
    CNetAppliance* promptedFor = reinterpret_cast<CNetAppliance*>(1);
    size_t promptCapacity = 0;
    bool answer = true;  // false: the operator cancels
    std::string typed = "typed";
    bool remember = false;

    PasswordInteraction Io()
    {
        PasswordInteraction io;
        io.warn = [this](const std::string& text, const std::string& title) {
            EXPECT_EQ(title, "Global Password Warning");
            warnings.push_back(text);
        };
        io.prompt = [this](CNetAppliance* device, size_t capacity, std::string& out, bool& rememberOut) {
            ++prompts;
            promptedFor = device;
            promptCapacity = capacity;
            out = typed;
            rememberOut = remember;
            return answer;
        };
        return io;
    }
};

std::shared_ptr<CTzk1000NetAppliance> Device(bool needsPassword, const char* remembered = "")
{
    auto d = std::make_shared<CTzk1000NetAppliance>(2048);
    d->DeviceFlags = needsPassword ? DEVICE_FLAG_PASSWORD_REQUIRED : 0;
    EXPECT_EQ(d->SetPassword(remembered), CV_PASSWORD_OK);
    return d;
}

GlobalPassword Global(bool enabled, const std::string& text)
{
    GlobalPassword g;
    g.SetEnabled(enabled);
    EXPECT_TRUE(g.SetText(text));
    return g;
}

struct PrecedenceCase {
    const char* name;
    bool device;          // a device is given
    bool needsPassword;
    const char* remembered;
    bool globalEnabled;
    const char* global;
    bool answer;          // the prompt's outcome, if it runs
    bool rememberTicked;
    // expected
    bool result;
    const char* sent;
    int prompts;
    int warnings;
    const char* rememberedAfter;
};

void PrintTo(const PrecedenceCase& c, std::ostream* os)
{
    *os << c.name;
}

const PrecedenceCase kPrecedence[] = {
    {"no password needed", true, false, "", true, "glob", true, false, true, "", 0, 0, ""},
    {"remembered beats global", true, true, "mine", true, "glob", true, false, true, "mine", 0, 0, "mine"},
    {"global beats prompt", true, true, "", true, "glob", true, false, true, "glob", 0, 0, ""},
    {"global disabled prompts", true, true, "", false, "glob", true, false, true, "typed", 1, 0, ""},
    {"global empty warns then prompts", true, true, "", true, "", true, false, true, "typed", 1, 1, ""},
    {"global too long is not cut", true, true, "", true, "a-global-password-of-25-ch", true, false, true, "typed",
     1, 1, ""},
    {"prompt remembered", true, true, "", false, "", true, true, true, "typed", 1, 0, "typed"},
    {"prompt cancelled", true, true, "", false, "", false, false, false, "", 1, 0, ""},
    {"no device prompts without remembering", false, true, "", false, "", true, true, true, "typed", 1, 0, ""},
    {"no device uses the global password", false, true, "", true, "glob", true, false, true, "glob", 0, 0, ""},
};

class Precedence : public ::testing::TestWithParam<PrecedenceCase> {};

TEST_P(Precedence, BufferHoldsThePasswordToSend)
{
    const PrecedenceCase& c = GetParam();
    auto device = Device(c.needsPassword, c.remembered);
    GlobalPassword global = Global(c.globalEnabled, c.global);
    Interaction ui;
    ui.answer = c.answer;
    ui.remember = c.rememberTicked;
    char buffer[16];
    std::memset(buffer, 'X', sizeof buffer);
    const bool result = ResolveDevicePassword(c.device ? device.get() : nullptr, global, buffer, 12, ui.Io());
    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(buffer, c.sent);
    for (size_t i = std::strlen(c.sent); i < 12; ++i)
        EXPECT_EQ(buffer[i], 0) << "byte " << i << " of the field is zeroed";
    EXPECT_EQ(buffer[12], 'X') << "nothing written beyond the size";
    EXPECT_EQ(ui.prompts, c.prompts);
    EXPECT_EQ(static_cast<int>(ui.warnings.size()), c.warnings);
    if (ui.prompts) {
        EXPECT_EQ(ui.promptCapacity, 11u);
        EXPECT_EQ(ui.promptedFor, c.device ? device.get() : nullptr);
    }
    EXPECT_EQ(device->GetPassword(), c.rememberedAfter);
}

INSTANTIATE_TEST_SUITE_P(GetDevicePassword, Precedence, ::testing::ValuesIn(kPrecedence), CaseName<PrecedenceCase>);

TEST(GetDevicePassword, EmptyGlobalWarningText)
{
    auto device = Device(true);
    GlobalPassword global = Global(true, "");
    Interaction ui;
    char buffer[12];
    ASSERT_TRUE(ResolveDevicePassword(device.get(), global, buffer, sizeof buffer, ui.Io()));
    ASSERT_EQ(ui.warnings.size(), 1u);
    EXPECT_EQ(ui.warnings[0], "Warning: Global Password is enabled, but not set.");
}

TEST(GetDevicePassword, NewerPlatformNeverPrompts)
{
    auto newer = std::make_shared<CTarnholmNetAppliance>(2072);
    newer->DeviceFlags = DEVICE_FLAG_PASSWORD_REQUIRED;
    Interaction ui;
    char buffer[12];
    GlobalPassword none = Global(false, "");
    EXPECT_TRUE(ResolveDevicePassword(newer.get(), none, buffer, sizeof buffer, ui.Io()));
    EXPECT_EQ(ui.prompts, 0);
    EXPECT_STREQ(buffer, "");
}

TEST(GetDevicePassword, NullBufferOrNoRoom)
{
    auto device = Device(true, "mine");
    Interaction ui;
    char buffer[4] = {'a', 'b', 'c', 'd'};
    GlobalPassword none = Global(false, "");
    EXPECT_FALSE(ResolveDevicePassword(device.get(), none, nullptr, 12, ui.Io()));
    EXPECT_FALSE(ResolveDevicePassword(device.get(), none, buffer, 0, ui.Io()));
    EXPECT_EQ(buffer[0], 'a') << "size 0 writes nothing";
    EXPECT_EQ(ui.prompts, 0);
}

TEST(GetDevicePassword, SmallFieldNeverGetsAShortenedPassword)
{
    // A caller with a 5-byte field: the remembered "mine1" (5 characters) does not fit.
    auto device = Device(true, "mine1");
    Interaction ui;
    ui.typed = "abcd";
    char buffer[5];
    GlobalPassword global = Global(true, "global");
    GlobalPassword none = Global(false, "");
    ASSERT_TRUE(ResolveDevicePassword(device.get(), global, buffer, sizeof buffer, ui.Io()));
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(ui.promptCapacity, 4u);
    EXPECT_EQ(ui.warnings.size(), 1u) << "the global password does not fit either";
    // A prompt that answered more than it may is refused, not cut.
    ui.typed = "abcde";
    EXPECT_FALSE(ResolveDevicePassword(device.get(), none, buffer, sizeof buffer, ui.Io()));
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(5, '\0'));
}

// A device that refused the global password is asked instead, until the person gives
// the global password another text; other devices keep getting it, and the global
// password itself stays as it is.
struct RefusedGlobalCase {
    const char* name;
    bool sameDevice;        // the next write goes to the device that refused
    const char* textAfter;  // the global password's text set after the refusal (null: none)
    bool prompted;
};

void PrintTo(const RefusedGlobalCase& c, std::ostream* os)
{
    *os << c.name;
}

const RefusedGlobalCase kRefusedGlobal[] = {
    {"the refusing device is asked", true, nullptr, true},
    {"another device still gets it", false, nullptr, false},
    {"the same text set again still asks", true, "glob", true},
    {"another text is tried again", true, "other", false},
};

class RefusedGlobal : public ::testing::TestWithParam<RefusedGlobalCase> {};

TEST_P(RefusedGlobal, NextWriteAsksOnlyWhereItWasRefused)
{
    const RefusedGlobalCase& c = GetParam();
    GlobalPassword global = Global(true, "glob");
    auto refusing = Device(true);
    refusing->ShortId = 0x0A0B0C01;
    auto other = Device(true);
    other->ShortId = 0x0A0B0C02;
    // The write that went out with the global password and was refused.
    {
        Interaction sent;
        char field[12];
        ASSERT_TRUE(ResolveDevicePassword(refusing.get(), global, field, sizeof field, sent.Io()));
        ASSERT_STREQ(field, "glob");
    }
    EXPECT_TRUE(global.MarkRefused(refusing->ShortId));
    if (c.textAfter) {
        ASSERT_TRUE(global.SetText(c.textAfter));
    }
    Interaction ui;
    char buffer[12];
    ASSERT_TRUE(ResolveDevicePassword(c.sameDevice ? refusing.get() : other.get(), global, buffer, sizeof buffer,
                                      ui.Io()));
    EXPECT_EQ(ui.prompts, c.prompted ? 1 : 0);
    EXPECT_STREQ(buffer, c.prompted ? "typed" : (c.textAfter ? c.textAfter : "glob"));
    EXPECT_TRUE(global.Enabled()) << "the global password was switched off";
    EXPECT_TRUE(ui.warnings.empty());
}

INSTANTIATE_TEST_SUITE_P(GetDevicePassword, RefusedGlobal, ::testing::ValuesIn(kRefusedGlobal),
                         CaseName<RefusedGlobalCase>);

// A refusal counts against the global password only when the password the device judged
// was the global one: not a remembered one, not one typed at the prompt, not a mistyped
// old password of Set Password (which the change hands over as it was typed).
struct RefusalCase {
    const char* name;
    const char* remembered;  // the device's remembered password ("" none)
    bool globalRefusedBefore;  // so the prompt runs (it typed "typed")
    const char* oldPassword;   // a password change with this old password went last (null: none)
    bool countsAgainstGlobal;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

const RefusalCase kRefusals[] = {
    {"the global password was sent", "", false, nullptr, true},
    {"a remembered password was sent", "mine", false, nullptr, false},
    {"a typed password was sent", "", true, nullptr, false},
    {"a mistyped old password was sent", "", false, "wrong", false},
    {"the old password typed was the global one", "", false, "glob", true},
};

class RefusalOfWhichPassword : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalOfWhichPassword, MarksTheGlobalPasswordOnlyWhenItWasRefused)
{
    const RefusalCase& c = GetParam();
    GlobalPassword global = Global(true, "glob");
    auto device = Device(true, c.remembered);
    device->ShortId = 0x0A0B0C03;
    if (c.globalRefusedBefore) {
        global.NoteSent(device->ShortId, "glob");
        ASSERT_TRUE(global.MarkRefused(device->ShortId));
    }
    Interaction ui;
    char field[12];
    ASSERT_TRUE(ResolveDevicePassword(device.get(), global, field, sizeof field, ui.Io()));
    if (c.oldPassword)
        global.NoteSent(device->ShortId, c.oldPassword);  // what the password change sends
    const bool wasRefusedBefore = global.RefusedBy(device->ShortId);
    EXPECT_EQ(global.MarkRefused(device->ShortId), c.countsAgainstGlobal);
    EXPECT_EQ(global.RefusedBy(device->ShortId), c.countsAgainstGlobal || wasRefusedBefore);
    if (c.globalRefusedBefore || c.countsAgainstGlobal)
        return;
    // The global password is still offered to the device once the other password is gone.
    ASSERT_EQ(device->SetPassword(""), CV_PASSWORD_OK);
    Interaction next;
    ASSERT_TRUE(ResolveDevicePassword(device.get(), global, field, sizeof field, next.Io()));
    EXPECT_STREQ(field, "glob");
    EXPECT_EQ(next.prompts, 0);
}

INSTANTIATE_TEST_SUITE_P(GlobalPassword, RefusalOfWhichPassword, ::testing::ValuesIn(kRefusals),
                         CaseName<RefusalCase>);

TEST(GlobalPassword, LongerThan31IsRefused)
{
    GlobalPassword g;
    EXPECT_TRUE(g.SetText(std::string(31, 'g')));
    EXPECT_FALSE(g.SetText(std::string(32, 'h')));
    EXPECT_EQ(g.Text(), std::string(31, 'g'));
    EXPECT_FALSE(g.TakeOver(true, false, std::string(32, 'h'), nullptr));
    EXPECT_FALSE(g.Enabled());
}

TEST(ChangeDevicePassword, RefusesOverlongPasswords)
{
    auto device = Device(true);
    EXPECT_FALSE(ChangeDevicePassword(device, std::string(12, 'o'), "new"));
    EXPECT_FALSE(ChangeDevicePassword(device, "old", std::string(12, 'n')));
    EXPECT_FALSE(ChangeDevicePassword(nullptr, "old", "new"));
}

// The end of a write, decided by the device's answers, which come in the order of its
// requests. Here the test plays the device: each fence makes it send what it owes by then.
// A fence is noted on the queue of the reply it asks for, as a request is where it goes out.
constexpr auto kNoWait = std::chrono::milliseconds(1);

// A write taken, whose first fence was answered only after the second went out, and the
// fence behind that answer only after the next went out; then a refused write: the last
// fence's announcement, late, arrives after the next write's first fence went out, ahead of
// its refusal. It is not that fence's answer, and the refusal is waited for.
TEST(RefusalWatch, ALateAnswerToAnEarlierFenceIsNotTheNextFencesAnswer)
{
    CTzk1000NetAppliance device(2048);
    ReplyWaiterQueue& announcements = device.ReplyWaiters[CV_REPLY_ANNOUNCEMENT];
    int fences = 0;
    const auto fence = [&] {
        announcements.NoteRequest();
        switch (++fences) {
        case 2:  // the first write's first fence, answered late
        case 3:  // the first write's second fence, answered later still
        case 4:  // the fence behind that answer's first copy, answered late
        case 5:  // its second copy, answered later still
            SignalReplyWaiters(announcements);
            break;
        case 6:  // the refused write's refusal, then its first fence's answer
            SignalReplyWaiters(device.AckWaiters[kAckPasswordRefused]);
            SignalReplyWaiters(announcements);
            break;
        default:
            break;
        }
        return 0;
    };
    RefusalWatch taken;
    ASSERT_TRUE(taken.Arm(device, "test"));
    EXPECT_EQ(taken.AwaitAnswer(device, CV_REPLY_ANNOUNCEMENT, fence, "test", 3, kNoWait), WriteAnswer::Taken);
    ASSERT_EQ(fences, 4);
    RefusalWatch refused;
    ASSERT_TRUE(refused.Arm(device, "test"));
    EXPECT_EQ(refused.AwaitAnswer(device, CV_REPLY_ANNOUNCEMENT, fence, "test", 3, kNoWait), WriteAnswer::Refused);
}

// Answers lost to requests noted before hold no later wait for good: fences re-sent up to
// their number of tries end it, and so the next one.
TEST(RefusalWatch, LostAnswersToEarlierRequestsHoldNoWaitForGood)
{
    CTzk1000NetAppliance device(2048);
    ReplyWaiterQueue& announcements = device.ReplyWaiters[CV_REPLY_ANNOUNCEMENT];
    for (int i = 0; i < 3 * RefusalWatch::kFenceTries; ++i)
        announcements.NoteRequest();  // never answered
    int fences = 0;
    const auto fence = [&] {
        ++fences;
        announcements.NoteRequest();
        SignalReplyWaiters(announcements);
        return 0;
    };
    for (int write = 0; write < 3; ++write) {
        RefusalWatch watch;
        ASSERT_TRUE(watch.Arm(device, "test"));
        EXPECT_EQ(watch.AwaitAnswer(device, CV_REPLY_ANNOUNCEMENT, fence, "test", RefusalWatch::kFenceTries, kNoWait),
                  WriteAnswer::Taken)
            << "write " << write;
    }
    EXPECT_LE(fences, 3 * (RefusalWatch::kFenceTries + RefusalWatch::kOvertakenTries));
}

// The device's side of the requests below, as they go out and as they are answered.
void SendWrite(CNetAppliance& device)
{
    CV_NoteRequestOn(device, false, CMD_SET_CONFIG_SECTION, 1);
}
void SendDiscovery(CNetAppliance& device)
{
    CV_NoteRequestOn(device, false, CMD_DISCOVER, 1);
}
void Announce(CNetAppliance& device)
{
    SignalReplyWaiters(device.ReplyWaiters, CV_REPLY_ANNOUNCEMENT);
}
// A fence (a discovery) whose first copy the device answers behind its refusal of the
// write before it, then with `rest` of its answer; later copies go unanswered.
std::function<int()> FenceAfterRefusal(CNetAppliance& device, int& fences, std::function<void()> rest = {})
{
    return [&device, &fences, rest] {
        SendDiscovery(device);
        if (++fences == 1) {
            device.SignalAcknowledgement(kAckPasswordRefused);
            Announce(device);
            if (rest)
                rest();
        }
        return 0;
    };
}

// A late acknowledgement of an earlier write, taken, comes once the next write's watch is
// armed: it is not that write's answer. The refusal, which comes only with the fence's
// answer behind it, is.
TEST(RefusalWatch, ALateAcknowledgementOfAnEarlierWriteIsNotTheAnswer)
{
    CTzk1000NetAppliance device(2048);
    SendWrite(device);  // the earlier write
    RefusalWatch watch;
    ASSERT_TRUE(watch.Arm(device, "test"));
    SendWrite(device);  // the watch's own
    device.SignalAcknowledgement(kAckWriteAccepted);  // the earlier write's, late
    int fences = 0;
    const auto fence = FenceAfterRefusal(device, fences);
    EXPECT_EQ(watch.AwaitAnswer(device, CV_REPLY_ANNOUNCEMENT, fence, "test", 3, kNoWait), WriteAnswer::Refused);
    EXPECT_EQ(fences, 1);
}

// A taken write whose acknowledgement was lost ends on the fence, whose answer settles
// it: the next write's own acknowledgement answers that write without a fence.
TEST(RefusalWatch, ALostAcknowledgementHoldsNoLaterWait)
{
    CTzk1000NetAppliance device(2048);
    int fences = 0;
    const auto fence = [&] {
        ++fences;
        SendDiscovery(device);
        Announce(device);
        return 0;
    };
    RefusalWatch first;
    ASSERT_TRUE(first.Arm(device, "test"));
    SendWrite(device);  // taken, its acknowledgement lost
    EXPECT_EQ(first.AwaitAnswer(device, CV_REPLY_ANNOUNCEMENT, fence, "test", 3, kNoWait), WriteAnswer::Taken);
    ASSERT_EQ(fences, 2) << "the fence, and one behind its answer";

    RefusalWatch next;
    ASSERT_TRUE(next.Arm(device, "test"));
    SendWrite(device);
    device.SignalAcknowledgement(kAckWriteAccepted);
    EXPECT_EQ(next.AwaitAnswer(device, CV_REPLY_ANNOUNCEMENT, fence, "test", 3, kNoWait), WriteAnswer::Taken);
    EXPECT_EQ(fences, 2) << "answered by its own acknowledgement";
}

// A device, or a path, that does not keep its answers in order: the refusal of the write
// comes after the answer to the fence behind it, before the answer to the next one. It is
// the write's answer: refused, not taken.
TEST(RefusalWatch, ARefusalOvertakenByTheFencesAnswerIsTheAnswer)
{
    CTzk1000NetAppliance device(2048);
    RefusalWatch watch;
    ASSERT_TRUE(watch.Arm(device, "test"));
    SendWrite(device);  // refused; the refusal overtaken on the way
    int fences = 0;
    const auto fence = [&] {
        SendDiscovery(device);
        if (++fences == 2)
            device.SignalAcknowledgement(kAckPasswordRefused);
        Announce(device);
        return 0;
    };
    EXPECT_EQ(watch.AwaitAnswer(device, CV_REPLY_ANNOUNCEMENT, fence, "test", 3, kNoWait), WriteAnswer::Refused);
    EXPECT_EQ(fences, 2) << "one fence behind the first one's answer";
}

// A schedule's upload under one watch: the events are staged without a word, the close
// is acknowledged. The first event's wait ends on the status request behind it; the
// close's wait ends on its own acknowledgement, no status request behind it. A refusal
// of an event, the one answer an event can bring, ends the upload, and the next watch
// counts the next write's acknowledgement as its own. The fixture: the device, a status
// request as the fence, and the watch armed before the first event is staged.
class ScheduleUpload : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(watch.Arm(device, "test")); }

    void Stage(uint16_t command = CMD_SET_EVENT_BLOCK) { CV_NoteRequestOn(device, false, command, 1); }
    WriteAnswer Await(const RefusalWatch& w)
    {
        return w.AwaitAnswer(device, CMD_GET_EVENT_SCHEDULE, fence, "test", 3, kNoWait);
    }

    CTzk1000NetAppliance device{2048};
    int fences = 0;
    std::function<int()> fence = [this] {
        ++fences;
        CV_NoteRequestOn(device, false, CMD_GET_EVENT_SCHEDULE, 1);
        SignalReplyWaiters(device.ReplyWaiters, CMD_GET_EVENT_SCHEDULE);
        return 0;
    };
    RefusalWatch watch;
};

TEST_F(ScheduleUpload, TheCloseIsAnsweredByItsOwnAcknowledgement)
{
    Stage();
    EXPECT_EQ(Await(watch), WriteAnswer::Taken);
    ASSERT_EQ(fences, 2) << "the status request, and one behind its answer";
    Stage();
    Stage();
    Stage(CMD_CLOSE_EVENT_BLOCKS);
    device.SignalAcknowledgement(kAckWriteAccepted);
    EXPECT_EQ(Await(watch), WriteAnswer::Taken);
    EXPECT_EQ(fences, 2) << "answered by its own acknowledgement";
}

TEST_F(ScheduleUpload, ARefusedEventEndsItAndHoldsNoLaterWait)
{
    Stage();
    device.SignalAcknowledgement(kAckPasswordRefused);
    EXPECT_EQ(Await(watch), WriteAnswer::Refused);
    EXPECT_EQ(fences, 0);

    RefusalWatch next;
    ASSERT_TRUE(next.Arm(device, "test"));
    Stage(CMD_COMMIT_EVENT_SCHEDULE);
    device.SignalAcknowledgement(kAckWriteAccepted);
    EXPECT_EQ(Await(next), WriteAnswer::Taken);
    EXPECT_EQ(fences, 0) << "answered by its own acknowledgement";
}

// A write answered with its record: a late copy of that record, from a discovery sent
// before the write, is not its answer; once nothing is owed from before, the next write's
// record is.
TEST(RefusalWatch, ALateRecordOfAnEarlierDiscoveryIsNotTheWritesAnswer)
{
    CTzk1000NetAppliance device(2048);
    constexpr uint16_t kSection = CTzk1000NetAppliance::kKeySection0 + 2;
    SendDiscovery(device);  // its answer still on its way
    RefusalWatch watch;
    ASSERT_TRUE(watch.Arm(device, "test"));
    ASSERT_TRUE(watch.AwaitReplyOn(device, kSection, "test"));
    SendWrite(device);
    Announce(device);  // the discovery's answer, late, with a burst that carries the section
    SignalReplyWaiters(device.ReplyWaiters, kSection);
    EXPECT_FALSE(watch.Answered());
    int fences = 0;
    const auto fence = FenceAfterRefusal(device, fences, [&] {
        SignalReplyWaiters(device.ReplyWaiters, kSection);  // its burst
    });
    EXPECT_EQ(watch.AwaitAnswer(device, CV_REPLY_ANNOUNCEMENT, fence, "test", 3, kNoWait), WriteAnswer::Refused);

    // Nothing owed any more: the write's own record answers the next write.
    RefusalWatch next;
    ASSERT_TRUE(next.Arm(device, "test"));
    ASSERT_TRUE(next.AwaitReplyOn(device, kSection, "test"));
    SendWrite(device);
    SignalReplyWaiters(device.ReplyWaiters, kSection);
    EXPECT_TRUE(next.Answered());
    EXPECT_EQ(next.AwaitAnswer(device, CV_REPLY_ANNOUNCEMENT, fence, "test", 3, kNoWait), WriteAnswer::Taken);
    EXPECT_EQ(fences, 1);
}

}  // namespace
