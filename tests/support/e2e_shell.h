// Set-up shared by the configuration program's end-to-end tests in the private test
// network: the library started as the program starts it, and a fixture whose
// verification list runs on a fake clock while the requests and replies travel for real.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <QLineEdit>

#include "corvalink/builders.h"
#include "corvalink/dispatcher.h"
#include "corvalink/interfaces.h"
#include "corvalink/senders.h"
#include "corvalink/workers.h"
#include "e2e_support.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/passwords/getpassword.h"
#include "trawlmark/verification/verification.h"
#include "trawlmark/verification/verificationbox.h"
#include "uikit/programstart.h"
#include "uikit/form.h"
#include "uikit/uiwait.h"
#include "uikit_script.h"

namespace e2e {

// While alive, a device's notices open the program's own boxes, as in the program (and
// none was heard a moment ago).
struct ProgramNotices {
    ProgramNotices()
    {
        CV_SetNoticeCallback(uikit::ProgramStart::NoticeCallback());
        CV_ResetNoticeLimit();
    }
    ~ProgramNotices() { CV_SetNoticeCallback({}); }
    ProgramNotices(const ProgramNotices&) = delete;
    ProgramNotices& operator=(const ProgramNotices&) = delete;
};

// Opens the library on the fixed ports, without serial ports, for a test that runs the
// receive pass itself; CV_Init's result.
inline int InitLibrary()
{
    CV_EphemeralPorts = false;
    CV_UseSerialPort = false;
    return CV_Init(true, true);
}

// Opens the library as the program does: every interface polled and the replies handled
// on `replyThread` as on the program's reply thread. CV_Init's result; the thread runs
// only when that is 0.
inline int StartWithReplyThread(std::thread& replyThread)
{
    CV_ExitEvent.ResetEvent();
    const int rc = InitLibrary();
    if (rc != 0)
        return rc;
    uikit::ProgramStart::EnableInterfacesForPolling();
    replyThread = std::thread([] { Process_CV_Replies(); });
    return 0;
}

// Ends what StartWithReplyThread started (also after it was never called).
inline void StopWithReplyThread(std::thread& replyThread)
{
    CV_ExitEvent.Set();
    if (replyThread.joinable())
        replyThread.join();
    CV_Cleanup();
    CV_ExitEvent.ResetEvent();
}

// A test on the simulated devices of LAN a with the active verification list on a fake
// steady clock that moves one second per tick.
class ShellOnNetwork : public ::testing::Test {
protected:
    // For a test that opened the library with InitLibrary and started the verification.
    void TearDown() override
    {
        if (!InNetwork())
            return;
        StopVerification();
        CV_Cleanup();
    }

    static std::string Ok(const std::string& line) { return SimAOk(line); }

    // Puts `devices` (records with `ip`, `mac` and the rest of devsim's add line in `add`)
    // on the simulator of LAN a; nothing outside the private test network.
    template <class Devices>
    static void AddToLanA(const Devices& devices)
    {
        if (!InNetwork())
            return;
        for (const auto* d : devices)
            Ok(std::string("add ip=") + d->ip + " mac=" + d->mac + " " + d->add);
    }

    // Starts the library with its reply thread (`replyThread`) and the verification list,
    // discovers on every adapter until each of `devices` (records with `ip` and `mac` on
    // LAN a) is ready, waits until the late copies of the answers have arrived (the
    // discovery went out on several paths and is answered more than once, by far devices
    // seconds late: a copy arriving later would pass for the answer to a test's request)
    // and clears what the simulator kept of the requests, so a test sees only its own.
    template <class Devices>
    void StartAndDiscover(std::thread& replyThread, const Devices& devices)
    {
        ASSERT_EQ(StartWithReplyThread(replyThread), 0);
        StartVerification();
        const std::string statsBefore = SimAOk("stats");
        const uint64_t libraryBefore = LibraryDatagramsIn();
        ASSERT_EQ(CV_Discover(nullptr, CV_TRANSPORT_BROADCAST | CV_TRANSPORT_MULTICAST, nullptr), CV_SEND_OK);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!AllReady(devices) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(AllReady(devices)) << "discovery did not find every simulated device:" << NotReady(devices);
        // Past the bound no answer of a far device is still on its way, counted or not.
        if (!SimAAnswersAllIn(statsBefore, libraryBefore))
            std::fprintf(stderr, "e2e: the discovery's answers were not all counted in; going on after the wait\n");
        for (const auto* d : devices)
            Ok(std::string("received mac=") + d->mac + " clear");
    }

    // A configuration dialog's test: `install` puts the program's runner of the dialog in
    // place, then StartAndDiscover.
    template <class Devices>
    void StartDialogTest(std::thread& replyThread, const std::function<void()>& install, const Devices& devices)
    {
        install();
        StartAndDiscover(replyThread, devices);
    }

    // The main window's device commands on `device`, with `password` as the window's buffer.
    static trawlmark::DeviceCommands::Host HostOn(std::shared_ptr<CNetAppliance> device,
                                                  trawlmark::DeviceCommands::PasswordBuffer& password)
    {
        trawlmark::DeviceCommands::Host host;
        host.selectedDevice = [device] { return device; };
        host.password = &password;
        host.productionMode = [] { return false; };
        return host;
    }

    // A modal step that answers the password prompt with `password`.
    static uitest::ModalScript::Step GivePassword(const char* password)
    {
        return [password](QDialog& d) {
            EXPECT_NE(dynamic_cast<CGetPassword*>(&d), nullptr) << d.metaObject()->className();
            uikit::FindControl<QLineEdit>(&d, CGetPassword::IDC_PASSWORD)->setText(QString::fromLatin1(password));
            return uitest::ModalScript::Accept(d);
        };
    }

    // Waits, keeping the window's timers going, until `done` holds or `limit` is up.
    static bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        return uikit::UiWaitFor(limit, done, std::chrono::milliseconds(20));
    }

    // Its end: the runner of `kind` removed, the verification and the library stopped.
    void EndDialogTest(std::thread& replyThread, trawlmark::DeviceDialogKind kind)
    {
        if (!InNetwork())
            return;
        trawlmark::SetDeviceDialogRunner(kind, nullptr);
        StopVerification();
        StopWithReplyThread(replyThread);
    }

    // The device the discovery found for a simulated device (a record with a `mac`).
    template <class SimRecord>
    static std::shared_ptr<CNetAppliance> Find(const SimRecord& d)
    {
        return FindByMac(d.mac);
    }

    void StartVerification()
    {
        list_ = std::make_unique<trawlmark::ValidationList>(trawlmark::VerificationMessageBox(nullptr),
                                                            [this] { return base_ + std::chrono::seconds(now_); });
        trawlmark::SetActiveValidationList(list_.get());
    }

    void StopVerification()
    {
        trawlmark::SetActiveValidationList(nullptr);
        list_.reset();
    }

    // Ticks the verification list once per fake second while the network runs for real,
    // until it is empty or `seconds` have passed. With far devices (answers seconds late)
    // the fake clock never runs ahead of the real one: a time-out then means what it says.
    void RunVerification(int seconds)
    {
        const auto realStart = std::chrono::steady_clock::now();
        for (int i = 0; i < seconds && list_->Count() > 0; ++i)
            TickVerification(realStart, i);
    }

    // Tick `i` of a run of the verification that began at `realStart` (real time): the
    // replies of the tick let in, one pass, the fake clock one second on.
    void TickVerification(std::chrono::steady_clock::time_point realStart, int i)
    {
        do
            AwaitReplies();
        while (FarDevices() && std::chrono::steady_clock::now() < realStart + std::chrono::seconds(i));
        list_->OnTimer();
        ++now_;
    }

    // Lets the replies of one tick come in; here the test runs the receive pass itself.
    virtual void AwaitReplies()
    {
        PumpAndSettle([] { return false; }, std::chrono::milliseconds(0), std::chrono::milliseconds(120));
    }

    std::chrono::steady_clock::time_point base_ = std::chrono::steady_clock::now();
    int64_t now_ = 0;
    std::unique_ptr<trawlmark::ValidationList> list_;
};

}  // namespace e2e
