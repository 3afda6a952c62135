/*
 * Small helpers that move values between the PTP dialogs' controls and their records. The setters
 * block the control's signals while they write, and the Acted readers return a value only for a
 * control the person has touched.
 */
#include "trawlmark/ptp/ptpwidgets.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>

#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

namespace reference {

void SetQuietText(QLineEdit* edit, const QString& text)
{
    const QSignalBlocker block(edit);
    edit->setText(text);
}

void SelectByData(QComboBox* combo, int value)
{
    const QSignalBlocker block(combo);
    // findData gives -1 for a value no entry carries, and index -1 clears the selection.
    combo->setCurrentIndex(combo->findData(value));
}

int ChosenData(QComboBox* combo)
{
    return combo->currentIndex() < 0 ? -1 : combo->currentData().toInt();
}

std::string EditBytes(const QLineEdit* edit)
{
    return edit->text().toLatin1().toStdString();
}

std::optional<std::string> ActedText(const QLineEdit* edit)
{
    return uikit::Acted(edit) ? std::optional<std::string>(EditBytes(edit)) : std::nullopt;
}

std::optional<int> ActedData(QComboBox* combo)
{
    // A touched list with nothing chosen yields -1, which stays distinct from the nullopt of an
    // untouched one.
    return uikit::Acted(combo) ? std::optional<int>(ChosenData(combo)) : std::nullopt;
}

std::optional<bool> ActedCheck(const QAbstractButton* box)
{
    return uikit::Acted(box) ? std::optional<bool>(box->isChecked()) : std::nullopt;
}

void ShowPtpRefusal(QWidget* dialog, const PtpRefusal& refusal)
{
    uikit::MessageBox(dialog, QString::fromLatin1(refusal.text.c_str()), QString::fromLatin1(refusal.title.c_str()),
                      uikit::MB_OK | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
}

}  // namespace reference
