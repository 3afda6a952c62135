// Writing the configuration dialog's working copy: every message of the send table taken
// off the senders' copy hook and compared byte for byte with layouts written out here by
// hand (records filled with patterns whose every byte differs from its neighbours, so a
// shifted or reversed field shows); the verifications queued and their timing; the
// reset-causing rule; the authentication gate; the edge cases of an apply.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builders_support.h"
#include "case_name.h"
#include "corvalink/replywaiters.h"
#include "log_capture.h"
#include "trawlmark/clockconfig/configchange.h"
#include "trawlmark/clockconfig/sectionapply.h"

namespace {

using namespace builders_test;
using namespace clockconfig;

const corva::MacAddress kFirstMac = {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
const corva::MacAddress kNewerMac = {0x02, 0x51, 0xC6, 0x33, 0x64, 0x0B};
const char kNewerPassword[] = "newer platform secret";
const std::string kPassword = "s3cret";
// Bytes 0-3 of a newer-platform payload: the guard word of these tests, least
// significant byte first (its bytes differ, so the order shows).
const Bytes kGuard = {0x44, 0x33, 0x22, 0x11};

// One call of the addValidation hook as the tests keep it, in call order. The device argument is
// dropped, because the text already names the device.
struct Queued {
    uint64_t recordBit;
    VerificationTiming timing;
    std::string text;
};

// Copies count bytes starting at from. The bounds are not checked, and count defaults to the whole
// length N, so a caller that passes a non-zero from must pass a count too, as in B(w.AuthKeys, 12,
// 540).
template <size_t N>
Bytes B(const std::array<uint8_t, N>& a, size_t from = 0, size_t count = N)
{
    return Bytes(a.begin() + static_cast<std::ptrdiff_t>(from), a.begin() + static_cast<std::ptrdiff_t>(from + count));
}
// The same slice for a device record: Read() supplies the bytes, and the result is a copy of its
// own, so a later change of the record does not reach it.
template <size_t N>
Bytes B(const corva::DeviceRecord<N>& a, size_t from = 0, size_t count = N)
{
    return B(a.Read(), from, count);
}

// A record copy with its first 12 bytes replaced.
template <size_t N>
Bytes Over(const std::array<uint8_t, N>& a, const Bytes& head)
{
    // The length stays that of the record, since head overwrites bytes in place and is not
    // inserted. A head longer than the record would run past the end of b.
    Bytes b = B(a);
    std::copy(head.begin(), head.end(), b.begin());
    return b;
}
template <size_t N>
Bytes Over(const corva::DeviceRecord<N>& a, const Bytes& head)
{
    return Over(a.Read(), head);
}

// Four guard bytes and eight zeros make 12 bytes, the width of the password field. Whatever
// follows therefore starts at offset 12 in both framings that use such a header.
Bytes GuardField()
{
    return Cat({kGuard, Zeros(8)});
}

class SectionApply : public GuardedSends {
protected:
    // Builds two pairs of devices, each a live object and a working copy with the same identity.
    // Only the working copies get patterned records, so working and live differ from the start; a
    // test that needs a single difference calls CopyConfiguration first.
    void SetUp() override
    {
        GuardedSends::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // rest would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        eth_ = Network("ethB", "198.51.100.1", "255.255.255.0");

        firstLive_ = std::make_shared<CTzk1000NetAppliance>(2048);
        first_ = std::make_unique<CTzk1000NetAppliance>(2048);
        // Both objects of the pair need the address, the firmware and the name: the apply takes
        // the working copy and the live device together, and the expected texts and log lines
        // contain "tower".
        for (CTzk1000NetAppliance* d : {firstLive_.get(), first_.get()}) {
            PlaceDevice(*d, kFirstMac, "198.51.100.20", eth_);
            d->FirmwareVersion = {4, 3, 1};
            d->DeviceName = "tower";
        }
        newerLive_ = std::make_shared<CTarnholmNetAppliance>(2072);
        newer_ = std::make_unique<CTarnholmNetAppliance>(2072);
        for (CTarnholmNetAppliance* d : {newerLive_.get(), newer_.get()}) {
            PlaceDevice(*d, kNewerMac, "198.51.100.21", eth_);
            d->DeviceName = "reference";
            // The key is set on the live object and on the working copy alike, so the tests do not
            // depend on which of the two the sender takes it from.
            ASSERT_EQ(CV_SetDeviceKey(d, kNewerPassword), CV_SEND_OK);
        }
        // Derived here from the same MAC address and password as the devices' own key, so that
        // Messages() can open what the newer device was sent.
        newerKey_ = DeriveKey(kNewerMac, kNewerPassword);
        FillAll(*first_, 0x10);
        FillAll(*newer_, 0x20);
    }
    // Each record gets its own seed, so a payload built from the wrong record does not match by
    // chance. The network settings are plain members and get distinct values below.
    static void FillAll(CTzk1000NetAppliance& d, uint8_t seed)
    {
        Fill(d.Cfg0, seed);
        Fill(d.Cfg1, seed + 1);
        Fill(d.Cfg2, seed + 2);
        Fill(d.Cfg3, seed + 3);
        Fill(d.TcRead, seed + 4);
        Fill(d.TcGen, seed + 5);
        Fill(d.PpoCfg, seed + 6);
        Fill(d.Alpha12, seed + 7);
        Fill(d.Snmp, seed + 8);
        Fill(d.AuthKeys, seed + 9);
        Fill(d.AuthServer, seed + 10);
        Fill(d.AuthClient, seed + 11);
        Fill(d.MiscCfg, seed + 12);
        Fill(d.Ptp2059, seed + 13);
        Fill(d.IgmpCfg, seed + 14);
        Fill(d.Ublox, seed + 15);
        Fill(d.QvOjnUphMaster, seed + 16);
        Fill(d.RefPriority, seed + 17);
        // A 16-bit field whose two bytes differ pins the order of the UTC offset.
        d.MiscCfg[69] = 0x34;
        // Low byte first: 0x34 and 0x12 stand for 0x1234. Both assignments must stay after the
        // Fill of MiscCfg, which would otherwise overwrite them.
        d.MiscCfg[70] = 0x12;
        d.IpAddress = 0xC6336415;  // 198.51.100.21
        d.Netmask = 0xFFFFFF00;
        d.Gateway = 0xC6336401;
        d.PrimaryDns = 0x0A000001;
        d.SecondaryDns = 0x0A000002;
        d.DhcpEnabled = 0;
        // The cast gives null for a first-platform device, which has none of these blocks, so one
        // function serves both kinds.
        if (auto* n = dynamic_cast<CTarnholmNetAppliance*>(&d)) {
            Fill(n->QgateCfg, seed + 20);
            Fill(n->NetCfg, seed + 21);
            Fill(n->NtpClientCfg, seed + 22);
            Fill(n->NtpServerCfg, seed + 23);
            Fill(n->NtpAuthClient, seed + 24);
            Fill(n->NtpAuthServer, seed + 25);
            Fill(n->PtpCfg, seed + 26);
            Fill(n->User2Cfg, seed + 27);
            Fill(n->RefPriCfg, seed + 28);
            // Seeds run on from seed + 30, one per entry, so a payload taken from the neighbouring
            // unicast slot shows up as a mismatch.
            for (size_t k = 0; k < n->PtpUnicast.size(); ++k)
                Fill(n->PtpUnicast[k], static_cast<uint8_t>(seed + 30 + k));
        }
    }

    // Hooks that record instead of acting: the pause returns at once, so no test really waits. The
    // answer, refused, unanswered and taken hooks stay unset; tests that need them add them to the
    // returned object. The lambdas hold this, so the hooks must not outlive the fixture.
    ApplyHooks Hooks()
    {
        ApplyHooks hooks;
        hooks.password = [this](char* buffer, uint16_t size) {
            ++prompts_;
            // Stands for a user who cancels. The prompt has been counted by then, so a test can
            // tell "asked and declined" from "not asked".
            if (!givePassword_)
                return false;
            // Clearing the whole buffer first leaves zeros after the six characters of the
            // password. The buffer has to hold at least those six, as size is not checked against
            // them.
            std::fill(buffer, buffer + size, '\0');
            std::copy(kPassword.begin(), kPassword.end(), buffer);
            return true;
        };
        hooks.addValidation = [this](const CTzk1000NetAppliance&, uint64_t bit, VerificationTiming t, std::string text) {
            queued_.push_back({bit, t, std::move(text)});
        };
        hooks.pause = [this](std::chrono::milliseconds ms) {
            pauses_.push_back(ms);
            // Stores how many messages had gone out when the pause came. {1, 2, 3} therefore means
            // one pause after each of three messages, while {0, 1, 2} would mean pauses before
            // them.
            pauseAfter_.push_back(sent_.size());
        };
        return hooks;
    }

    // Runs the apply on one of the two pairs with the default hooks and hands back its result,
    // which is true when the change makes the device reset.
    bool Apply(ConfigChangeMask mask, bool newer)
    {
        return newer ? ApplyConfiguration(mask, *newer_, newerLive_, Hooks())
                     : ApplyConfiguration(mask, *first_, firstLive_, Hooks());
    }

    // The copies sent, opened.
    std::vector<Opened> Messages(bool newer)
    {
        // For the newer device the key is handed over with every message, including those that
        // stay in the classic framing; the kind field of the opened message tells which framing
        // was found.
        std::vector<Opened> out;
        for (const Sent& s : sent_) {
            EXPECT_EQ(s.path, CV_PATH_UNICAST);
            out.push_back(Open(s, newer ? newerKey_ : Bytes{}));
        }
        return out;
    }

    CNetInterface* eth_ = nullptr;
    std::shared_ptr<CTzk1000NetAppliance> firstLive_;
    std::unique_ptr<CTzk1000NetAppliance> first_;
    std::shared_ptr<CTarnholmNetAppliance> newerLive_;
    std::unique_ptr<CTarnholmNetAppliance> newer_;
    Bytes newerKey_;
    bool givePassword_ = true;
    int prompts_ = 0;
    // What the hooks recorded. The fixture is built anew for each test, so these start empty; a
    // test that applies twice has to clear sent_ itself.
    std::vector<Queued> queued_;
    std::vector<std::chrono::milliseconds> pauses_;
    std::vector<size_t> pauseAfter_;
};

// ---- one row per message of the send table ----------------------------------------

struct PayloadCase {
    const char* name;
    // The single change bit applied in this case. Exactly one message is expected for it.
    ConfigChangeMask bit;
    bool newer;
    uint16_t command;
    Kind kind;
    // Index into the live device's ReplyEvents. It often equals the command number but not where
    // several sections share a command: sections 0 to 3 all go out as 13 and wait on 256 to 259.
    uint16_t waiter;
    // The payload the Part lays out, from the working copy.
    std::function<Bytes(const CTzk1000NetAppliance& w)> expected;
};

// Gives access to the newer platform's blocks. A case that uses it with newer set to false fails
// with std::bad_cast instead of reading a wrong object.
const CTarnholmNetAppliance& N(const CTzk1000NetAppliance& w)
{
    return dynamic_cast<const CTarnholmNetAppliance&>(w);
}

Bytes Pw()
{
    return PasswordField(kPassword);
}

// The classic layout of command 13: the password at 0 to 11, the section number at 12, the record
// from 13. A number other than 0, 1 or 2 selects Cfg3.
Bytes Section(const CTzk1000NetAppliance& w, int n)
{
    const Bytes record = n == 0 ? B(w.Cfg0) : n == 1 ? B(w.Cfg1) : n == 2 ? B(w.Cfg2) : B(w.Cfg3);
    return Cat({Pw(), {static_cast<uint8_t>(n)}, record});
}

// The payload has 129 bytes: 12 of password, 32 of name, 64 zeros, five addresses of 4 bytes and
// the DHCP byte.
Bytes NetworkRecord(const CTzk1000NetAppliance& w)
{
    // A fixed field padded with zeros: "tower" fills 5 bytes and leaves 27. The name is not cut,
    // so a test name must not exceed 32 characters.
    Bytes name(32, 0);
    std::copy(w.DeviceName.begin(), w.DeviceName.end(), name.begin());
    Bytes words;
    // The most significant byte goes first, so 0xC6336415 is written as C6 33 64 15. This is the
    // opposite of the byte order of the UTC offset in the PTP record.
    for (uint32_t v : {w.IpAddress, w.Netmask, w.Gateway, w.PrimaryDns, w.SecondaryDns})
        words.insert(words.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    return Cat({Pw(), name, Zeros(64), words, {w.DhcpEnabled}});
}

// Unlike the other records this one is not copied as a block: single bytes of MiscCfg move to new
// offsets in a 98-byte payload. Offsets that get no assignment (33, 45 to 68 and 70 to 97) must go
// out as zero, which the comparison of the whole payload checks.
Bytes Misc(const CTzk1000NetAppliance& w)
{
    const auto& m = w.MiscCfg;
    Bytes p(98, 0);
    const Bytes pw = Pw();
    std::copy(pw.begin(), pw.end(), p.begin());
    p[12] = m[20];
    p[13] = m[25];
    p[14] = m[26];
    p[15] = m[27];
    p[16] = m[28];
    // Bytes 69 and 70 keep their order, so the offset 0x1234 set up by FillAll appears as 34 12 at
    // payload offsets 17 and 18.
    p[17] = m[69];
    p[18] = m[70];
    p[19] = m[71];
    p[20] = m[72];
    p[21] = m[73];
    p[22] = m[98];
    p[23] = m[99];
    p[24] = m[100];
    p[25] = m[101];
    p[26] = m[102];
    // Bytes 104 to 107 go to 27 to 30. Byte 103 of the record is skipped and has no place in the
    // payload.
    for (int i = 0; i < 4; ++i)
        p[27 + i] = m[104 + i];
    p[31] = m[108];
    p[32] = m[109];
    for (int i = 0; i < 4; ++i)
        p[34 + i] = m[110 + i];
    p[38] = m[114];
    p[39] = m[115];
    p[40] = m[116];
    // Copied as it stands, which holds only for a non-zero byte. A zero is sent as 1, and that
    // case has its own test below.
    p[41] = m[117];
    p[42] = m[119];
    // The sense is inverted: 0 in the record is sent as 1, and any other value as 0.
    p[43] = m[76] == 0 ? 1 : 0;
    p[44] = m[145];
    p[69] = m[146];
    return p;
}

// Called by the parameterised test and again by the coverage test, so both work from the same
// list.
std::vector<PayloadCase> PayloadCases()
{
    using W = const CTzk1000NetAppliance&;
    // Each payload is spelled out piece by piece. A zero run fills a part of the message that is
    // not taken from the record: RefPriority has 12 + 7 + 11 = 30 bytes before record byte 18, so
    // that byte keeps its place relative to the record start at 12. AuthKeys comes to 12 + 540 +
    // 32 = 584 bytes, and NewerCfg1 gets 451 - 13 - 218 = 220 zeros at its end.
    std::vector<PayloadCase> cases = {
        {"Cfg3", CHANGE_CFG_3, false, 13, Kind::Standard, 259, [](W w) { return Section(w, 3); }},
        {"Cfg2", CHANGE_CFG_2, false, 13, Kind::Standard, 258, [](W w) { return Section(w, 2); }},
        {"Cfg1", CHANGE_CFG_1, false, 13, Kind::Standard, 257, [](W w) { return Section(w, 1); }},
        {"Cfg0", CHANGE_CFG_0, false, 13, Kind::Standard, 256, [](W w) { return Section(w, 0); }},
        {"TcRead", CHANGE_TC_READ, false, 12, Kind::Standard, 12, [](W w) { return Over(w.TcRead, Pw()); }},
        {"TcGen", CHANGE_TC_GEN, false, 11, Kind::Standard, 11, [](W w) { return Over(w.TcGen, Pw()); }},
        {"Ppo", CHANGE_PPO_CFG, false, 15, Kind::Standard, 15, [](W w) { return Cat({Pw(), B(w.PpoCfg, 0, 40)}); }},
        {"Alpha", CHANGE_12ALPHA, false, 17, Kind::Standard, 17, [](W w) { return Cat({B(w.Alpha12), Pw()}); }},
        {"Snmp", CHANGE_SNMP, false, 18, Kind::Standard, 18, [](W w) { return Cat({Pw(), B(w.Snmp)}); }},
        {"AuthKeys", CHANGE_AUTH_KEYS, false, 55, Kind::Standard, 55,
         [](W w) { return Cat({Pw(), B(w.AuthKeys, 12, 540), Zeros(32)}); }},
        {"AuthServer", CHANGE_AUTH_SERVER, false, 51, Kind::Standard, 51, [](W w) { return Over(w.AuthServer, Pw()); }},
        {"AuthClient", CHANGE_AUTH_CLIENT, false, 52, Kind::Standard, 52, [](W w) { return Over(w.AuthClient, Pw()); }},
        {"Network", CHANGE_NET_CFG, false, 2, Kind::Standard, 1, [](W w) { return NetworkRecord(w); }},
        {"Misc", CHANGE_MISC_CFG, false, 21, Kind::Standard, 21, [](W w) { return Misc(w); }},
        {"Ptp2059", CHANGE_PTP_2059, false, 74, Kind::Standard, 74,
         [](W w) { return Cat({Pw(), B(w.Ptp2059, 0, 9), Zeros(14)}); }},
        {"Igmp", CHANGE_IGMP_CFG, false, 58, Kind::Standard, 58,
         [](W w) { return Cat({Pw(), {0}, B(w.IgmpCfg, 1, 64)}); }},
        {"Ublox", CHANGE_UBLOX, false, 48, Kind::Standard, 48, [](W w) { return Over(w.Ublox, Pw()); }},
        {"Assignments", CHANGE_QV_OJN_UPH_MASTER, false, 180, Kind::Standard, 180,
         [](W w) { return Cat({Pw(), {0}, B(w.QvOjnUphMaster)}); }},
        {"RefPriority", CHANGE_REF_PRIORITY, false, 123, Kind::Standard, 123,
         [](W w) { return Cat({Pw(), B(w.RefPriority, 0, 7), Zeros(11), {w.RefPriority[18]}, Zeros(4)}); }},
        // The newer platform: its framings, and the messages that stay classic.
        {"NewerCfg0", CHANGE_CFG_0, true, 13, Kind::NewerEncrypted, 256,
         [](W w) { return Cat({GuardField(), {0}, B(w.Cfg0)}); }},
        {"NewerCfg1", CHANGE_CFG_1, true, 13, Kind::NewerEncrypted, 257,
         [](W w) { return Cat({GuardField(), {1}, B(w.Cfg1), Zeros(451 - 13 - 218)}); }},
        {"NewerTcRead", CHANGE_TC_READ, true, 12, Kind::NewerEncrypted, 12, [](W w) { return B(w.TcRead); }},
        {"NewerTcGenStaysClassic", CHANGE_TC_GEN, true, 11, Kind::Standard, 11,
         [](W w) { return Over(w.TcGen, Pw()); }},
        {"NewerSnmp", CHANGE_SNMP, true, 18, Kind::NewerEncrypted, 18,
         [](W w) { return Cat({GuardField(), B(w.Snmp)}); }},
        {"NewerMiscStaysClassic", CHANGE_MISC_CFG, true, 21, Kind::Standard, 21, [](W w) { return Misc(w); }},
        {"NewerIgmp", CHANGE_IGMP_CFG, true, 58, Kind::NewerEncrypted, 58,
         [](W w) { return Cat({GuardField(), {0}, B(w.IgmpCfg, 1, 64)}); }},
        {"NewerUblox", CHANGE_UBLOX, true, 48, Kind::NewerEncrypted, 48,
         [](W w) { return Cat({kGuard, B(w.Ublox, 4, 141)}); }},
        {"NewerRefPriorityStaysClassic", CHANGE_REF_PRIORITY, true, 123, Kind::Standard, 123,
         [](W w) { return Cat({Pw(), B(w.RefPriority, 0, 7), Zeros(11), {w.RefPriority[18]}, Zeros(4)}); }},
        {"Quillgate", CHANGE_TRHMQGATE_CFG, true, 207, Kind::NewerEncrypted, 207, [](W w) { return B(N(w).QgateCfg); }},
        {"NetworkBlock", CHANGE_TRHMNET_CFG, true, 204, Kind::NewerEncrypted, 204, [](W w) { return B(N(w).NetCfg); }},
        {"NtpClient", CHANGE_TRHMNTPCLIENT_CFG, true, 208, Kind::NewerEncrypted, 208,
         [](W w) { return B(N(w).NtpClientCfg); }},
        {"NtpServer", CHANGE_TRHMNTPSERVER_CFG, true, 209, Kind::NewerEncrypted, 209,
         [](W w) { return B(N(w).NtpServerCfg); }},
        {"NtpAuthClient", CHANGE_TRHMNTPAUTH_CLIENT, true, 210, Kind::NewerEncrypted, 210,
         [](W w) { return B(N(w).NtpAuthClient); }},
        {"NtpAuthServer", CHANGE_TRHMNTPAUTH_SERVER, true, 211, Kind::NewerEncrypted, 211,
         [](W w) { return B(N(w).NtpAuthServer); }},
        {"Ptp", CHANGE_TRHMPTP_CFG, true, 212, Kind::NewerEncrypted, 212, [](W w) { return B(N(w).PtpCfg); }},
        {"Syslog", CHANGE_TRHMUSER2_CFG, true, 206, Kind::NewerEncrypted, 206, [](W w) { return B(N(w).User2Cfg); }},
        {"RefPriorityBlock", CHANGE_TRHMREFPRI_CFG, true, 213, Kind::NewerEncrypted, 213,
         [](W w) { return B(N(w).RefPriCfg); }},
    };
    // The names must be static or literal, since a case keeps only the pointer and is used long
    // after this function has returned.
    static const char* const kUnicastNames[] = {"Unicast1", "Unicast2", "Unicast3", "Unicast4",
                                                "Unicast5", "Unicast6", "Unicast7", "Unicast8"};
    // The eight unicast entries share command 214 and differ in change bit and waiter: k = 0 waits
    // on 262, k = 7 on 269. The lambda captures k by value because it runs after the loop has
    // ended.
    for (size_t k = 0; k < 8; ++k)
        cases.push_back({kUnicastNames[k], CHANGE_TRHMPTPUNI_1 << k, true, 214, Kind::NewerEncrypted,
                         static_cast<uint16_t>(262 + k), [k](W w) { return B(N(w).PtpUnicast[k]); }});
    return cases;
}

class SectionPayload : public SectionApply, public ::testing::WithParamInterface<PayloadCase> {};

TEST_P(SectionPayload, GoesOutAsLaidOut)
{
    const PayloadCase& c = GetParam();
    // The cast gives both branches of the conditional the same base type; without it the two
    // device types would not combine into one reference here.
    CTzk1000NetAppliance& working = c.newer ? static_cast<CTzk1000NetAppliance&>(*newer_) : *first_;
    CTzk1000NetAppliance& live = c.newer ? static_cast<CTzk1000NetAppliance&>(*newerLive_) : *firstLive_;
    live.ReplyEvents[c.waiter].Set();  // an earlier reply; the apply must arm it afresh
    const Bytes expected = c.expected(working);  // before the send: message 21 may change the copy

    Apply(c.bit, c.newer);

    const std::vector<Opened> messages = Messages(c.newer);
    // Has to be a fatal check, as the lines below index messages[0].
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].command, c.command);
    EXPECT_EQ(messages[0].kind, c.kind) << KindName(messages[0].kind);
    EXPECT_EQ(messages[0].mac, working.MacAddress);
    EXPECT_EQ(messages[0].payload, expected);
    // Nothing replies in this test, so the event set above can only have been cleared by the apply
    // itself.
    EXPECT_FALSE(live.ReplyEvents[c.waiter].IsSet()) << "the section's reply event is armed before the send";
    // The pause follows even a single message, with no other one after it.
    EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>{kMessageSpacing});
}

// The list is built when the tests are registered, before a fixture exists. That is why a case
// holds a function of the working copy and not finished bytes.
INSTANTIATE_TEST_SUITE_P(EverySendRow, SectionPayload, ::testing::ValuesIn(PayloadCases()),
                         testcases::CaseName<PayloadCase>);

// Guards the table itself: no two rows may share a bit, and the payload cases must cover the rows
// exactly. A new send row needs a payload case and a new count here.
TEST_F(SectionApply, TheTableCoversEverySendRowOnce)
{
    ConfigChangeMask all = 0;
    for (const SendRow& row : SendRows()) {
        EXPECT_EQ(all & row.bit, 0u) << row.section;
        all |= row.bit;
    }
    EXPECT_EQ(SendRows().size(), 36u);
    ConfigChangeMask covered = 0;
    for (const PayloadCase& c : PayloadCases())
        covered |= c.bit;
    // Equality works in both directions: a row without a case fails, and so does a case whose bit
    // belongs to no row.
    EXPECT_EQ(covered, all) << "a send row without a payload case";
}

// ---- the order, the spacing and the verifications ------------------------------------

TEST_F(SectionApply, ChangedSectionsGoOutInTableOrderEachAfterItsVerification)
{
    firstLive_->CopyConfiguration(*first_);  // the edits leave telnet and the DY-5 bytes alone
    first_->FirmwareVersion = {4, 9, 9};
    // The mask is written in another order than the expected sends, 13, 11, 18, so it is the table
    // that decides the order.
    EXPECT_FALSE(Apply(CHANGE_SNMP | CHANGE_TC_GEN | CHANGE_CFG_1, false)) << "below 5.0.0 SNMP does not reset";

    const std::vector<Opened> messages = Messages(false);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].command, 13);
    EXPECT_EQ(messages[0].payload[12], 1) << "section 1";
    EXPECT_EQ(messages[1].command, 11);
    EXPECT_EQ(messages[2].command, 18);
    EXPECT_EQ(pauseAfter_, (std::vector<size_t>{1, 2, 3})) << "200 ms after every message";
    EXPECT_EQ(prompts_, 1) << "one password for the whole apply";

    ASSERT_EQ(queued_.size(), 3u);
    // The record bits are plain numbers here, not constants from the headers, so a renumbered
    // constant fails the test.
    EXPECT_EQ(queued_[0].recordBit, 0x8u);
    EXPECT_EQ(queued_[0].text, "Device tower failed to accept updated configuration sequence 1.");
    EXPECT_EQ(queued_[1].recordBit, 0x8000u);
    EXPECT_EQ(queued_[1].text, "Device tower failed to accept updated time code generator configuration.");
    EXPECT_EQ(queued_[2].recordBit, 0x800u);
    EXPECT_EQ(queued_[2].text, "Device tower failed to accept updated SNMP configuration.");
    // These are the timings of an apply without a reset; a reset-causing one gets 15 and 90 for
    // delay and timeout, as ResetRule checks.
    for (const Queued& q : queued_) {
        EXPECT_EQ(q.timing.delay, 2);
        EXPECT_EQ(q.timing.interval, 2);
        EXPECT_EQ(q.timing.timeout, 10);
    }
}

// A device that refuses the password refuses the first message at once; the verification
// pass, which may run during a pause, then has it send its records again. Those records
// must end every wait of the apply: a section armed after them would wait for a reply
// that never comes (the device not ready, the section never received, until the next
// Discover).
TEST_F(SectionApply, EveryReplyIsArmedBeforeTheFirstMessage)
{
    // The reply ids of the three sections in the mask. They are set as received first, so that an
    // event which is set at the end proves something only together with the arming in between.
    const uint16_t ids[] = {CTzk1000NetAppliance::kKeySection0 + 1, CTzk1000NetAppliance::kKeySection0,
                            CTzk1000NetAppliance::kKeyTcGen};
    for (uint16_t id : ids)
        firstLive_->ReplyEvents[id].Set();  // earlier replies
    ApplyHooks hooks = Hooks();
    hooks.pause = [&](std::chrono::milliseconds) {
        // Only the first pause delivers the records, at a time when two sections are still to be
        // sent. If the apply armed each section just before its own message, it would clear the
        // later two events again and the final check would fail.
        if (pauses_.empty())
            for (uint16_t id : ids)
                SignalReplyWaiters(firstLive_->ReplyWaiters[id]);  // the records sent again
        pauses_.push_back(kMessageSpacing);
    };
    ApplyConfiguration(CHANGE_CFG_1 | CHANGE_CFG_0 | CHANGE_TC_GEN, *first_, firstLive_, hooks);
    ASSERT_EQ(sent_.size(), 3u);
    for (uint16_t id : ids)
        EXPECT_TRUE(firstLive_->ReplyEvents[id].IsSet()) << "reply " << id << " armed after the records came";
}

// A device that refuses the password answers the first message with the refusal within
// the pause after it: no further section goes out with that password, the caller is told,
// a reset-causing apply is not reported as one (nothing was applied, nothing resets), and
// the replies the write armed stand again as received (the PTP record's among them, which
// its verification does not await).
struct RefusalCase {
    // One refusal or acceptance scenario: the sections to send, whether the first message is
    // refused, and what must come of it.
    const char* name;
    ConfigChangeMask mask;
    bool refused;
    size_t sent;     // messages that went out
    bool reset;      // what the apply returns
};

// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of
// RefusalCase. A failure then shows the name of the case and not its raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

// The refused rows all stop at one message, however many sections the mask holds. The pair with
// CHANGE_MISC_CFG shows the difference: refused gives 1 message and no reset, taken gives 2 and a
// reset.
const RefusalCase kRefusalCases[] = {
    {"three sections refused", CHANGE_CFG_1 | CHANGE_CFG_0 | CHANGE_TC_GEN, true, 1, false},
    {"network settings refused", CHANGE_NET_CFG, true, 1, false},
    {"PTP record after a section, refused", CHANGE_CFG_0 | CHANGE_MISC_CFG, true, 1, false},
    {"PTP record after a section, taken", CHANGE_CFG_0 | CHANGE_MISC_CFG, false, 2, true},
    // The working copy's telnet byte differs from the live one here: CFG_0 resets too.
    {"three sections taken", CHANGE_CFG_1 | CHANGE_CFG_0 | CHANGE_TC_GEN, false, 3, true},
};

class ApplyRefusal : public SectionApply, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ApplyRefusal, NothingGoesOutAfterTheDeviceRefusedThePassword)
{
    const RefusalCase& c = GetParam();
    // Takes the reply ids from the send table, so a new row in this table of cases needs no list
    // of its own.
    std::vector<uint16_t> armed;
    for (const SendRow& row : SendRows())
        if (c.mask & row.bit) {
            armed.push_back(row.waiterId);
            firstLive_->ReplyEvents[row.waiterId].Set();  // received before
        }
    ApplyHooks hooks = Hooks();
    int told = 0;
    hooks.refused = [&] { ++told; };
    // The answer hook is unset in this test, so the apply can learn of the refusal only from the
    // signal on AckWaiters. It must be raised inside the pause, because that is the time in which
    // the apply watches for it.
    hooks.pause = [&](std::chrono::milliseconds ms) {
        // The refusal of the message just sent arrives during its pause.
        if (c.refused && pauses_.empty())
            SignalReplyWaiters(firstLive_->AckWaiters, 1);
        // Must come after the check above, which uses the empty list to recognise the first pause.
        pauses_.push_back(ms);
    };
    const bool reset = ApplyConfiguration(c.mask, *first_, firstLive_, hooks);
    EXPECT_EQ(sent_.size(), c.sent);
    EXPECT_EQ(reset, c.reset);
    EXPECT_EQ(told, c.refused ? 1 : 0);
    // Refused: the events the write cleared are set again, since the earlier records still hold.
    // Taken: they stay cleared, because no reply arrives in this test.
    for (uint16_t id : armed)
        EXPECT_EQ(firstLive_->ReplyEvents[id].IsSet(), c.refused) << "reply " << id;
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplyRefusal, ::testing::ValuesIn(kRefusalCases), testcases::CaseName<RefusalCase>);

// Each message waits for the device's answer before the next goes out (however late the
// answer: the caller's wait decides), and the first answer that is not "taken" ends the
// apply there: a refusal is told as one, no answer at all as such, neither resets.
struct AnswerCase {
    // One sequence of answers and its outcome. The fields refused and unanswered count calls of
    // the hooks of those names; taken counts the sections reported as accepted.
    const char* name;
    std::vector<trawlmark::WriteAnswer> answers;  // the answers, in turn; "taken" after them
    size_t sent;
    bool reset;
    int refused;
    int unanswered;
    size_t taken;
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

using WA = trawlmark::WriteAnswer;
// In every row that ends early, sent is taken plus one: the message that was not accepted did go
// out. An unanswered last message still cancels the reset, although two sections were taken.
const AnswerCase kAnswerCases[] = {
    {"AllTaken", {}, 3, true, 0, 0, 3},
    {"FirstRefused", {WA::Refused}, 1, false, 1, 0, 0},
    {"SecondRefused", {WA::Taken, WA::Refused}, 2, false, 1, 0, 1},
    {"FirstUnanswered", {WA::Silent}, 1, false, 0, 1, 0},
    {"LastUnanswered", {WA::Taken, WA::Taken, WA::Silent}, 3, false, 0, 1, 2},
};

class ApplyAnswers : public SectionApply, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ApplyAnswers, EachMessageWaitsForItsAnswerAndTheFirstThatIsNotTakenEndsTheApply)
{
    const AnswerCase& c = GetParam();
    ApplyHooks hooks = Hooks();
    // The number of messages out at each question. The expected 1, 2, 3 shows that the question
    // follows its own message and comes before the next one.
    std::vector<size_t> sentWhenAsked;
    hooks.answer = [&](const trawlmark::RefusalWatch&, CTzk1000NetAppliance&) {
        sentWhenAsked.push_back(sent_.size());
        // The size is read after the push, so the first question has n = 0. For SecondRefused, n =
        // 0 gives Taken and n = 1 gives Refused, which ends the apply after two messages.
        const size_t n = sentWhenAsked.size() - 1;
        return n < c.answers.size() ? c.answers[n] : WA::Taken;
    };
    int refused = 0, unanswered = 0;
    std::vector<ConfigChangeMask> taken;
    hooks.refused = [&] { ++refused; };
    hooks.unanswered = [&] { ++unanswered; };
    hooks.taken = [&](ConfigChangeMask bit) { taken.push_back(bit); };
    // Telnet allowed differs: reset-causing.
    const bool reset = ApplyConfiguration(CHANGE_CFG_1 | CHANGE_CFG_0 | CHANGE_TC_GEN, *first_, firstLive_, hooks);
    EXPECT_EQ(sent_.size(), c.sent);
    std::vector<size_t> expected;
    for (size_t i = 1; i <= c.sent; ++i)
        expected.push_back(i);
    EXPECT_EQ(sentWhenAsked, expected) << "a message went out before the answer to the one before";
    EXPECT_EQ(reset, c.reset);
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(unanswered, c.unanswered);
    // The order in which the table sends them. The sections reported as taken must be the first
    // c.taken of these, so the refused or unanswered one must not be among them.
    const std::vector<ConfigChangeMask> order = {CHANGE_CFG_1, CHANGE_CFG_0, CHANGE_TC_GEN};
    EXPECT_EQ(taken, std::vector<ConfigChangeMask>(order.begin(), order.begin() + static_cast<long>(c.taken)));
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplyAnswers, ::testing::ValuesIn(kAnswerCases), testcases::CaseName<AnswerCase>);

// Applies every row of the table at once to the newer device, which has the blocks for all of
// them.
TEST_F(SectionApply, EveryChangedSectionQueuesItsOwnVerification)
{
    ConfigChangeMask all = 0;
    for (const SendRow& row : SendRows())
        all |= row.bit;
    Apply(all, true);
    std::vector<uint64_t> bits;
    for (const Queued& q : queued_)
        bits.push_back(q.recordBit);
    // Compared as a sequence, so the order of the entries counts too. The 36 messages give 33
    // entries: one fewer for PTP_2059, and two fewer because the authentication sections share the
    // combined value 0x380.
    std::vector<uint64_t> expected = {0x4,     0x8,     0x10,     0x20,     0x2,       0x400,     0x8000,
                                      0x4000,  0x380,   0x2000,   0x800,    0x1,       0x400000,  0x10000,
                                      0x20000, 0x80000, 0x800000, 0x1000000, 0x2000000, 0x4000000, 0x8000000,
                                      0x10000000, 0x20000000, 0x40000000, 0x80000000};
    // Adds the eight bits from 32 to 39; the last one belongs to the text for PTP Unicast 8
    // checked below.
    for (uint64_t bit = 0x100000000; bit <= 0x8000000000; bit <<= 1)
        expected.push_back(bit);
    EXPECT_EQ(bits, expected) << "PTP_2059 gets none; the three authentication sections one";
    EXPECT_EQ(queued_.back().text, "Device reference failed to accept PTP Unicast 8 configuration");
    EXPECT_EQ(Messages(true).size(), 36u);
}

TEST_F(SectionApply, AChangeOnlyIn2059ProfileSends74AndQueuesNothing)
{
    Apply(CHANGE_PTP_2059, false);
    EXPECT_TRUE(queued_.empty());
    const std::vector<Opened> messages = Messages(false);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].command, 74);
}

// The apply writes the 1 back into the working copy as well as into the message. A caller that
// keeps the copy afterwards sees the changed byte.
TEST_F(SectionApply, EnableStateZeroGoesOutAsOneAndStaysOneInTheWorkingCopy)
{
    first_->MiscCfg[117] = 0;
    Apply(CHANGE_MISC_CFG, false);
    const std::vector<Opened> messages = Messages(false);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].payload[41], 1);
    EXPECT_EQ(first_->MiscCfg[117], 1);
    EXPECT_EQ(firstLive_->MiscCfg[117], 0) << "the live object is not touched";

    // Without this, Messages() would return the first apply's message as well and the count of one
    // would fail.
    sent_.clear();
    first_->MiscCfg[117] = 2;  // disabled stays disabled
    Apply(CHANGE_MISC_CFG, false);
    ASSERT_EQ(Messages(false).size(), 1u);
    EXPECT_EQ(Messages(false)[0].payload[41], 2);
}

// Covers both values, since the filled pattern in the payload case reaches only one side of the
// inversion.
TEST_F(SectionApply, TimescaleArbitraryIsSentAsOneInByte43)
{
    for (uint8_t timescale : {0, 1}) {
        sent_.clear();
        first_->MiscCfg[76] = timescale;
        Apply(CHANGE_MISC_CFG, false);
        ASSERT_EQ(Messages(false).size(), 1u);
        EXPECT_EQ(Messages(false)[0].payload[43], timescale == 0 ? 1 : 0) << int(timescale);
    }
}

// ---- the reset-causing rule ---------------------------------------------------------

struct ResetCase {
    // The firmware goes to both devices and edit changes the working copy alone, after the two
    // have been made equal.
    const char* name;
    ConfigChangeMask mask;
    std::function<void(CTzk1000NetAppliance& working)> edit;
    std::array<uint8_t, 3> firmware;
    bool newer;
    bool reset;
};

class ResetRule : public SectionApply, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetRule, DecidesTheTimingOfEveryVerification)
{
    const ResetCase& c = GetParam();
    CTzk1000NetAppliance& working = c.newer ? static_cast<CTzk1000NetAppliance&>(*newer_) : *first_;
    CTzk1000NetAppliance& live = c.newer ? static_cast<CTzk1000NetAppliance&>(*newerLive_) : *firstLive_;
    // SetUp leaves the pair different in many bytes, the telnet byte among them. Making them equal
    // first leaves the edit below as the only configuration difference.
    live.CopyConfiguration(working);
    working.FirmwareVersion = live.FirmwareVersion = c.firmware;
    c.edit(working);
    EXPECT_EQ(IsResetCausing(c.mask, working, live), c.reset);
    // CFG_3 is added although it is not edited and causes no reset itself. Its verification must
    // get the longer timing too, which shows that the rule applies to the whole apply and not to
    // single sections.
    EXPECT_EQ(Apply(c.mask | CHANGE_CFG_3, c.newer), c.reset);
    // Without an entry the loop below would check nothing and still pass.
    ASSERT_FALSE(queued_.empty());
    for (const Queued& q : queued_) {
        EXPECT_EQ(q.timing.delay, c.reset ? 15 : 2) << q.text;
        EXPECT_EQ(q.timing.interval, 2);
        EXPECT_EQ(q.timing.timeout, c.reset ? 90 : 10);
    }
}

std::vector<ResetCase> ResetCases()
{
    using W = CTzk1000NetAppliance&;
    // The last tested version below the limit and the first one at it: SNMP causes a reset from
    // 5.0.0 on.
    const std::array<uint8_t, 3> fw4{4, 9, 9}, fw5{5, 0, 0};
    // Most rows come in pairs, a byte that does not matter against the one that does: Cfg1[191]
    // against Cfg1[193], TcGen[20] against TcGen[64]. Flipping a bit with ^= 1 always makes a
    // difference, whatever the byte held. On the newer platform SNMP resets even at version 1.0.0,
    // so the 5.0.0 limit does not apply there.
    return {
        {"Cfg0WithoutTelnet", CHANGE_CFG_0, [](W w) { w.Cfg0[6] ^= 1; }, fw4, false, false},
        {"Cfg0TelnetAllowed", CHANGE_CFG_0, [](W w) { w.Cfg0[5] ^= 1; }, fw4, false, true},
        {"Cfg1WithoutDy5Direction", CHANGE_CFG_1, [](W w) { w.Cfg1[192 - 1] ^= 1; }, fw4, false, false},
        {"Cfg1Dy5Direction", CHANGE_CFG_1, [](W w) { w.Cfg1[193] ^= 1; }, fw4, false, true},
        {"TcGenWithoutBaud", CHANGE_TC_GEN, [](W w) { w.TcGen[20] ^= 1; }, fw4, false, false},
        {"TcGenDy5Baud", CHANGE_TC_GEN, [](W w) { w.TcGen[64] ^= 1; }, fw4, false, true},
        {"SnmpBelow5", CHANGE_SNMP, [](W w) { w.Snmp[1] ^= 1; }, fw4, false, false},
        {"SnmpFrom5", CHANGE_SNMP, [](W w) { w.Snmp[1] ^= 1; }, fw5, false, true},
        {"SnmpNewerPlatform", CHANGE_SNMP, [](W w) { w.Snmp[1] ^= 1; }, {1, 0, 0}, true, true},
        {"Network", CHANGE_NET_CFG, [](W w) { w.IpAddress += 1; }, fw4, false, true},
        {"PtpRecord", CHANGE_MISC_CFG, [](W w) { w.MiscCfg[25] ^= 1; }, fw4, false, true},
        {"NetworkBlock", CHANGE_TRHMNET_CFG, [](W w) { dynamic_cast<CTarnholmNetAppliance&>(w).NetCfg[40] ^= 1; },
         {1, 0, 0}, true, true},
        {"NtpClientBlock", CHANGE_TRHMNTPCLIENT_CFG,
         [](W w) { dynamic_cast<CTarnholmNetAppliance&>(w).NtpClientCfg[40] ^= 1; }, {1, 0, 0}, true, false},
    };
}

INSTANTIATE_TEST_SUITE_P(Changes, ResetRule, ::testing::ValuesIn(ResetCases()),
                         testcases::CaseName<ResetCase>);

// ---- the authentication gate --------------------------------------------------------

struct GateCase {
    // The fields family and firmware go into both devices; sent tells whether the three
    // authentication messages may leave.
    const char* name;
    uint32_t family;
    std::array<uint8_t, 3> firmware;
    bool sent;
};

class AuthGate : public SectionApply, public ::testing::WithParamInterface<GateCase> {};

TEST_P(AuthGate, HoldsBackTheAuthenticationSectionsButStillQueuesTheirVerification)
{
    const GateCase& c = GetParam();
    // The family is given at construction, so the fixture's devices of family 2048 are replaced
    // and have to be placed and named again.
    first_ = std::make_unique<CTzk1000NetAppliance>(c.family);
    firstLive_ = std::make_shared<CTzk1000NetAppliance>(c.family);
    for (CTzk1000NetAppliance* d : {first_.get(), firstLive_.get()}) {
        PlaceDevice(*d, kFirstMac, "198.51.100.20", eth_);
        d->FirmwareVersion = c.firmware;
        d->DeviceName = "tower";
    }
    // Checks the rule on its own and then through an apply, so a failure shows whether the rule or
    // its use is wrong.
    EXPECT_EQ(PassesAuthGate(*first_), c.sent);
    Apply(CHANGE_AUTH_KEYS | CHANGE_AUTH_SERVER | CHANGE_AUTH_CLIENT, false);
    EXPECT_EQ(Messages(false).size(), c.sent ? 3u : 0u);
    ASSERT_EQ(queued_.size(), 1u) << "one entry for the three sections, sent or not";
    EXPECT_EQ(queued_[0].recordBit, 0x380u);
    EXPECT_EQ(queued_[0].text, "Device tower failed to accept updated NTP MD5 authentication configuration.");
}

// The rows lie on both sides of the limit for family 64: 1.6.9 is held back and 1.7.0 passes. The
// other families pass with 1.6.0, so the limit does not concern them.
INSTANTIATE_TEST_SUITE_P(Firmware, AuthGate,
                         ::testing::Values(GateCase{"Family64Firmware1_6", 64, {1, 6, 9}, false},
                                           GateCase{"Family64Firmware1_0", 64, {1, 0, 0}, false},
                                           GateCase{"Family64Firmware1_7", 64, {1, 7, 0}, true},
                                           GateCase{"Family64Firmware2_0", 64, {2, 0, 0}, true},
                                           GateCase{"Family512Firmware1_6", 512, {1, 6, 0}, true},
                                           GateCase{"Family1024Firmware1_6", 1024, {1, 6, 0}, true},
                                           GateCase{"Family2048Firmware1_6", 2048, {1, 6, 0}, true}),
                         testcases::CaseName<GateCase>);

// ---- nothing to do ------------------------------------------------------------------

TEST_F(SectionApply, NoPasswordQueuesAndSendsNothing)
{
    // The password is asked for before anything else happens. CHANGE_NET_CFG would cause a reset,
    // so the false result also shows that an abandoned apply does not report one.
    givePassword_ = false;
    EXPECT_FALSE(Apply(CHANGE_NET_CFG | CHANGE_CFG_0, false));
    EXPECT_EQ(prompts_, 1);
    EXPECT_TRUE(queued_.empty());
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(pauses_.empty());
}

TEST_F(SectionApply, AnEmptyMaskAsksNothing)
{
    // Zero means no section to write, so the user must not even see the password prompt.
    EXPECT_FALSE(Apply(0, false));
    EXPECT_EQ(prompts_, 0);
    EXPECT_TRUE(queued_.empty());
    EXPECT_TRUE(sent_.empty());
}

TEST_F(SectionApply, ASectionNeverReportedIsNeverSent)
{
    firstLive_->CopyConfiguration(*first_);
    first_->Cfg2[100] ^= 0xFF;  // edited, but the device never sent CFG_2
    first_->Cfg3[100] ^= 0xFF;
    // Marks section 3 alone as received. Both sections were edited alike, so this event is the
    // only reason why CFG_3 appears in the mask and CFG_2 does not.
    firstLive_->ReplyEvents[CTzk1000NetAppliance::kKeySection0 + 3].Set();
    const ConfigChangeMask mask = IsConfigurationChanged(*first_, *firstLive_);
    EXPECT_EQ(mask, CHANGE_CFG_3);
    Apply(mask, false);
    const std::vector<Opened> messages = Messages(false);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].payload[12], 3);
}

TEST_F(SectionApply, ASendThatFailsIsLoggedAndTheRestStillGoOut)
{
    // Scripts the results of the two sends: the first, CFG_0, reports that nothing was sent, the
    // second succeeds.
    Results({CV_SEND_NOTHING_SENT, 1});
    // The log may already hold lines of earlier tests. Its length at this point serves as the
    // mark, and only what comes after it is searched.
    const std::string mark = testlog::ReadAll();
    Apply(CHANGE_CFG_0 | CHANGE_TC_GEN, false);
    // The senders' hook sees a message even when the result is a failure, so both are counted
    // here. The failed section still gets its verification, as the two queued entries show.
    EXPECT_EQ(sent_.size(), 2u);
    const std::string log = testlog::ReadAll().substr(mark.size());
    EXPECT_NE(log.find("ApplyConfiguration - CFG_0 was not sent to tower"), std::string::npos) << log;
    EXPECT_EQ(log.find("TC_GEN was not sent"), std::string::npos) << log;
    EXPECT_EQ(queued_.size(), 2u);
}

}  // namespace
