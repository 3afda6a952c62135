#include "flashwright/databasesettingsdlg.h"

#include "corvalink/debuglog.h"
#include "flashwright/regconfigtzkupdate.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <openssl/crypto.h>

namespace {

// Longest texts the fields take: a host name, an account and a database as the server
// allows them. The port and the password take more than they may hold, so that a digit or
// character too many is refused at OK with a message, not cut off unseen into another value
// (a masked password shows no cut at all).
constexpr int kServerMax = 255;
constexpr int kAccountMax = 80;
constexpr int kDatabaseMax = 64;
constexpr int kPortTyped = 10;
constexpr int kPasswordTyped = 1024;

QString FromLatin1(const std::string& s)
{
    return QString::fromLatin1(s.data(), static_cast<int>(s.size()));
}

void Wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
}

}  // namespace

CDatabaseSettingsDlg::CDatabaseSettingsDlg(QWidget* parent, CRegConfigTZKUpdate& settings)
    : uikit::Dialog(parent), m_settings(settings)
{
    setWindowTitle(QString::fromLatin1(kTitle));
    uikit::Form form(this);
    auto group = form.Group(QStringLiteral("[ Production Database ]"));
    m_server = group.Field(QStringLiteral("Server (host name or IPv4 address):")).Edit(IDC_SERVER, kServerMax);
    m_port = group.Field(QStringLiteral("Port:")).Edit(IDC_PORT, kPortTyped);
    m_port->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kPortTyped)), m_port));
    m_account = group.Field(QStringLiteral("Account:")).Edit(IDC_ACCOUNT, kAccountMax);
    m_database = group.Field(QStringLiteral("Database:")).Edit(IDC_DATABASE, kDatabaseMax);
    m_password = group.Field(QStringLiteral("Password:")).Password(IDC_PASSWORD, kPasswordTyped);
    m_hint = group.Label(QString::fromLatin1(kKeepPasswordHint), IDC_PASSWORD_HINT);
    form.OkCancel();
}

CDatabaseSettingsDlg::~CDatabaseSettingsDlg() = default;

void CDatabaseSettingsDlg::OnInitDialog()
{
    m_server->setText(FromLatin1(m_settings.strDatabaseServer));
    m_port->setText(QString::number(m_settings.intDatabasePort));
    m_account->setText(FromLatin1(m_settings.strDatabaseAccount));
    m_database->setText(FromLatin1(m_settings.strDatabaseName));
    // The stored password never comes back into a control.
    m_password->clear();
    m_password->setEchoMode(QLineEdit::Password);
    m_hint->setVisible(!m_settings.strDatabasePassword.empty());
    m_server->setFocus();
}

bool CDatabaseSettingsDlg::Refuse(const char* text, QLineEdit* control)
{
    uikit::MessageBox(this, QString::fromLatin1(text), QString::fromLatin1(kTitle), uikit::MB_OK | uikit::MB_ICONWARNING);
    control->setFocus();
    control->selectAll();
    return false;
}

bool CDatabaseSettingsDlg::OnOK()
{
    const QString server = m_server->text().trimmed();
    static const QRegularExpression kServerChars(QStringLiteral("^[A-Za-z0-9._-]+$"));
    if (server.isEmpty())
        return Refuse(kNoServerText, m_server);
    if (!kServerChars.match(server).hasMatch())
        return Refuse(kBadServerText, m_server);
    bool isNumber = false;
    const uint port = m_port->text().toUInt(&isNumber);
    if (!isNumber || port < 1 || port > 65535)
        return Refuse(kBadPortText, m_port);
    const QString account = m_account->text().trimmed();
    if (account.isEmpty())
        return Refuse(kNoAccountText, m_account);
    if (!uikit::IsLatin1(account))
        return Refuse(kNotLatin1Text, m_account);
    const QString database = m_database->text().trimmed();
    if (database.isEmpty())
        return Refuse(kNoDatabaseText, m_database);
    if (!uikit::IsLatin1(database))
        return Refuse(kNotLatin1Text, m_database);
    if (m_password->text().size() > kPasswordMax)
        return Refuse(kLongPasswordText, m_password);
    if (!uikit::IsLatin1(m_password->text()))
        return Refuse(kNotLatin1Text, m_password);

    // A field nobody touched keeps what the settings hold, also what the field cannot show
    // as it is (spaces around it, more characters than it takes).
    m_settings.strDatabaseServer =
        uikit::KeptUnlessActed(m_settings.strDatabaseServer, server.toLatin1().toStdString(), uikit::Acted(m_server));
    m_settings.intDatabasePort = uikit::KeptUnlessActed(m_settings.intDatabasePort, static_cast<uint32_t>(port),
                                                        uikit::Acted(m_port));
    m_settings.strDatabaseAccount =
        uikit::KeptUnlessActed(m_settings.strDatabaseAccount, account.toLatin1().toStdString(), uikit::Acted(m_account));
    m_settings.strDatabaseName =
        uikit::KeptUnlessActed(m_settings.strDatabaseName, database.toLatin1().toStdString(), uikit::Acted(m_database));
    const bool newPassword = !m_password->text().isEmpty();
    if (newPassword) {
        QByteArray typed = m_password->text().toLatin1();
        if (!m_settings.strDatabasePassword.empty())
            OPENSSL_cleanse(m_settings.strDatabasePassword.data(), m_settings.strDatabasePassword.size());
        m_settings.strDatabasePassword.assign(typed.constData(), static_cast<size_t>(typed.size()));
        Wipe(typed);
        m_password->clear();
    }
    // A save that fails is reported by the settings' own fault box; the values stay in
    // use until the program ends.
    m_settings.Save();
    Debug_Printf("database settings set: server=%s port=%u account=%s database=%s password %s",
                 m_settings.strDatabaseServer.c_str(), m_settings.intDatabasePort,
                 m_settings.strDatabaseAccount.c_str(), m_settings.strDatabaseName.c_str(),
                 newPassword ? "replaced" : "kept");
    return true;
}
