// The request builders: for each, the header code, the kind (magic pair, scrambling,
// encryption), the route and every payload byte, checked against layouts written out
// here by hand; and the cases where nothing may go out.
#include <cstdarg>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "builders_support.h"
#include "log_capture.h"

namespace {

using namespace builders_test;

// The three addresses differ because Only() compares the MAC in each header with that of the
// device asked, so a request naming another device fails.
const corva::MacAddress kFirstMac = {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
const corva::MacAddress kNewerMac = {0x02, 0x51, 0xC6, 0x33, 0x64, 0x0B};
const corva::MacAddress kNtpMac = {0x00, 0x0A, 0x0B, 0x01, 0x02, 0x03};
// This goes both to CV_SetDeviceKey and to the test's own DeriveKey; an encrypted copy opens to
// the expected payload only when the two arrive at the same key.
const char kNewerPassword[] = "newer platform secret";
// Six characters: shorter than the 11 a password field holds, so it is zero-padded there, yet
// longer than the four bytes the first platform's drop-frame request carries ("s3cr").
const std::string kPassword = "s3cret";

// The guard word every test here runs with: its bytes differ, so the byte order shows.
const Bytes kGuardField = {0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 0, 0, 0, 0};

// Lets a row of the request table name its device as plain data; Device() turns the name into the
// fixture's object.
enum class Target { First, Newer, Ntp };

// Sets up one device of each sort on the second of two interfaces, with every configuration area
// filled differently. Tests call a builder and then pass the device to Only(), which takes the
// recorded copy apart and empties the record for the next request.
class Builders : public GuardedSends {
protected:
    void SetUp() override
    {
        GuardedSends::SetUp();
        // An ASSERT in the base SetUp() leaves only that function, so the failure has to be asked
        // for here before devices are built without the guard word loaded.
        if (HasFatalFailure())
            return;
        // The devices live on ethB, so a builder that simply took the first interface would show
        // up as a copy on ethA.
        ethA_ = Network("ethA", "192.0.2.1", "255.255.255.0");
        ethB_ = Network("ethB", "198.51.100.1", "255.255.255.0");

        first_ = std::make_unique<CTzk1000NetAppliance>(2048);
        Place(*first_, kFirstMac, "198.51.100.20");
        // The lowest version in ExtendedKeyRequestFollowsFamilyAndFirmware that gets request 55;
        // with 4.3.0 the "NTP keys, extended" row would see request 50 instead.
        first_->FirmwareVersion = {4, 3, 1};
        // Each area has its own seed, so sending the wrong one shows in the bytes: Cfg0 starts
        // 0x11, 0x18 and Cfg1 starts 0x21, 0x28. Pattern() also adds i >> 8, so the filling does
        // not simply repeat after 256 bytes and a shift of that size shows too.
        Fill(first_->Cfg0, 0x10);
        Fill(first_->Cfg1, 0x20);
        Fill(first_->Cfg2, 0x30);
        Fill(first_->Cfg3, 0x40);
        Fill(first_->AuthKeys, 0x50);
        Fill(first_->TextTable, 0x60);

        newer_ = std::make_unique<CTarnholmNetAppliance>(2072);
        Place(*newer_, kNewerMac, "198.51.100.21");
        // Place() has already set the MAC address, which goes into the key together with the
        // password. A failure here is fatal, and the test body then does not run.
        ASSERT_EQ(CV_SetDeviceKey(newer_.get(), kNewerPassword), CV_SEND_OK);
        // Derived with OpenSSL directly rather than read back from the device, so that a mistake
        // in the library's derivation cannot cancel itself out.
        newerKey_ = DeriveKey(kNewerMac, kNewerPassword);
        Fill(newer_->Cfg0, 0x11);
        Fill(newer_->Cfg1, 0x21);
        Fill(newer_->Cfg2, 0x31);
        Fill(newer_->Cfg3, 0x41);
        Fill(newer_->AuthKeys, 0x51);
        Fill(newer_->TextTable, 0x61);
        Fill(newer_->QgateCfg, 0x71);
        Fill(newer_->NetCfg, 0x81);
        // Table k is seeded with 0x90 + k, so sending a neighbouring table gives different bytes;
        // the third one, PtpUnicast[2], starts with 0x93.
        for (size_t k = 0; k < newer_->PtpUnicast.size(); ++k)
            Fill(newer_->PtpUnicast[k], static_cast<uint8_t>(0x90 + k));

        ntp_ = std::make_unique<CNtpDigClock>(1);
        Place(*ntp_, kNtpMac, "198.51.100.22");
    }

    // Gives the device its MAC, address and same-subnet transport on ethB. Without these a request
    // would be refused for want of a route before the point under test is reached.
    void Place(CNetAppliance& d, const corva::MacAddress& mac, const char* address)
    {
        PlaceDevice(d, mac, address, ethB_);
    }

    // The pointer stays owned by the fixture. The switch covers all three enumerators, so the null
    // after it is reached only by a value outside the enum.
    CNetAppliance* Device(Target t)
    {
        switch (t) {
        case Target::First: return first_.get();
        case Target::Newer: return newer_.get();
        case Target::Ntp: return ntp_.get();
        }
        return nullptr;
    }

    // The one copy the last request gave: unicast on the device's interface to its address.
    Opened Only(const CNetAppliance& d)
    {
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return
        // void. With no copy at all an empty Opened goes back, and the caller's own checks then
        // fail too.
        EXPECT_EQ(sent_.size(), 1u);
        if (sent_.empty())
            return {};
        const Sent& s = sent_.front();
        EXPECT_EQ(s.intf, "ethB");
        EXPECT_EQ(s.path, CV_PATH_UNICAST);
        EXPECT_EQ(s.destination, d.IpAddress);
        // The port follows the kind of the copy and not the device: the NTP keys of the newer
        // device travel as a standard request and so go to 6163.
        EXPECT_EQ(s.port, s.tarnholm ? 6310 : 6163);
        // Only the newer device has a key here. For other devices the key is empty, which makes
        // Open() fail the test if the copy turns out to be encrypted.
        Opened o = Open(s, &d == newer_.get() ? newerKey_ : Bytes{});
        EXPECT_EQ(o.mac, d.MacAddress);
        // Cleared last, since `s` refers into the list; the Opened holds its own copies of the
        // bytes. Clearing also lets a test call Only() again straight after its next request.
        sent_.clear();
        return o;
    }

    CNetInterface* ethA_ = nullptr;
    CNetInterface* ethB_ = nullptr;
    std::unique_ptr<CTzk1000NetAppliance> first_;
    std::unique_ptr<CTarnholmNetAppliance> newer_;
    std::unique_ptr<CNtpDigClock> ntp_;
    Bytes newerKey_;
};

// The bytes from `from` up to but not including `to`; the caller must keep from <= to <= b.size().
// For example, 12 to 552 gives 540 bytes.
Bytes Slice(const Bytes& b, size_t from, size_t to)
{
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}
// Copies a fixed-size array into the vector type used for payloads, so that it can be joined by
// Cat() and compared with what was sent.
template <class Array>
Bytes AsBytes(const Array& a)
{
    return Bytes(a.begin(), a.end());
}

// Expected payloads are put together by hand from password, fields and zeros, then a table pairs
// each with the call that should produce it. One loop sends every row and compares command, kind,
// header ids and payload.
TEST_F(Builders, EveryBuilderLaysOutItsRequest)
{
    const char* pw = kPassword.c_str();
    const Bytes pwField = PasswordField(kPassword);

    // Network record of the first-platform device.
    first_->DeviceName = "Clock A";
    first_->Netmask = 0xFFFFFF00u;
    first_->Gateway = 0xC6336401u;
    first_->PrimaryDns = 0x08080808u;
    first_->SecondaryDns = 0x01010203u;
    first_->DhcpEnabled = 1;
    std::array<uint8_t, CV_NETWORK_RECORD_LENGTH> netRecord{};
    // BuildNetworkRecord is given no password, yet the expected payload starts with one, so
    // CV_SendNetworkConfig has to put it into the first 12 bytes.
    ASSERT_TRUE(first_->BuildNetworkRecord(netRecord));
    Bytes name = Zeros(32);
    std::memcpy(name.data(), "Clock A", 7);
    const Bytes netExpected = Cat({pwField, name, Zeros(64), {0xC6, 0x33, 0x64, 0x14}, {0xFF, 0xFF, 0xFF, 0x00},
                                   {0xC6, 0x33, 0x64, 0x01}, {0x08, 0x08, 0x08, 0x08}, {0x01, 0x01, 0x02, 0x03},
                                   {0x01}});

    // NTP clock sequence 1: telnet flag, port (16-bit), listening time-out (32-bit), held
    // in host order.
    ntp_->Sequence1[0] = 1;
    // The sequence follows 12 password bytes and the sequence number, so its offset n is payload
    // offset 13 + n. Offset 1 lands at 14 and offset 15 at 28. Both values are stored low byte
    // first but sent high byte first: 0x1770 goes out as 17 70.
    corva::setLe16(ntp_->Sequence1, 1, 0x1770);
    corva::setLe32(ntp_->Sequence1, 15, 0x0001012C);
    Bytes ntpExpected = Cat({pwField, {1}, Zeros(CV_CONFIGURATION_LENGTH - 13)});
    ntpExpected[13] = 1;
    ntpExpected[14] = 0x17;
    ntpExpected[15] = 0x70;
    ntpExpected[28] = 0x00;
    ntpExpected[29] = 0x01;
    ntpExpected[30] = 0x01;
    ntpExpected[31] = 0x2C;

    // The last seconds of a leap day, so month, day, hour, minute and second all differ and a
    // swapped pair shows.
    CV_TimeRecord time;
    time.year = 2024;
    time.month = 2;
    time.dayOfWeek = 4;  // not sent
    time.day = 29;
    time.hour = 23;
    time.minute = 59;
    time.second = 58;
    time.milliseconds = 999;
    // Year and milliseconds take two bytes each, high byte first: 2024 is 07 E8 and 999 is 03 E7.
    // The other five fields take one byte each, which makes nine in all.
    const Bytes timeFields = {0x07, 0xE8, 0x02, 0x1D, 0x17, 0x3B, 0x3A, 0x03, 0xE7};

    const std::array<uint8_t, 8> face = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::array<uint8_t, 5> kinetis = {0x11, 0x22, 0x33, 0x44, 0x85};
    const std::array<uint8_t, 11> digits = {9, 8, 7, 6, 5, 4, 3, 2, 0x12, 0x34, 0x56};

    std::array<uint8_t, 100> assign{};
    Fill(assign, 0xA0);
    std::array<uint8_t, 70> entry{};
    Fill(entry, 0xB0);
    // Copied in as the host stores them, while the wire carries them high byte first. On a
    // little-endian machine the master lies in the entry as 0D 0C 0B 0A and must leave as 0A 0B 0C
    // 0D.
    const uint32_t master = 0x0A0B0C0D, network = 0x01020304;
    std::memcpy(entry.data() + 2, &master, 4);
    std::memcpy(entry.data() + 54, &network, 4);
    // Taken after both numbers are in place; only their eight bytes are then rewritten, so the
    // other 62 must travel exactly as filled.
    Bytes entryWire = AsBytes(entry);
    entryWire[2] = 0x0A, entryWire[3] = 0x0B, entryWire[4] = 0x0C, entryWire[5] = 0x0D;
    entryWire[54] = 0x01, entryWire[55] = 0x02, entryWire[56] = 0x03, entryWire[57] = 0x04;

    std::array<uint8_t, 45> legacyEntry{};
    Fill(legacyEntry, 0xC0);
    const std::array<uint8_t, 4> ixa = {0x01, 0x02, 'A', 'R'};

    // On the newer platform the guard word sits inside the table, at bytes 2 to 5 with the low
    // byte first, instead of in a 12-byte field before it. The first platform's table goes out as
    // filled.
    Bytes newerTable = AsBytes(newer_->TextTable);
    newerTable[2] = 0x44, newerTable[3] = 0x33, newerTable[4] = 0x22, newerTable[5] = 0x11;

    // The fixture's settings file sets only the guard word, so the built-in challenge applies
    // here. Its closing zero is part of the 47 bytes sent.
    Bytes challenge(corva::kDefaultChallengeText.begin(), corva::kDefaultChallengeText.end());
    ASSERT_EQ(challenge.size(), 47u);
    ASSERT_EQ(challenge.back(), 0);
    const Bytes dropFrameText = {'D', 'r', 'o', 'p', ' ', 'F', 'r', 'a', 'm', 'e', ' ', 'N', 'o', 'w', 0};

    struct Case {
        const char* name;
        Target target;
        // The request is wrapped so that it runs inside the loop, after the recorded sends were
        // cleared. The lambdas refer to locals of this test, so the table must not outlive it.
        std::function<int()> call;
        uint16_t command;
        Kind kind;
        Bytes payload;
    };
    // Newer section 2 is 13 leading bytes, 389 of section and 49 zeros, 451 in all. The key
    // request replaces the first 12 key bytes with the password and ends in 32 zeros: 12 + 540 +
    // 32 = 584. The event number 0x0102 travels low byte first (02 01), whereas the device action
    // 0x01020304 goes high byte first. PTP unicast tables count from 1, so table 3 is
    // PtpUnicast[2].
    const Case cases[] = {
        {"network config", Target::First, [&] { return CV_SendNetworkConfig(first_.get(), netRecord, pw); }, 2,
         Kind::Standard, netExpected},
        {"configuration, NTP clock", Target::Ntp, [&] { return CV_SendConfiguration(ntp_.get(), pw, 1); }, 3,
         Kind::Standard, ntpExpected},
        {"configuration, master clock section 1", Target::First,
         [&] { return CV_SendConfiguration(first_.get(), pw, 1); }, 13, Kind::Standard,
         Cat({pwField, {1}, AsBytes(first_->Cfg1)})},
        {"configuration, newer platform section 2", Target::Newer,
         [&] { return CV_SendConfiguration(newer_.get(), pw, 2); }, 13, Kind::NewerEncrypted,
         Cat({kGuardField, {2}, AsBytes(newer_->Cfg2), Zeros(451 - 13 - 389)})},
        {"status, first platform", Target::First, [&] { return CV_RequestStatus(first_.get()); }, 5, Kind::Standard,
         {}},
        {"status, newer platform", Target::Newer, [&] { return CV_RequestStatus(newer_.get()); }, 5,
         Kind::NewerPlain, {}},
        {"set time, first platform", Target::First, [&] { return CV_SendSetTime(first_.get(), pw, time); }, 6,
         Kind::Standard, Cat({pwField, timeFields})},
        {"set time, newer platform", Target::Newer, [&] { return CV_SendSetTime(newer_.get(), pw, time); }, 6,
         Kind::NewerEncrypted, Cat({kGuardField, timeFields})},
        {"device action, first platform", Target::First,
         [&] { return CV_SendDeviceAction(first_.get(), pw, 0x01020304); }, 8, Kind::Standard,
         Cat({pwField, {1, 2, 3, 4}})},
        {"device action, newer platform", Target::Newer, [&] { return CV_SendDeviceAction(newer_.get(), pw, 2); }, 8,
         Kind::NewerEncrypted, Cat({kGuardField, {0, 0, 0, 2}})},
        {"clock face", Target::First, [&] { return CV_SendClockFace(first_.get(), pw, face); }, 10, Kind::Standard,
         Cat({pwField, AsBytes(face)})},
        {"clock face, Kinetis", Target::First, [&] { return CV_SendClockFaceKinetis(first_.get(), kinetis, pw); }, 10,
         Kind::Standard, Cat({pwField, AsBytes(kinetis)})},
        {"clock face, Kinetis, password first", Target::First,
         [&] { return CV_SendClockFaceKinetis(first_.get(), pw, kinetis); }, 10, Kind::Standard,
         Cat({pwField, AsBytes(kinetis)})},
        {"PTP option", Target::First, [&] { return CV_SendPtpOption(first_.get(), 7, pw); }, 45, Kind::Standard,
         Cat({pwField, {7}})},
        {"text table, first platform", Target::First, [&] { return CV_SendTextTable(first_.get()); }, 57,
         Kind::Standard, AsBytes(first_->TextTable)},
        {"text table, newer platform", Target::Newer, [&] { return CV_SendTextTable(newer_.get()); }, 57,
         Kind::NewerEncrypted, newerTable},
        {"drop frame, first platform", Target::First, [&] { return CV_SendDropFrameNow(first_.get(), pw); }, 61,
         Kind::Standard, {'s', '3', 'c', 'r'}},
        {"drop frame, newer platform", Target::Newer, [&] { return CV_SendDropFrameNow(newer_.get(), pw); }, 61,
         Kind::NewerEncrypted, dropFrameText},
        {"time-code reader calibration, first platform", Target::First,
         [&] { return CV_SendTcrCalibrate(first_.get(), pw); }, 43, Kind::Standard, Cat({pwField, Zeros(4)})},
        {"time-code reader calibration, newer platform", Target::Newer,
         [&] { return CV_SendTcrCalibrate(newer_.get(), pw); }, 43, Kind::NewerEncrypted,
         Cat({kGuardField, Zeros(4)})},
        {"PTP action", Target::First, [&] { return CV_SendPtpAction(first_.get(), pw); }, 72, Kind::Standard,
         Cat({pwField, Zeros(4)})},
        {"NTP keys, extended", Target::First, [&] { return CV_SendNtpAuthKeys(first_.get(), pw); }, 55,
         Kind::Standard, Cat({pwField, Slice(AsBytes(first_->AuthKeys), 12, 552), Zeros(32)})},
        {"NTP keys, newer platform travel standard", Target::Newer,
         [&] { return CV_SendNtpAuthKeys(newer_.get(), pw); }, 55, Kind::Standard,
         Cat({pwField, Slice(AsBytes(newer_->AuthKeys), 12, 552), Zeros(32)})},
        {"display digits", Target::First, [&] { return CV_SendDisplayDigits(first_.get(), 0x01, digits); }, 20,
         Kind::Digits, Cat({AsBytes(digits), Zeros(212 - 11)})},
        {"event schedule", Target::First, [&] { return CV_RequestEventSchedule(first_.get()); }, 110, Kind::Standard,
         {}},
        {"event", Target::First, [&] { return CV_RequestEvent(first_.get(), 2, 0x0102); }, 111, Kind::Standard,
         {2, 0, 0, 0x02, 0x01}},
        {"event schedule on", Target::First, [&] { return CV_SendEventScheduleState(first_.get(), pw, true); },
         115, Kind::Standard, Cat({pwField, {1, 0, 0, 0}})},
        {"event schedule off", Target::First, [&] { return CV_SendEventScheduleState(first_.get(), pw, false); },
         115, Kind::Standard, Cat({pwField, Zeros(4)})},
        {"end event", Target::First, [&] { return CV_SendEndEvent(first_.get(), pw); }, 116, Kind::Standard,
         Cat({pwField, Zeros(4)})},
        {"assignment record", Target::First, [&] { return CV_SendAssignRecord(first_.get(), assign, pw); }, 180,
         Kind::Standard, Cat({pwField, {0}, AsBytes(assign)})},
        {"assignment entry", Target::First, [&] { return CV_SendAssignEntry(first_.get(), entry, pw); }, 181,
         Kind::Standard, Cat({pwField, {0}, entryWire})},
        {"test command", Target::First, [&] { return CV_SendTestCommand(first_.get(), 121, pw); }, 121,
         Kind::Standard, Cat({pwField, Zeros(4)})},
        {"relay schedules", Target::First, [&] { return CV_RequestRelaySchedules(first_.get()); }, 191,
         Kind::Standard, Zeros(82)},
        {"legacy relay entry request", Target::First, [&] { return CV_RequestLegacyRelayEntry(first_.get()); }, 24,
         Kind::Standard, {}},
        {"legacy relay entry", Target::First, [&] { return CV_SendLegacyRelayEntry(first_.get(), legacyEntry, pw); },
         23, Kind::Standard, Cat({pwField, AsBytes(legacyEntry)})},
        {"relay controller configuration request", Target::First, [&] { return CV_RequestIxaConfig(first_.get()); },
         195, Kind::Standard, {}},
        {"relay controller configuration", Target::First, [&] { return CV_SendIxaConfig(first_.get(), ixa, pw); },
         194, Kind::Standard, Cat({pwField, AsBytes(ixa)})},
        {"authenticate", Target::Newer, [&] { return CV_Authenticate(newer_.get()); }, 200, Kind::NewerEncrypted,
         challenge},
        {"Quillgate block", Target::Newer, [&] { return CV_SendQuillgateBlock(newer_.get()); }, 207,
         Kind::NewerEncrypted, AsBytes(newer_->QgateCfg)},
        {"network block", Target::Newer, [&] { return CV_SendNetworkBlock(newer_.get()); }, 204,
         Kind::NewerEncrypted, AsBytes(newer_->NetCfg)},
        {"PTP unicast table 3", Target::Newer, [&] { return CV_SendIndexedBlock(newer_.get(), 3); }, 214,
         Kind::NewerEncrypted, AsBytes(newer_->PtpUnicast[2])},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent_.clear();
        // Fatal, so the first row whose call fails ends the whole table; the trace above names
        // that row.
        ASSERT_EQ(c.call(), CV_SEND_OK);
        const CNetAppliance& device = *Device(c.target);
        const Opened o = Only(device);
        EXPECT_EQ(o.command, c.command);
        // One side is made a std::string so that the texts are compared and not two pointers, and
        // a failure prints readable names.
        EXPECT_EQ(KindName(o.kind), std::string(KindName(c.kind)));
        // The standard kind is scrambled on the way out; display digits and the newer
        // platform never are.
        EXPECT_EQ(o.scrambled, c.kind == Kind::Standard);
        // A request to a known device leaves both ids zero; discovery fills them with ones
        // instead. Open() reads no ids from a newer-platform header, so there is nothing to
        // compare for those kinds.
        if (c.kind == Kind::Standard || c.kind == Kind::Digits) {
            EXPECT_EQ(o.familyId, 0u);
            EXPECT_EQ(o.deviceId, 0u);
        }
        // This holds for encrypted copies as well: CFB turns each byte into one byte and adds no
        // padding.
        EXPECT_EQ(o.wire.size(), c.payload.size());
        EXPECT_EQ(o.payload, c.payload);
        if (c.kind == Kind::NewerEncrypted) {
            EXPECT_NE(o.wire, c.payload) << "sent in clear";
        }
    }
}

// Request 13's length follows the section on the first platform and is always 451 on the
// newer one; a section that does not exist is refused.
TEST_F(Builders, ConfigurationSectionLengths)
{
    // Each is 13 bytes (password field and section number) plus the section itself: 438, 218, 389
    // and 192 bytes.
    const size_t firstLengths[] = {451, 231, 402, 205};
    for (int section = 0; section < 4; ++section) {
        SCOPED_TRACE(section);
        sent_.clear();
        ASSERT_EQ(CV_SendConfiguration(first_.get(), "pw", section), CV_SEND_OK);
        EXPECT_EQ(Only(*first_).payload.size(), firstLengths[section]);
        // A null password is accepted here because the newer platform's payload carries the guard
        // word in that place.
        ASSERT_EQ(CV_SendConfiguration(newer_.get(), nullptr, section), CV_SEND_OK);
        const Opened o = Only(*newer_);
        ASSERT_EQ(o.payload.size(), 451u);
        EXPECT_EQ(o.payload[12], section);
    }
    // The values just outside the valid sections 0 to 3.
    for (int section : {-1, 4}) {
        EXPECT_EQ(CV_SendConfiguration(first_.get(), "pw", section), CV_SEND_BAD_ARGUMENT);
        EXPECT_EQ(CV_SendConfiguration(newer_.get(), "pw", section), CV_SEND_BAD_ARGUMENT);
    }
    // Only() emptied the record after each accepted request, so whatever were found here would
    // come from the refused ones.
    EXPECT_TRUE(sent_.empty());
}

TEST_F(Builders, UnhandledFamilyIsRefusedWithAWarning)
{
    CNetAppliance other(9999);
    // The device gets a full route, so the refusal can only come from its family.
    Place(other, {0x00, 0x0A, 0x0B, 0x09, 0x09, 0x09}, "198.51.100.30");
    // Marked before the call so that a matching line logged earlier does not count.
    const size_t mark = testlog::Mark();
    EXPECT_EQ(CV_SendConfiguration(&other, "pw", 0), CV_BUILD_UNHANDLED_FAMILY);
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(testlog::HasLine(
        mark, "*** WARNING *** the family ID 9999 is not handled here, configuration not sent!"))
        << testlog::Since(mark);

    // A missing device has its own result code, apart from CV_SEND_BAD_ARGUMENT for a section that
    // does not exist.
    EXPECT_EQ(CV_SendConfiguration(nullptr, "pw", 0), CV_BUILD_NO_DEVICE);
    EXPECT_TRUE(sent_.empty());
}

TEST_F(Builders, NetworkConfigNeedsDeviceRecordAndPassword)
{
    std::array<uint8_t, CV_NETWORK_RECORD_LENGTH> record{};
    // One byte short, to show that the record's length is checked exactly at its edge. All four
    // refusals share the code CV_BUILD_NO_DEVICE, whichever argument is at fault.
    std::array<uint8_t, CV_NETWORK_RECORD_LENGTH - 1> shortRecord{};
    EXPECT_EQ(CV_SendNetworkConfig(nullptr, record, "pw"), CV_BUILD_NO_DEVICE);
    EXPECT_EQ(CV_SendNetworkConfig(first_.get(), record, nullptr), CV_BUILD_NO_DEVICE);
    EXPECT_EQ(CV_SendNetworkConfig(first_.get(), shortRecord, "pw"), CV_BUILD_NO_DEVICE);
    EXPECT_EQ(CV_SendNetworkConfig(first_.get(), {}, "pw"), CV_BUILD_NO_DEVICE);
    EXPECT_TRUE(sent_.empty());
}

// The first platform's drop-frame payload is just four bytes: a shorter password is filled up with
// zeros, a longer one is cut, and one of exactly four has no closing zero. Null counts as empty.
TEST_F(Builders, DropFrameCarriesFourPasswordBytes)
{
    const struct {
        const char* password;
        Bytes payload;
    } cases[] = {
        {"ab", {'a', 'b', 0, 0}},
        {"", {0, 0, 0, 0}},
        {nullptr, {0, 0, 0, 0}},
        {"abcd", {'a', 'b', 'c', 'd'}},
        {"abcdefgh", {'a', 'b', 'c', 'd'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password ? c.password : "(null)");
        ASSERT_EQ(CV_SendDropFrameNow(first_.get(), c.password), CV_SEND_OK);
        const Opened o = Only(*first_);
        EXPECT_EQ(o.command, 61);
        EXPECT_EQ(o.payload, c.payload);
    }
}

// The field holds at most 11 characters and always ends in a zero.
TEST_F(Builders, PasswordFieldIsCutToElevenCharacters)
{
    ASSERT_EQ(CV_SendPtpAction(first_.get(), "abcdefghijklmnop"), CV_SEND_OK);
    const Opened o = Only(*first_);
    EXPECT_EQ(Slice(o.payload, 0, 12), (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 0}));

    // The NTP record's field, built by the device class, is cut the same way.
    ASSERT_EQ(CV_SendConfiguration(ntp_.get(), "abcdefghijklmnop", 3), CV_SEND_OK);
    // The sequence number 3 follows directly at byte 12, so this also shows that an over-long
    // password does not run into it.
    const Opened n = Only(*ntp_);
    EXPECT_EQ(Slice(n.payload, 0, 13), (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 0, 3}));
}

// Family 2048 gets the long request 55 from firmware 4.3.1 on and request 50 below that. Family
// 128 stays with 50 even at 5.0.0. 3.9.9 and 4.4.0 show that the version is compared as a whole
// and not number by number.
TEST_F(Builders, ExtendedKeyRequestFollowsFamilyAndFirmware)
{
    const struct {
        uint32_t family;
        std::array<uint8_t, 3> firmware;
        uint16_t command;
        size_t length;
    } cases[] = {
        {2048, {4, 3, 0}, 50, 314}, {2048, {4, 3, 1}, 55, 584}, {2048, {4, 4, 0}, 55, 584},
        {2048, {5, 0, 0}, 55, 584}, {2048, {3, 9, 9}, 50, 314}, {128, {5, 0, 0}, 50, 314},
        {2065, {4, 3, 2}, 55, 584},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + " " + std::to_string(c.firmware[0]) + "." +
                     std::to_string(c.firmware[1]) + "." + std::to_string(c.firmware[2]));
        CTzk1000NetAppliance device(c.family);
        Place(device, kFirstMac, "198.51.100.20");
        device.FirmwareVersion = c.firmware;
        Fill(device.AuthKeys, 0x33);
        ASSERT_EQ(CV_SendNtpAuthKeys(&device, "pw"), CV_SEND_OK);
        const Opened o = Only(device);
        EXPECT_EQ(o.command, c.command);
        ASSERT_EQ(o.payload.size(), c.length);
        // Both lengths hold 12 password bytes, the keys and 32 zeros. The keys therefore end at
        // 282 in the short request (270 bytes of them) and at 552 in the long one (540 bytes).
        const size_t keysEnd = c.length - 32;
        EXPECT_EQ(Slice(o.payload, 12, keysEnd), Slice(AsBytes(device.AuthKeys), 12, keysEnd));
        EXPECT_EQ(Slice(o.payload, keysEnd, c.length), Zeros(32));
    }
}

// A set-time request to the newer platform: 21 bytes of ciphertext that open to the
// guard word, least significant byte first, and the time.
TEST_F(Builders, SetTimeToNewerPlatformIsEncryptedBehindTheGuardWord)
{
    CV_TimeRecord time;
    time.year = 2031;
    time.month = 12;
    time.day = 31;
    ASSERT_EQ(CV_SendSetTime(newer_.get(), "ignored", time), CV_SEND_OK);
    ASSERT_EQ(sent_.size(), 1u);
    const Opened o = Open(sent_[0], newerKey_);
    EXPECT_EQ(o.kind, Kind::NewerEncrypted);
    // 12 bytes for the guard word's field and 9 for the time, the same length encrypted as in
    // clear.
    EXPECT_EQ(o.wire.size(), 21u);
    ASSERT_EQ(o.payload.size(), 21u);
    EXPECT_EQ(Slice(o.payload, 0, 4), (Bytes{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(Slice(o.payload, 4, 12), Zeros(8)) << "no password on the newer platform";
    // 2031 is 0x07EF, sent high byte first, unlike the guard word before it.
    EXPECT_EQ(Slice(o.payload, 12, 16), (Bytes{0x07, 0xEF, 12, 31}));
}

TEST_F(Builders, SiteTextsReplaceChallengeAndDropFrameText)
{
    // 46 characters, which with the closing zero fill the same 47 bytes as the built-in challenge.
    const std::string challenge = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
    ASSERT_EQ(challenge.size(), 46u);
    std::string error;
    // Replaces the guard word that SetUp() loaded as well as the two texts; TearDown() puts the
    // defaults back, so later tests do not see them.
    ASSERT_TRUE(corva::LoadDeviceConstants(
        file_.Write("[protocol]\nchallenge=" + challenge + "\ndropframe=JAM DROP FRAME\nguardword=A1B2C3D4\n"),
        &error))
        << error;

    ASSERT_EQ(CV_Authenticate(newer_.get()), CV_SEND_OK);
    Bytes expected(challenge.begin(), challenge.end());
    expected.push_back(0);
    EXPECT_EQ(Only(*newer_).payload, expected);

    // No password is needed: the newer platform gets the configured text and its closing zero
    // instead.
    ASSERT_EQ(CV_SendDropFrameNow(newer_.get(), nullptr), CV_SEND_OK);
    const std::string drop = "JAM DROP FRAME";
    expected.assign(drop.begin(), drop.end());
    expected.push_back(0);
    EXPECT_EQ(Only(*newer_).payload, expected);

    ASSERT_EQ(CV_SendDeviceAction(newer_.get(), nullptr, 0), CV_SEND_OK);
    // The guard word from this file, A1B2C3D4, with its low byte first.
    EXPECT_EQ(Slice(Only(*newer_).payload, 0, 4), (Bytes{0xD4, 0xC3, 0xB2, 0xA1}));
}

// A builder whose request went out nowhere does not report success.
TEST_F(Builders, FailedSendsAreReported)
{
    // The single -1 applies to all five requests that follow, so each of them fails on its only
    // path.
    Results({-1});
    const std::array<uint8_t, 8> face{};
    EXPECT_EQ(CV_SendClockFace(first_.get(), "pw", face), CV_SEND_NOTHING_SENT);
    EXPECT_EQ(CV_SendSetTime(newer_.get(), "pw", CV_TimeRecord{}), CV_SEND_NOTHING_SENT);
    EXPECT_EQ(CV_RequestStatus(newer_.get()), CV_SEND_NOTHING_SENT);
    // -1 and -2 mean something else here.
    EXPECT_EQ(CV_SendConfiguration(first_.get(), "pw", 0), CV_BUILD_NOT_SENT);
    std::array<uint8_t, CV_NETWORK_RECORD_LENGTH> record{};
    EXPECT_EQ(CV_SendNetworkConfig(first_.get(), record, "pw"), CV_BUILD_NOT_SENT);
    // Failed attempts are recorded too, one for each of the five calls.
    EXPECT_EQ(sent_.size(), 5u);  // each tried its one path

    // A device never heard has no route.
    Results({});
    sent_.clear();
    // Only the transport is taken away; interface and address remain, so it is the transport that
    // decides whether there is a route.
    first_->Transport = TRANSPORT_KIND_NONE;
    EXPECT_EQ(CV_SendPtpAction(first_.get(), "pw"), CV_SEND_NOTHING_SENT);
    EXPECT_TRUE(sent_.empty());

    // Without a key the newer platform's encrypted requests cannot go out.
    newer_->KeyStore.Clear();
    // Authentication and the network block are both encrypted kinds, and they are refused before a
    // copy is handed on. Nothing may go out in clear in their place.
    EXPECT_EQ(CV_Authenticate(newer_.get()), CV_SEND_NO_KEY);
    EXPECT_EQ(CV_SendNetworkBlock(newer_.get()), CV_SEND_NO_KEY);
    EXPECT_TRUE(sent_.empty());
}

TEST_F(Builders, WrongDeviceOrArgumentSendsNothing)
{
    const std::array<uint8_t, 8> face{};
    EXPECT_EQ(CV_SendClockFace(nullptr, "pw", face), CV_SEND_BAD_ARGUMENT);
    EXPECT_EQ(CV_RequestStatus(nullptr), CV_SEND_BAD_ARGUMENT);
    // The device classes matter, not just null: the NTP clock is refused for text table and keys,
    // and a first-platform device for the network block.
    EXPECT_EQ(CV_SendTextTable(ntp_.get()), CV_SEND_BAD_ARGUMENT);
    EXPECT_EQ(CV_SendNtpAuthKeys(ntp_.get(), "pw"), CV_SEND_BAD_ARGUMENT);
    EXPECT_EQ(CV_SendNetworkBlock(first_.get()), CV_SEND_BAD_ARGUMENT);
    EXPECT_EQ(CV_SendQuillgateBlock(nullptr), CV_SEND_BAD_ARGUMENT);
    // Indexed blocks count from 1, so 0 is refused like the numbers beyond the end.
    for (int index : {0, 9, -1})
        EXPECT_EQ(CV_SendIndexedBlock(newer_.get(), index), CV_SEND_BAD_ARGUMENT) << index;
    EXPECT_TRUE(sent_.empty());
}

// The builders copy the device's fields under its mutex and give up after its wait.
TEST_F(Builders, BusyDeviceMutexSendsNothing)
{
    std::promise<void> held, done;
    // Another thread has to hold the mutex, since a thread that already owns it cannot stand in
    // for a busy one. The same thread unlocks it again, as a mutex requires.
    std::thread holder([&] {
        first_->Mutex.lock();
        held.set_value();
        done.get_future().wait();
        first_->Mutex.unlock();
    });
    // Waits until the lock is really taken; otherwise the request could get the mutex first and go
    // out.
    held.get_future().wait();
    EXPECT_EQ(CV_SendPtpAction(first_.get(), "pw"), CV_SEND_NO_DEVICE_MUTEX);
    // Released only after the request has given up, so the mutex stays held for the whole of its
    // wait.
    done.set_value();
    // The thread uses the promises on this stack, so it must end before they go out of scope.
    holder.join();
    EXPECT_TRUE(sent_.empty());
}

// Display digits take the caller's transport on the device's interface.
TEST_F(Builders, DisplayDigitsUseTheCallersTransport)
{
    const std::array<uint8_t, 11> record{};
    // 0x03 combines the two single transports: 0x01 alone gives the unicast copy checked in the
    // table, 0x02 alone the broadcast. The broadcast goes first.
    ASSERT_EQ(CV_SendDisplayDigits(first_.get(), 0x03, record), CV_SEND_OK);
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_EQ(senders_test::Describe(sent_[0]), "ethB broadcast standard 255.255.255.255:6163");
    EXPECT_EQ(senders_test::Describe(sent_[1]), "ethB unicast standard 198.51.100.20:6163");
    for (const Sent& s : sent_) {
        EXPECT_FALSE(s.scramble);
        EXPECT_EQ(Open(s, {}).kind, Kind::Digits);
        EXPECT_EQ(Open(s, {}).mac, first_->MacAddress) << "a unicast copy goes along: the clock is named";
    }
}

// Digits broadcast to all clocks name none of them, so that every clock takes them.
TEST_F(Builders, DisplayDigitsToAllClocksCarryNoMac)
{
    // The same request as before without the unicast copy: here the header's MAC stays all zeros.
    const std::array<uint8_t, 11> record{};
    ASSERT_EQ(CV_SendDisplayDigits(first_.get(), 0x02, record), CV_SEND_OK);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(senders_test::Describe(sent_[0]), "ethB broadcast standard 255.255.255.255:6163");
    EXPECT_EQ(Open(sent_[0], {}).mac, corva::MacAddress{});
}

// Every payload buffer is wiped before it is freed.
TEST_F(Builders, PayloadBuffersAreWiped)
{
    struct Wipe {
        std::string what;
        size_t length;
        bool zero;
    };
    // Static so that the hook can reach it without capturing; it therefore keeps its contents
    // between runs and is cleared first.
    static std::vector<Wipe> wipes;
    wipes.clear();
    // Called while the buffer can still be read, so the bytes are examined here; the pointer is
    // not kept beyond the call.
    CV_OnSecretWiped = [](const char* what, const void* bytes, size_t length) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        bool zero = true;
        for (size_t i = 0; i < length; ++i)
            zero = zero && p[i] == 0;
        wipes.push_back({what, length, zero});
    };
    const std::array<uint8_t, 8> face = {1, 2, 3, 4, 5, 6, 7, 8};
    const int rc = CV_SendClockFace(first_.get(), "topsecret", face);
    const int ntp = CV_SendConfiguration(ntp_.get(), "topsecret", 0);
    // Taken out before the assertions, because a failing ASSERT leaves the test at once and the
    // hook would then stay in place for the tests that follow.
    CV_OnSecretWiped = nullptr;
    ASSERT_EQ(rc, CV_SEND_OK);
    ASSERT_EQ(ntp, CV_SEND_OK);
    // Needs the label, the length and zeroed bytes in one record, so wiping some other buffer,
    // such as a key, does not count.
    const auto seen = [&](size_t length) {
        for (const Wipe& w : wipes)
            if (w.what == "request payload" && w.length == length && w.zero)
                return true;
        return false;
    };
    EXPECT_TRUE(seen(CV_CLOCK_FACE_LENGTH));
    EXPECT_TRUE(seen(CV_CONFIGURATION_LENGTH));
}

// ---------------------------------------------------------------------------------

class BuilderDiscovery : public senders_test::RecordedSends {};

TEST_F(BuilderDiscovery, SendsBothKindsWithAllOnesIds)
{
    Network("ethA", "192.0.2.1", "255.255.255.0");
    Network("ethB", "198.51.100.1", "255.255.255.0");
    // With no interface given, each one on the list is used: first all standard copies, then all
    // newer ones.
    ASSERT_EQ(CV_Discover(nullptr, CV_TRANSPORT_BROADCAST, nullptr), CV_SEND_OK);
    EXPECT_EQ(Plan(), (std::vector<std::string>{"ethA broadcast standard 255.255.255.255:6163",
                                                "ethB broadcast standard 255.255.255.255:6163",
                                                "ethA broadcast newer 255.255.255.255:6310",
                                                "ethB broadcast newer 255.255.255.255:6310"}));
    for (const Sent& s : sent_) {
        const Opened o = Open(s, {});
        EXPECT_EQ(o.command, 1);
        EXPECT_TRUE(o.payload.empty());
        // The newer header has no family or device id as Open() reads it, so the all-ones ids are
        // checked on standard copies only.
        if (!s.tarnholm) {
            EXPECT_TRUE(s.scramble);
            EXPECT_EQ(o.familyId, 0xFFFFFFFFu);
            EXPECT_EQ(o.deviceId, 0xFFFFFFFFu);
        } else {
            EXPECT_EQ(o.kind, Kind::NewerPlain);
        }
    }
}

// Success when either kind went out; the first failure when neither did.
TEST_F(BuilderDiscovery, ResultIsSuccessWhenEitherKindWentOut)
{
    Network("ethA", "192.0.2.1", "255.255.255.0");
    // Results are used up in the order of the sends. 44 is the length of a request with no
    // payload, the header alone.
    Results({-1, 44});  // the standard copy fails, the newer one goes
    EXPECT_EQ(CV_Discover(nullptr, CV_TRANSPORT_BROADCAST, nullptr), CV_SEND_OK);
    sent_.clear();
    Results({44, -1});
    EXPECT_EQ(CV_Discover(nullptr, CV_TRANSPORT_BROADCAST, nullptr), CV_SEND_OK);
    sent_.clear();
    Results({-1});
    EXPECT_EQ(CV_Discover(nullptr, CV_TRANSPORT_BROADCAST, nullptr), CV_SEND_NOTHING_SENT);
    // The failure of the standard kind does not keep the newer one from being tried.
    EXPECT_EQ(sent_.size(), 2u);
    // Nothing asked for: nothing goes out, which is not success either.
    Results({});
    EXPECT_EQ(CV_Discover(nullptr, 0, nullptr), CV_SEND_NOTHING_SENT);
}

// A kind kept from the interface list (another thread holds it past the sender's wait)
// went out on no adapter: the discovery says so, although the other kind went out, so
// that a discovery run tells the person it was not sent instead of ending as done.
TEST_F(BuilderDiscovery, AKindKeptFromTheInterfaceListIsNoSuccess)
{
    Network("ethA", "192.0.2.1", "255.255.255.0");
    const size_t mark = testlog::Mark();
    std::promise<void> held;
    std::thread holder([&] {
        // Held by a second thread, so that the sender has to wait for it and runs out of time.
        corva::TimedLock<corva::RecursiveTimedMutex> list(CV_InterfaceListMutex, 60000, nullptr, nullptr);
        held.set_value();
        // Until the standard sender has given up waiting for it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The log line is the sign to let go. Holding on until CV_Discover returned would keep the
        // newer kind back too, and the point is that one kind goes out and the other does not. The
        // time limit keeps a missing line from hanging the test.
        while (testlog::Since(mark).find("CV_SendRequest - unexpected failure to obtain global interface list "
                                         "mutex") == std::string::npos &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    held.get_future().wait();
    EXPECT_EQ(CV_Discover(nullptr, CV_TRANSPORT_BROADCAST, nullptr), CV_SEND_NO_INTERFACE_LIST);
    holder.join();
    // The newer copy did go out, so the error above tells of a kind that was held back and not of
    // a complete failure.
    EXPECT_EQ(Plan(), (std::vector<std::string>{"ethA broadcast newer 255.255.255.255:6310"}));
}

// A device asked again: unicast copies of both kinds to its address.
TEST_F(BuilderDiscovery, ToOneDevice)
{
    CNetInterface* eth = Network("ethA", "192.0.2.1", "255.255.255.0");
    // The probe has no MAC, interface or transport of its own: the address comes from it, the
    // interface from the first argument and the transport from the second.
    CNetAppliance probe;
    probe.IpAddress = senders_test::Ip("192.0.2.255");
    ASSERT_EQ(CV_Discover(eth, CV_TRANSPORT_SECOND_UNICAST, &probe), CV_SEND_OK);
    EXPECT_EQ(Plan(), (std::vector<std::string>{"ethA unicast standard 192.0.2.255:6163",
                                                "ethA unicast newer 192.0.2.255:6310"}));
}

// ---------------------------------------------------------------------------------

TEST(BuilderFirmwareGate, ComparesMajorThenMinorThenPatch)
{
    // The device runs 4.3.1. For 4.2.9 the smaller minor number settles it although the patch is
    // higher, and 3.9.9 is settled by the major number alone.
    CTzk1000NetAppliance device(2048);
    device.FirmwareVersion = {4, 3, 1};
    const struct {
        uint8_t major, minor, patch;
        bool atLeast;
    } cases[] = {
        {4, 3, 1, true},  {4, 3, 0, true},  {4, 3, 2, false}, {4, 2, 9, true},  {4, 4, 0, false},
        {3, 9, 9, true},  {5, 0, 0, false}, {0, 0, 0, true},  {4, 3, 255, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsFirmwareAtLeast(device, c.major, c.minor, c.patch), c.atLeast)
            << int(c.major) << "." << int(c.minor) << "." << int(c.patch);

    CTarnholmNetAppliance newer(2072);
    EXPECT_TRUE(IsFirmwareAtLeast(newer, 255, 255, 255)) << "the newer platform passes every gate";
}

TEST(BuilderAddressText, DottedMostSignificantFirst)
{
    EXPECT_EQ(CV_AddressToText(0xC0A8010Au), "192.168.1.10");
    EXPECT_EQ(CV_AddressToText(0), "0.0.0.0");
    EXPECT_EQ(CV_AddressToText(0xFFFFFFFFu), "255.255.255.255");
    EXPECT_EQ(CV_AddressToText(0x0A000001u), "10.0.0.1");
}

// The attribute has the compiler check the arguments from the second parameter on against the
// format, as it does for printf.
std::string Forward(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Forward(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Formatting from the same argument list twice gives equal texts only if StringPrintf works on
    // a copy of it, because a va_list that has been read through cannot be read again.
    std::string first = StringPrintf(format, args);
    std::string second = StringPrintf(format, args);  // left unconsumed
    va_end(args);
    EXPECT_EQ(first, second);
    return first;
}

TEST(BuilderStringPrintf, FormatsWhateverLengthItNeeds)
{
    EXPECT_EQ(StringPrintf("%s-%u", "id", 42u), "id-42");
    // A literal 0 must not be taken for an argument list.
    EXPECT_EQ(StringPrintf("%d", 0), "0");
    // Long enough to show that the result is not cut to a small fixed buffer.
    const std::string longText(5000, 'x');
    EXPECT_EQ(StringPrintf("<%s>", longText.c_str()), "<" + longText + ">");
    // The arguments around the long text would come out wrong if a second formatting pass started
    // from a used-up list.
    EXPECT_EQ(Forward("%d:%s:%c", 7, longText.c_str(), 'z'), "7:" + longText + ":z");
}

}  // namespace
