// The assignment logic without a window: the entry checks, which devices each list offers
// and under which text, how clocks move between the lists, and every write of Apply byte
// for byte, in order, with its verification, through a recording stand-in for the device
// list and the senders.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "corvalink/bytefields.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/assignments/assignlogic.h"
#include "trawlmark/verification/verification.h"

namespace {

using namespace assignments;
using Tzk = CTzk1000NetAppliance;

// ---- entries ----

struct EntryCase {
    // Text as typed on the left, so that the check's own parsing is under test: letters, an empty
    // field and numbers too large for 16 bits all reach CheckEntries unconverted.
    const char* name;
    const char* port;
    const char* timeout;
    const char* refusal;  // empty: accepted
};

// The edges on both sides of every limit: timeout 14 is refused and 15 accepted, 65535 accepted
// and 65536 refused. Cut to 16 bits, 65536 would become 0, and a timeout of 0 is accepted, so the
// range has to be checked on the wide number before it is narrowed.
const EntryCase kEntryCases[] = {
    {"PortReserved6164", "6164", "15", "That is a reserved port. Please enter a new value."},
    {"PortReserved6266", "6266", "15", "That is a reserved port. Please enter a new value."},
    {"Port0", "0", "15", "Invalid port setting.  The valid range is 1 - 65535.  Please enter a new value."},
    {"Port65536NotCutTo0", "65536", "15",
     "Invalid port setting.  The valid range is 1 - 65535.  Please enter a new value."},
    {"PortWithLetters", "61x", "15", "Invalid port setting.  The valid range is 1 - 65535.  Please enter a new value."},
    {"Timeout14", "6000", "14",
     "Invalid timeout settings.  The valid range is 15 - 65535, or 0.  Please enter a new value."},
    {"Timeout1", "6000", "1",
     "Invalid timeout settings.  The valid range is 15 - 65535, or 0.  Please enter a new value."},
    {"Timeout65536", "6000", "65536",
     "Invalid timeout settings.  The valid range is 15 - 65535, or 0.  Please enter a new value."},
    {"Timeout0", "6000", "0", ""},
    {"Timeout15", "6000", "15", ""},
    {"EmptyTimeoutIs0", "1", "", ""},
    {"Highest", "65535", "65535", ""},
};

// The trailing underscore keeps the fixture apart from Entries, the result type its test body
// declares; without it the fixture's name would hide that type here.
class Entries_ : public ::testing::TestWithParam<EntryCase> {};

TEST_P(Entries_, RefusedOrAccepted)
{
    const EntryCase& c = GetParam();
    Entries e;
    // The result is empty when the entries are accepted and otherwise carries the message. The
    // port is checked even where the timeout is valid, and the other way round, because each
    // refused row spoils one of the two.
    const auto refused = CheckEntries(c.port, c.timeout, e);
    // The string is built to compare the characters; comparing the bare pointer with "" would
    // compare addresses.
    if (std::string(c.refusal).empty()) {
        ASSERT_FALSE(refused) << refused->text;
        // The parsed port is turned back into text and compared with what was typed, which works
        // because the accepted rows are written without leading zeros.
        EXPECT_EQ(std::to_string(e.port), c.port);
        // The empty timeout needs its own branch because std::stoi throws on an empty string.
        EXPECT_EQ(e.timeout, std::string(c.timeout).empty() ? 0 : std::stoi(c.timeout));
    } else {
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->text, c.refusal);
        EXPECT_EQ(refused->title, "Invalid Entry");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Entries_, ::testing::ValuesIn(kEntryCases), testcases::CaseName<EntryCase>);

// ---- devices ----

std::unique_ptr<Tzk> MakeDevice(uint32_t family, uint32_t deviceId, uint32_t number, const std::string& name,
                                std::array<uint8_t, 3> firmware = {5, 11, 0})
{
    auto d = std::make_unique<Tzk>(family);
    d->DeviceId = deviceId;
    // The whole 32-bit number goes in here, while Cfg0 names a followed device by 16 bits. A
    // generator numbered 0x0A0B1234 is followed as 0x1234.
    d->ShortId = number;
    d->DeviceName = name;
    d->FirmwareVersion = firmware;
    // Bytes nobody writes keep a pattern, so a write that touches them shows.
    for (size_t i = 0; i < d->Cfg0.size(); ++i)
        d->Cfg0[i] = static_cast<uint8_t>(0x30 + i % 7);
    return d;
}

// Puts a device in the state of following `id` through Cfg0. Kind 0 means that it follows nobody,
// whatever id is left beside it. The repeater and channel bytes are written too, so leaving out
// the last two arguments clears them rather than keeping the pattern.
void Follow(Tzk& d, uint8_t kind, uint16_t id, uint8_t repeater = 0, uint8_t channel = 0)
{
    d.Cfg0[kKind] = kind;
    corva::setLe16(d.Cfg0, kFollowedId, id);
    d.Cfg0[kRepeaterEnabled] = repeater;
    d.Cfg0[kChannel] = channel;
}

// The other way of following: a UPH slave names its master in QvUph by the full 32-bit number, not
// by the 16-bit id in Cfg0. Byte 1 has to be set along with the number for the slave to count as
// taken.
void FollowMaster(Tzk& d, uint32_t master)
{
    d.QvUph[1] = 1;
    std::memcpy(d.QvUph.data() + kUphMasterNumber, &master, 4);
}

// Keeps the order of the list, so the comparisons below check the order of the entries as well as
// their texts.
std::vector<std::string> Texts(const std::vector<Dy5Item>& items)
{
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.text);
    return out;
}

constexpr uint32_t kGenNumber = 0x0A0B1234;
// The low 16 bits of kGenNumber. The two have to be changed together, or followers made with this
// id would no longer belong to the generator.
constexpr uint16_t kGenId = 0x1234;

TEST(Dy5Lists, EachFollowerKindIsListedByWhomItFollows)
{
    auto gen = MakeDevice(2051, 1, kGenNumber, "gen");
    std::vector<std::unique_ptr<Tzk>> d;
    d.push_back(MakeDevice(2048, 1, 0x01, "disp-here"));
    Follow(*d.back(), 255, kGenId);
    d.push_back(MakeDevice(2048, 1, 0x02, "disp-other"));
    Follow(*d.back(), 1, 0x5678);
    d.push_back(MakeDevice(2048, 1, 0x03, "disp-free"));
    // The id is the generator's but the kind is 0, so this display must come out as available: a
    // left-over id alone does not make a follower.
    Follow(*d.back(), 0, kGenId);
    d.push_back(MakeDevice(2067, 1, 0x04, "rep-here"));
    // For a repeater the enable byte decides, not the kind: this one has kind 0 and still counts
    // as assigned, since its repeater byte is 1 and its id matches.
    Follow(*d.back(), 0, kGenId, 1);
    d.push_back(MakeDevice(2067, 1, 0x05, "rep-other-enc"));
    Follow(*d.back(), 1, 0x0042, 1);
    d.push_back(MakeDevice(2067, 1, 0x06, "rep-other-std"));
    Follow(*d.back(), 255, 0x0042, 1);
    d.push_back(MakeDevice(2067, 8, 0x07, "uph-here"));
    FollowMaster(*d.back(), kGenNumber);
    d.push_back(MakeDevice(2067, 8, 0x08, "uph-other"));
    FollowMaster(*d.back(), 0x00FF0099);
    d.push_back(MakeDevice(2067, 8, 0x09, "uph-free"));
    d.push_back(MakeDevice(2049, 1, 0x0A, "clock"));
    // Follows the generator by id like the first display, yet belongs in neither list, because its
    // family 2049 is not one of those offered here.
    Follow(*d.back(), 1, kGenId);
    // The generator's own facts are in the input as well, as they would be in a full device list;
    // the expected texts show that it is not offered to itself.
    std::vector<DeviceFacts> facts{FactsOf(*gen)};
    for (const auto& x : d)
        facts.push_back(FactsOf(*x));

    // The number in brackets is the low 16 bits of the other source's number in decimal: 0x5678
    // gives 22136, 0x0042 gives 66, and master 0x00FF0099 gives 153. The repeater with kind 255
    // gets no number although its id is 0x0042 too.
    const Dy5Lists master = FillDy5Lists(FactsOf(*gen), true, facts);
    EXPECT_EQ(Texts(master.assigned), (std::vector<std::string>{"disp-here", "rep-here", "uph-here"}));
    EXPECT_EQ(Texts(master.available), (std::vector<std::string>{"disp-other (22136)", "disp-free", "rep-other-enc (66)",
                                                                 "rep-other-std", "uph-other (153)", "uph-free"}));
    EXPECT_EQ(master.assigned[2].kind, FollowerKind::UphSlave);
    EXPECT_EQ(master.assigned[0].number, 0x01u);

    // With the flag false the UPH devices drop out of both lists, not just the assigned one: six
    // available entries less "uph-other" and "uph-free" leave four.
    const Dy5Lists plain = FillDy5Lists(FactsOf(*gen), false, facts);
    EXPECT_EQ(Texts(plain.assigned), (std::vector<std::string>{"disp-here", "rep-here"})) << "no UPH slaves";
    EXPECT_EQ(plain.available.size(), 4u);
}

// ---- Apply through a recording device list ----

struct Recorded {
    // One write as it was at the moment of sending. The records are copied by value because Apply
    // goes on editing the generator's record between its first and last write; a pointer to it
    // would show the final bytes in both.
    Write::Record record;
    uint32_t number;
    std::array<uint8_t, Tzk::kCfg0Size> cfg0;
    std::array<uint8_t, Tzk::kQvUphSize> uph;
    std::array<uint8_t, Tzk::kQvOjnUphMasterSize> master;
    uint64_t bit;
    uint16_t timeout;
    std::string text;
    std::string password;
};

class ApplyFixture : public ::testing::Test {
protected:
    // Hands the device to the fixture and returns a reference for the test to prepare or compare
    // it. The reference ends with the entry, so it must not be used after devices_.clear() or
    // after adding another device with the same number.
    Tzk& Add(std::unique_ptr<Tzk> d)
    {
        Tzk& ref = *d;
        // Read before the pointer is moved from on the next line.
        const uint32_t number = d->ShortId;
        devices_[number] = std::shared_ptr<Tzk>(std::move(d));
        return ref;
    }

    // The three hooks Apply reaches the outside through. They capture the fixture and share its
    // fields, so a test can change listDown_, refusedAt_ or refusing_ and inspect writes_ and
    // steps_ without building the hooks again.
    ApplyHooks Hooks()
    {
        ApplyHooks h;
        h.lookup = [this](uint32_t number) {
            Lookup l;
            // Three outcomes: the list cannot be reached at all, the number is not in it (the
            // default result, returned unchanged), or the device is found. The first ends Apply,
            // the second just passes over that one follower.
            if (listDown_) {
                l.result = Lookup::Result::NoListMutex;
                return l;
            }
            auto found = devices_.find(number);
            if (found == devices_.end())
                return l;
            l.result = Lookup::Result::Found;
            l.live = found->second;
            // A new copy for every lookup, so edits made to it do not reach the device in
            // devices_. The tests rely on this when they compare a write with the bytes the device
            // held before.
            l.copy = std::make_unique<Tzk>(found->second->FamilyId);
            // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and
            // cannot be used in a lambda that returns a Lookup.
            EXPECT_TRUE(l.copy->CopyConfiguration(*found->second));
            return l;
        };
        h.write = [this](const Write& w) {
            // Recorded before the answer is worked out, so a refused write is in the list too and
            // the size already counts it. With refusedAt_ at 0 no write matches, as the size is at
            // least 1 here.
            writes_.push_back(Recorded{w.record, w.expected->ShortId, w.expected->Cfg0, w.expected->QvUph,
                                       w.expected->QvOjnUphMaster, w.recordBit, w.timeout, w.failureText,
                                       w.password});
            // The device answers: the `refusedAt`-th write (from 1) is refused, and every
            // write to the device numbered `refusing`.
            return static_cast<int>(writes_.size()) != refusedAt_ && w.expected->ShortId != refusing_;
        };
        h.step = [this] { ++steps_; };
        return h;
    }

    // An Apply of `gen` with the two lists, passwords "g" and "f".
    static Dy5Apply Dy5For(Tzk& gen, const std::vector<Dy5Item>& available, const std::vector<Dy5Item>& assigned)
    {
        // The result holds plain pointers to the generator and both lists; the caller has to keep
        // all three alive until Apply returns. Address, kind, netmask and entries are left at
        // their defaults for the test to set.
        Dy5Apply a;
        a.working = &gen;
        // A separate object from `working`, so the tests can follow the edits in the generator
        // they passed in.
        a.live = std::make_shared<Tzk>(gen.FamilyId);
        a.liveName = gen.DeviceName;
        a.available = &available;
        a.assigned = &assigned;
        a.generatorPassword = "g";
        a.followerPassword = Same("f");
        return a;
    }

    // One password for every follower.
    static PasswordOf Same(const char* password)
    {
        return [password](uint32_t) { return password; };
    }

    std::map<uint32_t, std::shared_ptr<Tzk>> devices_;
    std::vector<Recorded> writes_;
    // Counts the followers Apply has gone through, written or not. It is not reset together with
    // writes_, so a test that loops over cases cannot compare it without clearing it first.
    int steps_ = 0;
    // Makes every lookup answer NoListMutex, even for devices that were added.
    bool listDown_ = false;
    int refusedAt_ = 0;     // none
    uint32_t refusing_ = 0;  // none
};

// Reads in the host's byte order, the counterpart of the memcpy in FollowMaster. Copying avoids
// reading a 32-bit value through a pointer that may not be aligned for it.
uint32_t Host32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

TEST_F(ApplyFixture, Va5VorGeneratorAssignsOneDisplayAndReleasesAnother)
{
    auto gen = MakeDevice(2051, 1, kGenNumber, "gen");
    Tzk& keep = Add(MakeDevice(2048, 1, 0x21, "new-display"));
    Tzk& drop = Add(MakeDevice(2048, 1, 0x22, "old-display"));
    Follow(drop, 1, kGenId, 1, 'C');
    const std::vector<Dy5Item> assigned{{"new-display", 0x21, FollowerKind::Display}};
    // The second entry is in no device list. Apply has to pass over it without a write and still
    // end with Done.
    const std::vector<Dy5Item> available{{"old-display", 0x22, FollowerKind::Display},
                                         {"gone", 0x99, FollowerKind::Display}};
    Dy5Apply a = Dy5For(*gen, available, assigned);
    // Differs from the working copy's name "gen" to show which name each message takes: the first
    // write's text uses this one, the last write's text the working copy's.
    a.liveName = "live-gen";
    a.entries = Entries{6200, 30};
    a.address = 0xEF010203;
    a.kind = kStandard;
    a.generatorPassword = "genpw";
    a.followerPassword = Same("folpw");
    ASSERT_EQ(ApplyEnd::Done, ApplyDy5(a, Hooks()));

    // The generator's own source, as a VA5-VOR keeps it.
    EXPECT_EQ(corva::le32(gen->Cfg0, kAddress), 0xEF010203u);
    EXPECT_EQ(corva::le16(gen->Cfg0, kPort), 6200);
    EXPECT_EQ(corva::le16(gen->Cfg0, kTimeout), 30);
    EXPECT_EQ(gen->Cfg0[kKind], kStandard);

    // Generator, released display, joining display, generator again. The steps are three because
    // they count the list entries, two available and one assigned, including the one that was not
    // found.
    ASSERT_EQ(writes_.size(), 4u);
    EXPECT_EQ(steps_, 3);
    const Recorded& first = writes_[0];
    EXPECT_EQ(first.number, kGenNumber);
    EXPECT_EQ(first.text, "Device live-gen failed to accept updated configuration sequence 0.");
    EXPECT_EQ(first.password, "genpw");
    EXPECT_EQ(first.bit, trawlmark::VALIDATE_CFG_0);
    EXPECT_EQ(first.timeout, 10);

    // The release goes out before the assignment, though the display that joins was added first.
    const Recorded& released = writes_[1];
    EXPECT_EQ(released.number, 0x22u);
    EXPECT_EQ(released.cfg0[kKind], 0);
    EXPECT_EQ(corva::le16(released.cfg0, kFollowedId), 0);
    EXPECT_EQ(released.cfg0[kRepeaterEnabled], 0);
    EXPECT_EQ(released.cfg0[kChannel], 'C') << "byte 425 is not the generator's to clear";
    EXPECT_EQ(released.password, "folpw");
    EXPECT_EQ(released.text, "Device old-display failed to accept updated configuration sequence 0.");

    const Recorded& joined = writes_[2];
    EXPECT_EQ(joined.number, 0x21u);
    // Address (414-417), port (418-419), timeout (422-423) and kind (424) are taken over from the
    // generator. Bytes 420-421 are left out of this loop because they receive the generator's id
    // instead, checked just below.
    for (size_t at : {414, 415, 416, 417, 418, 419, 422, 423, 424})
        EXPECT_EQ(joined.cfg0[at], gen->Cfg0[at]) << "byte " << at;
    EXPECT_EQ(corva::le16(joined.cfg0, kFollowedId), kGenId);
    // These twelve bytes held the nonzero pattern before, so the zeros prove that Apply cleared
    // them.
    for (size_t at = 426; at <= 437; ++at)
        EXPECT_EQ(joined.cfg0[at], 0) << "byte " << at;
    EXPECT_EQ(joined.cfg0[425], keep.Cfg0[425]) << "untouched";
    EXPECT_EQ(joined.cfg0[413], keep.Cfg0[413]) << "untouched";

    const Recorded& last = writes_[3];
    EXPECT_EQ(last.number, kGenNumber);
    EXPECT_EQ(last.text, "Device gen failed to accept configuration 0 update.");
    EXPECT_EQ(last.password, "genpw");
}

TEST_F(ApplyFixture, QvOjnMasterGivesThreeSlavesItsNameNumberAndPassword)
{
    auto gen = MakeDevice(2067, 1, kGenNumber, "ojn");
    gen->QvOjnUphMaster[kMasterMode] = 1;
    corva::setText(gen->QvOjnUphMaster, kMasterHostName, 48, "master.example");
    // The old list: 0x31, kept in its slot, and a slave the dialog did not list, kept.
    gen->QvOjnUphMaster[kMasterSlaveCount] = 2;
    // Two entries of four bytes, lowest byte first: 0x31 and 0x99. The length 8 is given because
    // the literal contains zero bytes that would end a string copy.
    std::memcpy(gen->QvOjnUphMaster.data() + kMasterSlaves, "\x31\0\0\0\x99\0\0\0", 8);
    // Starts one below the port entered further down, so 7002 in the slaves' records can only come
    // from the entry.
    corva::setLe16(gen->Cfg0, kGeneratorPort, 7001);
    gen->Cfg0[kGeneratorKind] = kEncrypted;
    std::vector<Dy5Item> assigned;
    for (uint32_t n : {0x31u, 0x32u, 0x33u}) {
        Add(MakeDevice(2067, 8, n, "slave" + std::to_string(n)));
        // The list text is "slave" for all three while the devices are named slave49, slave50 and
        // slave51 (0x31 is 49). The failure text checked below therefore has to come from the
        // device and not from the list entry.
        assigned.push_back({"slave", n, FollowerKind::UphSlave});
    }
    const std::vector<Dy5Item> available;
    Dy5Apply a = Dy5For(*gen, available, assigned);
    a.netmask = 0xFFFFFF00;
    a.entries = Entries{7002, 0};
    a.address = 0xEF000001;
    a.kind = kEncrypted;
    a.followerPassword = Same("slavepw");
    ASSERT_EQ(ApplyEnd::Done, ApplyDy5(a, Hooks()));

    // Per slave: section 0, its QV_UPH, section 0 again; then the generator twice.
    ASSERT_EQ(writes_.size(), 1u + 3 * 3 + 2);
    // Write 0 is the generator's, then slave s takes writes 1 + 3s to 3 + 3s, with its QV_UPH in
    // the middle. For s = 1 that is section 0 at 4, QV_UPH at 5 and section 0 again at 6; the
    // generator's last two are 10 and 11.
    for (int s = 0; s < 3; ++s) {
        const Recorded& uph = writes_[1 + 3 * s + 1];
        ASSERT_EQ(uph.record, Write::Record::UphEntry);
        EXPECT_EQ(uph.bit, trawlmark::VALIDATE_QV_UPH);
        EXPECT_EQ(uph.text, "Device slave" + std::to_string(0x31 + s) + " failed to accept updated UPH slave configuration.");
        EXPECT_EQ(uph.uph[0], 0x00);
        EXPECT_EQ(uph.uph[1], 0x01);
        EXPECT_EQ(Host32(uph.uph.data() + kUphMasterNumber), kGenNumber);
        EXPECT_EQ(corva::text(uph.uph, kUphHostName, 48), "master.example");
        EXPECT_EQ(Host32(uph.uph.data() + kUphNetworkWord), 0xFFFFFF00u) << "the generator's netmask, kept";
        EXPECT_EQ(corva::text(uph.uph, kUphPassword, 12), "slavepw");
        const Recorded& section = writes_[1 + 3 * s];
        EXPECT_EQ(section.cfg0[kKind], kEncrypted) << "from the generator's byte 437";
        EXPECT_EQ(corva::le16(section.cfg0, kPort), 7002);
        EXPECT_EQ(corva::le16(section.cfg0, kFollowedId), kGenId);
    }
    EXPECT_EQ(gen->QvOjnUphMaster[kMasterSlaveCount], 4);
    // 0x31 keeps the first slot and is not added twice, 0x99 stays although it is in neither list,
    // and the two new slaves are appended in the order they were assigned.
    const uint32_t listed[] = {0x31, 0x99, 0x32, 0x33};
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(Host32(gen->QvOjnUphMaster.data() + kMasterSlaves + 4 * s), listed[s]);
    for (size_t at = kMasterSlaves + 16; at < gen->QvOjnUphMaster.size(); ++at)
        EXPECT_EQ(gen->QvOjnUphMaster[at], 0) << at;
    EXPECT_EQ(writes_[10].record, Write::Record::Section0);
    EXPECT_EQ(writes_[11].record, Write::Record::MasterRecord);
    EXPECT_EQ(writes_[11].bit, trawlmark::VALIDATE_QV_OJN_UPH_MASTER);
    EXPECT_EQ(writes_[11].text, "Device ojn failed to accept OJN UPH master configuration.");
    EXPECT_EQ(writes_[11].master[kMasterSlaveCount], 4);
}

// The generator's slave list changes only by the slaves the person moved: a slave moved
// to the available list leaves it, the others keep their slots, and a slave the dialog
// did not list (its record never came, or it is not in the device list) stays listed.
// Apply with no slave moved (a new port only) writes the list as the generator holds it.
TEST_F(ApplyFixture, TheSlaveListChangesOnlyByTheSlavesMoved)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> available, assigned;
        std::vector<uint32_t> after;
    };
    // The assigned order {0x42, 0x41} is the reverse of the generator's on purpose: the result
    // must follow the slots the generator holds. When 0x41 leaves, the later entries move up so
    // that no gap is left.
    const Case cases[] = {
        {"port only", {}, {0x42, 0x41}, {0x41, 0x99, 0x42}},
        {"one released", {0x41}, {0x42}, {0x99, 0x42}},
        {"one released, one joins", {0x41}, {0x42, 0x43}, {0x99, 0x42, 0x43}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devices_.clear();
        writes_.clear();
        auto gen = MakeDevice(2067, 1, kGenNumber, "ojn");
        gen->QvOjnUphMaster[kMasterMode] = 1;
        gen->QvOjnUphMaster[kMasterSlaveCount] = 3;
        for (size_t i = 0; i < 3; ++i)
            corva::setLe32(gen->QvOjnUphMaster, kMasterSlaves + 4 * i, std::vector<uint32_t>{0x41, 0x99, 0x42}[i]);
        gen->QvOjnUphMaster[kMasterSlaves + 12] = 0x77;  // an uncounted slot
        // Taken after the uncounted slot is filled, so the comparison below also demands that this
        // slot survives when nothing was moved.
        const auto before = gen->QvOjnUphMaster;
        std::vector<Dy5Item> available, assigned;
        for (uint32_t n : {0x41u, 0x42u, 0x43u}) {
            Tzk& slave = Add(MakeDevice(2067, 8, n, "slave"));
            // 0x43 is the slave that joins in the last case, so it must not follow the generator
            // beforehand.
            if (n != 0x43)
                FollowMaster(slave, kGenNumber);
        }
        for (uint32_t n : c.available)
            available.push_back({"slave", n, FollowerKind::UphSlave});
        for (uint32_t n : c.assigned)
            assigned.push_back({"slave", n, FollowerKind::UphSlave});
        ASSERT_EQ(ApplyDy5(Dy5For(*gen, available, assigned), Hooks()), ApplyEnd::Done);
        const auto& after = gen->QvOjnUphMaster;
        EXPECT_EQ(after[kMasterSlaveCount], c.after.size());
        for (size_t i = 0; i < c.after.size(); ++i)
            EXPECT_EQ(corva::le32(after, kMasterSlaves + 4 * i), c.after[i]) << i;
        // True for the first case alone: the second ends with two slaves, and the third also ends
        // with three but releases one.
        if (c.available.empty() && c.after.size() == 3) {
            EXPECT_EQ(after, before) << "nothing moved: the list as the generator holds it";
        }
        ASSERT_FALSE(writes_.empty());
        EXPECT_EQ(writes_.back().record, Write::Record::MasterRecord);
        EXPECT_EQ(writes_.back().master, after);
    }
}

// A QV-OJN generator's bytes 418-419 take its port only when the person entered one: an
// Apply for another change leaves them as the generator holds them.
TEST_F(ApplyFixture, AQvOjnGeneratorsOwnPortBytesChangeOnlyWithAPortEntered)
{
    for (bool acted : {false, true}) {
        SCOPED_TRACE(acted);
        writes_.clear();
        auto gen = MakeDevice(2067, 1, kGenNumber, "ojn");
        corva::setLe16(gen->Cfg0, kPort, 1234);
        corva::setLe16(gen->Cfg0, kGeneratorPort, 7100);
        const std::vector<Dy5Item> none;
        Dy5Apply a = Dy5For(*gen, none, none);
        // When nobody acted, the entry repeats the 7100 the generator already holds in
        // kGeneratorPort, while kPort holds a different 1234. Copying the entry into kPort without
        // asking would therefore show as 7100 there.
        a.entries = Entries{acted ? uint16_t{7200} : uint16_t{7100}, 0};
        // This optional, not the entry's value, tells Apply whether the person entered a port;
        // empty means that kPort keeps its bytes.
        a.followedPort = acted ? std::optional<uint16_t>(7200) : std::nullopt;
        ASSERT_EQ(ApplyDy5(a, Hooks()), ApplyEnd::Done);
        EXPECT_EQ(corva::le16(gen->Cfg0, kPort), acted ? 7200 : 1234);
        EXPECT_EQ(corva::le16(gen->Cfg0, kGeneratorPort), acted ? 7200 : 7100);
    }
}

// A write the device refuses (or does not answer) ends Apply: nothing after it is sent,
// and the followers are not written when the generator refused its first write.
TEST_F(ApplyFixture, AWriteNotTakenEndsApplyThere)
{
    // 1 is the generator's first write, 2 the first follower's. In the second case neither display
    // "b" nor the closing generator write may follow.
    for (int refused : {1, 2}) {
        SCOPED_TRACE(refused);
        devices_.clear();
        writes_.clear();
        refusedAt_ = refused;
        auto gen = MakeDevice(2051, 1, kGenNumber, "gen");
        Add(MakeDevice(2048, 1, 0x21, "a"));
        Add(MakeDevice(2048, 1, 0x22, "b"));
        const std::vector<Dy5Item> assigned{{"a", 0x21, FollowerKind::Display}, {"b", 0x22, FollowerKind::Display}};
        const std::vector<Dy5Item> available;
        EXPECT_EQ(ApplyDy5(Dy5For(*gen, available, assigned), Hooks()), ApplyEnd::Stopped);
        // The refused write is counted, since the hook records it before it answers; so the size
        // equals the number of the write that was refused.
        ASSERT_EQ(writes_.size(), static_cast<size_t>(refused));
        EXPECT_EQ(writes_[0].number, kGenNumber);
    }
}

// A slave that refuses stops Apply after the generator took its source: the generator's
// slave list then goes to it as done so far (the released slave out, the slave that took
// its record in, the refusing one and those after it as they were), so that it names
// exactly the slaves that follow it. A stop with the list unchanged writes no list.
TEST_F(ApplyFixture, AStopHalfWayLeavesTheSlaveListAsDone)
{
    struct Case {
        const char* name;
        uint32_t refusing;
        std::vector<uint32_t> list;  // the list written at the stop; empty: none written
    };
    // The work runs 0x41 out, then 0x42, 0x43 and 0x45 in. If 0x45 refuses, 0x41 is gone and 0x43
    // has joined: 0x42, 0x99, 0x43. If 0x43 refuses, only the release is done: 0x42, 0x99. A
    // refusal by 0x41 or by the generator comes before any change to the list.
    const Case cases[] = {
        {"the third new slave refuses", 0x45, {0x42, 0x99, 0x43}},
        {"the first new slave refuses", 0x43, {0x42, 0x99}},
        {"the released slave refuses", 0x41, {}},
        {"the generator refuses", kGenNumber, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devices_.clear();
        writes_.clear();
        refusing_ = c.refusing;
        auto gen = MakeDevice(2067, 1, kGenNumber, "ojn");
        gen->QvOjnUphMaster[kMasterMode] = 1;
        gen->QvOjnUphMaster[kMasterSlaveCount] = 3;
        for (size_t i = 0; i < 3; ++i)
            corva::setLe32(gen->QvOjnUphMaster, kMasterSlaves + 4 * i, std::vector<uint32_t>{0x41, 0x42, 0x99}[i]);
        for (uint32_t n : {0x41u, 0x42u, 0x43u, 0x45u}) {
            Tzk& slave = Add(MakeDevice(2067, 8, n, "slave"));
            // 0x41 and 0x42 follow the generator from the start, matching its list; 0x43 and 0x45
            // are new.
            if (n < 0x43)
                FollowMaster(slave, kGenNumber);
        }
        const std::vector<Dy5Item> available{{"slave", 0x41, FollowerKind::UphSlave}};
        const std::vector<Dy5Item> assigned{{"slave", 0x42, FollowerKind::UphSlave},
                                            {"slave", 0x43, FollowerKind::UphSlave},
                                            {"slave", 0x45, FollowerKind::UphSlave}};
        ASSERT_EQ(ApplyDy5(Dy5For(*gen, available, assigned), Hooks()), ApplyEnd::Stopped);
        ASSERT_FALSE(writes_.empty());
        // Apply has stopped, so a master record as the last write can only be the list sent at the
        // stop. In the cases without one, the last entry is the refused write itself.
        const bool listWritten = writes_.back().record == Write::Record::MasterRecord;
        EXPECT_EQ(listWritten, !c.list.empty());
        if (!listWritten)
            continue;
        EXPECT_EQ(writes_.back().number, kGenNumber);
        const auto& m = writes_.back().master;
        EXPECT_EQ(m[kMasterSlaveCount], c.list.size());
        // Looks past the counted entries too: the slots after the list must be 0, so a removed
        // slave is not left behind in an old slot.
        for (size_t i = 0; i < 12; ++i)
            EXPECT_EQ(corva::le32(m, kMasterSlaves + 4 * i), i < c.list.size() ? c.list[i] : 0u) << "slot " << i;
    }
}

// A follower nobody was asked a password for is not written; the others are, each with
// its own password.
TEST_F(ApplyFixture, EachFollowerIsWrittenWithItsOwnPassword)
{
    auto gen = MakeDevice(2051, 1, kGenNumber, "gen");
    Add(MakeDevice(2048, 1, 0x21, "a"));
    Add(MakeDevice(2048, 1, 0x22, "b"));
    const std::vector<Dy5Item> assigned{{"a", 0x21, FollowerKind::Display}, {"b", 0x22, FollowerKind::Display}};
    const std::vector<Dy5Item> available;
    Dy5Apply a = Dy5For(*gen, available, assigned);
    // Null stands for a follower without a password, here 0x21: Apply passes over it and still
    // ends with Done. The return type is spelled out because a string literal and nullptr would
    // not deduce to one type.
    a.followerPassword = [](uint32_t number) -> const char* { return number == 0x22 ? "bpw" : nullptr; };
    ASSERT_EQ(ApplyDy5(a, Hooks()), ApplyEnd::Done);
    ASSERT_EQ(writes_.size(), 3u);
    EXPECT_EQ(writes_[1].number, 0x22u);
    EXPECT_EQ(writes_[1].password, "bpw");
    EXPECT_EQ(writes_[2].number, kGenNumber);
}

TEST_F(ApplyFixture, AReleasedSlaveLosesItsMasterButKeepsItsNetworkWord)
{
    auto gen = MakeDevice(2067, 1, kGenNumber, "ojn");
    Tzk& slave = Add(MakeDevice(2067, 8, 0x41, "slave"));
    FollowMaster(slave, kGenNumber);
    // Fills everything after the master number with a nonzero mark, so both the cleared and the
    // kept bytes can be told apart in the write.
    for (size_t i = 6; i < 70; ++i)
        slave.QvUph[i] = 0x5A;
    const std::vector<Dy5Item> available{{"slave", 0x41, FollowerKind::UphSlave}};
    const std::vector<Dy5Item> assigned;
    ASSERT_EQ(ApplyEnd::Done, ApplyDy5(Dy5For(*gen, available, assigned), Hooks()));
    // One generator write, a single QV_UPH write for the released slave, and the generator's
    // closing two. A joining slave takes three writes, a released one only this one.
    ASSERT_EQ(writes_.size(), 1u + 1 + 2);
    const Recorded& w = writes_[1];
    EXPECT_EQ(w.record, Write::Record::UphEntry);
    for (size_t i = 0; i < 54; ++i)
        EXPECT_EQ(w.uph[i], 0) << i;
    // The four bytes that must survive. All before them, including the flag in byte 1 and the
    // master's number, and the twelve after them are cleared.
    for (size_t i = 54; i < 58; ++i)
        EXPECT_EQ(w.uph[i], 0x5A) << i;
    for (size_t i = 58; i < 70; ++i)
        EXPECT_EQ(w.uph[i], 0) << i;
}

TEST_F(ApplyFixture, WithoutTheDeviceListApplyStopsAfterTheGenerator)
{
    auto gen = MakeDevice(2051, 1, kGenNumber, "gen");
    Add(MakeDevice(2048, 1, 0x21, "d"));
    const std::vector<Dy5Item> assigned{{"d", 0x21, FollowerKind::Display}};
    const std::vector<Dy5Item> available;
    listDown_ = true;
    EXPECT_EQ(ApplyDy5(Dy5For(*gen, available, assigned), Hooks()), ApplyEnd::NoDeviceList);
    // The generator's first write needs no lookup and has already gone out. The closing write is
    // not sent, since Apply ends at the first follower it tries to look up.
    ASSERT_EQ(writes_.size(), 1u);
    EXPECT_EQ(writes_[0].number, kGenNumber);
}

// A follower whose records Apply would not change (it follows the generator's source
// already) is neither among the devices Apply writes nor written; one that changes is.
TEST_F(ApplyFixture, AFollowerApplyWouldNotChangeIsNotWritten)
{
    auto gen = MakeDevice(2051, 1, kGenNumber, "gen");
    Tzk& same = Add(MakeDevice(2048, 1, 0x21, "same"));
    Add(MakeDevice(2048, 1, 0x22, "new"));
    Dy5Apply a;
    const std::vector<Dy5Item> assigned{{"same", 0x21, FollowerKind::Display}, {"new", 0x22, FollowerKind::Display}};
    const std::vector<Dy5Item> available;
    a = Dy5For(*gen, available, assigned);
    a.entries = Entries{7000, 30};
    a.address = 0xEF010203;
    a.kind = kStandard;
    // "same" follows that source already, with bytes 426-437 clear.
    corva::setLe32(same.Cfg0, kAddress, 0xEF010203);
    corva::setLe16(same.Cfg0, kPort, 7000);
    corva::setLe16(same.Cfg0, kTimeout, 30);
    // Has to come before the clearing below only in that both touch the repeater byte with 0; the
    // channel byte it also sets is one Apply leaves alone, so it does not count as a difference.
    Follow(same, kStandard, kGenId);
    corva::setZero(same.Cfg0, kRepeaterEnabled, 12);
    // Names only followers: the generator is not in the result although Apply writes it twice. It
    // uses the same lookup as Apply, so the two agree on what would change.
    EXPECT_EQ(Dy5Written(a, Hooks().lookup), std::vector<uint32_t>{0x22});
    ASSERT_EQ(ApplyDy5(a, Hooks()), ApplyEnd::Done);
    ASSERT_EQ(writes_.size(), 3u);
    EXPECT_EQ(writes_[0].number, kGenNumber);
    EXPECT_EQ(writes_[1].number, 0x22u);
    EXPECT_EQ(writes_[2].number, kGenNumber);
    // The follower that was not written still counts as a step, so progress reaches the end of the
    // list.
    EXPECT_EQ(steps_, 2);
}

// The fields of a follower that keep what it holds (nobody acted on them, or the person
// chose the follower's value) are put back after Apply's edit: a follower with nothing else
// to write is not written at all, another is written with those fields as it holds them.
TEST_F(ApplyFixture, AFollowersKeptFieldsHoldItsValues)
{
    auto gen = MakeDevice(2051, 1, kGenNumber, "gen");
    Tzk& kept = Add(MakeDevice(2048, 1, 0x21, "kept"));
    Tzk& port = Add(MakeDevice(2048, 1, 0x22, "port"));
    corva::setLe16(port.Cfg0, kPort, 7100);
    // A copy from before Apply, the base on which the expected record is built below.
    const auto portHeld = port.Cfg0;
    const std::vector<Dy5Item> assigned{{"kept", 0x21, FollowerKind::Display}, {"port", 0x22, FollowerKind::Display}};
    const std::vector<Dy5Item> available;
    Dy5Apply a = Dy5For(*gen, available, assigned);
    a.entries = Entries{7000, 30};
    a.address = 0xEF010203;
    a.kind = kStandard;
    // Tells Apply which byte ranges to put back for each follower. For 0x22 that is the port
    // alone, two bytes in CFG_0; for 0x21 it is every field Apply may set, which undoes the whole
    // edit and leaves nothing to write.
    a.devicesFields = [&kept](uint32_t number) {
        std::vector<uikit::RecordBytes> fields;
        if (number == 0x22)
            return std::vector<uikit::RecordBytes>{{"CFG_0", kPort, 2}};
        for (const FollowerField& f : Dy5FollowerFields(FactsOf(kept), true))
            fields.push_back(f.bytes);
        return fields;
    };
    EXPECT_EQ(Dy5Written(a, Hooks().lookup), std::vector<uint32_t>{0x22});
    ASSERT_EQ(ApplyDy5(a, Hooks()), ApplyEnd::Done);
    ASSERT_EQ(writes_.size(), 3u);
    EXPECT_EQ(writes_[1].number, 0x22u);
    // Its assignment as Apply makes it, but for its port: 7000 typed, 7100 kept.
    std::array<uint8_t, Tzk::kCfg0Size> expected = portHeld;
    // The same edits as Apply makes, one by one, but without the port. Comparing the whole record
    // also shows that no other byte was touched.
    corva::setLe32(expected, kAddress, 0xEF010203);
    corva::setLe16(expected, kFollowedId, kGenId);
    corva::setLe16(expected, kTimeout, 30);
    expected[kKind] = kStandard;
    corva::setZero(expected, kRepeaterEnabled, 12);
    EXPECT_EQ(writes_[1].cfg0, expected);
    EXPECT_EQ(corva::le16(writes_[1].cfg0, kPort), 7100);
}

// The eleven a generator's slave list can count are counted over every entry it holds:
// those of no listed device, those released leave it, those assigned join it once.
TEST(Dy5Slaves, EveryEntryOfTheMastersListCounts)
{
    auto gen = MakeDevice(2067, 1, kGenNumber, "ojn");
    gen->QvOjnUphMaster[kMasterMode] = 1;
    gen->QvOjnUphMaster[kMasterSlaveCount] = 4;
    for (uint32_t i = 0; i < 4; ++i)
        corva::setLe32(gen->QvOjnUphMaster, kMasterSlaves + 4 * i, 0x70 + i);  // 0x70-0x72 unknown, 0x73 listed
    struct Case {
        std::vector<uint32_t> available, assigned;
        size_t after;
    };
    // Four entries are held. Assigning 0x73 again adds nothing, so seven new ones give 4 + 7 = 11
    // and eight give 12. Releasing 0x73 first gives 3 + 8 = 11. The 12 shows that the count is not
    // cut at the limit, so a caller can see that it is exceeded.
    const Case cases[] = {
        {{}, {0x73, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86}, 11},
        {{}, {0x73, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87}, 12},
        {{0x73}, {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87}, 11},
    };
    for (const Case& c : cases) {
        std::vector<Dy5Item> available, assigned;
        for (uint32_t n : c.available)
            available.push_back({"s", n, FollowerKind::UphSlave});
        for (uint32_t n : c.assigned)
            assigned.push_back({"s", n, FollowerKind::UphSlave});
        // The generator's record and the two lists are enough for the count; no device is looked
        // up, which is why unknown entries can be counted at all.
        Dy5Apply a;
        a.working = gen.get();
        a.available = &available;
        a.assigned = &assigned;
        EXPECT_EQ(Dy5SlavesAfter(a), c.after) << c.assigned.size() << " assigned";
    }
}

// Only a QV-OJN generator with the UPH mode keeps a UPH master record.
TEST(Dy5Slaves, OnlyAQvOjnWithTheUphModeKeepsAMasterRecord)
{
    struct Case {
        uint32_t family, deviceId;
        std::array<uint8_t, 3> firmware;
        bool newer, keeps;
    };
    // For family 2067 with device id 1 the firmware limit lies between 5.5.3 and 5.5.4, but the
    // newer platform keeps the record even at 1.0.0. Device id 8 and the other families do not
    // keep it, however new the firmware.
    const Case cases[] = {
        {2067, 1, {5, 5, 4}, false, true},  {2067, 1, {5, 5, 3}, false, false}, {2067, 1, {1, 0, 0}, true, true},
        {2067, 8, {5, 11, 0}, false, false}, {2051, 1, {5, 11, 0}, false, false}, {2070, 1, {5, 11, 0}, false, false},
    };
    for (const Case& c : cases) {
        DeviceFacts d;
        d.family = c.family;
        d.deviceId = c.deviceId;
        d.firmware = c.firmware;
        d.newerPlatform = c.newer;
        EXPECT_EQ(KeepsUphMasterRecord(d), c.keeps) << c.family << "/" << c.deviceId << " " << int(c.firmware[1]);
        std::array<uint8_t, Tzk::kQvOjnUphMasterSize> master{};
        // The mode byte is set in every case, so the result of IsUphMaster depends here on the
        // device alone: a mode byte on a device that does not keep the record must be ignored.
        master[kMasterMode] = 1;
        EXPECT_EQ(IsUphMaster(d, master), c.keeps);
    }
}

TEST(Dy5Slaves, CountedAmongTheAssigned)
{
    // Twelve entries with the same number still count as twelve: CountUphSlaves counts entries,
    // not distinct devices. The display added after them is left out.
    std::vector<Dy5Item> items(12, Dy5Item{"s", 1, FollowerKind::UphSlave});
    items.push_back({"d", 2, FollowerKind::Display});
    EXPECT_EQ(CountUphSlaves(items), 12u);
    EXPECT_GT(CountUphSlaves(items), kMaxSlaves);
}

// ---- clocks ----

struct ClockOffer {
    const char* name;
    uint32_t selfFamily;
    uint32_t selfDeviceId;
    uint32_t clockFamily;
    std::array<uint8_t, 3> firmware;
    uint8_t flag;       // byte 424
    uint16_t followed;  // 420-421
    uint8_t channel;    // 425
    const char* listed; // "" not listed
    bool assigned;
};

constexpr uint16_t kSelfId = 0x0777;

// Rules the rows pin down: a free clock needs 4.17 on a KQ1000, family 2049 with 5.4.18 for teams,
// and 2.7 elsewhere. A clock already assigned here is listed even below that limit. Versions
// compare part by part, so 4.16.9 is below 4.17.0. Only channels the device uses get a suffix: 'C'
// shows for teams but not on a KQ1000.
const ClockOffer kClockOffers[] = {
    {"Kq1000_FreeClock_4_17", 2068, 1, 2049, {4, 17, 0}, 0, 0, 0, "c", false},
    {"Kq1000_FreeClock_4_16_Hidden", 2068, 1, 2049, {4, 16, 9}, 0, 0, 0, "", false},
    {"Kq1000_ElsewhereChB", 2068, 1, 2049, {5, 0, 0}, 1, 0x0042, 'B', "c (66) - Ch B", false},
    {"Kq1000_ElsewhereChCNoSuffix", 2068, 1, 2049, {5, 0, 0}, 1, 0x0042, 'C', "c (66)", false},
    {"Kq1000_HereOldFirmwareStillListed", 2068, 1, 2048, {2, 7, 0}, 1, kSelfId, 'A', "c - Ch A", true},
    {"Kq1000_HereNoChannel", 2068, 1, 2048, {4, 17, 0}, 1, kSelfId, 0, "c", true},
    {"Any_Below_2_7_Hidden", 2056, 1, 2049, {2, 6, 9}, 0, 0, 0, "", false},
    {"Any_Family2050NotAClock", 2056, 1, 2050, {5, 0, 0}, 0, 0, 0, "", false},
    {"Any_Family128", 2056, 1, 128, {2, 7, 0}, 0, 0, 0, "c", false},
    {"Any_ElsewhereNoSuffix", 2056, 1, 2057, {3, 0, 0}, 1, 9, 'B', "c (9)", false},
    {"Team_2049_5_4_18", 2053, 2, 2049, {5, 4, 18}, 0, 0, 0, "c", false},
    {"Team_2049_5_4_17_Hidden", 2053, 2, 2049, {5, 4, 17}, 0, 0, 0, "", false},
    {"Team_2048_Hidden", 2053, 2, 2048, {6, 0, 0}, 0, 0, 0, "", false},
    {"Team_ElsewhereChC", 2053, 2, 2049, {6, 0, 0}, 1, 5, 'C', "c (5) - Ch C", false},
    {"Team_HereChC", 2053, 2, 2049, {3, 0, 0}, 1, kSelfId, 'C', "c - Ch C", true},
};

class ClockOffers_ : public ::testing::TestWithParam<ClockOffer> {};

TEST_P(ClockOffers_, ListedAs)
{
    const ClockOffer& c = GetParam();
    // The low 16 bits are kSelfId, the id by which a clock names this device; the upper bits make
    // sure that the comparison is not made with the whole number.
    auto self = MakeDevice(c.selfFamily, c.selfDeviceId, 0x00AA0000u | kSelfId, "self");
    auto clock = MakeDevice(c.clockFamily, 1, 0x55, "c", c.firmware);
    Follow(*clock, c.flag, c.followed, 0, c.channel);
    // The device itself is in the input as well and must not be listed, so at most one entry can
    // come back.
    const auto entries = FillClockLists(FactsOf(*self), {FactsOf(*self), FactsOf(*clock)});
    if (std::string(c.listed).empty()) {
        EXPECT_TRUE(entries.empty());
        return;
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, c.listed);
    EXPECT_EQ(entries[0].assigned, c.assigned);
    EXPECT_EQ(entries[0].item.number, 0x55u);
    EXPECT_EQ(entries[0].item.assignedRead, c.flag != 0);
    // An id beside a zero flag must be read as 0, not taken from the record, in the same way as a
    // free display's left-over id is ignored.
    EXPECT_EQ(entries[0].item.idRead, c.flag != 0 ? c.followed : 0);
    EXPECT_EQ(entries[0].item.channelRead, c.channel);
}

INSTANTIATE_TEST_SUITE_P(Table, ClockOffers_, ::testing::ValuesIn(kClockOffers), testcases::CaseName<ClockOffer>);

TEST(ClockMoves, ChannelAndTextFollowTheDevice)
{
    // The values come in pairs after name and number: assigned, id and channel, each first as read
    // from the clock and then as wanted. A move to the assigned list changes the wanted ones; the
    // text for the available list is made from those read.
    ClockAssignmentItem item{"clk", 1, true, true, 0x42, 0x42, 'A', 'A'};
    EXPECT_EQ(MoveClockToAssigned(item, kSelfId, 2068, ChannelGroup::ChannelAB, uint8_t('B')), "clk - Ch B");
    EXPECT_EQ(item.channelWanted, 'B');
    EXPECT_EQ(item.idWanted, kSelfId);
    EXPECT_TRUE(item.assignedWanted);
    EXPECT_EQ(MoveClockToAvailable(item), "clk (66) - Ch A") << "rebuilt from what was read";

    ClockAssignmentItem team{"t", 2, false, false, 0, 0, 'B', 'B'};
    // The channel group is Team but no channel is given: the text gets no suffix, while the wanted
    // channel keeps its earlier 'B'.
    EXPECT_EQ(MoveClockToAssigned(team, kSelfId, 2053, ChannelGroup::Team, std::nullopt), "t");
    EXPECT_EQ(team.channelWanted, 'B') << "no team checked keeps the channel";
    EXPECT_EQ(MoveClockToAssigned(team, kSelfId, 2053, ChannelGroup::Team, uint8_t('C')), "t - Ch C");
    EXPECT_EQ(MoveClockToAvailable(team), "t") << "was not assigned";

    ClockAssignmentItem other{"o", 3, true, true, 0, 0, 'A', 'A'};
    EXPECT_EQ(MoveClockToAssigned(other, kSelfId, 2056, ChannelGroup::ChannelAB, uint8_t('B')), "o");
    EXPECT_EQ(other.channelWanted, 0) << "A and B decide only on a KQ1000";
    // Read as assigned but with id 0, so the text carries the channel without a number in
    // brackets.
    EXPECT_EQ(MoveClockToAvailable(other), "o - Ch A");

    // Family 2053 alone does not make a team device; the device id has to be 2.
    EXPECT_EQ(ChannelGroupOf(2053, 2), ChannelGroup::Team);
    EXPECT_EQ(ChannelGroupOf(2053, 1), ChannelGroup::None);
    EXPECT_EQ(ChannelGroupOf(2068, 1), ChannelGroup::ChannelAB);
}

TEST_F(ApplyFixture, Kq1000WritesItselfThenItsClocksThenReleasesOnlyItsOwn)
{
    auto self = MakeDevice(2068, 1, 0x00AA0000u | kSelfId, "kq");
    Tzk& joining = Add(MakeDevice(2049, 1, 0x61, "joining"));
    Tzk& leaving = Add(MakeDevice(2049, 1, 0x62, "leaving"));
    Follow(leaving, 1, kSelfId, 0, 'B');
    Tzk& foreign = Add(MakeDevice(2049, 1, 0x63, "foreign"));
    Follow(foreign, 1, 0x0042, 0, 'A');
    (void)joining;
    // This clock is free and is to follow on channel B. The four items cover a joining clock, a
    // leaving one, one that follows another device, and one that is not in the device list.
    ClockAssignmentItem join{"joining", 0x61, false, true, 0, kSelfId, 0, 'B'};
    ClockAssignmentItem leave{"leaving", 0x62, true, true, kSelfId, kSelfId, 'B', 'B'};
    // Stands in the available list but follows 0x0042. Releasing it would take it away from
    // another device, so Apply must not write it.
    ClockAssignmentItem stay{"foreign", 0x63, true, true, 0x42, 0x42, 'A', 'A'};
    ClockAssignmentItem gone{"gone", 0x64, false, true, 0, kSelfId, 0, 'A'};
    ClockApply a;
    a.working = self.get();
    a.live = std::make_shared<Tzk>(2068);
    a.entries = Entries{6500, 15};
    a.address = 0xEF020304;
    // Pointers to the items above, which therefore have to live until Apply returns.
    a.assigned = {&join, &gone};
    a.available = {&leave, &stay};
    a.devicePassword = "dev";
    a.clockPassword = Same("clk");
    EXPECT_EQ(ApplyClocks(a, Hooks()), ApplyEnd::Done);

    // The device itself, then the clock that joins, then the one that leaves: here the assigned
    // clocks come before the released ones, unlike in ApplyDy5. The steps count all four items,
    // including the two that lead to no write.
    ASSERT_EQ(writes_.size(), 3u);
    EXPECT_EQ(steps_, 4);
    for (const Recorded& w : writes_) {
        // The clocks and their device are written with a timeout of 3, where ApplyDy5 uses 10.
        EXPECT_EQ(w.timeout, 3);
        EXPECT_EQ(w.bit, trawlmark::VALIDATE_CFG_0);
    }
    EXPECT_EQ(writes_[0].number, self->ShortId);
    EXPECT_EQ(writes_[0].password, "dev");
    // The device must not be left as a follower itself: its kind was the nonzero pattern before,
    // and Apply clears it and sets the channel to 'A'.
    EXPECT_EQ(self->Cfg0[kKind], 0);
    EXPECT_EQ(self->Cfg0[kChannel], 'A');
    EXPECT_EQ(corva::le16(self->Cfg0, kPort), 6500);
    EXPECT_EQ(corva::le32(self->Cfg0, kAddress), 0xEF020304u);

    const Recorded& j = writes_[1];
    EXPECT_EQ(j.number, 0x61u);
    EXPECT_EQ(j.password, "clk");
    EXPECT_EQ(j.cfg0[kKind], 1);
    EXPECT_EQ(j.cfg0[kChannel], 'B');
    EXPECT_EQ(corva::le16(j.cfg0, kFollowedId), kSelfId);
    // Port, timeout and address reach the clock from the same entries as the device's own record,
    // so both hold one source.
    EXPECT_EQ(corva::le16(j.cfg0, kTimeout), 15);
    EXPECT_EQ(corva::le32(j.cfg0, kAddress), 0xEF020304u);
    EXPECT_EQ(j.text, "Device joining failed to accept updated configuration sequence 0.");

    const Recorded& l = writes_[2];
    EXPECT_EQ(l.number, 0x62u);
    EXPECT_EQ(l.cfg0[kKind], 0);
    EXPECT_EQ(corva::le16(l.cfg0, kFollowedId), 0);
    EXPECT_EQ(l.cfg0[kChannel], 'B') << "the channel byte stays";
}

TEST(FormatText, FillsTheName)
{
    EXPECT_EQ(FormatText(kSection0Failure, "x"), "Device x failed to accept updated configuration sequence 0.");
}

}  // namespace
