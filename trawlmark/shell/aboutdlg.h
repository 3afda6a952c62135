// "About Trawlmark": the program's version and build date and the library's version.
#pragma once

#include "uikit/dialog.h"

#include <string>

class QLabel;

// The communication library's version, shown in the About box.
constexpr unsigned kCorvalinkVersionMajor = 4;
constexpr unsigned kCorvalinkVersionMinor = 10;
constexpr unsigned kCorvalinkVersionPatch = 7;

// "Version %s    %s": the product version and the build date.
std::string AboutVersionLine(const std::string& productVersion, const char* buildDate);
// "Corvalink library version 4.10.7".
std::string AboutLibraryLine();

class CAboutDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 100, IDC_VERSION = 1033, IDC_LIBRARY = 1004, IDC_EXTRA = 1116 };

    explicit CAboutDlg(QWidget* parent = nullptr);

protected:
    void OnInitDialog() override;

private:
    QLabel* m_version = nullptr;
    QLabel* m_library = nullptr;
    QLabel* m_extra = nullptr;
};
