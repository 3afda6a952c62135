#include "flashwright/aboutdlg.h"

#include "corvalink/debuglog.h"
#include "corvalink/version.h"
#include "uikit/form.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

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
    uikit::Form top = form.Row();
    auto* icon = top.Label(QString());
    const QIcon programIcon = QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon)
                                                                  : QApplication::windowIcon();
    icon->setPixmap(programIcon.pixmap(32, 32));
    uikit::Form texts = top.Group(QString());
    texts.Label(QStringLiteral("Flashwright"));
    m_version = texts.Label(QString(), IDC_VERSION);
    m_buildDate = texts.Label(QString(), IDC_BUILD_DATE);
    m_edition = texts.Label(QString(), IDC_EDITION);
    m_library = texts.Label(QString(), IDC_LIBRARY);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    uikit::SetControlId(ok, 1);
    ok->setDefault(true);
    form.Layout()->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

void CAboutDlg::OnInitDialog()
{
    std::string name, version;
    if (!GetProductVersionInfo(name, version))
        version.clear();
    m_version->setText(QString::fromStdString(VersionText(version)));
    m_buildDate->setText(QString::fromStdString(BuildDateText(__DATE__)));
    m_edition->setText(QStringLiteral("Production Version"));
    m_library->setText(QString::fromStdString(LibraryText()));
}
