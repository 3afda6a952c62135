/*
 * Asks for a password and holds the accepted text until the caller reads it. The constructor
 * builds the controls, OnInitDialog fits the prompt and the remember box to the device, and OnOK
 * either refuses an overlong entry or stores the result. Before a successful OK the stored
 * password is empty and the remember flag false.
 */
#include "trawlmark/passwords/getpassword.h"

#include "corvalink/netappliance.h"
#include "trawlmark/passwords/capslock.h"
#include "trawlmark/passwords/firstplatformpassworddlg.h"
#include "trawlmark/passwords/passwords.h"
#include "uikit/form.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <openssl/crypto.h>

// The device is held as a plain pointer and not owned, so it must live at least until OnInitDialog
// has read its name.
CGetPassword::CGetPassword(QWidget* parent, CNetAppliance* device, std::size_t capacity)
    : uikit::Dialog(parent), m_device(device), m_capacity(capacity), m_offerRemember(device != nullptr)
{
    setWindowTitle(QStringLiteral("Password Required"));
    uikit::Form form(this);
    m_prompt = form.Label(QString(), IDC_PROMPT);
    m_prompt->setWordWrap(true);
    // One character more than a password may have, so that an overlong entry is seen
    // and refused rather than cut.
    m_edit = form.Password(IDC_PASSWORD, static_cast<int>(m_capacity) + 1);
    m_rememberBox = form.Check(IDC_REMEMBER, QStringLiteral("Remember this password for the session"));
    auto* show = form.Check(IDC_SHOW_PASSWORD, QStringLiteral("Show Password"));
    m_capsLock = trawlmark::AddCapsLockIndicator(this, form);
    form.OkCancel();
    connect(show, &QCheckBox::toggled, this, &CGetPassword::OnShowPassword);
}

CGetPassword::~CGetPassword()
{
    // A plain memset just before the memory is released could be optimised away; OPENSSL_cleanse
    // is made not to be.
    if (!m_password.empty())
        OPENSSL_cleanse(m_password.data(), m_password.size());
}

void CGetPassword::OnInitDialog()
{
    m_rememberBox->setVisible(m_offerRemember);
    std::string name;
    if (m_device) {
        // The enclosing block limits the lock to copying the name, so it is gone before the
        // widgets are updated.
        corva::TimedLock lock(m_device->Mutex, 1000, nullptr, nullptr);
        name = m_device->DeviceName;
    }
    if (!name.empty())
        m_prompt->setText(QStringLiteral("%1 requires a password to authenticate this operation.")
                              .arg(QString::fromLatin1(name.c_str())));
    else
        m_prompt->setText(QStringLiteral("A password is required to authenticate this operation."));
    // Looks once now, so that the warning is right as the dialog opens and not only after the
    // timer's first tick.
    trawlmark::UpdateCapsLockIndicator(m_capsLock);
}

void CGetPassword::OnShowPassword(bool show)
{
    m_edit->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
}

bool CGetPassword::OnOK()
{
    const QByteArray typed = m_edit->text().toLatin1();
    // With the default capacity of 11 the edit accepts 12 characters: 11 pass, 12 are refused. An
    // empty entry passes too.
    if (static_cast<std::size_t>(typed.size()) > m_capacity) {
        trawlmark::ShowPasswordTooLong(this, m_capacity);
        m_edit->clear();
        return false;
    }
    m_password.assign(typed.constData(), static_cast<std::size_t>(typed.size()));
    // Without a device the box is hidden but still exists, so the offer is tested here as well as
    // the tick.
    m_remember = m_offerRemember && m_rememberBox->isChecked();
    return true;
}
