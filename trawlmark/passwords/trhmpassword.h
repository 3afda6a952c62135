// "Password Required": the log-in prompt of a newer-platform device. Used only by the
// log-in (AuthenticateDevice), which judges the length of what was typed.
#pragma once

#include "uikit/dialog.h"

#include <string>

class QLineEdit;

class CTrhmPassword : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 333,
        IDC_PASSWORD = 1043,
        IDC_SHOW_PASSWORD = 2184,
    };

    explicit CTrhmPassword(QWidget* parent);
    ~CTrhmPassword() override;

    // The text of the edit, kept up to date on every change.
    const std::string& Password() const { return m_password; }

private:
    void OnChangePassword(const QString& text);
    void OnShowPassword(bool show);

    std::string m_password;
    QLineEdit* m_edit = nullptr;
};
