/*
 * Asks for a password, starting from the one passed in, and leaves the accepted text in the public
 * Password member. The constructor builds the controls, OnInitDialog fills them from the members,
 * and OnOK writes the member back. Text passes between the edit and Password as Latin-1, one byte
 * for each character.
 */
#include "flashwright/getpassworddlg.h"

#include "uikit/form.h"
#include "uikit/messagebox.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <openssl/crypto.h>

CGetPasswordDlg::CGetPasswordDlg(QWidget* parent, const std::string& password)
    : uikit::Dialog(parent), Password(password)
{
    setWindowTitle(QStringLiteral("Dialog"));
    uikit::Form form(this);
    form.Label(QStringLiteral("Password:"));
    m_password = form.Password(IDC_PASSWORD);
    m_show = form.Check(IDC_SHOW_PASSWORD, QStringLiteral(" Show password"));
    m_hint = form.Label(QStringLiteral("This password will be used by default for programming and provisioning operations."),
                        IDC_HINT);
    m_hint->setWordWrap(true);
    form.OkCancel();
    connect(m_show, &QCheckBox::clicked, this, &CGetPasswordDlg::OnBnClickedShowPassword);
}

CGetPasswordDlg::~CGetPasswordDlg()
{
    if (!Password.empty())
        OPENSSL_cleanse(Password.data(), Password.size());
}

void CGetPasswordDlg::OnInitDialog()
{
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setText(QString::fromLatin1(Password.data(), static_cast<int>(Password.size())));
    // ShowHint is read only here, so it must be set before the dialog initialises.
    m_hint->setVisible(ShowHint);
}

void CGetPasswordDlg::OnBnClickedShowPassword()
{
    m_password->setEchoMode(m_show->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
    m_password->repaint();
}

bool CGetPasswordDlg::OnOK()
{
    const QString typed = m_password->text();
    if (!uikit::IsLatin1(typed)) {
        uikit::MessageBox(this, QString::fromLatin1(kNotLatin1Text), QString(), uikit::MB_OK | uikit::MB_ICONWARNING);
        m_password->setFocus();
        return false;
    }
    // The old bytes are wiped before the assignment, which may move the string to a new buffer and
    // free this one with its contents.
    if (!Password.empty())
        OPENSSL_cleanse(Password.data(), Password.size());
    Password = m_password->text().toLatin1().toStdString();
    return true;
}
