// The assignment dialogs against the whole simulated network: every record of every
// simulated device is read before and after each run, and only the bytes the person's acts
// write, with what Apply sets in answer to them (named in Allowance below), may differ, and
// after an Apply that ended the dialog each device holds what the rules make of the acts.
// Fixed cases (a UPH master whose slaves never sent their UPH record, generators that never
// send a UPH master record, a silent and a refusing follower, the eleven slaves, Device
// Settings' working copy), and a seeded sweep over generators of every family and firmware
// (with and without the UPH master record) with displays, repeaters and UPH slaves that
// follow them, follow another generator or none, that sent everything, only what their
// announcement brings, fall silent or refuse their writes, and UPH masters of up to 14
// slaves (more than the eleven its list counts are refused); random acts; Apply, Cancel or
// Escape. After an Apply that stopped half way, each device its box names as written holds
// what the acts make of it, and every other device every record as it was. A failure names
// its seed;
// QV_ASSIGN_SWEEP_SEEDS="first count" runs other seeds (tests/assignments/sweep.sh).
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "assignments_on_network.h"
#include "corvalink/bytefields.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "trawlmark/assignments/assigndlgs.h"
#include "trawlmark/clockconfig/configchange.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/passwords/passwords.h"
#include "uikit/messagebox.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using namespace assignments;
using Base = AssignDialogBase;
using uitest::ModalScript;

// Every record of every simulated device of a run: MAC, record name, bytes.
using Network = std::map<std::string, std::map<std::string, std::vector<uint8_t>>>;
// The bytes that may differ after a run: MAC, record name, byte offsets.
using Allowance = std::map<std::string, std::map<std::string, std::set<size_t>>>;

enum class Kind { Display, Repeater, Slave };
enum class Role { Follows, FollowsOther, Free };
// What a device sent when it was found: everything (its full burst), what a device counts as
// ready with (sections 0 and 1: no UPH record), its announcement alone (never ready), or
// everything and then nothing more (silent).
enum class Reach { Everything, Ready, Announcement, Silent };

// One simulated device of a run.
struct Dev {
    std::string ip, mac, add, name;
    uint32_t family = 0, deviceId = 0;
    Kind kind = Kind::Display;
    Role role = Role::Free;
    Reach reach = Reach::Everything;
    uint32_t Number() const { return assigntest::NumberOfMac(mac); }
    uint16_t Id() const { return static_cast<uint16_t>(Number() & 0xFFFF); }
};

// Every box of a run, each answered OK (a box titled as one of `answers` with its answer).
class AnyBoxes {
public:
    explicit AnyBoxes(std::map<std::string, int> answers = {})
    {
        previous_ = uikit::SetMessageBoxHandler(
            [this, answers](QWidget*, const QString& text, const QString& title, unsigned) {
                titles_.push_back(title.toStdString());
                texts_.push_back(text.toStdString());
                const auto answer = answers.find(title.toStdString());
                return answer == answers.end() ? static_cast<int>(uikit::IDOK) : answer->second;
            });
    }
    ~AnyBoxes() { uikit::SetMessageBoxHandler(previous_); }
    const std::vector<std::string>& Titles() const { return titles_; }
    const std::vector<std::string>& Texts() const { return texts_; }

private:
    uikit::MessageBoxHandler previous_;
    std::vector<std::string> titles_, texts_;
};

class AssignmentNetwork : public assigntest::AssignmentsOnNetworkBase {
protected:
    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        trawlmark::TheGlobalPassword().SetEnabled(false);
    }

    void TearDown() override
    {
        AssignmentsOnNetworkBase::TearDown();
        if (e2e::InNetwork())
            for (const Dev& d : devs_)
                Ok("remove mac=" + d.mac);
    }

    // `fw`: its firmware; `withoutUphMaster`: it never sends its UPH master record (a
    // generator without the UPH mode).
    Dev& Add(uint32_t family, uint32_t deviceId, const std::string& name, Reach reach, uint8_t macByte4,
             const std::string& fw = "5.11.58", bool withoutUphMaster = false)
    {
        Dev d;
        const size_t i = devs_.size();
        d.ip = "192.0.2." + std::to_string(20 + i);
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:51:c0:a8:%02x:%02x", static_cast<unsigned>(macByte4),
                      static_cast<unsigned>(16 + i));
        d.mac = mac;
        d.name = name;
        d.family = family;
        d.deviceId = deviceId;
        d.reach = reach;
        d.add = "family=" + std::to_string(family) + " device=" + std::to_string(deviceId) +
                " fw=" + fw + " name=" + name +
                (reach == Reach::Ready ? " burst=on" : reach == Reach::Announcement ? " burst=off" : " burst=full") +
                (withoutUphMaster ? ",-QV_OJN-UPH_MASTER" : "");
        Ok("add ip=" + d.ip + " mac=" + d.mac + " " + d.add);
        devs_.push_back(d);
        return devs_.back();
    }

    static void Put(const Dev& d, const char* record, size_t at, const std::vector<uint8_t>& bytes)
    {
        Ok("set-section mac=" + d.mac + " name=" + record + " at=" + std::to_string(at) +
           " hex=" + e2e::Hex(std::string(bytes.begin(), bytes.end())));
    }

    // Discovers every device added (those that send their announcement alone are found, never
    // ready); the silent ones fall silent once found.
    void StartAll()
    {
        sims_.clear();
        for (const Dev& d : devs_)
            if (d.reach != Reach::Announcement)
                sims_.push_back(e2e::SimDevice{d.ip.c_str(), d.mac.c_str(), d.add.c_str()});
        std::vector<const e2e::SimDevice*> all;
        for (const e2e::SimDevice& s : sims_)
            all.push_back(&s);
        Start(all);
        for (const Dev& d : devs_) {
            if (d.reach == Reach::Announcement) {
                EXPECT_TRUE(WaitFor([&d] { return e2e::FindByMac(d.mac) != nullptr; }, std::chrono::seconds(5)))
                    << d.name << " was found";
            }
        }
        for (const Dev& d : devs_)
            if (d.reach == Reach::Silent)
                Ok("silence mac=" + d.mac + " on");
    }

    // A VA5-VOR generator on source 239.1.2.3:7000 (time-out 30, standard code) and a
    // display that follows none, both found, and every record of both as they hold them
    // then (the restless ones left out).
    struct GeneratorAndDisplay {
        const Dev* gen = nullptr;
        const Dev* disp = nullptr;
        Network before;
    };
    GeneratorAndDisplay GeneratorWithDisplay(const std::string& genName, const std::string& dispName,
                                             uint8_t macByte4)
    {
        GeneratorAndDisplay out;
        out.gen = &Add(2051, 1, genName, Reach::Everything, macByte4);
        out.disp = &Add(2048, 1, dispName, Reach::Everything, macByte4);
        Put(*out.gen, "CFG_0", 414, {0x03, 0x02, 0x01, 0xEF, 0x58, 0x1B, 0x00, 0x00, 0x1E, 0x00, 0xFF});
        Put(*out.disp, "CFG_0", 424, {0x00});
        StartAll();
        out.before = Snapshot();
        DropRestless(out.before, Snapshot());
        return out;
    }

    Network Snapshot() const
    {
        Network n;
        for (const Dev& d : devs_) {
            std::istringstream names(Ok("sections mac=" + d.mac));
            std::string word;
            names >> word >> word;  // "ok", the count
            while (names >> word) {
                const std::string record = word.substr(0, word.find('='));
                n[d.mac][record] = HeldBy(d.mac, record);
            }
        }
        return n;
    }

    // The records that change by themselves (a status with the time in it): left out of
    // the comparison.
    static void DropRestless(Network& before, const Network& again)
    {
        for (auto& [mac, records] : before)
            for (auto it = records.begin(); it != records.end();)
                it = again.at(mac).at(it->first) != it->second ? records.erase(it) : std::next(it);
    }

    // Every byte of every record that differs and is not allowed, as one line each.
    std::string Unexpected(const Network& before, const Network& after, const Allowance& allowed) const
    {
        std::ostringstream out;
        for (const auto& [mac, records] : before) {
            const std::string name = NameOf(mac);
            for (const auto& [record, bytes] : records) {
                const std::vector<uint8_t>& now = after.at(mac).at(record);
                if (now.size() != bytes.size()) {
                    out << name << " " << record << ": size " << bytes.size() << " -> " << now.size() << "\n";
                    continue;
                }
                const std::set<size_t>* ok = nullptr;
                if (auto m = allowed.find(mac); m != allowed.end())
                    if (auto r = m->second.find(record); r != m->second.end())
                        ok = &r->second;
                for (size_t i = 0; i < bytes.size(); ++i)
                    if (bytes[i] != now[i] && (!ok || ok->count(i) == 0))
                        out << name << " " << record << " byte " << i << ": " << int(bytes[i]) << " -> " << int(now[i])
                            << "\n";
            }
        }
        return out.str();
    }

    std::string NameOf(const std::string& mac) const
    {
        for (const Dev& d : devs_)
            if (d.mac == mac)
                return d.name;
        return mac;
    }

    std::deque<Dev> devs_;
    std::vector<e2e::SimDevice> sims_;
};

std::vector<uint8_t> Be32(uint32_t v)
{
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

std::vector<uint8_t> Le32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// The names a box joins with ", ", as a set.
std::set<std::string> NameSet(const std::string& joined)
{
    std::set<std::string> out;
    std::istringstream in(joined);
    for (std::string name; std::getline(in, name, ',');)
        out.insert(name.substr(name.find_first_not_of(' ')));
    return out;
}

void Range(std::set<size_t>& s, size_t first, size_t last)
{
    for (size_t i = first; i <= last; ++i)
        s.insert(i);
}

// ---- a UPH master whose slaves never sent their UPH record ----

// The slaves answered only what their announcement brings (sections 0 and 1): the dialog
// cannot tell whom they follow, leaves them out of both lists and says so; Apply of a new
// port writes the generator's port and nothing of the slaves, nor of its slave list.
TEST_F(AssignmentNetwork, AUphMastersUnreadSlavesAreLeftOutAndKeepTheirAssignment)
{
    const Dev& gen = Add(2067, 1, "ojn-m", Reach::Everything, 0x01);
    const Dev& s1 = Add(2067, 8, "slave-1", Reach::Ready, 0x01);
    const Dev& s2 = Add(2067, 8, "slave-2", Reach::Ready, 0x01);
    std::vector<uint8_t> master(100, 0);
    master[1] = 1;
    const std::string host = "ojn-m.example";
    std::copy(host.begin(), host.end(), master.begin() + 3);
    master[51] = 2;
    for (int i = 0; i < 2; ++i) {
        const std::vector<uint8_t> n = Le32((i == 0 ? s1 : s2).Number());
        std::copy(n.begin(), n.end(), master.begin() + 52 + 4 * i);
    }
    Put(gen, "QV_OJN-UPH_MASTER", 0, master);
    Put(gen, "CFG_0", 427, {0x09, 0x09, 0x09, 0xEF, 0xBC, 0x1B, 0x00, 0x00, 0x00, 0x00, 0x01});
    for (const Dev* s : {&s1, &s2}) {
        Put(*s, "CFG_0", 414, {0x09, 0x09, 0x09, 0xEF, 0xBC, 0x1B});
        Put(*s, "CFG_0", 420, {static_cast<uint8_t>(gen.Id()), static_cast<uint8_t>(gen.Id() >> 8), 0, 0, 0x01, 0, 0});
        std::vector<uint8_t> uph{0x00, 0x01};
        const std::vector<uint8_t> n = Be32(gen.Number());
        uph.insert(uph.end(), n.begin(), n.end());
        Put(*s, "QV_UPH", 0, uph);
    }
    StartAll();
    Network before = Snapshot();
    DropRestless(before, Snapshot());

    AnyBoxes boxes;
    InAssignmentsOf<DY5AssignDlg>(gen.mac, [&](DY5AssignDlg& dlg, ModalScript&) {
        uitest::UserDriver user(dlg, false);
        EXPECT_TRUE(assigntest::Texts(dlg.Control<QListWidget>(Base::IDC_AVAILABLE)).empty());
        EXPECT_TRUE(assigntest::Texts(dlg.Control<QListWidget>(Base::IDC_ASSIGNED)).empty());
        user.TypeInto(Base::IDC_PORT, QStringLiteral("7200"));
        user.Ok();
        EXPECT_FALSE(user.IsOpen());
        return dlg.result();
    });
    ASSERT_FALSE(boxes.Titles().empty());
    EXPECT_EQ(boxes.Titles()[0], kLeftOutTitle);
    EXPECT_EQ(boxes.Texts()[0], FormatText(kLeftOutText, "slave-1, slave-2"));
    EXPECT_EQ(boxes.Titles().size(), 1u);

    Allowance allowed;
    Range(allowed[gen.mac]["CFG_0"], 418, 419);  // the port, entered
    Range(allowed[gen.mac]["CFG_0"], 431, 432);
    const Network after = Snapshot();
    EXPECT_EQ(Unexpected(before, after, allowed), "");
    EXPECT_EQ(corva::le16(after.at(gen.mac).at("CFG_0"), 431), 7200);
}

// ---- generators that never send a UPH master record ----

// Only a QV-OJN generator with the UPH mode keeps a UPH master record. A VA5-VOR, a count
// generator and a QV-OJN whose firmware is older than the UPH mode never send one: Device
// Assignments opens on each without asking for it, lists the display, and Apply assigns
// it and writes the generator's section 0 only (no master record).
struct NoMasterCase {
    const char* name;
    uint32_t family;
    const char* fw;
};

void PrintTo(const NoMasterCase& c, std::ostream* os) { *os << c.name; }

class GeneratorWithoutUphMaster : public AssignmentNetwork, public ::testing::WithParamInterface<NoMasterCase> {};

TEST_P(GeneratorWithoutUphMaster, OpensListsAndAssigns)
{
    const NoMasterCase& c = GetParam();
    const Dev& gen = Add(c.family, 1, "gen-nm", Reach::Everything, 0x02, c.fw, true);
    const Dev& disp = Add(2048, 1, "disp-nm", Reach::Everything, 0x02);
    Put(disp, "CFG_0", 424, {0x00});
    StartAll();
    auto live = std::dynamic_pointer_cast<CTzk1000NetAppliance>(e2e::FindByMac(gen.mac));
    ASSERT_TRUE(live);
    EXPECT_FALSE(live->ReplyEvents.IsSet(CTzk1000NetAppliance::kKeyQvOjnUphMaster)) << "never sent";
    const std::vector<uint8_t> genBefore = HeldBy(gen.mac, "CFG_0");

    AnyBoxes boxes;
    bool opened = false;
    InAssignmentsOf<DY5AssignDlg>(gen.mac, [&](DY5AssignDlg& dlg, ModalScript&) {
        opened = true;
        uitest::UserDriver user(dlg, false);
        EXPECT_EQ(assigntest::Texts(dlg.Control<QListWidget>(Base::IDC_AVAILABLE)),
                  std::vector<std::string>{"disp-nm"});
        assigntest::ClickItem(user, dlg.Control<QListWidget>(Base::IDC_AVAILABLE), "disp-nm");
        user.Click(Base::IDC_ASSIGN);
        user.Ok();
        EXPECT_FALSE(user.IsOpen());
        return dlg.result();
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    EXPECT_TRUE(e2e::ReceivedCommandBy(gen.mac, 180).empty()) << "no UPH master record is written";
    EXPECT_EQ(HeldBy(gen.mac, "CFG_0"), genBefore) << "the generator's source as it was";
    // The display follows the generator's source, by its family's bytes.
    const std::vector<uint8_t> d = HeldBy(disp.mac, "CFG_0");
    const bool va5vor = c.family == 2051;
    EXPECT_EQ(corva::le16(d, 420), gen.Id());
    EXPECT_EQ(d[424], genBefore[va5vor ? 424 : 437]);
    EXPECT_EQ(corva::le16(d, 418), corva::le16(genBefore, va5vor ? 418 : 431));
    EXPECT_EQ(corva::le32(d, 414), corva::le32(genBefore, va5vor ? 414 : 427));
    EXPECT_EQ(corva::le16(d, 422), corva::le16(genBefore, va5vor ? 422 : 435));
}

INSTANTIATE_TEST_SUITE_P(Table, GeneratorWithoutUphMaster,
                         ::testing::Values(NoMasterCase{"Va5Vor", 2051, "5.11.58"},
                                           NoMasterCase{"CountGenerator", 2070, "5.11.58"},
                                           NoMasterCase{"QvOjnBeforeTheUphMode", 2067, "5.5.3"}),
                         [](const ::testing::TestParamInfo<NoMasterCase>& p) { return std::string(p.param.name); });

// ---- the eleven slaves of a UPH master ----

// The eleven a master's list can count are counted over every entry it holds, those the
// dialog cannot show (ids of no listed device) too: with three such entries, nine new
// slaves are refused before anything is sent; eight join, behind the three.
TEST_F(AssignmentNetwork, TheElevenSlavesCountEveryEntryOfTheMastersList)
{
    const Dev& gen = Add(2067, 1, "ojn-11", Reach::Everything, 0x06);
    std::vector<const Dev*> slaves;
    for (int i = 0; i < 9; ++i)
        slaves.push_back(&Add(2067, 8, "slave-" + std::to_string(i), Reach::Everything, 0x06));
    std::vector<uint8_t> master(100, 0);
    master[1] = 1;
    const std::string host = "ojn-11.example";
    std::copy(host.begin(), host.end(), master.begin() + 3);
    const uint32_t unknown[] = {0x0A0B0C01, 0x0A0B0C02, 0x0A0B0C03};
    master[51] = 3;
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> n = Le32(unknown[i]);
        std::copy(n.begin(), n.end(), master.begin() + 52 + 4 * i);
    }
    Put(gen, "QV_OJN-UPH_MASTER", 0, master);
    Put(gen, "CFG_0", 427, {0x09, 0x09, 0x09, 0xEF, 0xBC, 0x1B, 0x00, 0x00, 0x00, 0x00, 0x01});
    for (const Dev* s : slaves)
        Put(*s, "QV_UPH", 0, {0x00, 0x00});
    StartAll();

    AnyBoxes boxes;
    size_t boxesAtFirst = 0;
    bool writtenAtFirst = true, closed = false;
    InAssignmentsOf<DY5AssignDlg>(gen.mac, [&](DY5AssignDlg& dlg, ModalScript&) {
        uitest::UserDriver user(dlg, false);
        EXPECT_EQ(assigntest::Texts(dlg.Control<QListWidget>(Base::IDC_AVAILABLE)).size(), 9u);
        user.Click(Base::IDC_ASSIGN_ALL);
        user.Ok();
        boxesAtFirst = boxes.Texts().size();
        writtenAtFirst = !e2e::ReceivedCommandBy(gen.mac, 13).empty();
        for (const Dev* s : slaves)
            writtenAtFirst = writtenAtFirst || !e2e::ReceivedCommandBy(s->mac, 13).empty() ||
                             !e2e::ReceivedCommandBy(s->mac, 181).empty();
        assigntest::ClickItem(user, dlg.Control<QListWidget>(Base::IDC_ASSIGNED), "slave-8");
        user.Click(Base::IDC_UNASSIGN);
        user.Ok();
        closed = !user.IsOpen();
        return dlg.result();
    });
    ASSERT_EQ(boxesAtFirst, 1u);
    EXPECT_EQ(boxes.Texts()[0], kTooManySlaves);
    EXPECT_EQ(boxes.Titles()[0], kTooManySlavesTitle);
    EXPECT_FALSE(writtenAtFirst) << "refused before anything was sent";
    EXPECT_TRUE(closed);
    const std::vector<uint8_t> after = HeldBy(gen.mac, "QV_OJN-UPH_MASTER");
    ASSERT_EQ(after.size(), 100u);
    EXPECT_EQ(after[51], 11);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(corva::le32(after, 52 + 4 * i), unknown[i]) << "slot " << i;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(corva::le32(after, 52 + 4 * (3 + i)), slaves[i]->Number()) << "slot " << 3 + i;
    EXPECT_EQ(corva::le32(after, 52 + 4 * 11), 0u) << "the twelfth slot stays empty";
    EXPECT_TRUE(e2e::ReceivedCommandBy(slaves[8]->mac, 181).empty());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(HeldBy(slaves[i]->mac, "QV_UPH")[1], 1) << slaves[i]->name;
}

// ---- the configuration dialog's working copy ----

// Device Assignments writes the generator's own assignment bytes over what the device
// holds, never through Device Settings' working copy: an edit left unapplied there (a byte
// of section 0 and the port the launcher's other windows edit) does not go out with the
// assignment, and nothing of the assignment (done, or stopped by a follower that refuses)
// stays in the working copy: Device Settings finds only the person's own edit there.
class AssignmentsAndWorkingCopy : public AssignmentNetwork, public ::testing::WithParamInterface<bool> {};

TEST_P(AssignmentsAndWorkingCopy, NeitherGivesNorTakes)
{
    const bool refuses = GetParam();
    const Dev& gen = Add(2051, 1, "gen-wc", Reach::Everything, 0x03);
    const Dev& disp = Add(2048, 1, "disp-wc", Reach::Everything, 0x03);
    Put(gen, "CFG_0", 414, {0x03, 0x02, 0x01, 0xEF, 0x58, 0x1B, 0x00, 0x00, 0x1E, 0x00, 0xFF});  // 239.1.2.3:7000
    Put(disp, "CFG_0", 424, {0x00});
    StartAll();
    if (refuses)
        Ok("fault mac=" + disp.mac + " refuse=on");
    const std::vector<uint8_t> genBefore = HeldBy(gen.mac, "CFG_0");
    auto device = e2e::FindByMac(gen.mac);
    ASSERT_TRUE(device);

    AnyBoxes boxes;
    std::array<uint8_t, CTzk1000NetAppliance::kCfg0Size> edited{};
    std::array<uint8_t, CTzk1000NetAppliance::kCfg0Size> afterAssignments{};
    clockconfig::ConfigChangeMask changed = 0;
    bool stayed = false;
    PassBeforeTheWindow();
    EXPECT_TRUE(InRootDialog(device, [&](CTzk1000Dlg& root, ModalScript& script) {
        // The person's unapplied edits in Device Settings.
        CTzk1000NetAppliance& working = root.WorkingCopy();
        working.Cfg0[200] = static_cast<uint8_t>(working.Cfg0[200] ^ 0x5A);
        corva::setLe16(working.Cfg0, 418, 7200);
        edited = working.Cfg0;
        script.Then([&](QDialog& dialog) {
            auto* assign = dynamic_cast<DY5AssignDlg*>(&dialog);
            EXPECT_NE(assign, nullptr);
            if (!assign)
                return ModalScript::Reject(dialog);
            uitest::UserDriver shown(*assign);  // shown and active, as RunModal shows it
            uitest::UserDriver user(*assign, false);
            assigntest::ClickItem(user, assign->Control<QListWidget>(Base::IDC_AVAILABLE), "disp-wc");
            user.Click(Base::IDC_ASSIGN);
            user.Ok();
            stayed = user.IsOpen();
            if (stayed)
                user.Cancel();
            return assign->result();
        });
        root.Control<QPushButton>(CTzk1000Dlg::IDC_ASSIGNMENTS)->click();
        VerifyAfterTheWindow(40);
        afterAssignments = working.Cfg0;
        changed = root.fnIsConfigurationChanged();
        return ModalScript::Reject(root);
    }));
    EXPECT_EQ(stayed, refuses);
    EXPECT_EQ(afterAssignments, edited) << "the working copy holds the person's edits and nothing else";
    EXPECT_EQ(changed, clockconfig::CHANGE_CFG_0) << "Device Settings finds the person's own edit only";
    // The generator took its writes: the source as it holds it, byte 200 as it holds it.
    EXPECT_EQ(HeldBy(gen.mac, "CFG_0"), genBefore);
    EXPECT_FALSE(e2e::ReceivedCommandBy(gen.mac, 13).empty());
    const std::vector<uint8_t> d = HeldBy(disp.mac, "CFG_0");
    if (refuses) {
        EXPECT_EQ(d[424], 0) << "the display refused";
    } else {
        EXPECT_EQ(corva::le16(d, 418), 7000) << "the generator's port as it holds it, not the unapplied 7200";
        EXPECT_EQ(corva::le16(d, 420), gen.Id());
        EXPECT_EQ(d[424], 0xFF);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AssignmentsAndWorkingCopy, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "AFollowerRefuses" : "AllTaken");
                         });

// ---- every device Apply writes, known before the first write ----

// Apply reads every device it will write before it writes the first: a silent follower
// stops it before anything goes out, and a box names it. A follower whose records Apply
// would not change (it follows the generator's source already) is neither read nor
// written, so its silence stops nothing.
TEST_F(AssignmentNetwork, ASilentFollowerStopsApplyBeforeAnyWriteAndAnUntouchedOneIsLeftAlone)
{
    const Dev& gen = Add(2051, 1, "gen-sf", Reach::Everything, 0x04);
    const Dev& kept = Add(2048, 1, "disp-kept", Reach::Silent, 0x04);
    const Dev& fresh = Add(2048, 1, "disp-new", Reach::Everything, 0x04);
    const Dev& silent = Add(2048, 1, "disp-silent", Reach::Silent, 0x04);
    const std::vector<uint8_t> source{0x03, 0x02, 0x01, 0xEF, 0x58, 0x1B};  // 239.1.2.3:7000
    Put(gen, "CFG_0", 414, source);
    Put(gen, "CFG_0", 422, {0x1E, 0x00, 0xFF});
    Put(kept, "CFG_0", 414, source);
    Put(kept, "CFG_0", 420, {static_cast<uint8_t>(gen.Id()), static_cast<uint8_t>(gen.Id() >> 8), 0x1E, 0x00, 0xFF});
    Put(kept, "CFG_0", 426, std::vector<uint8_t>(12, 0));  // a display follows with these clear
    for (const Dev* d : {&fresh, &silent})
        Put(*d, "CFG_0", 424, {0x00});
    StartAll();

    AnyBoxes boxes;
    size_t boxesAtFirst = 0;
    bool stayed = false, closed = false;
    int genWritesAtFirst = -1;
    InAssignmentsOf<DY5AssignDlg>(gen.mac, [&](DY5AssignDlg& dlg, ModalScript&) {
        uitest::UserDriver user(dlg, false);
        EXPECT_EQ(assigntest::Texts(dlg.Control<QListWidget>(Base::IDC_ASSIGNED)),
                  std::vector<std::string>{"disp-kept"});
        auto* available = dlg.Control<QListWidget>(Base::IDC_AVAILABLE);
        assigntest::ClickItem(user, available, "disp-new");
        user.Click(Base::IDC_ASSIGN);
        assigntest::ClickItem(user, available, "disp-silent");
        user.Click(Base::IDC_ASSIGN);
        user.Ok();
        stayed = user.IsOpen();
        boxesAtFirst = boxes.Texts().size();
        genWritesAtFirst = static_cast<int>(e2e::ReceivedCommandBy(gen.mac, 13).size());
        // The silent one back where it was: Apply writes the generator and the new display.
        assigntest::ClickItem(user, dlg.Control<QListWidget>(Base::IDC_ASSIGNED), "disp-silent");
        user.Click(Base::IDC_UNASSIGN);
        user.Ok();
        closed = !user.IsOpen();
        return dlg.result();
    });
    EXPECT_TRUE(stayed);
    EXPECT_EQ(genWritesAtFirst, 0) << "nothing was written before every device was read";
    ASSERT_EQ(boxesAtFirst, 1u);
    EXPECT_EQ(boxes.Titles()[0], kLeftOutTitle);
    EXPECT_EQ(boxes.Texts()[0], FormatText(kNotReadText, "disp-silent"));
    EXPECT_TRUE(closed);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{boxes.Texts()[0]});
    EXPECT_TRUE(e2e::ReceivedCommandBy(kept.mac, 13).empty()) << "the display that follows already is not written";
    EXPECT_TRUE(e2e::ReceivedCommandBy(silent.mac, 13).empty());
    const std::vector<uint8_t> d = HeldBy(fresh.mac, "CFG_0");
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + 414, d.begin() + 420), source);
    EXPECT_EQ(corva::le16(d, 420), gen.Id());
    EXPECT_EQ(corva::le16(d, 422), 30);
    EXPECT_EQ(d[424], 0xFF);
}

// A follower that refuses its write stops Apply after what was written: one box names the
// devices written and those not, the dialog stays, and the next Apply writes the rest
// (the follower already done is not written again).
TEST_F(AssignmentNetwork, ARefusingFollowerIsNamedAndTheNextApplyFinishesTheRest)
{
    const Dev& gen = Add(2051, 1, "gen-rf", Reach::Everything, 0x05);
    const Dev& first = Add(2048, 1, "disp-a", Reach::Everything, 0x05);
    const Dev& refusing = Add(2048, 1, "disp-r", Reach::Everything, 0x05);
    Put(gen, "CFG_0", 414, {0x03, 0x02, 0x01, 0xEF, 0x58, 0x1B, 0x00, 0x00, 0x1E, 0x00, 0xFF});
    for (const Dev* d : {&first, &refusing})
        Put(*d, "CFG_0", 424, {0x00});
    StartAll();
    Ok("fault mac=" + refusing.mac + " refuse=on");

    AnyBoxes boxes;
    std::vector<std::string> atFirst;
    bool stayed = false, closed = false;
    InAssignmentsOf<DY5AssignDlg>(gen.mac, [&](DY5AssignDlg& dlg, ModalScript&) {
        uitest::UserDriver user(dlg, false);
        user.Click(Base::IDC_ASSIGN_ALL);
        user.Ok();
        stayed = user.IsOpen();
        atFirst = boxes.Texts();
        Ok("fault mac=" + refusing.mac + " refuse=off");
        user.Ok();
        closed = !user.IsOpen();
        return dlg.result();
    });
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(closed);
    ASSERT_FALSE(atFirst.empty());
    EXPECT_EQ(atFirst[0],
              "Apply stopped before it was done.  Written: gen-rf, disp-a.  Not written: disp-r.  Apply again to "
              "write the rest.");
    EXPECT_EQ(e2e::ReceivedCommandBy(first.mac, 13).size(), 1u) << "written once: the next Apply left it alone";
    for (const Dev* d : {&first, &refusing}) {
        const std::vector<uint8_t> held = HeldBy(d->mac, "CFG_0");
        EXPECT_EQ(corva::le16(held, 418), 7000) << d->name;
        EXPECT_EQ(corva::le16(held, 420), gen.Id()) << d->name;
        EXPECT_EQ(held[424], 0xFF) << d->name;
    }
}

// ---- what the device changed while the dialog was open ----

// The records of every device, with the bytes of `changes` (MAC, record, first byte, bytes)
// put over them.
Network With(Network n, const std::vector<std::tuple<std::string, std::string, size_t, std::vector<uint8_t>>>& changes)
{
    for (const auto& [mac, record, at, bytes] : changes)
        std::copy(bytes.begin(), bytes.end(), n.at(mac).at(record).begin() + static_cast<std::ptrdiff_t>(at));
    return n;
}

// A display that follows a VA5-VOR's source 239.1.2.3 with `port` (bytes 414-424), the
// bytes Apply clears on a display (426-437) clear.
std::vector<uint8_t> FollowingDisplay(const Dev& gen, uint16_t port)
{
    std::vector<uint8_t> b{0x03, 0x02, 0x01, 0xEF, static_cast<uint8_t>(port), static_cast<uint8_t>(port >> 8),
                           static_cast<uint8_t>(gen.Id()), static_cast<uint8_t>(gen.Id() >> 8), 0x1E, 0x00, 0xFF};
    return b;
}

// The person types a port into a VA5-VOR's Device Assignments and assigns a display, while
// the generator's port changes on the device (its front panel: nothing is sent). Apply reads
// the generator again and asks, naming the generator and the field with both values: Yes
// writes the typed port (the display follows it), No keeps the device's (the field shows
// it; the display follows it), Cancel writes nothing to any device and keeps the dialog
// with the edits. Every record of every device holds exactly what the answer makes of it.
struct BothChangedCase {
    const char* name;
    int answer;
    bool applied;       // the dialog ended with the writes
    uint16_t written;   // the port the generator and the display hold afterwards, when applied
    const char* shown;  // the port field after the answer
};

void PrintTo(const BothChangedCase& c, std::ostream* os) { *os << c.name; }

class TypedOverAChangedField : public AssignmentNetwork, public ::testing::WithParamInterface<BothChangedCase> {};

TEST_P(TypedOverAChangedField, IsAskedAboutAndTheAnswerWritten)
{
    const BothChangedCase& c = GetParam();
    const GeneratorAndDisplay setup = GeneratorWithDisplay("gen-bc", "disp-bc", 0x07);
    const Dev& gen = *setup.gen;
    const Dev& disp = *setup.disp;

    AnyBoxes boxes({{"Setting Changed on the Device", c.answer}});
    bool stayed = false;
    std::string shown;
    std::vector<std::string> assigned;
    InAssignmentsOf<DY5AssignDlg>(gen.mac, [&](DY5AssignDlg& dlg, ModalScript&) {
        uitest::UserDriver user(dlg, false);
        user.TypeInto(Base::IDC_PORT, QStringLiteral("7200"));
        assigntest::ClickItem(user, dlg.Control<QListWidget>(Base::IDC_AVAILABLE), "disp-bc");
        user.Click(Base::IDC_ASSIGN);
        Put(gen, "CFG_0", 418, {0xBC, 0x1B});  // 7100, set on the device
        user.Ok();
        stayed = user.IsOpen();
        shown = dlg.Control<QLineEdit>(Base::IDC_PORT)->text().toStdString();
        assigned = assigntest::Texts(dlg.Control<QListWidget>(Base::IDC_ASSIGNED));
        if (stayed)
            user.Cancel();
        return dlg.result();
    });
    const std::string where = "gen-bc (Device ID: " + std::to_string(gen.Id()) + ") Device Assignments: Port";
    ASSERT_FALSE(boxes.Texts().empty());
    EXPECT_EQ(boxes.Titles()[0], "Setting Changed on the Device");
    EXPECT_EQ(boxes.Texts()[0], where +
                                    " was changed on the device after this window read it.\n\nYour value: 20 1C\nThe "
                                    "device's value: BC 1B\n\nWrite your value over the device's?  (No keeps the "
                                    "device's value; Cancel writes nothing and keeps your changes.)");
    EXPECT_EQ(boxes.Texts().size(), 1u) << "one question, nothing else";
    EXPECT_EQ(stayed, !c.applied);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(assigned, std::vector<std::string>{"disp-bc"});
    const uint16_t port = c.applied ? c.written : 7100;
    const std::vector<uint8_t> portBytes{static_cast<uint8_t>(port), static_cast<uint8_t>(port >> 8)};
    Network expected = With(setup.before, {{gen.mac, "CFG_0", 418, portBytes}});
    if (c.applied)
        expected = With(expected, {{disp.mac, "CFG_0", 414, FollowingDisplay(gen, c.written)},
                                   {disp.mac, "CFG_0", 426, std::vector<uint8_t>(12, 0)}});
    EXPECT_EQ(Unexpected(expected, Snapshot(), {}), "") << "every device holds what the answer makes of it";
}

INSTANTIATE_TEST_SUITE_P(Table, TypedOverAChangedField,
                         ::testing::Values(BothChangedCase{"YesWritesTheTypedPort", uikit::IDYES, true, 7200, "7200"},
                                           BothChangedCase{"NoKeepsTheDevicesPort", uikit::IDNO, true, 7100, "7100"},
                                           BothChangedCase{"CancelWritesNothing", uikit::IDCANCEL, false, 0, "7200"}),
                         [](const ::testing::TestParamInfo<BothChangedCase>& p) { return std::string(p.param.name); });

// A copy of a follower's section 0 from its address with another byte 200 (forged, or
// confused on the way) follows its answer to the read before Apply, once: the follower is
// read again, and Apply writes the assignment over what it holds, not over the copy (the
// byte keeps the device's value). Every other byte of every device stays as it was.
TEST_F(AssignmentNetwork, AForgedCopyOfAFollowersRecordIsReadAgainAndNotWritten)
{
    const GeneratorAndDisplay setup = GeneratorWithDisplay("gen-fc", "disp-fc", 0x08);
    const Dev& gen = *setup.gen;
    const Dev& disp = *setup.disp;

    AnyBoxes boxes;
    bool closed = false;
    InAssignmentsOf<DY5AssignDlg>(gen.mac, [&](DY5AssignDlg& dlg, ModalScript&) {
        uitest::UserDriver user(dlg, false);
        assigntest::ClickItem(user, dlg.Control<QListWidget>(Base::IDC_AVAILABLE), "disp-fc");
        user.Click(Base::IDC_ASSIGN);
        Ok("underneath mac=" + disp.mac + " seed=11 change=0 forge=100 announce=0 prefer=CFG_0:200:1 only=1 forges=1");
        user.Ok();
        closed = !user.IsOpen();
        return dlg.result();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    EXPECT_NE(Ok("underneath mac=" + disp.mac).find(" forged=1"), std::string::npos) << "the copy was sent";
    const Network expected = With(setup.before, {{disp.mac, "CFG_0", 414, FollowingDisplay(gen, 7000)},
                                           {disp.mac, "CFG_0", 426, std::vector<uint8_t>(12, 0)}});
    EXPECT_EQ(Unexpected(expected, Snapshot(), {}), "") << "every device holds what the assignment makes of it";
}

// ---- the seeded sweep ----

struct SweepRun {
    unsigned seed;
};

std::vector<SweepRun> SweepSeeds()
{
    // CI's share; the script runs more. 4006: a UPH master of a crowd whose Apply a refusing
    // slave stops after another slave was released; 5025: one whose list Apply would leave
    // with twelve entries.
    const char* env = std::getenv("QV_ASSIGN_SWEEP_SEEDS");
    if (!env)
        return {{4006}, {5025}};
    unsigned first = 0, count = 0;
    std::sscanf(env, "%u %u", &first, &count);
    std::vector<SweepRun> runs;
    for (unsigned i = 0; i < count; ++i)
        runs.push_back({first + i});
    return runs;
}

class AssignmentSweep : public AssignmentNetwork, public ::testing::WithParamInterface<SweepRun> {
protected:
    void SetUp() override
    {
        AssignmentNetwork::SetUp();
        rng_.seed(GetParam().seed);
    }

    int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

    // A follower's reach: at most one falls silent in a run, two runs in three have none.
    Reach PickReach()
    {
        const int r = Pick(6);
        if (r == 0 && !silentTaken_) {
            silentTaken_ = true;
            return Reach::Silent;
        }
        return r == 1 ? Reach::Ready : r == 2 ? Reach::Announcement : Reach::Everything;
    }

    // Which list each listed device stands in, by name (true: assigned).
    static std::map<std::string, bool> Lists(Base& dlg)
    {
        std::map<std::string, bool> out;
        for (int id : {Base::IDC_AVAILABLE, Base::IDC_ASSIGNED}) {
            auto* l = dlg.Control<QListWidget>(id);
            for (int i = 0; i < l->count(); ++i) {
                const std::string text = l->item(i)->text().toStdString();
                out[text.substr(0, text.find(' '))] = id == Base::IDC_ASSIGNED;
            }
        }
        return out;
    }

    // What the person did, and where the lists stood.
    struct Seen {
        std::map<std::string, bool> atOpen, atEnd;
        bool port = false, timeout = false, radio = false, applied = false;
        uint16_t portValue = 0, timeoutValue = 0;
        int radioId = 0;     // the last radio clicked
        bool moved = false;  // a move button was pressed
        bool done = false;   // Apply ended the dialog
        // Whether Apply had anything to write: an Apply of a dialog nobody acted on sends
        // nothing.
        bool Acted() const { return moved || port || timeout || radio; }
    };

    // Random acts on the lists, the entries and `radios` (the visible ones), then Apply,
    // Cancel or Escape; a dialog that stays after Apply (a write not answered) is cancelled.
    void ActAndFinish(Base& dlg, const std::vector<int>& radios, Seen& seen)
    {
        uitest::UserDriver user(dlg, false);
        seen.atOpen = Lists(dlg);
        for (int acts = Pick(5); acts > 0; --acts) {
            switch (Pick(5)) {
            case 0: {
                const bool fromAvailable = Pick(2) == 0;
                auto* from = dlg.Control<QListWidget>(fromAvailable ? Base::IDC_AVAILABLE : Base::IDC_ASSIGNED);
                if (from->count() == 0 || !from->isEnabled())
                    break;
                user.ClickRow(from, Pick(from->count()));
                user.Click(fromAvailable ? Base::IDC_ASSIGN : Base::IDC_UNASSIGN);
                seen.moved = true;
                break;
            }
            case 1:
                if (dlg.Control<QListWidget>(Base::IDC_AVAILABLE)->isEnabled()) {
                    user.Click(Pick(2) ? Base::IDC_ASSIGN_ALL : Base::IDC_UNASSIGN_ALL);
                    seen.moved = true;
                }
                break;
            case 2:
                seen.portValue = static_cast<uint16_t>(7000 + Pick(2000));
                user.TypeInto(Base::IDC_PORT, QString::number(seen.portValue));
                seen.port = true;
                break;
            case 3:
                seen.timeoutValue = static_cast<uint16_t>(Pick(2) ? 0 : 15 + Pick(60000));
                user.TypeInto(Base::IDC_TIMEOUT, QString::number(seen.timeoutValue));
                seen.timeout = true;
                break;
            case 4:
                if (radios.empty())
                    break;
                seen.radioId = radios[static_cast<size_t>(Pick(static_cast<int>(radios.size())))];
                user.Click(seen.radioId);
                seen.radio = true;
                break;
            }
        }
        seen.atEnd = Lists(dlg);
        switch (Pick(4)) {
        case 0: user.Cancel(); break;
        case 1: user.Escape(); break;
        default:
            seen.applied = true;
            user.Ok();
            seen.done = !user.IsOpen();
            if (user.IsOpen())
                user.Cancel();
        }
        EXPECT_FALSE(user.IsOpen());
    }

    // The boxes a run may show: the devices left out, named once; a write not answered and
    // its verification; the root dialog closed after an Apply that did not end, asking
    // whether to drop what is left.
    void CheckBoxes(const AnyBoxes& boxes, const std::vector<std::string>& leftOut, const Seen& seen,
                    bool mayRefuseSlaves = false)
    {
        int leftOutBoxes = 0;
        for (size_t i = 0; i < boxes.Titles().size(); ++i) {
            const std::string& title = boxes.Titles()[i];
            if (title == kLeftOutTitle && boxes.Texts()[i].find("has not come") == std::string::npos) {
                ++leftOutBoxes;
                // The names as a set: a far device's answers come in any order.
                const std::string& text = boxes.Texts()[i];
                const std::string head = "The configuration of ";
                const size_t end = text.find(" has not been received yet");
                ASSERT_EQ(text.rfind(head, 0), 0u) << text;
                ASSERT_NE(end, std::string::npos) << text;
                const std::set<std::string> named = NameSet(text.substr(head.size(), end - head.size()));
                EXPECT_EQ(named, std::set<std::string>(leftOut.begin(), leftOut.end())) << text;
                EXPECT_EQ(text, FormatText(kLeftOutText, text.substr(head.size(), end - head.size())));
            } else {
                EXPECT_TRUE(title == "Communication Error" || title == "Validation Warning" ||
                            title == "Configuration Changed" || title == kPartlyWrittenTitle ||
                            title == trawlmark::kPasswordErrorTitle ||
                            (mayRefuseSlaves && title == kTooManySlavesTitle && boxes.Texts()[i] == kTooManySlaves) ||
                            (title == kLeftOutTitle && boxes.Texts()[i].find("has not come") != std::string::npos))
                    << title << ": " << boxes.Texts()[i];
            }
        }
        EXPECT_EQ(leftOutBoxes, leftOut.empty() ? 0 : 1);
        for (const std::string& name : leftOut)
            EXPECT_EQ(seen.atOpen.count(name), 0u) << name << " is not listed";
    }

    // The devices the "Device Assignments Not Complete" box names as written and as not
    // written (as sets: far devices answer in any order); false without that box.
    static bool PartlyWritten(const AnyBoxes& boxes, std::set<std::string>& written, std::set<std::string>& notWritten)
    {
        for (size_t i = 0; i < boxes.Titles().size(); ++i) {
            if (boxes.Titles()[i] != kPartlyWrittenTitle)
                continue;
            const std::string& text = boxes.Texts()[i];
            const std::string head = "Apply stopped before it was done.  Written: ", middle = ".  Not written: ",
                              tail = ".  Apply again to write the rest.";
            const size_t at = text.find(middle);
            EXPECT_EQ(text.rfind(head, 0), 0u) << text;
            EXPECT_NE(at, std::string::npos) << text;
            EXPECT_EQ(text.size() >= tail.size() ? text.substr(text.size() - tail.size()) : text, tail) << text;
            if (at == std::string::npos || at < head.size() || text.size() < at + middle.size() + tail.size())
                return false;
            written = NameSet(text.substr(head.size(), at - head.size()));
            notWritten = NameSet(text.substr(at + middle.size(), text.size() - tail.size() - at - middle.size()));
            return true;
        }
        return false;
    }

    // The follower's assignment: the id it follows (this device's, another's or none) and
    // its code kind or assigned flag.
    void Assign(const Dev& d, Role role, uint16_t selfId, uint16_t otherId, uint8_t flag)
    {
        const uint16_t followed = role == Role::Follows ? selfId : role == Role::FollowsOther ? otherId : 0;
        Put(d, "CFG_0", 420, {static_cast<uint8_t>(followed), static_cast<uint8_t>(followed >> 8)});
        Put(d, "CFG_0", 424, {static_cast<uint8_t>(role == Role::Free ? 0 : flag)});
    }

    // After an Apply that ended the dialog, what each device holds, by the rules and the
    // acts: the generator's source as typed (else as it was), each follower assigned at the
    // end following it (the generator's source, its id and kind; a display with bytes
    // 426-437 clear, a repeater enabled, a UPH slave following the master by number), each
    // one released following nothing, and the master's slave list (compared as a set: far
    // devices answer in any order) the one it held less those released plus those joined.
    // After an Apply that stopped, `written` holds the devices its box names as written:
    // each of them holds what the rules make of the acts, and the master's list has the
    // changes of those slaves alone (a slave that had nothing to write joins it, or not yet,
    // by where the stop came).
    void CheckDy5Values(const Dev& gen, bool uphMaster, const std::vector<uint32_t>& listBefore, const Seen& seen,
                        const Network& after, const std::set<std::string>* written = nullptr) const
    {
        const auto named = [written](const Dev& d) { return !written || written->count(d.name) != 0; };
        if (!named(gen))
            return;
        const std::vector<uint8_t>& g = after.at(gen.mac).at("CFG_0");
        const bool va5vor = gen.family == 2051;
        const size_t addressAt = va5vor ? 414 : 427, portAt = va5vor ? 418 : 431, timeoutAt = va5vor ? 422 : 435,
                     kindAt = va5vor ? 424 : 437;
        if (seen.port) {
            EXPECT_EQ(corva::le16(g, portAt), seen.portValue);
            EXPECT_EQ(corva::le16(g, 418), seen.portValue);
        }
        if (seen.timeout) {
            EXPECT_EQ(corva::le16(g, timeoutAt), seen.timeoutValue);
        }
        if (seen.radio) {
            EXPECT_EQ(g[kindAt], seen.radioId == DY5AssignDlg::IDC_ENCRYPTED ? kEncrypted : kStandard);
        }
        std::set<uint32_t> list(listBefore.begin(), listBefore.end());
        std::set<uint32_t> either;  // slaves whose place in the list a stop leaves open
        for (const Dev& d : devs_) {
            const auto open = seen.atOpen.find(d.name);
            if (open == seen.atOpen.end())
                continue;
            const bool assigned = seen.atEnd.at(d.name);
            if (!named(d)) {
                if (assigned && d.kind == Kind::Slave)
                    either.insert(d.Number());
                continue;
            }
            const std::vector<uint8_t>& c = after.at(d.mac).at("CFG_0");
            const std::vector<uint8_t>& u = after.at(d.mac).at("QV_UPH");
            SCOPED_TRACE(d.name + (assigned ? " assigned" : " available"));
            if (assigned) {
                EXPECT_EQ(corva::le32(c, 414), corva::le32(g, addressAt));
                EXPECT_EQ(corva::le16(c, 418), corva::le16(g, portAt));
                EXPECT_EQ(corva::le16(c, 420), gen.Id());
                EXPECT_EQ(corva::le16(c, 422), corva::le16(g, timeoutAt));
                EXPECT_EQ(c[424], g[kindAt]);
                if (d.kind == Kind::Display) {
                    EXPECT_EQ(std::vector<uint8_t>(c.begin() + 426, c.begin() + 438), std::vector<uint8_t>(12, 0));
                }
                if (d.kind == Kind::Repeater) {
                    EXPECT_EQ(c[426], 1);
                }
                if (d.kind == Kind::Slave) {
                    EXPECT_EQ(u[1], 1);
                    EXPECT_EQ(corva::be32(u, 2), gen.Number());
                    list.insert(d.Number());
                }
            } else if (d.role == Role::Follows) {
                EXPECT_EQ(c[424], 0);
                EXPECT_EQ(corva::le16(c, 420), 0);
                EXPECT_EQ(c[426], 0);
                if (d.kind == Kind::Slave) {
                    EXPECT_EQ(u[1], 0);
                    list.erase(d.Number());
                }
            }
        }
        if (!uphMaster)
            return;
        const std::vector<uint8_t>& m = after.at(gen.mac).at("QV_OJN-UPH_MASTER");
        std::set<uint32_t> held;
        for (size_t i = 0; i < std::min<size_t>(m[51], 12); ++i)
            held.insert(corva::le32(m, 52 + 4 * i));
        EXPECT_EQ(m[51], held.size());
        for (uint32_t n : either) {
            held.erase(n);
            list.erase(n);
        }
        EXPECT_EQ(held, list);
    }

    std::mt19937 rng_;
    bool silentTaken_ = false;
};

// The code-signal generators: displays, repeaters and UPH slaves.
TEST_P(AssignmentSweep, DeviceAssignmentsChangeOnlyWhatThePersonActedOn)
{
    const unsigned seed = GetParam().seed;
    SCOPED_TRACE("seed " + std::to_string(seed) + " (QV_ASSIGN_SWEEP_SEEDS=\"" + std::to_string(seed) + " 1\")");
    silentTaken_ = Pick(3) != 0;
    const uint8_t macByte = static_cast<uint8_t>(rng_());

    // Generators of every family, a QV-OJN with and without the UPH mode; one without it
    // sends no UPH master record, or (a device that should not) one the dialog must ignore.
    struct GenKind {
        uint32_t family;
        const char* fw;
        bool uphMode;
    };
    const GenKind kinds[] = {{2051, "5.11.58", false}, {2070, "5.11.58", false}, {2067, "5.11.58", true},
                             {2067, "5.5.3", false}};
    // A run in four has a UPH master with 9 to 14 UPH slaves, most of them its own: Apply
    // may leave its list more than the eleven it can count (refused, nothing written) or not.
    const bool crowd = Pick(4) == 0;
    const GenKind genKind = crowd ? kinds[2] : kinds[Pick(4)];
    const bool sendsRecord = genKind.uphMode || Pick(2) == 0;
    const Dev& gen = Add(genKind.family, 1, "gen", Reach::Everything, macByte, genKind.fw, !sendsRecord);
    const bool uphMaster = genKind.uphMode && (crowd || Pick(3) != 0);
    Put(gen, "QV_OJN-UPH_MASTER", 1, {static_cast<uint8_t>(uphMaster || (!genKind.uphMode && Pick(2)) ? 1 : 0)});
    const uint32_t otherNumber = 0x01020000u | static_cast<uint32_t>(Pick(0x10000));
    const uint16_t otherId = static_cast<uint16_t>(otherNumber & 0xFFFF);

    std::vector<uint32_t> slaveList;
    std::vector<std::string> leftOut;
    for (int i = 0, count = crowd ? 9 + Pick(6) : 3 + Pick(3); i < count; ++i) {
        const Kind kind = crowd ? Kind::Slave : static_cast<Kind>(Pick(3));
        const Role role = crowd && Pick(3) != 0 ? Role::Follows : static_cast<Role>(Pick(3));
        Dev& d = Add(kind == Kind::Display ? 2048 : 2067, kind == Kind::Slave ? 8 : 1, "f" + std::to_string(i),
                     PickReach(), macByte);
        d.kind = kind;
        d.role = role;
        Assign(d, role, gen.Id(), otherId, Pick(2) ? kEncrypted : kStandard);
        Put(d, "CFG_0", 426, {static_cast<uint8_t>(kind == Kind::Repeater && role != Role::Free ? 1 : 0)});
        if (kind == Kind::Slave) {
            std::vector<uint8_t> uph{0x00, static_cast<uint8_t>(role == Role::Free ? 0 : 1)};
            const std::vector<uint8_t> n = Be32(role == Role::Follows ? gen.Number() : otherNumber);
            uph.insert(uph.end(), n.begin(), n.end());
            Put(d, "QV_UPH", 0, uph);
            if (role == Role::Follows && slaveList.size() < 10)  // the list's room, with the one below
                slaveList.push_back(d.Number());
        }
        // Listed by what it sent: a UPH slave only by a UPH master, and not without its UPH record.
        const bool listed = kind != Kind::Slave || uphMaster;
        if (listed && (d.reach == Reach::Announcement || (kind == Kind::Slave && d.reach == Reach::Ready)))
            leftOut.push_back(d.name);
    }
    // The generator lists its slaves, and one it does not know.
    std::vector<uint8_t> list{static_cast<uint8_t>(slaveList.size() + 1)};
    slaveList.push_back(0x0BADCAFE);
    for (uint32_t n : slaveList) {
        const std::vector<uint8_t> b = Le32(n);
        list.insert(list.end(), b.begin(), b.end());
    }
    Put(gen, "QV_OJN-UPH_MASTER", 51, list);

    StartAll();
    // A run in three has a follower that refuses its writes.
    std::string refusingName = "none";
    if (Pick(3) == 0) {
        const Dev& refusing = devs_[1 + static_cast<size_t>(Pick(static_cast<int>(devs_.size()) - 1))];
        Ok("fault mac=" + refusing.mac + " refuse=on");
        refusingName = refusing.name;
    }
    std::string drawn = "generator family " + std::to_string(gen.family) + " fw " + genKind.fw +
                        (sendsRecord ? "" : " without its UPH master record") + (uphMaster ? ", UPH master" : "") +
                        (crowd ? " of a crowd" : "") +
                        "; refusing: " + refusingName;
    for (const Dev& d : devs_)
        drawn += "; " + d.name + " kind " + std::to_string(static_cast<int>(d.kind)) + " role " +
                 std::to_string(static_cast<int>(d.role)) + " reach " + std::to_string(static_cast<int>(d.reach));
    SCOPED_TRACE(drawn);
    Network before = Snapshot();
    DropRestless(before, Snapshot());

    Seen seen;
    AnyBoxes boxes;
    InAssignmentsOf<DY5AssignDlg>(gen.mac, [&](DY5AssignDlg& dlg, ModalScript&) {
        ActAndFinish(dlg, {DY5AssignDlg::IDC_ENCRYPTED, DY5AssignDlg::IDC_STANDARD}, seen);
        return dlg.result();
    });
    // The master's list as Apply would leave it: more than eleven entries are refused before
    // anything is sent (unless a device to write did not answer first).
    std::set<uint32_t> listAfter(slaveList.begin(), slaveList.end());
    for (const Dev& d : devs_)
        if (d.kind == Kind::Slave && seen.atEnd.count(d.name) != 0) {
            if (seen.atEnd.at(d.name))
                listAfter.insert(d.Number());
            else
                listAfter.erase(d.Number());
        }
    const bool tooMany = uphMaster && seen.applied && listAfter.size() > 11;
    CheckBoxes(boxes, leftOut, seen, tooMany);
    const auto titled = [&boxes](const char* title) {
        return std::count(boxes.Titles().begin(), boxes.Titles().end(), std::string(title));
    };
    const bool notRead = std::any_of(boxes.Texts().begin(), boxes.Texts().end(), [](const std::string& t) {
        return t.find("was asked for and has not come") != std::string::npos;
    });
    if (tooMany) {
        EXPECT_FALSE(seen.done) << "more than eleven slaves are refused";
        EXPECT_EQ(titled(kTooManySlavesTitle) + (notRead ? 1 : 0), 1);
    }
    // An Apply that stopped: what its box names as written, and as not.
    std::set<std::string> written, notWritten;
    const bool stopped = seen.applied && !seen.done;
    const bool partly = stopped && PartlyWritten(boxes, written, notWritten);
    if (partly) {
        EXPECT_FALSE(tooMany || notRead) << "nothing is written then";
        EXPECT_EQ(written.count(gen.name), 1u) << "the generator takes its source first";
        for (const std::string& name : written)
            EXPECT_EQ(notWritten.count(name), 0u) << name;
        if (refusingName != "none") {
            EXPECT_EQ(notWritten.count(refusingName), 1u) << "the refusing device is not written";
        }
    }
    for (const std::string& text : boxes.Texts())
        drawn += "; box: " + text;
    SCOPED_TRACE(drawn);

    // What Apply may change, named: the generator's source bytes of the entries acted on;
    // its slave list when a UPH slave moved; each device assigned at Apply takes the
    // generator's source into its assignment area (but the channel byte 425) and, a UPH
    // slave, its UPH record; each one released from this generator loses its assignment
    // (bytes 420-421, 424, 426; a UPH slave its UPH record but the network word).
    // After an Apply that stopped, only what its box names as written: a device named not
    // written, or not named, holds every record as it was (without the box, every device).
    const auto mayChange = [&](const Dev& d) { return !stopped || written.count(d.name) != 0; };
    Allowance allowed;
    if (seen.applied && mayChange(gen)) {
        std::set<size_t>& g = allowed[gen.mac]["CFG_0"];
        const bool va5vor = gen.family == 2051;
        if (seen.port) {
            Range(g, 418, 419);
            if (!va5vor)
                Range(g, 431, 432);
        }
        if (seen.timeout)
            va5vor ? Range(g, 422, 423) : Range(g, 435, 436);
        if (seen.radio)
            g.insert(va5vor ? 424 : 437);
        for (const Dev& d : devs_) {
            const auto open = seen.atOpen.find(d.name);
            if (open == seen.atOpen.end())
                continue;  // not listed
            const bool assigned = seen.atEnd.at(d.name);
            if (d.kind == Kind::Slave && assigned != open->second && uphMaster)
                Range(allowed[gen.mac]["QV_OJN-UPH_MASTER"], 51, 99);
            if (!mayChange(d))
                continue;
            std::set<size_t>& c = allowed[d.mac]["CFG_0"];
            std::set<size_t>& u = allowed[d.mac]["QV_UPH"];
            if (assigned) {
                Range(c, 414, 424);
                Range(c, 426, 437);
                if (d.kind == Kind::Slave)
                    Range(u, 0, 69);
            } else if (d.role == Role::Follows) {
                c.insert({420, 421, 424, 426});
                if (d.kind == Kind::Slave) {
                    Range(u, 0, 53);
                    Range(u, 58, 69);
                }
            }
        }
    }
    const Network after = Snapshot();
    EXPECT_EQ(Unexpected(before, after, allowed), "");
    if (seen.done && seen.Acted())
        CheckDy5Values(gen, uphMaster, slaveList, seen, after);
    if (partly)
        CheckDy5Values(gen, uphMaster, slaveList, seen, after, &written);
}

// The remote-control devices (a KQ1000, a team-mode controller) and the clocks that listen
// to them.
TEST_P(AssignmentSweep, ClockAssignmentsChangeOnlyWhatThePersonActedOn)
{
    const unsigned seed = GetParam().seed;
    SCOPED_TRACE("seed " + std::to_string(seed) + " (QV_ASSIGN_SWEEP_SEEDS=\"" + std::to_string(seed) + " 1\")");
    silentTaken_ = Pick(3) != 0;
    const uint8_t macByte = static_cast<uint8_t>(rng_());

    const bool team = Pick(2) == 0;
    const Dev& self = team ? Add(2053, 2, "remote", Reach::Everything, macByte)
                           : Add(2068, 1, "remote", Reach::Everything, macByte);
    const uint16_t otherId = static_cast<uint16_t>(0x0200 | Pick(0x100));
    std::vector<std::string> leftOut;
    for (int i = 0, count = 3 + Pick(3); i < count; ++i) {
        const bool display = !team && Pick(3) == 0;
        Dev& d = Add(display ? 2048 : 2049, 1, "c" + std::to_string(i), PickReach(), macByte);
        d.role = static_cast<Role>(Pick(3));
        Assign(d, d.role, self.Id(), otherId, 1);
        Put(d, "CFG_0", 425, {static_cast<uint8_t>("ABC"[Pick(3)])});
        if (d.reach == Reach::Announcement)
            leftOut.push_back(d.name);
    }

    StartAll();
    Network before = Snapshot();
    DropRestless(before, Snapshot());

    Seen seen;
    AnyBoxes boxes;
    InAssignmentsOf<CKQ500AssignDlg>(self.mac, [&](CKQ500AssignDlg& dlg, ModalScript&) {
        std::vector<int> radios;
        for (int id : {CKQ500AssignDlg::IDC_CHANNEL_A, CKQ500AssignDlg::IDC_CHANNEL_B, CKQ500AssignDlg::IDC_CHANNEL_C})
            if (!dlg.Control<QRadioButton>(id)->isHidden())
                radios.push_back(id);
        ActAndFinish(dlg, radios, seen);
        return dlg.result();
    });
    CheckBoxes(boxes, leftOut, seen);

    // What Apply may change, named: the device's source bytes of the entries acted on, and
    // its own assignment (byte 424 cleared, channel byte 425 'A'); each clock assigned at
    // Apply takes the source, this device's id, the assigned flag and its channel (bytes
    // 414-425); each one released from this device loses its assignment (420-421, 424).
    Allowance allowed;
    if (seen.applied) {
        std::set<size_t>& own = allowed[self.mac]["CFG_0"];
        if (seen.port)
            Range(own, 418, 419);
        if (seen.timeout)
            Range(own, 422, 423);
        own.insert({424, 425});
        for (const Dev& d : devs_) {
            const auto open = seen.atOpen.find(d.name);
            if (open == seen.atOpen.end())
                continue;  // not listed
            std::set<size_t>& c = allowed[d.mac]["CFG_0"];
            if (seen.atEnd.at(d.name))
                Range(c, 414, 425);
            else if (d.role == Role::Follows)
                c.insert({420, 421, 424});
        }
    }
    EXPECT_EQ(Unexpected(before, Snapshot(), allowed), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, AssignmentSweep, ::testing::ValuesIn(SweepSeeds()),
                         [](const ::testing::TestParamInfo<SweepRun>& run) {
                             return "Seed" + std::to_string(run.param.seed);
                         });

}  // namespace
