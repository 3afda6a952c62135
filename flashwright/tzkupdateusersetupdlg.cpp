/*
 * Shows the dialog for the firmware folder and the text segment options, and moves values between
 * its controls and public fields. OnInitDialog fills the controls from the fields, the click
 * handlers write each option back at once, and OnOK takes the folder text. A folder picked by
 * browsing also goes into the settings object. The picker is a replaceable function behind a
 * mutex.
 */
#include "flashwright/tzkupdateusersetupdlg.h"

#include "flashwright/regconfigtzkupdate.h"
#include "uikit/form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <mutex>

namespace {

std::mutex g_browserMutex;
CTZKUpdateUserSetupDlg::FolderBrowser g_browser;

QString BrowseForFolder(QWidget* parent, const QString& title, const QString& startFolder)
{
    CTZKUpdateUserSetupDlg::FolderBrowser browser;
    {
        std::lock_guard lock(g_browserMutex);
        // Copied so that it runs after the lock is released: a browser may stay open for long, and
        // one that called SetFolderBrowser would otherwise lock the same mutex twice.
        browser = g_browser;
    }
    if (browser)
        return browser(parent, title, startFolder);
    return QFileDialog::getExistingDirectory(parent, title, startFolder, QFileDialog::ShowDirsOnly);
}

}  // namespace

CTZKUpdateUserSetupDlg::FolderBrowser CTZKUpdateUserSetupDlg::SetFolderBrowser(FolderBrowser browser)
{
    std::lock_guard lock(g_browserMutex);
    // After the swap the parameter holds the previous browser, which is what the caller gets back.
    std::swap(g_browser, browser);
    return browser;
}

CTZKUpdateUserSetupDlg::CTZKUpdateUserSetupDlg(QWidget* parent) : uikit::Dialog(parent)
{
    setWindowTitle(QStringLiteral("Setup"));
    uikit::Form form(this);
    uikit::Form group = form.Group(QStringLiteral("Select directory and enter password..."));
    group.Label(QStringLiteral("Path to binary (.hex) files..."));
    uikit::Form row = group.Row();
    m_folder = row.Combo(IDC_FOLDER);
    m_folder->setEditable(true);
    m_folder->setInsertPolicy(QComboBox::NoInsert);
    m_folder->setMinimumWidth(360);
    QPushButton* browse = row.Button(IDC_BROWSE, QStringLiteral("Browse..."));
    m_textSegmentOnly = group.Check(IDC_TEXT_SEGMENT_ONLY, QStringLiteral(" Program only the text segment module"));
    m_onlyWithout = group.Check(
        IDC_ONLY_WITHOUT_TEXT_SEGMENT,
        QStringLiteral(" Select and program all devices supporting text segments that do NOT have a text segment installed."));
    m_allWith = group.Check(
        IDC_ALL_WITH_TEXT_SEGMENTS,
        QStringLiteral(" Select and program all devices supporting text segments, even if a text segment is already installed."));
    form.OkCancel();

    // The boxes report clicked, which Qt emits for the operator's action but not for setChecked,
    // so filling the controls in OnInitDialog runs no handler.
    connect(browse, &QPushButton::clicked, this, &CTZKUpdateUserSetupDlg::OnBnClickedBrowse);
    connect(m_textSegmentOnly, &QCheckBox::clicked, this, &CTZKUpdateUserSetupDlg::OnBnClickedTextSegmentOnly);
    connect(m_allWith, &QCheckBox::clicked, this, &CTZKUpdateUserSetupDlg::OnBnClickedAllWithTextSegments);
    connect(m_onlyWithout, &QCheckBox::clicked, this, &CTZKUpdateUserSetupDlg::OnBnClickedOnlyWithoutTextSegment);
}

void CTZKUpdateUserSetupDlg::OnInitDialog()
{
    const QString folder = Folder.empty() ? QDir::currentPath() : QString::fromStdString(Folder);
    m_folder->setEditText(folder);
    m_textSegmentOnly->setChecked(TextSegmentOnly);
    m_allWith->setChecked(AllWithTextSegments);
    m_onlyWithout->setChecked(OnlyWithoutTextSegment);
    // No handler runs during the filling, so the exclusion between the two selections is set up
    // here as well.
    m_onlyWithout->setEnabled(!AllWithTextSegments);
    // Hidden boxes keep the values set above, and the fields stay as the caller gave them.
    if (!ShowOptions) {
        m_textSegmentOnly->hide();
        m_onlyWithout->hide();
        m_allWith->hide();
    }
}

void CTZKUpdateUserSetupDlg::OnBnClickedBrowse()
{
    CRegConfigTZKUpdate* settings = CRegConfigTZKUpdate::Instance();
    const QString start = settings ? QString::fromStdString(settings->strLastFolder) : QString();
    const QString chosen = BrowseForFolder(this, QStringLiteral("Select location of firmware files..."), start);
    // Cancelling leaves the edit text, Folder and the stored setting as they were.
    if (chosen.isEmpty())
        return;
    const QString path = QDir::toNativeSeparators(chosen);
    m_folder->setEditText(path);
    // Folder changes here already, before OK.
    Folder = path.toStdString();
    if (settings) {
        // Kept at once, so the next run starts its browser here even if this one ends
        // abnormally.
        settings->strLastFolder = Folder;
        settings->Save();
    }
}

void CTZKUpdateUserSetupDlg::OnBnClickedTextSegmentOnly()
{
    TextSegmentOnly = m_textSegmentOnly->isChecked();
}

void CTZKUpdateUserSetupDlg::OnBnClickedAllWithTextSegments()
{
    // The two selections exclude each other: checking this one clears and locks the other.
    // Unchecking it unlocks the other but leaves it unchecked, so an earlier choice does not come
    // back.
    AllWithTextSegments = m_allWith->isChecked();
    OnlyWithoutTextSegment = false;
    if (AllWithTextSegments) {
        m_onlyWithout->setChecked(false);
        m_onlyWithout->setEnabled(false);
    } else {
        m_onlyWithout->setEnabled(true);
    }
}

void CTZKUpdateUserSetupDlg::OnBnClickedOnlyWithoutTextSegment()
{
    OnlyWithoutTextSegment = m_onlyWithout->isChecked();
}

bool CTZKUpdateUserSetupDlg::OnOK()
{
    // Taken as it stands; a folder without image files is reported later by the update.
    Folder = m_folder->currentText().toStdString();
    return true;
}
