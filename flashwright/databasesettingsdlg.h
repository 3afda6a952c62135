// Where the production database is and how the program logs in to it, set by the
// installer: server (host name or IPv4 address), TCP port, account, database name and the
// account's password. Opened at start with -database, before the production dialog
// connects, so that a station whose settings are missing or wrong can be set up without
// editing any file.
//
// The password is never shown: its edit starts empty and masks what is typed. Left empty,
// the stored password is kept (the hint under it says so while one is stored); typed, it
// replaces the stored one. While one is stored, the check box "Remove the stored password"
// under it removes it at OK: ticked, it empties and locks the password edit.
//
// OK checks the entries the person acted on, copies them into the settings object and
// saves it at once, the password in protected form only; a field nobody touched keeps the
// stored value, even one the field cannot show, and an OK with nothing touched saves
// nothing. A refused entry keeps the dialog open with a message naming it. Cancel changes
// nothing.
#pragma once

#include "uikit/dialog.h"

#include <cstdint>
#include <string>

class CRegConfigTZKUpdate;
class QCheckBox;
class QLabel;
class QLineEdit;

class CDatabaseSettingsDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 140,
        IDC_SERVER = 1101,
        IDC_PORT = 1102,
        IDC_ACCOUNT = 1103,
        IDC_DATABASE = 1104,
        IDC_PASSWORD = 1105,
        IDC_PASSWORD_HINT = 1106,
        IDC_REMOVE_PASSWORD = 1107,
    };
    static constexpr const char* kTitle = "Database";
    static constexpr const char* kKeepPasswordHint = "A password is stored; leave this empty to keep it.";
    static constexpr const char* kRemovePasswordText = "Remove the stored password";
    static constexpr const char* kNoServerText = "Enter the database server's host name or IPv4 address.";
    static constexpr const char* kBadServerText =
        "The server's name may hold only letters, digits, '.', '-' and '_' (or an IPv4 address).";
    static constexpr const char* kBadPortText = "The port must be a number from 1 to 65535.";
    static constexpr const char* kNoAccountText = "Enter the database account.";
    static constexpr const char* kNoDatabaseText = "Enter the database name.";
    static constexpr const char* kLongPasswordText = "The password may hold at most 128 characters.";
    static constexpr const char* kNotLatin1Text =
        "Use only letters, digits and signs of the Latin-1 character set (Western European) here.";
    // The longest password the field takes (the server's limit).
    static constexpr int kPasswordMax = 128;

    // `settings`: the program's settings object, filled in and saved after OK.
    CDatabaseSettingsDlg(QWidget* parent, CRegConfigTZKUpdate& settings);
    ~CDatabaseSettingsDlg() override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    // Shows `text` with the warning icon and puts the focus on `control`; false.
    bool Refuse(const char* text, QLineEdit* control);

    CRegConfigTZKUpdate& m_settings;
    QLineEdit* m_server = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_account = nullptr;
    QLineEdit* m_database = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_hint = nullptr;
    QCheckBox* m_remove = nullptr;
};
