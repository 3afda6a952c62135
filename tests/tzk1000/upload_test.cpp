// The schedule-event upload through the real senders: every copy is taken by the
// senders' copy hook before it would leave, so nothing is sent anywhere.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "corvalink/interfaces.h"
#include "corvalink/packets.h"
#include "corvalink/senders.h"
#include "corvalink/tzk1000.h"
#include "log_capture.h"
#include "test_adapter.h"
#include "tzk1000_support.h"

using namespace tzk_test;

namespace {

using Device = CTzk1000NetAppliance;
using Clock = std::chrono::steady_clock;

// Seven characters padded with zeros to twelve bytes. The checks below compare all twelve, so the
// padding has to arrive in the payload too.
const uint8_t kPassword[12] = {'s', 'e', 'c', 'r', 'e', 't', '1', 0, 0, 0, 0, 0};

// One copy taken by the hook. It owns its bytes, so the checks can read them after the send call
// has returned.
struct Sent {
    CV_SendPath path;
    Bytes bytes;
    // Read from a steady clock, so a change of the system time can't distort the gaps measured
    // between copies.
    Clock::time_point at;
};

class ScheduleUpload : public ::testing::Test {
protected:
    void SetUp() override
    {
        testlog::Path();
        testadapter::UseOneAdapter();
        // The hook is global and captures this fixture, so it must be removed before the fixture
        // is destroyed.
        CV_SendCopyInterceptor = [this](const CV_OutgoingCopy& c) {
            sent_.push_back({c.path, Bytes(c.bytes.begin(), c.bytes.end()), Clock::now()});
            return static_cast<int>(c.bytes.size());
        };
        testadapter::PlaceOnAdapter(device_);
    }
    void TearDown() override
    {
        // Left in place, the hook would append to the `sent_` of a destroyed fixture on the next
        // send.
        CV_SendCopyInterceptor = nullptr;
        device_.Interface = nullptr;
        CV_InterfaceList.clear();
    }

    // The command is big-endian at offset 10: bytes 0x00 0x70 read as 112.
    static uint16_t Command(const Sent& s) { return corva::be16(Span(s.bytes), 10); }
    // Skips the 44 bytes before the payload. The result views the bytes of `s`, so it must not
    // outlive it.
    static corva::ConstByteSpan Payload(const Sent& s) { return corva::ConstByteSpan(s.bytes).subspan(44); }

    Device device_{2057};
    std::vector<Sent> sent_;
};

TEST_F(ScheduleUpload, EachEventIsOneRequest112ThenOne113)
{
    EventList list;
    for (uint8_t type : {kEventRelay, kEventRelay, kEventRelay}) {
        auto e = CreateScheduleEvent(type);
        e->Note = "relay event";
        // Count() is read before the event is added, so the hours are 6, 7 and 8 and reveal the
        // order of sending.
        e->OccursAt.hour = static_cast<uint8_t>(list.Count() + 6);
        list.AddEvent(std::move(e));
    }
    device_.SendScheduleEvents(list, kPassword, kEventRelay);

    ASSERT_EQ(sent_.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Sent& s = sent_[i];
        EXPECT_EQ(s.path, CV_PATH_UNICAST);
        EXPECT_EQ(Command(s), 112);
        const auto header = CV_ReadStandardHeader(s.bytes);
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->magic, CV_StandardMagic);
        EXPECT_EQ(header->familyId, 0u);
        EXPECT_EQ(header->deviceId, 0u);
        const corva::ConstByteSpan p = Payload(s);
        ASSERT_EQ(p.size(), 459u);
        EXPECT_TRUE(std::equal(p.begin(), p.begin() + 12, kPassword));
        // The expected bytes come from ToRecord itself, so the type and hour are also checked on
        // their own below.
        ScheduleEventRecord expected;
        list.At(i)->ToRecord(expected);
        EXPECT_TRUE(std::equal(expected.bytes.begin(), expected.bytes.end(), p.begin() + 12));
        EXPECT_EQ(p[12 + ScheduleEventRecord::kType], kEventRelay);
        EXPECT_EQ(p[12 + ScheduleEventRecord::kOccursAt], i + 6);
    }
    const Sent& close = sent_[3];
    EXPECT_EQ(Command(close), 113);
    const corva::ConstByteSpan p = Payload(close);
    // Twelve password bytes, the event type, then three zeros.
    ASSERT_EQ(p.size(), 16u);
    EXPECT_TRUE(std::equal(p.begin(), p.begin() + 12, kPassword));
    EXPECT_EQ(p[12], kEventRelay);
    EXPECT_EQ(p[13], 0);
    EXPECT_EQ(p[14], 0);
    EXPECT_EQ(p[15], 0);

    // The pauses that give the device time to store each event (lower bounds only).
    for (size_t i = 1; i < sent_.size(); ++i)
        EXPECT_GE(sent_[i].at - sent_[i - 1].at, std::chrono::milliseconds(95)) << i;
    // The gap between the last event and the closing 113 must be about twice as long as the
    // others.
    EXPECT_GE(sent_[3].at - sent_[2].at, std::chrono::milliseconds(195));
}

TEST_F(ScheduleUpload, AnEmptyListSendsNothing)
{
    // Not even the closing 113 goes out when there are no events.
    EventList list;
    device_.SendScheduleEvents(list, kPassword, kEventColor);
    EXPECT_TRUE(sent_.empty());
}

TEST_F(ScheduleUpload, CommitIsOneRequest114)
{
    // A null password still fills its twelve bytes, with zeros, so the type stays at offset 12.
    device_.CommitSchedule(nullptr, kEventBrightness);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(Command(sent_[0]), 114);
    const corva::ConstByteSpan p = Payload(sent_[0]);
    ASSERT_EQ(p.size(), 16u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(p[i], i == 12 ? kEventBrightness : 0) << i;
}

}  // namespace
