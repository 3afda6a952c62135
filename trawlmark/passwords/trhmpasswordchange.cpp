/*
 * Changes a device's password in one pass through OnOK: the typed old password must derive the key
 * already held, the new one must pass its length and confirmation checks, and only then is the
 * change sent. The send runs under the held key, so the key of the live device, and of the second
 * copy if there is one, is replaced after a successful send and not before. Each refusal shows a
 * message and makes OnOK return false. Passwords live in short-lived strings that are wiped once
 * used.
 */
#include "trawlmark/passwords/trhmpasswordchange.h"

#include <array>
#include <cstring>

#include <QByteArray>
#include <QCheckBox>
#include <QLineEdit>

#include <openssl/crypto.h>

#include "corvalink/bytefields.h"
#include "corvalink/commands.h"
#include "corvalink/debuglog.h"
#include "corvalink/device_constants.h"
#include "corvalink/netappliance.h"
#include "corvalink/payloadcrypto.h"
#include "corvalink/senders.h"
#include "trawlmark/passwords/passwords.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

namespace trawlmark {

namespace {

// Returns a plain copy that the caller has to wipe, as OnOK does; the intermediate byte array is
// wiped here because its destructor would only free it.
std::string EditText(const QLineEdit* edit)
{
    QByteArray bytes = edit->text().toLatin1();
    std::string text(bytes.constData(), static_cast<size_t>(bytes.size()));
    OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    return text;
}

}  // namespace

// Derives a key from the device's MAC address and the password, then compares it with the stored
// one. A mutex that is not obtained in time, a missing key and a failed derivation all give false,
// so the caller cannot tell them from a wrong password.
bool ProvesDeviceKey(const CNetAppliance& device, const std::string& password)
{
    corva::TimedLock lock(device.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
    if (!lock || !device.KeyStore.IsSet())
        return false;
    DeviceKey key{};
    const bool derived = DeriveDeviceKey(device.MacAddress, password, key) == PAYLOAD_CRYPTO_OK;
    // CRYPTO_memcmp takes the same time wherever the first difference lies; the && skips it when
    // the derivation failed and the key holds nothing to compare.
    const bool same = derived && CRYPTO_memcmp(key.data(), device.KeyStore.Bytes().data(), key.size()) == 0;
    OPENSSL_cleanse(key.data(), key.size());
    return same;
}

int SendChangePassword(const CNetAppliance& device, const std::string& newPassword)
{
    // Keeps the memcpy below inside the array: 4 + 32 bytes fill 36 of the 37, so even the longest
    // password is followed by a zero byte. A password of 5 characters takes bytes 4 to 8 and
    // leaves 9 to 36 zero.
    if (newPassword.size() > kNewPasswordMaxLength)
        return CV_SEND_BAD_ARGUMENT;
    std::array<uint8_t, kChangePasswordLength> payload{};
    corva::setLe32(payload, 0, corva::CmdGuardWord());
    std::memcpy(payload.data() + 4, newPassword.data(), newPassword.size());
    CNetInterface* intf = nullptr;
    CV_Transport transport = 0;
    {
        corva::TimedLock lock(device.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        if (!lock)
            return CV_SEND_NO_DEVICE_MUTEX;
        // Only the route is copied under the mutex, which is released before the send.
        intf = device.Interface;
        transport = device.Transport;
    }
    const int rc = CV_SendSecureCommand(intf, transport, &device, CMD_CHANGE_PASSWORD, payload.data(), payload.size());
    OPENSSL_cleanse(payload.data(), payload.size());
    return rc;
}

}  // namespace trawlmark

CTrhmPasswordChange::CTrhmPasswordChange(QWidget* parent, std::shared_ptr<CNetAppliance> device,
                                         CNetAppliance* second, const char* oldPassword)
    : uikit::Dialog(parent), m_device(std::move(device)), m_second(second),
      m_oldPassword(oldPassword ? oldPassword : ""), m_haveOldPassword(oldPassword != nullptr)
{
    setWindowTitle(QStringLiteral("Change Password"));
    uikit::Form form(this);
    m_old = form.Field(QStringLiteral("Old password:")).Password(IDC_OLD_PASSWORD);
    m_new = form.Field(QStringLiteral("New password:")).Password(IDC_NEW_PASSWORD);
    m_confirm = form.Field(QStringLiteral("New password (confirm):")).Password(IDC_CONFIRM_PASSWORD);
    auto* show = form.Check(IDC_SHOW_PASSWORDS, QStringLiteral("Show Passwords"));
    form.Label(QString::fromLatin1(trawlmark::kForgetWarning));
    form.OkCancel(QStringLiteral("&Change Password"), QStringLiteral("&Cancel"));
    connect(show, &QCheckBox::toggled, this, &CTrhmPasswordChange::OnShowPasswords);
}

CTrhmPasswordChange::~CTrhmPasswordChange()
{
    trawlmark::WipeText(m_oldPassword);
}

void CTrhmPasswordChange::OnInitDialog()
{
    // A flag, not an empty string, records whether an old password was given, since the
    // constructor turns null into an empty string.
    if (m_haveOldPassword)
        m_old->setText(QString::fromLatin1(m_oldPassword.data(), static_cast<int>(m_oldPassword.size())));
}

void CTrhmPasswordChange::OnShowPasswords(bool show)
{
    const auto mode = show ? QLineEdit::Normal : QLineEdit::Password;
    for (QLineEdit* edit : {m_old, m_new, m_confirm})
        edit->setEchoMode(mode);
}

void CTrhmPasswordChange::Refuse(const char* text)
{
    uikit::MessageBox(this, QString::fromLatin1(text), QString::fromLatin1(trawlmark::kPasswordSetFailTitle),
                      uikit::MB_OK);
}

bool CTrhmPasswordChange::OnOK()
{
    using namespace trawlmark;
    // Returns before any password is copied out of the edits, so there is nothing to wipe on this
    // path.
    if (!m_device)
        return false;
    std::string oldPassword = EditText(m_old);
    std::string password = EditText(m_new);
    std::string confirm = EditText(m_confirm);
    bool ok = false;
    if (!ProvesDeviceKey(*m_device, oldPassword)) {
        Refuse(kOldPasswordRefused);
    } else if (password.size() < kNewPasswordMinLength) {
        Refuse(kNewPasswordTooShort);
    } else if (password.size() > kNewPasswordMaxLength) {
        Refuse(kNewPasswordTooLong);
    } else if (password != confirm) {
        // Equal lengths and equal first 32 characters, with the new one at most 32 long.
        Refuse(kNewPasswordsDiffer);
    } else if (const int rc = SendChangePassword(*m_device, password); rc != CV_SEND_OK) {
        // Nothing reached the device: the old key stays the one that opens it.
        Debug_Printf("%s - the password change was not sent (%d)", "CTrhmPasswordChange", rc);
        Refuse(kChangeNotSent);
    } else {
        CV_SetDeviceKey(m_device.get(), password.c_str());
        if (m_second)
            CV_SetDeviceKey(m_second, password.c_str());
        ok = true;
    }
    // All branches above fall through to here, refusals included; an early return among them would
    // leave the three copies in memory.
    WipeText(oldPassword);
    WipeText(password);
    WipeText(confirm);
    return ok;
}
