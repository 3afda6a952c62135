// The Apply side of the configuration dialog's end-to-end tests: what a simulated device
// heard (request code, payload - for an encrypted request its plaintext - and framing),
// Apply pressed once the change timer allows it, the verification run on the fake clock,
// and a reset waited out.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>

#include "config_on_network.h"
#include "heard_requests.h"
#include "uikit_script.h"

namespace clocktest {

// One request a simulated device heard, as the checks read it.
struct Received {
    int command = 0;
    std::string payload;  // hex; for an encrypted request its plaintext
    bool encrypted = false;
    bool guard = false;   // the guard word opened it
};

inline std::vector<Received> RequestsOf(const std::vector<e2e::Heard>& heard)
{
    std::vector<Received> out;
    for (const e2e::Heard& h : heard) {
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

inline std::vector<Received> RequestsOf(const e2e::SimDevice& d)
{
    return RequestsOf(e2e::ReceivedBy(d.mac));
}

inline std::vector<Received> Writes(const e2e::SimDevice& d, int command)
{
    std::vector<Received> all = RequestsOf(d), out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out), [&](const Received& r) { return r.command == command; });
    return out;
}

template <class T>
std::shared_ptr<T> Live(const e2e::SimDevice& d)
{
    return std::dynamic_pointer_cast<T>(e2e::FindByMac(d.mac));
}

class ApplyOnNetwork : public ConfigDialogOnNetwork {
protected:
    // Runs the verification until the list is empty or `seconds` fake seconds have passed.
    void Verify(int seconds) { RunVerification(seconds); }

    // Clicks `device` as a user does, lets `edit` change something in the root dialog and
    // presses Apply: the dialog's result after that (0 while it stays open).
    int EditAndApplyAsUser(const std::shared_ptr<CNetAppliance>& device,
                           const std::function<void(CTzk1000Dlg&, uitest::ModalScript&)>& edit)
    {
        int result = -1;
        InRootDialog(device, [&](CTzk1000Dlg& dlg, uitest::ModalScript& script) {
            edit(dlg, script);
            PressApply(dlg);
            result = dlg.result();
            return result == 0 ? static_cast<int>(uikit::IDCANCEL) : result;
        });
        return result;
    }

    // Root dialog -> "Communications Control" -> the launcher `id`, where `edit` works.
    static void InCommunicationsControl(uitest::ModalScript& script, CTzk1000Dlg& dlg, int id,
                                        std::function<int(QDialog&)> edit)
    {
        script.Then([&script, id, edit](QDialog& misc) {
            script.Then(edit);
            uikit::FindControl<QPushButton>(&misc, id)->click();
            return uitest::ModalScript::Accept(misc);
        });
        dlg.Control<QPushButton>(CTzk1000Dlg::IDC_COMMUNICATIONS_CONTROL)->click();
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
    qint64 AwaitRebootAndVerify(const e2e::SimDevice& d, CNetAppliance& live)
    {
        EXPECT_TRUE(WaitFor([&] { return RebootsSinceStart(d) > 0; }, std::chrono::milliseconds(30000)))
            << "the device never rebooted";
        QElapsedTimer silent;
        silent.start();
        live.ArmReplyEvent(CV_REPLY_ANNOUNCEMENT);
        tickMs_ = 400;
        const auto realStart = std::chrono::steady_clock::now();
        for (int i = 0; i < 105 && (list_->Count() > 0 || !live.ReplyEvents[CV_REPLY_ANNOUNCEMENT].IsSet()); ++i)
            TickVerification(realStart, i);
        EXPECT_TRUE(live.ReplyEvents[CV_REPLY_ANNOUNCEMENT].IsSet()) << "announced after its reboot";
        return silent.elapsed();
    }
};

}  // namespace clocktest
