// The verification list and its pass, driven second by second with a fake steady clock;
// replies are simulated by storing into the live object and waking its reply waiters,
// as the reply thread does.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "corvalink/answercount.h"
#include "corvalink/commands.h"
#include "corvalink/devicelist.h"
#include "corvalink/ntpdevices.h"
#include "corvalink/replywaiters.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "log_capture.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/verification/verification.h"

namespace {

using namespace trawlmark;

using testcases::CaseName;
using Clock = std::chrono::steady_clock;

struct Box {
    std::string text;
    std::string title;
    int64_t at;
    bool listFree;  // another thread could lock the list while the box was up
    size_t requestsBefore;  // announcement requests sent before the box
};

struct Request {
    int64_t at;
    CV_Transport transport;
};

std::shared_ptr<CTzk1000NetAppliance> MakeMaster(uint8_t last, const char* name = "clock-1")
{
    auto d = std::make_shared<CTzk1000NetAppliance>(2048);
    d->MacAddress = {0x02, 0x51, 0x0A, 0x0B, 0x0C, last};
    d->ShortId = CNetAppliance::ShortIdOf(d->MacAddress.data());
    d->DeviceName = name;
    d->Transport = TRANSPORT_KIND_SAME_SUBNET;
    d->DeviceId = 1;
    return d;
}

// Stores into the live object and wakes the waiters of `replyId`, as a reply would.
template <class Change>
void Arrive(CNetAppliance& live, uint16_t replyId, Change change)
{
    {
        std::lock_guard lock(live.Mutex);
        change();
    }
    SignalReplyWaiters(live.ReplyWaiters[replyId]);
}

class VerificationTest : public ::testing::Test {
protected:
    VerificationTest()
        : list_([this](const std::string& text, const std::string& title) { OnBox(text, title); },
                [this] { return base_ + std::chrono::seconds(now_); })
    {
        testlog::Path();
        list_.SetRequests(RecordedRequests());
    }

    // Requests that are only recorded, at the fake time.
    ValidationList::Requests RecordedRequests()
    {
        ValidationList::Requests r;
        r.discover = [this](CNetInterface*, CV_Transport t, const CNetAppliance*) {
            discovers_.push_back({now_, t});
            return 0;
        };
        r.authenticate = [this](const CNetAppliance*) {
            authenticates_.push_back(now_);
            return 0;
        };
        r.requestEventSchedule = [this](const CNetAppliance*) {
            ++scheduleRequests_;
            return 0;
        };
        return r;
    }

    void OnBox(const std::string& text, const std::string& title)
    {
        // A Discover clicked while the box is up clears the list from the GUI thread's
        // nested loop; here another thread tries, so that a lock still held would show.
        bool freed = false;
        std::thread([&] { freed = list_.ClearAllValidations(); }).join();
        boxes_.push_back({text, title, now_, freed, discovers_.size()});
    }

    // One tick per second from the current time up to and including `until`; `at`
    // runs before the pass of each second.
    void RunUntil(int64_t until, const std::function<void(int64_t)>& at = {})
    {
        for (; now_ <= until; ++now_) {
            if (at)
                at(now_);
            list_.OnTimer();
        }
    }

    // Clock base far from zero: a steady clock may be anywhere.
    Clock::time_point base_ = Clock::time_point() + std::chrono::hours(1000);
    int64_t now_ = 0;
    std::vector<Box> boxes_;
    std::vector<Request> discovers_;
    std::vector<int64_t> authenticates_;
    int scheduleRequests_ = 0;
    ValidationList list_;
};

// ---------------------------------------------------------------------------------
// The pass as a table: one entry (CFG_2 of a master clock, delay 5 s, interval 2 s,
// time-out 10 s: deadline at 15, so a time-out shows at 16) under different replies.

struct PassCase {
    const char* name;
    int64_t arriveAt;       // the record's reply arrives (-1: never)
    bool arrivesMatching;   // with the expected content
    int64_t matchAt;        // a later reply brings the expected content (-1: never)
    int64_t passwordErrorAt;  // the device refuses the password (-1: never)
    int64_t endsAt;         // the entry is gone after this second's pass
    const char* title;      // the box shown, "" for none
};

void PrintTo(const PassCase& c, std::ostream* os)
{
    *os << c.name;
}

const PassCase kPassCases[] = {
    {"matched", 6, true, -1, -1, 6, ""},
    {"arrived during the delay, compared after it", 2, true, -1, -1, 5, ""},
    {"differs first, matches later", 6, false, 9, -1, 9, ""},
    {"never arrives", -1, false, -1, -1, 16, "Validation Warning"},
    {"arrives after the deadline", 16, true, -1, -1, 16, "Validation Warning"},
    {"never matches", 6, false, -1, -1, 16, "Validation Warning"},
    {"arrives matching at the deadline", 15, true, -1, -1, 15, ""},
    {"password refused during the delay", -1, false, -1, 3, 3, "Password Error"},
    {"password refused after a mismatch", 6, false, -1, 8, 8, "Password Error"},
};

class PassTable : public VerificationTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PassTable, EndsAsTheRepliesSay)
{
    const PassCase& c = GetParam();
    auto live = MakeMaster(1);
    live->Cfg2.fill(0x11);
    ASSERT_EQ(live->SetPassword("secret"), CV_PASSWORD_OK);
    CTzk1000NetAppliance expected(2048);
    expected.CopyConfiguration(*live);
    expected.Cfg2.fill(0x22);
    int hookCalls = 0;
    list_.SetPasswordErrorHook([&](CNetAppliance& d) {
        EXPECT_EQ(&d, live.get());
        ++hookCalls;
    });

    ASSERT_TRUE(list_.AddValidation(&expected, live, VALIDATE_CFG_2, 5, 2, 10, "Device clock-1 failed CFG_2."));
    int64_t endedAt = -1;
    RunUntil(20, [&](int64_t t) {
        if (t == c.arriveAt)
            Arrive(*live, 258, [&] { live->Cfg2.fill(c.arrivesMatching ? 0x22 : 0x33); });
        if (t == c.matchAt)
            Arrive(*live, 258, [&] { live->Cfg2.fill(0x22); });
        if (t == c.passwordErrorAt)
            SignalReplyWaiters(live->AckWaiters[1]);
        if (endedAt < 0 && t > 0 && list_.Count() == 0)
            endedAt = t - 1;
    });
    if (endedAt < 0 && list_.Count() == 0)
        endedAt = 20;
    EXPECT_EQ(endedAt, c.endsAt);
    if (std::string(c.title).empty()) {
        EXPECT_TRUE(boxes_.empty()) << boxes_.front().title;
    } else {
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].title, c.title);
        EXPECT_EQ(boxes_[0].at, c.endsAt);
        EXPECT_TRUE(boxes_[0].listFree) << "box shown while the list was locked";
        if (std::string(c.title) == "Password Error") {
            EXPECT_EQ(boxes_[0].text, "Password authentication error on device clock-1");
            EXPECT_EQ(live->GetPassword(), "") << "the remembered password is forgotten";
            EXPECT_EQ(hookCalls, 1);
        } else {
            EXPECT_EQ(boxes_[0].text, "Device clock-1 failed CFG_2.");
        }
    }
    if (std::string(c.title) != "Password Error") {
        EXPECT_EQ(live->GetPassword(), "secret");
        EXPECT_EQ(hookCalls, 0);
    }
    // Nothing is asked of the device before the delay has passed, except after a refusal:
    // then the device is asked for its records again at once, and once.
    int askedAtRefusal = 0;
    for (const Request& r : discovers_) {
        if (r.at == c.passwordErrorAt)
            ++askedAtRefusal;
        else
            EXPECT_GE(r.at, 5);
    }
    EXPECT_EQ(askedAtRefusal, c.passwordErrorAt >= 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Verification, PassTable, ::testing::ValuesIn(kPassCases),
                         CaseName<PassCase>);

// ---------------------------------------------------------------------------------

TEST_F(VerificationTest, RebootIsReRequestedAfterTheDelayAboutEverySixSeconds)
{
    auto live = MakeMaster(2);
    ASSERT_TRUE(list_.AddValidation(nullptr, live, VALIDATE_ANNOUNCE, 10, 5, 120,
                                    "Device clock-1 failed to announce a return from reset condition."));
    RunUntil(30, [&](int64_t t) {
        if (t == 30)
            Arrive(*live, 1, [] {});
    });
    std::vector<int64_t> at;
    for (const Request& r : discovers_) {
        at.push_back(r.at);
        EXPECT_EQ(r.transport, TRANSPORT_KIND_SAME_SUBNET) << "the device's own transport";
    }
    EXPECT_EQ(at, (std::vector<int64_t>{10, 16, 22, 28}));
    EXPECT_EQ(list_.Count(), 0u);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(authenticates_.empty()) << "only the newer platform is asked to log in again";
}

TEST_F(VerificationTest, RebootWarningOnlyAfter130Seconds)
{
    auto live = MakeMaster(3, "hall clock");
    ASSERT_TRUE(list_.AddValidation(nullptr, live, VALIDATE_ANNOUNCE, 10, 5, 120,
                                    "Device hall clock failed to announce a return from reset condition."));
    RunUntil(130);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(list_.Count(), 1u);
    RunUntil(131);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Validation Warning");
    EXPECT_EQ(boxes_[0].text, "Device hall clock failed to announce a return from reset condition.");
    EXPECT_EQ(list_.Count(), 0u);
}

TEST_F(VerificationTest, NetworkWritesAskOnEveryTransportAndTheNewerPlatformLogsInAgain)
{
    auto first = MakeMaster(4);
    CTzk1000NetAppliance expected(2048);
    expected.CopyConfiguration(*first);
    ASSERT_TRUE(list_.AddValidation(&expected, first, VALIDATE_NET_CFG, 0, 1, 30, "net"));

    auto newer = std::make_shared<CTarnholmNetAppliance>(2072);
    newer->MacAddress = {0x02, 0x51, 1, 2, 3, 4};
    newer->ShortId = CNetAppliance::ShortIdOf(newer->MacAddress.data());
    newer->Transport = TRANSPORT_KIND_OTHER_SUBNET;
    ASSERT_TRUE(list_.AddValidation(nullptr, newer, VALIDATE_ANNOUNCE, 0, 1, 30, "reboot"));

    RunUntil(0);
    ASSERT_EQ(discovers_.size(), 2u);
    EXPECT_EQ(discovers_[0].transport, ValidationList::kAllTransports);
    EXPECT_EQ(discovers_[1].transport, TRANSPORT_KIND_OTHER_SUBNET);
    EXPECT_EQ(authenticates_.size(), 1u);
}

TEST_F(VerificationTest, NetworkRecordComparesNameAndStaticAddresses)
{
    auto live = MakeMaster(5, "old name");
    live->IpAddress = 0xC000020A;
    CTzk1000NetAppliance expected(2048);
    expected.CopyConfiguration(*live);
    expected.DeviceName = "new name";
    expected.IpAddress = 0xC000020B;
    ASSERT_TRUE(list_.AddValidation(&expected, live, VALIDATE_NET_CFG, 0, 1, 10, "net"));
    Arrive(*live, 1, [&] { live->DeviceName = "new name"; });  // the address did not change
    RunUntil(3);
    EXPECT_EQ(list_.Count(), 1u) << "a static address that differs is no match";
    Arrive(*live, 1, [&] { live->IpAddress = 0xC000020B; });
    RunUntil(4);
    EXPECT_EQ(list_.Count(), 0u);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(VerificationTest, DeviceDroppedWhilePendingDoesNoHarm)
{
    ASSERT_EQ(CV_DestroyList(), 0);
    auto live = MakeMaster(6, "dropped");
    ASSERT_EQ(CV_InsertItem(live), 0);
    CTzk1000NetAppliance expected(2048);
    expected.CopyConfiguration(*live);
    expected.Cfg3.fill(7);
    ASSERT_TRUE(list_.AddValidation(&expected, live, VALIDATE_CFG_3 | VALIDATE_ANNOUNCE, 2, 1, 5, "Device dropped lost."));
    std::weak_ptr<CNetAppliance> watch = live;
    // A discovery run ends without it: the list lets go, and so does everyone else.
    ASSERT_EQ(CV_RemoveDevice(live, "test"), 0);
    live.reset();
    EXPECT_FALSE(watch.expired()) << "the entry keeps its device";
    RunUntil(10);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Device dropped lost.");
    EXPECT_EQ(list_.Count(), 0u);
    EXPECT_TRUE(watch.expired()) << "the entry let go of the device when it ended";
}

TEST_F(VerificationTest, ClearedEntryLeavesNoDanglingWaiter)
{
    auto live = MakeMaster(7);
    CTzk1000NetAppliance expected(2048);
    expected.CopyConfiguration(*live);
    ASSERT_TRUE(list_.AddValidation(&expected, live, VALIDATE_CFG_0 | VALIDATE_CFG_1, 0, 1, 5, "x"));
    ASSERT_TRUE(list_.ClearAllValidations());
    // The waiters registered for the entry are still queued on the device: waking them
    // after the entry is gone must be harmless.
    EXPECT_EQ(SignalReplyWaiters(live->ReplyWaiters[256]), 1);
    EXPECT_EQ(SignalReplyWaiters(live->AckWaiters[1]), 1);
    RunUntil(10);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(VerificationTest, DiscoverDuringABoxDropsTheRestSafely)
{
    auto a = MakeMaster(8, "a");
    auto b = MakeMaster(9, "b");
    ASSERT_TRUE(list_.AddValidation(nullptr, a, VALIDATE_ANNOUNCE, 0, 1, 1, "a failed"));
    ASSERT_TRUE(list_.AddValidation(nullptr, b, VALIDATE_ANNOUNCE, 0, 1, 1, "b failed"));
    // Both time out in the same pass; the first box clears the list (OnBox).
    RunUntil(2);
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(list_.Count(), 0u);
}

// A device that refuses the password sends none of the replies armed for the write; asked
// for its records again, it sends them unchanged and counts as ready once more. Every
// entry of the refused device ends, with one box; the device is asked once, on its own
// transport, before the box is up; a device that refused nothing is not asked.
TEST_F(VerificationTest, RefusedPasswordAsksTheDeviceOnceForItsRecordsBeforeTheBoxes)
{
    auto refused = MakeMaster(10, "refused");
    auto other = MakeMaster(11, "other");
    other->Transport = TRANSPORT_KIND_OTHER_SUBNET;
    CTzk1000NetAppliance expected(2048);
    expected.CopyConfiguration(*refused);
    ASSERT_TRUE(list_.AddValidation(&expected, refused, VALIDATE_CFG_0, 2, 2, 10, "cfg0"));
    ASSERT_TRUE(list_.AddValidation(&expected, refused, VALIDATE_CFG_1, 2, 2, 10, "cfg1"));
    ASSERT_TRUE(list_.AddValidation(nullptr, other, VALIDATE_ANNOUNCE, 10, 5, 120, "other"));
    RunUntil(0);
    ASSERT_TRUE(discovers_.empty()) << "nothing is asked during the delay";

    SignalReplyWaiters(refused->AckWaiters[1]);
    RunUntil(1);
    ASSERT_EQ(discovers_.size(), 1u);
    EXPECT_EQ(discovers_[0].at, 1);
    EXPECT_EQ(discovers_[0].transport, TRANSPORT_KIND_SAME_SUBNET) << "the refused device's own transport";
    ASSERT_EQ(boxes_.size(), 1u) << "one box for the refused device";
    EXPECT_EQ(boxes_[0].title, "Password Error");
    EXPECT_EQ(boxes_[0].text, "Password authentication error on device refused");
    EXPECT_EQ(boxes_[0].requestsBefore, 1u) << "asked before the box is up";
}

// One apply of three sections with a password the device refuses: one box for the device,
// naming the three sections, whichever of the entries saw the refusal first (the others
// were written with the same password, or not sent after it). The change of each entry
// is offered back to its caller once the box is closed.
struct RefusedApplyCase {
    const char* name;
    int refusedEntries;  // entries whose refusal arrived (the first ones); 3: the device's acknowledgement
};

void PrintTo(const RefusedApplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedApply : public VerificationTest, public ::testing::WithParamInterface<RefusedApplyCase> {};

TEST_P(RefusedApply, OneBoxNamesEverySectionNotWritten)
{
    auto refused = MakeMaster(20, "hall");
    auto other = MakeMaster(21, "other");
    CTzk1000NetAppliance expected(2048);
    expected.CopyConfiguration(*refused);
    const std::pair<uint64_t, const char*> sections[] = {
        {VALIDATE_CFG_0, "Device hall failed to accept updated configuration sequence 0."},
        {VALIDATE_NET_CFG, "Device hall failed to accept updated network configuration."},
        {VALIDATE_SNMP, "Device hall failed to accept updated SNMP configuration."},
    };
    std::vector<std::shared_ptr<ValidationEntry>> entries;
    std::vector<std::string> offered;
    for (const auto& [bit, text] : sections) {
        entries.push_back(list_.AddValidation(&expected, refused, bit, 2, 2, 10, text));
        ASSERT_TRUE(entries.back());
        entries.back()->onRefused = [&, text = std::string(text)](const CNetAppliance* edit) {
            EXPECT_NE(edit, nullptr) << "the change that did not go out";
            EXPECT_EQ(boxes_.size(), 1u) << "offered before the box was closed";
            offered.push_back(text);
        };
    }
    ASSERT_TRUE(list_.AddValidation(nullptr, other, VALIDATE_ANNOUNCE, 10, 5, 120, "other"));
    RunUntil(0);

    const int n = GetParam().refusedEntries;
    if (n == 3)
        SignalReplyWaiters(refused->AckWaiters[1]);
    else
        for (int i = 0; i < n; ++i)
            entries[static_cast<size_t>(i)]->errorEvent.Set();
    RunUntil(1);
    ASSERT_EQ(boxes_.size(), 1u) << "one box for the device and its apply";
    EXPECT_EQ(boxes_[0].title, "Password Error");
    EXPECT_EQ(boxes_[0].text,
              "Password authentication error on device hall\n\n"
              "Not written: configuration sequence 0, network configuration, SNMP configuration.");
    EXPECT_EQ(offered.size(), 3u);
    RunUntil(4);
    EXPECT_EQ(boxes_.size(), 1u) << "a later pass told the refusal again";
}

const RefusedApplyCase kRefusedApplyCases[] = {
    {"the device acknowledged every message with the refusal", 3},
    {"only the first entry saw the refusal yet", 1},
};
INSTANTIATE_TEST_SUITE_P(Verification, RefusedApply, ::testing::ValuesIn(kRefusedApplyCases),
                         CaseName<RefusedApplyCase>);

// An order (a reboot, a password change) refused while a section the device took is still
// being verified: only the order ends, and the box names it; the section goes on to its
// confirmation. Sections queued with the refused order, which the device took nothing of,
// end with it as before. Without a later write, a refusal that comes while the section is
// verified is the section's, whatever answer came before it: the device, or the path to it,
// may not keep its answers in order, so neither an acknowledgement nor the answer the road
// found behind the write shows that the refusal answered something else (a record that came
// back as written does).
struct RefusedOrderCase {
    const char* name;
    int sectionTaken;        // 0: nothing came back; 1: the device acknowledged the section's
                             // write; 2: it sent the section's record back as written; 3: its
                             // answer was lost, and the road that sent it found it answered
                             // (the answer to a request behind it came, no refusal before)
    const char* box;         // the refusal's text after the device's name
    char sectionAfter;       // the section's entry after the pass: 'p' still verifying,
                             // 'c' confirmed, 'r' ended with the refusal
    bool orderSent = true;   // the reboot went out before the refusal came
};

void PrintTo(const RefusedOrderCase& c, std::ostream* os)
{
    *os << c.name;
}

const RefusedOrderCase kRefusedOrderCases[] = {
    {"the section was acknowledged", 1, "\n\nNot carried out: Reboot Device.", 'p'},
    {"the section came back as written", 2, "\n\nNot carried out: Reboot Device.", 'c'},
    {"the section's answer was lost but its road found it taken", 3, "\n\nNot carried out: Reboot Device.", 'p'},
    {"the section was refused too", 0,
     "\n\nNot written: configuration sequence 0.\n\nNot carried out: Reboot Device.", 'r'},
    {"the section was acknowledged, then refused with no order sent", 1, "\n\nNot written: configuration sequence 0.",
     'r', false},
    {"the section's road found it answered, then it was refused with no order sent", 3,
     "\n\nNot written: configuration sequence 0.", 'r', false},
};

class RefusedOrder : public VerificationTest, public ::testing::WithParamInterface<RefusedOrderCase> {};

TEST_P(RefusedOrder, EndsOnlyWhatWasRefusedAndNamesTheOrder)
{
    const RefusedOrderCase& c = GetParam();
    auto live = MakeMaster(22, "hall");
    CTzk1000NetAppliance expected(2048);
    expected.CopyConfiguration(*live);
    expected.Cfg0[5] = 0x5A;
    auto section = list_.AddValidation(&expected, live, VALIDATE_CFG_0, 2, 2, 30,
                                       "Device hall failed to accept updated configuration sequence 0.");
    ASSERT_TRUE(section);
    if (c.sectionTaken == 1)
        SignalReplyWaiters(live->AckWaiters[kAckWriteAccepted]);
    if (c.sectionTaken == 2)
        Arrive(*live, CTzk1000NetAppliance::kKeySection0, [&] { live->Cfg0 = expected.Cfg0; });
    if (c.sectionTaken == 3)
        list_.WriteAnswered(section);
    RunUntil(1);
    if (c.orderSent) {
        auto order = list_.AddValidation(nullptr, live, VALIDATE_ANNOUNCE, 5, 6, 120,
                                         "Device hall failed to announce a return from reset condition.");
        ASSERT_TRUE(order);
        order->order = "Reboot Device";
    }
    SignalReplyWaiters(live->AckWaiters[kAckPasswordRefused]);
    RunUntil(2);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Password Error");
    EXPECT_EQ(boxes_[0].text, std::string("Password authentication error on device hall") + c.box);
    // (The fixture's box clears the list, as a Discover clicked meanwhile would: the entry
    // itself tells how it ended.)
    const char after = !section->finished ? 'p' : section->mask == 0 ? 'c' : 'r';
    EXPECT_EQ(after, c.sectionAfter);
}

INSTANTIATE_TEST_SUITE_P(Verification, RefusedOrder, ::testing::ValuesIn(kRefusedOrderCases),
                         CaseName<RefusedOrderCase>);


// A write whose verification's text names no section (the PTP record's tells of the reset its
// write causes) is named in the refusal's box by the section it was given.
TEST_F(VerificationTest, RefusalNamesTheSectionAnEntryWasGiven)
{
    auto live = MakeMaster(25, "mast");
    auto entry = list_.AddValidation(nullptr, live, VALIDATE_ANNOUNCE, 15, 2, 90,
                                     "Device mast failed to return from reset condition.");
    ASSERT_TRUE(entry);
    entry->section = "PTP configuration";
    SignalReplyWaiters(live->AckWaiters[kAckPasswordRefused]);
    RunUntil(1);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Password authentication error on device mast\n\nNot written: PTP configuration.");
}

// A refused write whose entry also watches a record the write did not change: the burst
// that follows the refusal brings that record as the device held it, equal to the
// expected copy. It proves nothing of the write, and the refusal is told. A changed
// record that came back as written still shows the write was taken.
struct UnchangedRecordCase {
    const char* name;
    bool refusalFirst;    // the refusal arrives before the burst, else after it
    bool changedBack;     // the burst brings the changed record as written
    const char* title;    // the box after the pass
};

void PrintTo(const UnchangedRecordCase& c, std::ostream* os)
{
    *os << c.name;
}

const UnchangedRecordCase kUnchangedRecordCases[] = {
    {"refused then the unchanged record", true, false, "Password Error"},
    {"the unchanged record then refused", false, false, "Password Error"},
    {"the changed record came back as written", true, true, ""},
};

class UnchangedRecord : public VerificationTest, public ::testing::WithParamInterface<UnchangedRecordCase> {};

TEST_P(UnchangedRecord, ProvesNothingOfARefusedWrite)
{
    const UnchangedRecordCase& c = GetParam();
    auto live = MakeMaster(23, "quay");
    CTzk1000NetAppliance expected(2048);
    expected.CopyConfiguration(*live);
    expected.Cfg0[5] = 0x5A;  // the write changes sequence 0 only
    auto entry = list_.AddValidation(&expected, live, VALIDATE_CFG_0 | VALIDATE_CFG_1, 2, 2, 30,
                                     "Device quay failed to accept updated configuration sequence 0.");
    ASSERT_TRUE(entry);
    const auto burst = [&] {
        Arrive(*live, CTzk1000NetAppliance::kKeySection0, [&] {
            if (c.changedBack)
                live->Cfg0 = expected.Cfg0;
        });
        Arrive(*live, CTzk1000NetAppliance::kKeySection0 + 1, [] {});
    };
    if (!c.refusalFirst)
        burst();
    SignalReplyWaiters(live->AckWaiters[kAckPasswordRefused]);
    if (c.refusalFirst)
        burst();
    RunUntil(2);
    if (*c.title == '\0') {
        EXPECT_TRUE(boxes_.empty());
        EXPECT_FALSE(entry->finished && entry->mask != 0) << "the taken write ended as refused";
        return;
    }
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, c.title);
    EXPECT_EQ(boxes_[0].text,
              "Password authentication error on device quay\n\nNot written: configuration sequence 0.");
}

INSTANTIATE_TEST_SUITE_P(Verification, UnchangedRecord, ::testing::ValuesIn(kUnchangedRecordCases),
                         CaseName<UnchangedRecordCase>);

// The section a failure text names, for the refusal's box.
TEST(SectionOfFailureText, NamesTheSectionOrNothing)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Device hall failed to accept updated configuration sequence 0.", "configuration sequence 0"},
        {"Device hall failed to accept NTP Server configuration", "NTP Server configuration"},
        {"Device Pump failed to accept failed to accept IGMP configuration.", "IGMP configuration"},
        {"Device hall failed to return from reset condition.", ""},
        {"Failed to receive announcement after password change.", ""},
        {"", ""},
    };
    for (const auto& [text, section] : cases)
        EXPECT_EQ(SectionOfFailureText(text), section) << text;
}

// A refused device is asked again at its entry's interval (2 s: a request when more than
// 2 s have passed) until its announcement comes, however many requests or answers are
// lost; then it is left alone. A Discover ends the asking as well.
struct RecallCase {
    const char* name;
    int64_t answerAt;    // its announcement arrives before this second's pass (-1: never)
    int64_t discoverAt;  // a Discover clears the list (-1: never)
    std::vector<int64_t> asked;
};

void PrintTo(const RecallCase& c, std::ostream* os)
{
    *os << c.name;
}

const RecallCase kRecallCases[] = {
    {"answers the first request", 2, -1, {1}},
    {"first answer lost, answers the second", 5, -1, {1, 4}},
    {"silent for ten seconds", 12, -1, {1, 4, 7, 10}},
    {"never answers until a Discover", -1, 9, {1, 4, 7}},
};

class RecallTable : public VerificationTest, public ::testing::WithParamInterface<RecallCase> {};

TEST_P(RecallTable, RefusedDeviceIsAskedAtItsIntervalUntilItAnswers)
{
    const RecallCase& c = GetParam();
    // Its box is answered; no Discover meanwhile.
    std::vector<std::string> titles;
    ValidationList list([&](const std::string&, const std::string& title) { titles.push_back(title); },
                        [this] { return base_ + std::chrono::seconds(now_); });
    list.SetRequests(RecordedRequests());
    auto refused = MakeMaster(12, "refused");
    CTzk1000NetAppliance expected(2048);
    expected.CopyConfiguration(*refused);
    ASSERT_TRUE(list.AddValidation(&expected, refused, VALIDATE_CFG_0, 2, 2, 10, "cfg0"));
    for (; now_ <= 40; ++now_) {
        if (now_ == 1)
            SignalReplyWaiters(refused->AckWaiters[1]);
        if (now_ == c.answerAt)
            SignalReplyWaiters(refused->ReplyWaiters, CV_REPLY_ANNOUNCEMENT);
        if (now_ == c.discoverAt) {
            ASSERT_TRUE(list.ClearAllValidations());
        }
        list.OnTimer();
    }
    std::vector<int64_t> asked;
    for (const Request& r : discovers_) {
        asked.push_back(r.at);
        EXPECT_EQ(r.transport, TRANSPORT_KIND_SAME_SUBNET);
    }
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(list.RecallCount(), 0u) << "still asking";
    EXPECT_EQ(titles, std::vector<std::string>{"Password Error"});
}

INSTANTIATE_TEST_SUITE_P(Cases, RecallTable, ::testing::ValuesIn(kRecallCases), CaseName<RecallCase>);

// The refused write changed nothing on the device: the records it had sent before stand
// again as received, so it opens at once (ready) and the change that did not go out is
// offered, even when its records are slow to come again or lost. A record it never sent
// stays unreceived.
TEST_F(VerificationTest, RefusedWriteLeavesWhatTheDeviceHadSentReceived)
{
    auto live = MakeMaster(13, "refused");
    const uint16_t sent[] = {CV_REPLY_ANNOUNCEMENT, CTzk1000NetAppliance::kKeySection0,
                             CTzk1000NetAppliance::kKeySection0 + 1};
    const uint16_t neverSent = CTzk1000NetAppliance::kKeySection0 + 3;
    for (uint16_t id : sent)
        live->ReplyEvents.Set(id);
    ASSERT_TRUE(live->IsReady());
    CTzk1000NetAppliance expected(2048);
    expected.CopyConfiguration(*live);
    ASSERT_TRUE(list_.AddValidation(&expected, live, VALIDATE_CFG_0 | VALIDATE_CFG_1, 2, 2, 10, "cfg"));
    ASSERT_TRUE(list_.AddValidation(&expected, live, VALIDATE_CFG_3, 2, 2, 10, "cfg3"));
    // The write arms what it awaits, as the section apply does; the device refuses it.
    for (uint16_t id : {sent[1], sent[2], neverSent})
        live->ArmReplyEvent(id);
    ASSERT_FALSE(live->IsReady());
    SignalReplyWaiters(live->AckWaiters[1]);
    RunUntil(0);
    EXPECT_TRUE(live->IsReady()) << "the refused device opens to the next click";
    for (uint16_t id : sent)
        EXPECT_TRUE(live->ReplyEvents.IsSet(id)) << "reply " << id;
    EXPECT_FALSE(live->ReplyEvents.IsSet(neverSent)) << "a record the device never sent";
    EXPECT_EQ(boxes_.size(), 1u) << "one box for the device";
}

// A write whose records do not come back before the time-out: what the device had sent
// before it stands again as received, so the change that was not confirmed stays offered.
// A record the device never sent stays unreceived, and so does its announcement: a
// device that has not announced itself since does not count as ready.
TEST_F(VerificationTest, TimedOutWriteLeavesWhatTheDeviceHadSentOffered)
{
    auto live = MakeMaster(16, "slow");
    const uint16_t cfg0 = CTzk1000NetAppliance::kKeySection0;
    const uint16_t cfg3 = CTzk1000NetAppliance::kKeySection0 + 3;
    for (uint16_t id : {CV_REPLY_ANNOUNCEMENT, cfg0})
        live->ReplyEvents.Set(id);
    CTzk1000NetAppliance expected(2048);
    expected.CopyConfiguration(*live);
    expected.Cfg0[40] ^= 1;
    ASSERT_TRUE(list_.AddValidation(&expected, live, VALIDATE_ANNOUNCE | VALIDATE_CFG_0 | VALIDATE_CFG_3, 2, 2, 10,
                                    "Device slow failed to accept updated configuration sequence 0."));
    for (uint16_t id : {CV_REPLY_ANNOUNCEMENT, cfg0, cfg3})
        live->ArmReplyEvent(id);
    RunUntil(13);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Validation Warning");
    EXPECT_TRUE(live->ReplyEvents.IsSet(cfg0)) << "the change that was not confirmed is not offered";
    EXPECT_FALSE(live->ReplyEvents.IsSet(cfg3)) << "a record the device never sent";
    EXPECT_FALSE(live->ReplyEvents.IsSet(CV_REPLY_ANNOUNCEMENT)) << "ready without having announced itself";
}

// A newer-platform write that was refused, or not confirmed, may have gone under a key the
// device no longer has: the device counts as logged in again only once it answers a
// log-in. A refused key is forgotten, so that nothing the device sends is opened with it;
// one merely not confirmed is kept for the next log-in to try.
struct NewerWriteCase {
    const char* name;
    bool refused;  // else: no reply before the time-out
    bool keyKept;
};

void PrintTo(const NewerWriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class NewerWrite : public VerificationTest, public ::testing::WithParamInterface<NewerWriteCase> {};

TEST_P(NewerWrite, LogsInAgainBeforeTheNextWrite)
{
    const NewerWriteCase& c = GetParam();
    auto live = std::make_shared<CTarnholmNetAppliance>(2072);
    live->MacAddress = {0x02, 0x51, 0x0A, 0x0B, 0x0C, 0x20};
    live->ShortId = CNetAppliance::ShortIdOf(live->MacAddress.data());
    live->DeviceName = "reference";
    live->NewerPlatformFlag = 1;
    ASSERT_EQ(CV_SetDeviceKey(live.get(), "password1"), 0);
    live->ReplyEvents.Set(CTarnholmNetAppliance::kKeyAuthenticated);
    live->ReplyEvents.Set(CTarnholmNetAppliance::kKeyNtpServerCfg);
    CTarnholmNetAppliance expected(2072);
    expected.CopyConfiguration(*live);
    expected.NtpServerCfg[20] ^= 1;
    ASSERT_TRUE(list_.AddValidation(&expected, live, VALIDATE_TRHMNTPSERVER_CFG, 2, 2, 10,
                                    "Device reference failed to accept NTP Server configuration"));
    live->ArmReplyEvent(CTarnholmNetAppliance::kKeyNtpServerCfg);
    RunUntil(13, [&](int64_t t) {
        if (c.refused && t == 1)
            SignalReplyWaiters(live->AckWaiters[1]);
    });
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, c.refused ? "Password Error" : "Validation Warning");
    EXPECT_TRUE(live->ReplyEvents.IsSet(CTarnholmNetAppliance::kKeyNtpServerCfg)) << "the change is not offered";
    EXPECT_FALSE(live->IsAuthenticated()) << "counts as logged in";
    EXPECT_EQ(live->KeyStore.IsSet(), c.keyKept);
}

const NewerWriteCase kNewerWriteCases[] = {
    {"refused", true, false},
    {"not confirmed", false, true},
};
INSTANTIATE_TEST_SUITE_P(Verification, NewerWrite, ::testing::ValuesIn(kNewerWriteCases), CaseName<NewerWriteCase>);

// A box cannot be answered while a wait holds the user's input back (an apply's pause):
// what a pass has to say waits, in order, for the first pass that may show it; the
// device is asked for its records at once all the same.
TEST_F(VerificationTest, BoxesWaitUntilTheyCanBeAnswered)
{
    auto refused = MakeMaster(14, "refused");
    auto refusedToo = MakeMaster(15, "refused too");
    CTzk1000NetAppliance expected(2048);
    expected.CopyConfiguration(*refused);
    ASSERT_TRUE(list_.AddValidation(&expected, refused, VALIDATE_CFG_0, 2, 2, 10, "cfg0"));
    ASSERT_TRUE(list_.AddValidation(&expected, refusedToo, VALIDATE_CFG_1, 2, 2, 10, "cfg1"));
    bool held = true;
    list_.SetMayShow([&] { return !held; });
    RunUntil(3, [&](int64_t t) {
        if (t == 1)
            SignalReplyWaiters(refused->AckWaiters[1]);
        if (t == 2)
            SignalReplyWaiters(refusedToo->AckWaiters[1]);
    });
    EXPECT_TRUE(boxes_.empty()) << "shown while input was held";
    EXPECT_EQ(list_.Count(), 0u) << "the entries ended all the same";
    ASSERT_FALSE(discovers_.empty());
    EXPECT_EQ(discovers_[0].at, 1) << "asked for its records at once";
    held = false;
    RunUntil(4);
    ASSERT_EQ(boxes_.size(), 2u);
    for (const Box& box : boxes_) {
        EXPECT_EQ(box.at, 4);
        EXPECT_EQ(box.title, "Password Error");
    }
    EXPECT_EQ(boxes_[0].text, "Password authentication error on device refused") << "in order";
    EXPECT_EQ(boxes_[1].text, "Password authentication error on device refused too");
    RunUntil(6);
    EXPECT_EQ(boxes_.size(), 2u) << "each shown once";
}

// A box held open as a person leaves it up: the program's timer goes on in the box's loop,
// so the passes run meanwhile. The other devices are verified on their own times, a refusal
// that comes meanwhile waits for its own box until the first is closed, and no box stands
// on another.
TEST(VerificationUnderABox, PassesGoOnWhileABoxIsUpAndItsBoxesComeOneAtATime)
{
    const Clock::time_point base = Clock::time_point() + std::chrono::hours(1000);
    int64_t now = 0;
    std::vector<std::string> shown;
    int up = 0;
    int deepest = 0;
    std::function<void()> whileUp;
    ValidationList list(
        [&](const std::string& text, const std::string& title) {
            ++up;
            deepest = std::max(deepest, up);
            shown.push_back(title + ": " + text);
            if (whileUp) {
                auto run = std::exchange(whileUp, {});
                run();
            }
            --up;
        },
        [&] { return base + std::chrono::seconds(now); });
    ValidationList::Requests quiet;
    quiet.discover = [](CNetInterface*, CV_Transport, const CNetAppliance*) { return 0; };
    quiet.authenticate = [](const CNetAppliance*) { return 0; };
    quiet.requestEventSchedule = [](const CNetAppliance*) { return 0; };
    list.SetRequests(quiet);
    list.SetMayShow([] { return true; });

    auto refused = MakeMaster(31, "refused");
    auto answering = MakeMaster(32, "answering");
    auto refusedLater = MakeMaster(33, "refused later");
    answering->Cfg2.fill(0x11);
    CTzk1000NetAppliance expected(2048);
    expected.CopyConfiguration(*answering);
    expected.Cfg2.fill(0x22);
    ASSERT_TRUE(list.AddValidation(&expected, refused, VALIDATE_CFG_2, 1, 2, 10, "Device refused failed CFG_2."));
    ASSERT_TRUE(list.AddValidation(&expected, answering, VALIDATE_CFG_2, 1, 2, 10, "Device answering failed CFG_2."));
    ASSERT_TRUE(
        list.AddValidation(&expected, refusedLater, VALIDATE_CFG_2, 1, 2, 10, "Device refused later failed CFG_2."));

    // The box stays up for 30 s; the timer ticks once a second in its loop.
    whileUp = [&] {
        for (int i = 0; i < 30; ++i) {
            ++now;
            if (i == 3)
                Arrive(*answering, 258, [&] { answering->Cfg2.fill(0x22); });
            if (i == 5)
                SignalReplyWaiters(refusedLater->AckWaiters[1]);
            list.OnTimer();
            if (i == 8) {
                EXPECT_EQ(list.Count(), 0u) << "the other devices were not verified while the box was up";
            }
        }
    };
    list.OnTimer();
    ++now;
    SignalReplyWaiters(refused->AckWaiters[1]);
    list.OnTimer();  // the refusal's box, held open
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Password Error: Password authentication error on device refused");
    EXPECT_EQ(shown[1], "Password Error: Password authentication error on device refused later")
        << "the refusal that came while the box was up";
    EXPECT_EQ(deepest, 1) << "a box was shown on top of another";
    EXPECT_EQ(list.Count(), 0u);
    ++now;
    list.OnTimer();
    EXPECT_EQ(shown.size(), 2u) << "no warning for the device that answered while the box was up";
}

// A deadline counts only time in which the device could be asked: while the passes stop
// (the program held up), the time-out does not run on; once they go again, the record that
// came is confirmed, and a device that never answers is still warned of after its time-out.
TEST_F(VerificationTest, DeadlinesCountOnlyTheTimeThePassesRan)
{
    auto late = MakeMaster(34, "late");
    auto silent = MakeMaster(35, "silent");
    late->Cfg2.fill(0x11);
    CTzk1000NetAppliance expected(2048);
    expected.CopyConfiguration(*late);
    expected.Cfg2.fill(0x22);
    ASSERT_TRUE(list_.AddValidation(&expected, late, VALIDATE_CFG_2, 1, 2, 10, "Device late failed CFG_2."));
    ASSERT_TRUE(list_.AddValidation(&expected, silent, VALIDATE_CFG_2, 1, 2, 10, "Device silent failed CFG_2."));
    RunUntil(3);
    now_ = 40;  // no pass for 37 s
    Arrive(*late, 258, [&] { late->Cfg2.fill(0x22); });
    RunUntil(40);
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().title << ": " << boxes_.front().text;
    EXPECT_EQ(list_.Count(), 1u) << "the record that came was confirmed, the silent device still asked";
    RunUntil(60);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Device silent failed CFG_2.");
    EXPECT_GT(boxes_[0].at, 40 + 5) << "warned before its time-out had run while it could be asked";
}

// An entry queued before a run of writes waits for the last of them: the device is not
// asked and no time-out runs meanwhile; its delay and time-out count from WritesSent.
TEST_F(VerificationTest, EntryHeldForItsWritesBeginsWhenTheLastWentOut)
{
    auto live = MakeMaster(36, "writing");
    CTzk1000NetAppliance expected(2048);
    expected.CopyConfiguration(*live);
    const auto entry = list_.AddValidation(&expected, live, VALIDATE_CFG_2, 1, 2, 10, "Device writing failed CFG_2.");
    ASSERT_TRUE(entry);
    list_.HoldForWrites(entry);
    RunUntil(30);
    EXPECT_TRUE(discovers_.empty()) << "asked while its writes were going out";
    EXPECT_TRUE(boxes_.empty()) << "timed out while its writes were going out";
    list_.WritesSent(entry);
    RunUntil(31);
    EXPECT_TRUE(discovers_.empty()) << "asked before its delay";
    RunUntil(32);
    ASSERT_EQ(discovers_.size(), 1u);
    EXPECT_EQ(discovers_[0].at, 32);
    RunUntil(50);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].at, 31 + 1 + 10 + 1) << "the time-out counts from the last write";
}

// A refusal later than the write's time-out still counts: the password is forgotten (the
// hook marks a global password refused, so it is not sent again) and told, naming what
// was not written. A device that took a write since ends the watch.
TEST(VerificationLate, ARefusalAfterTheTimeOutIsToldAndTheRefusedPasswordForgotten)
{
    const Clock::time_point base = Clock::time_point() + std::chrono::hours(1000);
    int64_t now = 0;
    std::vector<std::pair<std::string, std::string>> shown;
    ValidationList list([&](const std::string& text, const std::string& title) { shown.emplace_back(title, text); },
                        [&] { return base + std::chrono::seconds(now); });
    ValidationList::Requests quiet;
    quiet.discover = [](CNetInterface*, CV_Transport, const CNetAppliance*) { return 0; };
    quiet.authenticate = [](const CNetAppliance*) { return 0; };
    quiet.requestEventSchedule = [](const CNetAppliance*) { return 0; };
    list.SetRequests(quiet);
    list.SetMayShow([] { return true; });
    int hookCalls = 0;
    list.SetPasswordErrorHook([&](CNetAppliance&) { ++hookCalls; });
    auto slow = MakeMaster(37, "slow");
    auto taken = MakeMaster(38, "taken");
    ASSERT_EQ(slow->SetPassword("secret"), CV_PASSWORD_OK);
    CTzk1000NetAppliance expected(2048);
    expected.CopyConfiguration(*slow);
    expected.Cfg2.fill(0x22);
    const std::string text = "Device slow failed to accept updated configuration section 2.";
    ASSERT_TRUE(list.AddValidation(&expected, slow, VALIDATE_CFG_2, 1, 2, 10, text));
    ASSERT_TRUE(list.AddValidation(&expected, taken, VALIDATE_CFG_2, 1, 2, 10, "Device taken failed CFG_2."));
    for (; now <= 13; ++now)
        list.OnTimer();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, "Validation Warning");
    EXPECT_EQ(list.Count(), 0u);
    SignalReplyWaiters(taken->AckWaiters[kAckWriteAccepted]);  // took a later write
    SignalReplyWaiters(slow->AckWaiters[kAckPasswordRefused]);
    SignalReplyWaiters(taken->AckWaiters[kAckPasswordRefused]);
    for (; now <= 15; ++now)
        list.OnTimer();
    ASSERT_EQ(shown.size(), 3u) << "the late refusal was dropped";
    EXPECT_EQ(shown[2].first, "Password Error");
    EXPECT_EQ(shown[2].second, PasswordRefusalText("slow", {SectionOfFailureText(text)}));
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(slow->GetPassword(), "") << "the refused password is remembered still";
}

// An order only the announcement confirms (a password change: delay 3 s, interval 1 s,
// time-out 10 s; a reset: 10 s, 5 s, 120 s), tied to the request that carried it: only an
// announcement answering a request sent after the order counts. A discovery went out just
// before the order; the device answers every discovery of the verification at once from
// `answersFrom`. What it announces of its password before the order and after it is given;
// at second 0, before the first pass, the late answer to the earlier discovery and the
// device's acknowledgement of the order come as the case says.
enum class LateCopy { None, BeforeTheAnswer, AfterTheAnswer };

struct TiedCase {
    const char* name;
    uint16_t command;  // the order's request
    uint16_t delay, interval, timeout;
    std::optional<bool> requiresPassword;  // what the order makes the device announce
    bool passwordBefore, passwordAfter;    // device flags bit 0 announced before and after
    LateCopy late;
    int ownAnswer;       // the acknowledgement's code (-1: none, the order was dropped)
    int64_t answersFrom;  // -1: silent
    int64_t endsAt;       // the entry is gone after this second's pass
    const char* title;    // the box shown then, "" for none
};

void PrintTo(const TiedCase& c, std::ostream* os)
{
    *os << c.name;
}

const TiedCase kTiedCases[] = {
    {"dropped new password, late answer after it was queued", trawlmark::CMD_SET_PASSWORD, 3, 1, 10, true, false,
     false, LateCopy::BeforeTheAnswer, -1, 0, 14, "Validation Warning"},
    {"new password, late answer after it was queued, then silent", trawlmark::CMD_SET_PASSWORD, 3, 1, 10, true, false,
     true, LateCopy::BeforeTheAnswer, -1, -1, 14, "Validation Warning"},
    {"changed password, late answer after it was queued, then silent", trawlmark::CMD_SET_PASSWORD, 3, 1, 10, true,
     true, true, LateCopy::BeforeTheAnswer, -1, -1, 14, "Validation Warning"},
    {"taken change, late answer before its acknowledgement", trawlmark::CMD_SET_PASSWORD, 3, 1, 10, true, true, true,
     LateCopy::BeforeTheAnswer, 0, 0, 3, ""},
    {"late answer after the acknowledgement, then silent", trawlmark::CMD_SET_PASSWORD, 3, 1, 10, true, false, true,
     LateCopy::AfterTheAnswer, 0, -1, 14, "Validation Warning"},
    {"acknowledged, but announced without a password", trawlmark::CMD_SET_PASSWORD, 3, 1, 10, true, false, false,
     LateCopy::None, 0, 0, 14, "Validation Warning"},
    {"acknowledgement lost, first password announced", trawlmark::CMD_SET_PASSWORD, 3, 1, 10, true, false, true,
     LateCopy::BeforeTheAnswer, -1, 0, 3, ""},
    // The earlier discovery's answer never came and nothing settled it: the first answer
    // counts as that one's, the next (asked at 5) as the answer to the verification's.
    {"acknowledgement lost, password taken away and so announced", trawlmark::CMD_SET_PASSWORD, 3, 1, 10, false, true,
     false, LateCopy::None, -1, 0, 5, ""},
    {"refused change", trawlmark::CMD_SET_PASSWORD, 3, 1, 10, true, false, false, LateCopy::BeforeTheAnswer, 1, 0, 0,
     "Password Error"},
    {"reset, late answer after it was queued, then silent", CMD_DEVICE_ACTION, 10, 5, 120, std::nullopt, false, false,
     LateCopy::BeforeTheAnswer, -1, -1, 131, "Validation Warning"},
    {"reset acknowledged, back at once", CMD_DEVICE_ACTION, 10, 5, 120, std::nullopt, false, false, LateCopy::None, 0,
     0, 10, ""},
    {"reset acknowledged, late answer, back after a while", CMD_DEVICE_ACTION, 10, 5, 120, std::nullopt, false, false,
     LateCopy::AfterTheAnswer, 0, 16, 16, ""},
};

class TiedOrder : public VerificationTest, public ::testing::WithParamInterface<TiedCase> {};

TEST_P(TiedOrder, OnlyTheDevicesAnswerToTheOrderConfirmsIt)
{
    const TiedCase& c = GetParam();
    auto live = MakeMaster(40);
    live->DeviceFlags = c.passwordBefore ? DEVICE_FLAG_PASSWORD_REQUIRED : 0;
    // The reply thread's work: the announcement stored, then its waiters woken.
    const auto announce = [&](bool password) {
        {
            std::lock_guard lock(live->Mutex);
            live->DeviceFlags = password ? DEVICE_FLAG_PASSWORD_REQUIRED : 0;
        }
        SignalReplyWaiters(live->ReplyWaiters, CV_REPLY_ANNOUNCEMENT);
    };
    ValidationList::Requests requests = RecordedRequests();
    requests.discover = [&, record = requests.discover](CNetInterface* intf, CV_Transport t, const CNetAppliance* d) {
        CV_NoteRequestOn(*live, false, CMD_DISCOVER, 1);
        if (c.answersFrom >= 0 && now_ >= c.answersFrom)
            announce(c.passwordAfter);
        return record(intf, t, d);
    };
    list_.SetRequests(requests);

    CV_NoteRequestOn(*live, false, CMD_DISCOVER, 1);  // its answer is still on the way
    auto entry = list_.AddValidation(nullptr, live, VALIDATE_ANNOUNCE, c.delay, c.interval, c.timeout, "not confirmed");
    ASSERT_TRUE(entry);
    entry->order = "the order";
    list_.TieToOrder(entry, c.requiresPassword);
    CV_NoteRequestOn(*live, false, c.command, 1);

    if (c.late == LateCopy::BeforeTheAnswer)
        announce(c.passwordBefore);
    if (c.ownAnswer >= 0)
        live->SignalAcknowledgement(static_cast<uint16_t>(c.ownAnswer));
    if (c.late == LateCopy::AfterTheAnswer)
        announce(c.passwordBefore);

    if (c.endsAt > 0) {
        RunUntil(c.endsAt - 1);
        EXPECT_EQ(list_.Count(), 1u) << "ended before second " << c.endsAt;
        EXPECT_TRUE(boxes_.empty());
    }
    RunUntil(c.endsAt);
    EXPECT_EQ(list_.Count(), 0u) << "still pending after second " << c.endsAt;
    std::vector<std::string> titles;
    for (const Box& b : boxes_) {
        titles.push_back(b.title);
        EXPECT_EQ(b.at, c.endsAt);
    }
    EXPECT_EQ(titles, *c.title ? std::vector<std::string>{c.title} : std::vector<std::string>{});
    if (!boxes_.empty() && boxes_[0].title == "Validation Warning") {
        EXPECT_EQ(boxes_[0].text, "not confirmed");
    }
}

INSTANTIATE_TEST_SUITE_P(Verification, TiedOrder, ::testing::ValuesIn(kTiedCases), CaseName<TiedCase>);

TEST_F(VerificationTest, CheckForValidationFollowsTheShortId)
{
    auto live = MakeMaster(10);
    auto other = MakeMaster(11);
    CTzk1000NetAppliance sameId(2048);  // another object of the same device
    sameId.ShortId = live->ShortId;
    EXPECT_FALSE(list_.CheckForValidation(nullptr));
    auto first = list_.AddValidation(nullptr, live, VALIDATE_ANNOUNCE, 0, 1, 100, "1");
    auto second = list_.AddValidation(nullptr, live, VALIDATE_ANNOUNCE, 0, 1, 100, "2");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(list_.CheckForValidation(nullptr));
    EXPECT_TRUE(list_.CheckForValidation(&sameId));
    EXPECT_FALSE(list_.CheckForValidation(other.get()));
    ASSERT_TRUE(list_.DeleteValidation(first));
    EXPECT_TRUE(list_.CheckForValidation(live.get())) << "true until both have ended";
    ASSERT_TRUE(list_.DeleteValidation(second));
    EXPECT_FALSE(list_.CheckForValidation(live.get()));
}

// What AddValidation queues, by device kind and mask.
struct AddCase {
    const char* name;
    int kind;  // 0 master, 1 NTP clock, 2 NTP server, 3 newer platform
    bool withCopy;
    uint64_t mask;
    uint64_t queued;  // 0: nothing queued
};

void PrintTo(const AddCase& c, std::ostream* os)
{
    *os << c.name;
}

const AddCase kAddCases[] = {
    {"announcement without copy", 0, false, VALIDATE_ANNOUNCE, VALIDATE_ANNOUNCE},
    {"record without copy", 0, false, VALIDATE_CFG_0 | VALIDATE_ANNOUNCE, 0},
    {"unchecked bit stripped", 0, true, VALIDATE_CFG_0 | VALIDATE_RESERVED_40, VALIDATE_CFG_0},
    {"only an unchecked bit", 0, true, VALIDATE_RESERVED_40, 0},
    {"a bit without meaning", 0, true, uint64_t{1} << 50, 0},
    {"newer blocks on the first platform", 0, true, VALIDATE_TRHMQGATE_CFG | VALIDATE_SNMP, VALIDATE_SNMP},
    {"newer blocks on the newer platform", 3, true, VALIDATE_TRHMQGATE_CFG | VALIDATE_TRHMPTPUNI_8,
     VALIDATE_TRHMQGATE_CFG | VALIDATE_TRHMPTPUNI_8},
    {"clock sequences", 1, true, VALIDATE_CFG_3 | VALIDATE_SNMP, VALIDATE_CFG_3},
    {"server has no sequence 3", 2, true, VALIDATE_CFG_3 | VALIDATE_CFG_2, VALIDATE_CFG_2},
    {"server sequence 3 alone", 2, true, VALIDATE_CFG_3, 0},
};

class AddTable : public VerificationTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(AddTable, QueuesOnlyWhatAValidatorChecks)
{
    const AddCase& c = GetParam();
    std::shared_ptr<CNetAppliance> live;
    switch (c.kind) {
    case 0: live = MakeMaster(20); break;
    case 1: live = std::make_shared<CNtpDigClock>(1); break;
    case 2: live = std::make_shared<CNtpServer>(4); break;
    default: live = std::make_shared<CTarnholmNetAppliance>(2072); break;
    }
    auto entry = list_.AddValidation(c.withCopy ? live.get() : nullptr, live, c.mask, 1, 1, 5, "t");
    if (c.queued == 0) {
        EXPECT_FALSE(entry);
        EXPECT_EQ(list_.Count(), 0u);
    } else {
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->mask, c.queued);
        EXPECT_EQ(list_.Count(), 1u);
        if (c.withCopy) {
            ASSERT_TRUE(entry->expected);
            EXPECT_NE(entry->expected.get(), live.get()) << "the entry keeps a copy of its own";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Verification, AddTable, ::testing::ValuesIn(kAddCases), CaseName<AddCase>);

TEST_F(VerificationTest, ExpectedCopyIsTheEntrysOwn)
{
    auto live = MakeMaster(21);
    auto working = std::make_unique<CTzk1000NetAppliance>(2048);
    working->CopyConfiguration(*live);
    working->Cfg3.fill(0x5A);
    ASSERT_TRUE(list_.AddValidation(working.get(), live, VALIDATE_CFG_3, 0, 1, 10, "x"));
    working.reset();  // the dialog deletes its working copy right after sending
    Arrive(*live, 259, [&] { live->Cfg3.fill(0x5A); });
    RunUntil(1);
    EXPECT_EQ(list_.Count(), 0u);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(VerificationTest, NtpClockSequencesAndTheEventScheduleRequest)
{
    auto clock = std::make_shared<CNtpDigClock>(8);
    clock->DeviceName = "ntp";
    CNtpDigClock expected(8);
    expected.CopyConfiguration(*clock);
    expected.Sequence1.fill(9);
    ASSERT_TRUE(list_.AddValidation(&expected, clock, VALIDATE_CFG_1, 0, 1, 10, "x"));
    Arrive(*clock, 257, [&] { clock->Sequence1.fill(9); });
    RunUntil(0);
    EXPECT_EQ(list_.Count(), 0u);

    auto master = MakeMaster(22);
    CTzk1000NetAppliance schedule(2048);
    schedule.CopyConfiguration(*master);
    schedule.EventScheduleHeader[0] = 1;
    ASSERT_TRUE(list_.AddValidation(&schedule, master, VALIDATE_EVENT_SCHEDULE_CFG, 0, 1, 10, "x"));
    RunUntil(2);
    EXPECT_EQ(scheduleRequests_, 2) << "asked for before every check of its bit";
    Arrive(*master, 110, [&] { master->EventScheduleHeader[0] = 0x81; });  // only bit 0 counts
    RunUntil(3);
    EXPECT_EQ(scheduleRequests_, 3);
    EXPECT_EQ(list_.Count(), 0u);
}

TEST_F(VerificationTest, ComparisonWaitsForTheDeviceMutex)
{
    auto live = MakeMaster(23);
    CTzk1000NetAppliance expected(2048);
    expected.CopyConfiguration(*live);
    expected.Cfg2.fill(1);
    ASSERT_TRUE(list_.AddValidation(&expected, live, VALIDATE_CFG_2, 0, 1, 100, "x"));
    Arrive(*live, 258, [&] { live->Cfg2.fill(1); });
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread writer([&] {
        std::lock_guard lock(live->Mutex);  // the reply thread storing a record
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!held)
        std::this_thread::yield();
    RunUntil(0);
    EXPECT_EQ(list_.Count(), 1u) << "nothing compared while the device was being written";
    release = true;
    writer.join();
    RunUntil(1);
    EXPECT_EQ(list_.Count(), 0u);
}

TEST_F(VerificationTest, ActiveListServesTheDialogs)
{
    auto live = MakeMaster(24);
    EXPECT_FALSE(trawlmark::AddValidation(nullptr, live, VALIDATE_ANNOUNCE, 1, 1, 1, "x"));
    SetActiveValidationList(&list_);
    EXPECT_TRUE(trawlmark::AddValidation(nullptr, live, VALIDATE_ANNOUNCE, 1, 1, 1, "x"));
    EXPECT_TRUE(trawlmark::CheckForValidation(live.get()));
    SetActiveValidationList(nullptr);
    EXPECT_FALSE(trawlmark::CheckForValidation(live.get()));
}

TEST_F(VerificationTest, LogsEachRecordOutcome)
{
    auto live = MakeMaster(25, "logged");
    CTzk1000NetAppliance expected(2048);
    expected.CopyConfiguration(*live);
    expected.Cfg2.fill(4);
    ASSERT_TRUE(list_.AddValidation(&expected, live, VALIDATE_CFG_2 | VALIDATE_ANNOUNCE, 0, 1, 3, "x"));
    const size_t mark = testlog::Mark();
    Arrive(*live, 1, [] {});
    Arrive(*live, 258, [&] { live->Cfg2.fill(5); });
    RunUntil(5);
    EXPECT_TRUE(testlog::HasText(mark, "Validation (ANNOUNCE) for logged: succeeded!"));
    EXPECT_TRUE(testlog::HasText(mark, "Validation (CFG_2) for logged: received but didn't match"));
    EXPECT_TRUE(testlog::HasText(mark, "Validation (CFG_2) for logged: timeout failure!"));
}

}  // namespace
