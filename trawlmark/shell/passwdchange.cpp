/*
 * Lets the operator replace a device's password. OK stays disabled until something is typed;
 * OnOK() then compares the two new entries, checks the lengths and hands old and new password over
 * for the device. A refused entry keeps the dialog open with the fields at fault emptied. The
 * strings taken from the fields are wiped whatever the outcome.
 */
#include "trawlmark/shell/passwdchange.h"

#include "corvalink/netappliance.h"
#include "trawlmark/shell/capslock.h"
#include "trawlmark/shell/passwords.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

#include <QByteArray>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>


namespace {

// Latin-1 gives one byte per character, so the size of the result can be compared directly with
// the password limit. The field keeps its text, which lets OnOK() clear only what was wrong.
std::string EditText(const QLineEdit* edit)
{
    const QByteArray bytes = edit->text().toLatin1();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

CPasswdChange::CPasswdChange(QWidget* parent, std::shared_ptr<CNetAppliance> device)
    : uikit::Dialog(parent), m_device(std::move(device))
{
    setWindowTitle(QStringLiteral("Set Password"));
    uikit::Form form(this);
    // One character above the limit, so that an overlong entry reaches the length check in OnOK()
    // instead of being cut silently: with a limit of 11 the fields take 12.
    const int editLength = static_cast<int>(trawlmark::kDevicePasswordMaxLength) + 1;
    m_old = form.Field(QStringLiteral("Old password:")).Password(IDC_OLD_PASSWORD, editLength);
    m_new = form.Field(QStringLiteral("New password:")).Password(IDC_NEW_PASSWORD, editLength);
    m_confirm = form.Field(QStringLiteral("New password (confirm):")).Password(IDC_CONFIRM_PASSWORD, editLength);
    auto* show = form.Check(IDC_SHOW_PASSWORD, QStringLiteral("Show Password"));
    trawlmark::AddCapsLockIndicator(this, form);
    form.Label(QString::fromLatin1(trawlmark::kForgetWarning));
    form.OkCancel(QStringLiteral("&Change Password"), QStringLiteral("&Cancel"));
    m_ok = uikit::FindControl<QPushButton>(this, uikit::IDC_OK);
    connect(show, &QCheckBox::toggled, this, &CPasswdChange::OnShowPassword);
    // textEdited fires for the user's typing but not for clear(), so emptying the fields after a
    // refusal leaves the button as it was.
    for (QLineEdit* edit : {m_old, m_new, m_confirm})
        connect(edit, &QLineEdit::textEdited, this, [this] {
            if (m_ok)
                m_ok->setEnabled(true);
        });
}

void CPasswdChange::OnInitDialog()
{
    // Nothing to change until something was typed.
    if (m_ok)
        m_ok->setEnabled(false);
}

void CPasswdChange::OnShowPassword(bool show)
{
    const auto mode = show ? QLineEdit::Normal : QLineEdit::Password;
    for (QLineEdit* edit : {m_old, m_new, m_confirm})
        edit->setEchoMode(mode);
}

bool CPasswdChange::OnOK()
{
    std::string oldPassword = EditText(m_old);
    std::string password = EditText(m_new);
    std::string confirm = EditText(m_confirm);
    bool ok = false;
    // Tested before the lengths, so the length branch can rely on both new entries being equal and
    // needs to measure just one of them.
    if (password != confirm) {
        uikit::MessageBox(this, QString::fromLatin1(trawlmark::kPasswordMismatch),
                          QString::fromLatin1(trawlmark::kInvalidEntryTitle),
                          uikit::MB_OK | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
        m_new->clear();
        m_confirm->clear();
    } else if (oldPassword.size() > trawlmark::kDevicePasswordMaxLength ||
               password.size() > trawlmark::kDevicePasswordMaxLength) {
        // Cut to 11 characters, the old password could only be refused by the device and
        // the new one would not be the one the operator knows.
        uikit::MessageBox(this,
                          QString::asprintf(trawlmark::kPasswordTooLongFormat,
                                            static_cast<unsigned>(trawlmark::kDevicePasswordMaxLength)),
                          QString::fromLatin1(trawlmark::kInvalidEntryTitle), uikit::MB_ICONERROR);
        // An old password that fits stays in its field and need not be typed again.
        if (oldPassword.size() > trawlmark::kDevicePasswordMaxLength)
            m_old->clear();
        if (password.size() > trawlmark::kDevicePasswordMaxLength) {
            m_new->clear();
            m_confirm->clear();
        }
    } else {
        trawlmark::ChangeDevicePassword(m_device, oldPassword, password);
        ok = true;
    }
    // Each branch falls through to here instead of returning early, so that no path skips the
    // wiping.
    trawlmark::WipeText(oldPassword);
    trawlmark::WipeText(password);
    trawlmark::WipeText(confirm);
    return ok;
}
