// The GNSS receiver pages and the first platform's PTP page from their records, without
// a window.
#include "trawlmark/status/gnsspagetexts.h"
#include "trawlmark/ptp/ptpdatasets.h"

#include <gtest/gtest.h>

#include "case_name.h"
#include "record_bytes.h"

using namespace tzkstatus;
using namespace tzkstatus::gnssid;
using statustest::Bytes;

namespace {

// Builds receiver and PTP records byte by byte in a Bytes buffer, hands their spans to the page
// functions and compares the texts, lists and check boxes that come back. The satellite tests fill
// constellation blocks, which start at kBlock and follow each other every 82 bytes. The status
// tests mostly change single bytes of one filled receiver record, while the angle and survey texts
// run from case tables. Throughout, a label or list that the page leaves alone is kept apart from
// one that it empties. The last test holds the PTP page against the data-set viewer.
constexpr size_t kBlock = 57;

// Constellation block k with its satellites (number, SNR).
void Constellation(Bytes& g, size_t k, uint8_t id, std::initializer_list<std::pair<uint8_t, float>> satellites,
                   int count = -1)
{
    // A block holds its id, its count, 16 satellite numbers from byte 2 and 16 float SNR values
    // from byte 18, so 18 + 16 * 4 = 82 bytes. A 17th number would land on the first SNR value.
    const size_t at = kBlock + 82 * k;
    // A negative count stands for the real number of satellites. Passing 0 or 200 stores a count
    // that contradicts the entries.
    g.U8(at, id).U8(at + 1, static_cast<uint8_t>(count < 0 ? satellites.size() : static_cast<size_t>(count)));
    size_t s = 0;
    for (const auto& [number, snr] : satellites) {
        g.U8(at + 2 + s, number).F32(at + 18 + 4 * s, snr);
        ++s;
    }
}

using Rows = std::vector<std::pair<std::string, std::string>>;

TEST(GnssSatellites, BlocksFillTheirListsSkippingZeroSnr)
{
    Bytes g(kGnssRecordSize);
    // 0x0B is binary 1011: bits 0, 1 and 3 are set and bit 2, the third list, is clear.
    g.U8(326, 0x0B);  // GPS, GLONASS and BeiDou enabled
    // Satellite 12 has no signal and drops out of the expected rows. 41.25 is exact in a float, so
    // one decimal is a tie, and it goes to the even digit: "41.2".
    Constellation(g, 0, 1, {{5, 41.25f}, {12, 0.0f}, {17, 33.0f}});
    // Ids 1, 2 and 4 reach lists 0, 1 and 3, so the id picks the list and not the position of the
    // block.
    Constellation(g, 1, 4, {{201, 28.5f}});
    Constellation(g, 2, 2, {{70, 30.0f}}, 0);  // a count of 0 empties the list
    const GnssSatellitesView v = GnssSatellitesPageView(g.span());
    EXPECT_EQ(v.enabled, (std::array<bool, 4>{true, true, false, true}));
    EXPECT_EQ(v.augmentation, "None");
    ASSERT_TRUE(v.lists[0]);
    EXPECT_EQ(*v.lists[0], (Rows{{"5", "41.2"}, {"17", "33.0"}}));
    ASSERT_TRUE(v.lists[1]);
    EXPECT_TRUE(v.lists[1]->empty());
    EXPECT_FALSE(v.lists[2]) << "no block names Galileo: its rows stay";
    ASSERT_TRUE(v.lists[3]);
    EXPECT_EQ(*v.lists[3], (Rows{{"201", "28.5"}}));
}

TEST(GnssSatellites, ConstellationIdsZeroAndFiveChangeNothing)
{
    Bytes g(kGnssRecordSize);
    // All four constellations are enabled, so a list can be absent here only because of the block
    // ids.
    g.U8(326, 0x0F);
    Constellation(g, 0, 0, {{5, 41.0f}});
    Constellation(g, 1, 5, {{6, 42.0f}});
    const GnssSatellitesView v = GnssSatellitesPageView(g.span());
    for (const auto& list : v.lists) EXPECT_FALSE(list);
}

TEST(GnssSatellites, AtMostSixteenSatellitesOfABlock)
{
    Bytes g(kGnssRecordSize);
    g.U8(326, 0x01);
    Constellation(g, 0, 1, {{1, 10.0f}}, 200);
    // Overwrites the single satellite from above and gives all 16 slots a nonzero SNR, so none is
    // skipped and the size shows the limit itself. The stored count stays 200.
    for (size_t s = 0; s < 16; ++s) g.U8(kBlock + 2 + s, static_cast<uint8_t>(s + 1)).F32(kBlock + 18 + 4 * s, 20.0f);
    // A 17th SNR value would be read from block byte 18 + 16 * 4 = 82, which is this id.
    g.U8(kBlock + 82, 2);  // the next block's id, right behind
    const GnssSatellitesView v = GnssSatellitesPageView(g.span());
    ASSERT_TRUE(v.lists[0]);
    EXPECT_EQ(v.lists[0]->size(), 16u);
}

TEST(GnssSatellites, AugmentationFlags0x30DisableAllListsButStillEmptyThem)
{
    Bytes g(kGnssRecordSize);
    // Bits 4 and 5 name the augmentation systems; the low four bits, which enable the
    // constellations, are all clear.
    g.U8(326, 0x30);
    Constellation(g, 0, 1, {{5, 41.0f}});
    const GnssSatellitesView v = GnssSatellitesPageView(g.span());
    EXPECT_EQ(v.augmentation, "SBAS, QZSS");
    EXPECT_EQ(v.enabled, (std::array<bool, 4>{}));
    // The block still claims its list, so the list is present but empty, although satellite 5 has
    // a nonzero SNR. An absent list would leave old rows on the page.
    ASSERT_TRUE(v.lists[0]);
    EXPECT_TRUE(v.lists[0]->empty());
    g.U8(326, 0xF0);
    EXPECT_EQ(GnssSatellitesPageView(g.span()).augmentation, "SBAS, QZSS, IMES, D-GPS");
}

// Degrees and minutes are text, as in the receiver record. The latitude flag selects the pair of
// letters that is accepted, "NS" or "EW".
struct AngleCase {
    const char* name;
    const char* degrees;
    const char* minutes;
    char hemisphere;
    bool latitude;
    const char* text;
};

class GnssAngle : public ::testing::TestWithParam<AngleCase> {};

TEST_P(GnssAngle, DegreesMinutesSecondsAndHemisphere)
{
    const AngleCase& c = GetParam();
    EXPECT_EQ(GnssAngleText(c.degrees, c.minutes, static_cast<uint8_t>(c.hemisphere), c.latitude ? "NS" : "EW"), c.text);
}

// The fraction of the minutes becomes seconds: 51.5000 gives 51 ' and 0.5 * 60 = 30.00. With
// 29.99999 the seconds are 59.9994, which would print as 60.00, so they carry into 30 ' 0.00. A
// letter outside the accepted pair turns into a space, which keeps the length of the text. The
// space after \xB0 also ends the escape, which would otherwise take in following hex digits.
INSTANTIATE_TEST_SUITE_P(
    Angles, GnssAngle,
    ::testing::Values(AngleCase{"South", "33", "51.5000", 'S', true, "33\xB0 51 ' 30.00 \" S"},
                      AngleCase{"LowerCaseNorth", "45", "07.2500", 'n', true, "45\xB0 7 ' 15.00 \" N"},
                      AngleCase{"LatitudeWithEastIsBlank", "45", "07.2500", 'E', true, "45\xB0 7 ' 15.00 \"  "},
                      AngleCase{"NotALetterIsBlank", "45", "07.2500", 0, true, "45\xB0 7 ' 15.00 \" "
                                                                                " "},
                      AngleCase{"West", "122", "25.0000", 'w', false, "122\xB0 25 ' 0.00 \" W"},
                      AngleCase{"SecondsRoundIntoTheMinute", "10", "29.99999", 'E', false, "10\xB0 30 ' 0.00 \" E"}),
    testcases::CaseName<AngleCase>);

Bytes Receiver()
{
    Bytes g(kGnssRecordSize);
    g.U8(0, 10).U8(1, 3).U8(2, 1);
    // The degrees fill their fields completely: "33" takes bytes 14 and 15 and the minutes follow
    // at 16, "151" takes 26 to 28 and the minutes follow at 29. The reader therefore has to stop
    // at the field width.
    g.Text(14, "33").Text(16, "51.5000").U8(25, 'S').Text(26, "151").Text(29, "12.6000").U8(38, 'E');
    g.Text(48, "58.25");
    g.U8(303, 1).U8(304, 12).U8(305, 3).U8(306, 20).U8(307, 77).U8(308, 2).U8(309, 1).U16(310, 1234);
    // Time to first fix is in milliseconds, so 32500 reads "32.500 seconds".
    g.U32(312, 32500).U32(316, 20).U8(320, 2).U8(321, 1).U8(322, 1);
    g.Text(327, "ZED-F9T");
    return g;
}

TEST(GnssStatus, ReceiverDetailsAndValues)
{
    Bytes gps(kGpsBlockSize);
    // The year 1900 marks a time that was never set, so LockRestored is not written at all and
    // keeps its old text.
    gps.Time(1, 2026, 12, 14, 8, 1, 2).Time(12, 1900, 1, 1, 0, 0, 0);
    const GnssStatusView v = GnssStatusPageView(gps.span(), Receiver().span());
    EXPECT_EQ(v.receiverLines,
              (std::vector<std::string>{"Ref. = U-blox Receiver", "receiver version = 3.1", "Model = ZED-F9T"}));
    EXPECT_EQ(v.page.At(LockLost), "08:01:02 12/14/2026");
    EXPECT_FALSE(v.page.Writes(LockRestored));
    EXPECT_EQ(v.page.At(FirstFix), "32.500 seconds");
    EXPECT_EQ(v.page.At(PpsAccuracy), "< 20 nanoseconds");
    EXPECT_EQ(v.page.At(Raim), "Active, timing is trusted");
    EXPECT_EQ(v.page.At(SurveyIn), "Completed, valid");
    EXPECT_EQ(v.page.At(Latitude), "33\xB0 51 ' 30.00 \" S");
    EXPECT_EQ(v.page.At(Longitude), "151\xB0 12 ' 36.00 \" E");
    EXPECT_EQ(v.page.At(Altitude), "58.250 meters");
    EXPECT_EQ(v.page.At(Interference), "On");
    EXPECT_EQ(v.page.At(JamState), "Warning (Fix OK)");
    EXPECT_EQ(v.page.At(JamBroadbandThreshold), "12 dB");
    EXPECT_EQ(v.page.At(JamBroadbandLevel), "3 dB");
    EXPECT_EQ(v.page.At(JamCwThreshold), "20 dB");
    EXPECT_EQ(v.page.At(JammingIndicator), "77");
    EXPECT_EQ(v.page.At(SpoofState), "No Spoofing");
    EXPECT_EQ(v.page.At(Noise), "1234");
}

TEST(GnssStatus, UnknownCodes)
{
    Bytes g = Receiver();
    g.U8(320, 7).U8(308, 9).U8(309, 4).U8(303, 0);
    // An empty GPS block is accepted; these texts come from the receiver record alone.
    const GnssStatusView v = GnssStatusPageView(Block(), g.span());
    EXPECT_EQ(v.page.At(Raim), "Unknown status");
    EXPECT_EQ(v.page.At(JamState), "???");
    EXPECT_EQ(v.page.At(SpoofState), "???");
    EXPECT_EQ(v.page.At(Interference), "Off");
}

TEST(GnssStatus, ModelTextEndsAtTheRecordsEnd)
{
    Bytes g(kGnssRecordSize);
    // No terminator is left between byte 327 and the end, so the text has to stop at the record's
    // size: 327 + 128 = 455 bytes.
    for (size_t i = 327; i < kGnssRecordSize; ++i) g.U8(i, 'M');
    EXPECT_EQ(GnssStatusPageView(Block(), g.span()).receiverLines.back(), "Model = " + std::string(128, 'M'));
}

struct SurveyCase {
    const char* name;
    uint8_t enabled, valid, active, mode;
    const char* text;
};

class SurveyIn : public ::testing::TestWithParam<SurveyCase> {};

TEST_P(SurveyIn, ReadsItsFourBytes)
{
    const SurveyCase& c = GetParam();
    Bytes g(kGnssRecordSize);
    g.U8(321, c.enabled).U8(322, c.valid).U8(323, c.active).U8(324, c.mode);
    // The id needs its namespace here, because plain SurveyIn names the fixture class inside this
    // test.
    EXPECT_EQ(GnssStatusPageView(Block(), g.span()).page.At(gnssid::SurveyIn), c.text);
}

// The order of the checks shows in the cases: a cleared enable byte wins over everything, then
// valid = 1 wins over active = 1. Fixed mode needs mode 2 with valid and active both 0; with valid
// = 2 the same mode is unknown.
INSTANTIATE_TEST_SUITE_P(States, SurveyIn,
                         ::testing::Values(SurveyCase{"NotEnabled", 0, 1, 1, 2, "Not enabled"},
                                           SurveyCase{"Completed", 1, 1, 1, 0, "Completed, valid"},
                                           SurveyCase{"InProgress", 1, 0, 1, 0, "In Progress"},
                                           SurveyCase{"FixedMode", 1, 0, 0, 2, "Fixed mode, valid"},
                                           SurveyCase{"Unknown", 1, 0, 0, 1, "Unknown status"},
                                           SurveyCase{"ValidByte2IsUnknown", 1, 2, 0, 2, "Unknown status"}),
                         testcases::CaseName<SurveyCase>);

// ---- first-platform PTP ----

TEST(PtpPage, ValuesCheckBoxesAndEmptying)
{
    Bytes p(kPtpRecordSize);
    for (uint8_t i = 0; i < 8; ++i) p.U8(5 + i, static_cast<uint8_t>(0x10 + i));
    p.U8(15, 3).U8(16, 128).U8(17, 6).U8(18, 0x21).U8(21, 127);
    p.U8(79, 7).U8(80, 0xFE).U8(83, 1).U8(84, 2).U16(85, 37).U8(87, 1).U8(88, 0).U8(89, 1).U8(92, 1).U8(102, 9);
    Bytes misc(174);
    // The domain comes from this second block and not from the PTP record.
    misc.U8(27, 24);
    const PageView v = PtpPageView(p.span(), misc.span());
    EXPECT_EQ(v.At(ClockId), "10-11-12-13-14-15-16-17");
    EXPECT_EQ(v.At(Domain), "24");
    EXPECT_EQ(v.At(Priority1), "128");
    EXPECT_EQ(v.At(Priority2), "127");
    EXPECT_EQ(v.At(Announces), "3");
    EXPECT_EQ(v.At(PortState), "Slave");
    EXPECT_EQ(v.At(GmPriority1), "1");
    EXPECT_EQ(v.At(GmPriority2), "2");
    EXPECT_EQ(v.At(UtcOffset), "37");
    EXPECT_EQ(v.At(Timescale), "PTP (TAI)");
    EXPECT_TRUE(v.checked.at(UtcOffsetValid));
    EXPECT_FALSE(v.checked.at(Leap59));
    EXPECT_TRUE(v.checked.at(Leap61));
    // Only checked for some text here; the exact class text is compared with the viewer in the
    // next test.
    EXPECT_FALSE(v.At(ClockClass).empty());
    EXPECT_FALSE(v.At(GmClockAccuracy).empty());

    // Port state 10 lies just past 9, "Slave", and has no name. Clearing byte 92 switches the
    // timescale to ARB.
    p.U8(102, 10).U8(92, 0);
    const PageView other = PtpPageView(p.span(), misc.span());
    EXPECT_EQ(other.At(PortState), "Unknown");
    EXPECT_EQ(other.At(Timescale), "ARB (UTC)");

    // Walks the ids that the filled page wrote, so an id added to PtpPageView but forgotten in
    // PtpPageEmpty fails here instead of leaving a stale value.
    const PageView empty = PtpPageEmpty();
    for (const auto& [id, text] : v.texts) EXPECT_EQ(empty.At(id), "") << id;
    for (const auto& [id, on] : v.checked) EXPECT_FALSE(empty.checked.at(id)) << id;
}

// The status window's PTP page and the data-set viewer's "Default" page show the same
// local clock from the same status record: one device, one clock class and accuracy. The
// record holds them in bytes 1 and 2; bytes 17 and 18 hold something else (here the
// default class 248 and an unknown accuracy), which neither window shows as the clock's.
TEST(PtpPage, LocalClockQualityAgreesWithTheDataSetViewer)
{
    Bytes p(kPtpRecordSize);
    p.U8(1, 6).U8(2, 0x21).U8(17, 248).U8(18, 0xFE);
    const Bytes misc(174);
    const PageView v = PtpPageView(p.span(), misc.span());
    // The two functions take the same two blocks in opposite order.
    const reference::PageFill viewer = reference::DefaultPageUpdate(misc.span(), p.span());
    ASSERT_TRUE(viewer.Text(reference::dsid::kClass).has_value());
    ASSERT_TRUE(viewer.Text(reference::dsid::kAccuracy).has_value());
    EXPECT_EQ(v.At(ClockClass), *viewer.Text(reference::dsid::kClass));
    EXPECT_EQ(v.At(ClockAccuracy), *viewer.Text(reference::dsid::kAccuracy));
    // Agreement alone would also hold if both windows showed 248 from byte 17; a text starting
    // with "6" ties them to byte 1.
    EXPECT_EQ(v.At(ClockClass).rfind("6", 0), 0u) << v.At(ClockClass);
}

}  // namespace
