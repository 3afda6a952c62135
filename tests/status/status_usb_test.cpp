// The status window of a master clock that sits on a USB port and has no IPv4 address, as
// a user meets it: the device simulator on a pseudo-terminal (no sockets at all), the port
// arrives, a discovery on the port finds the device, and "Status" opens on it. Its first
// tab is the time-code reader and there is no network tab.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QTabBar>
#include <QTest>

#include "corvalink/builders.h"
#include "corvalink/interfaces.h"
#include "corvalink/tzk1000.h"
#include "corvalink/usbports.h"
#include "corvalink/workers.h"
#include "devsim_pty.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "status_fields.h"
#include "trawlmark/status/statuspages.h"
#include "trawlmark/status/tzkstatusdlg.h"
#include "uikit/programstart.h"
#include "uikit_script.h"

namespace {

constexpr const char* kMac = "02:51:0a:00:00:7a";

class StatusOverUsb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(devsim_.Start(QV_DEVSIM_PATH, "/tmp/qvstusb-XXXXXX")) << devsim_.Error();
        Sim(std::string("add mac=") + kMac + " family=2052 device=1 fw=5.20.0 aflags=0 name=port-clock pty=pty0");
        slave_ = devsim_.Slave();
        ASSERT_FALSE(slave_.empty()) << "no link at " << devsim_.LinkPath();
        // No CV_Init: the library holds no network interface, so nothing of this test can
        // leave by the machine's own adapters. The port record comes with the arrival.
        CV_ExitEvent.ResetEvent();
        replyThread_ = std::thread([] { Process_CV_Replies(); });
        InstallStatusPages();
    }

    void TearDown() override
    {
        if (replyThread_.joinable()) {
            CV_ExitEvent.Set();
            replyThread_.join();
            CV_ExitEvent.ResetEvent();
        }
        {
            std::lock_guard<corva::RecursiveTimedMutex> lock(CV_InterfaceListMutex);
            for (auto& record : CV_InterfaceList)
                if (record->IsPort())
                    Close_Serial(*record);
        }
        CV_Cleanup();
        if (!devsim_.Stop())
            ADD_FAILURE() << "devsim did not end on quit";
    }

    std::string Sim(const std::string& line)
    {
        const std::string r = devsim_.client.Command(line);
        EXPECT_TRUE(devsim::Client::IsOk(r)) << line << ": " << r;
        return r;
    }

    DevsimOnPty devsim_;
    std::string slave_;
    std::thread replyThread_;
};

TEST_F(StatusOverUsb, DeviceWithoutAddressShowsTheReaderFirstAndNoNetworkTab)
{
    // A reader that is locked to IRIG, so its page has something to say.
    Sim(statusfields::SetCommand(kMac, "tcr1.present", 1));
    Sim(statusfields::SetCommand(kMac, "tcr1.type", 64));
    Sim(statusfields::SetCommand(kMac, "main.reference", 6));

    CV_HandleDeviceChange("add", slave_);
    ASSERT_EQ(CV_Discover(nullptr, CV_TRANSPORT_PORT, nullptr), CV_SEND_OK);
    std::shared_ptr<CNetAppliance> found;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(found = e2e::FindByMac(kMac)) || !found->IsReady()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the device on the port was not found";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto device = std::dynamic_pointer_cast<CTzk1000NetAppliance>(found);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->IpAddress, 0u);

    uitest::ModalScript script;
    bool ran = false;
    script.Then([&](QDialog& d) -> int {
        ran = true;
        auto* dialog = dynamic_cast<CTzkStatusDlg*>(&d);
        if (!dialog) {
            ADD_FAILURE() << d.metaObject()->className();
            return uitest::ModalScript::Accept(d);
        }
        QElapsedTimer timer;
        timer.start();
        const auto reference = [&] { return uikit::FindControl<QLabel>(&d, CTzkStatusDlg::IDC_REFERENCE)->text(); };
        while (reference().isEmpty() && timer.elapsed() < 3000) QTest::qWait(20);
        EXPECT_EQ(reference(), "Time Code Reader");
        EXPECT_GE(dialog->Tabs()->GetItemCount(), 1);
        EXPECT_EQ(dialog->Tabs()->TabBar()->tabText(0), "TCR");
        for (int i = 0; i < dialog->Tabs()->GetItemCount(); ++i)
            EXPECT_NE(dialog->Tabs()->TabBar()->tabText(i), "Network") << i;
        EXPECT_EQ(dialog->Page(StatusPageKind::Network), nullptr);
        auto* type = uikit::FindControl<QLabel>(dialog->Page(StatusPageKind::Tcr), tzkstatus::pageid::TcrType);
        EXPECT_TRUE(type && type->text() == "Timecode: IRIG");
        return uitest::ModalScript::Accept(d);
    });
    RunStatusWindow(nullptr, device);
    EXPECT_TRUE(ran);
}

}  // namespace
