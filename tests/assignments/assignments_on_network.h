// What the assignment dialogs' end-to-end tests share: the fixture that opens a device's
// Device or Clock Assignments from its root dialog on the private test network and runs
// the verification to its end after it, and the helpers that read the lists and what the
// simulated devices hold.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include "config_on_network.h"
#include "e2e_support.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "uikit_script.h"
#include "user_input.h"

namespace assigntest {

inline std::vector<uint8_t> Bytes(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::vector<std::string> Texts(QListWidget* list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i)
        out.push_back(list->item(i)->text().toStdString());
    return out;
}

// Clicks the item of `list` with that text, as a person selects it.
inline void ClickItem(uitest::UserDriver& user, QListWidget* list, const std::string& text)
{
    const auto found = list->findItems(QString::fromStdString(text), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text;
    user.ClickRow(list, list->row(found.front()));
}

// The device number of a simulated device: its MAC address's last four bytes.
inline uint32_t NumberOfMac(const std::string& mac)
{
    unsigned b[6] = {};
    std::sscanf(mac.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    return (b[2] << 24) | (b[3] << 16) | (b[4] << 8) | b[5];
}

class AssignmentsOnNetworkBase : public clocktest::ConfigDialogOnNetwork {
protected:
    // The record `record` as the simulated device `mac` holds it now.
    static std::vector<uint8_t> HeldBy(const std::string& mac, const std::string& record)
    {
        const std::string reply = Ok("section mac=" + mac + " name=" + record);
        return Bytes(reply.size() > 3 ? reply.substr(3) : std::string());
    }

    // A verification pass before a window that holds the test opens (the list is empty
    // then): the first pass after the window counts the time it held as time no pass ran.
    void PassBeforeTheWindow() { list_->OnTimer(); }

    // The verification after such a window. With far devices the fake clock first comes up
    // to the real one (never past it): the writes of the window were each answered while it
    // held, so their checks start at once instead of waiting their delay out again, and
    // their time-outs run from that first pass on (never early).
    void VerifyAfterTheWindow(int seconds)
    {
        if (e2e::FarDevices()) {
            const auto real = std::chrono::steady_clock::now() - base_;
            now_ = std::max<int64_t>(now_, std::chrono::duration_cast<std::chrono::seconds>(real).count());
        }
        RunVerification(seconds);
    }

    // Opens the root dialog of the simulated device `mac`, then its assignments, and runs
    // `inside` on the dialog; the root dialog closes after the verification ran to its end.
    // `openingPassword`: the answer to the device's password prompt of the opening, where
    // the device has a password.
    template <class Dialog>
    void InAssignmentsOf(const std::string& mac, const std::function<int(Dialog&, uitest::ModalScript&)>& inside,
                         const char* openingPassword = nullptr)
    {
        auto device = e2e::FindByMac(mac);
        ASSERT_TRUE(device);
        bool opened = false;
        PassBeforeTheWindow();
        EXPECT_TRUE(InRootDialog(device, [&](CTzk1000Dlg& root, uitest::ModalScript& script) {
            if (openingPassword)
                script.Then(GivePassword(openingPassword));
            script.Then([&](QDialog& dialog) {
                auto* assign = dynamic_cast<Dialog*>(&dialog);
                EXPECT_NE(assign, nullptr) << dialog.metaObject()->className();
                if (!assign)
                    return uitest::ModalScript::Reject(dialog);
                opened = true;
                uitest::UserDriver shown(*assign);  // shown and active, as RunModal shows it
                return inside(*assign, script);
            });
            auto* launcher = root.Control<QPushButton>(CTzk1000Dlg::IDC_ASSIGNMENTS);
            EXPECT_FALSE(launcher->isHidden()) << "the panel shows the launcher";
            launcher->click();
            VerifyAfterTheWindow(40);
            return uitest::ModalScript::Reject(root);
        }));
        EXPECT_TRUE(opened);
    }
};

}  // namespace assigntest
