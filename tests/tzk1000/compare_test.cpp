/*
 * Checks how a device object compares its configuration with another's and how it copies it.
 * MakeSource builds a device with recognisable bytes in its sections, CopyOf takes a working copy,
 * and a test then changes one of the two and asks the section tests and the whole-configuration
 * comparison what they see. Tables of cases pair each change with the answer expected, including
 * changes that must go unnoticed. The firmware tests move the version across the point where a
 * byte begins to count. The copy tests cover what is carried over, what is left behind, and a
 * source whose mutex is held by another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "corvalink/tarnholm.h"
#include "corvalink/tzk1000.h"
#include "log_capture.h"
#include "tzk1000_support.h"

using namespace tzk_test;

namespace {

using Device = CTzk1000NetAppliance;

// The size comes from the array itself, so a section is filled to its end whatever its length, and
// a changed length needs no edit here.
template <size_t N>
void Fill(std::array<uint8_t, N>& a, uint8_t seed)
{
    const Bytes p = Pattern(N, seed);
    std::copy(p.begin(), p.end(), a.begin());
}
// Records wrapped in DeviceRecord are filled through Write(), which hands the array to the
// overload above.
template <size_t N>
void Fill(corva::DeviceRecord<N>& a, uint8_t seed)
{
    Fill(a.Write(), seed);
}

// A live-like object with every section filled (texts terminated inside their fields).
std::unique_ptr<Device> MakeSource(uint32_t family = 2065, std::array<uint8_t, 3> firmware = {5, 22, 4})
{
    // The default firmware 5.22.4 is the lowest at which the gate cases below expect MISC_CFG byte
    // 146 to count. With an older default, the change cases for such late bytes would no longer be
    // seen by their section tests.
    auto d = std::make_unique<Device>(family);
    d->FirmwareVersion = firmware;
    d->ShortId = 0x0B0C0D0E;
    d->DeviceName = "master";
    d->SetPassword("pw");
    d->BootLoaderVersion = {2, 3, 1};
    d->SerialNumber = 1234567;
    // Each section gets its own seed. A new section that belongs to the configuration should be
    // filled here too, or the copy test could not tell a copied section from one left at its
    // initial value.
    Fill(d->Record8010, 1);
    Fill(d->Cfg0, 2);
    Fill(d->Cfg1, 3);
    Fill(d->Cfg2, 4);
    Fill(d->Cfg3, 5);
    Fill(d->Alpha12, 6);
    Fill(d->TcRead, 7);
    Fill(d->PpoCfg, 8);
    Fill(d->TcGen, 9);
    Fill(d->AuthKeys, 10);
    Fill(d->AuthServer, 11);
    Fill(d->AuthClient, 12);
    Fill(d->Snmp, 13);
    d->PtpOptionByte = 3;
    Fill(d->MiscCfg, 14);
    Fill(d->Record8016, 15);
    Fill(d->Ptp2059, 16);
    Fill(d->IgmpCfg, 17);
    Fill(d->Ublox, 18);
    Fill(d->TextTable, 19);
    Fill(d->EventScheduleHeader, 20);
    Fill(d->LegacyRelayEntry, 21);
    Fill(d->Record803E, 22);
    Fill(d->Record8043Short, 23);
    Fill(d->QvOjnUphMaster, 24);
    Fill(d->QvUph, 25);
    Fill(d->RefPriority, 26);
    Fill(d->RelayConfig, 27);
    Fill(d->Record8041, 28);
    Fill(d->Record8044, 29);
    d->Cfg0[183] = 0;  // the NTP client uses its own server names
    d->RelayFeatures = {0, 4, 0, 5, 0};  // 4 relays, 5 events per relay
    // Relays 0 and 2 hold kList13 records and relays 1 and 3 hold kList9 records. Later tests
    // depend on this: one edits the 9-byte entries of relay 1, another changes the event type of
    // relay 2.
    for (uint8_t relay = 0; relay < 4; ++relay) {
        IXARelayRecord r;
        Fill(r.bytes, static_cast<uint8_t>(50 + relay));
        // The number and the event type are set after the fill, which would otherwise overwrite
        // them with pattern bytes.
        r.SetRelayNumber(relay);
        r.SetEventType(relay % 2 ? IXARelayRecord::kList9 : IXARelayRecord::kList13);
        d->SetRelayRecord(relay, r);
    }
    return d;
}

// Returns a new device of the same family holding the source's configuration. The caller owns it
// and may change it without touching the source.
std::unique_ptr<Device> CopyOf(const Device& source)
{
    auto copy = std::make_unique<Device>(source.FamilyId);
    // An ASSERT macro cannot be used in a function that returns a value, so a failed copy is
    // recorded here and the test runs on with an unfilled device.
    EXPECT_TRUE(copy->CopyConfiguration(source));
    return copy;
}

// The section tests, by name.
struct SectionTest {
    const char* name;
    // A pointer to member lets one loop call each section test on either object, with the other as
    // the argument.
    bool (Device::*test)(const Device&) const;
};

// The check that a change is seen by one section test and no other reaches only as far as this
// list, so a new section test must be added here to take part. The names are what
// ChangeCase::seenBy is matched against.
const std::vector<SectionTest>& SectionTests()
{
    static const std::vector<SectionTest> tests = {
        {"IsIxaConfigEqual", &Device::IsIxaConfigEqual},
        {"IsRelayScheduleEqual", &Device::IsRelayScheduleEqual},
        {"IsCfg0Equal", &Device::IsCfg0Equal},
        {"IsCfg1Equal", &Device::IsCfg1Equal},
        {"IsAuthKeysEqual", &Device::IsAuthKeysEqual},
        {"IsTcReadEqual", &Device::IsTcReadEqual},
        {"IsTcGenEqual", &Device::IsTcGenEqual},
        {"IsMiscCfgEqual", &Device::IsMiscCfgEqual},
        {"Is12alphaEqual", &Device::Is12alphaEqual},
        {"IsQvOjnUphMasterEqual", &Device::IsQvOjnUphMasterEqual},
        {"IsSnmpEqual", &Device::IsSnmpEqual},
        {"IsRefPriorityEqual", &Device::IsRefPriorityEqual},
    };
    return tests;
}

// One change to a working copy and the one section test that must see it (nullptr:
// no section test sees it, only the whole-configuration comparison does).
struct ChangeCase {
    const char* what;
    std::function<void(Device&)> change;
    // Must match a name in SectionTests letter for letter. With a misspelt name the loop would
    // expect all section tests to report equal, and the one that does see the change would fail.
    const char* seenBy;
    // False only for data outside the configuration, where even the whole comparison must still
    // report equal.
    bool configurationDiffers = true;
};

// XOR with a constant other than zero changes any byte value, so a case cannot pass or fail
// because the pattern already held the new value.
void Flip(uint8_t& b)
{
    b ^= 0x5A;
}

// The offsets are chosen inside and outside the ranges that the section tests compare. For the
// second generator entry, 76 + 51 is byte 127, inside its range of 77 to 128, while 76 + 60 is
// byte 136, outside it. The server name at CFG_0 byte 188 counts only because MakeSource sets byte
// 183 to 0.
const std::vector<ChangeCase>& ChangeCases()
{
    static const std::vector<ChangeCase> cases = {
        {"CFG_0 byte 0", [](Device& d) { Flip(d.Cfg0[0]); }, "IsCfg0Equal"},
        {"CFG_0 byte 147 (NTP server)", [](Device& d) { Flip(d.Cfg0[147]); }, "IsCfg0Equal"},
        {"CFG_0 byte 437", [](Device& d) { Flip(d.Cfg0[437]); }, "IsCfg0Equal"},
        {"CFG_0 server name at 188", [](Device& d) { Flip(d.Cfg0[188]); }, "IsCfg0Equal"},
        {"CFG_0 byte 345 (never compared)", [](Device& d) { Flip(d.Cfg0[345]); }, nullptr},
        {"CFG_1 byte 76", [](Device& d) { Flip(d.Cfg1[76]); }, "IsCfg1Equal"},
        {"CFG_1 byte 203", [](Device& d) { Flip(d.Cfg1[203]); }, "IsCfg1Equal"},
        {"CFG_1 byte 10 (module table)", [](Device& d) { Flip(d.Cfg1[10]); }, nullptr},
        {"CFG_1 byte 192", [](Device& d) { Flip(d.Cfg1[192]); }, nullptr},
        {"CFG_2", [](Device& d) { Flip(d.Cfg2[200]); }, nullptr},
        {"CFG_3", [](Device& d) { Flip(d.Cfg3[100]); }, nullptr},
        {"AUTH_KEYS byte 12", [](Device& d) { Flip(d.AuthKeys[12]); }, "IsAuthKeysEqual"},
        {"AUTH_KEYS byte 551", [](Device& d) { Flip(d.AuthKeys[551]); }, "IsAuthKeysEqual"},
        {"AUTH_KEYS byte 560 (reserved)", [](Device& d) { Flip(d.AuthKeys[560]); }, nullptr},
        {"TC_READ byte 16", [](Device& d) { Flip(d.TcRead[16]); }, "IsTcReadEqual"},
        {"TC_READ byte 72", [](Device& d) { Flip(d.TcRead[72]); }, "IsTcReadEqual"},
        {"TC_GEN generator A byte 6", [](Device& d) { Flip(d.TcGen[12 + 6]); }, "IsTcGenEqual"},
        {"TC_GEN generator B byte 51", [](Device& d) { Flip(d.TcGen[76 + 51]); }, "IsTcGenEqual"},
        {"TC_GEN generator B byte 60", [](Device& d) { Flip(d.TcGen[76 + 60]); }, nullptr},
        {"MISC_CFG byte 20", [](Device& d) { Flip(d.MiscCfg[20]); }, "IsMiscCfgEqual"},
        {"MISC_CFG byte 146", [](Device& d) { Flip(d.MiscCfg[146]); }, "IsMiscCfgEqual"},
        {"MISC_CFG byte 40", [](Device& d) { Flip(d.MiscCfg[40]); }, nullptr},
        {"12ALPHA message 2", [](Device& d) { Flip(d.Alpha12[125]); }, "Is12alphaEqual"},
        {"12ALPHA byte 378", [](Device& d) { Flip(d.Alpha12[378]); }, "Is12alphaEqual"},
        {"QV_OJN-UPH Master byte 99", [](Device& d) { Flip(d.QvOjnUphMaster[99]); }, "IsQvOjnUphMasterEqual"},
        {"SNMP text at 65", [](Device& d) { Flip(d.Snmp[65]); }, "IsSnmpEqual"},
        {"SNMP byte 38", [](Device& d) { Flip(d.Snmp[38]); }, "IsSnmpEqual"},
        {"REF_PRIORITY byte 18", [](Device& d) { Flip(d.RefPriority[18]); }, "IsRefPriorityEqual"},
        {"REF_PRIORITY byte 10", [](Device& d) { Flip(d.RefPriority[10]); }, nullptr},
        {"IXA configuration byte 3", [](Device& d) { Flip(d.RelayConfig[3]); }, "IsIxaConfigEqual"},
        {"relay features byte 4", [](Device& d) { Flip(d.RelayFeatures[4]); }, "IsRelayScheduleEqual"},
        {"relay 2 event type",
         [](Device& d) {
             // The record is fetched into a local, changed and stored back; editing the local
             // alone would leave the device as it was. Relay 2 holds a kList13 record, so kSingle
             // is a real change.
             IXARelayRecord r;
             // A failure here leaves only this lambda, not the test that called it; the comparison
             // checks that follow still run.
             ASSERT_TRUE(d.GetRelayRecord(2, r));
             r.SetEventType(IXARelayRecord::kSingle);
             d.SetRelayRecord(2, r);
         },
         "IsRelayScheduleEqual"},
        {"a fifth relay", [](Device& d) { d.EnsureRelayRecord(4); }, "IsRelayScheduleEqual"},
        {"PPO_CFG", [](Device& d) { Flip(d.PpoCfg[0]); }, nullptr},
        {"PTP option byte", [](Device& d) { d.PtpOptionByte ^= 1; }, nullptr},
        {"record 0x8016", [](Device& d) { Flip(d.Record8016[3]); }, nullptr},
        {"PTP_2059", [](Device& d) { Flip(d.Ptp2059[3]); }, nullptr},
        {"IGMP_CFG", [](Device& d) { Flip(d.IgmpCfg[3]); }, nullptr},
        {"record 0x8010", [](Device& d) { Flip(d.Record8010[3]); }, nullptr},
        {"AUTH_SERVER", [](Device& d) { Flip(d.AuthServer[3]); }, nullptr},
        {"AUTH_CLIENT", [](Device& d) { Flip(d.AuthClient[3]); }, nullptr},
        {"record 0x8044", [](Device& d) { Flip(d.Record8044[3]); }, nullptr},
        {"record 0x8041", [](Device& d) { Flip(d.Record8041[3]); }, nullptr},
        {"record 0x803E", [](Device& d) { Flip(d.Record803E[3]); }, nullptr},
        {"record 0x8043 short form", [](Device& d) { Flip(d.Record8043Short[3]); }, nullptr},
        {"text table", [](Device& d) { Flip(d.TextTable[3]); }, nullptr},
        {"UBLOX", [](Device& d) { Flip(d.Ublox[3]); }, nullptr},
        {"QV_UPH", [](Device& d) { Flip(d.QvUph[3]); }, nullptr},
        {"boot-loader version", [](Device& d) { d.BootLoaderVersion[2] ^= 1; }, nullptr},
        {"serial number", [](Device& d) { d.SerialNumber ^= 1; }, nullptr},
        {"device name (identity)", [](Device& d) { d.DeviceName = "other"; }, nullptr},
        {"password (identity)", [](Device& d) { d.SetPassword("other"); }, nullptr},
        // Not part of the configuration.
        {"event-schedule header", [](Device& d) { Flip(d.EventScheduleHeader[3]); }, nullptr, false},
        {"legacy relay entry", [](Device& d) { Flip(d.LegacyRelayEntry[3]); }, nullptr, false},
        {"record 0x8043 long form", [](Device& d) { Flip(d.Record8043Long[3]); }, nullptr, false},
        {"status record", [](Device& d) { Flip(d.StatusRecord[300]); }, nullptr, false},
        {"2059 profile edited", [](Device& d) { d.Profile2059Edited = 1; }, nullptr, false},
    };
    return cases;
}

TEST(Tzk1000Compare, EachChangeIsSeenByExactlyItsOwnSectionTest)
{
    testlog::Path();
    const auto live = MakeSource();
    for (const ChangeCase& c : ChangeCases()) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new copy, so changes do not add up from one case to the next.
        auto copy = CopyOf(*live);
        // Without this baseline, a difference that was there before the change would be taken for
        // its effect.
        ASSERT_TRUE(copy->IsConfigurationEqual(*live));
        c.change(*copy);
        for (const SectionTest& t : SectionTests()) {
            // True for all section tests but the one named: for "TC_READ byte 16" only
            // IsTcReadEqual must report a difference and the other eleven must not. The null test
            // has to come first, because a std::string must not be built from a null pointer.
            const bool expectEqual = c.seenBy == nullptr || std::string(c.seenBy) != t.name;
            EXPECT_EQ((copy.get()->*t.test)(*live), expectEqual) << t.name;
            // Both objects have the same firmware here, so the answer must not depend on which of
            // them is asked.
            EXPECT_EQ((live.get()->*t.test)(*copy), expectEqual) << t.name << " (other way round)";
        }
        EXPECT_EQ(copy->IsConfigurationEqual(*live), !c.configurationDiffers);
        EXPECT_EQ(live->IsConfigurationDifferent(*copy), c.configurationDiffers);
    }
}

// The generator entries at 12 and 76 are compared from their byte 1 through their byte
// 52: a change at either edge of that window tells whether the window is where the
// device keeps its fields (byte 64 is the DY-5 baud rate, which a window one byte too
// low never saw, so never applied or verified). Each change also reaches the copy, so
// the whole-configuration comparison sees every one of them.
TEST(Tzk1000Compare, TcGenComparesSectionBytes13To64And77To128)
{
    testlog::Path();
    const auto live = MakeSource();
    // The cases stand in pairs on both sides of each edge. The entry at 12 covers 12 + 1 = 13 to
    // 12 + 52 = 64, and the entry at 76 covers 77 to 128, so 12, 65, 76 and 129 are the nearest
    // bytes that must not count.
    struct {
        size_t byte;
        bool equal;
    } const cases[] = {
        {12, true}, {13, false}, {64, false}, {65, true}, {76, true}, {77, false}, {128, false}, {129, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("TC_GEN byte " + std::to_string(c.byte));
        auto copy = CopyOf(*live);
        Flip(copy->TcGen[c.byte]);
        EXPECT_EQ(copy->IsTcGenEqual(*live), c.equal);
        EXPECT_EQ(live->IsTcGenEqual(*copy), c.equal) << "other way round";
        // Holds for bytes outside the window as well: the section test may call them equal, the
        // whole comparison may not.
        EXPECT_FALSE(copy->IsConfigurationEqual(*live));
        // A second copy, taken from the changed one, shows that the byte is carried along even
        // where the section test ignores it.
        auto again = CopyOf(*copy);
        EXPECT_TRUE(again->IsTcGenEqual(*copy));
        EXPECT_EQ(again->TcGen[c.byte], copy->TcGen[c.byte]);
    }
}

TEST(Tzk1000Compare, NtpServerNamesCountOnlyWithoutTheDhcpServer)
{
    auto live = MakeSource();
    for (const auto& [useDhcp, equal] : std::vector<std::pair<uint8_t, bool>>{{0, false}, {1, true}}) {
        // The flag is set in the source before the copy is made, so both sides agree on it and the
        // only differences are the name and the port.
        live->Cfg0[183] = useDhcp;
        auto copy = CopyOf(*live);
        // Byte 191 lies in the name that starts at 188. Name and port are changed together, and
        // with the flag at 1 neither may count.
        copy->Cfg0[188 + 3] ^= 0x21;  // inside the first server name
        copy->Cfg0[185] ^= 0x01;      // its port
        // The cast makes the failure text show a number; a uint8_t would be printed as a
        // character.
        EXPECT_EQ(copy->IsCfg0Equal(*live), equal) << static_cast<int>(useDhcp);
    }
    // Texts compare up to their zero: bytes after it do not count.
    live->Cfg0[183] = 0;
    // Ends the name that starts at 252 with a zero at byte 256. The change at 262 then lies behind
    // the end and is ignored, while the one at 254 lies before it and counts.
    live->Cfg0[252 + 4] = 0;
    auto copy = CopyOf(*live);
    copy->Cfg0[252 + 10] ^= 0x33;
    EXPECT_TRUE(copy->IsCfg0Equal(*live));
    copy->Cfg0[252 + 2] ^= 0x33;
    EXPECT_FALSE(copy->IsCfg0Equal(*live));
}

// ---- firmware gates: the firmware of the object the member is called on ----

struct GateCase {
    const char* what;
    uint32_t family;
    std::array<uint8_t, 3> firmware;
    std::function<void(Device&)> change;  // applied to the copy
    // Called on the changed copy only; what happens when the two sides have different firmware has
    // a test of its own.
    bool (Device::*test)(const Device&) const;
    // True if the section test must report the change, which is the opposite of the value it
    // returns.
    bool seen;
};

// The marker that makes MISC_CFG bytes 115 to 117 count on firmware 5.5.0 as well. It occupies
// bytes 110 to 113.
const uint8_t kVariant[4] = {0xE1, 0xCD, 0x56, 0x3E};

// Changing the first marker byte is enough to break the match, since the marker begins with a
// value other than 0.
void NoVariant(Device& d)
{
    d.MiscCfg[110] = 0;
}
void WithVariant(Device& d)
{
    std::memcpy(d.MiscCfg.data() + 110, kVariant, 4);
}

TEST(Tzk1000Compare, FirmwareGatesLeaveOutWhatTheFirmwareDoesNotHave)
{
    // Most gates are tested on the last firmware below and the first one at the limit, such as
    // 5.4.17 and 5.4.18 for TC_READ byte 72. Firmware 6.0.0 shows that the parts are compared in
    // order: its middle part 0 is below 22, yet it counts as newer than 5.22.4. Family 128 leaves
    // the gated bytes out even at firmware 9. The cases labelled TC_READ 62 and 68 flip bytes 65
    // and 71.
    const std::vector<GateCase> cases = {
        {"TC_READ 61", 2048, {3, 0, 9}, [](Device& d) { d.TcRead[61] ^= 1; }, &Device::IsTcReadEqual, false},
        {"TC_READ 61", 2048, {3, 1, 0}, [](Device& d) { d.TcRead[61] ^= 1; }, &Device::IsTcReadEqual, true},
        {"TC_READ 62", 2048, {3, 1, 0}, [](Device& d) { d.TcRead[65] ^= 1; }, &Device::IsTcReadEqual, true},
        {"TC_READ 68", 2048, {4, 0, 0}, [](Device& d) { d.TcRead[71] ^= 1; }, &Device::IsTcReadEqual, true},
        {"TC_READ 61", 128, {9, 0, 0}, [](Device& d) { d.TcRead[61] ^= 1; }, &Device::IsTcReadEqual, false},
        {"TC_READ 72", 2048, {5, 4, 17}, [](Device& d) { d.TcRead[72] ^= 1; }, &Device::IsTcReadEqual, false},
        {"TC_READ 72", 2048, {5, 4, 18}, [](Device& d) { d.TcRead[72] ^= 1; }, &Device::IsTcReadEqual, true},
        {"TC_READ 60", 2048, {9, 0, 0}, [](Device& d) { d.TcRead[60] ^= 1; }, &Device::IsTcReadEqual, false},
        {"AUTH_KEYS 300", 2048, {4, 3, 0}, [](Device& d) { d.AuthKeys[300] ^= 1; }, &Device::IsAuthKeysEqual, false},
        {"AUTH_KEYS 281", 2048, {4, 3, 0}, [](Device& d) { d.AuthKeys[281] ^= 1; }, &Device::IsAuthKeysEqual, true},
        {"AUTH_KEYS 300", 2048, {4, 3, 1}, [](Device& d) { d.AuthKeys[300] ^= 1; }, &Device::IsAuthKeysEqual, true},
        {"AUTH_KEYS 551", 2048, {4, 3, 1}, [](Device& d) { d.AuthKeys[551] ^= 1; }, &Device::IsAuthKeysEqual, true},
        {"AUTH_KEYS 300", 128, {9, 9, 9}, [](Device& d) { d.AuthKeys[300] ^= 1; }, &Device::IsAuthKeysEqual, false},
        {"MISC_CFG 117", 2065, {5, 5, 0}, [](Device& d) { NoVariant(d); d.MiscCfg[117] ^= 1; },
         &Device::IsMiscCfgEqual, false},
        {"MISC_CFG 117", 2065, {5, 6, 0}, [](Device& d) { NoVariant(d); d.MiscCfg[117] ^= 1; },
         &Device::IsMiscCfgEqual, true},
        {"MISC_CFG 117 variant", 2065, {5, 5, 0}, [](Device& d) { WithVariant(d); d.MiscCfg[117] ^= 1; },
         &Device::IsMiscCfgEqual, true},
        {"MISC_CFG 116", 2065, {5, 5, 0}, [](Device& d) { NoVariant(d); d.MiscCfg[116] ^= 1; },
         &Device::IsMiscCfgEqual, false},
        {"MISC_CFG 116 variant", 2065, {5, 5, 0}, [](Device& d) { WithVariant(d); d.MiscCfg[116] ^= 1; },
         &Device::IsMiscCfgEqual, true},
        {"MISC_CFG 115 variant", 2065, {5, 5, 0}, [](Device& d) { WithVariant(d); d.MiscCfg[115] ^= 1; },
         &Device::IsMiscCfgEqual, true},
        {"MISC_CFG 146", 2065, {5, 22, 3}, [](Device& d) { d.MiscCfg[146] ^= 1; }, &Device::IsMiscCfgEqual, false},
        {"MISC_CFG 146", 2065, {5, 22, 4}, [](Device& d) { d.MiscCfg[146] ^= 1; }, &Device::IsMiscCfgEqual, true},
        {"MISC_CFG 146", 2065, {6, 0, 0}, [](Device& d) { d.MiscCfg[146] ^= 1; }, &Device::IsMiscCfgEqual, true},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " family " + std::to_string(c.family) + " firmware " +
                     std::to_string(c.firmware[0]) + "." + std::to_string(c.firmware[1]) + "." +
                     std::to_string(c.firmware[2]));
        // Both sides get the same family and firmware, so only the gate decides whether the change
        // is seen.
        auto live = MakeSource(c.family, c.firmware);
        auto copy = CopyOf(*live);
        // Must run before the marker is copied back, because the change may write or clear the
        // marker in the copy; the other way round, the two sides would differ in bytes 110 to 113
        // too.
        c.change(*copy);
        // The variant marker is the same in both; only the gated byte differs.
        std::memcpy(live->MiscCfg.data() + 110, copy->MiscCfg.data() + 110, 4);
        EXPECT_EQ((copy.get()->*c.test)(*live), !c.seen);
    }
}

// On the newer platform, whose firmware numbers start again at 1, the reader's calibration
// and fractional-second offset count as on a first-platform device from firmware 3.1.0 (its
// dialog offers them there): an edit of them alone is a change. The NASA 36 decoding, which
// the dialog never offers there, does not count.
TEST(Tzk1000Compare, TheNewerPlatformComparesTheReadersCalibrationAndOffset)
{
    CTarnholmNetAppliance live(2072);
    // Version 1.8.0 is below 3.1.0, so a gate that looked at the number alone would leave these
    // bytes out.
    live.FirmwareVersion = {1, 8, 0};
    Fill(live.TcRead, 7);
    // Bytes 66 and 72 are the counter-examples: they must stay unseen although their neighbours
    // count.
    const struct {
        size_t byte;
        bool seen;
    } cases[] = {{61, true}, {62, true}, {65, true}, {67, true}, {68, true}, {71, true}, {66, false}, {72, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("TC_READ byte " + std::to_string(c.byte));
        CTarnholmNetAppliance copy(2072);
        ASSERT_TRUE(copy.CopyConfiguration(live));
        // Confirms that the two are equal before the flip, so that a difference afterwards comes
        // from that one byte.
        ASSERT_TRUE(copy.IsTcReadEqual(live));
        Flip(copy.TcRead[c.byte]);
        EXPECT_EQ(copy.IsTcReadEqual(live), !c.seen);
        EXPECT_EQ(live.IsTcReadEqual(copy), !c.seen) << "other way round";
    }
}

TEST(Tzk1000Compare, GateFollowsTheFirmwareOfTheObjectCalledOn)
{
    // 5.6.0 is the first firmware at which byte 117 counts without the marker; the copy is then
    // set to 5.5.0, just below it.
    auto newer = MakeSource(2065, {5, 6, 0});
    // Done before the copy is taken, so neither side carries the marker; with it, byte 117 would
    // count on the older firmware too.
    NoVariant(*newer);
    auto older = CopyOf(*newer);
    older->FirmwareVersion = {5, 5, 0};
    older->MiscCfg[117] ^= 1;
    // The same pair gives opposite answers, so with different firmware the comparison is not
    // symmetric and the caller must choose which object to ask.
    EXPECT_FALSE(newer->IsMiscCfgEqual(*older));
    EXPECT_TRUE(older->IsMiscCfgEqual(*newer));
}

TEST(Tzk1000Compare, InactiveRelayEntriesDoNotCount)
{
    auto live = MakeSource();
    IXARelayRecord r;
    ASSERT_TRUE(live->GetRelayRecord(1, r));  // type 1: 9-byte entries, flags at 3, 12, 21, ...
    // Entry n begins at 2 + 9n and has its flag in its second byte: entry 0 begins at 2 with its
    // flag at 3, entry 1 at 11 with its flag at 12. Both flags are set by hand because the pattern
    // could leave them at any value.
    r.bytes[3] = 1;   // entry 0 active
    r.bytes[12] = 0;  // entry 1 inactive
    live->SetRelayRecord(1, r);
    auto copy = CopyOf(*live);

    IXARelayRecord c = r;
    // Byte 15, the fifth byte of entry 1. Its flag is 0, so the difference must be ignored.
    c.bytes[11 + 4] ^= 0xFF;  // inside inactive entry 1
    copy->SetRelayRecord(1, c);
    EXPECT_TRUE(copy->IsRelayScheduleEqual(*live));
    // Byte 7 belongs to entry 0, which is active. The ignored change at byte 15 is still in place,
    // so this byte alone turns the result.
    c.bytes[2 + 5] ^= 0xFF;   // inside active entry 0
    copy->SetRelayRecord(1, c);
    EXPECT_FALSE(copy->IsRelayScheduleEqual(*live));

    // A device count far above what fits never reads beyond the record.
    live->RelayFeatures[3] = 0xFF;
    live->RelayFeatures[4] = 0xFF;
    // The features are compared as well, so both sides need the same count before the records can
    // be the only thing examined.
    copy->RelayFeatures = live->RelayFeatures;
    // Puts the unchanged record back; otherwise the difference in entry 0 from the step before
    // would still be found.
    copy->SetRelayRecord(1, r);
    EXPECT_TRUE(copy->IsRelayScheduleEqual(*live));
}

// ---- copy ----

TEST(Tzk1000Copy, CopiesTheConfigurationAndNothingElse)
{
    auto live = MakeSource();
    // The parts that must be left out are filled in the source first. If they were still at their
    // initial values, the copy would match a new device whether or not they had been copied.
    Fill(live->StatusRecord, 70);
    Fill(live->GnssStatus, 71);
    Fill(live->Record8043Long, 72);
    Fill(live->RelayStatus, 73);
    Fill(live->Record8035, 74);
    live->RelayEvents.AddEvent(CreateScheduleEvent(kEventRelay));
    live->BrightnessEvents.AddEvent(CreateScheduleEvent(kEventBrightness));
    // These four values differ from the 0 of a new device, so a copied one would show up in the
    // checks below.
    live->ProgrammingActive = 1;
    live->RequestedBlockNumber = 77;
    live->Profile2059Edited = 1;
    live->LastAckCode = 9;

    Device copy(2065);
    ASSERT_TRUE(copy.CopyConfiguration(*live));
    EXPECT_TRUE(copy.IsConfigurationEqual(*live));
    EXPECT_TRUE(copy.IsEqual(*live));
    EXPECT_EQ(copy.GetPassword(), "pw");
    EXPECT_EQ(copy.ShortId, 0x0B0C0D0Eu);
    // Copied although they take no part in the comparison.
    EXPECT_EQ(copy.EventScheduleHeader, live->EventScheduleHeader);
    EXPECT_EQ(copy.LegacyRelayEntry, live->LegacyRelayEntry);
    // The schedules are compared as a whole here; that they are separate storage is checked at the
    // end of the test.
    EXPECT_EQ(copy.RelaySchedulesSnapshot(), live->RelaySchedulesSnapshot());
    // Left out: status records, event lists, download state, the 2059 flag, the
    // acknowledgement.
    const Device fresh(2065);
    // A new device of the same family gives the expected initial contents, so the test needs no
    // knowledge of what those are.
    EXPECT_EQ(copy.StatusRecord, fresh.StatusRecord);
    EXPECT_EQ(copy.GnssStatus, fresh.GnssStatus);
    EXPECT_EQ(copy.Record8043Long, fresh.Record8043Long);
    EXPECT_EQ(copy.RelayStatus, fresh.RelayStatus);
    EXPECT_EQ(copy.Record8035, fresh.Record8035);
    EXPECT_TRUE(copy.RelayEvents.IsEmpty());
    EXPECT_TRUE(copy.BrightnessEvents.IsEmpty());
    EXPECT_EQ(copy.ProgrammingActive.load(), 0);
    EXPECT_EQ(copy.RequestedBlockNumber, 0u);
    EXPECT_EQ(copy.Profile2059Edited, 0);
    EXPECT_EQ(copy.LastAckCode, 0);

    // The relay schedules are a deep copy.
    IXARelayRecord r;
    // The source's relay 0 is changed after the copy was made. If the two shared their records,
    // the copy would show the new byte 20 as well and compare equal to r.
    ASSERT_TRUE(live->GetRelayRecord(0, r));
    r.bytes[20] ^= 0xFF;
    live->SetRelayRecord(0, r);
    IXARelayRecord mine;
    ASSERT_TRUE(copy.GetRelayRecord(0, mine));
    EXPECT_NE(mine, r);
}

TEST(Tzk1000Copy, ASourceWhoseMutexCannotBeHadLeavesTheCopyUnchanged)
{
    testlog::Path();
    auto live = MakeSource();
    Device copy(2065);
    // Two flags for the two directions: held tells the test that the mutex is taken, release tells
    // the holder to let it go.
    std::atomic<bool> held{false}, release{false};
    // The mutex is taken on a second thread, which also unlocks it, so the copy meets a lock owned
    // by someone else.
    std::thread holder([&] {
        live->Mutex.lock();
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        live->Mutex.unlock();
    });
    // Without this wait the copy could reach the mutex before the holder does and succeed.
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Only log text written after this point is searched, so a message from an earlier test cannot
    // satisfy the check.
    const size_t mark = testlog::Mark();
    // The holder lets go only after this call, so the copy has to give up by itself; waiting
    // without a limit would hang the test. It must stay an EXPECT: an ASSERT would return with the
    // thread still joinable, and destroying it then ends the program.
    EXPECT_FALSE(copy.CopyConfiguration(*live));
    release = true;
    // The holder uses live and both flags by reference, so it has to finish before they go out of
    // scope.
    holder.join();
    // CFG_0 stands for the rest here: it still equals that of a new device, so the failed call has
    // not filled it.
    EXPECT_EQ(copy.Cfg0, Device(2065).Cfg0);
    EXPECT_NE(testlog::Since(mark).find("CTzk1000NetAppliance::CopyConfiguration - unexpected failure"),
              std::string::npos);
}

}  // namespace
