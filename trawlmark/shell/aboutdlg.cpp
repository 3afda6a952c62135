/*
 * Fills the About box in two stages: the constructor lays out blank labels, and OnInitDialog later
 * puts in the text that the two free line functions format.
 */
#include "trawlmark/shell/aboutdlg.h"

#include "corvalink/debuglog.h"
#include "corvalink/version.h"
#include "uikit/form.h"
#include "uikit/infobox.h"

#include <QLabel>

std::string AboutVersionLine(const std::string& productVersion, const char* buildDate)
{
    std::string text;
    StringFormat(text, "Version %s    %s", productVersion.c_str(), buildDate);
    return text;
}

std::string AboutLibraryLine()
{
    std::string text;
    StringFormat(text, "Corvalink library version %u.%u.%u", kCorvalinkVersionMajor, kCorvalinkVersionMinor,
                 kCorvalinkVersionPatch);
    return text;
}

CAboutDlg::CAboutDlg(QWidget* parent) : uikit::Dialog(parent)
{
    setWindowTitle(QStringLiteral("About Trawlmark"));
    uikit::Form form(this);
    uikit::Form texts = uikit::IconAndTitle(form, QStringLiteral("Device Configuration Utility "));
    m_version = texts.Label(QString(), IDC_VERSION);
    m_library = texts.Label(QString(), IDC_LIBRARY);
    m_extra = texts.Label(QString(), IDC_EXTRA);

    uikit::OkOnly(form, *this);
}

void CAboutDlg::OnInitDialog()
{
    std::string name, version;
    // When the lookup fails, the version part stays blank and the line still shows the build date.
    if (!GetProductVersionInfo(name, version))
        version.clear();
    // __DATE__ is the day this source file was compiled, so a build that doesn't recompile it
    // keeps the older date.
    m_version->setText(QString::fromStdString(AboutVersionLine(version, __DATE__)));
    m_library->setText(QString::fromStdString(AboutLibraryLine()));
    m_extra->clear();
}
