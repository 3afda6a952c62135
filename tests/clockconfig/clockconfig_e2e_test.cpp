// The master-clock configuration dialog on simulated devices in the private test network,
// as a user meets it: Discover, a click on the clock, "Daylight Saving Time" with the EU
// rule, the change seen within one tick of the change timer, and Cancel with its question
// (No keeps the edit, Yes discards it) while nothing but the read of the sections reaches
// the device. The sections a clock never sent are read before the dialog opens, and the
// dialog's copy holds them as the clock does. An analog clock is told when the dialog opens
// and closes.
#include <array>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include "corvalink/builders.h"
#include "corvalink/devicelist.h"
#include "corvalink/senders.h"
#include "corvalink/tzk1000.h"
#include "devsim_client.h"
#include "config_on_network.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/timedate/dstdlg.h"
#include "trawlmark/timedate/dstrule.h"
#include "trawlmark/passwords/getpassword.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using e2e::SimDevice;
using namespace trawlmark;
using clockconfig::CHANGE_CFG_0;
using std::chrono::milliseconds;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;

const SimDevice kClock{"192.0.2.60", "02:51:c0:00:02:3c", "family=2048 device=1 name=tower-clock burst=full,-CFG_2,again=full"};
const SimDevice kAnalog{"192.0.2.61", "02:51:c0:00:02:3d", "family=2054 device=1 name=analog-clock burst=on,again=full"};
const SimDevice kLockedAnalog{"192.0.2.62", "02:51:c0:00:02:3e",
                              "family=2054 device=1 name=analog-lock password=right1 burst=on,again=full"};
// Its discovery's burst holds only the sections that make it ready, 0 and 1; asked for its
// announcement again, it sends them all (as do the others here that left some out).
const SimDevice kReady{"192.0.2.63", "02:51:c0:00:02:3f", "family=2048 device=1 name=ready-clock burst=on,again=full"};
const SimDevice* const kDevices[] = {&kClock, &kAnalog, &kLockedAnalog, &kReady};

constexpr int kReadOrWriteSection = 13;
// The announcement request, by which the records a device has not sent are asked for.
constexpr int kAnnouncementRequest = 1;

// The request codes (and payloads, as hex) a simulated device received since it was last
// cleared, oldest first.
std::vector<std::pair<int, std::string>> Requests(const SimDevice& d)
{
    std::vector<std::pair<int, std::string>> out;
    std::istringstream entries(e2e::SimAOk(std::string("received mac=") + d.mac));
    std::string entry;
    while (entries >> entry) {
        const size_t at = entry.find("hex=");
        if (at == std::string::npos)
            continue;
        const std::string hex = entry.substr(at + 4, entry.find(',', at) - at - 4);
        if (hex.size() < 88 || entry.find("kind=standard") == std::string::npos)
            continue;  // (the announcement request's newer-platform twin)
        out.push_back({std::stoi(hex.substr(20, 4), nullptr, 16), hex.substr(88)});
    }
    return out;
}

// The bytes of a simulated device's record, as hex.
std::string Held(const SimDevice& d, const char* record)
{
    const std::string reply = e2e::SimAOk(std::string("section mac=") + d.mac + " name=" + record);
    return reply.substr(reply.rfind(' ') + 1);
}

template <size_t N>
std::string HexOf(const std::array<uint8_t, N>& bytes)
{
    return e2e::Hex(std::string(bytes.begin(), bytes.end()));
}
template <size_t N>
std::string HexOf(const corva::DeviceRecord<N>& bytes)
{
    return HexOf(bytes.Read());
}

class ClockConfigOnNetwork : public clocktest::ConfigDialogOnNetwork {
protected:
    static void SetUpTestSuite() { AddToLanA(kDevices); }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        Start(kDevices);
    }
};

TEST_F(ClockConfigOnNetwork, DaylightRuleEditIsSeenAndCancelAsksBeforeDiscarding)
{
    auto device = Find(kClock);
    ASSERT_TRUE(device);
    const auto live = std::dynamic_pointer_cast<CTzk1000NetAppliance>(device);
    ASSERT_TRUE(live);
    ASSERT_FALSE(live->ReplyEvents[CTzk1000NetAppliance::kKeySection0 + 2].IsSet()) << "CFG_2 was left out";
    const auto cfg0Before = live->Cfg0;

    MessageBoxRecorder boxes;
    ModalScript script;
    bool ran = false;
    script.Then([&](QDialog& d) {
        auto* dlg = AsRootDialog(d);
        if (!dlg)
            return static_cast<int>(uikit::IDCANCEL);
        ran = true;
        EXPECT_EQ(dlg->fnIsConfigurationChanged(), 0u) << "a fresh copy equals the device";
        for (int id : {CTzk1000Dlg::IDC_DAYLIGHT_SAVING, CTzk1000Dlg::IDC_TIME_ZONE,
                       CTzk1000Dlg::IDC_NETWORK_CONFIGURATION, CTzk1000Dlg::IDC_INPUT_CONTROL,
                       CTzk1000Dlg::IDC_COMMUNICATIONS_CONTROL})
            EXPECT_FALSE(dlg->Control(id)->isHidden()) << id;
        // Family 2048 has no output control.
        for (int id : {CTzk1000Dlg::IDC_OUTPUT_CONTROL, CTzk1000Dlg::IDC_PTP, CTzk1000Dlg::IDC_ASSIGNMENTS})
            EXPECT_TRUE(dlg->Control(id)->isHidden()) << id;

        // "Daylight Saving Time" with the EU rule.
        script.Then([](QDialog& dst) {
            EXPECT_NE(dynamic_cast<CDstDlg*>(&dst), nullptr) << dst.metaObject()->className();
            uikit::FindControl<QPushButton>(&dst, CDstDlg::IDC_EU)->click();
            return ModalScript::Accept(dst);
        });
        dlg->Control<QPushButton>(CTzk1000Dlg::IDC_DAYLIGHT_SAVING)->click();
        const timedate::DstRule rule =
            timedate::DstRuleFromCfg0(dlg->WorkingCopy().Cfg0.data(), dlg->WorkingCopy().Cfg0.size());
        EXPECT_EQ(timedate::ReadTransition(rule, timedate::Transition::End).month, 10);
        EXPECT_EQ(rule[timedate::kDstUtcFlagAt], 1);

        // Within one tick of the 250 ms timer the change counts and Apply comes on.
        auto* apply = dlg->Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
        QElapsedTimer tick;
        tick.start();
        while (!apply->isEnabled() && tick.elapsed() < CTzk1000Dlg::kChangeCheckMs + 100)
            QTest::qWait(10);
        EXPECT_TRUE(apply->isEnabled()) << "after " << tick.elapsed() << " ms";
        EXPECT_EQ(dlg->fnIsConfigurationChanged(), CHANGE_CFG_0);

        // The section the clock left out of its burst was read before the window opened.
        EXPECT_TRUE(live->ReplyEvents[CTzk1000NetAppliance::kKeySection0 + 2].IsSet());
        EXPECT_EQ(HexOf(dlg->WorkingCopy().Cfg2), Held(kClock, "CFG_2"));

        // Cancel: No keeps the dialog and the edit; Yes discards.
        constexpr int kStillOpen = 42;
        d.setResult(kStillOpen);
        boxes.Expect(uikit::IDNO);
        d.reject();
        EXPECT_EQ(d.result(), kStillOpen) << "No leaves the dialog open";
        EXPECT_EQ(dlg->fnIsConfigurationChanged(), CHANGE_CFG_0) << "the edit is kept";
        boxes.Expect(uikit::IDYES);
        d.reject();
        EXPECT_EQ(d.result(), QDialog::Rejected);
        return static_cast<int>(uikit::IDCANCEL);
    });
    Click(device);
    EXPECT_TRUE(ran);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    for (const auto& box : boxes.Boxes()) {
        EXPECT_EQ(box.title, QStringLiteral("Configuration Changed"));
        EXPECT_EQ(box.text, QStringLiteral("Configuration changes have been made.  Discard the changes?"));
        EXPECT_EQ(box.flags & uikit::MB_YESNOCANCEL, uikit::MB_YESNOCANCEL);
    }
    std::this_thread::sleep_for(milliseconds(200));
    const auto requests = Requests(kClock);
    ASSERT_EQ(requests.size(), 1u) << "nothing but the announcement request reached the device";
    EXPECT_EQ(requests[0].first, kAnnouncementRequest);
    EXPECT_EQ(requests[0].second, "");
    EXPECT_EQ(live->Cfg0, cfg0Before) << "the live object is untouched";
}

TEST_F(ClockConfigOnNetwork, AnalogClockIsToldWhenTheSessionOpensAndCloses)
{
    auto device = Find(kAnalog);
    ASSERT_TRUE(device);
    std::vector<std::pair<int, std::string>> atOpening;
    ModalScript script;
    script.Then([&](QDialog& d) {
        std::this_thread::sleep_for(milliseconds(200));
        atOpening = Requests(kAnalog);
        return ModalScript::Reject(d);  // nothing changed: no question
    });
    MessageBoxRecorder boxes;  // none
    Click(device);
    std::this_thread::sleep_for(milliseconds(200));
    const auto all = Requests(kAnalog);
    // The clock sent sections 0 and 1 only: the others are read before the dialog opens.
    ASSERT_EQ(atOpening.size(), 2u);
    EXPECT_EQ(atOpening[0].first, kAnnouncementRequest);
    EXPECT_EQ(atOpening[0].second, "");
    EXPECT_EQ(atOpening[1].first, 10);
    // The password field (none set: zeros), then the operation and four zero bytes.
    EXPECT_EQ(atOpening[1].second, std::string(24, '0') + "04" + std::string(8, '0'));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].first, 10);
    EXPECT_EQ(all[2].second, std::string(24, '0') + "05" + std::string(8, '0'));
}

// A clock that sent only the sections that make it ready: opening its dialog reads the
// others first, saying so, and the dialog's copy holds them as the clock does. A Daylight
// Saving change then writes section 0 alone; sections 1 to 3 stay as the clock holds them.
TEST_F(ClockConfigOnNetwork, SectionsNeverReceivedAreReadBeforeTheDialogOpens)
{
    auto device = Find(kReady);
    ASSERT_TRUE(device);
    const auto live = std::dynamic_pointer_cast<CTzk1000NetAppliance>(device);
    ASSERT_TRUE(live && live->IsReady());
    for (int n : {2, 3})
        ASSERT_FALSE(live->ReplyEvents[CTzk1000NetAppliance::kKeySection0 + n].IsSet()) << "section " << n;
    const std::string held[] = {Held(kReady, "CFG_0"), Held(kReady, "CFG_1"), Held(kReady, "CFG_2"),
                                Held(kReady, "CFG_3")};
    for (const std::string& hex : {held[2], held[3]})
        ASSERT_NE(hex, std::string(hex.size(), '0')) << "the clock's records are not zeros";

    MessageBoxRecorder boxes;
    const bool opened = InRootDialog(device, [&](CTzk1000Dlg& dlg, ModalScript& script) {
        EXPECT_EQ(HexOf(dlg.WorkingCopy().Cfg2), held[2]);
        EXPECT_EQ(HexOf(dlg.WorkingCopy().Cfg3), held[3]);
        EXPECT_EQ(dlg.fnIsConfigurationChanged(), 0u) << "the copy equals the device";

        script.Then([](QDialog& dst) {
            uikit::FindControl<QPushButton>(&dst, CDstDlg::IDC_EU)->click();
            return ModalScript::Accept(dst);
        });
        dlg.Control<QPushButton>(CTzk1000Dlg::IDC_DAYLIGHT_SAVING)->click();
        PressApply(dlg);
        EXPECT_TRUE(WaitFor([&] { return Held(kReady, "CFG_0") != held[0]; }, milliseconds(5000)))
            << "section 0 was written";
        return static_cast<int>(uikit::IDCANCEL);
    });
    ASSERT_TRUE(opened);
    EXPECT_TRUE(boxes.Boxes().empty());
    const auto requests = Requests(kReady);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].first, kAnnouncementRequest);
    EXPECT_EQ(requests[0].second, "") << "the announcement request comes first";
    size_t writes = 0;
    for (size_t i = 1; i < requests.size(); ++i) {
        if (requests[i].first != kReadOrWriteSection)
            continue;  // the verification's questions
        ++writes;
        EXPECT_EQ(requests[i].second.substr(24, 2), "00") << "only section 0 is written";
    }
    EXPECT_EQ(writes, 1u);
    EXPECT_EQ(Held(kReady, "CFG_1"), held[1]);
    EXPECT_EQ(Held(kReady, "CFG_2"), held[2]);
    EXPECT_EQ(Held(kReady, "CFG_3"), held[3]);
}

// The opening's notice sent with a wrong password: the clock refuses it, and the person is
// told (the next write asks for the password again).
TEST_F(ClockConfigOnNetwork, AnalogClockRefusingTheSessionNoticeIsTold)
{
    auto device = Find(kLockedAnalog);
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->RequiresPassword());
    TheGlobalPassword().SetEnabled(false);
    MessageBoxRecorder boxes;
    boxes.Expect();
    ModalScript script;
    script.Then(uitest::Driven([](uitest::UserDriver& prompt) {
        prompt.TypeInto(CGetPassword::IDC_PASSWORD, QStringLiteral("wrong1"));
        prompt.Ok();
    }));
    script.Then([&](QDialog& d) {
        QElapsedTimer waited;
        waited.start();
        while (boxes.Boxes().empty() && waited.elapsed() < 5000)
            QTest::qWait(20);
        return ModalScript::Reject(d);  // nothing changed: no question
    });
    script.Then(ModalScript::Reject);  // the closing notice's password: not given
    Click(device);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Password Error"));
    EXPECT_EQ(boxes.Boxes()[0].text.toStdString(),
              "Password authentication error on device analog-lock\n\nNot carried out: configuration session notice.");
    // The announcement request for the sections the clock had not sent (no password), then
    // the refused opening notice alone.
    const auto sent = Requests(kLockedAnalog);
    ASSERT_EQ(sent.size(), 2u) << "the announcement request and the refused opening notice";
    EXPECT_EQ(sent[0].first, kAnnouncementRequest);
    EXPECT_EQ(sent[1].first, 10);
}

}  // namespace
