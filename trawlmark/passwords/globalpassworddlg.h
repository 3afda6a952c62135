// "Global Password": edits the program-wide password used for every device that needs
// one, whether it is used, and whether it is kept between sessions. Works on its three
// members; the caller fills them before and takes them over after OK.
#pragma once

#include "uikit/dialog.h"

#include <string>

class QCheckBox;
class QLineEdit;

class CGlobalPasswordDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 166,
        IDC_ENABLE = 1232,
        IDC_SAVE = 1165,
        IDC_PASSWORD = 1231,
    };
    static constexpr int kMaxLength = 31;

    explicit CGlobalPasswordDlg(QWidget* parent = nullptr);
    ~CGlobalPasswordDlg() override;

    bool m_enabled = false;
    bool m_saved = false;
    std::string m_password;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    QCheckBox* m_enableBox = nullptr;
    QCheckBox* m_saveBox = nullptr;
    QLineEdit* m_edit = nullptr;
};
