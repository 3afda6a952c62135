/*
 * Lays out the fields that a derived password dialog reads, and gives the password dialogs helpers
 * for converting an entry and reporting a bad one. Nothing here compares or sends passwords; that
 * is left to the derived dialog, as CPasswdChange does in OnOK. The edit pointers set by the
 * constructor are shared with it, and the old password's may be null.
 */
#include "trawlmark/passwords/firstplatformpassworddlg.h"

#include "corvalink/netappliance.h"
#include "trawlmark/passwords/capslock.h"
#include "trawlmark/passwords/passwords.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

#include <QByteArray>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace trawlmark {

std::string PasswordEditText(const QLineEdit* edit)
{
    // A Latin-1 character takes one byte, so callers can hold the size of the result against a
    // limit given in characters.
    const QByteArray bytes = edit->text().toLatin1();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void ShowPasswordTooLong(QWidget* parent, std::size_t maxLength)
{
    uikit::MessageBox(parent, QString::asprintf(kPasswordTooLongFormat, static_cast<unsigned>(maxLength)),
                      QString::fromLatin1(kInvalidEntryTitle), uikit::MB_ICONERROR);
}

void ShowPasswordMismatch(QWidget* parent)
{
    uikit::MessageBox(parent, QString::fromLatin1(kPasswordMismatch), QString::fromLatin1(kInvalidEntryTitle),
                      uikit::MB_OK | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
}

}  // namespace trawlmark

FirstPlatformPasswordDlg::FirstPlatformPasswordDlg(QWidget* parent, std::shared_ptr<CNetAppliance> device,
                                                   int oldPasswordId)
    : uikit::Dialog(parent), m_device(std::move(device))
{
    setWindowTitle(QStringLiteral("Set Password"));
    uikit::Form form(this);
    // One character more than a password may have, so that an overlong entry is
    // refused with a message rather than cut.
    const int editLength = static_cast<int>(trawlmark::kDevicePasswordMaxLength) + 1;
    // A negative id leaves m_old null, so code serving both kinds of dialog must test it. A
    // derived class that passes a real id may use it untested, as CPasswdChange does.
    if (oldPasswordId >= 0)
        m_old = form.Field(QStringLiteral("Old password:")).Password(oldPasswordId, editLength);
    m_new = form.Field(QStringLiteral("New password:")).Password(IDC_NEW_PASSWORD, editLength);
    m_confirm = form.Field(QStringLiteral("New password (confirm):")).Password(IDC_CONFIRM_PASSWORD, editLength);
    auto* show = form.Check(IDC_SHOW_PASSWORD, QStringLiteral("Show Password"));
    // The returned label is not kept here, so its first update is left to the timer, about 500 ms
    // after this call.
    trawlmark::AddCapsLockIndicator(this, form);
    form.Label(QString::fromLatin1(trawlmark::kForgetWarning));
    form.OkCancel(QStringLiteral("&Change Password"), QStringLiteral("&Cancel"));
    connect(show, &QCheckBox::toggled, this, &FirstPlatformPasswordDlg::OnShowPassword);
}

void FirstPlatformPasswordDlg::OnShowPassword(bool show)
{
    const auto mode = show ? QLineEdit::Normal : QLineEdit::Password;
    // One mode is applied to the whole set, so the new password and its confirmation are masked or
    // readable together.
    for (QLineEdit* edit : {m_old, m_new, m_confirm})
        if (edit)
            edit->setEchoMode(mode);
}
