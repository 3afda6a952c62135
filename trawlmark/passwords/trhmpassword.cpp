/*
 * Shows a password prompt and mirrors its edit into a string on each change, so that the caller
 * can read the result through Password() for as long as the dialog object lives, and wipes that
 * copy on destruction.
 */
#include "trawlmark/passwords/trhmpassword.h"

#include "trawlmark/passwords/passwords.h"
#include "uikit/form.h"

#include <QByteArray>
#include <QCheckBox>
#include <QLineEdit>

#include <openssl/crypto.h>

CTrhmPassword::CTrhmPassword(QWidget* parent) : uikit::Dialog(parent)
{
    setWindowTitle(QStringLiteral("Password Required"));
    uikit::Form form(this);
    // No length limit here: the log-in refuses a wrong length with its own message.
    m_edit = form.Password(IDC_PASSWORD);
    auto* show = form.Check(IDC_SHOW_PASSWORD, QStringLiteral("Show Password"));
    form.OkCancel();
    connect(m_edit, &QLineEdit::textChanged, this, &CTrhmPassword::OnChangePassword);
    connect(show, &QCheckBox::toggled, this, &CTrhmPassword::OnShowPassword);
}

CTrhmPassword::~CTrhmPassword()
{
    trawlmark::WipeText(m_password);
}

void CTrhmPassword::OnChangePassword(const QString& text)
{
    // Wiped before the assign, because a longer text can make the string reallocate and leave the
    // old characters behind in freed memory.
    trawlmark::WipeText(m_password);
    QByteArray bytes = text.toLatin1();
    m_password.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
}

void CTrhmPassword::OnShowPassword(bool show)
{
    m_edit->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
}
