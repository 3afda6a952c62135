/*
 * Sets the first password of a device that has none. OnOK() moves both entries out of the fields,
 * checks length and then equality, and passes the password on with an empty old one. After a
 * refusal the dialog stays open with both fields blank, and the strings taken from them are wiped
 * on every path.
 */
#include "trawlmark/shell/passwdnew.h"

#include "corvalink/netappliance.h"
#include "trawlmark/shell/capslock.h"
#include "trawlmark/shell/passwords.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

#include <QByteArray>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>


namespace {

// Reads an edit's text as the bytes that travel, then empties the edit.
std::string TakeEditText(QLineEdit* edit)
{
    // The text must be fetched before clear(). Latin-1 yields one byte per character, so the
    // returned size is also the number of characters typed.
    const QByteArray bytes = edit->text().toLatin1();
    edit->clear();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

CPasswdNew::CPasswdNew(QWidget* parent, std::shared_ptr<CNetAppliance> device)
    : uikit::Dialog(parent), m_device(std::move(device))
{
    setWindowTitle(QStringLiteral("Set Password"));
    uikit::Form form(this);
    // One character more than a password may have, so that an overlong entry is
    // refused with a message rather than cut.
    const int editLength = static_cast<int>(trawlmark::kDevicePasswordMaxLength) + 1;
    m_new = form.Field(QStringLiteral("New password:")).Password(IDC_NEW_PASSWORD, editLength);
    m_confirm = form.Field(QStringLiteral("New password (confirm):")).Password(IDC_CONFIRM_PASSWORD, editLength);
    auto* show = form.Check(IDC_SHOW_PASSWORD, QStringLiteral("Show Password"));
    trawlmark::AddCapsLockIndicator(this, form);
    form.Label(QString::fromLatin1(trawlmark::kForgetWarning));
    form.OkCancel(QStringLiteral("&Change Password"), QStringLiteral("&Cancel"));
    connect(show, &QCheckBox::toggled, this, &CPasswdNew::OnShowPassword);
}

void CPasswdNew::OnShowPassword(bool show)
{
    // Changes just how the characters are displayed; the text that OnOK() reads is the same in
    // either mode.
    const auto mode = show ? QLineEdit::Normal : QLineEdit::Password;
    m_new->setEchoMode(mode);
    m_confirm->setEchoMode(mode);
}

bool CPasswdNew::OnOK()
{
    // Both fields are emptied before any check, so a refused entry has to be typed again in full.
    std::string password = TakeEditText(m_new);
    std::string confirm = TakeEditText(m_confirm);
    bool ok = false;
    // The length goes first and covers both entries, as they are not yet known to be equal: 12
    // characters against 11 are reported as too long, not as a mismatch.
    if (password.size() > trawlmark::kDevicePasswordMaxLength || confirm.size() > trawlmark::kDevicePasswordMaxLength) {
        uikit::MessageBox(this,
                          QString::asprintf(trawlmark::kPasswordTooLongFormat,
                                            static_cast<unsigned>(trawlmark::kDevicePasswordMaxLength)),
                          QString::fromLatin1(trawlmark::kInvalidEntryTitle), uikit::MB_ICONERROR);
    } else if (password != confirm) {
        uikit::MessageBox(this, QString::fromLatin1(trawlmark::kPasswordMismatch),
                          QString::fromLatin1(trawlmark::kInvalidEntryTitle),
                          uikit::MB_OK | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
    } else {
        // A device without a password takes an empty old password.
        trawlmark::ChangeDevicePassword(m_device, std::string(), password);
        ok = true;
    }
    // Reached from all three branches; an early return above would leave the passwords in memory.
    trawlmark::WipeText(password);
    trawlmark::WipeText(confirm);
    return ok;
}
