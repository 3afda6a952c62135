/*
 * Runs a time of day, or a span of hours, minutes and seconds, as three small edits that share one
 * spin. The edits hold the value; the spin mirrors whichever edit had the focus last, kept in
 * m_current. Typing goes through OnEdited, which accepts the text and refreshes the spin or
 * restores the last accepted text, while a spin change goes through OnSpinStep into the current
 * edit. Each path that changes an edit also updates m_accepted, and text set by code does not
 * count as typing, so the two directions don't set each other off.
 */
#include "trawlmark/timedate/dsttimefields.h"

#include <QEvent>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>

#include "trawlmark/shell/controls/daystimemask.h"
#include "trawlmark/timedate/dstrule.h"
#include "uikit/controlid.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

namespace timedate {

namespace {

constexpr int kFieldChars = 2;
constexpr char kBackgroundText[] = "     :      :";

// Two is a minimum, not a limit: 7 gives "07" and 179 gives "179".
QString TwoDigits(unsigned value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

int TopOf(DstTimeFields::Field field) { return field == DstTimeFields::Hours ? kMaxHour : kMaxMinuteOrSecond; }

}  // namespace

// The group's spin. It shows the current field's number, also one beyond the field's
// range; a step (arrow, key, wheel, context menu) goes from that number and lands in the
// range, so from 179 hours either way to 23. Typed into, it takes only numbers of the
// field's range.
class FieldSpin : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

    // Signals are blocked because a mere display must not reach OnSpinStep, which would rewrite
    // the field's text.
    void Show(int top, unsigned value)
    {
        m_top = top;
        QSignalBlocker block(this);
        const int shown = static_cast<int>(std::min<unsigned>(value, std::numeric_limits<int>::max()));
        // The range is widened before the value is set, or QSpinBox would cut it: 179 hours with
        // top 23 needs the range 0-179.
        setRange(0, std::max(top, shown));
        setValue(shown);
    }

    void stepBy(int steps) override
    {
        if (value() > m_top) {
            // The step starts from the number shown, so the maximum may drop only afterwards.
            // Lowered first, it would turn 179 into 23 and a step down would end at 22.
            setValue(static_cast<int>(std::clamp<long long>(static_cast<long long>(value()) + steps, 0, m_top)));
            setMaximum(m_top);
            return;
        }
        // The maximum can still be the wide one, for instance after 5 was typed over 179; without
        // this a large step could pass the top.
        setMaximum(m_top);
        QSpinBox::stepBy(steps);
    }

    StepEnabled stepEnabled() const override
    {
        // The number shown is then also the maximum, where QSpinBox would offer only the step
        // down.
        if (isEnabled() && !isReadOnly() && value() > m_top)
            return StepUpEnabled | StepDownEnabled;
        return QSpinBox::stepEnabled();
    }

    QValidator::State validate(QString& text, int& pos) const override
    {
        const QValidator::State state = QSpinBox::validate(text, pos);
        if (state == QValidator::Invalid)
            return state;
        bool number = false;
        const int typed = text.toInt(&number);
        // The widened range would let 99 through beside a shown 179, so numbers above the top are
        // refused here. The shown number itself stays valid, or the spin would reject its own
        // text.
        return number && typed > m_top && typed != value() ? QValidator::Invalid : state;
    }

private:
    int m_top = kMaxHour;
};

// The form's host owns this object and the spin, and the background edit owns the fields laid on
// it.
DstTimeFields::DstTimeFields(uikit::Form& form, const Ids& ids) : QObject(form.Host())
{
    uikit::Form row = form.Row();
    // The background edit carries the colons; the three fields sit on it.
    m_background = row.Edit(ids.background);
    m_background->setText(QString::fromLatin1(kBackgroundText));
    m_background->setReadOnly(true);
    m_background->setFocusPolicy(Qt::NoFocus);
    auto* inner = new QHBoxLayout(m_background);
    inner->setContentsMargins(2, 0, 2, 0);
    const int fieldIds[3] = {ids.hours, ids.minutes, ids.seconds};
    for (int f = 0; f < 3; ++f) {
        auto* edit = new QLineEdit(m_background);
        // The pattern also matches an empty field, which Value reads as 0.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        edit->setFrame(false);
        uikit::SetControlId(edit, fieldIds[f]);
        inner->addWidget(edit);
        if (f < 2)
            inner->addWidget(new QLabel(QStringLiteral(":"), m_background));
        m_edits[static_cast<size_t>(f)] = edit;
        edit->installEventFilter(this);
        const Field field = static_cast<Field>(f);
        ShowText(field, QString());
        // textEdited fires for the user's typing only, so ShowText and the restoring in OnEdited
        // don't come back here.
        connect(edit, &QLineEdit::textEdited, this, [this, field] { OnEdited(field); });
    }
    inner->addStretch();
    m_background->installEventFilter(this);
    // The spin gets the room it asks for: squeezed, its number and arrows were clipped.
    m_spin = row.Add(new FieldSpin(form.Host()), ids.spin);
    m_spin->Show(kMaxHour, 0);
    m_spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    connect(m_spin, &QSpinBox::valueChanged, this, &DstTimeFields::OnSpinStep);
}

// Values beyond a field's range are shown as they are, not clamped, so a record's odd number
// survives opening the dialog.
void DstTimeFields::SetTime(unsigned hours, unsigned minutes, unsigned seconds)
{
    const unsigned values[3] = {hours, minutes, seconds};
    for (size_t f = 0; f < 3; ++f) {
        QSignalBlocker block(m_edits[f]);
        ShowText(static_cast<Field>(f), TwoDigits(values[f]));
        // A refused key brings this text back, so it has to follow the new value.
        m_accepted[f] = m_edits[f]->text();
    }
    ShowInSpin(m_current);
}

QSpinBox* DstTimeFields::Spin() const { return m_spin; }

void DstTimeFields::ShowText(Field field, const QString& text)
{
    // Two characters are typed; a longer number the record holds shows whole, in a field
    // wide enough for it.
    QLineEdit* edit = m_edits[field];
    const int chars = std::max<int>(kFieldChars, static_cast<int>(text.size()));
    // The length limit comes before the text, as QLineEdit cuts text to its current limit. A step
    // from 179 to 23 narrows the field to two characters again.
    edit->setMaxLength(chars);
    edit->setText(text);
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QString(chars + 1, QLatin1Char('0'))) + 4);
}

void DstTimeFields::ShowInSpin(Field field) { m_spin->Show(TopOf(field), Value(field)); }

unsigned DstTimeFields::Value(Field field) const
{
    return ReadNumber(m_edits[field]->text().toStdString());
}

void DstTimeFields::SetEnabled(bool enabled)
{
    for (QLineEdit* edit : m_edits)
        edit->setEnabled(enabled);
    m_spin->setEnabled(enabled);
    m_background->setEnabled(enabled);
}

// Focus events are only observed and still reach the edit. The current field is kept when focus
// moves on to the spin, which is how the spin knows what to change.
bool DstTimeFields::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        for (size_t f = 0; f < 3; ++f)
            if (watched == m_edits[f])
                MakeCurrent(static_cast<Field>(f));
    } else if (watched == m_background && event->type() == QEvent::MouseButtonPress) {
        // A click between the fields goes to the current one and is consumed, so the background
        // edit never handles it.
        m_edits[m_current]->setFocus(Qt::MouseFocusReason);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void DstTimeFields::MakeCurrent(Field field)
{
    m_current = field;
    ShowInSpin(field);
}

void DstTimeFields::OnEdited(Field field)
{
    // Indexed by Field, so the order has to stay hours, minutes, seconds.
    static const char* const kNames[] = {"hour", "minute", "second"};
    QLineEdit* edit = m_edits[field];
    const std::optional<std::string> refusal = shellctl::TypedPrefixRefusal(
        kNames[field], edit->text().toStdString(), kFieldChars, 0, TopOf(field));
    if (!refusal) {
        m_accepted[field] = edit->text();
        // The spin shows and steps from what its field holds now.
        if (field == m_current)
            ShowInSpin(field);
        return;
    }
    // Refused, not replaced by another value: the text before the key comes back.
    const int caret = std::max(edit->cursorPosition() - 1, 0);
    edit->setText(m_accepted[field]);
    // The caret was taken before setText, which moves it to the end. It goes back by the one typed
    // character, limited to the restored text.
    edit->setCursorPosition(std::min(caret, static_cast<int>(m_accepted[field].size())));
    uikit::MessageBox(edit->window(), QString::fromStdString(*refusal), QStringLiteral("Invalid Entry"),
                      uikit::MB_OK | uikit::MB_ICONWARNING);
}

// Also runs for a number typed into the spin. It belongs to the field last focused, and recording
// it as accepted lets a later refused key return to it.
void DstTimeFields::OnSpinStep(int value)
{
    ShowText(m_current, TwoDigits(static_cast<unsigned>(value)));
    m_accepted[m_current] = m_edits[m_current]->text();
}

}  // namespace timedate
