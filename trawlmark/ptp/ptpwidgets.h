// What the newer platform's PTP dialogs share on the widget side: the number edits (digits,
// and a leading minus where the field is signed, so that nothing but a number can be
// typed), filling them and the choice lists without firing a handler, and the refusal box.
#pragma once

#include <QString>
#include <array>
#include <optional>
#include <string>

#include "trawlmark/clockconfig/numberedit.h"
#include "trawlmark/ptp/ptpchecks.h"
#include "trawlmark/shell/controls/tabctrlzmk.h"

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QWidget;

namespace uikit {
class Form;
}

namespace reference {

// Sets an edit's text without firing its handlers.
void SetQuietText(QLineEdit* edit, const QString& text);
// Selects the entry whose item data is `value`, or nothing when none has it, without
// firing a handler.
void SelectByData(QComboBox* combo, int value);
// The item data of the chosen entry; -1 when nothing is chosen.
int ChosenData(QComboBox* combo);
// The edit's text as the Latin-1 bytes the records hold.
std::string EditBytes(const QLineEdit* edit);

// What an OK's check takes from a control: its value where the person acted on it (the
// text, the chosen entry's item data or -1, the tick), nullopt where nobody touched it.
std::optional<std::string> ActedText(const QLineEdit* edit);
std::optional<int> ActedData(QComboBox* combo);
std::optional<bool> ActedCheck(const QAbstractButton* box);

// The refusal's message box: OK only, topmost and system-modal, owned by `dialog`.
void ShowPtpRefusal(QWidget* dialog, const PtpRefusal& refusal);

// Adds one page per entry of `pages`, made with `owner` as parent and titled `title` and
// its number from 1, with page ids from 0; the control deletes them with itself. Only the
// first is shown.
template <class Page, size_t N>
void AddNumberedPages(CTabCtrlZmk& tabs, QWidget* owner, const char* title, std::array<Page*, N>& pages)
{
    for (size_t i = 0; i < N; ++i) {
        pages[i] = new Page(owner);
        const QString text = QStringLiteral("%1 %2").arg(QString::fromLatin1(title)).arg(i + 1);
        if (tabs.AddPage(text, static_cast<int>(i), {pages[i], true}) > 0)
            pages[i]->hide();
    }
}

}  // namespace reference
