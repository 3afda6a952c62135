/*
 * Checks how a device object takes in relay schedules. Record builds a relay record with a chosen
 * number of active entries, Payload wraps it in the save layout, and StoreRelaySchedule gets the
 * bytes, sometimes damaged or cut first. Two kinds of waiter are watched: reply key 191 says that
 * a reply came, a relay's own waiter that its schedule was accepted. A waiter has to be registered
 * before the store whose wake it is to see.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "corvalink/relayrecords.h"
#include "corvalink/tzk1000.h"
#include "log_capture.h"
#include "tzk1000_support.h"

using namespace tzk_test;

namespace {

using Device = CTzk1000NetAppliance;

const uint8_t kPassword[12] = {'p', 'w', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// A record of `type` whose first `active` entries are active.
IXARelayRecord Record(uint8_t relay, uint8_t type, unsigned active)
{
    IXARelayRecord r;
    const Bytes p = Pattern(r.bytes.size(), relay);
    std::copy(p.begin(), p.end(), r.bytes.begin());
    r.SetRelayNumber(relay);
    r.SetEventType(type);
    // An entry size of 0 means a type without entries, and the loop is skipped. Otherwise entry i
    // starts at byte 2 + i * size with its flag in the second byte. Each flag is written, active
    // or not, since the pattern could leave stray non-zero ones.
    const size_t size = IXARelayRecord::EntrySize(type);
    for (size_t i = 0; size && i < IXARelayRecord::MaxEntries(type); ++i)
        r.bytes[2 + i * size + 1] = i < active ? 1 : 0;
    return r;
}

Bytes Payload(const IXARelayRecord& record)
{
    const IXARelaySavePayload p = BuildRelaySavePayload(record, kPassword);
    return Bytes(p.bytes.begin(), p.bytes.end());
}

// Formats as the log does: lower case, padded to four digits, so 0xA3 becomes 00a3.
std::string Hex4(uint16_t v)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", v);
    return text;
}

class RelayStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        testlog::Path();
        device_.RelayFeatures = {0, 4, 0, 5, 0};  // 4 relays, 5 events per relay
    }

    // The returned event and the registered one share one state. EXPECT is used because ASSERT
    // cannot return from a function that gives back a value.
    corva::Event RelayWaiter(unsigned relay)
    {
        corva::Event e(corva::Event::Reset::Manual, false);
        EXPECT_EQ(device_.AddRelayScheduleWaiter(e, relay), 0);
        return e;
    }

    Device device_{2069};
};

TEST_F(RelayStore, GoodCrcIsStoredAndWakesReplyAndRelayWaiters)
{
    const IXARelayRecord record = Record(2, IXARelayRecord::kList9, 3);
    const corva::Event k191 = Waiter(device_, 191);
    const corva::Event relay2 = RelayWaiter(2);
    const corva::Event relay1 = RelayWaiter(1);

    const size_t mark = testlog::Mark();
    EXPECT_EQ(device_.StoreRelaySchedule(Span(Payload(record))), TZK_STORE_OK);
    EXPECT_TRUE(k191.IsSet());
    EXPECT_TRUE(relay2.IsSet());
    EXPECT_FALSE(relay1.IsSet());
    IXARelayRecord stored;
    ASSERT_TRUE(device_.GetRelayRecord(2, stored));
    EXPECT_EQ(stored, record);
    EXPECT_NE(testlog::Since(mark).find("schedule for relay 2 received, event type is 1, valid event count = 3"),
              std::string::npos);
    EXPECT_EQ(device_.CountRelayEvents(2), 3);
}

TEST_F(RelayStore, OneFlippedBitIsRefusedLoggedAndConfirmsNothing)
{
    const IXARelayRecord good = Record(1, IXARelayRecord::kList13, 2);
    ASSERT_EQ(device_.StoreRelaySchedule(Span(Payload(good))), TZK_STORE_OK);

    Bytes payload = Payload(Record(1, IXARelayRecord::kList13, 4));
    // The checksum sits little-endian in bytes 13 and 14 and the record starts at byte 15. It is
    // read before the flip, which hits payload byte 45, byte 30 of the record.
    const uint16_t sent = corva::le16(Span(payload), 13);
    payload[15 + 30] ^= 0x04;
    const uint16_t computed = CRC16_Record(payload.data() + 15);
    ASSERT_NE(sent, computed);

    const corva::Event k191 = Waiter(device_, 191);
    const corva::Event relay1 = RelayWaiter(1);
    const size_t mark = testlog::Mark();
    EXPECT_EQ(device_.StoreRelaySchedule(Span(payload)), TZK_STORE_REFUSED);
    // Key 191 is woken even by a refused record, since a reply did arrive. The relay waiter left
    // unset is how a caller learns that nothing was confirmed.
    EXPECT_TRUE(k191.IsSet());
    EXPECT_FALSE(relay1.IsSet());
    // The corrupt record is not kept: the last good one stays.
    IXARelayRecord stored;
    ASSERT_TRUE(device_.GetRelayRecord(1, stored));
    EXPECT_EQ(stored, good);
    const std::string line = "schedule for relay 1, rejected due to invalid CRC16 (" + Hex4(sent) + " vs " +
                             Hex4(computed) + ")";
    EXPECT_NE(testlog::Since(mark).find(line), std::string::npos) << testlog::Since(mark);
}

TEST_F(RelayStore, ARelayNumberBeyondTheReportedCountIsRefused)
{
    // Relay numbers count from 0, so a device with 4 relays takes 0 to 3. Registering a waiter
    // does not look at that count; only the store refuses 4 and 200.
    const corva::Event relay4 = RelayWaiter(4);
    const corva::Event relay200 = RelayWaiter(200);
    EXPECT_EQ(device_.StoreRelaySchedule(Span(Payload(Record(4, IXARelayRecord::kSingle, 0)))), TZK_STORE_REFUSED);
    EXPECT_EQ(device_.StoreRelaySchedule(Span(Payload(Record(200, IXARelayRecord::kSingle, 0)))), TZK_STORE_REFUSED);
    EXPECT_FALSE(relay4.IsSet());
    EXPECT_FALSE(relay200.IsSet());
    EXPECT_TRUE(device_.RelaySchedulesSnapshot().empty());
    // The last relay of four is fine.
    EXPECT_EQ(device_.StoreRelaySchedule(Span(Payload(Record(3, IXARelayRecord::kSingle, 0)))), TZK_STORE_OK);
    EXPECT_EQ(device_.RelaySchedulesSnapshot().size(), 1u);
}

TEST_F(RelayStore, AShortPayloadIsDroppedAndWakesNobody)
{
    const Bytes payload = Payload(Record(0, IXARelayRecord::kSingle, 0));
    const corva::Event k191 = Waiter(device_, 191);
    const corva::Event relay0 = RelayWaiter(0);
    // Cut to 81 bytes, the reply does not even wake key 191, unlike one with a bad checksum.
    EXPECT_EQ(device_.StoreRelaySchedule(corva::ConstByteSpan(payload.data(), 81)), TZK_STORE_TOO_SHORT);
    EXPECT_FALSE(k191.IsSet());
    EXPECT_FALSE(relay0.IsSet());
    EXPECT_TRUE(device_.RelaySchedulesSnapshot().empty());
}

TEST_F(RelayStore, CountRelayEventsByTypeBoundedAndWithoutAddingRecords)
{
    struct Case {
        uint8_t relay;
        uint8_t type;
        unsigned active;
        uint16_t eventsPerRelay;
        int expected;
    };
    const std::vector<Case> cases = {
        {0, IXARelayRecord::kNoSchedule, 0, 5, 0},
        {1, IXARelayRecord::kSingle, 0, 5, 1},
        {2, 9, 0, 5, -1},                           // unknown type
        {3, IXARelayRecord::kList9, 7, 5, 5},        // only the first n entries count
        {3, IXARelayRecord::kList9, 7, 0xFFFF, 7},   // n far beyond the record: what fits
        {3, IXARelayRecord::kList13, 5, 0xFFFF, 5},
        {3, IXARelayRecord::kList13, 2, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.relay) + " type " + std::to_string(c.type) + " n " +
                     std::to_string(c.eventsPerRelay));
        // The limit is a little-endian field at byte 3 of the features. With 7 active entries a
        // limit of 5 counts 5, while 0xFFFF is capped by what the record holds and gives 7.
        corva::setLe16(device_.RelayFeatures, 3, c.eventsPerRelay);
        // Storing does not judge the type: type 9 is kept with TZK_STORE_OK, and only counting
        // answers -1.
        ASSERT_EQ(device_.StoreRelaySchedule(Span(Payload(Record(c.relay, c.type, c.active)))), TZK_STORE_OK);
        EXPECT_EQ(device_.CountRelayEvents(c.relay), c.expected);
    }
    // A relay never received: 0, and no record appears.
    Device fresh(2069);
    EXPECT_EQ(fresh.CountRelayEvents(7), 0);
    EXPECT_TRUE(fresh.RelaySchedulesSnapshot().empty());
}

TEST_F(RelayStore, BeforeTheRelayCountIsKnownEveryRelayNumberIsAccepted)
{
    // A new device has no features yet, so its relay count reads 0, which is taken as unknown and
    // not as having no relays. The single event counts as 1 although the limit per relay is also
    // 0.
    Device device(2069);
    EXPECT_EQ(device.StoreRelaySchedule(Span(Payload(Record(255, IXARelayRecord::kSingle, 0)))), TZK_STORE_OK);
    EXPECT_EQ(device.CountRelayEvents(255), 1);
}

TEST_F(RelayStore, AHeldScheduleMutexIsLoggedAndConfirmsNothing)
{
    const corva::Event k191 = Waiter(device_, 191);
    corva::Event relay0(corva::Event::Reset::Manual, false);
    // Registered while the mutex is free, as registration needs it too.
    ASSERT_EQ(device_.AddRelayScheduleWaiter(relay0, 0), 0);

    device_.ScheduleMutex.lock();
    const size_t mark = testlog::Mark();
    EXPECT_EQ(device_.AddRelayScheduleWaiter(relay0, 0), -1);
    EXPECT_EQ(device_.StoreRelaySchedule(Span(Payload(Record(0, IXARelayRecord::kSingle, 0)))), TZK_STORE_NO_MUTEX);
    device_.ScheduleMutex.unlock();

    EXPECT_TRUE(k191.IsSet());
    EXPECT_FALSE(relay0.IsSet());
    EXPECT_TRUE(device_.RelaySchedulesSnapshot().empty());
    const std::string log = testlog::Since(mark);
    EXPECT_NE(log.find("CTzk1000NetAppliance::AddRelayScheduleWaiter - unexpected failure to obtain relay schedule mutex"),
              std::string::npos);
    EXPECT_NE(log.find("CTzk1000NetAppliance::StoreRelaySchedule - unexpected failure to obtain relay schedule mutex"),
              std::string::npos);
}

TEST_F(RelayStore, AWaiterOutOfRangeCannotBeAdded)
{
    corva::Event e(corva::Event::Reset::Manual, false);
    // 256 is one past the highest number a one-byte relay field can hold; -3 tells this apart from
    // -1 for the mutex.
    EXPECT_EQ(device_.AddRelayScheduleWaiter(e, 256), -3);
}

TEST_F(RelayStore, StoreAndWaiterRegistrationFromTwoThreads)
{
    // The editor registers and waits on the UI thread while the reply thread stores.
    std::vector<corva::Event> waiters;
    // All waiters are in place before the thread starts, so no store can go unseen.
    for (unsigned relay = 0; relay < 4; ++relay)
        waiters.push_back(RelayWaiter(relay));
    std::thread replies([this] {
        // Relay n gets n active entries, below the limit of 5, so the counts at the end also show
        // that no two records were mixed up.
        for (uint8_t relay = 0; relay < 4; ++relay)
            device_.StoreRelaySchedule(Span(Payload(Record(relay, IXARelayRecord::kList9, relay))));
    });
    // The wait has a limit and uses EXPECT, so that join is reached even on failure; destroying a
    // joinable thread would end the process.
    for (unsigned relay = 0; relay < 4; ++relay)
        EXPECT_EQ(waiters[relay].Wait(5000), corva::WaitResult::Signalled) << relay;
    replies.join();
    for (unsigned relay = 0; relay < 4; ++relay)
        EXPECT_EQ(device_.CountRelayEvents(relay), static_cast<int>(relay));
}

}  // namespace
