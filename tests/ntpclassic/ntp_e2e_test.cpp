// The NTP client settings on simulated first-platform master clocks in the private test
// network, as a user sets them: a click on the clock, "Input Control", "NTP Client" and
// its authentication dialog, OK, then Apply in the configuration dialog. What reaches the device
// (the read of its records just before the write, then section 0, the key table and the
// client switches), and that both verifications
// end without a word. A clock that keeps short keys (firmware 4.3.0) gets request 50; its
// keys come back from the device as they were written and open unchanged.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "config_on_network.h"
#include "corvalink/bytefields.h"
#include "corvalink/devicelist.h"
#include "corvalink/tzk1000.h"
#include "devsim_client.h"
#include "e2e_support.h"
#include "gui_app.h"
#include "heard_requests.h"
#include "trawlmark/clockconfig/inputcontroldlg.h"
#include "trawlmark/ntpclassic/ntpauthdlg.h"
#include "trawlmark/ntpclassic/ntpclientdlg.h"
#include "trawlmark/ntpclassic/ntpsettings.h"
#include "trawlmark/clockconfig/tzk1000dlg.h"
#include "trawlmark/passwords/passwords.h"
#include "type_into.h"
#include "uikit_script.h"

namespace {

using e2e::SimDevice;
using namespace clockconfig;
using std::chrono::milliseconds;
using uitest::ModalScript;
using uitest::TypeInto;

const SimDevice kLongKeys{"192.0.2.80", "02:51:c0:00:02:50", "family=2048 device=1 fw=4.3.1 name=ntp-long burst=full"};
const SimDevice kShortKeys{"192.0.2.81", "02:51:c0:00:02:51", "family=2048 device=1 fw=4.3.0 name=ntp-short burst=full"};
const SimDevice* const kDevices[] = {&kLongKeys, &kShortKeys};

std::string HexOf(const std::vector<uint8_t>& bytes)
{
    return e2e::Hex(std::string(bytes.begin(), bytes.end()));
}

class NtpSettingsOnNetwork : public clocktest::ConfigDialogOnNetwork {
protected:
    static void SetUpTestSuite()
    {
        if (!PrepareLanA(kDevices))
            return;
        for (const SimDevice* d : kDevices) {
            // A client area an operator would have left: enabled in query mode, no names,
            // the usual timing, alarm-flagged responses ignored; no authentication.
            std::vector<uint8_t> client(kNtpClientSize, 0);
            client[ClientAt(kClientEnabled)] = 1;
            client[ClientAt(kClientQueryMode)] = 1;
            corva::setLe16(client, ClientAt(kClientPort), 123);
            corva::setLe16(client, ClientAt(kClientQueryInterval), 64);
            client[ClientAt(kClientAcceptAlarm)] = 1;
            SetRecord(*d, "CFG_0", kNtpClientFirst, client);
            SetRecord(*d, "AUTH_CLIENT", 12, std::vector<uint8_t>(20, 0));
            SetRecord(*d, "AUTH_KEYS", 12, std::vector<uint8_t>(540, 0));
        }
        // The short-key clock holds key 2, trusted, in its 18-byte entries.
        std::vector<uint8_t> shortKeys(270, 0);
        for (size_t k = 0; k < kAuthKeyCount; ++k)
            shortKeys[k * kShortKeyEntrySize] = static_cast<uint8_t>(k + 1);
        shortKeys[kShortKeyEntrySize + 1] = 1;
        corva::setText(shortKeys, kShortKeyEntrySize + 2, kShortKeyTextSize, "older-key");
        SetRecord(kShortKeys, "AUTH_KEYS", 12, shortKeys);
    }


    // In the configuration dialog of `d`: "Input Control", its "NTP Client" with `authenticate`
    // driving the authentication dialog, OK in both, then "Apply". What the device heard from
    // the Apply, and the verifications it queued.
    struct Applied {
        std::vector<e2e::Heard> heard;
        size_t queued = 0;
    };
    Applied SetClientAndApply(const SimDevice& d, const QString& primaryName, const ModalScript::Step& authenticate)
    {
        Applied out;
        const bool opened = InRootDialog(e2e::FindByMac(d.mac), [&](CTzk1000Dlg& root, ModalScript& script) {
            script.Then([&](QDialog& input) {
                EXPECT_NE(dynamic_cast<CTzk1000InputControlDlg*>(&input), nullptr) << input.metaObject()->className();
                auto* ntp = uikit::FindControl<QPushButton>(&input, CTzk1000InputControlDlg::IDC_NTP_CLIENT);
                EXPECT_TRUE(ntp && !ntp->isHidden() && ntp->isEnabled()) << "\"NTP Client\" is offered";
                script.Then([&](QDialog& client) {
                    EXPECT_NE(dynamic_cast<CTzk1000NtpClientDlg*>(&client), nullptr) << client.metaObject()->className();
                    if (!primaryName.isEmpty())
                        TypeInto(client, CTzk1000NtpClientDlg::IDC_PRIMARY_NAME, primaryName);
                    script.Then(authenticate);
                    uikit::FindControl<QPushButton>(&client, CTzk1000NtpClientDlg::IDC_AUTHENTICATION)->click();
                    return ModalScript::Accept(client);
                });
                if (ntp)
                    ntp->click();
                return ModalScript::Accept(input);
            });
            root.Control<QPushButton>(CTzk1000Dlg::IDC_INPUT_CONTROL)->click();
            // What the input control asked while opening is not part of the write.
            Ok(std::string("received mac=") + d.mac + " clear");
            PressApply(root);
            out.heard = e2e::ReceivedBy(d.mac);
            out.queued = list_->Count();
            return static_cast<int>(uikit::IDOK);
        });
        EXPECT_TRUE(opened);
        return out;
    }
};

std::shared_ptr<CTzk1000NetAppliance> Live(const SimDevice& d)
{
    return std::dynamic_pointer_cast<CTzk1000NetAppliance>(e2e::FindByMac(d.mac));
}

TEST_F(NtpSettingsOnNetwork, PrimaryServerWithMd5GoesOutAsSectionKeysAndSwitchesAndVerifiesSilently)
{
    if (!e2e::InNetwork())
        GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
    Start({&kLongKeys});
    auto live = Live(kLongKeys);
    ASSERT_TRUE(live);

    uitest::MessageBoxRecorder boxes;  // none, before or after Apply
    const Applied applied = SetClientAndApply(kLongKeys, QStringLiteral("ntp1.example.net"), [](QDialog& auth) {
        uikit::FindControl<QCheckBox>(&auth, CTzk1000NtpAuthClient::IDC_PRIMARY_MD5)->click();
        TypeInto(auth, CTzk1000NtpAuthClient::IDC_PRIMARY_KEY, QStringLiteral("3"));
        uikit::FindControl<QCheckBox>(&auth, NtpAuthDlgBase::TrustedId(2))->click();
        TypeInto(auth, NtpAuthDlgBase::KeyId(2), QStringLiteral("a-32-character-key-for-md5-three"));
        return ModalScript::Accept(auth);
    });

    const std::vector<e2e::Heard> heard = e2e::AfterTheRead(applied.heard);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].Command(), 13);
    EXPECT_EQ(heard[0].Payload().substr(24, 2), "00") << "section 0";
    EXPECT_EQ(heard[1].Command(), 55);
    EXPECT_EQ(heard[1].Payload().size(), 2 * 584u);
    EXPECT_EQ(heard[2].Command(), 52);
    EXPECT_EQ(applied.queued, 2u) << "CFG_0 (0x4) and the authentication records (0x380)";

    RunVerification(15);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(corva::text(live->Cfg0, kClientPrimaryName, kClientNameField), "ntp1.example.net");
    EXPECT_EQ(live->AuthClient[12], 1);
    EXPECT_EQ(live->AuthClient[14], 3);
    const size_t key3 = kAuthKeyEntriesAt + 2 * kLongKeyEntrySize;
    EXPECT_EQ(corva::text(live->AuthKeys, key3 + 2, kLongKeyTextSize), "a-32-character-key-for-md5-three");
}

TEST_F(NtpSettingsOnNetwork, ShortKeyClockGetsRequest50AndItsKeysComeBackAndReopenUnchanged)
{
    if (!e2e::InNetwork())
        GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
    Start({&kShortKeys});
    auto live = Live(kShortKeys);
    ASSERT_TRUE(live);
    ASSERT_FALSE(live->UsesLongAuthKeys());

    uitest::MessageBoxRecorder boxes;  // none
    const Applied applied = SetClientAndApply(kShortKeys, QString(), [](QDialog& auth) {
        EXPECT_TRUE(uikit::FindControl<QCheckBox>(&auth, NtpAuthDlgBase::TrustedId(1))->isChecked());
        EXPECT_EQ(uikit::FindControl<QLineEdit>(&auth, NtpAuthDlgBase::KeyId(1))->text(), QStringLiteral("older-key"));
        uikit::FindControl<QCheckBox>(&auth, NtpAuthDlgBase::TrustedId(4))->click();
        TypeInto(auth, NtpAuthDlgBase::KeyId(4), QStringLiteral("fifteen-chars-k"));
        uikit::FindControl<QCheckBox>(&auth, CTzk1000NtpAuthClient::IDC_SECONDARY_MD5)->click();
        TypeInto(auth, CTzk1000NtpAuthClient::IDC_SECONDARY_KEY, QStringLiteral("5"));
        return ModalScript::Accept(auth);
    });

    std::vector<e2e::Heard> keys;
    for (const e2e::Heard& h : e2e::AfterTheRead(applied.heard)) {
        EXPECT_NE(h.Command(), 55);
        if (h.Command() == 50)
            keys.push_back(h);
    }
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].Payload().size(), 2 * 314u);
    // Entry 5 of the short form, as the device takes it: number, trusted, 16 key bytes.
    const std::string entry5 = keys[0].Payload().substr(2 * (12 + 4 * kShortKeyEntrySize), 2 * kShortKeyEntrySize);
    EXPECT_EQ(entry5, "0501" + e2e::Hex("fifteen-chars-k") + "00");
    const std::string sentKeys = keys[0].Payload().substr(2 * 12, 2 * 270);

    RunVerification(15);
    EXPECT_EQ(list_->Count(), 0u);
    EXPECT_TRUE(boxes.Boxes().empty());
    const std::vector<uint8_t> readBack(live->AuthKeys.begin() + 12, live->AuthKeys.begin() + 12 + 270);
    EXPECT_EQ(HexOf(readBack), sentKeys) << "read back as written";

    // A fresh copy of the device opens in both dialogs with the keys as they were set.
    CTzk1000NetAppliance again(live->FamilyId);
    ASSERT_TRUE(again.CopyConfiguration(*live));
    const auto stored = again.AuthKeys;
    CTzk1000NtpAuthClient client(nullptr, again, again.AuthClient, KeyTableForEditing(again));
    client.EnsureInit();
    CTzkNtpAuthServer server(nullptr, again, {}, KeyTableForEditing(again));
    server.EnsureInit();
    for (NtpAuthDlgBase* d : {static_cast<NtpAuthDlgBase*>(&client), static_cast<NtpAuthDlgBase*>(&server)}) {
        EXPECT_EQ(d->Control<QLineEdit>(NtpAuthDlgBase::KeyId(4))->text(), QStringLiteral("fifteen-chars-k"));
        EXPECT_TRUE(d->Control<QCheckBox>(NtpAuthDlgBase::TrustedId(4))->isChecked());
        EXPECT_EQ(d->Control<QLineEdit>(NtpAuthDlgBase::KeyId(1))->text(), QStringLiteral("older-key"));
    }
    EXPECT_EQ(client.Control<QLineEdit>(CTzk1000NtpAuthClient::IDC_SECONDARY_KEY)->text(), QStringLiteral("5"));
    // OK without edits stores the same bytes.
    client.accept();
    ASSERT_EQ(client.result(), QDialog::Accepted);
    StoreKeyTable(client.Keys(), again);
    EXPECT_EQ(again.AuthKeys, stored);
}

}  // namespace
