// A fixture for end-to-end tests of the master-clock dialog's Apply on simulated devices
// in the private test network: the library runs with its reply thread, the verification
// list on a fake clock, and the requests a device heard come back as code, payload (for
// an encrypted request its plaintext) and framing.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include "corvalink/builders.h"
#include "corvalink/senders.h"
#include "corvalink/tarnholm.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "heard_requests.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/shell/devicecommands.h"
#include "uikit_script.h"

namespace e2e {

// One request a simulated device heard, as the checks read it.
struct Received {
    int command = 0;
    std::string payload;  // hex; for an encrypted request its plaintext
    bool encrypted = false;
    bool guard = false;   // the guard word opened it
};

inline std::vector<Received> RequestsOf(const SimDevice& d)
{
    std::vector<Received> out;
    for (const Heard& h : ReceivedBy(d.mac)) {
        Received r;
        r.command = h.Command();
        const std::string iv = h.Get("iv");
        r.encrypted = !iv.empty() && iv.find_first_not_of('0') != std::string::npos;
        r.payload = r.encrypted ? h.Get("plain") : h.Payload();
        r.guard = h.Get("guard") == "1";
        out.push_back(r);
    }
    return out;
}

inline std::vector<Received> Writes(const SimDevice& d, int command)
{
    std::vector<Received> all = RequestsOf(d), out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out), [&](const Received& r) { return r.command == command; });
    return out;
}

template <class T>
std::shared_ptr<T> Live(const SimDevice& d)
{
    return std::dynamic_pointer_cast<T>(FindByMac(d.mac));
}

class ApplyOnNetwork : public ShellOnNetwork {
protected:
    void Start(std::initializer_list<const SimDevice*> devices)
    {
        clockconfig::InstallConfigurationDialogs();
        std::vector<const SimDevice*> list(devices);
        StartAndDiscover(replyThread_, list);
    }

    void TearDown() override
    {
        if (!InNetwork())
            return;
        trawlmark::SetDeviceDialogRunner(trawlmark::DeviceDialogKind::MasterClock, nullptr);
        StopVerification();
        StopWithReplyThread(replyThread_);
    }

    // The replies come in on the reply thread; a tick only lets them arrive.
    void AwaitReplies() override { std::this_thread::sleep_for(std::chrono::milliseconds(tickMs_)); }

    // Waits (keeping the window's timers going) until `done` holds or `limit` is up.
    static bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < limit.count())
            QTest::qWait(20);
        return done();
    }

    // Logs in to a newer-platform device and waits until its configuration came back
    // readable (the record `arrived` says so).
    static bool LogIn(CTarnholmNetAppliance& device, const char* password, const std::function<bool()>& arrived)
    {
        CV_SetDeviceKey(&device, password);
        device.ArmReplyEvent(CTarnholmNetAppliance::kKeyAuthenticated);
        CV_Authenticate(&device);
        return WaitFor([&] { return device.IsAuthenticated() && arrived(); }, std::chrono::milliseconds(3000));
    }

    // The dialog's Apply, once the change timer has enabled it.
    static void PressApply(CTzk1000Dlg& dlg)
    {
        auto* apply = dlg.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
        ASSERT_TRUE(WaitFor([&] { return apply->isEnabled(); }, std::chrono::milliseconds(2000))) << "Apply came on";
        apply->click();
    }

    // Runs the verification until the list is empty or `seconds` fake seconds have passed.
    void Verify(int seconds) { RunVerification(seconds); }

    // Opens the configuration dialog of `live` as the main window does for the selected
    // device; `inDialog` drives it and answers its result.
    static void OpenAsUser(const std::shared_ptr<CNetAppliance>& live, std::function<int(CTzk1000Dlg&)> inDialog,
                           uitest::ModalScript& script)
    {
        script.Then([inDialog](QDialog& d) {
            auto* dlg = dynamic_cast<CTzk1000Dlg*>(&d);
            EXPECT_NE(dlg, nullptr);
            return dlg ? inDialog(*dlg) : static_cast<int>(uikit::IDCANCEL);
        });
        trawlmark::DeviceCommands::PasswordBuffer password{};
        trawlmark::DeviceCommands::Host host;
        host.selectedDevice = [&] { return live; };
        host.password = &password;
        host.productionMode = [] { return false; };
        trawlmark::DeviceCommands(host).OpenSelectedDevice();
    }

    // Opens the dialog of `live` as a user does, lets `edit` change something through it and
    // presses Apply: the dialog's result after that (0 while it stays open).
    static int EditAndApplyAsUser(const std::shared_ptr<CNetAppliance>& live, uitest::ModalScript& script,
                                  const std::function<void(CTzk1000Dlg&)>& edit)
    {
        int result = -1;
        OpenAsUser(
            live,
            [&](CTzk1000Dlg& dlg) {
                edit(dlg);
                PressApply(dlg);
                result = dlg.result();
                return result == 0 ? static_cast<int>(uikit::IDCANCEL) : result;
            },
            script);
        return result;
    }

    // The one box of a reset-causing Apply was shown and the dialog closed with IDOK.
    static void ExpectClosedForReset(const uitest::MessageBoxRecorder& boxes, int result)
    {
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Reset Required"));
        EXPECT_EQ(result, uikit::IDOK) << "the dialog closed";
    }

    // Waits out a reset: the device's reboot is seen, then the verification list ticks one
    // fake second per 400 ms (20 s of silence are 50 fake seconds, well inside 15 + 90)
    // until it is empty and the device announced itself again. The milliseconds it was
    // silent for.
    qint64 AwaitRebootAndVerify(const SimDevice& d, CNetAppliance& live)
    {
        EXPECT_TRUE(WaitFor([&] { return Ok(std::string("fault mac=") + d.mac).find("rebooting=1") != std::string::npos; },
                            std::chrono::milliseconds(1000)));
        QElapsedTimer silent;
        silent.start();
        live.ArmReplyEvent(CV_REPLY_ANNOUNCEMENT);
        tickMs_ = 400;
        for (int i = 0; i < 105 && (list_->Count() > 0 || !live.ReplyEvents[CV_REPLY_ANNOUNCEMENT].IsSet()); ++i) {
            AwaitReplies();
            list_->OnTimer();
            ++now_;
        }
        EXPECT_TRUE(live.ReplyEvents[CV_REPLY_ANNOUNCEMENT].IsSet()) << "announced after its reboot";
        return silent.elapsed();
    }

    std::thread replyThread_;
    int tickMs_ = 150;
};

}  // namespace e2e
