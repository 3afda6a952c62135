// The NTP server and status-window rules without a window: the status texts from records
// written byte by byte as the device sends them, the strata by model, the validity
// duration and reference identifier, and the write of the server's sequences.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvalink/bytefields.h"
#include "corvalink/ntpdevices.h"
#include "ntpclock_fixture.h"
#include "trawlmark/displays/ntpserverlogic.h"

namespace {

using namespace displays;

// 2024-03-05 06:07:08 in seconds since 1980-01-01.
constexpr uint32_t kMarch2024 = 1394086028u;

// The status record of a clock as the device sends it (multi-byte fields big-endian),
// stored through the object.
void StoreClockStatus(CNtpDigClock& clock, const std::vector<std::pair<size_t, std::vector<uint8_t>>>& fields)
{
    // Zero-filled to the full record size, so a field a test does not list reads as 0.
    std::vector<uint8_t> payload(CNtpDigClock::kStatusSize, 0);
    // Set before the fields are laid over it, so a test that gives bytes at offset 0 replaces it.
    payload[0] = 1;
    for (const auto& [at, bytes] : fields)
        std::copy(bytes.begin(), bytes.end(), payload.begin() + static_cast<long>(at));
    // ASSERT needs a function returning void, and a failure leaves this helper only, not the test
    // that called it.
    ASSERT_TRUE(clock.StoreStatus(payload));
}
std::vector<uint8_t> Be32(uint32_t v)
{
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}
// Least significant byte first, the reverse of Be32, because the floats in the server's record
// come that way: 38.5f is 0x421A0000 and becomes 00 00 1A 42.
std::vector<uint8_t> Single(float f)
{
    uint32_t bits;
    // The bits are copied because reading a float through an integer pointer is undefined in C++.
    std::memcpy(&bits, &f, 4);
    return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(bits >> 24)};
}

TEST(NtpStatusTexts, AdjustmentsUpToOneSecondInMillisecondsAboveInSeconds)
{
    // Both signs of 1000 stay in milliseconds and 1001 is the first to turn into seconds.
    // INT32_MIN is there because its magnitude does not fit a signed 32-bit integer, so simply
    // negating it would overflow.
    const std::pair<int32_t, const char*> cases[] = {
        {-1000, "-1000 milliseconds"}, {1000, "1000 milliseconds"}, {1001, "1.001 seconds"},
        {-1001, "-1.001 seconds"},      {0, "0 milliseconds"},       {INT32_MIN, "-2147483.648 seconds"},
    };
    // The value travels as unsigned and the function has to read it back as signed; -1000 goes in
    // as 4294966296.
    for (const auto& [value, text] : cases)
        EXPECT_EQ(AdjustmentText(static_cast<uint32_t>(value)), text) << value;
}

TEST(NtpStatusTexts, ClockStatusFromItsRecord)
{
    CNtpDigClock clock(1);
    clock.DeviceId = 1;
    // The lowest firmware that shows the UTC time and the error line; the next test takes the one
    // just below.
    clock.FirmwareVersion = {1, 6, 0};
    StoreClockStatus(clock, {{0, Be32(kMarch2024)},
                             {4, {1}},
                             {11, {1}},
                             {16, Be32(static_cast<uint32_t>(-1000))},
                             {20, Be32(1001)},
                             {24, Be32(7)},
                             {28, Be32(kMarch2024 + 3600)},
                             {32, {2, 10, 0, 0, 5}}});
    const ClockStatusTexts t = BuildClockStatus(clock);
    EXPECT_EQ(t.localTime, "06:07:08 03/05/2024");
    // The UTC field was filled 3600 seconds later than the local one, so the two texts cannot be
    // mixed up unnoticed.
    EXPECT_EQ(t.utcTime, "07:07:08 03/05/2024");
    EXPECT_TRUE(t.utcShown);
    // The active server is an index from 0: 1 is the secondary, and the 0 left in the next test is
    // the primary.
    EXPECT_EQ(t.activeServer, "Secondary");
    EXPECT_EQ(t.ntpStatus, "Synchronized");
    EXPECT_EQ(t.faceMode, "Digital");
    // Bytes 12-15 were left at zero, and a zero time means there was no adjustment, not the first
    // second of 1980.
    EXPECT_EQ(t.lastAdjustment, "none");
    EXPECT_EQ(t.largest, "-1000 milliseconds");
    EXPECT_EQ(t.average, "1.001 seconds");
    EXPECT_EQ(t.ceiling, "7");
    // State 2 at offset 32 is followed by the four address bytes, shown in the order sent with
    // colons between them.
    EXPECT_EQ(t.error, "IP address conflict: 10:0:0:5");
}

TEST(NtpStatusTexts, FirmwareBeforeOneSixHasNoUtcAndNoErrorLine)
{
    CNtpDigClock clock(1);
    clock.DeviceId = 1;
    clock.FirmwareVersion = {1, 5, 9};
    // The record does carry a UTC time and an error state, so the empty texts below come from the
    // firmware version and not from missing data.
    StoreClockStatus(clock, {{12, Be32(kMarch2024)}, {28, Be32(kMarch2024)}, {32, {1}}});
    const ClockStatusTexts t = BuildClockStatus(clock);
    EXPECT_FALSE(t.utcShown);
    EXPECT_EQ(t.utcTime, "");
    EXPECT_EQ(t.error, "");
    EXPECT_EQ(t.lastAdjustment, "06:07:08 03/05/2024 (UTC)");
    EXPECT_EQ(t.activeServer, "Primary");
}

TEST(NtpStatusTexts, AnalogFaceModes)
{
    // The value 2 at offset 11 says the hands are on time and 1 that they are correcting; with
    // both bits set, as in 3, on time wins. The 24-hour model adds its second line whatever the
    // hands do.
    const struct {
        uint32_t deviceId;
        uint8_t flags;
        const char* face;
    } cases[] = {
        {kModelNoBrightness, 2, "Analog - On time"},
        {kModelNoBrightness, 1, "Analog - Correcting, Hand Position Not Available"},
        {kModel24Hour, 3, "Analog - On time\n24-Hour Movement"},
    };
    for (const auto& c : cases) {
        CNtpDigClock clock(8);
        clock.DeviceId = c.deviceId;
        clock.FirmwareVersion = {1, 9, 14};
        // Server index 7 names no server, hence the text checked below.
        StoreClockStatus(clock, {{4, {7}}, {11, {c.flags}}});
        const ClockStatusTexts t = BuildClockStatus(clock);
        EXPECT_EQ(t.faceMode, c.face) << c.deviceId;
        EXPECT_EQ(t.activeServer, "No server defined");
    }
}

// ---- the NTP server windows ----

class ServerStatusTest : public ::testing::Test {
protected:
    // There is no bounds check, so the offset plus the length has to stay within kStatusSize.
    void Put(size_t at, const std::vector<uint8_t>& bytes)
    {
        std::copy(bytes.begin(), bytes.end(), payload_.begin() + static_cast<long>(at));
    }
    // Returns the same object each time, so the texts have to be built from it before the next
    // call stores another record.
    CNtpServer& Stored(uint32_t deviceId)
    {
        server_.DeviceId = deviceId;
        // EXPECT rather than ASSERT, as ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(server_.StoreStatus(payload_));
        return server_;
    }
    std::vector<uint8_t> payload_ = std::vector<uint8_t>(CNtpServer::kStatusSize, 0);
    CNtpServer server_{4};
};

TEST_F(ServerStatusTest, GpsModelWithReceiverSatellitesAndPosition)
{
    Put(4, Be32(kMarch2024));
    Put(8, Be32(123456));
    // Reference code 1 is GPS. The loss time at offset 17 is left at zero and shows as n/a, while
    // the regain time at 21 is set.
    Put(16, {1});
    Put(21, Be32(kMarch2024));
    // The receiver kind comes first, then two groups of five bytes: version, subversion and a
    // date. The date's first two bytes are printed in swapped order, so 3, 9, 21 reads 09/03/21.
    Put(25, {5, 2, 14, 3, 9, 21, 1, 2, 4, 5, 22});
    // Two bits set, each giving a fault line of its own in the list.
    Put(59, {0x11});
    Put(63, Single(38.5f));
    Put(67, Single(-12.25f));
    Put(71, Single(101.5f));
    // Each entry is five bytes, the satellite number and then its level as a float. Entry i gets
    // number i + 10 and level 30 + i, so a row tells which entry it came from.
    for (size_t i = 0; i < kSatelliteEntries; ++i) {
        Put(kSrvStatusSatellites + i * 5, {static_cast<uint8_t>(i + 10)});
        Put(kSrvStatusSatellites + i * 5 + 1, Single(30.0f + static_cast<float>(i)));
    }
    // Only the number byte is overwritten here and in the third entry; the levels stay, so the
    // number alone marks an entry as empty.
    Put(kSrvStatusSatellites, {kNoSatellite});
    Put(kSrvStatusSatellites + 10, {kNoSatellite});
    Put(144, {1});
    const ServerStatusTexts t = BuildServerStats(Stored(1));
    // The counter is written with dashes in its date, the other times with slashes.
    EXPECT_EQ(t.counter, "06:07:08 03-05-2024");
    EXPECT_EQ(t.requests, "123456");
    EXPECT_EQ(t.reference, "GPS");
    EXPECT_EQ(t.loss, "n/a");
    EXPECT_EQ(t.regain, "06:07:08 03/05/2024 (UTC)");
    EXPECT_EQ(t.latitude, "38 deg 30\" 0.00'");
    EXPECT_EQ(t.longitude, "-12 deg 15\" 0.00'");
    EXPECT_EQ(t.altitude, "101.50 meters");
    // Entries 1 and 3 empty: the rest in entry order, from the first row on.
    std::vector<std::string> rows;
    for (const SatelliteRow& r : t.satellites)
        rows.push_back(r.number + "/" + r.level);
    // Entries 0 and 2 drop out and leave no gap: entry 1 comes first as 11 with 31.0, then entry 3
    // as 13 with 33.0.
    EXPECT_EQ(rows, (std::vector<std::string>{"11/31.0", "13/33.0", "14/34.0", "15/35.0", "16/36.0", "17/37.0"}));
    EXPECT_EQ(t.lines, (std::vector<std::string>{"Ref. = Trimble Lassen IQ", "battery backup RAM lost",
                                                 "antenna/line fault (short or open)", "ver = 2.14 09/03/21",
                                                 "rev = 1.2 05/04/22", "NTP stratum = 1"}));
}

TEST_F(ServerStatusTest, GpsRegainZeroIsNotAvailable)
{
    Put(16, {4});
    Put(17, Be32(kMarch2024));
    // Receiver kind 2 is the clock itself, so the list has one line, without versions, faults or
    // stratum.
    Put(25, {2});
    const ServerStatusTexts t = BuildServerStats(Stored(1));
    EXPECT_EQ(t.regain, "n/a");
    EXPECT_EQ(t.loss, "06:07:08 03/05/2024 (UTC)");
    EXPECT_EQ(t.lines, (std::vector<std::string>{"Ref. = Real Time Clock"}));
    EXPECT_TRUE(t.satellites.empty());
}

TEST_F(ServerStatusTest, RegainShownOnlyForGpsTimeCodeAndNtp)
{
    // The regain time is set for all the rows, so the reference code alone decides whether it
    // shows.
    Put(21, Be32(kMarch2024));
    const std::pair<uint8_t, const char*> cases[] = {
        {0, "Unknown"},          {2, "Internal Clock (RTC)"},        {3, "Time Code (TCR)"},
        {6, "High Stability Osc. (HSO)"}, {7, "Network Time Protocol (NTP)"}, {8, "Not Defined"},
    };
    for (const auto& [code, text] : cases) {
        Put(16, {code});
        const ServerStatusTexts t = BuildServerStats(Stored(1));
        EXPECT_EQ(t.reference, text);
        // Checks both directions at once: n/a has to appear for the other codes and must not
        // appear for 3 and 7. GPS, code 1, is covered above.
        EXPECT_EQ(t.regain == "n/a", code != 3 && code != 7) << int(code);
    }
}

TEST_F(ServerStatusTest, ListLineByModel)
{
    // These models get a single line naming them, and an unknown id is said to be unknown instead
    // of leaving the list empty.
    const std::pair<uint32_t, const char*> cases[] = {
        {2, "SVX100 or TZK1000 Time Code"}, {3, "SVX100 or TZK1000 Osc"}, {9, "Device: Unknown device"}};
    for (const auto& [id, line] : cases)
        EXPECT_EQ(BuildServerStats(Stored(id)).lines, std::vector<std::string>{line});
}

TEST_F(ServerStatusTest, NetworkStates)
{
    Put(166, {2, 10, 0, 0, 5});
    EXPECT_EQ(BuildServerStatsTc(Stored(2)).error, "IP address conflict: 10:0:0:5");
    // The address bytes of the conflict are still in the record behind the new state and must not
    // show up in the text.
    Put(166, {1});
    EXPECT_EQ(BuildServerStats(Stored(1)).error, "No DHCP Server found.");
    // A state without a text of its own gives an empty line.
    Put(166, {3});
    EXPECT_EQ(BuildServerStats(Stored(1)).error, "");
}

TEST(NtpStatusTexts, TimeCodeReferences)
{
    // The frame byte counts in the SMPTE rows, where 0x29 gives 30 frames and 0x24 gives 25. An
    // unknown type is shown with its number.
    const struct {
        uint16_t type;
        uint8_t frames;
        const char* text;
    } cases[] = {
        {0, 0, "Timecode not locked"},
        {1, 0x29, "Timecode: SMPTE  @30 frames per sec."},
        {1, 0x24, "Timecode: SMPTE  @25 frames per sec."},
        {2, 0, "Timecode: IRIG-B(1)"},
        {3, 0, "Timecode: IRIG-B"},
        {4, 0, "Timecode: unknown type 4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeCodeReferenceText(c.type, c.frames), c.text);
}

TEST_F(ServerStatusTest, TimeCodeModel)
{
    Put(16, {3});
    Put(21, Be32(kMarch2024));
    // The type is 16 bits with the least significant byte first: 1, 0 is type 1, not 256.
    Put(58, {1, 0});
    // Eight bytes of raw code followed by the frame byte, which lands at offset 69; the raw text
    // must stop before it.
    Put(61, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x29});
    Put(144, {2});
    ServerStatusTexts t = BuildServerStatsTc(Stored(2));
    EXPECT_EQ(t.reference, "Timecode: SMPTE  @30 frames per sec.");
    EXPECT_EQ(t.rawCode, "01:23:45:67:89:AB:CD:EF");
    EXPECT_EQ(t.ntpStatus, "Stratum level: 2");
    EXPECT_EQ(t.regain, "06:07:08 03/05/2024 (UTC)");
    // Not locked, or an unknown type: no regain.
    Put(58, {0, 0});
    // The regain time at offset 21 is still set, so n/a follows from the time code's type.
    EXPECT_EQ(BuildServerStatsTc(Stored(2)).regain, "n/a");
    Put(58, {4, 0});
    EXPECT_EQ(BuildServerStatsTc(Stored(2)).regain, "n/a");
    // The oscillator's own reference.
    Put(16, {2});
    // The record still holds time code type 4, which the oscillator's reference text must not pick
    // up.
    t = BuildServerStatsTc(Stored(3));
    EXPECT_EQ(t.reference, "Internal RTC/Oscillator");
    EXPECT_EQ(t.regain, "n/a");
    Put(16, {9});
    EXPECT_EQ(BuildServerStatsTc(Stored(3)).reference, "No valid reference..");
    // With GPS as its reference, the oscillator does show the regain time that reference 2 kept
    // hidden.
    Put(16, {1});
    EXPECT_EQ(BuildServerStatsTc(Stored(3)).regain, "06:07:08 03/05/2024 (UTC)");
}

TEST(NtpStatusTexts, AnglesSplitIntoDegreesMinutesSeconds)
{
    // Minutes keep their fraction and seconds are taken from it: 0.2575 * 60 = 15.45 minutes, and
    // 0.45 * 60 = 27 seconds. The sign sits on the degrees, so -12.25 has 15 minutes, not -15.
    const struct {
        double value;
        long degrees;
        double minutes, seconds;
        const char* text;
    } cases[] = {
        {38.5, 38, 30, 0, "38 deg 30\" 0.00'"},
        {-12.25, -12, 15, 0, "-12 deg 15\" 0.00'"},
        // Whole degrees 0: the minutes keep their sign.
        {-0.5, 0, -30, 0, "0 deg -30\" 0.00'"},
        {10.2575, 10, 15.45, 27, "10 deg 15\" 27.00'"},
    };
    for (const auto& c : cases) {
        const Angle a = SplitAngle(c.value);
        // Compared with a tolerance because 10.2575 has no exact binary form, so the minutes and
        // seconds carry a small rounding error.
        EXPECT_EQ(a.degrees, c.degrees) << c.value;
        EXPECT_NEAR(a.minutes, c.minutes, 1e-6) << c.value;
        EXPECT_NEAR(a.seconds, c.seconds, 1e-6) << c.value;
        EXPECT_EQ(AngleText(c.value), c.text);
    }
}

// ---- configuration ----

TEST(NtpServerRules, StratumChecksByModel)
{
    // Equal levels pass up to 15, so 4/4 is fine and 16/16 is not. On the oscillator only the
    // internal level counts, and 256 is refused although its low byte is 0.
    const struct {
        uint32_t deviceId;
        unsigned external, internal;
        StratumProblem problem;
        unsigned afterExternal, afterInternal;
    } cases[] = {
        {1, 4, 1, StratumProblem::Levels, 4, 1},
        {1, 4, 4, StratumProblem::None, 4, 4},
        {2, 16, 16, StratumProblem::Levels, 16, 16},
        // Never cut to a byte: 257 is not 1.
        {1, 0, 257, StratumProblem::Levels, 0, 257},
        {3, 9, 15, StratumProblem::None, 9, 15},
        {3, 9, 16, StratumProblem::Level, 2, 3},
        {3, 0, 256, StratumProblem::Level, 2, 3},
    };
    for (const auto& c : cases) {
        // CheckStrata may change the pair it is given. Models 1 and 2 keep the refused values; the
        // oscillator's are set to 2 and 3.
        Strata s{c.external, c.internal};
        EXPECT_EQ(CheckStrata(c.deviceId, s), c.problem) << c.deviceId << ": " << c.external << "/" << c.internal;
        EXPECT_EQ(s.external, c.afterExternal);
        EXPECT_EQ(s.internal, c.afterInternal);
    }
}

TEST(NtpServerRules, OnlyTheLevelsActedOnAreStoredAndTheOscillatorsExternalFollows)
{
    // The held 88 and 99 differ from the new 2 and 6, so a byte that was left alone can be told
    // from one that was written. In the oscillator row the 2 is ignored and both bytes become 6.
    const struct {
        uint32_t deviceId;
        bool externalActed, internalActed;
        unsigned external, internal;  // what is stored
    } cases[] = {
        {kServerOscillator, false, true, 6, 6},
        {kServerGps, true, true, 2, 6},
        {kServerGps, true, false, 2, 99},
        {kServerGps, false, true, 88, 6},
        {kServerGps, false, false, 88, 99},
    };
    for (const auto& c : cases) {
        CNtpServer server(4);
        server.DeviceId = c.deviceId;
        server.Sequence2[kSrv2ExternalStratum] = 88;
        server.Sequence2[kSrv2InternalStratum] = 99;
        StoreStrata(server, Strata{2, 6}, c.externalActed, c.internalActed);
        EXPECT_EQ(server.Sequence2[kSrv2ExternalStratum], c.external) << c.externalActed << c.internalActed;
        EXPECT_EQ(server.Sequence2[kSrv2InternalStratum], c.internal) << c.externalActed << c.internalActed;
    }
}

TEST(NtpServerRules, ValidityDuration)
{
    // A whole number of hours is shown as hours and anything else as seconds behind an S; 0 counts
    // as whole hours.
    EXPECT_EQ(ValidityText(7200), "2");
    EXPECT_EQ(ValidityText(90), "S90");
    EXPECT_EQ(ValidityText(0), "0");
    // Either case of the S is taken and an empty text is 0. The limits are those of 32 bits:
    // 1193046 hours is 4294965600 seconds and fits, one hour more does not, and S4294967296 is one
    // past the largest value. Trailing letters refuse the whole text.
    const std::pair<const char*, std::optional<uint32_t>> parsed[] = {
        {"3", 10800u},         {"S90", 90u},       {"s4294967295", 4294967295u}, {"", 0u},
        {"1193046", 1193046u * 3600u}, {"1193047", std::nullopt}, {"S4294967296", std::nullopt},
        {"2h", std::nullopt},
    };
    for (const auto& [text, value] : parsed)
        EXPECT_EQ(ParseValidity(text), value) << text;
}

TEST(NtpServerRules, ReferenceIdentifierPadding)
{
    // Short texts are filled up with spaces, but an empty one clears the field to zeros.
    const std::pair<const char*, std::array<uint8_t, 4>> cases[] = {
        {"GPS", {'G', 'P', 'S', ' '}},
        {"A", {'A', ' ', ' ', ' '}},
        {"WWVB", {'W', 'W', 'V', 'B'}},
        {"", {0, 0, 0, 0}},
    };
    for (const auto& [text, bytes] : cases) {
        CNtpServer server(4);
        // A filler that is neither a space nor zero shows that all four bytes are written, padding
        // included.
        server.Sequence1.fill(0xEE);
        SetReferenceId(server, text);
        EXPECT_EQ((std::array<uint8_t, 4>{server.Sequence1[9], server.Sequence1[10], server.Sequence1[11],
                                          server.Sequence1[12]}),
                  bytes)
            << text;
        EXPECT_EQ(server.Sequence1[8], 0xEE) << "the byte before is not touched";
        // Only the start is compared, since the padding comes back as part of the text.
        EXPECT_EQ(ReferenceIdText(server).substr(0, std::strlen(text)), text);
    }
}

// ---- the write ----

class ServerWriteTest : public ntptest::ClockFixture {
protected:
    void SetUp() override
    {
        ClockFixture::SetUp();
        // Returning false is how a cancelled prompt looks to the write; a test gets that by
        // setting password_ to null.
        hooks_.password = [this](char* buffer, uint16_t size) {
            if (!password_)
                return false;
            std::snprintf(buffer, size, "%s", password_);
            return true;
        };
        hooks_.addValidation = [this](const CNetAppliance&, uint64_t bit, NtpVerificationTiming, std::string text) {
            bits_.push_back(bit);
            texts_.push_back(text);
        };
        // The pause is noted down and not waited for, which keeps the tests quick and lets them
        // check its length.
        hooks_.pause = [this](std::chrono::milliseconds d) { pauses_.push_back(static_cast<int>(d.count())); };
    }
    std::vector<int> SequencesSent() const
    {
        std::vector<int> out;
        for (const ntptest::Bytes& p : Requests(3)) {
            // The password goes in front of each sequence, in bytes 0-11, and byte 12 gives the
            // sequence number.
            EXPECT_EQ(corva::text(p, 0, 12), "srv-pw");
            out.push_back(p[12]);
        }
        return out;
    }
    NtpApplyHooks hooks_;
    const char* password_ = "srv-pw";
    std::vector<uint64_t> bits_;
    std::vector<std::string> texts_;
    std::vector<int> pauses_;
};

TEST_F(ServerWriteTest, FirmwareOneTwoSendsThreeSequences)
{
    // Strata came with sequence 2, which this firmware takes and the 1.1.9 of the next test does
    // not.
    MakeServer(1, {1, 2, 0});
    ASSERT_TRUE(WriteServerSequences(*serverCopy_, *server_, hooks_));
    EXPECT_EQ(SequencesSent(), (std::vector<int>{0, 1, 2}));
    // Sequence n is verified under the bit 4 << n, so 0, 1 and 2 give 0x4, 0x8 and 0x10.
    EXPECT_EQ(bits_, (std::vector<uint64_t>{0x4, 0x8, 0x10}));
    EXPECT_EQ(texts_.back(), "Device mast failed to accept updated configuration sequence 2.");
    // One pause of 200 ms for each request, so the count matches the sequences sent.
    EXPECT_EQ(pauses_, (std::vector<int>{200, 200, 200}));
}

TEST_F(ServerWriteTest, FirmwareOneOneSendsTwoAndQueuesTwo)
{
    MakeServer(1, {1, 1, 9});
    ASSERT_TRUE(WriteServerSequences(*serverCopy_, *server_, hooks_));
    EXPECT_EQ(SequencesSent(), (std::vector<int>{0, 1}));
    // No 0x10 here: a verification queued for a sequence that was not sent could report a failure
    // that never happened.
    EXPECT_EQ(bits_, (std::vector<uint64_t>{0x4, 0x8}));
}

TEST_F(ServerWriteTest, NoPasswordSendsNothing)
{
    MakeServer(1, {1, 3, 9});
    password_ = nullptr;
    // The password is asked for before anything goes out, so a cancelled prompt leaves neither a
    // request nor a verification behind.
    EXPECT_FALSE(WriteServerSequences(*serverCopy_, *server_, hooks_));
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(bits_.empty());
}

}  // namespace
