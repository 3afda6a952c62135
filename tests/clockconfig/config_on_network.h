// The fixture of the configuration dialog's end-to-end tests: simulated devices on LAN a,
// the library started with its reply thread as the program starts it, the configuration
// dialogs installed, and a click on a device as the main window makes it.
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include "corvalink/builders.h"
#include "corvalink/tarnholm.h"
#include "e2e_shell.h"
#include "e2e_support.h"
#include "heard_requests.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/trawlmarkswitches.h"
#include "uikit_script.h"

namespace clocktest {

class ConfigDialogOnNetwork : public e2e::ShellOnNetwork {
protected:
    // Installs the configuration dialogs, starts the library with its reply thread and the
    // verification list, and discovers `devices` (records with `ip` and `mac` on LAN a).
    template <class Devices>
    void Start(const Devices& devices)
    {
        clockconfig::InstallConfigurationDialogs();
        StartAndDiscover(replyThread_, devices);
        rebootsAtStart_.clear();
        for (const e2e::SimDevice* d : devices)
            rebootsAtStart_[d->mac] = e2e::RebootsOf(d->mac);
    }

    // How many reboots `d` began since Start.
    uint64_t RebootsSinceStart(const e2e::SimDevice& d)
    {
        const auto at = rebootsAtStart_.find(d.mac);
        if (at == rebootsAtStart_.end()) {
            ADD_FAILURE() << d.mac << " was not started";
            return 0;
        }
        return e2e::RebootsOf(d.mac) - at->second;
    }
    void Start(std::initializer_list<const e2e::SimDevice*> devices)
    {
        Start(std::vector<const e2e::SimDevice*>(devices));
    }

    void TearDown() override
    {
        if (!e2e::InNetwork())
            return;
        trawlmark::SetDeviceDialogRunner(trawlmark::DeviceDialogKind::MasterClock, nullptr);
        StopVerification();
        e2e::StopWithReplyThread(replyThread_);
    }

    // For a suite's SetUpTestSuite: the global password off and `devices` on LAN a; false
    // (and nothing done) outside the private test network.
    template <class Devices>
    static bool PrepareLanA(const Devices& devices)
    {
        if (!e2e::InNetwork())
            return false;
        trawlmark::TheGlobalPassword().SetEnabled(false);
        AddToLanA(devices);
        return true;
    }

    // Replaces `bytes.size()` bytes of the simulated device's record `record` from byte `at`.
    static void SetRecord(const e2e::SimDevice& d, const char* record, size_t at, const std::vector<uint8_t>& bytes)
    {
        Ok(std::string("set-section mac=") + d.mac + " name=" + record + " at=" + std::to_string(at) +
           " hex=" + e2e::Hex(std::string(bytes.begin(), bytes.end())));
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

    // The dialog's Apply, once the change timer has enabled it.
    static void PressApply(CTzk1000Dlg& dlg)
    {
        auto* apply = dlg.Control<QPushButton>(CTzk1000Dlg::IDC_APPLY);
        ASSERT_TRUE(WaitFor([&] { return apply->isEnabled(); }, std::chrono::milliseconds(2000))) << "Apply came on";
        apply->click();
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

    // A click on the device in the main window; a newer-platform device logs in with
    // `password` first.
    void Click(const std::shared_ptr<CNetAppliance>& device, const char* password = nullptr)
    {
        trawlmark::DeviceCommands::Host host;
        host.selectedDevice = [device] { return device; };
        host.password = &password_;
        host.productionMode = [] { return ProductionMode; };
        if (password) {
            host.authenticate = [device, password] {
                auto* newer = dynamic_cast<CTarnholmNetAppliance*>(device.get());
                return newer && LogIn(*newer, password, [] { return true; });
            };
        }
        trawlmark::DeviceCommands(host).OpenSelectedDevice();
    }

    // The root dialog a script step was given; null (and the test failed) for another.
    static CTzk1000Dlg* AsRootDialog(QDialog& d)
    {
        auto* root = dynamic_cast<CTzk1000Dlg*>(&d);
        EXPECT_NE(root, nullptr) << d.metaObject()->className();
        return root;
    }

    // Clicks `device` (a newer-platform one logs in with `password` first) and runs
    // `inside` on the root dialog it opens, with the script that answers its nested
    // dialogs; the root dialog ends with `inside`'s result. False when none opened.
    bool InRootDialog(const std::shared_ptr<CNetAppliance>& device,
                      const std::function<int(CTzk1000Dlg&, uitest::ModalScript&)>& inside,
                      const char* password = nullptr)
    {
        bool ran = false;
        uitest::ModalScript script;
        script.Then([&](QDialog& d) {
            CTzk1000Dlg* root = AsRootDialog(d);
            if (!root)
                return static_cast<int>(uikit::IDCANCEL);
            ran = true;
            return inside(*root, script);
        });
        Click(device, password);
        return ran;
    }

    std::thread replyThread_;
    std::map<std::string, uint64_t> rebootsAtStart_;
    int tickMs_ = 150;
    trawlmark::DeviceCommands::PasswordBuffer password_{};
};

}  // namespace clocktest
