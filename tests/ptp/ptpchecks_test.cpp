// The OK checks of the newer platform's PTP dialogs and the records they write: numbers
// on their whole typed value, the profile-bound refusals with their messages, the two
// layer-2 byte orders, the profile reset of the whole block, and the profile overview.
#include <gtest/gtest.h>

#include <string>

#include "trawlmark/ptp/ptpblock.h"
#include "trawlmark/ptp/ptpchecks.h"

using namespace reference;

namespace {

// Builds the block the checks run on. The fill leaves known bytes wherever the reset does not
// write, so a test that leans on a field the reset should have set sees an odd value instead of a
// convenient zero.
PtpBlock BlockUnder(PtpProfileId profile)
{
    PtpBlock b{};
    // The cast wraps the pattern at 256: byte 0 is 3, byte 1 is 10, byte 36 is 255 and byte 37 is
    // 262 - 256 = 6.
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    // Must come after the fill and before the reset: the reset is given nothing but the block, so
    // it takes the profile from this byte.
    b[ptpclock::kProfile] = profile;
    ResetPtpBlockToProfile(b);
    return b;
}

// What a port page shows for port `port` of the block, as the operator would leave it.
PtpPortEntry EntryOf(const PtpBlock& b, int port)
{
    using namespace ptpport;
    // Ports are numbered from 1, and every field position in ptpport is relative to the start of
    // its port's record, so each read below adds the two.
    const size_t at = PtpPortOffset(port);
    PtpPortEntry e;
    e.transport = b[at + kTransport];
    e.delayMechanism = b[at + kDelayMechanism];
    // The byte is widened to an int by std::to_string, so 255 becomes the text "255" and not a
    // character.
    e.announceReceiptTimeout = std::to_string(b[at + kAnnounceReceiptTimeout]);
    e.delayResponseTimeout = std::to_string(b[at + kDelayResponseTimeout]);
    // Intervals are signed bytes. 0xFD has to come out as "-3"; without the cast it would read 253
    // and fall outside a range such as -7 to -1.
    e.announceInterval = std::to_string(static_cast<int8_t>(b[at + kAnnounceInterval]));
    e.syncInterval = std::to_string(static_cast<int8_t>(b[at + kSyncInterval]));
    // The eight bytes are read unsigned and then taken as signed, so a stored 0xFFFFFFFFFFFFFFFE
    // shows as "-2".
    e.delayAsymmetry = std::to_string(static_cast<int64_t>(corva::le64(b, at + kDelayAsymmetry)));
    // Any non-zero byte counts as on, so the exact byte is lost here: 0x26 and 1 both give true.
    e.hybridE2e = b[at + kHybridE2e] != 0;
    e.inhibitMulticast = b[at + kInhibitMulticast] != 0;
    e.unicastListen = b[at + kUnicastListen] != 0;
    // Left unsigned, unlike the asymmetry: all 32 bits set means 4294967295 here and must not turn
    // into -1.
    e.requestDuration = std::to_string(corva::le32(b, at + kRequestDuration));
    e.unicastTable = b[at + kUnicastTable];
    e.telecomLocalPriority = std::to_string(b[at + kTelecomLocalPriority]);
    e.powerGrandmasterId = std::to_string(corva::le16(b, at + kPowerGrandmasterId));
    // The inaccuracies go through int32_t because -1 is the lowest value their range allows; the
    // stored 0xFFFFFFFF must read back as "-1".
    e.powerGrandmasterInaccuracy = std::to_string(static_cast<int32_t>(corva::le32(b, at + kPowerGrandmasterInaccuracy)));
    e.powerNetworkInaccuracy = std::to_string(static_cast<int32_t>(corva::le32(b, at + kPowerNetworkInaccuracy)));
    e.powerTotalInaccuracy = std::to_string(static_cast<int32_t>(corva::le32(b, at + kPowerTotalInaccuracy)));
    return e;
}

// Builds a misc entry that passes under the block's profile. The fields with profile ranges are
// read from the block, while the thresholds and the sample count are fixed texts equal to what the
// reset stores. A test that stored other values there has to type them again, or the next check
// writes these defaults back.
PtpMiscEntry MiscOf(const PtpBlock& b)
{
    PtpMiscEntry e;
    e.stepThreshold = "100000000";
    e.offsetThreshold = "750000";
    e.sampleCount = "10";
    e.description = "clock";
    e.version = b[ptpclock::kVersion];
    e.maxStepsRemoved = std::to_string(b[ptpclock::kMaxStepsRemoved]);
    e.clientOnly = b[ptpclock::kClientOnly] != 0;
    e.dscpGeneral = std::to_string(b[ptpclock::kDscpGeneral]);
    e.dscpEvent = std::to_string(b[ptpclock::kDscpEvent]);
    return e;
}

// Lets a test print or compare a result without first proving that it holds a message. An
// unexpected pass shows up as "(passed)" in the failure text instead of reading an empty result.
std::string Text(const PtpCheckResult& r) { return r ? r->text : std::string("(passed)"); }

}  // namespace

// Pins the three parts of a typed number: the value, whether the text was a number at all, and the
// text a message quotes. Empty input and a lone minus count as the number 0.
TEST(PtpTypedNumber, ReadsWholeValuesAndTellsWhatIsNoNumber)
{
    struct Case {
        const char* text;
        int64_t value;
        bool number;
        const char* shown;
    };
    // Numbers are shown in plain form ("007" as 7, "+5" as 5), anything else as typed. Past 64
    // bits the value stops at the nearest limit and the flag turns false, while the digits stay
    // for the message. 4294967296 is 2^32, which a 32-bit reading would turn into 0, and the
    // lowest 64-bit value has no positive counterpart, so negating after reading the digits would
    // not do.
    const Case cases[] = {
        {"", 0, true, "0"},
        {"-", 0, true, "0"},
        {" 300 ", 300, true, "300"},
        {"-3", -3, true, "-3"},
        {"007", 7, true, "7"},
        {"4294967296", 4294967296LL, true, "4294967296"},
        {"-9223372036854775808", INT64_MIN, true, "-9223372036854775808"},
        {"9223372036854775808", INT64_MAX, false, "9223372036854775808"},
        {"-99999999999999999999", INT64_MIN, false, "-99999999999999999999"},
        {"12a", 0, false, "12a"},
        {"+5", 5, true, "5"},
        {"--1", 0, false, "--1"},
        {"1 2", 0, false, "1 2"},
    };
    for (const Case& c : cases) {
        const TypedNumber n = ReadTypedNumber(c.text);
        EXPECT_EQ(n.value, c.value) << c.text;
        EXPECT_EQ(n.number, c.number) << c.text;
        EXPECT_EQ(n.shown, c.shown) << c.text;
    }
}

TEST(PtpAddressTexts, LayerTwoAndIpv4FormsRoundTripAndRefuseWhatIsNotOne)
{
    // Groups of one digit are accepted, but the text written back has two upper-case digits per
    // group, so the round trip gives the normal form and not the typed one.
    EXPECT_EQ(L2Text(*ParseL2Text("1:2:3:4:5:6")), "01:02:03:04:05:06");
    EXPECT_EQ(L2Text(*ParseL2Text("01:1b:19:00:00:0E")), "01:1B:19:00:00:0E");
    // Covers one group too few and one too many, a group above FF (it must not be cut to its low
    // byte), an empty group at either end, a letter that is not hexadecimal, and empty text. The
    // dialogs accept an empty address field, so they have to deal with it before relying on this
    // parser.
    for (const char* bad : {"1:2:3:4:5", "1:2:3:4:5:6:7", "1FF:2:3:4:5:6", "1:2:3:4:5:", ":1:2:3:4:5", "1:2:3:4:5:g", ""})
        EXPECT_FALSE(ParseL2Text(bad)) << bad;
    // The first octet is the highest byte of the number: 224 is E0, then 00, 01, and 129 is 81.
    EXPECT_EQ(*ParseIpv4Text("224.0.1.129"), 0xE0000181u);
    EXPECT_EQ(Ipv4Text(0xE000006Bu), "224.0.0.107");
    for (const char* bad : {"224.0.1", "224.0.1.256", "a.b.c.d"})
        EXPECT_FALSE(ParseIpv4Text(bad)) << bad;
}

// A case with no expected text must pass and also leave both typed values in the block; the others
// must give the exact message and title.
TEST(PtpBasicsCheck, DomainAndPrioritiesOnTheirWholeValueUnderTheProfile)
{
    struct Case {
        PtpProfileId profile;
        const char* domain;
        const char* priority1;
        const char* expected;  // null: passes
    };
    // 300 is the telling value: cut to a byte it is 300 - 256 = 44, which lies within 0 to 127 and
    // would pass. Under profile 8 the lowest and highest priority are both 128, so 127 and 129
    // test each side of a range with a single value. Under profile 13, 255 is accepted although
    // the quoted range ends at 254.
    const Case cases[] = {
        {0, "200", "128", "Error: PTP Domain is 200, but must be between 0 and 127."},
        {0, "300", "128", "Error: PTP Domain is 300, but must be between 0 and 127."},
        {13, "300", "128", "Error: PTP Domain is 300, but must be between 0 and 254."},
        {13, "255", "128", nullptr},
        {8, "24", "127", "Error: PTP Priority 1 is 127, but must be between 128 and 128."},
        {8, "24", "129", "Error: PTP Priority 1 is 129, but must be between 128 and 128."},
        {8, "24", "128", nullptr},
        {4, "10", "100", nullptr},
    };
    for (const Case& c : cases) {
        PtpBlock b = BlockUnder(c.profile);
        const PtpCheckResult r = CheckPtpBasics(b, {c.domain, c.priority1, "128"});
        if (!c.expected) {
            EXPECT_FALSE(r) << Text(r);
            // The check is also the store, so a pass has to be confirmed in the block. Comparing
            // as text shows that the byte holds the whole typed number.
            EXPECT_EQ(std::to_string(b[ptpclock::kDomain]), c.domain);
            EXPECT_EQ(std::to_string(b[ptpclock::kPriority1]), c.priority1);
            continue;
        }
        // Stops the test before the result is read, since a passed check holds no message. It
        // leaves the whole test function, so the cases after a failing one are not run.
        ASSERT_TRUE(r) << c.domain;
        EXPECT_EQ(r->text, c.expected);
        EXPECT_EQ(r->title, "PTP Configuration Error");
    }
}

TEST(PtpBasicsCheck, StepModeMustBeOneOrTwo)
{
    PtpBlock b = BlockUnder(0);
    // The step mode is not among the typed texts; the check reads it from the block. It has to be
    // spoiled after BlockUnder, because the reset sets it to 2.
    b[ptpclock::kStepMode] = 0;
    const PtpCheckResult r = CheckPtpBasics(b, {"0", "128", "128"});
    ASSERT_TRUE(r);
    // The list of choices ends in a comma and a space, and the comparison is exact.
    EXPECT_EQ(r->text, "Error: PTP Step Mode must be: One Step, Two Step, ");
}

TEST(PtpBasicsCheck, TypingStoresOnlyWhatFitsTheByte)
{
    PtpBlock b = BlockUnder(0);
    // A starting value that differs from 44, so that a wrongly shortened 300 would be noticed.
    b[ptpclock::kDomain] = 5;
    EXPECT_FALSE(StoreTypedByte(b, ptpclock::kDomain, "300"));
    EXPECT_EQ(b[ptpclock::kDomain], 5) << "300 is not stored as 44";
    // 44 itself is stored, which shows that 300 was refused for its size and not for what its low
    // byte holds.
    EXPECT_TRUE(StoreTypedByte(b, ptpclock::kDomain, "44"));
    EXPECT_EQ(b[ptpclock::kDomain], 44);
}

TEST(PtpPortCheck, TheProfileDefaultsOfEveryProfilePass)
{
    // Runs through every id from 0 to 14, including 7, which is not offered for choice. What the
    // reset writes, read back through EntryOf, has to satisfy the same profile's ranges; changing
    // a default or a range alone breaks this.
    for (PtpProfileId profile = 0; profile <= 14; ++profile) {
        PtpBlock b = BlockUnder(profile);
        for (int port = 1; port <= 3; ++port)
            EXPECT_FALSE(CheckPtpPort(b, port, EntryOf(b, port))) << "profile " << int(profile) << " port " << port;
    }
}

// Each case starts from an entry that passes under its profile and spoils one field, so the
// message can come from that field alone. Texts are compared in full, including punctuation that
// is not the same in all of them.
TEST(PtpPortCheck, RefusalsNameThePortAndWhatTheProfileAllows)
{
    struct Case {
        const char* name;
        PtpProfileId profile;
        // The lambdas in the table capture nothing, which is what lets them convert to a plain
        // function pointer.
        void (*edit)(PtpPortEntry&);
        const char* expected;
    };
    // The out-of-range numbers are chosen to look right once shortened: 2^32 is 0 in 32 bits, a
    // duration of -1 is 4294967295 unsigned, and grandmaster ID 65536 is 0 in 16 bits. For the
    // asymmetry, ReadTypedNumber stops at the 64-bit maximum, which is itself in range, so the
    // refusal needs the flag that says the text did not fit.
    const Case cases[] = {
        {"layer 2 under SMPTE", 4, [](PtpPortEntry& e) { e.transport = 3; },
         "Error: PTP Port 2 Transport must be: IPv4/Multicast"},
        {"IPv4 under telecom", 8, [](PtpPortEntry& e) { e.transport = 1; },
         "Error: PTP Port 2 Transport must be: Layer 2 (802.3)"},
        {"no transport", 0, [](PtpPortEntry& e) { e.transport = -1; },
         "Error: PTP Port 2 Transport must be: IPv4/Multicast, Layer 2 (802.3)"},
        {"peer-to-peer under telecom", 8, [](PtpPortEntry& e) { e.delayMechanism = 2; },
         "Error: PTP Port 2 Delay Mechanism must be: End-to-End"},
        {"end-to-end under power", 13, [](PtpPortEntry& e) { e.delayMechanism = 1; },
         "Error: PTP Port 2 Delay Mechanism must be: Peer-to-Peer"},
        {"no mechanism", 0, [](PtpPortEntry& e) { e.delayMechanism = -1; },
         "Error: PTP Port 2 Delay Mechanism must be: End-to-End, Peer-to-Peer, Auto"},
        {"announce receipt 300", 0, [](PtpPortEntry& e) { e.announceReceiptTimeout = "300"; },
         "Error: PTP Port 2 Announce Receipt Timeout is 300, but must be between 2 and 255."},
        {"delay response 256", 0, [](PtpPortEntry& e) { e.delayResponseTimeout = "256"; },
         "Error: PTP Port 2 Delay Response Timeout is 256, but must be between 0 and 255."},
        {"announce interval", 4, [](PtpPortEntry& e) { e.announceInterval = "2"; },
         "Error: PTP Port 2 Announce Interval is 2, but must be between -3 and 1."},
        {"sync interval", 4, [](PtpPortEntry& e) { e.syncInterval = "0"; },
         "Error: PTP Port 2 Sync Interval is 0, but must be between -7 and -1."},
        {"asymmetry beyond 64 bits", 0, [](PtpPortEntry& e) { e.delayAsymmetry = "9223372036854775808"; },
         "Error: PTP Port 2 Delay Asymmetry is 9223372036854775808, but must be between -9223372036854775808 and "
         "9223372036854775807."},
        {"unicast listen under SMPTE", 4, [](PtpPortEntry& e) { e.unicastListen = true; },
         "Error: PTP Port 2 has unicast listen set, but it is not allowed in this profile."},
        {"inhibit multicast under SMPTE", 4, [](PtpPortEntry& e) { e.inhibitMulticast = true; },
         "Error: PTP Port 2 has inhibit multicast set, but it is not allowed in this profile."},
        {"hybrid under power", 11, [](PtpPortEntry& e) { e.hybridE2e = true; },
         "Error: PTP Port 2 has inhibit hybrid end-to-end set, but it is not allowed in this profile."},
        {"duration 1 under SMPTE", 4, [](PtpPortEntry& e) { e.requestDuration = "1"; },
         "Error: PTP Port 2 Unicast Request Duration is 1, but must be between 0 and 0."},
        {"duration 2^32 under no profile", 0, [](PtpPortEntry& e) { e.requestDuration = "4294967296"; },
         "Error: PTP Port 2 Unicast Request Duration is 4294967296, but must be between 0 and 4294967295."},
        {"negative duration", 0, [](PtpPortEntry& e) { e.requestDuration = "-1"; },
         "Error: PTP Port 2 Unicast Request Duration is -1, but must be between 0 and 4294967295."},
        {"unicast table under SMPTE", 4, [](PtpPortEntry& e) { e.unicastTable = 3; },
         "Error: PTP Port 2 Unicast Table is 3, but must be set to none."},
        {"telecom priority 0", 8, [](PtpPortEntry& e) { e.telecomLocalPriority = "0"; },
         "Error PTP Port 2 Telecom Local Priority is 0, but must be between 1 and 255"},
        {"grandmaster id 65536", 12, [](PtpPortEntry& e) { e.powerGrandmasterId = "65536"; },
         "Error: PTP Port 2 Power Grandmaster ID is 65536, but must be between 0 and 65535."},
        {"grandmaster inaccuracy -2", 12, [](PtpPortEntry& e) { e.powerGrandmasterInaccuracy = "-2"; },
         "Error: PTP Port 2 Power Grandmaster Inaccuracy is -2, but must be between -1 and 2147483647."},
        {"network inaccuracy 2^31", 12, [](PtpPortEntry& e) { e.powerNetworkInaccuracy = "2147483648"; },
         "Error: PTP Port 2 Power Network Time Inaccuracy is 2147483648, but must be between -1 and 2147483647."},
        {"total inaccuracy -2", 13, [](PtpPortEntry& e) { e.powerTotalInaccuracy = "-2"; },
         "Error: PTP Port 2 Power Total Time Inaccuracy is -2, but must be between -1 and 2147483647."},
    };
    for (const Case& c : cases) {
        // Block and entry are built anew for each case, so nothing an earlier check stored can
        // reach the next one.
        PtpBlock b = BlockUnder(c.profile);
        PtpPortEntry e = EntryOf(b, 2);
        c.edit(e);
        const PtpCheckResult r = CheckPtpPort(b, 2, e);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->text, c.expected) << c.name;
        EXPECT_EQ(r->title, "PTP Port Configuration Error");
    }
}

TEST(PtpPortCheck, AcceptedValuesAreStoredInTheirFieldsLittleEndian)
{
    PtpBlock b = BlockUnder(0);
    PtpPortEntry e = EntryOf(b, 3);
    // The largest duration 32 bits can hold; one more is refused in the test above.
    e.requestDuration = "4294967295";
    e.delayAsymmetry = "-2";
    e.unicastTable = 8;
    e.announceInterval = "-5";
    ASSERT_FALSE(CheckPtpPort(b, 3, e));
    const size_t at = PtpPortOffset(3);
    EXPECT_EQ(corva::le32(b, at + ptpport::kRequestDuration), 4294967295u);
    EXPECT_EQ(corva::le64(b, at + ptpport::kDelayAsymmetry), static_cast<uint64_t>(-2));
    EXPECT_EQ(b[at + ptpport::kUnicastTable], 8);
    // -5 as a signed byte is 256 - 5 = 251, or 0xFB.
    EXPECT_EQ(b[at + ptpport::kAnnounceInterval], 0xFB);

    PtpBlock smpte = BlockUnder(4);
    PtpPortEntry s = EntryOf(smpte, 1);
    s.syncInterval = "-3";
    EXPECT_FALSE(CheckPtpPort(smpte, 1, s)) << "-3 lies in -7 to -1";
    // -3 is stored as 256 - 3 = 253, or 0xFD, the byte EntryOf turns back into -3.
    EXPECT_EQ(smpte[PtpPortOffset(1) + ptpport::kSyncInterval], 0xFD);
    // 3600 is refused here because this profile allows a duration of 0 and nothing else. The same
    // text passes below under profile 0, so it is the profile that decides.
    s.requestDuration = "3600";
    EXPECT_TRUE(CheckPtpPort(smpte, 1, s));
    PtpBlock none = BlockUnder(0);
    PtpPortEntry n = EntryOf(none, 1);
    n.requestDuration = "3600";
    EXPECT_FALSE(CheckPtpPort(none, 1, n));
}

TEST(PtpPortCheck, ValuesTheProfileDoesNotLetTheOperatorEditPassThrough)
{
    // A device holding telecom priority 5 and odd power values under profile 0: the page
    // shows them disabled, OK passes and they stay as the device holds them.
    PtpBlock b = BlockUnder(0);
    const size_t at = PtpPortOffset(1);
    // Written after the reset, which would overwrite it, and before EntryOf, so the entry starts
    // from what the device holds.
    b[at + ptpport::kTelecomLocalPriority] = 5;
    // -7 lies below the lowest allowed value of -1. If the check looked at this field under
    // profile 0, it would refuse the port, so the pass below shows that it is left out.
    corva::setLe32(b, at + ptpport::kPowerTotalInaccuracy, static_cast<uint32_t>(-7));
    PtpPortEntry e = EntryOf(b, 1);
    // 77 lies within 1 to 255, so it would be stored if it were read; the 5 still in the block
    // afterwards is the proof.
    e.telecomLocalPriority = "77";  // whatever the disabled field holds is not read
    ASSERT_FALSE(CheckPtpPort(b, 1, e));
    EXPECT_EQ(b[at + ptpport::kTelecomLocalPriority], 5);
    EXPECT_EQ(corva::le32(b, at + ptpport::kPowerTotalInaccuracy), static_cast<uint32_t>(-7));

    const PtpPortEditable none = PtpPortEditableFields(0);
    EXPECT_FALSE(none.telecomLocalPriority || none.powerGrandmasterId || none.powerTotalInaccuracy);
    EXPECT_TRUE(PtpPortEditableFields(8).telecomLocalPriority);
    // The power profiles differ in which inaccuracy can be edited: 12 opens the grandmaster and
    // network values and keeps the total closed, while 13 opens the total and closes the
    // grandmaster value. The grandmaster ID is open in both.
    const PtpPortEditable p12 = PtpPortEditableFields(12);
    EXPECT_TRUE(p12.powerGrandmasterId && p12.powerGrandmasterInaccuracy && p12.powerNetworkInaccuracy);
    EXPECT_FALSE(p12.powerTotalInaccuracy);
    const PtpPortEditable p13 = PtpPortEditableFields(13);
    EXPECT_TRUE(p13.powerGrandmasterId && p13.powerTotalInaccuracy);
    EXPECT_FALSE(p13.powerGrandmasterInaccuracy);
}

// The check stores each option as its box shows it; a box nobody clicked keeps the
// device's own byte (0x26) through the dialog, which puts back what was not acted on.
TEST(PtpPortCheck, AnOptionIsStoredAsItsBoxZeroOrOne)
{
    PtpBlock b = BlockUnder(0);
    const size_t at = PtpPortOffset(2);
    b[at + ptpport::kUnicastListen] = 0x26;  // "on", as this device writes it
    PtpPortEntry e = EntryOf(b, 2);
    ASSERT_TRUE(e.unicastListen);
    ASSERT_FALSE(CheckPtpPort(b, 2, e));
    // The entry carries just true or false, so the check cannot give back 0x26 and writes 1.
    EXPECT_EQ(b[at + ptpport::kUnicastListen], 1);
    // The same entry is used again on the block just stored, so this goes from on to off and
    // expects a plain 0.
    e.unicastListen = false;
    ASSERT_FALSE(CheckPtpPort(b, 2, e));
    EXPECT_EQ(b[at + ptpport::kUnicastListen], 0);
}

// The name is stored zero-padded over its whole field, past any bytes the device left
// after its terminator; a name nobody typed into keeps them through the dialog.
TEST(PtpUnicastCheck, ANameIsStoredZeroPaddedWithItsNumber)
{
    PtpUnicastTable t{};
    corva::setText(t, ptpunicast::kName, ptpunicast::kNameField, "pool");
    // "pool" ends with its terminator at position 4 and "pool2" at position 5, so position 10 is
    // outside both names. Only padding the whole field can clear it.
    t[ptpunicast::kName + 10] = 0x5A;  // past the terminator
    t[ptpunicast::kNumber] = 3;
    PtpUnicastEntry e;
    e.name = "pool2";
    // The second argument is the table's number, which a check with a non-empty name stores in the
    // table.
    ASSERT_FALSE(CheckPtpUnicastTable(t, 3, e));
    EXPECT_EQ(corva::text(t, ptpunicast::kName, ptpunicast::kNameField), "pool2");
    EXPECT_EQ(t[ptpunicast::kName + 10], 0) << "a typed name is zero-padded";
    EXPECT_EQ(t[ptpunicast::kNumber], 3);
}

TEST(PtpUnicastCheck, NameNumberAndAddressesInWrittenOrder)
{
    PtpUnicastTable t{};
    t[ptpunicast::kIndex] = 2;
    // Server 1 starts as layer 2 with a non-zero address, so that changing it to IPv4 with an
    // empty field shows whether old octets are left behind.
    corva::setLe32(t, ptpunicast::ServerOffset(1) + ptpunicast::kKind, ptpunicast::kKindLayer2);
    corva::setMac(t, ptpunicast::ServerOffset(1) + ptpunicast::kAddress, corva::MacAddress{9, 9, 9, 9, 9, 9});
    corva::setLe32(t, ptpunicast::ServerOffset(4) + ptpunicast::kKind, 7);  // no known kind
    // A copy taken before the check, needed to show that server 4 is kept byte for byte.
    const PtpUnicastTable before = t;

    PtpUnicastEntry e;
    e.name = "grandmasters";
    // The entry counts servers from 0 and ServerOffset from 1: servers[0] is ServerOffset(1).
    // servers[3] is left unset on purpose and belongs to the server with kind 7.
    e.servers[0] = {1, ""};                 // L2 -> IPv4, empty: address 0
    e.servers[1] = {3, "1:2:3:4:5:6"};
    e.servers[2] = {1, "192.0.2.9"};
    e.servers[4] = {3, ""};                 // L2, empty: octets kept
    ASSERT_FALSE(CheckPtpUnicastTable(t, 3, e));
    EXPECT_EQ(t[ptpunicast::kNumber], 3);
    EXPECT_EQ(corva::text(t, ptpunicast::kName, ptpunicast::kNameField), "grandmasters");
    EXPECT_EQ(corva::le32(t, ptpunicast::ServerOffset(1)), 1u);
    // An empty address means two things: 0 when the server is IPv4, as here, but the present
    // octets when it is layer 2.
    EXPECT_EQ(corva::le32(t, ptpunicast::ServerOffset(1) + 4), 0u);
    EXPECT_EQ(corva::le32(t, ptpunicast::ServerOffset(2)), 3u);
    // Octets stay in written order in this table, whereas the clock block stores its layer-2
    // addresses last octet first. The two must not share a store routine without allowing for
    // that.
    EXPECT_EQ(corva::mac(t, ptpunicast::ServerOffset(2) + 4), (corva::MacAddress{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(corva::le32(t, ptpunicast::ServerOffset(3) + 4), 0xC0000209u);
    EXPECT_EQ(corva::le32(t, ptpunicast::ServerOffset(5)), 3u);
    for (size_t i = 0; i < ptpunicast::kEntrySize; ++i)
        EXPECT_EQ(t[ptpunicast::ServerOffset(4) + i], before[ptpunicast::ServerOffset(4) + i]) << "no kind chosen: kept";
    EXPECT_EQ(t[ptpunicast::kIndex], 2) << "the index is not edited";

    e.name = "";
    ASSERT_FALSE(CheckPtpUnicastTable(t, 3, e));
    // An empty name sets the number to 0 even though 3 was passed in.
    EXPECT_EQ(t[ptpunicast::kNumber], 0);

    PtpUnicastEntry bad;
    // Five groups instead of six. The other servers of this entry are unset, so the message can
    // come from this one alone.
    bad.servers[5] = {3, "1:2:3:4:5"};
    const PtpCheckResult r = CheckPtpUnicastTable(t, 3, bad);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "Error: PTP Unicast Table L2 address format issue");
    EXPECT_EQ(r->title, "PTP Unicast Table Error");
    bad.servers[5] = {1, "300.1.1.1"};
    // Text is used here because no assertion has yet shown that this second result holds a
    // message.
    EXPECT_EQ(Text(CheckPtpUnicastTable(t, 3, bad)), "Error: PTP Unicast Table IPv4 address format issue");
}

TEST(PtpMiscCheck, ThresholdsCountsDescriptionAndProfileRanges)
{
    struct Case {
        const char* name;
        PtpProfileId profile;
        void (*edit)(PtpMiscEntry&);
        const char* expected;  // null: passes
        // The title depends on the field: the offset threshold and the sample count use the
        // general configuration title, the others the misc one. It may be null for passing cases,
        // which are left before it is read.
        const char* title;
    };
    // Limits are tested on both sides: 200000000, 50 and 128 characters pass, one more is refused.
    // 65586 is 65536 + 50, so a count cut to 16 bits would look like the allowed 50. Under AES67
    // the DSCP range is the single value 46, which is why both 0 and 47 are tried.
    const Case cases[] = {
        {"limits", 0, [](PtpMiscEntry& e) { e.offsetThreshold = "200000000"; e.sampleCount = "50"; }, nullptr, nullptr},
        {"offset one more", 0, [](PtpMiscEntry& e) { e.offsetThreshold = "200000001"; },
         "Error: Offset Threshold can't be greater than 200000000.", "PTP Configuration Error"},
        {"offset negative", 0, [](PtpMiscEntry& e) { e.offsetThreshold = "-1"; },
         "Error: Offset Threshold can't be less than 0.", "PTP Configuration Error"},
        {"samples one more", 0, [](PtpMiscEntry& e) { e.sampleCount = "51"; },
         "Error: Sample Count can't be greater than 50.", "PTP Configuration Error"},
        {"samples 65586 (50 in 16 bits)", 0, [](PtpMiscEntry& e) { e.sampleCount = "65586"; },
         "Error: Sample Count can't be greater than 50.", "PTP Configuration Error"},
        {"description 128", 0, [](PtpMiscEntry& e) { e.description = std::string(128, 'd'); }, nullptr, nullptr},
        {"description 129", 0, [](PtpMiscEntry& e) { e.description = std::string(129, 'd'); },
         "Error: User Description Invalid.", "PTP Misc Configuration Error"},
        {"steps removed 1", 3, [](PtpMiscEntry& e) { e.maxStepsRemoved = "1"; },
         "Error: Maximum Steps Removed is 1, but must be between 2 and 255.", "PTP Misc Configuration Error"},
        {"DSCP general 0 under AES67", 5, [](PtpMiscEntry& e) { e.dscpGeneral = "0"; },
         "Error: DSCP - General Messages is 0, but must be between 46 and 46.", "PTP Misc Configuration Error"},
        {"DSCP event 47 under AES67", 5, [](PtpMiscEntry& e) { e.dscpEvent = "47"; },
         "Error: DSCP - Event Messages is 47, but must be between 46 and 46.", "PTP Misc Configuration Error"},
        {"DSCP 46 under AES67", 5, [](PtpMiscEntry& e) { e.dscpGeneral = "46"; e.dscpEvent = "46"; }, nullptr, nullptr},
        {"bad PTP IPv4", 0, [](PtpMiscEntry& e) { e.ptpIpv4 = "224.0.1"; }, "Error: PTP IPv4 address format issue",
         "PTP Misc Configuration Error"},
        {"bad P2P IPv4", 0, [](PtpMiscEntry& e) { e.p2pIpv4 = "x"; }, "Error: P2P IPv4 address format issue",
         "PTP Misc Configuration Error"},
        {"bad PTP L2", 0, [](PtpMiscEntry& e) { e.ptpL2 = "01:1B:19:00:00"; }, "Error: PTP L2 address format issue",
         "PTP Misc Configuration Error"},
        {"bad P2P L2", 0, [](PtpMiscEntry& e) { e.p2pL2 = "01:80:C2:00:00:100"; }, "Error: P2P L2 address format issue",
         "PTP Misc Configuration Error"},
    };
    for (const Case& c : cases) {
        PtpBlock b = BlockUnder(c.profile);
        PtpMiscEntry e = MiscOf(b);
        c.edit(e);
        const PtpCheckResult r = CheckPtpMisc(b, e);
        if (!c.expected) {
            EXPECT_FALSE(r) << c.name << ": " << Text(r);
            continue;
        }
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->text, c.expected) << c.name;
        EXPECT_EQ(r->title, c.title) << c.name;
    }
}

TEST(PtpMiscCheck, StoresTheBlockFieldsAndLayerTwoAddressesLastOctetFirst)
{
    PtpBlock b = BlockUnder(0);
    PtpMiscEntry e = MiscOf(b);
    // The lowest 64-bit value shows that the step threshold takes negative numbers and is stored
    // over all eight bytes, with just the top bit set.
    e.stepThreshold = "-9223372036854775808";
    e.offsetThreshold = "200000000";
    e.sampleCount = "50";
    e.version = 1;
    e.clientOnly = true;
    e.ptpIpv4 = "224.0.1.130";
    e.ptpL2 = "01:1B:19:00:00:00";
    e.p2pL2 = "01:80:C2:00:00:0E";
    ASSERT_FALSE(CheckPtpMisc(b, e));
    EXPECT_EQ(corva::le64(b, ptpclock::kStepThreshold), 0x8000000000000000u);
    EXPECT_EQ(corva::le32(b, ptpclock::kOffsetThreshold), 200000000u);
    EXPECT_EQ(corva::le16(b, ptpclock::kSampleCount), 50u);
    EXPECT_EQ(b[ptpclock::kVersion], 1);
    EXPECT_EQ(b[ptpclock::kClientOnly], 1);
    EXPECT_EQ(corva::le32(b, ptpclock::kIpv4Address), 0xE0000182u);
    // The typed addresses written out backwards: the leading 01 ends up as the sixth byte.
    const uint8_t ptpL2[6] = {0x00, 0x00, 0x00, 0x19, 0x1B, 0x01};
    const uint8_t p2pL2[6] = {0x0E, 0x00, 0x00, 0xC2, 0x80, 0x01};
    for (size_t i = 0; i < 6; ++i) {
        // Plain positions are used so that the layout itself is pinned: 189 to 194 for the first
        // address and 195 to 200 for the second. If the named offsets moved, this would fail even
        // though the code still agreed with itself.
        EXPECT_EQ(b[189 + i], ptpL2[i]) << i;
        EXPECT_EQ(b[195 + i], p2pL2[i]) << i;
    }
    // ReversedL2 undoes the stored order, so the text matches what was typed.
    EXPECT_EQ(L2Text(ReversedL2(b, ptpclock::kL2Address)), "01:1B:19:00:00:00");

    // Empty address fields and no version chosen keep what the block holds.
    const PtpBlock kept = b;
    PtpMiscEntry blank = MiscOf(b);
    // MiscOf types the reset defaults for these three, so the values stored above are typed again;
    // otherwise this check would put the defaults back.
    blank.stepThreshold = "-9223372036854775808";
    blank.offsetThreshold = "200000000";
    blank.sampleCount = "50";
    blank.description = "";
    // -1 stands for no version chosen and leaves the 1 stored earlier.
    blank.version = -1;
    ASSERT_FALSE(CheckPtpMisc(b, blank));
    for (size_t at : {size_t{8}, size_t{148}, size_t{152}, size_t{189}, size_t{195}})
        EXPECT_EQ(b[at], kept[at]) << at;
}

TEST(PtpProfileReset, ChoosingAProfileResetsTheClockAndEveryPort)
{
    struct Case {
        PtpProfileId profile;
        uint8_t transport, mechanism, domain;
        uint32_t duration;
    };
    // The numbers are transport, delay mechanism, domain and request duration. Going by the
    // refusal messages above, transport 1 is IPv4 multicast and 3 is layer 2, and mechanism 1 is
    // end-to-end and 2 is peer-to-peer.
    for (const Case& c : {Case{4, 1, 1, 127, 0}, Case{13, 3, 2, 254, 0}, Case{0, 1, 1, 0, 3600}, Case{8, 3, 1, 24, 3600},
                          Case{3, 1, 2, 0, 3600}}) {
        PtpBlock b{};
        // A non-zero fill tells both kinds of byte apart: a field the reset sets to 0 is seen to
        // change, and one it must leave alone still reads 0xA5. The description and the profile
        // have to be written after it.
        b.fill(0xA5);
        corva::setText(b, ptpclock::kDescription, ptpclock::kDescriptionField, "kept text");
        b[ptpclock::kProfile] = c.profile;
        ResetPtpBlockToProfile(b);
        // Adds the profile to any failure below, since most of these checks name at best the port.
        SCOPED_TRACE("profile " + std::to_string(c.profile));
        EXPECT_EQ(b[ptpclock::kDomain], c.domain);
        EXPECT_EQ(b[ptpclock::kStepMode], 2);
        EXPECT_EQ(b[ptpclock::kVersion], 0);
        EXPECT_EQ(b[ptpclock::kProfileMarker], 14);
        EXPECT_EQ(corva::le64(b, ptpclock::kStepThreshold), 100000000u);
        EXPECT_EQ(corva::le32(b, ptpclock::kOffsetThreshold), 750000u);
        EXPECT_EQ(corva::le16(b, ptpclock::kSampleCount), 10u);
        EXPECT_EQ(corva::le16(b, ptpclock::kUtcOffset), 37u);
        EXPECT_EQ(Ipv4Text(corva::le32(b, ptpclock::kIpv4Address)), "224.0.1.129");
        EXPECT_EQ(Ipv4Text(corva::le32(b, ptpclock::kP2pIpv4Address)), "224.0.0.107");
        EXPECT_EQ(L2Text(ReversedL2(b, ptpclock::kL2Address)), "01:1B:19:00:00:00");
        EXPECT_EQ(L2Text(ReversedL2(b, ptpclock::kP2pL2Address)), "01:80:C2:00:00:0E");
        EXPECT_EQ(corva::text(b, ptpclock::kDescription, ptpclock::kDescriptionField), "kept text");
        for (int port = 1; port <= 8; ++port) {
            const size_t at = PtpPortOffset(port);
            EXPECT_EQ(b[at + ptpport::kEnabled], 0xA5) << "the port's own on/off stays";
            EXPECT_EQ(b[at + ptpport::kTransport], c.transport) << port;
            EXPECT_EQ(b[at + ptpport::kDelayMechanism], c.mechanism) << port;
            EXPECT_EQ(corva::le32(b, at + ptpport::kRequestDuration), c.duration) << port;
            EXPECT_EQ(corva::le64(b, at + ptpport::kDelayAsymmetry), 0u) << port;
            EXPECT_EQ(b[at + ptpport::kDelayResponseTimeout], 0) << port;
            EXPECT_EQ(corva::le32(b, at + ptpport::kPowerTotalInaccuracy), 0xFFFFFFFFu) << "-1 in 32 bits";
            // Position 47 of the port record is a byte the reset must not reach; clearing the
            // whole record instead of single fields would fail here.
            EXPECT_EQ(b[at + 47], 0xA5) << "bytes past the profile's fields stay";
        }
    }
}

TEST(PtpProfileRows, OverviewTextsFollowTheRanges)
{
    const auto rows = PtpProfileRows(4);
    // Asserted first because the rows below are picked by position; adding or moving a row means
    // renumbering them all.
    ASSERT_EQ(rows.size(), 19u);
    EXPECT_EQ(rows[0].parameter, "Domain");
    EXPECT_EQ(rows[0].range, "0 to 127");
    EXPECT_EQ(rows[0].defaultValue, "127");
    EXPECT_EQ(rows[8].range, "IPv4, IPv6");
    EXPECT_EQ(rows[16].range, "Off");
    EXPECT_EQ(rows[17].range, "Off");
    // Where a range allows nothing but off, the default may still be a number: this row shows "0",
    // the next one "Off".
    EXPECT_EQ(rows[17].defaultValue, "0");
    EXPECT_EQ(rows[18].range, "Off");
    EXPECT_EQ(rows[18].defaultValue, "Off");

    const auto none = PtpProfileRows(0);
    EXPECT_EQ(none[1].range, "0 to 255");
    EXPECT_EQ(none[3].range, "1 Step or 2 Step");
    EXPECT_EQ(none[5].range, "On or Off");
    EXPECT_EQ(none[5].defaultValue, "Off");
    EXPECT_EQ(none[8].range, "IPv4, IPv6, L2");
    EXPECT_EQ(none[9].range, "E2E, P2P");
    EXPECT_EQ(none[17].defaultValue, "3600");
    EXPECT_EQ(none[18].range, "Off, 0 to 255");

    const auto telecom = PtpProfileRows(8);
    // When lowest and highest are equal the overview shows one number, "128", while the refusal
    // for the same range says "between 128 and 128".
    EXPECT_EQ(telecom[1].range, "128");
    EXPECT_EQ(telecom[8].range, "L2");
    EXPECT_EQ(telecom[9].range, "E2E");
    EXPECT_EQ(telecom[11].range, "-3");

    // Profile 7 is not offered, but its rows are shown as they are.
    const auto seven = PtpProfileRows(7);
    // Compares the ranges with those of profile 0 and leaves the defaults out.
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(seven[i].range, none[i].range) << i;
}

TEST(PtpProfileLocalPriority, CheckedOnlyUnderTelecomG8275_1)
{
    PtpBlock b = BlockUnder(8);
    // The block is under profile 8, where the range starts at 1, so 0 is the first value below it.
    const PtpCheckResult r = CheckPtpLocalPriority(b, "0");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "Error: Local Priority is 0, but must be between 1 and 255.");
    EXPECT_EQ(r->title, "PTP Profile Configuration Error");
    // 256 is the first value too large for the byte, where it would become 0.
    EXPECT_TRUE(CheckPtpLocalPriority(b, "256"));
    ASSERT_FALSE(CheckPtpLocalPriority(b, "200"));
    EXPECT_EQ(b[ptpclock::kTelecomLocalPriority], 200);

    PtpBlock other = BlockUnder(0);
    other[ptpclock::kTelecomLocalPriority] = 9;
    // The same "0" that was refused under profile 8 passes here, and the 9 set beforehand shows
    // that it was not stored either.
    EXPECT_FALSE(CheckPtpLocalPriority(other, "0"));
    EXPECT_EQ(other[ptpclock::kTelecomLocalPriority], 9) << "not read under other profiles";
}
