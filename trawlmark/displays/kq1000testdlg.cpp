/*
 * Builds a small dialog with one button per row of a table and sends that row's test command to
 * the device. A click looks up its row, obtains the device password, sends the command and reports
 * the outcome, stopping at the first step that fails.
 */
#include "trawlmark/displays/kq1000testdlg.h"

#include <array>

#include <QPushButton>

#include "corvalink/builders.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

namespace {

struct TestButton {
    int id;
    const char* text;
    uint16_t command;
    const char* confirmation;
};

// Each row supplies both the button and what its click does, so a new test needs a row with an id
// of its own and no further handler.
constexpr TestButton kTests[] = {
    {KQ1000_Test_Dlg::IDC_RESET_KEYBOARD, "Reset Keyboard", 120, "Command sent to reset keyboard."},
    {KQ1000_Test_Dlg::IDC_TEST_CHANNEL_A, "Test Channel A Display", 121,
     "Command sent to display 123456 on channel A."},
    {KQ1000_Test_Dlg::IDC_TEST_CHANNEL_B, "Test Channel B Display", 122,
     "Command sent to display 123456 on channel B."},
};

}  // namespace

// The shared pointer keeps the device object alive for as long as the dialog exists.
KQ1000_Test_Dlg::KQ1000_Test_Dlg(QWidget* parent, std::shared_ptr<CNetAppliance> device)
    : uikit::Dialog(parent), m_device(std::move(device))
{
    setWindowTitle(QStringLiteral("KQ1000 Tests"));
    uikit::Form form(this);
    for (const TestButton& test : kTests)
        connect(form.Button(test.id, QString::fromLatin1(test.text)), &QPushButton::clicked, this,
                [this, id = test.id] { OnTest(id); });
    form.OkCancel();
    // OkCancel has to run first, because it creates the button hidden here.
    Control(uikit::IDC_CANCEL)->hide();
}

void KQ1000_Test_Dlg::OnTest(int id)
{
    const TestButton* test = nullptr;
    for (const TestButton& t : kTests)
        test = t.id == id ? &t : test;
    if (!test)
        return;
    trawlmark::PasswordField password;
    if (!trawlmark::GetDevicePassword(this, m_device.get(), password.data(), CV_PASSWORD_FIELD_SIZE)) {
        uikit::MessageBox(this, QStringLiteral("Cannot get password."), QStringLiteral("Message Not Sent"),
                          uikit::MB_OK | uikit::MB_TOPMOST);
        return;
    }
    const int rc = CV_SendTestCommand(m_device.get(), test->command, password.data());
    // A command that never left is told as such, never confirmed.
    if (rc != CV_SEND_OK) {
        ReportUnsentRequest(this, "KQ1000_Test_Dlg", "The test command", rc);
        return;
    }
    // Confirms the sending only; nothing here reads back whether the device carried out the test.
    uikit::MessageBox(this, QString::fromLatin1(test->confirmation), QStringLiteral("Message Sent"),
                      uikit::MB_OK | uikit::MB_TOPMOST);
}
