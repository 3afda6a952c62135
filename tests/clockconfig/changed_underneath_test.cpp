// What a master clock sends while its Device Settings window is open is no edit of the
// person's: records that change under the open window (the device changes them itself and
// sends them, or an answer arrives damaged on the way) never light Apply, and after one act
// Apply writes that act's bytes over the records as the device holds them at the time of
// the write. The device is the simulator's model in this process, driven through the main
// window's Device Settings command as a person opens it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "corvalink/bytefields.h"
#include "dialog_table.h"
#include "gui_app.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/timedate/dstdlg.h"
#include "trawlmark/timedate/dstrule.h"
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

class ChangedUnderneath : public dialogtable::MenuTable<UnderneathRow> {
protected:
    static void SetUpTestSuite() { clockconfig::InstallConfigurationDialogs(); }
};

TEST_P(ChangedUnderneath, NeverLightsApplyAndTheActGoesOverWhatTheDeviceHolds)
{
    const UnderneathRow& row = GetParam();
    const Family& family = FamilyNamed("Master2063");
    SimBench bench(
        family.id, 0, 0, [&family](devsim::DeviceModel& model) { ApplyPatches(model, family.patches); },
        family.password, Delivery::ReplyThread);
    std::shared_ptr<CNetAppliance> live = bench.Live();
    ASSERT_TRUE(live && live->IsReady());

    trawlmark::DeviceCommands::Host host;
    host.selectedDevice = [&bench] { return bench.Live(); };
    host.authenticate = [] { return true; };
    host.password = &password_;
    host.productionMode = [] { return false; };
    trawlmark::DeviceCommands commands(host);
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

const UnderneathRow kRows[] = {
    {"TheDeviceChangesItsRecords", &DeviceChangesItsRecords},
    {"ADamagedAnswerArrives", &DamagedAnswerArrives},
};

INSTANTIATE_TEST_SUITE_P(Changes, ChangedUnderneath, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<UnderneathRow>& r) { return r.param.name; });

}  // namespace
