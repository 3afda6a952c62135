/*
 * Edits the caller's settings through public members: OnInitDialog copies them into the controls,
 * and OnOK copies the controls back once the length has passed. A cancelled dialog or a refused
 * entry therefore leaves the members as they were. The destructor wipes the password, so the
 * caller must take it over while the dialog still exists.
 */
#include "trawlmark/passwords/globalpassworddlg.h"

#include "trawlmark/passwords/capslock.h"
#include "trawlmark/passwords/passwords.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

#include <QByteArray>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

CGlobalPasswordDlg::CGlobalPasswordDlg(QWidget* parent) : uikit::Dialog(parent)
{
    setWindowTitle(QStringLiteral("Global Password"));
    uikit::Form form(this);
    QLabel* note = form.Label(QStringLiteral(
        "When enabled, the global password is used for Trawlmark comunications with network devices. Make sure all "
        "devices have the same password before enabling the global password."));
    note->setWordWrap(true);
    m_enableBox = form.Check(IDC_ENABLE, QStringLiteral(" Enable global password"));
    m_saveBox = form.Check(IDC_SAVE, QStringLiteral(" Save global password between sessions"));
    // One character more than a password may have: a 32nd typed character is refused
    // with a message at OK rather than dropped unseen in the masked field.
    m_edit = form.Field(QStringLiteral("Enter global password:")).Password(IDC_PASSWORD, kMaxLength + 1);
    trawlmark::AddCapsLockIndicator(this, form);
    form.OkCancel();
}

CGlobalPasswordDlg::~CGlobalPasswordDlg()
{
    trawlmark::WipeText(m_password);
}

void CGlobalPasswordDlg::OnInitDialog()
{
    // Read here and not in the constructor, because the caller fills the members after
    // construction.
    m_enableBox->setChecked(m_enabled);
    m_saveBox->setChecked(m_saved);
    m_edit->setText(QString::fromLatin1(m_password.c_str()));
}

bool CGlobalPasswordDlg::OnOK()
{
    const QByteArray typed = m_edit->text().toLatin1();
    // 31 characters pass and 32 are refused. The entry stays in the field for correction, and no
    // member has been changed yet.
    if (typed.size() > kMaxLength) {
        uikit::MessageBox(this, QString::asprintf(trawlmark::kPasswordTooLongFormat, static_cast<unsigned>(kMaxLength)),
                          QString::fromLatin1(trawlmark::kInvalidEntryTitle), uikit::MB_ICONERROR);
        return false;
    }
    m_enabled = m_enableBox->isChecked();
    m_saved = m_saveBox->isChecked();
    // Must come before the assignment, which may move to another buffer or overwrite only part of
    // a longer old password.
    trawlmark::WipeText(m_password);
    m_password.assign(typed.constData(), static_cast<size_t>(typed.size()));
    return true;
}
