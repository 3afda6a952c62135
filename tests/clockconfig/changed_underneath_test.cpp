// What a master clock sends while its Device Settings window is open is no edit of the
// person's: records that change under the open window (the device changes them itself and
// sends them, or an answer arrives damaged on the way) never light Apply, and after one act
// Apply writes that act's bytes over the records as the device holds them at the time of
// the write. The device is the simulator's model in this process, driven through the main
// window's Device Settings command as a person opens it.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include "corvalink/bytefields.h"
#include "dialog_table.h"
#include "random_acts.h"
#include "trawlmark_bench.h"
#include "gui_app.h"
#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/clockconfig/outputcontroldlg.h"
#include "trawlmark/serialtime/codesignaldlg.h"
#include "trawlmark/ptp/ptpdlg.h"
#include "trawlmark/ptp/ptpprofilesdlg.h"
#include "trawlmark/shell/controls/tabctrlzmk.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/displays/displaypropertiesdlg.h"
#include "trawlmark/displays/displaysettings.h"
#include "trawlmark/timecode/tcrmoduledlg.h"
#include "trawlmark/timedate/dstdlg.h"
#include "trawlmark/timedate/dstrule.h"
#include "trawlmark/timedate/tzdlg.h"
#include "trawlmark/trhmntp/trhmqgatedlg.h"
#include "trawlmark/trhmntp/trhmqgatelogic.h"
#include "uikit/acted.h"
#include "trawlmark/verification/verification.h"

namespace {

using namespace dialogtable;
using namespace dialogtable::rooted;
using Root = CTzk1000Dlg;

// Bytes the changes underneath touch: one of CFG_0 outside the daylight-saving rule (the
// act's bytes), and the PTP record's enable state, which a write of that record turns on.
constexpr size_t kCfg0Elsewhere = 100;
constexpr size_t kMiscPtpEnable = 117;
constexpr size_t kMiscTwoStep = 20;
constexpr uint16_t kMiscReply = 0x8015;
constexpr size_t kReplyHeader = 44;

// Every byte of the device's records `after` is as `before` held it but for `size` bytes of
// `record` from `at` (the person's field).
void ExpectAsHeldBut(const Records& before, const Records& after, const std::string& record, size_t at, size_t size)
{
    for (const auto& [name, bytes] : before) {
        const Bytes& now = after.at(name);
        ASSERT_EQ(now.size(), bytes.size()) << name;
        for (size_t i = 0; i < bytes.size(); ++i)
            if (name != record || i < at || i >= at + size) {
                EXPECT_EQ(now[i], bytes[i]) << name << " byte " << i << " changed";
            }
    }
}

// A table of Device Settings' acts and Apply.
template <class Row>
class DeviceSettingsTable : public dialogtable::MenuTable<Row> {
protected:
    static void SetUpTestSuite() { clockconfig::InstallConfigurationDialogs(); }
};

struct UnderneathRow {
    std::string name;
    // Makes the device's records change under the open window and reach the program.
    std::function<void(SimBench&)> change;
};

// The device changes two of its records itself and sends them (as after any request for
// its announcement).
void DeviceChangesItsRecords(SimBench& bench)
{
    devsim::DeviceModel& model = bench.Model();
    std::string error;
    const Bytes cfg0 = *model.Record("CFG_0");
    const Bytes misc = *model.Record("MISC_CFG");
    ASSERT_TRUE(model.SetRecord("CFG_0", kCfg0Elsewhere, {static_cast<uint8_t>(cfg0[kCfg0Elsewhere] ^ 0x5A)}, &error))
        << error;
    ASSERT_TRUE(model.SetRecord("MISC_CFG", kMiscPtpEnable, {static_cast<uint8_t>(misc[kMiscPtpEnable] ^ 1)}, &error))
        << error;
    bench.Deliver(model.DiscoveryReplies());
}

// A real answer of the device (its PTP record), one byte damaged on the way: the device
// holds nothing of it.
void DamagedAnswerArrives(SimBench& bench)
{
    bool damaged = false;
    for (devsim::Reply reply : bench.Model().DiscoveryReplies()) {
        if (!reply.standard || reply.bytes.size() <= kReplyHeader + kMiscTwoStep ||
            corva::be16(reply.bytes, 10) != kMiscReply)
            continue;
        reply.bytes[kReplyHeader + kMiscTwoStep] ^= 0x01;
        bench.Deliver({reply});
        damaged = true;
    }
    ASSERT_TRUE(damaged) << "the device sent no PTP record";
}

class ChangedUnderneath : public DeviceSettingsTable<UnderneathRow> {};

// A master clock the simulator plays (of the table's family `name`, holding `held` besides
// what the family holds), its answers handed in by a reply thread, as the discovery found it.
std::unique_ptr<SimBench> MasterClock(const std::string& name = "Master2063", const std::vector<RecordPatch>& held = {})
{
    const Family& family = FamilyNamed(name);
    auto bench = std::make_unique<SimBench>(
        family.id, 0, 0,
        [&family, &held](devsim::DeviceModel& model) {
            ApplyPatches(model, family.patches);
            ApplyPatches(model, held);
        },
        family.password, Delivery::ReplyThread);
    std::shared_ptr<CNetAppliance> live = bench->Live();
    EXPECT_TRUE(live && live->IsReady()) << "the discovery made no ready device object";
    return bench;
}

TEST_P(ChangedUnderneath, NeverLightsApplyAndTheActGoesOverWhatTheDeviceHolds)
{
    const UnderneathRow& row = GetParam();
    const std::unique_ptr<SimBench> clock = MasterClock();
    SimBench& bench = *clock;
    std::shared_ptr<CNetAppliance> live = bench.Live();
    ASSERT_TRUE(live && live->IsReady());

    trawlmark::DeviceCommands commands = CommandsOn(bench, password_);
    bool litByItself = false;
    bool applied = false;
    Records heldAtWrite;
    Bytes cfg0Live;
    {
        uikit::MessageBoxHandler previous =
            uikit::SetMessageBoxHandler([](QWidget*, const QString& text, const QString& title, unsigned) {
                ADD_FAILURE() << "a box: " << title.toStdString() << ": " << text.toStdString();
                return static_cast<int>(uikit::IDOK);
            });
        uitest::ModalScript script;
        script.Then(uitest::Driven([&](uitest::UserDriver& root) {
            auto* apply = root.Control<QPushButton>(Root::IDC_APPLY);
            row.change(bench);
            bench.WaitIdle();
            // Several rounds of the change check.
            litByItself = QTest::qWaitFor([apply] { return apply->isEnabled(); }, 4 * Root::kChangeCheckMs);
            EXPECT_FALSE(litByItself) << "Apply came on with no act of the person";
            heldAtWrite = bench.Held();
            bench.ForgetHeard();

            // One act: the daylight-saving rule of Europe.
            script.Then(uitest::Driven([](uitest::UserDriver& dst) {
                dst.Click(CDstDlg::IDC_EU);
                dst.Ok();
            }));
            root.Click(Root::IDC_DAYLIGHT_SAVING);
            applied = QTest::qWaitFor([apply] { return apply->isEnabled(); }, 5000);
            EXPECT_TRUE(applied) << "Apply stayed off after the act";
            if (applied)
                root.Click(Root::IDC_APPLY);
            bench.WaitIdle();
            uitest::Settle(2 * Root::kChangeCheckMs);
            EXPECT_FALSE(apply->isEnabled()) << "Apply came on again after the apply";
            root.Cancel();
        }));
        commands.OnCommand(trawlmark::ID_DEVICE_SETTINGS);
        uikit::SetMessageBoxHandler(previous);
    }
    bench.WaitIdle();
    uitest::Settle(50);
    EXPECT_EQ(bench.WritesHeard(), std::vector<int>{13}) << "what the device heard written";
    // Only the act's bytes (the rule, CFG_0 bytes 8-48) changed over what the device held.
    const Records after = bench.Held();
    for (const auto& [name, bytes] : heldAtWrite) {
        const auto found = after.find(name);
        ASSERT_NE(found, after.end()) << name;
        if (name != "CFG_0") {
            EXPECT_EQ(found->second, bytes) << name << " changed";
            continue;
        }
        ASSERT_EQ(found->second.size(), bytes.size());
        bool ruleChanged = false;
        for (size_t i = 0; i < bytes.size(); ++i) {
            const bool inRule = i >= timedate::kCfg0RuleAt && i < timedate::kCfg0RuleAt + timedate::kDstRuleSize;
            if (inRule)
                ruleChanged = ruleChanged || found->second[i] != bytes[i];
            else
                EXPECT_EQ(found->second[i], bytes[i]) << "CFG_0 byte " << i << " changed";
        }
        EXPECT_TRUE(ruleChanged) << "the act was not written";
    }
}

void PrintTo(const UnderneathRow& row, std::ostream* os)
{
    *os << row.name;
}

// The same change made on the device (its front panel, another program) with no word
// sent: only the read just before the write can tell it.
void DeviceChangesItsRecordsWithoutAWord(SimBench& bench)
{
    bench.Change([](devsim::DeviceModel& model) {
        std::string error;
        const Bytes cfg0 = *model.Record("CFG_0");
        EXPECT_TRUE(model.SetRecord("CFG_0", kCfg0Elsewhere, {static_cast<uint8_t>(cfg0[kCfg0Elsewhere] ^ 0x5A)}, &error))
            << error;
    });
}

const UnderneathRow kRows[] = {
    {"TheDeviceChangesItsRecords", &DeviceChangesItsRecords},
    {"ADamagedAnswerArrives", &DamagedAnswerArrives},
    {"TheDeviceChangesARecordWithoutAWord", &DeviceChangesItsRecordsWithoutAWord},
};

INSTANTIATE_TEST_SUITE_P(Changes, ChangedUnderneath, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<UnderneathRow>& r) { return r.param.name; });

// The device says nothing when it is read just before the write (its answers held back
// until the Apply is over): the person is told which device, nothing is written, and the
// act stays in the window, offered again once the device has sent its records.
class SilentAtApply : public ChangedUnderneath {};

// Device Settings opened from the device menu as a person opens it, the daylight-saving
// rule of Europe chosen, `beforeApply` run, Apply clicked and `afterApply` run; then whether
// the act is offered again (waited for up to 5 s when `waitForOffer`), and Cancel. Every box
// is kept in `boxes` ("title: text") and answered Yes (the kept act discarded at Cancel).
bool EuRuleApplied(SimBench& bench, trawlmark::DeviceCommands::PasswordBuffer& password,
                   std::vector<std::string>& boxes, const std::function<void()>& beforeApply,
                   const std::function<void()>& afterApply, bool waitForOffer)
{
    trawlmark::DeviceCommands commands = CommandsOn(bench, password);
    bool offeredAgain = false;
    uikit::MessageBoxHandler previous =
        uikit::SetMessageBoxHandler([&](QWidget*, const QString& text, const QString& title, unsigned) {
            boxes.push_back(title.toStdString() + ": " + text.toStdString());
            return static_cast<int>(uikit::IDYES);
        });
    uitest::ModalScript script;
    script.Then(uitest::Driven([&](uitest::UserDriver& root) {
        auto* apply = root.Control<QPushButton>(Root::IDC_APPLY);
        script.Then(uitest::Driven([](uitest::UserDriver& dst) {
            dst.Click(CDstDlg::IDC_EU);
            dst.Ok();
        }));
        root.Click(Root::IDC_DAYLIGHT_SAVING);
        ASSERT_TRUE(QTest::qWaitFor([apply] { return apply->isEnabled(); }, 5000)) << "Apply stayed off";
        beforeApply();
        root.Click(Root::IDC_APPLY);
        afterApply();
        offeredAgain = waitForOffer ? QTest::qWaitFor([apply] { return apply->isEnabled(); }, 5000) : apply->isEnabled();
        root.Cancel();
    }));
    commands.OnCommand(trawlmark::ID_DEVICE_SETTINGS);
    uikit::SetMessageBoxHandler(previous);
    return offeredAgain;
}

TEST_F(SilentAtApply, TheDeviceIsNamedAndNothingIsWritten)
{
    const std::unique_ptr<SimBench> clock = MasterClock();
    SimBench& bench = *clock;
    std::shared_ptr<CNetAppliance> live = bench.Live();
    ASSERT_TRUE(live && live->IsReady());
    const Records before = bench.Held();

    std::vector<std::string> boxes;
    const bool offeredAgain = EuRuleApplied(
        bench, password_, boxes,
        [&] {
            bench.ForgetHeard();
            bench.HoldAnswers();
        },
        [&] {
            EXPECT_EQ(boxes.size(), 1u) << "one box naming the device";
            EXPECT_TRUE(bench.WritesHeard().empty()) << "written to a device that did not answer the read";
            bench.ReleaseAnswers();
            bench.WaitIdle();
        },
        true);
    bench.WaitIdle();
    uitest::Settle(50);
    EXPECT_TRUE(offeredAgain) << "the act was not kept";
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Device Not Accessible: Device " + live->DeviceName +
                            " has not sent its settings: it was asked for them and they did not come.");
    EXPECT_TRUE(bench.WritesHeard().empty()) << "what the device heard written";
    EXPECT_EQ(bench.Held(), before) << "the device's records changed";
}

// The time-zone bias (CFG_0 bytes 9-12, little-endian seconds), changed on both sides while
// the window is open: the clock held -32400 s (70 81 FF FF); the person chooses
// Pacific/Honolulu, -36000 s (60 73 FF FF); meanwhile the device took +32400 s
// (90 7E 00 00) and sent its records. The person is asked, with both values, and the device ends holding one
// whole value or the other, never 60 73 00 00 (+29536 s, a zone nobody chose).
constexpr size_t kBiasAt = 9;
const Bytes kOpeningBias{0x70, 0x81, 0xFF, 0xFF};
const Bytes kChosenBias{0x60, 0x73, 0xFF, 0xFF};
const Bytes kDevicesBias{0x90, 0x7E, 0x00, 0x00};

struct BothRow {
    std::string name;
    int answer;         // the person's answer to the question
    Bytes heldAfter;    // the bias the device holds in the end
    bool written;       // CFG_0 was written
    bool heard = true;  // the device sent its records after the change (else it said nothing)
    // While the question is open a forged copy of the device's records comes from its
    // address, another byte of CFG_0 changed: it is no value the device holds.
    bool forgedWhileAsked = false;
};

class BothSidesChanged : public DeviceSettingsTable<BothRow> {};

TEST_P(BothSidesChanged, ThePersonIsAskedAndTheDeviceHoldsOneWholeValue)
{
    const BothRow& row = GetParam();
    Family family = FamilyNamed("Master2063");
    family.id.family = 2049;
    family.id.firmware = {4, 8, 0};
    SimBench bench(
        family.id, 0, 0,
        [&family](devsim::DeviceModel& model) {
            ApplyPatches(model, family.patches);
            std::string error;
            ASSERT_TRUE(model.SetRecord("CFG_0", kBiasAt, kOpeningBias, &error)) << error;
        },
        family.password, Delivery::ReplyThread);
    std::shared_ptr<CNetAppliance> live = bench.Live();
    ASSERT_TRUE(live && live->IsReady());

    trawlmark::DeviceCommands commands = CommandsOn(bench, password_);
    std::vector<std::string> boxes;
    Records heldAtWrite;
    bool openAfter = false;
    {
        uikit::MessageBoxHandler previous = uikit::SetMessageBoxHandler(
            [&](QWidget*, const QString& text, const QString& title, unsigned) {
                boxes.push_back(title.toStdString() + ": " + text.toStdString());
                const bool question = title == QStringLiteral("Setting Changed on the Device");
                if (question && row.forgedWhileAsked) {
                    std::optional<devsim::DeviceModel> forged;
                    bench.Change([&forged](devsim::DeviceModel& model) { forged = model; });
                    const Bytes cfg0 = *forged->Record("CFG_0");
                    std::string error;
                    EXPECT_TRUE(forged->SetRecord("CFG_0", kCfg0Elsewhere,
                                                  {static_cast<uint8_t>(cfg0[kCfg0Elsewhere] ^ 0x5A)}, &error))
                        << error;
                    bench.Deliver(forged->DiscoveryReplies());
                }
                // The question about the field; and, where the edit was kept, whether to
                // discard it at Cancel: yes.
                return question ? row.answer : static_cast<int>(uikit::IDYES);
            });
        uitest::ModalScript script;
        script.Then(uitest::Driven([&](uitest::UserDriver& root) {
            auto* apply = root.Control<QPushButton>(Root::IDC_APPLY);
            script.Then(uitest::Driven([](uitest::UserDriver& zone) {
                auto* dialog = dynamic_cast<CTzDlg*>(&zone.Window());
                ASSERT_NE(dialog, nullptr);
                int chosen = -1;
                for (size_t i = 0; i < dialog->Zones().size(); ++i)
                    if (dialog->Zones()[i].key == "Pacific/Honolulu")
                        chosen = static_cast<int>(i);
                ASSERT_GE(chosen, 0) << "tzdata names Pacific/Honolulu";
                zone.ClickRow(CTzDlg::IDC_ZONES, chosen);
                zone.Ok();
            }));
            root.Click(Root::IDC_TIME_ZONE);
            // The device takes another zone meanwhile.
            bench.Change([](devsim::DeviceModel& model) {
                std::string error;
                EXPECT_TRUE(model.SetRecord("CFG_0", kBiasAt, kDevicesBias, &error)) << error;
            });
            if (row.heard)
                bench.Deliver(bench.Model().DiscoveryReplies());
            bench.WaitIdle();
            heldAtWrite = bench.Held();
            bench.ForgetHeard();
            ASSERT_TRUE(QTest::qWaitFor([apply] { return apply->isEnabled(); }, 5000)) << "Apply stayed off";
            root.Click(Root::IDC_APPLY);
            bench.WaitIdle();
            uitest::Settle(2 * Root::kChangeCheckMs);
            if (row.written) {
                EXPECT_FALSE(apply->isEnabled()) << "Apply came on again after the apply";
            } else {
                // Stopped: the edit is kept and offered again.
                EXPECT_TRUE(QTest::qWaitFor([apply] { return apply->isEnabled(); }, 5000))
                    << "the edit was not kept";
            }
            openAfter = root.IsOpen();
            root.Cancel();
        }));
        commands.OnCommand(trawlmark::ID_DEVICE_SETTINGS);
        uikit::SetMessageBoxHandler(previous);
    }
    bench.WaitIdle();
    uitest::Settle(50);
    EXPECT_TRUE(openAfter);
    EXPECT_EQ(boxes.size(), row.written ? 1u : 2u) << "the question, and the discard question after a kept edit";
    if (!boxes.empty()) {
        EXPECT_NE(boxes[0].find("Setting Changed on the Device"), std::string::npos) << boxes[0];
        // The offsets as the zone list writes them (60 73 FF FF and 90 7E 00 00 stored).
        EXPECT_NE(boxes[0].find("Your value: UTC-10:00\n"), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find("The device's value: UTC+09:00\n"), std::string::npos) << boxes[0];
    }
    EXPECT_EQ(bench.WritesHeard(), row.written ? std::vector<int>{13} : std::vector<int>{})
        << "what the device heard written";
    const Records after = bench.Held();
    const Bytes& cfg0 = after.at("CFG_0");
    EXPECT_EQ(Bytes(cfg0.begin() + kBiasAt, cfg0.begin() + kBiasAt + 4), row.heldAfter);
    // Nothing else of the device's records changed.
    ExpectAsHeldBut(heldAtWrite, after, "CFG_0", kBiasAt, 4);
}

void PrintTo(const BothRow& row, std::ostream* os)
{
    *os << row.name;
}

const BothRow kBothRows[] = {
    {"YoursKept", uikit::IDYES, kChosenBias, true},
    {"TheDevicesKept", uikit::IDNO, kDevicesBias, true},
    {"CancelWritesNothingAndKeepsTheEdit", uikit::IDCANCEL, kDevicesBias, false},
    {"NeverHeardYoursKept", uikit::IDYES, kChosenBias, true, false},
    {"NeverHeardTheDevicesKept", uikit::IDNO, kDevicesBias, true, false},
    {"AForgedCopyWhileAskedIsNotWritten", uikit::IDYES, kChosenBias, true, true, true},
};

INSTANTIATE_TEST_SUITE_P(Answers, BothSidesChanged, ::testing::ValuesIn(kBothRows),
                         [](const ::testing::TestParamInfo<BothRow>& r) { return r.param.name; });

// While Apply reads the device just before it writes, a second copy of its records comes
// from its address behind its own answer (forged, or damaged on the way: CFG_0 byte 100
// changed), the last to arrive. That read is not taken: the device is read again, and a
// read in which each record came once and that agrees with another copy decides the write,
// which then holds the person's act and nothing of the forged copy. When such copies come
// with every read, the copies never agree: the person is told which device, nothing is
// written, and the act is kept.
struct ForgedRow {
    std::string name;
    int forgedReads;  // the reads a forged copy comes with
    bool written;
    int reads;        // the reads Apply made
};

class ForgedInTheRead : public DeviceSettingsTable<ForgedRow> {};

TEST_P(ForgedInTheRead, OnlyCopiesThatAgreeDecideTheWrite)
{
    const ForgedRow& row = GetParam();
    const std::unique_ptr<SimBench> clock = MasterClock();
    SimBench& bench = *clock;
    ASSERT_TRUE(bench.Live());
    const std::string deviceName = bench.Live()->DeviceName;
    const Records before = bench.Held();

    std::vector<std::string> boxes;
    const bool offeredAgain = EuRuleApplied(
        bench, password_, boxes,
        [&] {
            devsim::DeviceModel forged = bench.Model();
            const Bytes cfg0 = *forged.Record("CFG_0");
            std::string error;
            ASSERT_TRUE(
                forged.SetRecord("CFG_0", kCfg0Elsewhere, {static_cast<uint8_t>(cfg0[kCfg0Elsewhere] ^ 0x5A)}, &error))
                << error;
            bench.ForgeAfterAnswersTo(1, row.forgedReads, forged.DiscoveryReplies());
            bench.ForgetHeard();
        },
        [&] {
            bench.WaitIdle();
            uitest::Settle(2 * Root::kChangeCheckMs);
        },
        !row.written);
    bench.WaitIdle();
    uitest::Settle(50);
    const std::vector<int> heard = bench.HeardCommands();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 1), 2 * row.reads)
        << "the reads (one request for the records of each platform)";
    EXPECT_EQ(bench.WritesHeard(), row.written ? std::vector<int>{13} : std::vector<int>{})
        << "what the device heard written";
    EXPECT_EQ(offeredAgain, !row.written) << "the act kept when nothing was written, none left after a write";
    if (row.written) {
        EXPECT_TRUE(boxes.empty()) << boxes.front();
    } else {
        ASSERT_EQ(boxes.size(), 2u) << "the device named, then the discard question at Cancel";
        EXPECT_EQ(boxes[0], "Device Not Accessible: Device " + deviceName +
                                " sent its settings differently each time it was asked for them: nothing was "
                                "written, and your changes are kept.");
    }
    // The device holds its records as before but for the act's bytes (the rule, CFG_0
    // bytes 8-48) when it was written.
    const Records after = bench.Held();
    for (const auto& [name, bytes] : before) {
        const Bytes& now = after.at(name);
        ASSERT_EQ(now.size(), bytes.size()) << name;
        bool ruleChanged = false;
        for (size_t i = 0; i < bytes.size(); ++i) {
            const bool inRule =
                name == "CFG_0" && i >= timedate::kCfg0RuleAt && i < timedate::kCfg0RuleAt + timedate::kDstRuleSize;
            if (inRule)
                ruleChanged = ruleChanged || now[i] != bytes[i];
            else
                EXPECT_EQ(now[i], bytes[i]) << name << " byte " << i << " changed";
        }
        if (name == "CFG_0") {
            EXPECT_EQ(ruleChanged, row.written) << "the act's bytes";
        }
    }
}

void PrintTo(const ForgedRow& row, std::ostream* os)
{
    *os << row.name;
}

const ForgedRow kForgedRows[] = {
    {"InOneReadItIsReadAgain", 1, true, 2},
    {"InEveryReadNothingIsWritten", 1000, false, 3},
};

INSTANTIATE_TEST_SUITE_P(Copies, ForgedInTheRead, ::testing::ValuesIn(kForgedRows),
                         [](const ::testing::TestParamInfo<ForgedRow>& r) { return r.param.name; });

// The boxes a run showed: each title in order, and the last text of each title.
struct BoxesShown {
    std::vector<std::string> titles;
    std::map<std::string, std::string> texts;
};

// Opens Device Settings from the device menu as a person does and, in it, the window the
// launchers of `path` lead to (clicked in order; a window on the way that has no Cancel is
// closed with OK), runs `inside` on that window, then closes each; `atRoot`, when given, runs
// in Device Settings itself before it closes (its Apply). A question about a field both sides
// changed is answered `answer`, every other box Yes; `boxes` receives them. `onTheWay`, when
// given, runs in each window on the way (the launchers clicked before it, `from`) before its
// launcher is clicked, with the script that answers the windows it opens.
void InWindowOfDeviceSettings(
    SimBench& bench, trawlmark::DeviceCommands::PasswordBuffer& password, const std::vector<int>& path, int answer,
    BoxesShown& boxes, const std::function<void(uitest::UserDriver&)>& inside,
    const std::function<void(uitest::UserDriver&, size_t from, uitest::ModalScript&)>& onTheWay = nullptr,
    const std::function<void(uitest::UserDriver&)>& atRoot = nullptr)
{
    trawlmark::DeviceCommands commands = CommandsOn(bench, password);
    uikit::MessageBoxHandler previous =
        uikit::SetMessageBoxHandler([&](QWidget*, const QString& text, const QString& title, unsigned) {
            boxes.titles.push_back(title.toStdString());
            boxes.texts[title.toStdString()] = text.toStdString();
            return title == QStringLiteral("Setting Changed on the Device") ? answer : static_cast<int>(uikit::IDYES);
        });
    uitest::ModalScript script;
    std::function<void(uitest::UserDriver&)> step;
    // The window reached after the launchers of path[from...] is driven by `inside`.
    std::function<uitest::ModalScript::Step(size_t)> window = [&](size_t from) -> uitest::ModalScript::Step {
        if (from == path.size())
            return uitest::Driven(inside);
        return uitest::Driven([&, from](uitest::UserDriver& user) {
            if (onTheWay)
                onTheWay(user, from, script);
            script.Then(window(from + 1));
            user.Click(path[from]);
            bench.WaitIdle();
            if (from == 0 && atRoot)
                atRoot(user);
            // (An Apply whose write resets the device closes Device Settings itself.)
            if (!user.IsOpen())
                return;
            if (dialogtable::RandomActs::HasCancel(user.Window()))
                user.Cancel();
            else
                user.Ok();
        });
    };
    script.Then(window(0));
    commands.OnCommand(trawlmark::ID_DEVICE_SETTINGS);
    uikit::SetMessageBoxHandler(previous);
}

// "Apply" of Display Properties, opened from Device Settings, writes section 0 as the root
// dialog's Apply does: the device is read again just before, the person's act goes over
// what it holds then. The clock shows dashes for 600 s (58 02 00 00 at CFG_0 bytes 78-81);
// the person types 700 (BC 02 00 00) and applies from the display window, while the device,
// saying nothing, took another time zone (bytes 9-12) or 900 s of dashes (84 03 00 00).
const Bytes kOpeningDashes{0x58, 0x02, 0x00, 0x00};
const Bytes kTypedDashes{0xBC, 0x02, 0x00, 0x00};
const Bytes kDevicesDashes{0x84, 0x03, 0x00, 0x00};

struct DisplayApplyRow {
    std::string name;
    size_t changedAt;  // the CFG_0 field the device changed, unheard
    Bytes changedTo;
    int answer;  // the answer to a question about a field both changed
    Bytes dashesAfter;  // CFG_0 bytes 78-81 the device holds in the end
    std::string shownAfter;  // what the display window's dashes field shows after the Apply
    // The titles of the boxes shown, in order (the last one at the root dialog's Cancel,
    // answered Yes).
    std::vector<std::string> boxes;
    bool silent = false;  // the device answers nothing from the Apply on
    // The display window closed with OK after its Apply (else Cancel): what it wrote is no
    // edit left to write, so Device Settings' Cancel asks nothing.
    bool closeWithOk = false;
};

class DisplayApply : public DeviceSettingsTable<DisplayApplyRow> {};

TEST_P(DisplayApply, TheActGoesOverWhatTheDeviceHoldsAtTheWrite)
{
    using Display = CTzkDisplayPropertiesDlg;
    const DisplayApplyRow& row = GetParam();
    Family family = FamilyNamed("Master2063");
    SimBench bench(
        family.id, 0, 0,
        [&family](devsim::DeviceModel& model) {
            ApplyPatches(model, family.patches);
            std::string error;
            ASSERT_TRUE(model.SetRecord("CFG_0", displays::kDashes, {1}, &error)) << error;
            ASSERT_TRUE(model.SetRecord("CFG_0", displays::kDashSeconds, kOpeningDashes, &error)) << error;
        },
        family.password, Delivery::ReplyThread);
    std::shared_ptr<CNetAppliance> live = bench.Live();
    ASSERT_TRUE(live && live->IsReady());

    BoxesShown boxes;
    std::string shownAfter;
    Records heldAtWrite;
    InWindowOfDeviceSettings(bench, password_, {Root::IDC_DISPLAY_PROPERTIES}, row.answer, boxes,
                             [&](uitest::UserDriver& display) {
        auto* apply = display.Control<QPushButton>(Display::IDC_APPLY);
        // The device changes a field of its own and sends nothing.
        bench.Change([&row](devsim::DeviceModel& model) {
            std::string error;
            EXPECT_TRUE(model.SetRecord("CFG_0", row.changedAt, row.changedTo, &error)) << error;
        });
        bench.WaitIdle();
        heldAtWrite = bench.Held();
        bench.ForgetHeard();
        display.Click(Display::IDC_DASH_SECONDS);
        display.Key(Qt::Key_A, Qt::ControlModifier);
        display.Type(QStringLiteral("700"));
        ASSERT_TRUE(QTest::qWaitFor([apply] { return apply->isEnabled(); }, 5000)) << "Apply stayed off";
        if (row.silent)
            bench.HoldAnswers();
        display.Click(Display::IDC_APPLY);
        if (row.silent) {
            EXPECT_TRUE(bench.WritesHeard().empty()) << "written to a device that did not answer the read";
            bench.ReleaseAnswers();
        }
        bench.WaitIdle();
        shownAfter = display.Control<QLineEdit>(Display::IDC_DASH_SECONDS)->text().toStdString();
        if (row.closeWithOk)
            display.Ok();
        else
            display.Cancel();
    });
    const std::string question = boxes.texts["Setting Changed on the Device"];
    const std::string named = boxes.texts["Device Not Accessible"];
    bench.WaitIdle();
    uitest::Settle(50);
    ASSERT_FALSE(heldAtWrite.empty()) << "the display window did not open";
    EXPECT_EQ(bench.WritesHeard(), row.silent ? std::vector<int>{} : std::vector<int>{13})
        << "what the device heard written";
    const Bytes& cfg0 = bench.Held().at("CFG_0");
    EXPECT_EQ(Bytes(cfg0.begin() + displays::kDashSeconds, cfg0.begin() + displays::kDashSeconds + 4), row.dashesAfter);
    EXPECT_EQ(boxes.titles, row.boxes);
    EXPECT_EQ(shownAfter, row.shownAfter) << "the window shows what the write left";
    if (!question.empty()) {
        EXPECT_NE(question.find("Your value: 700\n"), std::string::npos) << question;
        EXPECT_NE(question.find("The device's value: 900\n"), std::string::npos) << question;
    }
    if (row.silent) {
        EXPECT_EQ(named, "Device " + live->DeviceName +
                             " has not sent its settings: it was asked for them and they did not come.");
    }
    // Every other byte of the device's records is as it held them before the Apply: its own
    // change kept.
    const Records after = bench.Held();
    ExpectAsHeldBut(heldAtWrite, after, "CFG_0", displays::kDashSeconds, 4);
}

void PrintTo(const DisplayApplyRow& row, std::ostream* os)
{
    *os << row.name;
}

const DisplayApplyRow kDisplayApplyRows[] = {
    {"AChangeElsewhereNeverHeardIsKept", kBiasAt, kDevicesBias, uikit::IDYES, kTypedDashes, "700", {}},
    {"BothChangedYoursKept", displays::kDashSeconds, kDevicesDashes, uikit::IDYES, kTypedDashes, "700",
     {"Setting Changed on the Device"}},
    // The window then shows the device's 900 s, not the 700 typed and not written.
    {"BothChangedTheDevicesKept", displays::kDashSeconds, kDevicesDashes, uikit::IDNO, kDevicesDashes, "900",
     {"Setting Changed on the Device"}},
    // Nothing written: the typed value stays, to be applied again.
    {"ASilentDeviceIsNamedAndNothingIsWritten", kBiasAt, kDevicesBias, uikit::IDYES, kOpeningDashes, "700",
     {"Device Not Accessible", "Configuration Changed"}, true},
    {"ClosedWithOkAfterItsApplyNothingIsLeftToWrite", kBiasAt, kDevicesBias, uikit::IDYES, kTypedDashes, "700", {}, false,
     true},
};

INSTANTIATE_TEST_SUITE_P(Acts, DisplayApply, ::testing::ValuesIn(kDisplayApplyRows),
                         [](const ::testing::TestParamInfo<DisplayApplyRow>& r) { return r.param.name; });

// "Apply" of the Quillgate window (newer platform), opened from Device Settings through
// "Output Control", writes the block as Device Settings' Apply does: the person's choice
// goes whole over the block as the device holds it at the write, a port the device changed
// meanwhile is kept, and a field both changed is asked about; the pages then show what the
// write left. Port 1 generates IRIG time code, the others nothing; the person chooses
// "None" for port 1. Meanwhile the device took, and sent, IRIG time code on port 3
// (elsewhere) or another IRIG format on port 1 (a field both changed). In one row the person
// first, in a Quillgate window accepted earlier in the same Output Control session, chose
// IRIG time code on port 3 and then "None" again, the port's value at opening: an act all
// the same, so the device's IRIG time code there is a field both changed. Or it took IRIG time
// code on port 3 and sent nothing; or it answers nothing from the Apply on (nothing is
// written, the device is named and the choice stays on the page, to be applied again).
enum class QgateDevice { Sends, SendsNothing, Silent };

struct QgateApplyRow {
    std::string name;
    size_t port;  // the port whose signal field (bytes 1-7) the device changed
    int answer;   // the answer to a question about a field both changed
    bool devicesPort1;  // port 1 ends as the device changed it (else as the person chose)
    std::vector<std::string> boxes;  // the titles of the boxes shown, in order (Device Settings' Cancel's last)
    QgateDevice device = QgateDevice::Sends;
    bool actBackEarlier = false;  // port 3's signal chosen away and back in an earlier window
};

class QgateApply : public DeviceSettingsTable<QgateApplyRow> {};

// Port `port`'s signal field of `block` as `choose` sets it on a copy of the port.
Bytes WithSignalField(Bytes block, size_t port, const std::function<void(corva::ByteSpan)>& choose)
{
    using namespace reference;
    Bytes copy(block.begin() + QgatePortAt(port), block.begin() + QgatePortAt(port) + kQgatePortSize);
    choose(corva::ByteSpan(copy));
    std::copy(copy.begin() + kQgateSignalAt, copy.begin() + kQgateTimeToGenerateAt,
              block.begin() + QgatePortAt(port) + kQgateSignalAt);
    return block;
}

TEST_P(QgateApply, TheChoiceGoesOverWhatTheDeviceHoldsAtTheWrite)
{
    using namespace reference;
    using Qgate = CTrhmQgateDlg;
    using Page = CTrhmQgateTabDlg;
    const QgateApplyRow& row = GetParam();
    const Family& family = FamilyNamed("Newer2072");
    SimBench bench(
        family.id, 0, 0,
        [&family](devsim::DeviceModel& model) {
            ApplyPatches(model, family.patches);
            std::string error;
            for (size_t p = 1; p < kQgatePortCount; ++p)
                ASSERT_TRUE(model.SetRecord("TRHMQGATE_CFG", QgatePortAt(p) + kQgateSignalAt, {QGATE_SIGNAL_NONE}, &error))
                    << error;
            // Port 3's signal field as choosing IRIG time code and then "None" leaves it (the
            // format IRIG's first), so that those choices end on the value at opening, byte
            // for byte.
            const Bytes none = WithSignalField(*model.Record("TRHMQGATE_CFG"), 2, [](corva::ByteSpan port) {
                ChooseQgateSignal(port, kQgateSignalIrig);
                ChooseQgateSignal(port, kQgateSignalNone);
            });
            ASSERT_TRUE(model.SetRecord("TRHMQGATE_CFG", 0, none, &error)) << error;
        },
        family.password, Delivery::ReplyThread);
    std::shared_ptr<CNetAppliance> live = bench.Live();
    ASSERT_TRUE(live && live->IsReady());
    // Logged in, as the device menu's Device Settings leaves it.
    CV_Authenticate(live.get());
    bench.WaitIdle();
    ASSERT_TRUE(static_cast<CTarnholmNetAppliance*>(live.get())->IsAuthenticated());
    const Bytes opening = bench.Record("TRHMQGATE_CFG");
    ASSERT_EQ(opening[QgatePortAt(0) + kQgateSignalAt], QGATE_SIGNAL_IRIG);
    // The device's change: IRIG time code on port 3, or on port 1 an IRIG format other than
    // the one it holds.
    const Bytes changed = WithSignalField(opening, row.port, [&row](corva::ByteSpan port) {
        if (row.port == 0)
            ChooseQgateFormat(port, "IRIG-A12x Sine Wave Carrier (amplitude modulated)");
        else
            ChooseQgateSignal(port, kQgateSignalIrig);
    });
    ASSERT_NE(changed, opening);
    const Bytes persons = WithSignalField(opening, 0, [](corva::ByteSpan port) { ChooseQgateSignal(port, kQgateSignalNone); });
    ASSERT_NE(Bytes(persons.begin() + QgatePortAt(0), persons.begin() + QgatePortAt(1)),
              Bytes(changed.begin() + QgatePortAt(0), changed.begin() + QgatePortAt(1)));

    BoxesShown boxes;
    std::string port1Shown, port3Shown;
    Records heldAtWrite;
    // In Output Control, before the window that applies: an earlier Quillgate window, port 3's
    // signal chosen away and back, then OK.
    const auto earlier = [&row](uitest::UserDriver& output, size_t from, uitest::ModalScript& script) {
        if (!row.actBackEarlier || from != 1)
            return;
        script.Then(uitest::Driven([](uitest::UserDriver& qgate) {
            auto& dialog = static_cast<Qgate&>(qgate.Window());
            QTabBar* tabs = dialog.Tabs()->TabBar();
            qgate.ClickAt(tabs, tabs->tabRect(2).center());
            ASSERT_TRUE(dialog.Page(2)->isVisible()) << "the Port 3 page did not come up";
            qgate.ChooseComboText(Page::IDC_SIGNAL, QString::fromLatin1(kQgateSignalIrig), dialog.Page(2));
            qgate.ChooseComboText(Page::IDC_SIGNAL, QString::fromLatin1(kQgateSignalNone), dialog.Page(2));
            qgate.Ok();
        }));
        output.Click(CTzk1000OutputControlDlg::IDC_TIME_CODE_GENERATOR);
    };
    InWindowOfDeviceSettings(bench, password_, {Root::IDC_OUTPUT_CONTROL, CTzk1000OutputControlDlg::IDC_TIME_CODE_GENERATOR},
                             row.answer, boxes, [&](uitest::UserDriver& qgate) {
        auto& dialog = static_cast<Qgate&>(qgate.Window());
        auto* apply = qgate.Control<QPushButton>(Qgate::IDC_APPLY);
        // The device changes its block and sends it, or sends nothing.
        if (row.device != QgateDevice::Silent)
            bench.Change([&](devsim::DeviceModel& model) {
                std::string error;
                EXPECT_TRUE(model.SetRecord("TRHMQGATE_CFG", 0, changed, &error)) << error;
                if (row.device == QgateDevice::Sends)
                    bench.Deliver(model.DiscoveryReplies());
            });
        bench.WaitIdle();
        heldAtWrite = bench.Held();
        bench.ForgetHeard();
        qgate.ChooseComboText(Page::IDC_SIGNAL, QString::fromLatin1(kQgateSignalNone), dialog.Page(0));
        ASSERT_TRUE(QTest::qWaitFor([apply] { return apply->isEnabled(); }, 5000)) << "Apply stayed off";
        if (row.device == QgateDevice::Silent)
            bench.HoldAnswers();
        qgate.Click(apply);
        if (row.device == QgateDevice::Silent)
            bench.ReleaseAnswers();
        bench.WaitIdle();
        port1Shown = uikit::FindControl<QComboBox>(dialog.Page(0), Page::IDC_SIGNAL)->currentText().toStdString();
        port3Shown = uikit::FindControl<QComboBox>(dialog.Page(2), Page::IDC_SIGNAL)->currentText().toStdString();
        qgate.Cancel();
    }, earlier);
    const std::string question = boxes.texts["Setting Changed on the Device"];
    bench.WaitIdle();
    uitest::Settle(50);
    ASSERT_FALSE(heldAtWrite.empty()) << "the Quillgate window did not open";
    const bool silent = row.device == QgateDevice::Silent;
    // Two log-ins read the device again before the write: the first finds the device's change
    // (a block other than the one the window opened on), the second confirms it. A silent
    // device leaves the first unanswered, and is written nothing.
    EXPECT_EQ(bench.WritesHeard(), (silent ? std::vector<int>{200} : std::vector<int>{200, 200, 207}))
        << "what the device heard";
    if (silent) {
        EXPECT_EQ(boxes.texts["Device Not Accessible"],
                  "Device " + live->DeviceName + " has not sent its settings: it was asked for them and they did not come.");
    }
    // The device's block: its own change kept, port 1's signal field the person's choice or,
    // answered No, the device's; a silent device's as it held it.
    Bytes expected = silent ? opening : changed;
    if (!row.devicesPort1 && !silent)
        std::copy(persons.begin() + QgatePortAt(0) + kQgateSignalAt, persons.begin() + QgatePortAt(0) + kQgateTimeToGenerateAt,
                  expected.begin() + QgatePortAt(0) + kQgateSignalAt);
    // The person's act back on port 3, answered Yes: the value at opening, whole.
    const bool port3Persons = row.actBackEarlier && row.answer == uikit::IDYES;
    if (port3Persons)
        std::copy(opening.begin() + QgatePortAt(2) + kQgateSignalAt, opening.begin() + QgatePortAt(2) + kQgateTimeToGenerateAt,
                  expected.begin() + QgatePortAt(2) + kQgateSignalAt);
    const Bytes block = bench.Record("TRHMQGATE_CFG");
    ASSERT_EQ(block.size(), expected.size());
    for (size_t i = 0; i < block.size(); ++i)
        if (block[i] != expected[i])
            ADD_FAILURE() << "TRHMQGATE_CFG byte " << i << " (port " << (i < QgatePortAt(0) ? 0 : (i - QgatePortAt(0)) / kQgatePortSize + 1)
                          << "): expected " << int{expected[i]} << ", holds " << int{block[i]};
    EXPECT_EQ(boxes.titles, row.boxes);
    if (!question.empty()) {
        const std::string port = row.actBackEarlier ? "Port 3" : "Port 1";
        EXPECT_NE(question.find("Quillgate Configuration: " + port + ": Signal"), std::string::npos) << question;
    }
    // The pages show what the device now holds; after a silent device, the person's choice.
    EXPECT_EQ(port1Shown, row.devicesPort1 ? kQgateSignalIrig : kQgateSignalNone);
    EXPECT_EQ(port3Shown, row.port == 2 && !port3Persons ? kQgateSignalIrig : kQgateSignalNone);
    // Every other record as the device held it before the Apply.
    const Records after = bench.Held();
    for (const auto& [name, bytes] : heldAtWrite) {
        if (name != "TRHMQGATE_CFG") {
            EXPECT_EQ(after.at(name), bytes) << name;
        }
    }
}

void PrintTo(const QgateApplyRow& row, std::ostream* os)
{
    *os << row.name;
}

const QgateApplyRow kQgateApplyRows[] = {
    {"AChangeOnAnotherPortIsKept", 2, uikit::IDYES, false, {}},
    {"BothChangedYoursKept", 0, uikit::IDYES, false, {"Setting Changed on the Device"}},
    {"BothChangedTheDevicesKept", 0, uikit::IDNO, true, {"Setting Changed on the Device"}},
    {"AChangeNeverHeardIsKept", 2, uikit::IDYES, false, {}, QgateDevice::SendsNothing},
    // The choice not written stays in the working copy: Device Settings' Cancel asks about it.
    {"ASilentDeviceIsNamedAndNothingIsWritten", 0, uikit::IDYES, false, {"Device Not Accessible", "Configuration Changed"},
     QgateDevice::Silent},
    {"AnActBackInAWindowAcceptedEarlierIsAsked", 2, uikit::IDYES, false, {"Setting Changed on the Device"},
     QgateDevice::Sends, true},
};

INSTANTIATE_TEST_SUITE_P(Acts, QgateApply, ::testing::ValuesIn(kQgateApplyRows),
                         [](const ::testing::TestParamInfo<QgateApplyRow>& r) { return r.param.name; });

// The time-code reader's re-calibration seconds (TC_READ bytes 62-65, little-endian) on the
// newer platform, which its reader window offers as the first platform's does: typed in
// "Time Code Reader" (Device Settings > Input Control), Device Settings' Apply writes them
// over the record as the device holds it at the write. The device held 60 s (3C 00 00 00);
// the person types 120 (78 00 00 00); meanwhile the device, saying nothing, took another
// date decoding of incoming SMPTE code (byte 13, 0 -> 2) or 90 s (5A 00 00 00).
constexpr size_t kTcrDateAt = 13;
constexpr size_t kTcrSecondsAt = 62;
const Bytes kOpeningSeconds{0x3C, 0x00, 0x00, 0x00};
const Bytes kTypedSeconds{0x78, 0x00, 0x00, 0x00};
const Bytes kDevicesSeconds{0x5A, 0x00, 0x00, 0x00};

struct TcrApplyRow {
    std::string name;
    size_t changedAt;  // the TC_READ field the device changed, unheard
    Bytes changedTo;
    int answer;  // the answer to a question about a field both changed
    Bytes secondsAfter;  // TC_READ bytes 62-65 the device holds in the end
    std::vector<std::string> boxes;  // the titles of the boxes shown, in order
};

class TcrApply : public DeviceSettingsTable<TcrApplyRow> {};

TEST_P(TcrApply, TheTypedSecondsGoOverWhatTheDeviceHoldsAtTheWrite)
{
    using Tcr = CTzk1000TcrModuleDlg;
    const TcrApplyRow& row = GetParam();
    const std::unique_ptr<SimBench> clock =
        MasterClock("Newer2072", {{"TC_READ", kTcrDateAt, {0}}, {"TC_READ", kTcrSecondsAt, kOpeningSeconds}});
    SimBench& bench = *clock;
    std::shared_ptr<CNetAppliance> live = bench.Live();
    ASSERT_TRUE(live && live->IsReady());
    // Logged in, as the device menu's Device Settings leaves it.
    CV_Authenticate(live.get());
    bench.WaitIdle();
    ASSERT_TRUE(static_cast<CTarnholmNetAppliance*>(live.get())->IsAuthenticated());

    BoxesShown boxes;
    Records heldAtWrite;
    bool lit = false;
    InWindowOfDeviceSettings(bench, password_, {}, row.answer, boxes, [&](uitest::UserDriver& root) {
        uitest::ModalScript windows;
        windows.Then(uitest::Driven([&](uitest::UserDriver& input) {
            windows.Then(uitest::Driven([&](uitest::UserDriver& reader) {
                // The device changes a field of its own and sends nothing.
                bench.Change([&row](devsim::DeviceModel& model) {
                    std::string error;
                    EXPECT_TRUE(model.SetRecord("TC_READ", row.changedAt, row.changedTo, &error)) << error;
                });
                bench.WaitIdle();
                reader.TypeInto(Tcr::IDC_SECONDS, QStringLiteral("120"));
                reader.Ok();
            }));
            input.Click(clockconfig::InputControlIds::IDC_TIME_CODE_READER);
            input.Ok();
        }));
        root.Click(Root::IDC_INPUT_CONTROL);
        heldAtWrite = bench.Held();
        bench.ForgetHeard();
        auto* apply = root.Control<QPushButton>(Root::IDC_APPLY);
        lit = QTest::qWaitFor([apply] { return apply->isEnabled(); }, 5000);
        if (lit)
            root.Click(apply);
        bench.WaitIdle();
        root.Cancel();
    });
    bench.WaitIdle();
    uitest::Settle(50);
    ASSERT_FALSE(heldAtWrite.empty()) << "the reader window did not open";
    EXPECT_TRUE(lit) << "Apply stayed off after the seconds were typed";
    const std::string question = boxes.texts["Setting Changed on the Device"];
    // The log-in reads the device again before the write: the first finds the device's
    // change (a record other than the one the window opened on), the second confirms it.
    EXPECT_EQ(bench.WritesHeard(), (std::vector<int>{200, 200, CMD_SET_TCR_CONFIG})) << "what the device heard";
    const Bytes tcRead = bench.Record("TC_READ");
    ASSERT_EQ(tcRead.size(), heldAtWrite.at("TC_READ").size());
    EXPECT_EQ(Bytes(tcRead.begin() + kTcrSecondsAt, tcRead.begin() + kTcrSecondsAt + 4), row.secondsAfter);
    EXPECT_EQ(boxes.titles, row.boxes);
    if (!question.empty()) {
        EXPECT_NE(question.find("Your value: 120\n"), std::string::npos) << question;
        EXPECT_NE(question.find("The device's value: 90\n"), std::string::npos) << question;
    }
    // Every other byte as the device held it before the Apply: its own change kept.
    const Records after = bench.Held();
    ExpectAsHeldBut(heldAtWrite, after, "TC_READ", kTcrSecondsAt, 4);
}

void PrintTo(const TcrApplyRow& row, std::ostream* os)
{
    *os << row.name;
}

const TcrApplyRow kTcrApplyRows[] = {
    {"AChangeElsewhereNeverHeardIsKept", kTcrDateAt, {2}, uikit::IDYES, kTypedSeconds, {}},
    {"BothChangedYoursKept", kTcrSecondsAt, kDevicesSeconds, uikit::IDYES, kTypedSeconds,
     {"Setting Changed on the Device"}},
    {"BothChangedTheDevicesKept", kTcrSecondsAt, kDevicesSeconds, uikit::IDNO, kDevicesSeconds,
     {"Setting Changed on the Device"}},
};

INSTANTIATE_TEST_SUITE_P(Acts, TcrApply, ::testing::ValuesIn(kTcrApplyRows),
                         [](const ::testing::TestParamInfo<TcrApplyRow>& r) { return r.param.name; });

// Device Settings' "Daylight Saving", then its Apply: the clock starts daylight time at
// 02:00:00 (CFG_0 bytes 39-41: the rule's start hour, minute and second). The person types
// 03:30:15; meanwhile the device, saying nothing, took 04:00:00. Only the hour changed on
// both sides: the question is about the hour alone (03 against 04), and the minute and
// second, which the device never changed, are written as typed whatever the answer (was: one
// question about the three bytes, and No kept the device's 04 00 00 over the whole time).
constexpr size_t kStartMonthAt = 36;
constexpr size_t kStartTimeAt = 39;
constexpr size_t kEndMonthAt = 21;

struct RuleTimeRow {
    std::string name;
    int answer;
    Bytes timeAfter;  // CFG_0 bytes 39-41 the device holds in the end
};

// In Device Settings (`root`): the device takes `bytes` at `at` of `record`, saying nothing;
// its records as they then stand go to `heldAtWrite`, and Apply, once it comes on, is
// clicked (`applied`).
void ChangedUnheardThenApply(SimBench& bench, uitest::UserDriver& root, const std::string& record, size_t at,
                             const Bytes& bytes, Records& heldAtWrite, bool& applied)
{
    auto* apply = root.Control<QPushButton>(Root::IDC_APPLY);
    bench.Change([&](devsim::DeviceModel& model) {
        std::string error;
        EXPECT_TRUE(model.SetRecord(record, at, bytes, &error)) << error;
    });
    bench.WaitIdle();
    heldAtWrite = bench.Held();
    bench.ForgetHeard();
    ASSERT_TRUE(QTest::qWaitFor([apply] { return apply->isEnabled(); }, 5000)) << "Apply stayed off";
    root.Click(apply);
    bench.WaitIdle();
    applied = true;
}

class RuleTimeApply : public DeviceSettingsTable<RuleTimeRow> {};

TEST_P(RuleTimeApply, OnlyTheNumberBothChangedIsAskedAndTheOthersAreWritten)
{
    const RuleTimeRow& row = GetParam();
    // Second Sunday of March at 02:00:00 to the first Sunday of November.
    const std::unique_ptr<SimBench> clock =
        MasterClock("Master2063", {{"CFG_0", kStartMonthAt - 2, {0, 0, 3, 0, 2, 2, 0, 0}},
                                   {"CFG_0", kEndMonthAt - 2, {0, 0, 11, 0, 1, 2, 0, 0}}});
    SimBench& bench = *clock;

    BoxesShown boxes;
    bool applied = false;
    Records heldAtWrite;
    InWindowOfDeviceSettings(
        bench, password_, {Root::IDC_DAYLIGHT_SAVING}, row.answer, boxes,
        [&](uitest::UserDriver& rule) {
            rule.TypeInto(CDstDlg::IDC_START_HOURS, QStringLiteral("3"));
            rule.TypeInto(CDstDlg::IDC_START_MINUTES, QStringLiteral("30"));
            rule.TypeInto(CDstDlg::IDC_START_SECONDS, QStringLiteral("15"));
            rule.Ok();
        },
        nullptr,
        [&](uitest::UserDriver& root) {
            ChangedUnheardThenApply(bench, root, "CFG_0", kStartTimeAt, {4, 0, 0}, heldAtWrite, applied);
        });
    ASSERT_TRUE(applied) << "Device Settings did not get to its Apply";
    const std::string question = boxes.texts["Setting Changed on the Device"];
    EXPECT_EQ(std::count(boxes.titles.begin(), boxes.titles.end(), "Setting Changed on the Device"), 1)
        << "one question, about the hour";
    EXPECT_NE(question.find("Your value: 3\n"), std::string::npos) << question;
    EXPECT_NE(question.find("The device's value: 4\n"), std::string::npos) << question;
    EXPECT_EQ(bench.WritesHeard(), std::vector<int>{13}) << "what the device heard written";
    const Bytes& cfg0 = bench.Record("CFG_0");
    EXPECT_EQ(Bytes(cfg0.begin() + kStartTimeAt, cfg0.begin() + kStartTimeAt + 3), row.timeAfter);
    ExpectAsHeldBut(heldAtWrite, bench.Held(), "CFG_0", kStartTimeAt, 3);
}

void PrintTo(const RuleTimeRow& row, std::ostream* os)
{
    *os << row.name;
}

const RuleTimeRow kRuleTimeRows[] = {
    {"YoursKept", uikit::IDYES, {0x03, 0x1E, 0x0F}},
    {"TheDevicesHourKept", uikit::IDNO, {0x04, 0x1E, 0x0F}},
};

INSTANTIATE_TEST_SUITE_P(Acts, RuleTimeApply, ::testing::ValuesIn(kRuleTimeRows),
                         [](const ::testing::TestParamInfo<RuleTimeRow>& r) { return r.param.name; });

// Output Control's "DY-5 Serial Output" on the generator, then Device Settings' Apply: the
// clock sends DY-5 output at 4800 baud (TC_GEN byte 64: 01). The person chooses 9600 and
// then 4800 again, or, after the device took 9600 and sent it, 9600: an act back to the
// value held at opening, or to one the device held in between, which leaves the window's
// copy as the device is held to hold it. The device then takes 19200 (03), saying nothing.
// The act is still the person's change: Apply comes on, the person is asked (yours against
// the device's 03), and the answer is what the device holds (was: Apply stayed off, and the
// act was lost without a word).
constexpr size_t kDy5BaudAt = 64;
constexpr size_t kDy5DirectionAt = 193;

struct Dy5BaudRow {
    std::string name;
    uint8_t between;  // the baud code the device took and sent before the act (01: none)
    std::vector<int> clicks;  // the person's radio clicks, the last one the value
    uint8_t yours;
    int answer;
    uint8_t after;  // TC_GEN byte 64 the device holds in the end
};

class Dy5BaudApply : public DeviceSettingsTable<Dy5BaudRow> {};

TEST_P(Dy5BaudApply, AnActEqualToAValueTheDeviceHeldIsWrittenOrAskedAbout)
{
    const Dy5BaudRow& row = GetParam();
    const std::unique_ptr<SimBench> clock =
        MasterClock("Dy5_2067", {{"CFG_1", kDy5DirectionAt, {2}}, {"TC_GEN", kDy5BaudAt, {1}}});
    SimBench& bench = *clock;

    BoxesShown boxes;
    bool applied = false;
    Records heldAtWrite;
    InWindowOfDeviceSettings(
        bench, password_, {Root::IDC_OUTPUT_CONTROL, CTzk1000OutputControlDlg::IDC_DY5_SERIAL_OUTPUT}, row.answer, boxes,
        [&](uitest::UserDriver& dy5) {
            if (row.between != 1) {
                bench.Change([&row, &bench](devsim::DeviceModel& model) {
                    std::string error;
                    EXPECT_TRUE(model.SetRecord("TC_GEN", kDy5BaudAt, {row.between}, &error)) << error;
                    bench.Deliver(model.DiscoveryReplies());
                });
                bench.WaitIdle();
            }
            for (int id : row.clicks)
                dy5.Click(id);
            dy5.Ok();
        },
        nullptr,
        [&](uitest::UserDriver& root) {
            // The change check has compared the act with what the device is held to hold.
            uitest::Settle(3 * Root::kChangeCheckMs);
            ChangedUnheardThenApply(bench, root, "TC_GEN", kDy5BaudAt, {3}, heldAtWrite, applied);
        });
    ASSERT_TRUE(applied) << "Device Settings did not get to its Apply";
    const std::string question = boxes.texts["Setting Changed on the Device"];
    // The person's rate by the name of its choice; the device's 03 is a rate the window
    // names too, but only the person's choice shows a name: both also as stored.
    char yours[64];
    std::snprintf(yours, sizeof yours, "Your value: %s (stored as %02X)\n",
                  row.yours == 0x01 ? "4800 - DY-5426" : "9600 - DY-5247", row.yours);
    EXPECT_NE(question.find(yours), std::string::npos) << question;
    EXPECT_NE(question.find("The device's value: stored as 03\n"), std::string::npos) << question;
    EXPECT_EQ(bench.Record("TC_GEN").at(kDy5BaudAt), row.after);
    EXPECT_EQ(bench.Record("CFG_1").at(kDy5DirectionAt), 2) << "the output stays on";
    ExpectAsHeldBut(heldAtWrite, bench.Held(), "TC_GEN", kDy5BaudAt, 1);
}

void PrintTo(const Dy5BaudRow& row, std::ostream* os)
{
    *os << row.name;
}

const Dy5BaudRow kDy5BaudRows[] = {
    {"BackToTheOpeningValueYoursKept", 1, {CDY5SerialSelect::IDC_9600, CDY5SerialSelect::IDC_4800}, 0x01, uikit::IDYES, 0x01},
    {"BackToTheOpeningValueTheDevicesKept", 1, {CDY5SerialSelect::IDC_9600, CDY5SerialSelect::IDC_4800}, 0x01, uikit::IDNO,
     0x03},
    {"ToTheValueTheDeviceTookInBetweenYoursKept", 2, {CDY5SerialSelect::IDC_9600}, 0x02, uikit::IDYES, 0x02},
};

INSTANTIATE_TEST_SUITE_P(Acts, Dy5BaudApply, ::testing::ValuesIn(kDy5BaudRows),
                         [](const ::testing::TestParamInfo<Dy5BaudRow>& r) { return r.param.name; });

// Device Settings' PTP, its "Profiles", the SMPTE 2059 page: the person types the default
// video frame rate 30000/1001 (PTP_2059 bytes 0-7: 30 75 00 00 E9 03 00 00) and closes both
// windows with OK before the profiles window's first read of the device's values (due
// 500 ms after it opened), which is what used to let the record be compared at all;
// meanwhile the device, saying nothing, set its colour-frame flag (byte 8: 02). Apply writes
// the record (message 74) with the typed rate over what the device holds: its flag kept (was:
// the typed values never compared, so never written, without a word).
class Profile2059Apply : public DeviceSettingsTable<int> {};

TEST_F(Profile2059Apply, TheTypedFrameRateIsWrittenOverWhatTheDeviceHolds)
{
    const std::unique_ptr<SimBench> clock = MasterClock("Master2063", {{"PTP_2059", 0, {25, 0, 0, 0, 1, 0, 0, 0, 0}}});
    SimBench& bench = *clock;
    BoxesShown boxes;
    bool applied = false;
    Records heldAtWrite;
    InWindowOfDeviceSettings(
        bench, password_, {Root::IDC_PTP}, uikit::IDYES, boxes,
        [](uitest::UserDriver& ptp) {
            uitest::ModalScript script;
            script.Then(uitest::Driven([](uitest::UserDriver& profiles) {
                auto& dialog = static_cast<CPtpProfilesDlg&>(profiles.Window());
                QTabBar* bar = dialog.Tabs()->TabBar();
                profiles.ClickAt(bar, bar->tabRect(CPtpProfilesDlg::kPage2059).center());
                profiles.TypeInto(CPtpTabProfile_2059::IDC_RATE_NUMERATOR, QStringLiteral("30000"));
                profiles.TypeInto(CPtpTabProfile_2059::IDC_RATE_DENOMINATOR, QStringLiteral("1001"));
                profiles.Ok();
            }));
            ptp.Click(CPtpDlg::IDC_PROFILES);
            ptp.Ok();
        },
        nullptr,
        [&](uitest::UserDriver& root) {
            ChangedUnheardThenApply(bench, root, "PTP_2059", 8, {0x02}, heldAtWrite, applied);
        });
    ASSERT_TRUE(applied) << "Device Settings did not get to its Apply";
    const std::vector<int> writes = bench.WritesHeard();
    EXPECT_NE(std::find(writes.begin(), writes.end(), 74), writes.end()) << "the 2059 record was not written";
    const Bytes record = bench.Record("PTP_2059");
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 9), (Bytes{0x30, 0x75, 0x00, 0x00, 0xE9, 0x03, 0x00, 0x00, 0x02}));
    EXPECT_EQ(std::count(boxes.titles.begin(), boxes.titles.end(), "Setting Changed on the Device"), 0)
        << "asked about a field only one side changed";
}

}  // namespace
