// The time-zone dialog reached from a master clock's configuration dialog on simulated
// clocks in the private test network, driven only by clicks and keys: opened and closed
// with OK untouched it changes nothing and Apply has nothing to send; a zone chosen in its
// list with the keyboard is what the clock is written.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTimeZone>

#include "apply_on_network.h"
#include "corvalink/bytefields.h"
#include "corvalink/tzk1000.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/timedate/tzdlg.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using e2e::SimDevice;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;
using uitest::UserDriver;

const SimDevice kUntouched{"192.0.2.64", "02:51:c0:00:02:40", "family=2048 device=1 name=zone-kept burst=full"};
const SimDevice kChosen{"192.0.2.65", "02:51:c0:00:02:41", "family=2048 device=1 name=zone-chosen burst=full"};
const SimDevice* const kDevices[] = {&kUntouched, &kChosen};

// CFG_0 holds the zone offset in seconds east of UTC, little-endian, from byte 9.
constexpr size_t kOffsetAt = 9;
constexpr int32_t kUtcMinus5 = -5 * 3600;

int32_t OffsetHeld(const SimDevice& d)
{
    const std::string reply = e2e::SimAOk(std::string("section mac=") + d.mac + " name=CFG_0");
    const std::string hex = reply.substr(reply.rfind(' ') + 1);
    EXPECT_GE(hex.size(), 2 * (kOffsetAt + 4)) << reply;
    if (hex.size() < 2 * (kOffsetAt + 4))
        return 0;
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(std::stoul(hex.substr(2 * (kOffsetAt + i), 2), nullptr, 16)) << (8 * i);
    return static_cast<int32_t>(value);
}

class ZoneOnNetwork : public clocktest::ApplyOnNetwork {
protected:
    static void SetUpTestSuite()
    {
        if (!PrepareLanA(kDevices))
            return;
        std::vector<uint8_t> offset(4);
        corva::setLe32(offset, 0, static_cast<uint32_t>(kUtcMinus5));
        for (const SimDevice* d : kDevices)
            SetRecord(*d, "CFG_0", kOffsetAt, offset);
    }

    void SetUp() override
    {
        if (!e2e::InNetwork())
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        Start(kDevices);
    }

    // A click on the device in the main window; `body` drives the configuration dialog it
    // opens, shown and active, and closes it.
    bool AsUser(const SimDevice& d, const std::function<void(UserDriver&, CTzk1000Dlg&, ModalScript&)>& body)
    {
        auto live = clocktest::Live<CTzk1000NetAppliance>(d);
        EXPECT_TRUE(live);
        if (!live)
            return false;
        return InRootDialog(live, [&](CTzk1000Dlg& root, ModalScript& script) {
            return uitest::Driven([&](UserDriver& user) { body(user, root, script); })(root);
        });
    }

    // Gives the change timer a few ticks; whether Apply came on.
    static bool ApplyComesOn(CTzk1000Dlg& root)
    {
        auto* apply = root.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
        return WaitFor([&] { return apply->isEnabled(); }, std::chrono::milliseconds(4 * CTzk1000Dlg::kChangeCheckMs));
    }
};

TEST_F(ZoneOnNetwork, OkUntouchedLeavesTheOffsetAndApplyHasNothingToSend)
{
    ASSERT_EQ(OffsetHeld(kUntouched), kUtcMinus5);
    MessageBoxRecorder boxes;  // none
    const bool opened = AsUser(kUntouched, [&](UserDriver& user, CTzk1000Dlg& root, ModalScript& script) {
        script.Then(uitest::Driven([](UserDriver& zone) {
            EXPECT_NE(dynamic_cast<CTzDlg*>(&zone.Window()), nullptr) << zone.Window().metaObject()->className();
            zone.Ok();
        }));
        user.Click(CTzk1000Dlg::IDC_TIME_ZONE);
        const bool applyOn = ApplyComesOn(root);
        EXPECT_FALSE(applyOn) << "nothing was chosen, yet the dialog counts a change";
        if (applyOn)
            user.Click(CTzk1000Dlg::IDC_APPLY);  // what a user who trusts the button would send
        else
            user.Cancel();
        Verify(15);
    });
    ASSERT_TRUE(opened);
    EXPECT_TRUE(e2e::ReceivedBy(kUntouched.mac).empty()) << "the clock was sent something";
    EXPECT_EQ(OffsetHeld(kUntouched), kUtcMinus5);
}

TEST_F(ZoneOnNetwork, AZoneChosenWithTheKeyboardIsWritten)
{
    ASSERT_EQ(OffsetHeld(kChosen), kUtcMinus5);
    MessageBoxRecorder boxes;  // none: the write is verified silently
    int32_t expected = 0;
    const bool opened = AsUser(kChosen, [&](UserDriver& user, CTzk1000Dlg& root, ModalScript& script) {
        script.Then(uitest::Driven([&](UserDriver& zone) {
            auto* dialog = dynamic_cast<CTzDlg*>(&zone.Window());
            ASSERT_NE(dialog, nullptr);
            // Tokyo: east of UTC, neither the clock's offset nor the list's first row's.
            int row = -1;
            for (size_t i = 0; i < dialog->Zones().size(); ++i)
                if (dialog->Zones()[i].key == "Asia/Tokyo")
                    row = static_cast<int>(i);
            ASSERT_GE(row, 0) << "tzdata names Asia/Tokyo";
            expected = QTimeZone("Asia/Tokyo").standardTimeOffset(QDateTime::currentDateTimeUtc());
            zone.ChooseRow(CTzDlg::IDC_ZONES, row);
            zone.Ok();
        }));
        user.Click(CTzk1000Dlg::IDC_TIME_ZONE);
        ASSERT_TRUE(ApplyComesOn(root));
        user.Click(CTzk1000Dlg::IDC_APPLY);
        Verify(15);
        user.Cancel();
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(expected, 9 * 3600);
    EXPECT_EQ(OffsetHeld(kChosen), expected);
    EXPECT_EQ(list_->Count(), 0u) << "the write was verified";
}

}  // namespace
