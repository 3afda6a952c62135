// The first platform's "Set Password" for a device that has a password (old password, new
// password, confirmation), opened by the device menu's command on a simulated device and
// driven by input events only: untouched, OK stays disabled and Cancel or Escape sends
// nothing; typed passwords, Tab, OK: one password change (request 4) that the device takes
// (an empty new password leaves the device without one); a new password the devices cannot
// hold, or a confirmation that differs, is refused with its message, the dialog stays open
// and nothing is sent.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialog_table.h"
#include "gui_app.h"
#include "trawlmark/passwords/firstplatformpassworddlg.h"
#include "trawlmark/passwords/passwdchange.h"
#include "trawlmark_bench.h"
#include "uikit_script.h"

namespace {

using namespace dialogtable;
using Change = CPasswdChange;

const char* const kOldPassword = "yard";

struct PasswordEdit : Edit {
    // The message OK gives instead of sending (the table then cancels the dialog).
    std::string refusal;
    // The password the device takes afterwards (a write of configuration proves it).
    std::string takes = kOldPassword;
};

struct PasswordEntry {
    std::string name;
    uint32_t family = 0;
    std::vector<PasswordEdit> edits;
    std::vector<Close> closes = {Close::Ok, Close::Cancel, Close::Escape};
};

// Types each (control, text) in turn, each followed by Tab.
std::function<void(uitest::UserDriver&)> TypedInTurn(std::vector<std::pair<int, const char*>> fields)
{
    return [fields](uitest::UserDriver& user) {
        for (const auto& [id, text] : fields) {
            user.TypeInto(id, QString::fromLatin1(text));
            user.Tab();
        }
    };
}

std::vector<PasswordEntry> PasswordEntries()
{
    using D = FirstPlatformPasswordDlg;
    const std::vector<PasswordEdit> edits = {
        {{"LineEdit_OldNewConfirm",
          TypedInTurn({{Change::IDC_OLD_PASSWORD, kOldPassword},
                       {D::IDC_NEW_PASSWORD, "tower"},
                       {D::IDC_CONFIRM_PASSWORD, "tower"}}),
          {},
          {4},
          {}},
         "",
         "tower"},
        // Only the old password: the device is left without one.
        {{"LineEdit_OldOnly", TypedInTurn({{Change::IDC_OLD_PASSWORD, kOldPassword}}), {}, {4}, {ByteIn("PASSWORD", 0, 0)}},
         "",
         ""},
        {{"LineEdit_NewTooLong",
          TypedInTurn({{Change::IDC_OLD_PASSWORD, kOldPassword},
                       {D::IDC_NEW_PASSWORD, "tower-street"},
                       {D::IDC_CONFIRM_PASSWORD, "tower-street"}}),
          {},
          {},
          {}},
         "Password length may not exceed 11 characters.  Please enter a new password"},
        // The old password's edit takes 12 characters, one more than a device holds: the
        // twelfth is refused, never cut off and sent.
        {{"LineEdit_OldTooLong",
          TypedInTurn({{Change::IDC_OLD_PASSWORD, "yard-and-hall"},
                       {D::IDC_NEW_PASSWORD, "tower"},
                       {D::IDC_CONFIRM_PASSWORD, "tower"}}),
          {},
          {},
          {}},
         "Password length may not exceed 11 characters.  Please enter a new password"},
        {{"LineEdit_ConfirmDiffers",
          TypedInTurn({{Change::IDC_OLD_PASSWORD, kOldPassword},
                       {D::IDC_NEW_PASSWORD, "tower"},
                       {D::IDC_CONFIRM_PASSWORD, "towel"}}),
          {},
          {},
          {}},
         "New password and confirmation do not match.  Please re-enter passwords."},
    };
    return {{"SetPassword_NtpClock1", 1, edits}, {"SetPassword_MasterClock2048", 2048, edits}};
}

const std::vector<PasswordEntry>& Entries()
{
    static const std::vector<PasswordEntry> entries = PasswordEntries();
    return entries;
}

class OldPasswordTable : public ::testing::TestWithParam<TableRun<PasswordEntry>> {
protected:
    ActiveValidations validations_;
    trawlmark::DeviceCommands::PasswordBuffer password_{};
};

TEST_P(OldPasswordTable, OpenedFromTheMenu)
{
    const TableRun<PasswordEntry>& run = GetParam();
    const PasswordEntry& entry = *run.entry;
    if (run.untouched && std::find(entry.closes.begin(), entry.closes.end(), run.close) == entry.closes.end())
        GTEST_SKIP() << "the dialog has no such close";
    const PasswordEdit* edit = run.untouched ? nullptr : &entry.edits[run.edit];
    const bool refused = edit && !edit->refusal.empty();
    SimBench bench(SimIdentity(entry.family), 0, 0, [](devsim::DeviceModel& model) {
        model.SetPassword(kOldPassword);
        model.id.deviceFlags |= 1u;  // the device announces that it asks for a password
    });
    std::shared_ptr<CNetAppliance> live = bench.Live();
    ASSERT_TRUE(live) << "the discovery made no device object";
    ASSERT_TRUE(live->RequiresPassword());
    const Records heldBefore = bench.Held();
    trawlmark::DeviceCommands commands = CommandsOn(bench, password_);
    {
        uitest::MessageBoxRecorder boxes;
        if (refused)
            boxes.Expect(uikit::IDOK);
        uitest::ModalScript script;
        script.Then(uitest::Driven([&](uitest::UserDriver& user) {
            QAbstractButton* ok = user.DialogButton(uikit::IDC_OK, QDialogButtonBox::AcceptRole);
            ASSERT_NE(ok, nullptr);
            if (run.untouched) {
                // Nothing to change until something is typed: OK is offered only then.
                EXPECT_FALSE(ok->isEnabled()) << "OK offers nothing to change";
                CloseWith(user, run.close == Close::Ok ? Close::Escape : run.close);
                return;
            }
            edit->input(user);
            user.Ok();
            if (!refused)
                return;
            ASSERT_TRUE(user.IsOpen()) << "a refused password keeps the dialog open";
            user.Cancel();
        }));
        commands.OnCommand(trawlmark::ID_SET_PASSWORD);
        EXPECT_EQ(script.DialogsRun(), 1);
        if (refused) {
            ASSERT_EQ(boxes.Boxes().size(), 1u) << "one refusal, from OK";
            EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), edit->refusal);
        }
    }
    uitest::Settle(50);
    EXPECT_EQ(bench.WritesHeard(), edit && !refused ? edit->writes : std::vector<int>{}) << "what the device heard";
    ExpectWritten(heldBefore, bench.Held(), edit && !refused ? edit->held : std::vector<Written>{},
                  "what the device holds");
    // A device action (request 8) carries the password in its first 12 bytes.
    const std::string takes = edit && !refused ? edit->takes : std::string(kOldPassword);
    Bytes action(16, 0);
    std::copy(takes.begin(), takes.end(), action.begin());
    EXPECT_TRUE(bench.Model().PasswordMatches(8, action)) << "the device takes \"" << takes << "\"";
}

INSTANTIATE_TEST_SUITE_P(Dialogs, OldPasswordTable, ::testing::ValuesIn(RunsOf(Entries())), RunName<PasswordEntry>);

}  // namespace
