#include "trawlmark/shell/controls/daystimeedit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QValidator>

#include "uikit/acted.h"
#include "uikit/messagebox.h"

namespace shellctl {

namespace {

// Keeps an edit that does not come from typing (paste, cut, drop, the context menu's
// Delete) only when the text still follows the mask; the typing itself sets the text from
// code, which no validator sees.
class MaskValidator : public QValidator {
public:
    MaskValidator(const DaysTimeMask& mask, QObject* parent) : QValidator(parent), m_mask(mask) {}
    State validate(QString& input, int&) const override
    {
        return m_mask.FollowsMask(input.toStdString()) ? Acceptable : Invalid;
    }

private:
    const DaysTimeMask& m_mask;
};

}  // namespace

CDaysTimeEdit::CDaysTimeEdit(QWidget* parent) : QLineEdit(parent)
{
    setValidator(new MaskValidator(m_mask, this));
    connect(this, &QLineEdit::textEdited, this, &CDaysTimeEdit::OnTextEdited);
}

DaysTimeValue CDaysTimeEdit::ParseText(const std::string& text) const
{
    DaysTimeValue value;
    m_mask.ParseText(text, value);
    return value;
}

bool CDaysTimeEdit::FieldActed(char letter) const
{
    return ActedFields().find(letter) != std::string::npos;
}

std::string CDaysTimeEdit::ActedFields() const
{
    return uikit::Acted(this) ? m_actedFields : std::string();
}

void CDaysTimeEdit::NoteActs(const std::string& fields)
{
    if (fields.empty())
        return;
    // Acts forgotten since the last one start the record afresh.
    if (!uikit::Acted(this))
        m_actedFields.clear();
    for (const char letter : fields)
        if (m_actedFields.find(letter) == std::string::npos)
            m_actedFields += letter;
    m_reportingAct = true;
    emit textEdited(text());
    m_reportingAct = false;
}

void CDaysTimeEdit::PlaceCaret(int caret)
{
    deselect();
    setCursorPosition(caret);
}

void CDaysTimeEdit::SetValue(const DaysTimeValue& value)
{
    const int caret = cursorPosition();
    setText(QString::fromStdString(m_mask.FormatText(&value)));
    PlaceCaret(caret);
    emit dateTimeEdited();
}

void CDaysTimeEdit::Apply(const DaysTimeMask::Edit& edit)
{
    if (!edit.refusal.empty()) {
        // The digit is refused, not clamped into another value: the text stays, the caret
        // stays on the field, and the user is told the range.
        PlaceCaret(edit.caret);
        uikit::MessageBox(window(), QString::fromStdString(edit.refusal), QStringLiteral("Invalid Entry"),
                          uikit::MB_OK | uikit::MB_ICONWARNING);
        return;
    }
    if (edit.valueSet)
        SetValue(ParseText(edit.text));
    PlaceCaret(edit.caret);
    NoteActs(edit.fields);
}

void CDaysTimeEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    // Typing overtypes from the caret: a click starts it at the field clicked.
    if (event->button() == Qt::LeftButton && !hasSelectedText())
        PlaceCaret(m_mask.TypingStart(text().toStdString(), cursorPosition()));
}

void CDaysTimeEdit::OnTextEdited()
{
    if (m_reportingAct)
        return;
    // Only a paste or cut that kept the mask gets here: its fields are clamped as typed
    // ones, and every field of the text is the person's.
    SetValue(GetValue());
    NoteActs(m_mask.FieldLetters());
}

void CDaysTimeEdit::keyPressEvent(QKeyEvent* event)
{
    const std::string current = text().toStdString();
    switch (event->key()) {
    case Qt::Key_Insert:
    case Qt::Key_Delete:
        event->accept();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const DaysTimeMask::Edit edit =
            m_mask.StepField(current, cursorPosition(), event->key() == Qt::Key_Up ? +1 : -1);
        if (edit.defaultHandling)
            QLineEdit::keyPressEvent(event);
        if (edit.valueSet)
            SetValue(ParseText(edit.text));
        NoteActs(edit.fields);
        event->accept();
        return;
    }
    case Qt::Key_Backspace:
        if (event->modifiers() == Qt::NoModifier) {
            Apply(m_mask.TypeChar(current, cursorPosition(), 0, 0, '\b'));
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    const QString typed = event->text();
    const bool plainCharacter = typed.size() == 1 && typed[0].isPrint() &&
                                !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!plainCharacter) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const int from = hasSelectedText() ? selectionStart() : cursorPosition();
    const int count = hasSelectedText() ? static_cast<int>(selectedText().size()) : 0;
    Apply(m_mask.TypeChar(current, cursorPosition(), from, count, typed[0].toLatin1()));
    event->accept();
}

}  // namespace shellctl
