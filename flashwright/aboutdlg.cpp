/*
 * Fills the About box in two steps: the constructor lays out four empty labels, and OnInitDialog
 * writes their texts, taking the product version from GetProductVersionInfo and the rest from
 * constants and the compile date.
 */
#include "flashwright/aboutdlg.h"

#include "corvalink/debuglog.h"
#include "corvalink/version.h"
#include "uikit/form.h"
#include "uikit/infobox.h"

#include <QLabel>

std::string CAboutDlg::VersionText(const std::string& productVersion)
{
    return "Version " + productVersion;
}

std::string CAboutDlg::BuildDateText(const char* buildDate)
{
    return std::string("Build date: ") + (buildDate ? buildDate : "");
}

std::string CAboutDlg::LibraryText()
{
    std::string text;
    StringFormat(text, "Corvalink library version: %u.%u.%u", kLibraryMajor, kLibraryMinor, kLibraryPatch);
    return text;
}

CAboutDlg::CAboutDlg(QWidget* parent) : uikit::Dialog(parent)
{
    setWindowTitle(QStringLiteral("About Flashwright"));
    uikit::Form form(this);
    uikit::Form texts = uikit::IconAndTitle(form, QStringLiteral("Flashwright"));
    m_version = texts.Label(QString(), IDC_VERSION);
    m_buildDate = texts.Label(QString(), IDC_BUILD_DATE);
    m_edition = texts.Label(QString(), IDC_EDITION);
    m_library = texts.Label(QString(), IDC_LIBRARY);

    uikit::OkOnly(form, *this);
}

void CAboutDlg::OnInitDialog()
{
    std::string name, version;
    // When the lookup fails, whatever it may have left in the string is dropped, so the label
    // reads "Version " with nothing after it.
    if (!GetProductVersionInfo(name, version))
        version.clear();
    m_version->setText(QString::fromStdString(VersionText(version)));
    // __DATE__ is the day this source file was compiled; a build that does not recompile it keeps
    // the older date.
    m_buildDate->setText(QString::fromStdString(BuildDateText(__DATE__)));
    m_edition->setText(QStringLiteral("Production Version"));
    m_library->setText(QString::fromStdString(LibraryText()));
}
