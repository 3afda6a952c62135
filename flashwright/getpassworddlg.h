// The device password dialog of the update program: the password used for the devices
// until the program ends.
#pragma once

#include "uikit/dialog.h"

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;

class CGetPasswordDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 136, IDC_PASSWORD = 1030, IDC_SHOW_PASSWORD = 1012, IDC_HINT = 1037 };
    // The devices take their password as Latin-1 bytes: a character outside that set would
    // become another password than the one typed.
    static constexpr const char* kNotLatin1Text =
        "The password may hold only letters, digits and signs of the Latin-1 character set (Western European).";

    CGetPasswordDlg(QWidget* parent, const std::string& password);
    ~CGetPasswordDlg() override;

    // In: the current password; after OK: the text entered (possibly empty).
    std::string Password;
    // Shows the hint line under the edit.
    bool ShowHint = false;

    void OnBnClickedShowPassword();

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    QLineEdit* m_password = nullptr;
    QCheckBox* m_show = nullptr;
    QLabel* m_hint = nullptr;
};
