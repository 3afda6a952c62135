// Device and clock assignments on simulated devices in the private test network, as a
// user meets them: the root dialog's "Zizar Udevuvu Assignments", the lists, the move
// buttons and Apply with its prompts; then the verification runs to its end and the
// simulated devices show what they hold.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "assignments_on_network.h"
#include "config_on_network.h"
#include "corvalink/bytefields.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "trawlmark/assignments/assigndlgs.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/verification/verification.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using e2e::SimDevice;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using namespace assignments;
using Base = AssignDialogBase;
using assigntest::ClickItem;
using assigntest::Texts;

// ---- a VA5-VOR generator and three network displays ----
const SimDevice kGen{"192.0.2.100", "02:51:c0:00:03:01", "family=2051 device=1 fw=5.11.58 name=gen burst=full"};
const SimDevice kDisp1{"192.0.2.101", "02:51:c0:00:03:02", "family=2048 device=1 fw=5.11.58 name=disp1 burst=full"};
const SimDevice kDisp2{"192.0.2.102", "02:51:c0:00:03:03", "family=2048 device=1 fw=5.11.58 name=disp2 burst=full"};
// Starts out following an id that belongs to none of the simulated generators, so the first test
// can check that Apply leaves such a display alone.
const SimDevice kDisp3{"192.0.2.103", "02:51:c0:00:03:04", "family=2048 device=1 fw=5.11.58 name=disp3 burst=full"};
// The last two MAC octets, 03:01, read as one number: 0x0301 is 769, the "Device ID" in the dialog
// title. Followers hold it little-endian at offset 420 of their CFG_0.
constexpr uint16_t kGenId = 0x0301;
// A VA5-VOR generator with a password (it lists the displays above too).
const SimDevice kGenPw{"192.0.2.104", "02:51:c0:00:03:05",
                       "family=2051 device=1 fw=5.11.58 name=gen-pw password=genpw burst=full"};

// ---- two QV-OJN generators in UPH master mode and twelve slave displays, each with its
// password ----
const SimDevice kOjnA{"192.0.2.110", "02:51:c0:00:04:01", "family=2067 device=1 fw=5.11.58 name=ojn-a burst=full"};
const SimDevice kOjnB{"192.0.2.111", "02:51:c0:00:04:02", "family=2067 device=1 fw=5.11.58 name=ojn-b burst=full"};
const std::vector<SimDevice> kSlaves = [] {
    std::vector<SimDevice> slaves;
    static std::vector<std::string> lines;
    for (int i = 0; i < 12; ++i) {
        char ip[32], mac[32], add[96];
        std::snprintf(ip, sizeof ip, "192.0.2.%d", 130 + i);
        std::snprintf(mac, sizeof mac, "02:51:c0:00:04:%02x", 0x10 + i);
        std::snprintf(add, sizeof add, "family=2067 device=8 fw=5.11.58 name=slave%02d password=slavepw burst=full", i);
        lines.push_back(ip);
        lines.push_back(mac);
        lines.push_back(add);
    }
    // A second loop, because push_back in the first may reallocate the vector and move the
    // strings, which would leave earlier c_str() pointers dangling. Only once all 36 strings are
    // in place are their addresses taken, three per slave: slave 2 uses entries 6, 7 and 8.
    for (int i = 0; i < 12; ++i)
        slaves.push_back(SimDevice{lines[3 * i].c_str(), lines[3 * i + 1].c_str(), lines[3 * i + 2].c_str()});
    return slaves;
}();


// ---- a KQ1000, a team-mode controller and their clocks ----
const SimDevice kKq{"192.0.2.120", "02:51:c0:00:05:01", "family=2068 device=1 fw=5.11.58 name=kq burst=full"};
const SimDevice kClockB{"192.0.2.121", "02:51:c0:00:05:02", "family=2049 device=1 fw=5.0.0 name=clockb burst=full"};
// Firmware 4.16.0 lies below the 4.17.0 that the KQ1000 dialog asks of a clock, while clockb with
// 5.0.0 lies above it. The pair shows both sides of that limit.
const SimDevice kOldClock{"192.0.2.122", "02:51:c0:00:05:03", "family=2049 device=1 fw=4.16.0 name=old burst=full"};
const SimDevice kTeam{"192.0.2.123", "02:51:c0:00:05:04", "family=2053 device=2 fw=5.11.58 name=team burst=full"};
// The one clock here that has a password.
const SimDevice kTeamNew{"192.0.2.124", "02:51:c0:00:05:05",
                         "family=2049 device=1 fw=5.4.18 name=t-new password=teampw burst=full"};
// One step below t-new's 5.4.18, so the two clocks sit on either side of the team-mode firmware
// limit.
const SimDevice kTeamOld{"192.0.2.125", "02:51:c0:00:05:06", "family=2049 device=1 fw=5.4.17 name=t-old burst=full"};
// Has the highest firmware here but is of family 2048. If team mode leaves it out, that is because
// of the family and not the version.
const SimDevice kTeamDisplay{"192.0.2.126", "02:51:c0:00:05:07", "family=2048 device=1 fw=6.0.0 name=t-disp burst=full"};
// 1281 in decimal, as the dialog title and the bracketed list rows show it.
constexpr uint16_t kKqId = 0x0501;

// Returns pointers to the namespace-scope constants, which stay valid for the whole run. A new
// device must be added here as well, since both the suite set-up and each test's Start() take
// their devices from this list.
std::vector<const SimDevice*> AllDevices()
{
    std::vector<const SimDevice*> all{&kGen, &kGenPw, &kDisp1, &kDisp2, &kDisp3, &kOjnA, &kOjnB, &kKq, &kClockB, &kOldClock,
                                      &kTeam, &kTeamNew, &kTeamOld, &kTeamDisplay};
    for (const SimDevice& s : kSlaves)
        all.push_back(&s);
    return all;
}



// Replaces the list's selection with exactly these rows. The match is on the full row text, so
// "disp3" would not find "disp3 (16962)", and a missing or duplicate row fails. ASSERT_EQ leaves
// only this helper: the calling test runs on with whatever was selected so far.
void Select(QListWidget* list, const std::vector<std::string>& texts)
{
    list->clearSelection();
    for (const std::string& t : texts) {
        const auto found = list->findItems(QString::fromStdString(t), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << t;
        found.front()->setSelected(true);
    }
}

uint32_t NumberOf(const SimDevice& d)
{
    return assigntest::NumberOfMac(d.mac);
}

class AssignmentsOnNetwork : public assigntest::AssignmentsOnNetworkBase {
protected:
    // Runs once for the whole suite and writes the records that the tests start from. SetRecord
    // takes a byte offset into the record. In CFG_0 the stream settings begin at 414: four address
    // bytes in reverse order, the port at 418, the followed generator's id at 420 and the time-out
    // at 422, all little-endian. So 0x58, 0x1B is 0x1B58, port 7000, and 0x1E, 0x00 is 30 seconds.
    static void SetUpTestSuite()
    {
        if (!PrepareLanA(AllDevices()))
            return;
        // The generator sends standard code on 239.1.2.3:7000 with a 30 s time-out; it is
        // no UPH master.
        SetRecord(kGen, "CFG_0", 414, {0x03, 0x02, 0x01, 0xEF, 0x58, 0x1B, 0x00, 0x00, 0x1E, 0x00, 0xFF});
        SetRecord(kGen, "QV_OJN-UPH_MASTER", 1, {0x00});
        // The QV-OJN generators send encrypted code on 239.9.9.9:7100 without time-out and
        // repeat nobody.
        for (const SimDevice* g : {&kOjnA, &kOjnB}) {
            SetRecord(*g, "CFG_0", 426, {0x00});
            SetRecord(*g, "CFG_0", 427, {0x09, 0x09, 0x09, 0xEF, 0xBC, 0x1B, 0x00, 0x00, 0x00, 0x00, 0x01});
        }
        // The KQ1000 sends on 239.2.3.4:6500 with a 15 s time-out.
        SetRecord(kKq, "CFG_0", 414, {0x04, 0x03, 0x02, 0xEF, 0x64, 0x19, 0x00, 0x00, 0x0F, 0x00});
        // Clears bytes 424 to 426. The tests later read 424 as 1 on an assigned clock and 0 on a
        // released one, so it has to start at 0. The id at 420 is not touched here.
        for (const SimDevice* d : {&kDisp1, &kDisp2, &kClockB, &kOldClock, &kTeamNew, &kTeamOld, &kTeamDisplay})
            SetRecord(*d, "CFG_0", 424, {0x00, 0x00, 0x00});
        // disp3 follows a generator of id 0x4242.
        SetRecord(kDisp3, "CFG_0", 420, {0x42, 0x42, 0x1E, 0x00, 0x01});
        // Both QV-OJN generators are UPH masters with an empty slave list.
        for (const SimDevice* g : {&kOjnA, &kOjnB}) {
            // The host name starts at byte 3, and the zero fill behind it ends the text. The slave
            // count at 51 and the slave numbers from 52 on stay zero, which makes the list empty.
            std::vector<uint8_t> master(100, 0);
            master[1] = 1;
            const std::string host = std::string(g == &kOjnA ? "ojn-a" : "ojn-b") + ".example";
            std::copy(host.begin(), host.end(), master.begin() + 3);
            SetRecord(*g, "QV_OJN-UPH_MASTER", 0, master);
        }
        // Byte 1 of QV_UPH is 1 on a slave that follows a master, so the zero here makes all
        // twelve slaves start without one.
        for (const SimDevice& s : kSlaves)
            SetRecord(s, "QV_UPH", 0, {0x00, 0x00});
    }

    // The check comes before Start(), because GTEST_SKIP returns from SetUp at once: outside the
    // private network no devices are started and the test body does not run.
    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        Start(AllDevices());
    }

    // Reads the record back from the simulated device itself, not from the program's copy, so the
    // tests compare what arrived. Offsets in the result are the same as those given to SetRecord.
    static std::vector<uint8_t> Held(const SimDevice& d, const char* record) { return HeldBy(d.mac, record); }

    // Opens the assignments dialog of d and runs the callback inside it. Callers must name the
    // dialog type, since it cannot be deduced from a lambda passed as a std::function. A device
    // that has a password also needs openingPassword, as gen-pw does.
    template <class Dialog>
    void InAssignments(const SimDevice& d, const std::function<int(Dialog&, ModalScript&)>& inside,
                       const char* openingPassword = nullptr)
    {
        InAssignmentsOf<Dialog>(d.mac, inside, openingPassword);
    }

    // Presses Apply, answering `prompts` password prompts (one per follower that has a
    // password) with `password`.
    static int ApplyWith(QDialog& dialog, ModalScript& script, const char* password, int prompts = 1)
    {
        // The answers are queued before Accept, because the prompts open while Accept is still
        // running and the test gets no control in between. The number must match the prompts that
        // really come, one for each follower with a password.
        for (int i = 0; i < prompts; ++i)
            script.Then(GivePassword(password));
        return ModalScript::Accept(dialog);
    }
};

TEST_F(AssignmentsOnNetwork, TwoDisplaysFollowAVa5VorGeneratorAndOneIsReleasedAgain)
{
    MessageBoxRecorder none;
    InAssignments<DY5AssignDlg>(kGen, [&](DY5AssignDlg& dlg, ModalScript&) {
        // 769 is 0x0301, the same value as kGenId.
        EXPECT_EQ(dlg.windowTitle().toStdString(), "gen (Device ID: 769) Device Assignments");
        // Displays and the QV-OJN generators are offered; clocks, slave displays and the other
        // VA5-VOR generator are not. A display that follows another generator carries that id in
        // brackets: 0x4242 is 16962.
        EXPECT_EQ(Texts(dlg.Control<QListWidget>(Base::IDC_AVAILABLE)),
                  (std::vector<std::string>{"disp1", "disp2", "disp3 (16962)", "ojn-a", "ojn-b", "t-disp"}));
        EXPECT_TRUE(dlg.Control<QRadioButton>(DY5AssignDlg::IDC_STANDARD)->isChecked());
        EXPECT_EQ(dlg.Control<QLineEdit>(Base::IDC_PORT)->text().toStdString(), "7000");
        Select(dlg.Control<QListWidget>(Base::IDC_AVAILABLE), {"disp1", "disp2"});
        dlg.Control<QPushButton>(Base::IDC_ASSIGN)->click();
        EXPECT_EQ(Texts(dlg.Control<QListWidget>(Base::IDC_ASSIGNED)), (std::vector<std::string>{"disp1", "disp2"}));
        // None of the displays has a password: Apply asks for none.
        return ModalScript::Accept(dlg);
    });
    // Nothing is left to verify, so the writes have run to their end and the device records can
    // now be read.
    EXPECT_EQ(list_->Count(), 0u) << "every verification cleared";
    const std::vector<uint8_t> gen = Held(kGen, "CFG_0");
    // An ASSERT, because the reads by fixed offset below need the full section.
    ASSERT_EQ(gen.size(), 438u);
    // The program's own object for the generator. Its Cfg0 is compared byte by byte with what the
    // device holds, so a field changed on one side only would show up.
    auto live = std::dynamic_pointer_cast<CTzk1000NetAppliance>(Find(kGen));
    ASSERT_TRUE(live);
    EXPECT_EQ(gen, std::vector<uint8_t>(live->Cfg0.begin(), live->Cfg0.end()))
        << "the generator holds its own section 0 as written";
    EXPECT_EQ(corva::le16(gen, 418), 7000);
    // A complete Apply writes the generator twice, with the followers' writes in between. A
    // refused first write leaves the count at 1, which the late refusal test relies on.
    EXPECT_EQ(e2e::ReceivedCommandBy(kGen.mac, 13).size(), 2u) << "its section 0, first and last";
    for (const SimDevice* d : {&kDisp1, &kDisp2}) {
        const std::vector<uint8_t> disp = Held(*d, "CFG_0");
        // Address, port, time-out and byte 424 are copied from the generator. Offsets 420 and 421
        // are left out on purpose: there the follower holds the generator's id, 0x0301, which
        // differs from the generator's own bytes.
        for (size_t at : {414, 415, 416, 417, 418, 419, 422, 423, 424})
            EXPECT_EQ(disp[at], gen[at]) << d->ip << " byte " << at;
        EXPECT_EQ(corva::le16(disp, 420), kGenId) << d->ip;
    }
    EXPECT_TRUE(e2e::ReceivedCommandBy(kDisp3.mac, 13).empty()) << "a display of another generator is left alone";
    EXPECT_EQ(corva::le16(Held(kDisp3, "CFG_0"), 420), 0x4242);

    // A second dialog has to rebuild the assigned list from what the first Apply left behind. Only
    // disp1 is released, so disp2 shows whether a release touches its neighbours.
    InAssignments<DY5AssignDlg>(kGen, [&](DY5AssignDlg& dlg, ModalScript&) {
        EXPECT_EQ(Texts(dlg.Control<QListWidget>(Base::IDC_ASSIGNED)), (std::vector<std::string>{"disp1", "disp2"}));
        Select(dlg.Control<QListWidget>(Base::IDC_ASSIGNED), {"disp1"});
        dlg.Control<QPushButton>(Base::IDC_UNASSIGN)->click();
        return ModalScript::Accept(dlg);
    });
    EXPECT_EQ(list_->Count(), 0u);
    const std::vector<uint8_t> released = Held(kDisp1, "CFG_0");
    // Id 0 means that the display follows no generator. Bytes 424 and 426 must be back at 0 too.
    EXPECT_EQ(corva::le16(released, 420), 0);
    EXPECT_EQ(released[424], 0);
    EXPECT_EQ(released[426], 0);
    EXPECT_EQ(corva::le16(Held(kDisp2, "CFG_0"), 420), kGenId) << "still assigned";
}

TEST_F(AssignmentsOnNetwork, ThreeUphSlavesJoinAQvOjnMaster)
{
    MessageBoxRecorder none;
    InAssignments<DY5AssignDlg>(kOjnA, [&](DY5AssignDlg& dlg, ModalScript& script) {
        Select(dlg.Control<QListWidget>(Base::IDC_AVAILABLE), {"slave00", "slave01", "slave02"});
        dlg.Control<QPushButton>(Base::IDC_ASSIGN)->click();
        // Each slave's own password, asked for that slave: it also goes into its UPH record.
        return ApplyWith(dlg, script, "slavepw", 3);
    });
    EXPECT_EQ(list_->Count(), 0u) << "every verification cleared";
    const uint32_t master = NumberOf(kOjnA);
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> uph = Held(kSlaves[i], "QV_UPH");
        // The record's fields add up to this size: two leading bytes, a 4-byte master number, 48
        // bytes of host name, a 4-byte netmask and 12 bytes of password, 2 + 4 + 48 + 4 + 12 = 70.
        ASSERT_EQ(uph.size(), 70u);
        EXPECT_EQ(uph[0], 0x00) << i;
        EXPECT_EQ(uph[1], 0x01) << "follows a master";
        EXPECT_EQ(corva::be32(uph, 2), master) << "the device number travels big-endian";
        EXPECT_EQ(corva::text(uph, 6, 48), "ojn-a.example");
        EXPECT_EQ(corva::be32(uph, 54), 0xFFFFFF00u) << "the generator's netmask";
        EXPECT_EQ(corva::text(uph, 58, 12), "slavepw");
        // The slave also takes the generator's short id in CFG_0: ojn-a's MAC ends in 04:01.
        EXPECT_EQ(corva::le16(Held(kSlaves[i], "CFG_0"), 420), 0x0401);
    }
    const std::vector<uint8_t> list = Held(kOjnA, "QV_OJN-UPH_MASTER");
    // The count at 51 is followed by one 4-byte slot per slave, at 52, 56 and 60 for these three.
    // The numbers are little-endian here, unlike the master number in the slave's own record.
    EXPECT_EQ(list[51], 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(corva::le32(list, 52 + 4 * i), NumberOf(kSlaves[i]));
    const auto records = e2e::ReceivedCommandBy(kOjnA.mac, 180);
    ASSERT_EQ(records.size(), 1u);
    // The payload is hex text, two characters per byte. The record starts 13 bytes into the
    // request, so its count byte is byte 13 + 51 = 64, at character 128.
    EXPECT_EQ(records[0].Payload().substr(2 * (13 + 51), 2), "03") << "request 180 carries the count";
}

TEST_F(AssignmentsOnNetwork, TwelveSlavesAreRefusedBeforeAnythingIsSent)
{
    MessageBoxRecorder boxes;
    // The answer to the refusal box is queued first, since the box opens inside Accept.
    boxes.Expect(uikit::IDOK);
    InAssignments<DY5AssignDlg>(kOjnB, [&](DY5AssignDlg& dlg, ModalScript&) {
        dlg.Control<QPushButton>(Base::IDC_ASSIGN_ALL)->click();
        EXPECT_EQ(dlg.Control<QListWidget>(Base::IDC_AVAILABLE)->count(), 0);
        // A refused Apply reports IDCANCEL and leaves the dialog running, so the callback must
        // close it with Reject afterwards.
        EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDCANCEL) << "stays open";
        return ModalScript::Reject(dlg);
    });
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), kTooManySlaves);
    // The slave count is checked before the first write: neither the generator nor a single slave
    // may have received a request, or the devices would be left half configured.
    EXPECT_TRUE(e2e::ReceivedCommandBy(kOjnB.mac, 13).empty());
    for (const SimDevice& s : kSlaves) {
        EXPECT_TRUE(e2e::ReceivedCommandBy(s.mac, 13).empty()) << s.ip;
        EXPECT_TRUE(e2e::ReceivedCommandBy(s.mac, 181).empty()) << s.ip;
    }
}

TEST_F(AssignmentsOnNetwork, ACancelledFollowerPromptSendsNothingAtAll)
{
    MessageBoxRecorder none;
    InAssignments<DY5AssignDlg>(kOjnB, [&](DY5AssignDlg& dlg, ModalScript& script) {
        // slave11 is not assigned by any other test here, so its row still shows the bare name
        // that Select needs.
        Select(dlg.Control<QListWidget>(Base::IDC_AVAILABLE), {"slave11"});
        dlg.Control<QPushButton>(Base::IDC_ASSIGN)->click();
        // Cancels the password prompt. Passwords are collected before the first write, so one
        // cancelled prompt stops the whole Apply, the generator's own write included.
        script.Then([](QDialog& prompt) { return ModalScript::Reject(prompt); });
        EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDCANCEL) << "stays open";
        return ModalScript::Reject(dlg);
    });
    EXPECT_TRUE(e2e::ReceivedCommandBy(kOjnB.mac, 13).empty()) << "not even the generator";
    EXPECT_TRUE(e2e::ReceivedCommandBy(kOjnB.mac, 180).empty());
    EXPECT_TRUE(e2e::ReceivedCommandBy(kSlaves[11].mac, 13).empty());
    EXPECT_TRUE(e2e::ReceivedCommandBy(kSlaves[11].mac, 181).empty());
}

TEST_F(AssignmentsOnNetwork, AKq1000ClockOnChannelBAndBack)
{
    MessageBoxRecorder none;
    InAssignments<CKQ500AssignDlg>(kKq, [&](CKQ500AssignDlg& dlg, ModalScript&) {
        EXPECT_EQ(dlg.windowTitle().toStdString(), "kq (Device ID: 1281) Clock Assignments");
        const std::vector<std::string> offered = Texts(dlg.Control<QListWidget>(Base::IDC_AVAILABLE));
        // Looks for single rows instead of comparing the whole list, because other clocks such as
        // t-new are offered as well.
        EXPECT_NE(std::find(offered.begin(), offered.end(), "clockb"), offered.end());
        EXPECT_EQ(std::find(offered.begin(), offered.end(), "old"), offered.end()) << "below 4.17.0";
        EXPECT_TRUE(dlg.Control<QRadioButton>(CKQ500AssignDlg::IDC_CHANNEL_A)->isChecked());
        // isHidden() tells whether the button itself was hidden, whereas isVisible() would also be
        // false while the dialog is not on screen.
        EXPECT_TRUE(dlg.Control<QRadioButton>(CKQ500AssignDlg::IDC_CHANNEL_C)->isHidden());
        // The channel must be chosen before the assign button is pressed: the move gives the clock
        // the channel checked at that moment, shown as "- Ch B" in the row.
        dlg.Control<QRadioButton>(CKQ500AssignDlg::IDC_CHANNEL_B)->click();
        Select(dlg.Control<QListWidget>(Base::IDC_AVAILABLE), {"clockb"});
        dlg.Control<QPushButton>(Base::IDC_ASSIGN)->click();
        EXPECT_EQ(Texts(dlg.Control<QListWidget>(Base::IDC_ASSIGNED)), std::vector<std::string>{"clockb - Ch B"});
        EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDOK) << "no clock listed has a password: none is asked for";
        return uikit::IDOK;
    });
    EXPECT_EQ(list_->Count(), 0u) << "every verification cleared";
    std::vector<uint8_t> clock = Held(kClockB, "CFG_0");
    // Byte 425 holds the channel as a letter, 424 is 1 for an assigned clock, and 420 holds the
    // KQ1000's id, 0x0501.
    EXPECT_EQ(clock[425], 'B');
    EXPECT_EQ(clock[424], 1);
    EXPECT_EQ(corva::le16(clock, 420), kKqId);
    const std::vector<uint8_t> kq = Held(kKq, "CFG_0");
    // Putting a clock on channel B must not change the KQ1000's own bytes: 424 stays 0 and its
    // channel stays A.
    EXPECT_EQ(kq[424], 0);
    EXPECT_EQ(kq[425], 'A');

    InAssignments<CKQ500AssignDlg>(kKq, [&](CKQ500AssignDlg& dlg, ModalScript&) {
        Select(dlg.Control<QListWidget>(Base::IDC_ASSIGNED), {"clockb - Ch B"});
        dlg.Control<QPushButton>(Base::IDC_UNASSIGN)->click();
        const std::vector<std::string> offered = Texts(dlg.Control<QListWidget>(Base::IDC_AVAILABLE));
        // Apply has not run yet, so the clock still holds id 1281 and channel B, and its row in
        // the available list shows both.
        EXPECT_NE(std::find(offered.begin(), offered.end(), "clockb (1281) - Ch B"), offered.end());
        return ModalScript::Accept(dlg);
    });
    EXPECT_EQ(list_->Count(), 0u);
    clock = Held(kClockB, "CFG_0");
    EXPECT_EQ(clock[424], 0);
    EXPECT_EQ(corva::le16(clock, 420), 0);
    EXPECT_EQ(clock[425], 'B') << "the channel byte stays";
}

// One clock listed has a password: Apply asks for the clocks' password, and the clock
// takes the write that carries it.
TEST_F(AssignmentsOnNetwork, TheClocksPasswordIsAskedForWhereAListedClockHasOne)
{
    MessageBoxRecorder none;
    InAssignments<CKQ500AssignDlg>(kKq, [&](CKQ500AssignDlg& dlg, ModalScript& script) {
        Select(dlg.Control<QListWidget>(Base::IDC_AVAILABLE), {"t-new"});
        dlg.Control<QPushButton>(Base::IDC_ASSIGN)->click();
        return ApplyWith(dlg, script, "teampw");  // the prompt must come (else a step is left over)
    });
    EXPECT_EQ(list_->Count(), 0u) << "every verification cleared";
    std::vector<uint8_t> clock = Held(kTeamNew, "CFG_0");
    // No channel was clicked, so the clock goes to the preset channel A. That is why the next
    // dialog lists it as "t-new - Ch A".
    EXPECT_EQ(clock[424], 1);
    EXPECT_EQ(corva::le16(clock, 420), kKqId);

    InAssignments<CKQ500AssignDlg>(kKq, [&](CKQ500AssignDlg& dlg, ModalScript& script) {
        Select(dlg.Control<QListWidget>(Base::IDC_ASSIGNED), {"t-new - Ch A"});
        dlg.Control<QPushButton>(Base::IDC_UNASSIGN)->click();
        return ApplyWith(dlg, script, "teampw");
    });
    EXPECT_EQ(list_->Count(), 0u);
    clock = Held(kTeamNew, "CFG_0");
    EXPECT_EQ(clock[424], 0);
    EXPECT_EQ(corva::le16(clock, 420), 0);
}

TEST_F(AssignmentsOnNetwork, TeamModeOffersOnlyNewerFamily2049Clocks)
{
    MessageBoxRecorder none;
    InAssignments<CKQ500AssignDlg>(kTeam, [&](CKQ500AssignDlg& dlg, ModalScript&) {
        // Only t-new passes both conditions: t-old has 5.4.17 against its 5.4.18, clockb and old
        // are older still, and t-disp is new enough but of family 2048. The bare name also
        // requires that t-new follows no generator at this point.
        EXPECT_EQ(Texts(dlg.Control<QListWidget>(Base::IDC_AVAILABLE)), std::vector<std::string>{"t-new"});
        EXPECT_EQ(dlg.Control<QRadioButton>(CKQ500AssignDlg::IDC_CHANNEL_C)->text().toStdString(), "3");
        // The third channel, hidden for the KQ1000, is shown in team mode and labelled "3".
        EXPECT_FALSE(dlg.Control<QRadioButton>(CKQ500AssignDlg::IDC_CHANNEL_C)->isHidden());
        return ModalScript::Reject(dlg);
    });
}

// The generator refuses its password, and its refusal comes late (held until the device
// hears the next request, as from a device one routed hop away): its first write ends on
// that answer, the follower is not written to follow a source the generator refused, the
// dialog stays with the lists as the person left them, and the verification's one box
// names what was refused.
TEST_F(AssignmentsOnNetwork, ALateGeneratorRefusalLeavesTheFollowerUnwrittenAndTheDialogOpen)
{
    const std::string fault = std::string("fault mac=") + kGenPw.mac;
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);  // the password error
    // Set inside the callback and checked after it, so that the dialog is closed and the hold
    // lifted before the result is judged.
    bool stayed = false;
    InAssignments<DY5AssignDlg>(
        kGenPw,
        [&](DY5AssignDlg& dlg, ModalScript& script) {
            uitest::UserDriver user(dlg, false);
            ClickItem(user, dlg.Control<QListWidget>(Base::IDC_AVAILABLE), "t-disp");
            user.Click(Base::IDC_ASSIGN);
            // Its answers wait until it hears a read (status or announcement request) behind them.
            Ok(fault + " hold=1,5");
            script.Then(GivePassword("wrong"));
            user.Ok();
            stayed = user.IsOpen();
            EXPECT_EQ(Texts(dlg.Control<QListWidget>(Base::IDC_ASSIGNED)), std::vector<std::string>{"t-disp"})
                << "the lists as the person left them";
            // The hold is lifted before the dialog closes, so the device answers normally again
            // for whatever is sent afterwards.
            Ok(fault + " hold=off");
            if (stayed)
                user.Cancel();
            return static_cast<int>(uikit::IDCANCEL);
        },
        "genpw");
    EXPECT_TRUE(stayed) << "a refused Apply keeps the dialog";
    // One write and not two: the closing write comes only after the followers, and this Apply
    // stopped before them.
    EXPECT_EQ(e2e::ReceivedCommandBy(kGenPw.mac, 13).size(), 1u) << "the generator's first write only";
    EXPECT_TRUE(e2e::ReceivedCommandBy(kTeamDisplay.mac, 13).empty()) << "the follower is not written";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title.toStdString(), trawlmark::kPasswordErrorTitle);
    EXPECT_NE(boxes.Boxes()[0].text.toStdString().find("gen-pw"), std::string::npos) << boxes.Boxes()[0].text.toStdString();
}

// A follower's password follows the rules of every road: the global password goes to a
// clock until the clock refuses it; then it counts as refused by that clock, and the next
// Apply asks the person for that clock's own password.
TEST_F(AssignmentsOnNetwork, AFollowerThatRefusedTheGlobalPasswordIsAskedForItsOwn)
{
    // This object is shared by the whole program, so the test has to clear it at the end. A global
    // password left enabled would keep later tests from getting the prompts they have queued
    // answers for.
    trawlmark::GlobalPassword& global = trawlmark::TheGlobalPassword();
    ASSERT_TRUE(global.SetText("globalpw"));
    global.SetEnabled(true);
    MessageBoxRecorder boxes;
    // The boxes are answered in this order: first the dialog's report when Apply stops, then the
    // password error raised by the verification.
    boxes.Expect(uikit::IDOK);  // what was written and what not
    boxes.Expect(uikit::IDOK);  // the password error
    bool refusedStays = false, closed = false;
    InAssignments<CKQ500AssignDlg>(kKq, [&](CKQ500AssignDlg& dlg, ModalScript& script) {
        uitest::UserDriver user(dlg, false);
        ClickItem(user, dlg.Control<QListWidget>(Base::IDC_AVAILABLE), "t-new");
        user.Click(Base::IDC_ASSIGN);
        user.Ok();  // no prompt: the global password goes
        refusedStays = user.IsOpen();
        // If the dialog has already closed there is nothing left to apply again, so the callback
        // ends before it queues a prompt step that nobody would use.
        if (!refusedStays)
            return dlg.result();
        // Runs while the dialog is still open, because the refusal must be recorded for this clock
        // before the second Apply. Without that record the global password would be sent again and
        // no prompt would come.
        RunVerification(40);  // its box names the refusal
        EXPECT_TRUE(global.RefusedBy(NumberOf(kTeamNew)));
        script.Then([&](QDialog& prompt) {
            // EnsureInit() comes before the search for labels, so that the prompt's controls are
            // set up when their text is read.
            if (auto* own = qobject_cast<uikit::Dialog*>(&prompt))
                own->EnsureInit();
            bool named = false;
            for (const QLabel* label : prompt.findChildren<QLabel*>())
                named = named || label->text().startsWith(QStringLiteral("t-new requires a password"));
            EXPECT_TRUE(named) << "the prompt names the clock";
            // GivePassword returns a step. It is called on the spot, since this code is already
            // running inside the prompt.
            return GivePassword("teampw")(prompt);
        });
        user.Ok();
        closed = !user.IsOpen();
        return dlg.result();
    });
    EXPECT_TRUE(refusedStays);
    EXPECT_TRUE(closed);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    // The generator is written before its clocks, so kq counts as written although the clock
    // refused. The second Apply then completes the assignment.
    EXPECT_EQ(boxes.Boxes()[0].title.toStdString(), kPartlyWrittenTitle);
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(),
              "Apply stopped before it was done.  Written: kq.  Not written: t-new.  Apply again to write the rest.");
    EXPECT_EQ(boxes.Boxes()[1].title.toStdString(), trawlmark::kPasswordErrorTitle);
    const std::vector<uint8_t> clock = Held(kTeamNew, "CFG_0");
    EXPECT_EQ(clock[424], 1);
    EXPECT_EQ(corva::le16(clock, 420), kKqId);
    // As the other tests found it.
    SetRecord(kTeamNew, "CFG_0", 420, {0x00, 0x00});
    // Together with the id cleared above, this releases the clock again, so that its row is the
    // bare "t-new" which other tests select by exact text.
    SetRecord(kTeamNew, "CFG_0", 424, {0x00});
    global.Clear();
}

}  // namespace
