// The data-set viewer's logic without widgets: the name tables, the page texts read from
// the PTP record and the status record (positions pinned with asymmetric values), the
// interval explanations, and the OK's checks with what they store and what they keep.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "corvalink/tzk1000.h"
#include "trawlmark/ptp/ptpclassic.h"
#include "trawlmark/ptp/ptpdatasets.h"

using namespace reference;
using namespace reference::dsid;
namespace mp = reference::miscptp;

namespace {

using Misc = std::array<uint8_t, CTzk1000NetAppliance::kMiscCfgSize>;
using Status = std::array<uint8_t, CTzk1000NetAppliance::kPtpStatusSize>;

// The view points into the caller's array without copying, so the array has to outlive it. The two
// record types differ just in their array size, which is what lets the compiler pick between this
// overload and the next.
corva::ConstByteSpan Span(const Misc& m)
{
    return {m.data(), m.size()};
}
corva::ConstByteSpan Span(const Status& s)
{
    return {s.data(), s.size()};
}

// A record with the marker, PTP settings and data-set values at asymmetric positions.
Misc Record()
{
    // The braces zero the whole record, so a byte that no line below sets reads as 0. A page text
    // taken from a wrong position then tends to show 0 or a neighbour's distinct value.
    Misc m{};
    for (size_t i = 0; i < 8; ++i) {
        // Each identity counts upwards from its own start, A0 to A7 and B0 to B7. A reversed read,
        // a shift by one byte or a mix-up of clock and port identity therefore changes the
        // expected text.
        m[dsmisc::kClockIdentity + i] = static_cast<uint8_t>(0xA0 + i);
        m[dsmisc::kPortIdentity + i] = static_cast<uint8_t>(0xB0 + i);
    }
    m[dsmisc::kNumberOfPorts] = 1;
    m[dsmisc::kClockClass] = 6;
    m[dsmisc::kClockAccuracy] = 0x21;
    m[dsmisc::kClockVariance] = 77;
    m[mp::kDomain] = 4;
    m[mp::kPriority1] = 128;
    m[mp::kPriority2] = 129;
    m[mp::kSlaveOnly] = 0;
    m[mp::kTwoStep] = 1;
    m[dsmisc::kForeignMasterCount] = 3;
    // Stored low byte first as 02 01, this is port 258. A read with the bytes swapped would give
    // 513, so the expected "258" fixes the byte order too.
    corva::setLe16(corva::ByteSpan(m), dsmisc::kPortNumber, 0x0102);
    m[dsmisc::kPortState] = 6;
    m[mp::kLogMinDelayRequest] = static_cast<uint8_t>(-2);
    // The cast keeps the two's complement bits, so the page has to read the four bytes back as a
    // signed number to show "-1234".
    corva::setLe32(corva::ByteSpan(m), dsmisc::kPeerMeanPathDelay, static_cast<uint32_t>(-1234));
    m[mp::kLogAnnounce] = 1;
    m[mp::kAnnounceReceiptTimeout] = 3;
    m[mp::kLogSync] = static_cast<uint8_t>(-3);
    // Byte 2 belongs to list index 1, the index that Entries() gives. Change one without the other
    // and the unchanged-entries test fails.
    m[mp::kDelayMechanism] = 2;
    m[mp::kLogMinPdelayRequest] = 0;
    m[dsmisc::kPtpVersion] = 2;
    const uint8_t marker[] = {0xE1, 0xCD, 0x56, 0x3E};
    std::copy(std::begin(marker), std::end(marker), m.begin() + mp::kMarker);
    corva::setLe16(corva::ByteSpan(m), dsmisc::kMasterUtcOffset, 37);
    m[dsmisc::kMasterUtcValid] = 1;
    m[mp::kTimescale] = 1;
    return m;
}

Status LiveStatus()
{
    Status s{};
    // Where both records hold a value, this one differs from Record(): class 248 against 6,
    // variance 200 against 77, delay request interval -4 against -2. The text on a page then tells
    // which record it was read from.
    s[dsstatus::kClockClass] = 248;
    s[dsstatus::kClockAccuracy] = 0xFE;
    s[dsstatus::kClockVariance] = 200;
    s[dsstatus::kParent + 10] = 1;
    // 0x1234 is 4660 in decimal, the variance the parent page must show. Read in the wrong byte
    // order it would come out as 0x3412, which is 13330.
    corva::setLe16(corva::ByteSpan(s), dsstatus::kParent + 11, 0x1234);
    s[dsstatus::kParent + 15] = 0xC0;
    s[dsstatus::kParent + 27] = 127;
    s[dsstatus::kTimeProperties + 8] = 0x30;
    // Zero is already there from the initialisation; it is written out because the timescale
    // choice depends on it. The newer time page turns this 0 into list index 1, while the older
    // page's test sets the same position to 1 and expects "True".
    s[dsstatus::kTimeProperties + 7] = 0;
    s[dsstatus::kTimeProperties + 3] = 1;
    s[dsstatus::kPortState] = 9;
    s[dsstatus::kLogMinDelayRequest] = static_cast<uint8_t>(-4);
    corva::setLe32(corva::ByteSpan(s), dsstatus::kPeerMeanPathDelay, static_cast<uint32_t>(-5));
    // The three current values lie back to back: two bytes at offset 0, then four bytes each at
    // offsets 2 and 6. The middle one is negative, so an unsigned read would not give "-250".
    corva::setLe16(corva::ByteSpan(s), dsstatus::kCurrent, 2);
    corva::setLe32(corva::ByteSpan(s), dsstatus::kCurrent + 2, static_cast<uint32_t>(-250));
    corva::setLe32(corva::ByteSpan(s), dsstatus::kCurrent + 6, 900);
    return s;
}

// The entries as the pages show a record, ready for OK.
PtpAdvEntries Entries()
{
    // These texts must mirror Record() value for value, because the OK tests start from this pair
    // and count each difference as an edit. slaveOnly is left at its default, which has to agree
    // with the 0 that Record() stores.
    PtpAdvEntries e;
    e.domain = "4";
    e.priority1 = "128";
    e.priority2 = "129";
    e.twoStep = true;
    e.masterUtcOffset = "37";
    e.masterUtcValid = true;
    // List index and stored byte run opposite ways here: index 0 goes with byte 1 in Record(), and
    // index 1 is stored as 0.
    e.timescaleIndex = 0;
    e.logAnnounce = "1";
    e.receiptTimeout = "3";
    e.logSync = "-3";
    e.delayMechanismIndex = 1;
    e.logMinPdelayRequest = "0";
    return e;
}

}  // namespace

TEST(PtpDataSetTables, PortStatesTimeSourcesAndTheOlderPagesWords)
{
    EXPECT_STREQ(PtpPortStateName(1, false), "INITIALIZING");
    EXPECT_STREQ(PtpPortStateName(9, true), "SLAVE");
    // 0 and 10 lie just outside the named states 1 and 9, and 255 is the largest byte. The second
    // argument selects the older pages' wording, which must match letter for letter.
    for (uint8_t outside : {0, 10, 255}) {
        EXPECT_STREQ(PtpPortStateName(outside, false), "UNKNOWN_STATE") << int(outside);
        EXPECT_STREQ(PtpPortStateName(outside, true), "UNKOWN_STATE") << int(outside);
    }
    EXPECT_STREQ(PtpTimeSourceName(0x30), "TERRESTRIAL");
    EXPECT_STREQ(PtpTimeSourceName(0xA0), "INTERNAL_OSCILLATOR");
    // 0x31 is one above a named source, so this shows that names go by exact value and not by
    // range.
    EXPECT_STREQ(PtpTimeSourceName(0x31), "UNKNOWN");
    EXPECT_EQ(PtpOldClassText(193), "193 (out of holdover spec for class 14, degradation B)");
    // A class without a name keeps its parentheses, empty, whereas the accuracy text below puts
    // "unknown" between them.
    EXPECT_EQ(PtpOldClassText(100), "100 ()");
    EXPECT_EQ(PtpOldAccuracyText(0x30), "48 (10 sec or better)");
    EXPECT_EQ(PtpOldAccuracyText(0x31), "49 (unknown)");
    // All eight bytes differ and the first is 0, so the text has to keep leading zeros, use
    // capitals and put "0x" once in front. The newer pages write identities without that prefix.
    const uint8_t id[] = {0x00, 0x1B, 0x19, 0xFF, 0xFE, 0x01, 0x02, 0xAB};
    EXPECT_EQ(PtpOldIdentityText(id), "0x00-1B-19-FF-FE-01-02-AB");
}

TEST(PtpDataSetTables, IntervalExplanationsShowThePowerOfTwo)
{
    struct Case {
        const char* text;
        const char* shown;
    };
    // Negative powers are shown as fractions, so -3 gives 1/8. A lone "-", as it stands halfway
    // through typing, counts as 0, while an empty entry gives an empty text. 2 to the power 40 is
    // 1099511627776, which needs more than 32 bits.
    const Case cases[] = {
        {"-3", "2exp(-3) = 1/8 seconds"}, {"4", "2exp(4) = 16 seconds"}, {"-2", "2exp(-2) = 1/4 seconds"},
        {"0", "2exp(0) = 1 seconds"},     {"-", "2exp(0) = 1 seconds"},  {"", ""},
        {"40", "2exp(40) = 1099511627776 seconds"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntervalExplanation(c.text), c.shown) << c.text;
}

TEST(PtpDataSetPages, NewerPagesFollowTheStatusRecordAndBlankItsFieldsOnly)
{
    const Misc m = Record();
    const Status s = LiveStatus();
    const PageFill fresh = DefaultPageUpdate(Span(m), Span(s));
    EXPECT_EQ(fresh.Text(kField1424), "A0-A1-A2-A3-A4-A5-A6-A7");
    // Class comes from the status record, 248, and not from the settings record's 6. The identity
    // above comes from the settings record, so this page needs both spans.
    EXPECT_EQ(fresh.Text(kClass), "248, default");
    EXPECT_EQ(fresh.Text(kVariance), "200");
    EXPECT_EQ(fresh.Text(kNumberOfPorts), "1");
    // An empty status span means there is no live data. The fields are then blanked with "",
    // including the identity, although the settings record that holds it was passed in.
    const PageFill blank = DefaultPageUpdate(Span(m), {});
    for (int id : {kField1424, kNumberOfPorts, kClass, kAccuracy, kVariance})
        EXPECT_EQ(blank.Text(id), "") << id;
    // A control without an entry in the fill is left untouched, which differs from an entry
    // holding "". Were the domain given an empty text, each refresh without status would wipe what
    // the operator is typing.
    EXPECT_FALSE(blank.Text(kField1557)) << "the editable domain is left alone";

    const PageFill current = CurrentPageUpdate(Span(s));
    // The same control ids serve different pages: kField1424 is the clock identity on the default
    // page and the first current value here. A fill therefore makes sense just for the page it was
    // built for.
    EXPECT_EQ(current.Text(kField1424), "2");
    EXPECT_EQ(current.Text(kField1557), "-250");
    EXPECT_EQ(current.Text(kMeanPathDelay), "900");

    const PageFill parent = ParentPageUpdate(Span(s));
    EXPECT_EQ(parent.Text(kParentVariance), "4660");
    EXPECT_EQ(parent.Text(kParentPriority1), "127");
    EXPECT_FALSE(parent.Text(kField1424)) << "the newer page has no port id";

    const PageFill time = TimePropertiesUpdate(Span(s));
    EXPECT_EQ(time.Text(kTimeSource), "TERRESTRIAL");
    EXPECT_EQ(time.Radio(kLeap59True), 1);
    EXPECT_EQ(time.Combo(kTimescale), 1) << "ARB (UTC)";
    const PageFill timeBlank = TimePropertiesUpdate({});
    // For a blanked page -1 stands for neither choice, as opposed to 0 and 1, which would claim a
    // value.
    EXPECT_EQ(timeBlank.Radio(kLeap59True), -1);
    EXPECT_EQ(timeBlank.Combo(kTimescale), -1);
    EXPECT_FALSE(timeBlank.Text(kMasterUtcOffset)) << "the when-master values are left alone";

    const PageFill port = PortPageUpdate(Span(m), Span(s));
    EXPECT_EQ(port.Text(kField1557), "SLAVE");
    EXPECT_EQ(port.Text(kLogMinDelayRequest), "-4");
    EXPECT_EQ(port.Text(kField1338), "-5");
    // The port identity is in the settings record and does not change, yet an update must supply
    // it again, since a blanking in between would have removed it.
    EXPECT_EQ(port.Text(kField1424), "B0-B1-B2-B3-B4-B5-B6-B7") << "filled again after a blanking";
    EXPECT_FALSE(PortPageUpdate(Span(m), {}).Text(kLogSync)) << "the editable intervals are left alone";
}

TEST(PtpDataSetPages, OlderPagesShowTheRecordsOwnLiveValues)
{
    Misc m = Record();
    m[dsmisc::kPortState] = 12;
    // The settings record carries time properties of its own, at the same inner offsets 7 and 8 as
    // the status record. Record() leaves them zero, so this test fills them in.
    m[dsmisc::kTimeProperties + 8] = 0x30;
    m[dsmisc::kTimeProperties + 7] = 1;
    const PageFill def = DefaultPageAtOpen(Span(m), true);
    EXPECT_EQ(def.Text(kField1424), "0xA0-A1-A2-A3-A4-A5-A6-A7");
    EXPECT_EQ(def.Text(kClass), "6 (Locked to GPS, traceable time)");
    // The older text gives the raw byte in decimal first: 0x21 is 33.
    EXPECT_EQ(def.Text(kAccuracy), "33 (100 nsec or better)");
    EXPECT_EQ(def.Radio(kTwoStepTrue), 1);
    EXPECT_EQ(def.Radio(kSlaveOnlyTrue), 0);
    const PageFill port = PortPageAtOpen(Span(m), true);
    EXPECT_EQ(port.Text(kField1557), "UNKOWN_STATE");
    EXPECT_EQ(port.Text(kField1338), "-1234");
    EXPECT_EQ(port.Text(kLogMinDelayRequest), "-2");
    EXPECT_EQ(port.Combo(kDelayMechanism), 1);
    EXPECT_FALSE(port.Text(kPortId));
    const PageFill time = TimePropertiesOld(Span(m));
    EXPECT_EQ(time.Text(kTimeSource), "TERRESTRIAL");
    EXPECT_EQ(time.Text(kOldTimescale), "True");
    // The same record opened with the newer wording does get a port id entry, which the older page
    // above lacks. At opening, the editable intervals are filled as well, unlike in
    // PortPageUpdate.
    const PageFill newer = PortPageAtOpen(Span(m), false);
    EXPECT_EQ(newer.Text(kPortId), "258");
    EXPECT_EQ(newer.Text(kLogSync), "-3");
}

TEST(PtpDataSetPages, WithoutTheMarkerTheWhenMasterOffsetShowsTwoDashes)
{
    Misc m = Record();
    EXPECT_EQ(TimePropertiesAtOpen(Span(m), false).Text(kMasterUtcOffset), "37");
    // Spoiling one of the four marker bytes is enough for the record to count as unmarked,
    // although the offset of 37 is still stored.
    m[mp::kMarker] = 0;
    const PageFill f = TimePropertiesAtOpen(Span(m), false);
    EXPECT_EQ(f.Text(kMasterUtcOffset), "--");
    EXPECT_FALSE(f.Radio(kMasterUtcValidTrue));
}

TEST(PtpDataSetPages, ForeignMasterEntryAndItsBlankWhileFetching)
{
    // The 26 bytes end with the grandmaster identity at 18 to 25, so the array is exactly as long
    // as the last field needs.
    std::array<uint8_t, 26> entry{};
    entry[0] = 1;
    for (size_t i = 0; i < 8; ++i) {
        entry[1 + i] = static_cast<uint8_t>(0x10 + i);
        entry[18 + i] = static_cast<uint8_t>(0x20 + i);
    }
    // 0x0201 is 513. Reading the two bytes in the other order would show 258.
    corva::setLe16(corva::ByteSpan(entry), 9, 0x0201);
    entry[12] = 128;
    entry[17] = 127;
    entry[13] = 6;
    corva::setLe16(corva::ByteSpan(entry), 15, 0x4E20);
    const PageFill f = ForeignMasterPage({entry.data(), entry.size()}, 2, false);
    EXPECT_EQ(f.Text(kFmdsIndex), "2");
    EXPECT_EQ(f.Text(kField1424), "10-11-12-13-14-15-16-17");
    EXPECT_EQ(f.Text(kFmdsGrandmaster), "20-21-22-23-24-25-26-27");
    EXPECT_EQ(f.Text(kField1557), "513");
    EXPECT_EQ(f.Text(kFmdsPriority2), "127");
    EXPECT_EQ(f.Text(kFmdsVariance), "20000");
    const PageFill old = ForeignMasterPage({entry.data(), entry.size()}, 2, true);
    EXPECT_EQ(old.Combo(kFmdsSelector), 2);
    EXPECT_EQ(old.Text(kFmdsClass), "6 (Locked to GPS, traceable time)");
    const PageFill blank = ForeignMasterPage({}, 2, true);
    // Blanking writes a single space into nine texts, not an empty string. The count guards
    // against a field being left out and still showing the previous master.
    EXPECT_EQ(blank.texts.size(), 9u);
    for (const auto& [id, text] : blank.texts)
        EXPECT_EQ(text, " ") << id;
    EXPECT_FALSE(blank.Combo(kFmdsSelector)) << "the entry shown stays until the new one arrives";
}

// ---- OK ----

TEST(PtpAdvOk, UnchangedEntriesLeaveTheRecordAsItWas)
{
    for (bool older : {false, true}) {
        Misc m = Record();
        const Misc before = m;
        // The result converts to true when there is a refusal, so EXPECT_FALSE means the entries
        // were accepted. Comparing the whole array also catches a stray write outside the PTP
        // fields.
        EXPECT_FALSE(StorePtpAdvEntries(corva::ByteSpan(m), Entries(), older)) << older;
        EXPECT_EQ(m, before) << older;
    }
}

TEST(PtpAdvOk, RefusalsStopAtTheFirstAndKeepWhatWasStoredBefore)
{
    struct Case {
        const char* what;
        void (*edit)(PtpAdvEntries&);
        bool older;
        const char* text;  // null: accepted
        const char* title;
    };
    // The numbers are chosen to betray a check made after narrowing: 65541 cut to 16 bits is 5,
    // 65536 is 0, and 300 cut to a byte is 44. The two wordings differ in limits too: -128 is
    // refused by the newer check and accepted by the older.
    const Case cases[] = {
        {"domain 300", [](PtpAdvEntries& e) { e.domain = "300"; }, false,
         "Domain entry is invalid.  Valid range is 0 - 127.", "Invalid Entry"},
        {"domain 300, older", [](PtpAdvEntries& e) { e.domain = "300"; }, true,
         "Domain entry is invalid.  Valid range is 0 - 127.", "Invalid Entry"},
        {"priority 65541", [](PtpAdvEntries& e) { e.priority1 = "65541"; }, false,
         "Priority 1 is invalid. Valid range is 0 - 255.", "Invalid Entry"},
        {"priority 2 65541, older", [](PtpAdvEntries& e) { e.priority2 = "65541"; }, true,
         "Priority 2 is invalid. Must be 0-255. Change not accepted", "User Entry Error"},
        {"UTC offset 65536", [](PtpAdvEntries& e) { e.masterUtcOffset = "65536"; }, false,
         "Current UTC Offset Master entry is invalid. Valid range is 0 - 65535.", "Invalid Entry"},
        {"announce 6", [](PtpAdvEntries& e) { e.logAnnounce = "6"; }, false,
         "Log Announce Interval entry is invalid. Valid range is -5 to 5.", "Invalid Entry"},
        {"receipt 0, older", [](PtpAdvEntries& e) { e.receiptTimeout = "0"; }, true,
         "Announce Receipt Timeout entry is invalid. Must be 1 to 127. Change not accepted", "User Entry Error"},
        {"sync -6", [](PtpAdvEntries& e) { e.logSync = "-6"; }, false,
         "Log Sync Interval entry is invalid.  Valid range is -5 to 5.", "Invalid Entry"},
        {"Pdelay -128", [](PtpAdvEntries& e) { e.logMinPdelayRequest = "-128"; }, false,
         "Path Delay Request Interval entry is invalid.  Valid range is -127 to 127.", "Invalid Entry"},
        {"Pdelay -128, older", [](PtpAdvEntries& e) { e.logMinPdelayRequest = "-128"; }, true, nullptr, nullptr},
        {"Pdelay 128, older", [](PtpAdvEntries& e) { e.logMinPdelayRequest = "128"; }, true,
         "Path Delay Request Interval entry is invalid. Must be -128 to 127. Change not accepted", "User Entry Error"},
        {"older reads nine characters", [](PtpAdvEntries& e) { e.domain = "0000000011"; }, true, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        Misc m = Record();
        PtpAdvEntries e = Entries();
        e.slaveOnly = true;
        e.twoStep = false;
        e.priority1 = "7";
        e.masterUtcOffset = "38";
        // The case's own edit comes last so that it wins over the valid changes above; the
        // priority case, for instance, replaces the "7" with "65541".
        c.edit(e);
        const auto refusal = StorePtpAdvEntries(corva::ByteSpan(m), e, c.older);
        if (!c.text) {
            EXPECT_FALSE(refusal) << c.what;
            continue;
        }
        // Must be fatal, because the next lines read through the refusal.
        ASSERT_TRUE(refusal) << c.what;
        EXPECT_EQ(refusal->text, c.text) << c.what;
        EXPECT_EQ(refusal->title, c.title) << c.what;
    }
    // Announce 6: the values before it are in the record, nothing after it.
    Misc m = Record();
    PtpAdvEntries e = Entries();
    e.domain = "9";
    e.slaveOnly = true;
    e.priority2 = "3";
    e.masterUtcOffset = "38";
    e.logAnnounce = "6";
    e.logSync = "-1";
    // Storing is not all or nothing: domain, slave-only, priority 2 and UTC offset are written
    // before the announce check fails. A caller that wants to drop a refused OK has to work on a
    // copy.
    ASSERT_TRUE(StorePtpAdvEntries(corva::ByteSpan(m), e, false));
    EXPECT_EQ(m[mp::kDomain], 9);
    EXPECT_EQ(m[mp::kSlaveOnly], 1);
    EXPECT_EQ(m[mp::kPriority2], 3);
    EXPECT_EQ(corva::le16(corva::ConstByteSpan(m), dsmisc::kMasterUtcOffset), 38);
    EXPECT_EQ(m[mp::kLogAnnounce], 1);
    // The typed -1 was valid, but its turn comes after the refused announce interval, so
    // Record()'s -3 remains.
    EXPECT_EQ(static_cast<int8_t>(m[mp::kLogSync]), -3);
}

TEST(PtpAdvOk, ValuesLandInTheirBytes)
{
    Misc m = Record();
    PtpAdvEntries e = Entries();
    // Most numbers here sit on the edge of their accepted range, such as 127, 65535, -5 and 5, so
    // a limit that is off by one turns into a refusal.
    e.domain = "127";
    e.masterUtcOffset = "65535";
    e.masterUtcValid = false;
    e.timescaleIndex = 1;
    e.logAnnounce = "-5";
    e.receiptTimeout = "127";
    e.logSync = "5";
    e.delayMechanismIndex = 2;
    e.logMinPdelayRequest = "-127";
    ASSERT_FALSE(StorePtpAdvEntries(corva::ByteSpan(m), e, false));
    EXPECT_EQ(m[mp::kDomain], 127);
    EXPECT_EQ(m[dsmisc::kMasterUtcOffset], 0xFF);
    EXPECT_EQ(m[dsmisc::kMasterUtcOffset + 1], 0xFF);
    EXPECT_EQ(m[dsmisc::kMasterUtcValid], 0);
    EXPECT_EQ(m[mp::kTimescale], 0);
    EXPECT_EQ(static_cast<int8_t>(m[mp::kLogAnnounce]), -5);
    EXPECT_EQ(m[mp::kAnnounceReceiptTimeout], 127);
    EXPECT_EQ(m[mp::kLogSync], 5);
    // The third list entry is stored as 254, not as its index plus one, so the byte has to come
    // from a table or a special case.
    EXPECT_EQ(m[mp::kDelayMechanism], 254);
    EXPECT_EQ(static_cast<int8_t>(m[mp::kLogMinPdelayRequest]), -127);
}

TEST(PtpAdvOk, ValuesTheOperatorCannotEditKeepTheirBytes)
{
    // Without the marker the when-master offset shows "--" and cannot be edited.
    Misc m = Record();
    m[mp::kMarker] = 0;
    PtpAdvEntries e = Entries();
    // "--" is no number and could not pass the range check, so a field marked as not editable has
    // to be skipped before its text is looked at. The same flag protects the valid byte, which
    // stays 1 although the entry says false.
    e.masterUtcOffset = "--";
    e.masterUtcOffsetEditable = false;
    e.masterUtcValid = false;
    ASSERT_FALSE(StorePtpAdvEntries(corva::ByteSpan(m), e, false));
    EXPECT_EQ(m[dsmisc::kMasterUtcOffset], 37);
    EXPECT_EQ(m[dsmisc::kMasterUtcValid], 1);
    // A delay mechanism the list does not name shows "Unknown" and stays what it was.
    for (uint8_t stored : {uint8_t{7}, uint8_t{0}}) {
        Misc r = Record();
        r[mp::kDelayMechanism] = stored;
        PtpAdvEntries u = Entries();
        // The index is derived from the stored byte, as the page does. Both 7 and 0 show as
        // "Unknown", so storing must look at the old byte to keep the 7 instead of writing 0.
        u.delayMechanismIndex = DelayMechanismIndex(stored);
        ASSERT_FALSE(StorePtpAdvEntries(corva::ByteSpan(r), u, false));
        EXPECT_EQ(r[mp::kDelayMechanism], stored);
    }
    EXPECT_EQ(DelayMechanismByte(3, 1), 0) << "Unknown chosen for a named value writes 0";
}
