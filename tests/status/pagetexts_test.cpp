// The module pages' texts from the status record's blocks, without a window.
#include "trawlmark/status/pagetexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "case_name.h"
#include "corvalink/tzk1000.h"
#include "record_bytes.h"

using namespace tzkstatus;
using namespace tzkstatus::pageid;
using statustest::Bytes;

namespace {

// Fills the blocks of the status record with chosen bytes, runs the page function of each module
// on them and compares the texts by control id. Several functions need more than their block: the
// device family changes parity, the NTP server part and the oscillator scale, and the oscillator
// page also depends on flags carried over from earlier records. Tables cover codes with many
// values, single tests cover what a page hides, empties or leaves untouched. The network page
// alone reads a device object. The GPS block holds angles in radians, so the tests multiply
// degrees by kDegree.
constexpr double kDegree = 3.141592653589793 / 180;

// ---- GPS ----

Bytes GpsWithSatellites(uint8_t type)
{
    // Satellite slots start at byte 67 and take 5 bytes each, a number and a float SNR. The
    // skipped slots carry a nonzero SNR, so only their numbers can exclude them, and a listed slot
    // follows them to show that skipping does not end the list.
    Bytes g(kGpsBlockSize);
    g.U8(0, 1).U8(23, type);
    g.U8(67, 7).F32(68, 41.5f);    // listed
    g.U8(72, 255).F32(73, 30.0f);  // never listed
    g.U8(77, 0).F32(78, 20.0f);    // empty slot
    g.U8(82, 12).F32(83, 38.25f);  // listed
    return g;
}

TEST(GpsPage, UnknownReceiverShowsOnlyThatLine)
{
    Bytes g = GpsWithSatellites(7);
    // Both bits set here yield fault lines with a known receiver, as PositionVersionsAndFaults
    // shows.
    g.U8(51, 0x11);  // fault bits are not reached either
    const GpsView v = GpsPageView(g.span(), Block());
    EXPECT_EQ(v.receiverLines, std::vector<std::string>{"Unknown receiver type"});
    EXPECT_TRUE(v.satellites.empty());
    EXPECT_EQ(v.page.At(Latitude), "");
    EXPECT_EQ(v.page.At(Longitude), "");
    EXPECT_EQ(v.page.At(Altitude), "");
}

TEST(GpsPage, SatelliteNumbersZeroAnd255AreSkipped)
{
    const GpsView v = GpsPageView(GpsWithSatellites(5).span(), Block());
    // Stops the test before the indexing below could run past the end of a shorter list.
    ASSERT_EQ(v.satellites.size(), 2u);
    EXPECT_EQ(v.satellites[0], (std::pair<std::string, std::string>{"7", "41.5"}));
    // 38.25 is a tie at one decimal and goes to the even digit, "38.2".
    EXPECT_EQ(v.satellites[1], (std::pair<std::string, std::string>{"12", "38.2"}));
}

TEST(GpsPage, KnownReceiverWithoutSatellitesShowsNoPosition)
{
    Bytes g(kGpsBlockSize);
    // The only numbered slot holds 255, which is never listed. The latitude of 45 degrees is in
    // the block but must not be shown without a listed satellite.
    g.U8(0, 1).U8(23, 8).U8(67, 255).F32(55, static_cast<float>(45 * kDegree));
    const GpsView v = GpsPageView(g.span(), Block());
    EXPECT_EQ(v.receiverLines, std::vector<std::string>{"Ref. = Trimble Copernicus II"});
    EXPECT_EQ(v.page.At(Latitude), "");
}

TEST(GpsPage, PositionVersionsAndFaults)
{
    Bytes g = GpsWithSatellites(5);
    // West and south are negative radians; the text drops the sign and names the hemisphere
    // instead.
    g.F32(55, static_cast<float>(45.5 * kDegree)).F32(59, static_cast<float>(-73.25 * kDegree)).F32(63, 112.5f);
    // Version 3.1, then the date as day, month, year: 14, 12, 26 is shown month first as 12/14/26.
    // The revision below has the same layout.
    g.U8(40, 3).U8(41, 1).U8(42, 14).U8(43, 12).U8(44, 26);
    g.U8(45, 2).U8(46, 0).U8(47, 1).U8(48, 6).U8(49, 25);
    // 0x11 sets bits 0 and 4, and each adds a line of its own after the version lines.
    g.U8(51, 0x11);
    g.Time(1, 2026, 12, 1, 1, 2, 3).Time(12, 1900, 1, 1, 0, 0, 0);
    const GpsView v = GpsPageView(g.span(), Block());
    // A float in radians holds the angle to about a hundredth of a second.
    EXPECT_EQ(v.page.At(Latitude), "45 deg 29' 59.99\" North");
    EXPECT_EQ(v.page.At(Longitude), "73 deg 15' 0.01\" West");
    EXPECT_EQ(v.page.At(Altitude), "112.50 meters");
    EXPECT_EQ(v.page.At(GpsLockLost), "01:02:03 12/01/2026");
    EXPECT_FALSE(v.page.Writes(GpsLockRestored));  // year 1900: the label keeps its text
    EXPECT_EQ(v.receiverLines,
              (std::vector<std::string>{"Ref. = Trimble Lassen IQ", "ver = 3.1 12/14/26", "rev = 2.0 06/01/25",
                                        "battery backup RAM lost", "antenna/line fault (short or open)"}));
}

TEST(GpsPage, HemisphereFollowsTheSignEvenBelowOneDegree)
{
    Bytes g = GpsWithSatellites(5);
    // The whole degrees are 0 in both angles, and an integer 0 has no sign. The hemisphere
    // therefore has to come from the angle itself: -0.5 degrees is 30' South.
    g.F32(55, static_cast<float>(-0.5 * kDegree)).F32(59, static_cast<float>(0.25 * kDegree));
    const GpsView v = GpsPageView(g.span(), Block());
    EXPECT_EQ(v.page.At(Latitude), "0 deg 30' 0.00\" South");
    EXPECT_EQ(v.page.At(Longitude), "0 deg 15' 0.00\" East");
}

TEST(GpsPage, BuffaloReadsItsTextRecord)
{
    Bytes t(CTzk1000NetAppliance::kRecord802CSize);
    // Degrees and minutes run together in this record: "4730.50000" is 47 degrees and 30.5
    // minutes, hence 30' 30.00". The latitude fills bytes 0 to 11 and the longitude starts right
    // behind it. The altitude text is shown as stored, leading zeros included.
    t.Text(0, "4730.50000,N").Text(12, "12215.25000,W").Text(34, "00056.20");
    // Each version takes six bytes, the number and then the date, shown in stored order: 1 to 6
    // become 1.2.3 and 04/05/06. The GPS block's dates, in contrast, are stored day first.
    for (size_t i = 0; i < 6; ++i) t.U8(43 + i, static_cast<uint8_t>(i + 1)).U8(49 + i, static_cast<uint8_t>(i + 11));
    const GpsView v = GpsPageView(GpsWithSatellites(9).span(), t.span());
    EXPECT_EQ(v.page.At(Latitude), "47 deg 30' 30.00\" North");
    EXPECT_EQ(v.page.At(Longitude), "122 deg 15' 15.00\" West");
    EXPECT_EQ(v.page.At(Altitude), "00056.20 meters");
    ASSERT_EQ(v.receiverLines.size(), 4u);
    EXPECT_EQ(v.receiverLines[0], "Ref. = Trimble Buffalo");
    EXPECT_EQ(v.receiverLines[2], "Nav / GPS  = 1.2.3  04/05/06");
    EXPECT_EQ(v.receiverLines[3], "Application = 11.12.13  14/15/16");
}

// ---- NTP ----

struct NtpCase {
    // Each row gives the stored values first and the expected texts after them. The adjustments
    // are declared unsigned but are displayed as signed.
    const char* name;
    uint8_t active;
    uint32_t stamp, largest, average;
    std::vector<uint8_t> keyBytes;  // AUTH_CLIENT bytes set to nonzero
    const char* server;
    const char* status;
    const char* stampText;
    const char* largestText;
    const char* averageText;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure instead
// of the raw bytes of the struct.
void PrintTo(const NtpCase& c, std::ostream* os) { *os << c.name; }
class NtpClient : public ::testing::TestWithParam<NtpCase> {};

TEST_P(NtpClient, ShowsTheLockedClient)
{
    const NtpCase& c = GetParam();
    Bytes ntp(kNtpBlockSize);
    // Byte 0 enables the client, byte 1 selects the server and byte 2 reports the lock. With byte
    // 0 clear the client texts are empty whatever the rest holds.
    ntp.U8(0, 1).U8(1, c.active).U8(2, 1).U32(3, c.stamp).U32(7, c.largest).U32(11, c.average);
    Bytes auth(CTzk1000NetAppliance::kAuthClientSize);
    for (uint8_t at : c.keyBytes) auth.U8(at, 7);
    const PageView v = NtpPageView(ntp.span(), auth.span(), 2052);
    EXPECT_EQ(v.At(NtpClientEnabled), "X");
    EXPECT_EQ(v.At(ActiveServer), c.server);
    EXPECT_EQ(v.At(NtpStatus), c.status);
    EXPECT_EQ(v.At(LastNtpTimeStamp), c.stampText);
    EXPECT_EQ(v.At(LargestAdjustment), c.largestText);
    EXPECT_EQ(v.At(AverageAdjustment), c.averageText);
}

// The primary server's key is bytes 12 and 13, the secondary's 15 and 16, and both bytes of the
// active server must be nonzero: {12, 13, 15} leaves the secondary unauthenticated. Stamps count
// seconds from 1 January 1980, so 86400 + 3661 is 01:01:01 on the second day, and 0 reads "none".
// 0xFFFFFFFE is -2 as a signed value.
INSTANTIATE_TEST_SUITE_P(
    Cases, NtpClient,
    ::testing::Values(NtpCase{"NoStampNoAdjustment", 0, 0, 0, 0, {12, 13}, "Primary",
                              "Locked to NTP Server, MD5 authenticated", "none", "<1 msec", "<1 msec"},
                      NtpCase{"SecondaryWithHalfAKey", 1, 86400 + 3661, 25, 0xFFFFFFFE, {12, 13, 15}, "Secondary",
                              "Locked to NTP Server", "01:01:01 01/02/1980 (UTC)", "25 msec", "-2 msec"},
                      NtpCase{"SecondaryWithItsKey", 1, 1, 1, 1, {15, 16}, "Secondary",
                              "Locked to NTP Server, MD5 authenticated", "00:00:01 01/01/1980 (UTC)", "1 msec", "1 msec"},
                      NtpCase{"BroadcastIsNeverAuthenticated", 3, 0, 0, 0, {12, 13, 15, 16}, "Broadcast",
                              "Locked to NTP Server", "none", "<1 msec", "<1 msec"}),
    testcases::CaseName<NtpCase>);

TEST(NtpPage, DisabledClientIsEmptiedAndTheServerPartFollowsTheFamily)
{
    Bytes ntp(kNtpBlockSize);
    // 3000000000 does not fit a signed 32-bit integer, so the request count has to be formatted as
    // unsigned.
    ntp.U8(35, 1).U32(36, 3000000000u).U8(40, 2);
    const PageView shown = NtpPageView(ntp.span(), Block(), 2072);
    EXPECT_EQ(shown.At(NtpClientEnabled), "");
    EXPECT_EQ(shown.At(ActiveServer), "");
    EXPECT_EQ(shown.At(ServerEnabled), "X");
    EXPECT_EQ(shown.At(Requests), "3000000000");
    EXPECT_EQ(shown.At(Stratum), "2");
    // An empty visibility map means that the page changes no control's visibility for this family.
    EXPECT_TRUE(shown.visible.empty());
    // Family 2050 has the same bytes, but its whole server part is hidden, labels included.
    const PageView hidden = NtpPageView(ntp.span(), Block(), 2050);
    for (int id : {ServerGroup, ServerEnabledLabel, RequestsLabel, StratumLabel, ServerEnabled, Requests, Stratum})
        EXPECT_FALSE(hidden.visible.at(id)) << id;
    // Server code 2 has no name, and a clear lock byte gives the unlocked text.
    ntp.U8(0, 1).U8(1, 2).U8(2, 0);
    EXPECT_EQ(NtpPageView(ntp.span(), Block(), 2072).At(ActiveServer), "Not Defined");
    EXPECT_EQ(NtpPageView(ntp.span(), Block(), 2072).At(NtpStatus), "Not Locked to NTP Server");
}

// ---- NENA and NMEA ----

struct ParityCase {
    const char* name;
    uint32_t family;
    uint8_t parity;
    const char* text;
};
void PrintTo(const ParityCase& c, std::ostream* os) { *os << c.name; }
class Parity : public ::testing::TestWithParam<ParityCase> {};

// Both serial blocks keep parity in byte 8. The flag selects which set of control ids is written,
// NMEA for true and NENA for false.
TEST_P(Parity, ReadsByFamilyScheme)
{
    const ParityCase& c = GetParam();
    Bytes b(kNmeaBlockSize);
    b.U8(8, c.parity);
    EXPECT_EQ(SerialPageView(b.span(), true, c.family).At(NmeaParity), c.text);
    Bytes n(kNenaBlockSize);
    n.U8(8, c.parity);
    EXPECT_EQ(SerialPageView(n.span(), false, c.family).At(NenaParity), c.text);
}

// The same byte means different things by family: 0 is None for 2052 but Even for 128, and 2 is
// Even for 2072 but None for 256. A wrong family would thus show a plausible but wrong parity.
INSTANTIATE_TEST_SUITE_P(Families, Parity,
                         ::testing::Values(ParityCase{"CurrentZeroIsNone", 2052, 0, "None"},
                                           ParityCase{"CurrentOneIsOdd", 2052, 1, "Odd"},
                                           ParityCase{"CurrentTwoIsEven", 2072, 2, "Even"},
                                           ParityCase{"OldZeroIsEven", 128, 0, "Even"},
                                           ParityCase{"OldTwoIsNone", 256, 2, "None"},
                                           ParityCase{"ThreeIsUnknown", 2052, 3, "Unknown"}),
                         testcases::CaseName<ParityCase>);

TEST(SerialPages, FieldsAndStatusTexts)
{
    Bytes b(kNmeaBlockSize);
    b.U32(2, 9600).U8(6, 8).U8(7, 1).U32(9, 30).U16(13, 500).U8(15, 4);
    // Hour, minute, second, month and day are one byte each, followed by a 16-bit year.
    b.U8(16, 23).U8(17, 59).U8(18, 58).U8(19, 12).U8(20, 31).U16(21, 2026);
    // Largest change, average change and the number of exceeded limits. A change of 0 reads "<1
    // msec", as on the NTP page.
    b.U32(23, 0).U32(27, 12).U32(31, 3);
    b.Text(35, "$GPRMC,235958");
    const PageView v = SerialPageView(b.span(), true, 2052);
    EXPECT_EQ(v.At(NmeaEnabled), "X");
    EXPECT_EQ(v.At(NmeaStatus), "RMC - Locked");
    EXPECT_EQ(v.At(NmeaBaud), "9600");
    EXPECT_EQ(v.At(NmeaDataBits), "8");
    EXPECT_EQ(v.At(NmeaStopBits), "1");
    EXPECT_EQ(v.At(NmeaTimeout), "30");
    EXPECT_EQ(v.At(NmeaMaxChange), "500");
    EXPECT_EQ(v.At(NmeaLastTimeStamp), "23:59:58 12/31/2026 (UTC)");
    EXPECT_EQ(v.At(NmeaLargestChange), "<1 msec");
    EXPECT_EQ(v.At(NmeaAverageChange), "12 msec");
    EXPECT_EQ(v.At(NmeaMaxExceeded), "3");
    EXPECT_EQ(v.At(NmeaLastMessage), "$GPRMC,235958");
    // 4 is a known NMEA status and 5 is not.
    b.U8(15, 5);
    EXPECT_EQ(SerialPageView(b.span(), true, 2052).At(NmeaStatus), "Unknown");

    // A message that fills the block to its end stops there.
    Bytes n(kNenaBlockSize);
    for (size_t i = 35; i < kNenaBlockSize; ++i) n.U8(i, 'A');
    // The status byte is read through a separate table for NENA, where 3 is "Format 8".
    n.U8(15, 3);
    const PageView nena = SerialPageView(n.span(), false, 2052);
    EXPECT_EQ(nena.At(NenaStatus), "Format 8");
    EXPECT_EQ(nena.At(NenaLastMessage), std::string(kNenaBlockSize - 35, 'A'));
}

// ---- time-code reader and generator ----

TEST(TcrPage, TypeZeroKeepsThePreviousRawCode)
{
    Bytes b(kTcrBlockSize);
    // The pattern puts 0xA0 + 32 = 0xC0 in the first raw byte, so a shifted or reversed range
    // would show in the text.
    for (size_t i = 32; i < 40; ++i) b.U8(i, static_cast<uint8_t>(0xA0 + i));
    const PageView unlocked = TcrPageView(b.span());
    EXPECT_EQ(unlocked.At(TcrType), "Timecode not locked");
    // The raw code is not written at all, so the label keeps the last code received.
    EXPECT_FALSE(unlocked.Writes(TcrRaw));
    // Type 16 with kind 1 gives IRIG-B0: the type chooses the carrier, the kind chooses the
    // letter.
    b.U8(25, 16).U8(26, 1);
    const PageView locked = TcrPageView(b.span());
    EXPECT_EQ(locked.At(TcrType), "IRIG-B0 (DCLS) Direct Current Level Shift (pulse width coded)");
    EXPECT_EQ(locked.At(TcrRaw), "C0:C1:C2:C3:C4:C5:C6:C7");
}

// The type line of the reader (TCR) and of the generator (TCG).
struct TypeCase {
    const char* name;
    bool reader;
    uint8_t type, kind, extra;
    const char* text;
};
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }
class TimeCodeType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TimeCodeType, LineOfTheCode)
{
    const TypeCase& c = GetParam();
    if (c.reader) {
        Bytes b(kTcrBlockSize);
        // Byte 28 holds the frame value and byte 42 the drop-frame flag. With the flag set, the
        // text is the fixed 29.97 line and the 0xFF in byte 28 does not show.
        b.U8(25, c.type).U8(26, c.kind).U8(28, c.extra).U8(42, c.extra == 0xFF ? 1 : 0);
        EXPECT_EQ(TcrPageView(b.span()).At(TcrType), c.text);
    } else {
        Bytes b(kTcgBlockSize);
        // The generator block has the same three values at other offsets.
        b.U8(3, c.type).U8(4, c.kind).U8(6, c.extra);
        EXPECT_EQ(TcgPageView(b.span()).At(TcgType), c.text);
    }
}

// Types 16 and 32 combine a code name by kind with the level-shift or sine-wave text. The two
// pages name some codes differently, so their tables must not be merged: kind 20 is "IRIG-None"
// for the reader but "Unknown" for the generator, and type 8 is "Undefined" for one and "Unknown"
// for the other. Generator type 128 is named only with kind 10, and its type 1 gives an empty line
// for the frame value 27.
INSTANTIATE_TEST_SUITE_P(
    Codes, TimeCodeType,
    ::testing::Values(
        TypeCase{"TcrSmpte", true, 1, 0, 24, "Timecode: SMPTE  @25 frames per sec."},
        TypeCase{"TcrSmpteDropFrame", true, 1, 0, 0xFF, "Timecode: SMPTE dropframe 29.97 frames per sec."},
        TypeCase{"TcrIrigE1", true, 32, 3, 0, "IRIG-E1 Sine wave carrier (amplitude modulated)"},
        TypeCase{"TcrPseudoIrig", true, 32, 7, 0, "Pseudo IRIG Sine wave carrier (amplitude modulated)"},
        TypeCase{"TcrIrigNone", true, 32, 20, 0, "IRIG-None Sine wave carrier (amplitude modulated)"},
        TypeCase{"TcrUnknownDcls", true, 16, 9, 0, "Unknown (DCLS) Direct Current Level Shift (pulse width coded)"},
        TypeCase{"TcrNasa36Am", true, 4, 0, 0, "NASA 36 Sine wave carrier (amplitude modulated)"},
        TypeCase{"TcrIrig", true, 64, 0, 0, "Timecode: IRIG"},
        TypeCase{"TcrUndefined", true, 8, 0, 0, "Undefined"},
        TypeCase{"TcgQhbAscii", false, 1, 0, 10, "QHB ASCII  @10 frames per sec, 2400 Baud."},
        TypeCase{"TcgSmpteOtherIsEmpty", false, 1, 0, 27, ""},
        TypeCase{"TcgIrigH0", false, 16, 5, 0, "IRIG-H0 (DCLS) Direct Current Level Shift (pulse width coded)"},
        TypeCase{"TcgNavyBcd", false, 16, 11, 0, "Navy BCD (DCLS) Direct Current Level Shift (pulse width coded)"},
        TypeCase{"TcgPseudoIrig", false, 32, 7, 0, "Pseudo-IRIG Sine wave carrier (amplitude modulated)"},
        TypeCase{"TcgDyThree", false, 32, 6, 0, "IRIG-DY-3 Sine wave carrier (amplitude modulated)"},
        TypeCase{"TcgNoneIsUnknownHere", false, 32, 20, 0, "Unknown Sine wave carrier (amplitude modulated)"},
        TypeCase{"TcgHaveQuick", false, 128, 10, 0, "HAVE QUICK"},
        TypeCase{"TcgNotHaveQuick", false, 128, 9, 0, "Undefined"},
        TypeCase{"TcgUnknown", false, 8, 0, 0, "Unknown"}),
    testcases::CaseName<TypeCase>);

TEST(TcgPage, OffsetMarkRawCodeAndAdvancedLine)
{
    Bytes b(kTcgBlockSize);
    // Byte 2 selects which one of the three marks gets the X; 1 is local time. Byte 17 says that
    // the generator is of the Advanced type, byte 18 that the option is installed.
    b.U8(2, 1).U8(17, 1);
    for (size_t i = 8; i < 16; ++i) b.U8(i, static_cast<uint8_t>(i));
    const PageView v = TcgPageView(b.span());
    EXPECT_EQ(v.At(TcgUtc), "");
    EXPECT_EQ(v.At(TcgLocal), "X");
    EXPECT_EQ(v.At(TcgCustom), "");
    EXPECT_EQ(v.At(TcgRaw), "08:09:0A:0B:0C:0D:0E:0F");
    EXPECT_EQ(v.At(TcgAdvanced), "TCG is Advanced but not enabled: cannot generate IRIG-A or E");
    // Swapping the two flags gives the opposite mismatch, which has its own message.
    b.U8(17, 0).U8(18, 1);
    EXPECT_EQ(TcgPageView(b.span()).At(TcgAdvanced), "Advanced TCG option is installed but TCG is not of Advanced type.");
}

// ---- pulse output and oscillator ----

TEST(PpoPage, ModeStateLevel)
{
    Bytes b(kPpoBlockSize);
    b.U8(2, 7).U8(3, 1).U8(4, 0);
    PageView v = PpoPageView(b.span());
    EXPECT_EQ(v.At(PpoMode), "QHB Synchronous Clock Output");
    EXPECT_EQ(v.At(PpoState), "Output is enabled");
    EXPECT_EQ(v.At(PpoLevel), "At time of sampling - low output");
    // Mode 7 is known and 8 is not; the state and level bytes are flipped as well, so both texts
    // of each are covered.
    b.U8(2, 8).U8(3, 0).U8(4, 1);
    v = PpoPageView(b.span());
    EXPECT_EQ(v.At(PpoMode), "unknown mode");
    EXPECT_EQ(v.At(PpoState), "Output is stopped, waiting for trigger");
    EXPECT_EQ(v.At(PpoLevel), "At time of sampling - high output");
}

TEST(HsoPage, HoldoverStateNeedsFirmware5_22_6)
{
    Bytes b(kHsoBlockSize);
    // The holdover byte is set from the start, so "N/A" can come only from the last argument,
    // which says whether the firmware reports this state.
    b.U8(13, 1);
    EXPECT_EQ(HsoPageView(b.span(), {}, 2052, false).At(HsoHoldover), "N/A");
    EXPECT_EQ(HsoPageView(b.span(), {}, 2052, true).At(HsoHoldover), "Active");
    b.U8(13, 0);
    EXPECT_EQ(HsoPageView(b.span(), {}, 2052, true).At(HsoHoldover), "Not active");
}

TEST(HsoPage, OscillatorFlagsStayOnceSeen)
{
    Bytes cfg1(CTzk1000NetAppliance::kCfg1Size);
    // Option slots start at byte 4 and are 12 bytes apart, so the third slot is at 4 + 12 * 2 =
    // 28.
    cfg1.U16(4 + 12 * 2, 1026);  // OCXO in the third option slot
    HsoFlags seen = SeenOscillators({}, cfg1.span());
    EXPECT_TRUE(seen.ocxo);
    EXPECT_FALSE(seen.rubidium);
    Bytes later(CTzk1000NetAppliance::kCfg1Size);
    later.U16(4, 1027);
    // The earlier result goes back in. This record has only 1027, the rubidium option, yet ocxo
    // must stay set.
    seen = SeenOscillators(seen, later.span());
    EXPECT_TRUE(seen.ocxo);
    EXPECT_TRUE(seen.rubidium);

    Bytes b(kHsoBlockSize);
    b.U8(1, 17).U32(2, 2500000);
    // Both flags are set at this point, and rubidium decides the type and the label.
    const PageView rubidium = HsoPageView(b.span(), seen, 2052, true);
    EXPECT_EQ(rubidium.At(HsoType), "HSO3 - Rubidium");
    EXPECT_EQ(rubidium.At(HsoAdjustLabel), "Rubidium oscillator adjustment:");
    EXPECT_EQ(rubidium.At(HsoCalibration), "17");
    EXPECT_EQ(rubidium.At(HsoAdjust), "2.500000");
    // The scale depends on the family: 2500000 is divided by a million for 2052 and by a billion
    // for 128.
    EXPECT_EQ(HsoPageView(b.span(), seen, 128, true).At(HsoAdjust), "0.002500");
    const PageView ocxo = HsoPageView(b.span(), HsoFlags{false, true, false}, 2052, true);
    EXPECT_EQ(ocxo.At(HsoType), "HSO2 - OCXO");
    EXPECT_EQ(ocxo.At(HsoAdjustLabel), "Oscillator voltage level (0v-4v):");
    const PageView none = HsoPageView(b.span(), {}, 2052, true);
    EXPECT_EQ(none.At(HsoType), "No HSO");
    // Without an oscillator the adjustment label and its value are hidden, not just emptied.
    EXPECT_FALSE(none.visible.at(HsoAdjustLabel));
    EXPECT_FALSE(none.visible.at(HsoAdjust));
}

// ---- network ----

TEST(NetworkPage, SettingsAndTheLinkLocalAddress)
{
    CTzk1000NetAppliance d(2052);
    d.DeviceName = "hall-clock";
    d.ModelName = "TZ-2052";
    const uint8_t mac[6] = {0x02, 0x51, 0xC0, 0x00, 0x02, 0x46};
    d.SetMacAddress(mac);
    // The highest byte comes first in the text: C0, 00, 02, 46 is 192.0.2.70.
    d.IpAddress = 0xC0000246;
    d.Netmask = 0xFFFFFF00;
    d.Gateway = 0xC0000201;
    d.PrimaryDns = 0xC0000202;
    d.DhcpEnabled = 1;
    PageView v = NetworkPageView(d);
    EXPECT_EQ(v.At(Name), "hall-clock");
    EXPECT_EQ(v.At(Model), "TZ-2052");
    EXPECT_EQ(v.At(Ethernet), "02:51:C0:00:02:46");
    EXPECT_EQ(v.At(Ipv4), "192.0.2.70");
    EXPECT_EQ(v.At(Netmask), "255.255.255.0");
    EXPECT_EQ(v.At(Gateway), "192.0.2.1");
    EXPECT_EQ(v.At(Dns), "192.0.2.2");
    EXPECT_EQ(v.At(Dhcp), "Enabled");
    // No interface id has been set yet, so the IPv6 label is left alone.
    EXPECT_FALSE(v.Writes(Ipv6));
    // An id of all ones counts as no address too and is not written.
    d.Ipv6InterfaceId = {0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_FALSE(NetworkPageView(d).Writes(Ipv6));
    // The two words supply the last 64 bits behind fe80::, and each group loses its leading zeros:
    // 0251 becomes 251 and 0246 becomes 246.
    d.Ipv6InterfaceId = {0x0251C0FF, 0xFE000246};
    d.DhcpEnabled = 0;
    v = NetworkPageView(d);
    EXPECT_EQ(v.At(Ipv6), "fe80::251:c0ff:fe00:246");
    EXPECT_EQ(v.At(Dhcp), "Disabled");
}

}  // namespace
