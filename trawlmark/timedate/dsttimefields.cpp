#include "trawlmark/timedate/dsttimefields.h"

#include <QEvent>

#include <algorithm>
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
constexpr int kMaxHour = 23;
constexpr int kMaxMinuteOrSecond = 59;
constexpr char kBackgroundText[] = "     :      :";

QString TwoDigits(unsigned value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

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
        edit->setMaxLength(kFieldChars);
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        edit->setFrame(false);
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 4);
        uikit::SetControlId(edit, fieldIds[f]);
        inner->addWidget(edit);
        if (f < 2)
            inner->addWidget(new QLabel(QStringLiteral(":"), m_background));
        m_edits[static_cast<size_t>(f)] = edit;
        edit->installEventFilter(this);
        const Field field = static_cast<Field>(f);
        connect(edit, &QLineEdit::textEdited, this, [this, field] { OnEdited(field); });
    }
    inner->addStretch();
    m_background->installEventFilter(this);
    // The spin gets the room it asks for: squeezed, its number and arrows were clipped.
    m_spin = row.Spin(ids.spin, 0, kMaxHour);
    m_spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    connect(m_spin, &QSpinBox::valueChanged, this, &DstTimeFields::OnSpinStep);
}

void DstTimeFields::SetTime(unsigned hours, unsigned minutes, unsigned seconds)
{
    const unsigned values[3] = {hours, minutes, seconds};
    for (size_t f = 0; f < 3; ++f) {
        QSignalBlocker block(m_edits[f]);
        m_edits[f]->setText(TwoDigits(values[f]));
        m_accepted[f] = m_edits[f]->text();
    }
    QSignalBlocker block(m_spin);
    m_spin->setValue(static_cast<int>(Value(m_current)));
}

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

bool DstTimeFields::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        for (size_t f = 0; f < 3; ++f)
            if (watched == m_edits[f])
                MakeCurrent(static_cast<Field>(f));
    } else if (watched == m_background && event->type() == QEvent::MouseButtonPress) {
        m_edits[m_current]->setFocus(Qt::MouseFocusReason);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void DstTimeFields::MakeCurrent(Field field)
{
    m_current = field;
    QSignalBlocker block(m_spin);
    m_spin->setRange(0, field == Hours ? kMaxHour : kMaxMinuteOrSecond);
    m_spin->setValue(static_cast<int>(Value(field)));
}

void DstTimeFields::OnEdited(Field field)
{
    static const char* const kNames[] = {"hour", "minute", "second"};
    QLineEdit* edit = m_edits[field];
    const std::optional<std::string> refusal = shellctl::TypedPrefixRefusal(
        kNames[field], edit->text().toStdString(), kFieldChars, 0, field == Hours ? kMaxHour : kMaxMinuteOrSecond);
    if (!refusal) {
        m_accepted[field] = edit->text();
        // The spin shows and steps from what its field holds now.
        if (field == m_current) {
            QSignalBlocker block(m_spin);
            m_spin->setValue(static_cast<int>(Value(field)));
        }
        return;
    }
    // Refused, not replaced by another value: the text before the key comes back.
    const int caret = std::max(edit->cursorPosition() - 1, 0);
    edit->setText(m_accepted[field]);
    edit->setCursorPosition(std::min(caret, static_cast<int>(m_accepted[field].size())));
    uikit::MessageBox(edit->window(), QString::fromStdString(*refusal), QStringLiteral("Invalid Entry"),
                      uikit::MB_OK | uikit::MB_ICONWARNING);
}

void DstTimeFields::OnSpinStep(int value)
{
    m_edits[m_current]->setText(TwoDigits(static_cast<unsigned>(value)));
    m_accepted[m_current] = m_edits[m_current]->text();
}

}  // namespace timedate
