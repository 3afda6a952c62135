// Change detection of the master-clock configuration dialog over its whole table: a
// change in one section sets exactly that section's bit, and only once the device has
// sent the section; bytes the device sets itself never count; the 2059 profile and the
// newer platform's blocks are looked at only under their gates; and a live object whose
// mutex stays taken reports nothing rather than reading half-written sections.
#include <chrono>
#include <algorithm>
#include <functional>
#include <span>
#include <vector>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "case_name.h"
#include "corvalink/platform/event.h"
#include "corvalink/tarnholm.h"
#include "log_capture.h"
#include "trawlmark/clockconfig/configchange.h"

namespace {

using namespace clockconfig;
using Tzk = CTzk1000NetAppliance;
using Trh = CTarnholmNetAppliance;

template <size_t N>
void Fill(std::array<uint8_t, N>& a, uint8_t seed)
{
    for (size_t i = 0; i < N; ++i)
        a[i] = static_cast<uint8_t>(seed + i * 7 + 1);
}
template <size_t N>
void Fill(corva::DeviceRecord<N>& a, uint8_t seed)
{
    Fill(a.Write(), seed);
}

// Every section of `d` filled with a pattern that differs from section to section.
void FillSections(Tzk& d)
{
    uint8_t s = 0;
    Fill(d.Cfg0, ++s), Fill(d.Cfg1, ++s), Fill(d.Cfg2, ++s), Fill(d.Cfg3, ++s), Fill(d.TcRead, ++s);
    Fill(d.TcGen, ++s), Fill(d.PpoCfg, ++s), Fill(d.AuthKeys, ++s), Fill(d.AuthServer, ++s);
    Fill(d.AuthClient, ++s), Fill(d.Alpha12, ++s), Fill(d.Snmp, ++s), Fill(d.MiscCfg, ++s), Fill(d.Ublox, ++s);
    Fill(d.QvOjnUphMaster, ++s), Fill(d.RefPriority, ++s), Fill(d.Ptp2059, ++s), Fill(d.IgmpCfg, ++s);
    d.DeviceName = "Tower Clock";
    d.IpAddress = 0xC0000232u;
    if (auto* t = dynamic_cast<Trh*>(&d)) {
        Fill(t->QgateCfg, ++s), Fill(t->NetCfg, ++s), Fill(t->NtpClientCfg, ++s), Fill(t->NtpServerCfg, ++s);
        Fill(t->NtpAuthClient, ++s), Fill(t->NtpAuthServer, ++s), Fill(t->PtpCfg, ++s), Fill(t->User2Cfg, ++s);
        Fill(t->RefPriCfg, ++s);
        for (auto& table : t->PtpUnicast)
            Fill(table, ++s);
    }
}

// A live object and its working copy, equal, on a firmware that opens every gate but the
// 2059 flag.
struct Pair {
    std::unique_ptr<Tzk> live;
    std::unique_ptr<Tzk> working;
    explicit Pair(bool newer, std::array<uint8_t, 3> firmware = {5, 22, 4})
    {
        for (auto* slot : {&live, &working}) {
            *slot = newer ? std::unique_ptr<Tzk>(std::make_unique<Trh>(2072)) : std::make_unique<Tzk>(2056);
            (*slot)->FirmwareVersion = firmware;
            FillSections(**slot);
        }
    }
    void Arrived(uint16_t waiter) { live->ReplyEvents[waiter].Set(); }
    void AllArrived()
    {
        for (const ChangeRow& row : ChangeRows())
            Arrived(row.waiterId);
    }
    ConfigChangeMask Mask() { return IsConfigurationChanged(*working, *live); }
};

Trh& Newer(Tzk& d)
{
    return static_cast<Trh&>(d);
}

struct RowCase {
    std::string name;
    ConfigChangeMask bit;
    uint16_t waiter;
    bool newer;
    std::function<void(Tzk& working)> edit;  // one byte the operator can change
};

std::vector<RowCase> RowCases()
{
    std::vector<RowCase> c = {
        {"CFG_0_dst_rule", CHANGE_CFG_0, 256, false, [](Tzk& w) { w.Cfg0[8] ^= 1; }},
        {"CFG_1_nena_output", CHANGE_CFG_1, 257, false, [](Tzk& w) { w.Cfg1[76] ^= 1; }},
        {"CFG_2", CHANGE_CFG_2, 258, false, [](Tzk& w) { w.Cfg2[388] ^= 1; }},
        {"CFG_3", CHANGE_CFG_3, 259, false, [](Tzk& w) { w.Cfg3[0] ^= 1; }},
        {"NET_CFG_address", CHANGE_NET_CFG, 1, false, [](Tzk& w) { w.IpAddress += 1; }},
        {"NET_CFG_name", CHANGE_NET_CFG, 1, false, [](Tzk& w) { w.DeviceName = "Yard Clock"; }},
        {"NET_CFG_dhcp", CHANGE_NET_CFG, 1, false, [](Tzk& w) { w.DhcpEnabled ^= 1; }},
        {"TC_READ", CHANGE_TC_READ, 12, false, [](Tzk& w) { w.TcRead[13] ^= 1; }},
        {"TC_GEN_second_entry", CHANGE_TC_GEN, 11, false, [](Tzk& w) { w.TcGen[77] ^= 1; }},
        {"PPO_CFG", CHANGE_PPO_CFG, 15, false, [](Tzk& w) { w.PpoCfg[15] ^= 1; }},
        {"12ALPHA", CHANGE_12ALPHA, 17, false, [](Tzk& w) { w.Alpha12[378] ^= 1; }},
        {"SNMP", CHANGE_SNMP, 18, false, [](Tzk& w) { w.Snmp[78] ^= 1; }},
        {"MISC_CFG", CHANGE_MISC_CFG, 21, false, [](Tzk& w) { w.MiscCfg[20] ^= 1; }},
        {"AUTH_KEYS", CHANGE_AUTH_KEYS, 55, false, [](Tzk& w) { w.AuthKeys[12] ^= 1; }},
        {"AUTH_SERVER", CHANGE_AUTH_SERVER, 51, false, [](Tzk& w) { w.AuthServer[0] ^= 1; }},
        {"AUTH_CLIENT", CHANGE_AUTH_CLIENT, 52, false, [](Tzk& w) { w.AuthClient[31] ^= 1; }},
        {"UBLOX", CHANGE_UBLOX, 48, false, [](Tzk& w) { w.Ublox[17] ^= 1; }},
        {"QV_OJN_UPH_Master", CHANGE_QV_OJN_UPH_MASTER, 180, false, [](Tzk& w) { w.QvOjnUphMaster[99] ^= 1; }},
        {"REF_PRIORITY_first", CHANGE_REF_PRIORITY, 123, false, [](Tzk& w) { w.RefPriority[0] ^= 1; }},
        {"REF_PRIORITY_10MHz", CHANGE_REF_PRIORITY, 123, false, [](Tzk& w) { w.RefPriority[18] ^= 1; }},
        {"PTP_2059", CHANGE_PTP_2059, 74, false,
         [](Tzk& w) {
             w.Ptp2059[8] ^= 1;
             w.Profile2059Edited = 1;
         }},
        {"IGMP_CFG", CHANGE_IGMP_CFG, 58, false, [](Tzk& w) { w.IgmpCfg[64] ^= 1; }},
        {"TRHMQGATE_CFG", CHANGE_TRHMQGATE_CFG, 207, true, [](Tzk& w) { Newer(w).QgateCfg[4] ^= 1; }},
        {"TRHMNET_CFG", CHANGE_TRHMNET_CFG, 204, true, [](Tzk& w) { Newer(w).NetCfg[901] ^= 1; }},
        {"TRHMNTPCLIENT_CFG", CHANGE_TRHMNTPCLIENT_CFG, 208, true, [](Tzk& w) { Newer(w).NtpClientCfg[0] ^= 1; }},
        {"TRHMNTPSERVER_CFG", CHANGE_TRHMNTPSERVER_CFG, 209, true, [](Tzk& w) { Newer(w).NtpServerCfg[82] ^= 1; }},
        {"TRHMNTPAUTH_CLIENT", CHANGE_TRHMNTPAUTH_CLIENT, 210, true, [](Tzk& w) { Newer(w).NtpAuthClient[300] ^= 1; }},
        {"TRHMNTPAUTH_SERVER", CHANGE_TRHMNTPAUTH_SERVER, 211, true, [](Tzk& w) { Newer(w).NtpAuthServer[585] ^= 1; }},
        {"TRHMPTP_CFG", CHANGE_TRHMPTP_CFG, 212, true, [](Tzk& w) { Newer(w).PtpCfg[916] ^= 1; }},
        {"TRHMUSER2_CFG", CHANGE_TRHMUSER2_CFG, 206, true, [](Tzk& w) { Newer(w).User2Cfg[264] ^= 1; }},
        {"TRHMREFPRI_CFG", CHANGE_TRHMREFPRI_CFG, 213, true, [](Tzk& w) { Newer(w).RefPriCfg[147] ^= 1; }},
    };
    for (size_t k = 0; k < 8; ++k)
        c.push_back({"TRHMPTPUNI_" + std::to_string(k + 1), CHANGE_TRHMPTPUNI_1 << k, static_cast<uint16_t>(262 + k),
                     true, [k](Tzk& w) { Newer(w).PtpUnicast[k][210] ^= 1; }});
    // A newer-platform device runs the first platform's rows too.
    c.push_back({"CFG_0_on_newer_platform", CHANGE_CFG_0, 256, true, [](Tzk& w) { w.Cfg0[437] ^= 1; }});
    return c;
}

TEST(ChangeTable, HasOneRowPerSectionWithDistinctBitsAndWaiters)
{
    const auto& rows = ChangeRows();
    ASSERT_EQ(rows.size(), 36u);
    ConfigChangeMask all = 0;
    for (const ChangeRow& row : rows) {
        EXPECT_EQ(all & row.bit, 0u) << row.section;
        all |= row.bit;
    }
    EXPECT_EQ(all & 0x20000u, 0u) << "bit 0x20000 belongs to no section";
}

class ChangeRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(ChangeRowTest, EditSetsOnlyItsBitAndOnlyAfterTheSectionArrived)
{
    const RowCase& c = GetParam();
    Pair p(c.newer);
    EXPECT_EQ(p.Mask(), 0u) << "equal objects";
    c.edit(*p.working);
    EXPECT_EQ(p.Mask(), 0u) << "the device has not sent the section yet";
    // Every other section's reply arrived: still nothing.
    for (const ChangeRow& row : ChangeRows())
        if (row.waiterId != c.waiter)
            p.Arrived(row.waiterId);
    EXPECT_EQ(p.Mask(), 0u);
    p.Arrived(c.waiter);
    EXPECT_EQ(p.Mask(), c.bit);
}

// Against what the device held when the window took its records: the device changing the
// whole record under the open window is no edit; the person's edit is, and a write puts
// that edit's byte over the record as the device holds it now, every other byte the
// device's.
class HeldRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(HeldRowTest, TheDevicesChangeIsNoEditAndTheEditGoesOverTheRecordItHoldsNow)
{
    const RowCase& c = GetParam();
    const ChangeRow* row = ChangeRowOf(c.bit);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->bytes, nullptr);
    Pair p(c.newer);
    p.working->Profile2059Edited = 1;
    p.AllArrived();
    HeldRecords held = TakeHeld(*p.live);
    ASSERT_TRUE(held.copy);
    const auto bytesOf = [row](Tzk& d) {
        const std::span<const uint8_t> b = row->bytes(d);
        return std::span<uint8_t>(const_cast<uint8_t*>(b.data()), b.size());
    };
    for (uint8_t& b : bytesOf(*p.live))
        b ^= 0xA5;  // the device changed every byte and sent the record
    EXPECT_EQ(IsConfigurationChanged(*p.working, *p.live, held), 0u) << "the device's change counted as an edit";
    EXPECT_NE(p.Mask(), 0u) << "against the live object it would have";

    const std::vector<uint8_t> before(bytesOf(*p.working).begin(), bytesOf(*p.working).end());
    c.edit(*p.working);
    const std::span<uint8_t> edited = bytesOf(*p.working);
    // The person acted on a field of four bytes that holds the edited byte: three of its
    // bytes stay as they were, and the device changed all four meanwhile.
    size_t changedAt = 0;
    while (changedAt < before.size() && edited[changedAt] == before[changedAt])
        ++changedAt;
    ASSERT_LT(changedAt, before.size());
    const size_t at = std::min(changedAt / 4 * 4, before.size() - 4);
    const std::vector<uikit::ActedField> acts = {{{RecordOf(*row), at, 4}, "a field"}};
    std::vector<uint8_t> expected(bytesOf(*p.live).begin(), bytesOf(*p.live).end());
    std::copy(edited.begin() + static_cast<std::ptrdiff_t>(at), edited.begin() + static_cast<std::ptrdiff_t>(at + 4),
              expected.begin() + static_cast<std::ptrdiff_t>(at));
    EXPECT_EQ(IsConfigurationChanged(*p.working, *p.live, held), c.bit);
    const std::vector<BothChanged> both = BothSidesChanged(c.bit, *p.working, held, *p.live, acts);
    ASSERT_EQ(both.size(), 1u) << "the field both sides changed is asked about";
    EXPECT_EQ(both[0].field.at, at);
    EXPECT_EQ(both[0].field.size, 4u);
    EXPECT_EQ(both[0].yours, std::vector<uint8_t>(edited.begin() + static_cast<std::ptrdiff_t>(at),
                                                  edited.begin() + static_cast<std::ptrdiff_t>(at + 4)));
    RebaseChanges(c.bit, *p.working, held, *p.live, acts);
    EXPECT_EQ(std::vector<uint8_t>(edited.begin(), edited.end()), expected)
        << "the acted field is the person's whole, every other byte the device's";
    const std::span<uint8_t> heldNow = bytesOf(*held.copy);
    EXPECT_TRUE(std::equal(heldNow.begin(), heldNow.end(), bytesOf(*p.live).begin()));
    EXPECT_EQ(IsConfigurationChanged(*p.working, *p.live, held), c.bit) << "the edit is still offered";
}

INSTANTIATE_TEST_SUITE_P(Rows, ChangeRowTest, ::testing::ValuesIn(RowCases()), testcases::CaseName<RowCase>);

// The rows held as bytes (the network fields have a test of their own).
std::vector<RowCase> ByteRowCases()
{
    std::vector<RowCase> out;
    for (const RowCase& c : RowCases())
        if (c.bit != CHANGE_NET_CFG)
            out.push_back(c);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Rows, HeldRowTest, ::testing::ValuesIn(ByteRowCases()), testcases::CaseName<RowCase>);

// A multi-byte field the person edited while the device changed the same field: the
// time-zone bias of CFG_0 (bytes 9-12, little-endian seconds) held at -32400 s
// (70 81 FF FF); the person chose UTC-10:00 (60 73 FF FF); the device meanwhile took
// +32400 s (90 7E 00 00). The write carries one whole value or the other, never
// 60 73 00 00 (+29536 s, a zone nobody chose), and the field is asked about.
struct TornCase {
    std::string name;
    bool acted;  // the act recorded (else the field only declared: a choice the recorder missed)
};

class TornFieldTest : public ::testing::TestWithParam<TornCase> {};

TEST_P(TornFieldTest, AZoneBiasBothSidesChangedIsNeverWrittenHalfAndHalf)
{
    constexpr size_t kBiasAt = 9;
    const std::array<uint8_t, 4> opening{0x70, 0x81, 0xFF, 0xFF}, yours{0x60, 0x73, 0xFF, 0xFF},
        device{0x90, 0x7E, 0x00, 0x00};
    Pair p(false, {4, 8, 0});
    for (auto* d : {p.live.get(), p.working.get()})
        std::copy(opening.begin(), opening.end(), d->Cfg0.begin() + kBiasAt);
    p.AllArrived();
    HeldRecords held = TakeHeld(*p.live);
    ASSERT_TRUE(held.copy);
    std::copy(yours.begin(), yours.end(), p.working->Cfg0.begin() + kBiasAt);
    std::copy(device.begin(), device.end(), p.live->Cfg0.begin() + kBiasAt);
    const std::vector<uikit::ActedField> acts = {{{"CFG_0", kBiasAt, 4}, "Time Zone", GetParam().acted}};
    const std::vector<BothChanged> both = BothSidesChanged(CHANGE_CFG_0, *p.working, held, *p.live, acts);
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].field.record, "CFG_0");
    EXPECT_EQ(both[0].field.at, kBiasAt);
    EXPECT_EQ(both[0].field.size, 4u);
    EXPECT_EQ(both[0].yours, std::vector<uint8_t>(yours.begin(), yours.end()));
    EXPECT_EQ(both[0].device, std::vector<uint8_t>(device.begin(), device.end()));
    EXPECT_EQ(both[0].where, "Time Zone");
    // Kept (Yes): the person's whole value.
    RebaseChanges(CHANGE_CFG_0, *p.working, held, *p.live, acts);
    EXPECT_EQ(std::vector<uint8_t>(p.working->Cfg0.begin() + kBiasAt, p.working->Cfg0.begin() + kBiasAt + 4),
              std::vector<uint8_t>(yours.begin(), yours.end()));
    // The device's value taken (No): the device's whole value.
    TakeDevicesValue(both[0], *p.working, *p.live);
    EXPECT_EQ(std::vector<uint8_t>(p.working->Cfg0.begin() + kBiasAt, p.working->Cfg0.begin() + kBiasAt + 4),
              std::vector<uint8_t>(device.begin(), device.end()));
}

INSTANTIATE_TEST_SUITE_P(Acts, TornFieldTest,
                         ::testing::Values(TornCase{"Acted", true}, TornCase{"DeclaredOnly", false}),
                         testcases::CaseName<TornCase>);

// An act back to the value the device held at opening, while the device changed the
// field meanwhile: the act is carried (and asked about), not lost as "no difference".
TEST(HeldRecordsTest, AnActBackToTheOpeningValueIsCarriedOverTheDevicesChange)
{
    constexpr size_t kBiasAt = 9;
    Pair p(false, {4, 8, 0});
    p.AllArrived();
    HeldRecords held = TakeHeld(*p.live);
    const std::vector<uint8_t> opening(p.working->Cfg0.begin() + kBiasAt, p.working->Cfg0.begin() + kBiasAt + 4);
    p.live->Cfg0[kBiasAt + 2] ^= 0x42;
    const std::vector<uikit::ActedField> acts = {{{"CFG_0", kBiasAt, 4}, "Time Zone"}};
    EXPECT_EQ(BothSidesChanged(CHANGE_CFG_0, *p.working, held, *p.live, acts).size(), 1u);
    RebaseChanges(CHANGE_CFG_0, *p.working, held, *p.live, acts);
    EXPECT_EQ(std::vector<uint8_t>(p.working->Cfg0.begin() + kBiasAt, p.working->Cfg0.begin() + kBiasAt + 4), opening);
    EXPECT_EQ(p.working->Cfg0[100], p.live->Cfg0[100]);
}

// The DY-5 serial output's baud code (TC_GEN byte 64): the clock held 01 (4800) as the
// window opened. The person set 01 again (after another choice), or 02 after the device had
// taken 02 and sent it; either way the copy compares equal to what the device is held to
// hold. The device then took 03, unheard. The act still counts as a change (Apply comes on),
// is asked about with both values, and goes whole over the device's 03.
struct ActBackCase {
    std::string name;
    uint8_t between;  // what the device took and sent before the act (the opening 01: nothing)
    uint8_t acted;    // the person's value
};

class ActBackTest : public ::testing::TestWithParam<ActBackCase> {};

TEST_P(ActBackTest, AnActEqualToAValueTheDeviceHeldIsStillTheChange)
{
    constexpr size_t kBaudAt = 64;
    const ActBackCase& c = GetParam();
    Pair p(false);
    p.live->TcGen.Write()[kBaudAt] = 0x01;
    p.working->TcGen.Write()[kBaudAt] = 0x01;
    p.AllArrived();
    HeldRecords held = TakeHeld(*p.live);
    ASSERT_TRUE(held.copy);
    p.live->TcGen.Write()[kBaudAt] = c.between;
    EXPECT_EQ(IsConfigurationChanged(*p.working, *p.live, held), 0u) << "the device's change counted as an edit";
    p.working->TcGen.Write()[kBaudAt] = c.acted;
    const std::vector<uikit::ActedField> acts = {{{"TC_GEN", kBaudAt, 1}, "DY5 Serial Output Configuration"}};
    EXPECT_EQ(IsConfigurationChanged(*p.working, *p.live, held, nullptr, acts), CHANGE_TC_GEN);
    EXPECT_EQ(IsConfigurationChanged(*p.working, *p.live, held, nullptr, {}), 0u)
        << "without the act there is nothing to tell it from the device's value";
    p.live->TcGen.Write()[kBaudAt] = 0x03;
    EXPECT_EQ(IsConfigurationChanged(*p.working, *p.live, held, nullptr, acts), CHANGE_TC_GEN);
    const std::vector<BothChanged> both = BothSidesChanged(CHANGE_TC_GEN, *p.working, held, *p.live, acts);
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].field.at, kBaudAt);
    EXPECT_EQ(both[0].field.size, 1u);
    EXPECT_EQ(both[0].yours, std::vector<uint8_t>{c.acted});
    EXPECT_EQ(both[0].device, std::vector<uint8_t>{0x03});
    const std::vector<uint8_t> others(p.live->TcGen.begin(), p.live->TcGen.end());
    RebaseChanges(CHANGE_TC_GEN, *p.working, held, *p.live, acts);
    std::vector<uint8_t> expected = others;
    expected[kBaudAt] = c.acted;
    EXPECT_EQ(std::vector<uint8_t>(p.working->TcGen.begin(), p.working->TcGen.end()), expected);
}

INSTANTIATE_TEST_SUITE_P(Acts, ActBackTest,
                         ::testing::Values(ActBackCase{"BackToTheOpeningValue", 0x01, 0x01},
                                           ActBackCase{"ToTheValueTheDeviceTookInBetween", 0x02, 0x02}),
                         testcases::CaseName<ActBackCase>);

// The network fields: the device took another address under the window, the person gave a
// name; the write carries the name over the device's new address.
TEST(HeldRecordsTest, TheNetworkFieldsOfTheEditGoOverThoseTheDeviceHoldsNow)
{
    Pair p(false);
    p.AllArrived();
    HeldRecords held = TakeHeld(*p.live);
    p.live->IpAddress += 7;
    EXPECT_EQ(IsConfigurationChanged(*p.working, *p.live, held), 0u);
    p.working->DeviceName = "Yard Clock";
    EXPECT_EQ(IsConfigurationChanged(*p.working, *p.live, held), CHANGE_NET_CFG);
    RebaseChanges(CHANGE_NET_CFG, *p.working, held, *p.live, {{{"NET", 0, kNetNameSize}, "Device Name"}});
    EXPECT_EQ(p.working->DeviceName, "Yard Clock");
    EXPECT_EQ(p.working->IpAddress, p.live->IpAddress);
    EXPECT_EQ(held.copy->IpAddress, p.live->IpAddress);
}

// A section the device sends for the first time while the window is open: the working
// copy, which held nothing of it, takes it (no change); one a window read and the person
// edited keeps the edit, counted against what the device sent.
TEST(HeldRecordsTest, ASectionSentLaterIsTakenWhereNobodyChangedItsCopy)
{
    Pair p(false);
    for (const ChangeRow& row : ChangeRows())
        if (row.bit != CHANGE_MISC_CFG && row.bit != CHANGE_SNMP)
            p.Arrived(row.waiterId);
    HeldRecords held = TakeHeld(*p.live);
    EXPECT_EQ(held.rows & (CHANGE_MISC_CFG | CHANGE_SNMP), 0u);
    Fill(p.live->MiscCfg, 0x40);
    Fill(p.live->Snmp, 0x50);
    p.working->Snmp = p.live->Snmp;  // read by the window that shows it
    p.working->Snmp[78] ^= 1;        // and edited there
    p.Arrived(21);
    p.Arrived(18);
    EXPECT_EQ(IsConfigurationChanged(*p.working, *p.live, held), CHANGE_SNMP);
    EXPECT_EQ(p.working->MiscCfg, p.live->MiscCfg) << "the section that came later was not taken";
    EXPECT_EQ(held.rows & (CHANGE_MISC_CFG | CHANGE_SNMP), CHANGE_MISC_CFG | CHANGE_SNMP);
}

struct UncomparedCase {
    std::string name;
    size_t at;                        // a CFG_0 byte the comparison does not look at
    uikit::RecordBytes field;         // the field that holds it, as its window declares it
};

class UncomparedByteTest : public ::testing::TestWithParam<UncomparedCase> {};

// The device changes a byte the comparison does not look at and sends its record: the
// window's copy still compares equal, so the device's record is held from then on. At the
// write over an edit elsewhere in the record, the byte is the device's new one, not the
// value the window held at opening; where the person edited that byte too, it is asked about.
TEST_P(UncomparedByteTest, TheDevicesChangeThereIsKeptAndABothSidesChangeAsked)
{
    const UncomparedCase& c = GetParam();
    constexpr size_t kEditAt = 316;  // a compared byte of CFG_0
    for (bool personToo : {false, true}) {
        SCOPED_TRACE(personToo ? "the person edited the byte too" : "the person edited another field");
        Pair p(false);
        p.AllArrived();
        for (Tzk* d : {p.live.get(), p.working.get()}) {
            d->Cfg0[183] = 0;   // the client's own servers count
            d->Cfg0[260] = 0;   // the second server's name ends before byte 303
        }
        HeldRecords held = TakeHeld(*p.live);
        const uint8_t opening = p.working->Cfg0[c.at];
        std::vector<uikit::ActedField> acts = {{{"CFG_0", kEditAt, 1}, "Telnet"}, {c.field, "Server", false}};
        if (personToo) {
            p.working->Cfg0[c.at] = static_cast<uint8_t>(opening ^ 0x0F);
            acts.back().acted = true;
        }
        p.live->Cfg0[c.at] = static_cast<uint8_t>(opening ^ 0xF0);
        EXPECT_EQ(IsConfigurationChanged(*p.working, *p.live, held), 0u);
        p.working->Cfg0[kEditAt] ^= 1;
        const uint8_t edit = p.working->Cfg0[kEditAt];
        EXPECT_EQ(IsConfigurationChanged(*p.working, *p.live, held), CHANGE_CFG_0);
        const std::vector<BothChanged> both = BothSidesChanged(CHANGE_CFG_0, *p.working, held, *p.live, acts);
        RebaseChanges(CHANGE_CFG_0, *p.working, held, *p.live, acts);
        EXPECT_EQ(p.working->Cfg0[kEditAt], edit);
        if (personToo) {
            ASSERT_EQ(both.size(), 1u) << "a byte both sides changed was not asked about";
            EXPECT_EQ(both[0].field.at, c.field.at);
            EXPECT_EQ(p.working->Cfg0[c.at], opening ^ 0x0F) << "the person's edit, until answered, is kept";
        } else {
            EXPECT_TRUE(both.empty());
            EXPECT_EQ(p.working->Cfg0[c.at], opening ^ 0xF0) << "the device's change written back with the opening value";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bytes, UncomparedByteTest,
                         ::testing::Values(UncomparedCase{"ServerNameAfterItsEnd", 303, {"CFG_0", 252, 64}},
                                           UncomparedCase{"NeverCompared", 341, {"CFG_0", 341, 1}}),
                         testcases::CaseName<UncomparedCase>);

struct IgnoredCase {
    std::string name;
    std::function<void(Tzk& working)> edit;
};

class IgnoredBytesTest : public ::testing::TestWithParam<IgnoredCase> {};

// Bytes the device sets by itself (lock states, detected sources, serial number, module
// table, ...) differ between the copy and the live object all the time: never an edit.
TEST_P(IgnoredBytesTest, NeverCountsAsAChange)
{
    Pair p(false);
    p.AllArrived();
    GetParam().edit(*p.working);
    EXPECT_EQ(p.Mask(), 0u);
}

std::vector<IgnoredCase> IgnoredCases()
{
    std::vector<IgnoredCase> c;
    for (size_t b = 7; b <= 22; ++b)
        if (b != 18)
            c.push_back({"REF_PRIORITY_byte_" + std::to_string(b), [b](Tzk& w) { w.RefPriority[b] ^= 0x5A; }});
    for (size_t b : {0u, 1u, 16u, 51u})
        c.push_back({"PPO_CFG_byte_" + std::to_string(b), [b](Tzk& w) { w.PpoCfg[b] ^= 0x5A; }});
    for (size_t b : {0u, 11u, 18u, 144u})
        c.push_back({"UBLOX_byte_" + std::to_string(b), [b](Tzk& w) { w.Ublox[b] ^= 0x5A; }});
    for (size_t b : {341u, 351u})
        c.push_back({"CFG_0_byte_" + std::to_string(b), [b](Tzk& w) { w.Cfg0[b] ^= 0x5A; }});
    for (size_t b : {0u, 40u, 192u})
        c.push_back({"CFG_1_byte_" + std::to_string(b), [b](Tzk& w) { w.Cfg1[b] ^= 0x5A; }});
    for (size_t b : {9u, 22u})
        c.push_back({"PTP_2059_byte_" + std::to_string(b), [b](Tzk& w) {
                         w.Profile2059Edited = 1;
                         w.Ptp2059[b] ^= 0x5A;
                     }});
    return c;
}

INSTANTIATE_TEST_SUITE_P(Bytes, IgnoredBytesTest, ::testing::ValuesIn(IgnoredCases()),
                         testcases::CaseName<IgnoredCase>);

struct GateCase {
    std::string name;
    bool newer;
    std::array<uint8_t, 3> firmware;
    uint8_t edited;
    bool counts;
    // The person acted on the frame-rate numerator (PTP_2059 bytes 0-3), recorded as an act.
    bool acted = false;
};

class Profile2059GateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(Profile2059GateTest, CountsOnlyWhenEditedOnAFirmwareThatKeepsIt)
{
    const GateCase& c = GetParam();
    Pair p(c.newer, c.firmware);
    p.AllArrived();
    HeldRecords held = TakeHeld(*p.live);
    ASSERT_TRUE(held.copy);
    p.working->Ptp2059[0] ^= 1;
    p.working->Profile2059Edited = c.edited;
    const ConfigChangeMask expected = c.counts ? ConfigChangeMask{CHANGE_PTP_2059} : ConfigChangeMask{0};
    if (!c.acted) {
        EXPECT_EQ(p.Mask(), expected);
    }
    std::vector<uikit::ActedField> acts;
    if (c.acted)
        acts.push_back({{"PTP_2059", 0, 4}, "PTP Profiles: Default Video Frame Rate"});
    EXPECT_EQ(IsConfigurationChanged(*p.working, *p.live, held, nullptr, acts), expected);
}

INSTANTIATE_TEST_SUITE_P(Gates, Profile2059GateTest,
                         ::testing::Values(GateCase{"fw_5_22_3_edited", false, {5, 22, 3}, 1, false},
                                           GateCase{"fw_5_22_4_not_edited", false, {5, 22, 4}, 0, false},
                                           GateCase{"fw_5_22_4_edited", false, {5, 22, 4}, 1, true},
                                           GateCase{"fw_6_0_0_edited", false, {6, 0, 0}, 1, true},
                                           GateCase{"newer_platform_fw_1_0_0_edited", true, {1, 0, 0}, 1, true},
                                           GateCase{"newer_platform_not_edited", true, {1, 0, 0}, 0, false},
                                           // The values typed and the profiles window closed
                                           // before its first read of them set the flag: the
                                           // recorded act opens the gate.
                                           GateCase{"fw_5_22_4_acted_before_the_flag", false, {5, 22, 4}, 0, true, true},
                                           GateCase{"fw_5_22_3_acted", false, {5, 22, 3}, 0, false, true}),
                         testcases::CaseName<GateCase>);

// A first-platform working copy never looks at the newer platform's blocks, even when the
// live object is a newer-platform one whose blocks all arrived and differ.
TEST(NewerPlatformRows, NeverComparedForAFirstPlatformCopy)
{
    auto live = std::make_unique<Trh>(2072);
    auto working = std::make_unique<Tzk>(2056);
    FillSections(*live);
    FillSections(*working);
    working->Cfg0 = live->Cfg0;
    working->Cfg1 = live->Cfg1;
    working->Cfg2 = live->Cfg2;
    working->Cfg3 = live->Cfg3;
    working->TcRead = live->TcRead;
    working->TcGen = live->TcGen;
    working->PpoCfg = live->PpoCfg;
    working->AuthKeys = live->AuthKeys;
    working->AuthServer = live->AuthServer;
    working->AuthClient = live->AuthClient;
    working->Alpha12 = live->Alpha12;
    working->Snmp = live->Snmp;
    working->MiscCfg = live->MiscCfg;
    working->Ublox = live->Ublox;
    working->QvOjnUphMaster = live->QvOjnUphMaster;
    working->RefPriority = live->RefPriority;
    working->IgmpCfg = live->IgmpCfg;
    for (const ChangeRow& row : ChangeRows())
        live->ReplyEvents[row.waiterId].Set();
    for (auto& table : live->PtpUnicast)
        table[0] ^= 0xFF;
    EXPECT_EQ(IsConfigurationChanged(*working, *live), 0u);
}

// The reply thread holds the live object's mutex beyond the wait: nothing is read, no
// change is reported, and the failure is logged.
TEST(LiveMutex, NotHadInTimeReportsNoChangeAndLogs)
{
    testlog::Path();
    Pair p(false);
    p.AllArrived();
    p.working->Cfg0[8] ^= 1;
    ASSERT_EQ(p.Mask(), CHANGE_CFG_0);
    corva::Event taken, release;
    std::thread holder([&] {
        std::lock_guard lock(p.live->Mutex);
        taken.Set();
        release.Wait(corva::kInfinite);
    });
    taken.Wait(corva::kInfinite);
    const size_t mark = testlog::Mark();
    EXPECT_EQ(p.Mask(), 0u);
    release.Set();
    holder.join();
    EXPECT_NE(testlog::Since(mark).find("fnIsConfigurationChanged - error obtaining device object mutex"),
              std::string::npos)
        << testlog::Since(mark);
    EXPECT_EQ(p.Mask(), CHANGE_CFG_0) << "the next round sees the change";
}

}  // namespace

namespace {

// The dialog's own wait (one that keeps the window painting) is asked for the mutex, with
// the 3000 ms limit, and its answer decides.
TEST(LiveMutex, CallersWaitDecidesWhetherTheSectionsAreRead)
{
    testlog::Path();
    Pair p(false);
    p.AllArrived();
    p.working->Cfg0[8] ^= 1;
    std::chrono::milliseconds asked{0};
    int tries = 0;
    const MutexWait taking = [&](std::chrono::milliseconds timeout, const std::function<bool()>& tryTake) {
        asked = timeout;
        ++tries;
        return tryTake();
    };
    EXPECT_EQ(IsConfigurationChanged(*p.working, *p.live, taking), CHANGE_CFG_0);
    EXPECT_EQ(asked, std::chrono::milliseconds(3000));
    EXPECT_EQ(tries, 1);
    EXPECT_TRUE(p.live->Mutex.try_lock()) << "released afterwards";
    p.live->Mutex.unlock();

    const MutexWait timingOut = [](std::chrono::milliseconds, const std::function<bool()>&) { return false; };
    const size_t mark = testlog::Mark();
    EXPECT_EQ(IsConfigurationChanged(*p.working, *p.live, timingOut), 0u);
    EXPECT_NE(testlog::Since(mark).find("fnIsConfigurationChanged - error obtaining device object mutex"),
              std::string::npos);
}

}  // namespace
