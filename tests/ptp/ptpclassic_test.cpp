// The first platform's PTP rules without widgets: the profile an identifier names, the
// ranges each profile allows, the enable-state rule, the range box's texts, the entry
// reading of domain and priorities, and the order of the IGMPv3 sources.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "trawlmark/ptp/ptpclassic.h"

using namespace reference;
namespace mp = reference::miscptp;

// Each row is checked in both directions: the six bytes give the profile, and the profile gives
// its name and the same bytes back. The last row differs from the AES67 identifier only in its
// final byte (01 instead of 00), so a lookup that compared fewer than six bytes would fail here.
TEST(ClassicPtpProfile, EachIdentifierNamesItsProfileAndAnyOtherNone)
{
    struct Case {
        std::array<uint8_t, 6> id;
        ClassicPtpProfile profile;
        const char* name;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, kClassicNoProfile, "No Active Profile"},
        {{0x00, 0x1B, 0x19, 0x00, 0x01, 0x00}, kClassicDefaultE2e, "Default End-To-End Profile"},
        {{0x00, 0x1B, 0x19, 0x00, 0x02, 0x00}, kClassicDefaultP2p, "Default Peer-To-Peer Profile"},
        {{0x00, 0x19, 0xA7, 0x00, 0x01, 0x02}, kClassicTelecom, "Telecom Profile"},
        {{0x1C, 0x12, 0x9D, 0x00, 0x00, 0x00}, kClassicPower, "Power Profile"},
        {{0x68, 0x97, 0xE8, 0x00, 0x01, 0x00}, kClassicSmpte2059, "SMPTE2059 Profile"},
        {{0x00, 0x0B, 0x5E, 0x00, 0x01, 0x00}, kClassicAes67, "AES67 Profile"},
        {{0x00, 0x0B, 0x5E, 0x00, 0x01, 0x01}, kClassicUnrecognised, "Unknown Profile"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IdentifyPtpProfile(c.id.data()), c.profile) << c.name;
        EXPECT_STREQ(ClassicPtpProfileName(c.profile), c.name);
        // An unrecognised profile stands for many identifiers, so the reverse lookup has nothing
        // to return. Dereferencing that empty optional would be undefined behaviour, so this row
        // is left out and the empty result is checked after the loops.
        if (c.profile != kClassicUnrecognised) {
            EXPECT_EQ(*ClassicPtpProfileIdentifier(c.profile), c.id) << c.name;
        }
    }
    // Numbers that belong to no profile must still give a printable name. Zero is one of them, so
    // a zeroed variable reads as "Unknown Profile" and not as "No Active Profile".
    for (ClassicPtpProfile unnamed : {7, 8, 9, 0, 12})
        EXPECT_STREQ(ClassicPtpProfileName(unnamed), "Unknown Profile") << unnamed;
    EXPECT_FALSE(ClassicPtpProfileIdentifier(kClassicUnrecognised).has_value());
}

TEST(ClassicPtpRanges, EachProfileChoosesItsRestrictionAndTheDelayBoundsFollowTheSyncInterval)
{
    ClassicPtpState state;
    // The argument is a log sync interval. It sets the delay request bounds of the SMPTE and AES67
    // rows below, from the interval itself to five above it: -3 gives -3 to 2.
    state.InitRestrictions(-3);
    struct Case {
        ClassicPtpProfile profile;
        bool interop;
        bool has;
        int announceMin, announceMax, syncMin, syncMax, delayMin, delayMax, receiptMax;
    };
    // Rows with has set to false leave the numbers at zero; the loop moves on before reading them.
    // The interoperability flag changes the SMPTE and AES67 rows: for SMPTE the announce range
    // goes from -3..1 to 0..1 and the sync range from -5..-1 to -4..-1.
    const Case cases[] = {
        {kClassicNoProfile, false, true, -5, 5, -5, 5, -5, 5, 255},
        {kClassicDefaultE2e, false, true, 0, 4, -1, 1, 0, 5, 10},
        {kClassicDefaultP2p, true, true, 0, 4, -1, 1, 0, 5, 10},
        {kClassicSmpte2059, false, true, -3, 1, -5, -1, -3, 2, 10},
        {kClassicAes67, false, true, 0, 4, -5, -1, -3, 2, 10},
        {kClassicSmpte2059, true, true, 0, 1, -4, -1, -3, 2, 10},
        {kClassicAes67, true, true, 0, 1, -4, -1, -3, 2, 10},
        {kClassicTelecom, false, false},
        {kClassicPower, false, false},
        {kClassicUnrecognised, false, false},
    };
    // One state object serves all rows in order, so earlier choices must not linger. The Telecom
    // row follows an AES67 row that had a restriction, and Current() must then be null again.
    for (const Case& c : cases) {
        state.interop = c.interop;
        EXPECT_EQ(state.ChooseRestriction(c.profile), c.has) << c.profile;
        const PtpRangeRestriction* r = state.Current();
        ASSERT_EQ(r != nullptr, c.has) << c.profile;
        if (!r)
            continue;
        EXPECT_EQ(r->domainMin, 0);
        EXPECT_EQ(r->domainMax, 127);
        EXPECT_EQ(r->announceMin, c.announceMin) << c.profile;
        EXPECT_EQ(r->announceMax, c.announceMax) << c.profile;
        EXPECT_EQ(r->syncMin, c.syncMin) << c.profile;
        EXPECT_EQ(r->syncMax, c.syncMax) << c.profile;
        EXPECT_EQ(r->delayRequestMin, c.delayMin) << c.profile;
        EXPECT_EQ(r->delayRequestMax, c.delayMax) << c.profile;
        EXPECT_EQ(r->receiptTimeoutMin, 2);
        EXPECT_EQ(r->receiptTimeoutMax, c.receiptMax) << c.profile;
    }
    // With a new sync interval of -1 the AES67 delay request bounds become -1 to 4, the same width
    // of five. The default end-to-end profile still starts at 0, so the interval must not leak
    // into its restriction.
    state.SetDelayRequestBounds(-1);
    state.interop = false;
    state.ChooseRestriction(kClassicAes67);
    EXPECT_EQ(state.Current()->delayRequestMin, -1);
    EXPECT_EQ(state.Current()->delayRequestMax, 4);
    state.ChooseRestriction(kClassicDefaultE2e);
    EXPECT_EQ(state.Current()->delayRequestMin, 0) << "the default profiles keep their own bounds";
}

// From 5.6 on the state byte decides alone, with no marker needed. Before that the marker must be
// present, and then the mode decides: 0 hides the box but leaves the settings open, 1 shows the
// box locked and closes the settings, 2 lets both follow the state.
TEST(ClassicPtpEnable, TheFirmwareTheMarkerAndTheRecordDecideWhatCanBeEdited)
{
    struct Case {
        const char* what;
        bool atLeast5_6;
        bool marker;
        uint8_t state, mode;
        bool visible, boxEnabled, checked, settings;
    };
    // Values outside the known ones leave the settings editable: state 7 on 5.6 and mode 9 on 5.5
    // both show an unchecked box with the settings open, while state 2 in free mode closes them.
    const Case cases[] = {
        {"5.6 enabled", true, false, 1, 0, true, true, true, true},
        {"5.6 ordered", true, false, 0, 0, true, true, false, false},
        {"5.6 disabled", true, false, 2, 0, true, true, false, false},
        {"5.6 other state", true, false, 7, 0, true, true, false, true},
        {"5.5 without marker", false, false, 1, 2, false, true, false, false},
        {"5.5 no switch", false, true, 1, 0, false, true, false, true},
        {"5.5 switch locked, enabled", false, true, 1, 1, true, false, true, false},
        {"5.5 switch locked, disabled", false, true, 2, 1, true, false, false, false},
        {"5.5 switch free, enabled", false, true, 1, 2, true, true, true, true},
        {"5.5 switch free, disabled", false, true, 2, 2, true, true, false, false},
        {"5.5 unknown mode", false, true, 2, 9, true, true, false, true},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 174> misc{};
        if (c.marker) {
            misc[mp::kMarker] = 0xE1;
            misc[mp::kMarker + 1] = 0xCD;
            misc[mp::kMarker + 2] = 0x56;
            misc[mp::kMarker + 3] = 0x3E;
        }
        misc[mp::kEnableState] = c.state;
        misc[mp::kEnableMode] = c.mode;
        const PtpEnableView v = DecidePtpEnable(misc.data(), c.atLeast5_6);
        EXPECT_EQ(v.boxVisible, c.visible) << c.what;
        // With the box hidden, its enabled and checked flags are not compared. The values in those
        // two rows only fill the table and promise nothing about the result.
        if (c.visible) {
            EXPECT_EQ(v.boxEnabled, c.boxEnabled) << c.what;
            EXPECT_EQ(v.boxChecked, c.checked) << c.what;
        }
        EXPECT_EQ(v.settingsEnabled, c.settings) << c.what;
    }
}

// The argument is an exponent of two: -5 reads as 1/32 and 5 as 32. The range text takes its two
// bounds in the same logarithmic form, so -1 and 1 become 1/2 and 2.
TEST(ClassicPtpTexts, IntervalBoundsReadAsSecondsOrFractions)
{
    EXPECT_EQ(LogIntervalText(-5), "1/32");
    EXPECT_EQ(LogIntervalText(-1), "1/2");
    EXPECT_EQ(LogIntervalText(0), "1");
    EXPECT_EQ(LogIntervalText(5), "32");
    EXPECT_EQ(AllowedRangeText(-1, 1), "Allowed range is 1/2 to 2");
}

TEST(ClassicPtpEntries, DomainAndPrioritiesAreReadWholeAndNeverCut)
{
    struct Case {
        const char* text;
        int maximum;
        std::optional<uint8_t> value;
    };
    // Empty text reads as 0, but a number above the maximum gives no value, neither clamped nor
    // wrapped: 256 does not become 0, and neither does 4294967296. The last digit of 000000012
    // does not count, so that entry reads as 1.
    const Case cases[] = {
        {"0", 127, 0},     {"127", 127, 127},       {"128", 127, std::nullopt}, {"-1", 127, std::nullopt},
        {"", 127, 0},      {"255", 255, 255},       {"256", 255, std::nullopt}, {"300", 255, std::nullopt},
        {"000000012", 127, 1}, {"4294967296", 255, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadPtpByteEntry(c.text, c.maximum), c.value) << c.text;
}

TEST(IgmpSources, AddressesSortAscendingWithTheEmptyEntriesLast)
{
    using S = std::array<uint32_t, 8>;
    // Zero marks an unused slot, not the lowest address, so a plain ascending sort would be wrong:
    // it would put the empty slots first. The result keeps all eight slots.
    EXPECT_EQ(SortIgmpSources(S{0x0A000009, 0, 0x0A000001}), (S{0x0A000001, 0x0A000009, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(SortIgmpSources(S{}), S{});
    // Addresses with the top bit set must compare as unsigned. Read as signed, 0x80000000 would
    // sort ahead of 1 and 2.
    EXPECT_EQ(SortIgmpSources(S{0, 0xFFFFFFFF, 0, 1, 0x80000000, 0, 2, 0}),
              (S{1, 2, 0x80000000, 0xFFFFFFFF, 0, 0, 0, 0}));
}

TEST(ClassicPtpProfilesLogic, PagesBoundsAndDefaultsFollowTheProfileAndInteroperability)
{
    // The rows are addressed by position: row 0 holds the domain default, row 5 the announce range
    // and row 8 the receipt time-out range. Inserting or reordering rows shifts what these checks
    // read.
    EXPECT_EQ(ClassicProfileRows(kClassicSmpte2059, false)[0].defaultValue, "127");
    EXPECT_EQ(ClassicProfileRows(kClassicSmpte2059, true)[0].defaultValue, "0");
    EXPECT_EQ(ClassicProfileRows(kClassicAes67, true)[5].range, "0 to 1");
    EXPECT_EQ(ClassicProfileRows(kClassicAes67, true)[6].range, "-4 to +1");
    EXPECT_EQ(ClassicProfileRows(kClassicAes67, false)[6].range, "-5 to -1");
    EXPECT_EQ(ClassicProfileRows(kClassicDefaultP2p, false)[8].range, "2 to 10");
    EXPECT_EQ(ClassicProfileRows(kClassicNoProfile, false)[8].range, "2 to 255");

    std::array<uint8_t, 174> misc{};
    misc[mp::kLogAnnounce] = 1;
    misc[mp::kLogSync] = static_cast<uint8_t>(-3);
    misc[mp::kAnnounceReceiptTimeout] = 3;
    // Announce 1 and receipt time-out 3 fit the default profile, but sync -3 lies below its
    // minimum of -1, so only that name is listed. The same record fits SMPTE, whose sync range
    // goes down to -5.
    EXPECT_EQ(OutOfRangePortParameters(misc.data(), *ClassicProfileBounds(kClassicDefaultE2e, false, -3)),
              "Log Sync Interval \n");
    EXPECT_EQ(OutOfRangePortParameters(misc.data(), *ClassicProfileBounds(kClassicSmpte2059, false, -3)), "");
    misc[mp::kAnnounceReceiptTimeout] = 11;
    misc[mp::kLogAnnounce] = static_cast<uint8_t>(-2);
    // The last argument is text already collected, and new names are appended to it. Announce -2
    // is below 0 and time-out 11 is above 10, while sync -3 lies inside -4..-1 and is not named.
    EXPECT_EQ(OutOfRangePortParameters(misc.data(), *ClassicProfileBounds(kClassicSmpte2059, true, -3), "X \n"),
              "X \nLog Announce Interval \nAnnounce Receipt Timeout \n");
    // No bounds exist here without an active profile, although ChooseRestriction does supply a
    // wide restriction for that case.
    EXPECT_FALSE(ClassicProfileBounds(kClassicNoProfile, false, 0).has_value());

    struct Case {
        ClassicPtpProfile profile;
        bool interop;
        bool loaded;
        uint8_t domain;
        int8_t announce, sync;
    };
    // The record starts with domain 9 and both intervals at 4, values none of the loaded defaults
    // use, so an untouched field shows. Telecom has no defaults to load: the call returns false
    // and these three fields keep their starting values.
    for (Case c : {Case{kClassicDefaultE2e, false, true, 0, 1, 0}, Case{kClassicNoProfile, true, true, 0, 1, 0},
                   Case{kClassicSmpte2059, false, true, 127, -2, -3}, Case{kClassicSmpte2059, true, true, 0, 1, -3},
                   Case{kClassicAes67, false, true, 0, 1, -3}, Case{kClassicTelecom, false, false, 9, 4, 4}}) {
        std::array<uint8_t, 174> m{};
        m.fill(0);
        m[mp::kDomain] = 9;
        m[mp::kLogAnnounce] = 4;
        m[mp::kLogSync] = 4;
        EXPECT_EQ(LoadClassicProfileDefaults(m.data(), c.profile, c.interop), c.loaded) << c.profile;
        EXPECT_EQ(m[mp::kDomain], c.domain) << c.profile;
        // Intervals are stored as raw bytes and must be read back as signed: -2 is held as 0xFE,
        // which would otherwise compare as 254.
        EXPECT_EQ(static_cast<int8_t>(m[mp::kLogAnnounce]), c.announce) << c.profile;
        EXPECT_EQ(static_cast<int8_t>(m[mp::kLogSync]), c.sync) << c.profile;
        if (c.loaded) {
            EXPECT_EQ(m[mp::kPriority1], 128);
            EXPECT_EQ(m[mp::kTimescale], 1);
            EXPECT_EQ(m[mp::kAnnounceReceiptTimeout], 3);
        }
    }
}

// No profile range holds the operator in the dialog (a device that answered zeros, a jam
// at 25:60); an empty entry has no value and keeps the record's; only a text its field
// cannot hold as typed is refused.
TEST(ClassicPtpProfilesLogic, The2059EntriesAreStoredAsTypedAndOnlyUnstorableTextIsRefused)
{
    using V = std::optional<int64_t>;
    struct Case {
        Smpte2059Entry entry;
        const char* refusal;  // empty: accepted with the values below
        V numerator, denominator, hour, minute;
    };
    const V none;
    // The limits come from the field widths: 4294967295 and 255 are accepted, one more is refused.
    // A blank field leaves only its own value absent, but one bad field refuses the whole entry,
    // so the good fields beside it give no values either. A trailing letter or a decimal point
    // also counts as bad.
    const Case cases[] = {
        {{"30000", "1001", "0", "0"}, "", 30000, 1001, 0, 0},
        {{"30", "1", "23", "50"}, "", 30, 1, 23, 50},
        {{"0", "0", "0", "0"}, "", 0, 0, 0, 0},
        {{"30", "1", "25", "60"}, "", 30, 1, 25, 60},
        {{"4294967295", "4294967295", "255", "255"}, "", 4294967295, 4294967295, 255, 255},
        {{"", "", "", ""}, "", none, none, none, none},
        {{"", "1001", "", "30"}, "", none, 1001, none, 30},
        {{"4294967296", "1", "0", "0"}, "Valid frame rate numerator range: 0-4294967295.", none, none, none, none},
        {{"30", "4294967296", "0", "0"}, "Valid frame rate denominator range: 0-4294967295.", none, none, none, none},
        {{"30", "1", "256", "0"}, "Valid daily jam hour range: 0-255.", none, none, none, none},
        {{"30", "1", "-1", "0"}, "Valid daily jam hour range: 0-255.", none, none, none, none},
        {{"30", "1", "0", "1x"}, "Valid daily jam minute range: 0-255.", none, none, none, none},
        {{"29.97", "1", "0", "0"}, "Valid frame rate numerator range: 0-4294967295.", none, none, none, none},
    };
    for (const Case& c : cases) {
        const std::string name = c.entry.numerator + "/" + c.entry.denominator + " " + c.entry.hour + ":" + c.entry.minute;
        const Smpte2059Check r = CheckSmpte2059Entry(c.entry);
        EXPECT_EQ(r.refusal, c.refusal) << name;
        // Values are present exactly when the refusal text is empty, so a caller can rely on
        // either one.
        ASSERT_EQ(r.values.has_value(), std::string(c.refusal).empty()) << name;
        if (!r.values)
            continue;
        // Brings each optional to one 64-bit type, wide enough for 4294967295, and keeps an absent
        // value absent, so that blank and zero stay distinct in the comparison.
        const auto widened = [](const auto& o) { return o ? V(static_cast<int64_t>(*o)) : V(); };
        EXPECT_EQ(widened(r.values->numerator), c.numerator) << name;
        EXPECT_EQ(widened(r.values->denominator), c.denominator) << name;
        EXPECT_EQ(widened(r.values->hour), c.hour) << name;
        EXPECT_EQ(widened(r.values->minute), c.minute) << name;
    }
}
