#include "flashwright/databasesettingsdlg.h"

#include "corvalink/debuglog.h"
#include "flashwright/regconfigtzkupdate.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

#include <QCheckBox>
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
    m_remove = group.Check(IDC_REMOVE_PASSWORD, QString::fromLatin1(kRemovePasswordText));
    // Removing and typing a new one exclude each other: ticked, the edit is emptied and locked.
    connect(m_remove, &QCheckBox::toggled, this, [this](bool remove) {
        if (remove)
            m_password->clear();
        m_password->setEnabled(!remove);
    });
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
    // Also a stored password that cannot be opened: it can be removed or set anew here.
    const bool stored = m_settings.DatabasePasswordStored();
    m_hint->setVisible(stored);
    m_remove->setChecked(false);
    m_remove->setVisible(stored);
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
    // Nothing touched: nothing to take and nothing to save; the file is not even written.
    if (!uikit::Acted(this))
        return true;

    // Only the fields the person acted on are taken, and their entries checked; the others
    // keep their stored values as they are. A server, account or database that would be
    // saved empty is asked for, touched or not: the connection cannot do without it.
    const bool serverActed = uikit::Acted(m_server), portActed = uikit::Acted(m_port),
               accountActed = uikit::Acted(m_account), databaseActed = uikit::Acted(m_database),
               passwordActed = uikit::Acted(m_password), removeActed = uikit::Acted(m_remove);
    const QString server = m_server->text().trimmed();
    static const QRegularExpression kServerChars(QStringLiteral("^[A-Za-z0-9._-]+$"));
    if (serverActed ? server.isEmpty() : m_settings.strDatabaseServer.empty())
        return Refuse(kNoServerText, m_server);
    if (serverActed && !kServerChars.match(server).hasMatch())
        return Refuse(kBadServerText, m_server);
    bool isNumber = false;
    const uint port = m_port->text().toUInt(&isNumber);
    if (portActed && (!isNumber || port < 1 || port > 65535))
        return Refuse(kBadPortText, m_port);
    const QString account = m_account->text().trimmed();
    if (accountActed ? account.isEmpty() : m_settings.strDatabaseAccount.empty())
        return Refuse(kNoAccountText, m_account);
    if (accountActed && !uikit::IsLatin1(account))
        return Refuse(kNotLatin1Text, m_account);
    const QString database = m_database->text().trimmed();
    if (databaseActed ? database.isEmpty() : m_settings.strDatabaseName.empty())
        return Refuse(kNoDatabaseText, m_database);
    if (databaseActed && !uikit::IsLatin1(database))
        return Refuse(kNotLatin1Text, m_database);
    if (passwordActed && m_password->text().size() > kPasswordMax)
        return Refuse(kLongPasswordText, m_password);
    if (passwordActed && !uikit::IsLatin1(m_password->text()))
        return Refuse(kNotLatin1Text, m_password);

    if (serverActed)
        m_settings.strDatabaseServer = server.toLatin1().toStdString();
    if (portActed)
        m_settings.intDatabasePort = port;
    if (accountActed)
        m_settings.strDatabaseAccount = account.toLatin1().toStdString();
    if (databaseActed)
        m_settings.strDatabaseName = database.toLatin1().toStdString();
    const bool remove = removeActed && m_remove->isChecked();
    const bool newPassword = !remove && passwordActed && !m_password->text().isEmpty();
    if (remove || newPassword) {
        QByteArray typed = m_password->text().toLatin1();
        std::string password(typed.constData(), static_cast<size_t>(typed.size()));
        Wipe(typed);
        m_settings.SetDatabasePassword(password);
        if (!password.empty())
            OPENSSL_cleanse(password.data(), password.size());
        m_password->clear();
    }
    // A save that fails is reported by the settings' own fault box; the values stay in
    // use until the program ends.
    m_settings.Save();
    Debug_Printf("database settings set: server=%s port=%u account=%s database=%s password %s",
                 m_settings.strDatabaseServer.c_str(), m_settings.intDatabasePort,
                 m_settings.strDatabaseAccount.c_str(), m_settings.strDatabaseName.c_str(),
                 remove ? "removed" : newPassword ? "replaced" : "kept");
    return true;
}
