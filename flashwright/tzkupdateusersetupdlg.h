// The setup dialog of the update program: the folder of the firmware image files and
// whether only the text segment module is to be programmed.
#pragma once

#include "uikit/dialog.h"

#include <QString>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;

class CTZKUpdateUserSetupDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 134,
        IDC_FOLDER = 1014,
        IDC_BROWSE = 1013,
        IDC_TEXT_SEGMENT_ONLY = 1027,
        IDC_ONLY_WITHOUT_TEXT_SEGMENT = 1031,
        IDC_ALL_WITH_TEXT_SEGMENTS = 1032,
    };

    explicit CTZKUpdateUserSetupDlg(QWidget* parent = nullptr);

    // Set by the caller before the dialog runs; Folder and TextSegmentOnly are read back
    // after OK.
    bool ShowOptions = false;
    bool TextSegmentOnly = false;
    bool AllWithTextSegments = false;
    bool OnlyWithoutTextSegment = false;
    std::string Folder;

    // The folder browser: returns the chosen folder, or an empty text when the operator
    // cancelled. The default is the platform's folder dialog; tests install their own.
    // Returns the previous browser; an empty function restores the default.
    using FolderBrowser = std::function<QString(QWidget* parent, const QString& title, const QString& startFolder)>;
    static FolderBrowser SetFolderBrowser(FolderBrowser browser);

    void OnBnClickedBrowse();
    void OnBnClickedTextSegmentOnly();
    void OnBnClickedAllWithTextSegments();
    void OnBnClickedOnlyWithoutTextSegment();

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    QComboBox* m_folder = nullptr;
    QCheckBox* m_textSegmentOnly = nullptr;
    QCheckBox* m_onlyWithout = nullptr;
    QCheckBox* m_allWith = nullptr;
};
