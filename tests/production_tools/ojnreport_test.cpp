// The event-clock controller report's rows, conflicts and client counts.
#include "trawlmark/production/ojnreport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace production;

namespace {

OjnDevice Generator(uint32_t family, uint32_t deviceId, uint8_t macLow, uint32_t address, uint16_t port)
{
    OjnDevice d;
    d.familyId = family;
    d.deviceId = deviceId;
    d.mac = {0x00, 0x11, 0x22, 0x33, 0x01, macLow};
    d.name = "gen" + std::to_string(macLow);
    if (family == 2051) {
        d.codeSignalAddress = address;
        d.codeSignalPort = port;
    } else {
        d.secondAddress = address;
        d.secondPort = port;
    }
    return d;
}

std::vector<OjnRow> Rows(const std::vector<OjnDevice>& devices)
{
    std::vector<OjnRow> rows;
    for (const OjnDevice& d : devices)
        if (auto r = OjnRowOf(d))
            rows.push_back(*r);
    return rows;
}

}  // namespace

TEST(OjnFields, ReadFromCfg0LeastSignificantByteFirst)
{
    std::array<uint8_t, 438> cfg0{};
    cfg0[414] = 0x05; cfg0[415] = 0x01; cfg0[416] = 0x00; cfg0[417] = 0xEF;  // 239.0.1.5
    cfg0[418] = 0x39; cfg0[419] = 0x30;                                      // 12345
    cfg0[420] = 0x02; cfg0[421] = 0x01;                                      // 258
    cfg0[426] = 1;
    cfg0[427] = 0x09; cfg0[428] = 0x00; cfg0[429] = 0x00; cfg0[430] = 0xE0;  // 224.0.0.9
    cfg0[431] = 0xD2; cfg0[432] = 0x04;                                      // 1234
    OjnDevice d;
    ReadOjnFields(cfg0, d);
    EXPECT_EQ(d.codeSignalAddress, 0xEF000105u);
    EXPECT_EQ(d.codeSignalPort, 12345);
    EXPECT_EQ(d.assignedGenerator, 258);
    EXPECT_EQ(d.repeater, 1);
    EXPECT_EQ(d.secondAddress, 0xE0000009u);
    EXPECT_EQ(d.secondPort, 1234);
}

TEST(OjnRows, ChosenByFamilyAndDeviceId)
{
    const auto rows = Rows({Generator(2051, 3, 1, 0xEF000105, 7000), Generator(2067, 8, 2, 0xEF000105, 7000),
                            Generator(2067, 1, 3, 0xEF000106, 7001), Generator(2067, 4, 4, 0xEF000107, 7002),
                            Generator(2070, 2, 5, 0xEF000108, 7003), Generator(2070, 3, 6, 0xEF000109, 7004),
                            Generator(2048, 1, 7, 0xEF000109, 7004)});
    ASSERT_EQ(rows.size(), 5u) << "2067 with id 8 and other families have no row";
    EXPECT_EQ(rows[0].port, "7000");
    EXPECT_EQ(rows[0].address, "239.0.1.5");
    EXPECT_EQ(rows[0].type, "");
    EXPECT_EQ(rows[0].id, std::to_string(0x0101));
    EXPECT_EQ(rows[1].port, "7001");
    EXPECT_EQ(rows[1].type, "OJN");
    EXPECT_EQ(rows[2].port, "");
    EXPECT_EQ(rows[2].address, "0.0.0.0");
    EXPECT_EQ(rows[3].port, "7003");
    EXPECT_EQ(rows[4].port, "");
    for (const OjnRow& r : rows) {
        EXPECT_EQ(r.conflict, "NO");
        EXPECT_EQ(r.clients, "0");
    }
}

TEST(OjnRows, RepeaterShowsTheGeneratorItRepeats)
{
    OjnDevice d = Generator(2067, 1, 9, 0xEF000105, 7000);
    d.repeater = 1;
    d.assignedGenerator = 513;
    const auto row = OjnRowOf(d);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->repeater, "YES");
    EXPECT_EQ(row->repId, "513");
    d.repeater = 0;
    EXPECT_EQ(OjnRowOf(d)->repeater, "NO");
    EXPECT_EQ(OjnRowOf(d)->repId, "");
}

TEST(OjnConflicts, SameAddressAndPortConflictDifferentPortDoesNot)
{
    auto rows = Rows({Generator(2051, 1, 1, 0xEF000105, 7000), Generator(2051, 1, 2, 0xEF000105, 7000),
                      Generator(2051, 1, 3, 0xEF000105, 7001)});
    EXPECT_TRUE(MarkConflicts(rows));
    EXPECT_EQ(rows[0].conflict, "YES");
    EXPECT_EQ(rows[1].conflict, "YES");
    EXPECT_EQ(rows[2].conflict, "NO");
    EXPECT_STREQ(OjnResultLine(true), "WARNING: At least one IP-Port is in use by 2 or more OJNs.");
}

TEST(OjnConflicts, PortlessRowsConflictWithEachOther)
{
    auto rows = Rows({Generator(2067, 4, 1, 0xEF000105, 7000), Generator(2067, 5, 2, 0xEF000106, 7001)});
    EXPECT_TRUE(MarkConflicts(rows));
}

TEST(OjnConflicts, ManyMoreThan32RowsAreAllCompared)
{
    std::vector<OjnDevice> devices;
    for (uint8_t i = 0; i < 40; ++i)
        devices.push_back(Generator(2051, 1, i, 0xEF000100u + i, static_cast<uint16_t>(7000 + i)));
    devices.push_back(Generator(2051, 1, 200, 0xEF000100u + 39, 7039));
    auto rows = Rows(devices);
    EXPECT_TRUE(MarkConflicts(rows));
    EXPECT_EQ(rows[39].conflict, "YES");
    EXPECT_EQ(rows[40].conflict, "YES");
    EXPECT_EQ(rows[38].conflict, "NO");
}

TEST(OjnConflicts, NoRowsNoConflict)
{
    std::vector<OjnRow> rows;
    EXPECT_FALSE(MarkConflicts(rows));
    EXPECT_STREQ(OjnResultLine(false), "There are no overlapping IPs-Ports.");
}

namespace {

// A device of the whole report: its row's fields and what its assignment dialog reads.
// MAC ...-01-macLow: its id is 256 + macLow.
OjnListedDevice Listed(uint32_t family, uint32_t deviceId, uint8_t macLow)
{
    OjnListedDevice l;
    l.device = Generator(family, deviceId, macLow, 0xEF000105, 7000);
    l.facts.number = 0x22330100u | macLow;
    l.facts.name = l.device.name;
    l.facts.family = family;
    l.facts.deviceId = deviceId;
    return l;
}

// Stores in the device's assignment area that it follows `id` (code kind or repeater flag).
void Follows(OjnListedDevice& l, uint16_t id, size_t flagAt, uint8_t flag)
{
    l.facts.area[assignments::kFollowedId - assignments::kAreaFirst] = static_cast<uint8_t>(id);
    l.facts.area[assignments::kFollowedId + 1 - assignments::kAreaFirst] = static_cast<uint8_t>(id >> 8);
    l.facts.area[flagAt - assignments::kAreaFirst] = flag;
}

}  // namespace

// Each generator lists the devices that follow it as its assignment dialog has them:
// displays with a code kind, repeaters with their flag, UPH slaves of a UPH master. A
// device of another family, one that follows nobody or an unknown generator is no client.
TEST(OjnClients, EachGeneratorListsWhatFollowsIt)
{
    using assignments::kKind;
    using assignments::kRepeaterEnabled;
    OjnListedDevice a = Listed(2051, 1, 1);  // id 257
    Follows(a, 258, kKind, 1);               // a 2051 follows nobody, whatever it holds
    OjnListedDevice b = Listed(2067, 1, 2);  // id 258, a UPH master repeating a
    b.facts.firmware = {5, 5, 4};
    b.uphMasterRecord[assignments::kMasterMode] = 1;
    Follows(b, 257, kRepeaterEnabled, 1);
    OjnListedDevice d1 = Listed(2048, 1, 3);
    Follows(d1, 257, kKind, 255);
    OjnListedDevice d2 = Listed(2048, 1, 4);
    Follows(d2, 258, kKind, 1);
    OjnListedDevice idle = Listed(2048, 1, 5);
    Follows(idle, 257, kKind, 0);
    OjnListedDevice slave = Listed(2067, 8, 6);
    slave.facts.uph[1] = 1;
    std::memcpy(slave.facts.uph.data() + assignments::kUphMasterNumber, &b.facts.number, 4);
    OjnListedDevice stray = Listed(2048, 1, 7);
    Follows(stray, 999, kKind, 255);

    const OjnReport report = BuildOjnReport({a, b, d1, d2, idle, slave, stray});
    ASSERT_EQ(report.rows.size(), 2u);
    EXPECT_EQ(report.rows[0].clients, "2");
    EXPECT_EQ(report.rows[1].clients, "2");
    const std::vector<std::array<std::string, 3>> expected = {
        {"gen2", "Repeater", "257"}, {"gen3", "Display", "257"}, {"gen4", "Display", "258"}, {"gen6", "UPH Slave", "258"}};
    ASSERT_EQ(report.clients.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(report.clients[i].name, expected[i][0]) << i;
        EXPECT_EQ(report.clients[i].type, expected[i][1]) << i;
        EXPECT_EQ(report.clients[i].genId, expected[i][2]) << i;
    }
}

// A generator is a UPH master, and lists UPH slaves among its clients, by the assignment
// dialog's rule: a QV-OJN generator with the UPH mode (firmware 5.5.4 or later, or the newer
// platform) whose record says so. The same record byte on a generator without the UPH mode
// (one that should never have sent it) makes no master of it, and a slave that names it is
// no client.
TEST(OjnClients, UphSlavesFollowOnlyAGeneratorWithTheUphMode)
{
    struct Case {
        uint32_t family;
        std::array<uint8_t, 3> firmware;
        bool newerPlatform;
        uint8_t mode;
        bool master;
    };
    const Case cases[] = {
        {2067, {5, 5, 4}, false, 1, true},  {2067, {5, 11, 58}, false, 1, true}, {2067, {1, 0, 0}, true, 1, true},
        {2067, {5, 5, 3}, false, 1, false}, {2067, {5, 5, 4}, false, 0, false}, {2070, {5, 11, 58}, false, 1, false},
        {2051, {5, 11, 58}, false, 1, false},
    };
    for (const Case& c : cases) {
        OjnListedDevice gen = Listed(c.family, 1, 2);
        gen.facts.firmware = c.firmware;
        gen.facts.newerPlatform = c.newerPlatform;
        gen.uphMasterRecord[assignments::kMasterMode] = c.mode;
        OjnListedDevice slave = Listed(2067, 8, 6);
        slave.facts.uph[1] = 1;
        std::memcpy(slave.facts.uph.data() + assignments::kUphMasterNumber, &gen.facts.number, 4);
        const OjnReport report = BuildOjnReport({gen, slave});
        SCOPED_TRACE(std::to_string(c.family) + " " + std::to_string(c.firmware[0]) + "." +
                     std::to_string(c.firmware[1]) + "." + std::to_string(c.firmware[2]) +
                     (c.newerPlatform ? " newer platform" : "") + " mode " + std::to_string(c.mode));
        ASSERT_EQ(report.rows.size(), 1u);
        EXPECT_EQ(report.rows[0].clients, c.master ? "1" : "0");
        ASSERT_EQ(report.clients.size(), c.master ? 1u : 0u);
        if (c.master) {
            EXPECT_EQ(report.clients[0].name, "gen6");
            EXPECT_EQ(report.clients[0].type, "UPH Slave");
            EXPECT_EQ(report.clients[0].genId, "258");
        }
    }
}
