#include "trawlmark/shell/aboutdlg.h"

#include "corvalink/debuglog.h"
#include "corvalink/version.h"
#include "uikit/form.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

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
    uikit::Form top = form.Row();
    auto* icon = top.Label(QString());
    const QIcon programIcon = QApplication::windowIcon().isNull()
                                  ? style()->standardIcon(QStyle::SP_ComputerIcon)
                                  : QApplication::windowIcon();
    icon->setPixmap(programIcon.pixmap(32, 32));
    uikit::Form texts = top.Group(QString());
    texts.Label(QStringLiteral("Device Configuration Utility "));
    m_version = texts.Label(QString(), IDC_VERSION);
    m_library = texts.Label(QString(), IDC_LIBRARY);
    m_extra = texts.Label(QString(), IDC_EXTRA);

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
    m_version->setText(QString::fromStdString(AboutVersionLine(version, __DATE__)));
    m_library->setText(QString::fromStdString(AboutLibraryLine()));
    m_extra->clear();
}
