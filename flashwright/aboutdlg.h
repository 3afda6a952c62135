// "About Flashwright": the program's version and build date, its edition and the
// communication library's version.
#pragma once

#include "uikit/dialog.h"

#include <string>

class QLabel;

class CAboutDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 100, IDC_VERSION = 1028, IDC_BUILD_DATE = 1029, IDC_EDITION = 1043, IDC_LIBRARY = 1011 };

    // The communication library's version shown in the box.
    static constexpr unsigned kLibraryMajor = 4;
    static constexpr unsigned kLibraryMinor = 10;
    static constexpr unsigned kLibraryPatch = 6;

    explicit CAboutDlg(QWidget* parent = nullptr);

    // "Version <product version>", "Build date: <date>", "Corvalink library version: 4.10.6".
    static std::string VersionText(const std::string& productVersion);
    static std::string BuildDateText(const char* buildDate);
    static std::string LibraryText();

protected:
    void OnInitDialog() override;

private:
    QLabel* m_version = nullptr;
    QLabel* m_buildDate = nullptr;
    QLabel* m_edition = nullptr;
    QLabel* m_library = nullptr;
};
