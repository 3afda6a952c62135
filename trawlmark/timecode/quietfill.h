// Filling the time-code dialogs' controls from their record without changing a control
// that already shows its value: a dialog refreshed inside a handler of the person's act
// then changes nothing they did not choose, not even for a moment, so nothing counts as
// their act that was not.
#pragma once

#include <QLineEdit>
#include <QString>

namespace clockconfig {

inline void ShowText(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text)
        edit->setText(text);
}

}  // namespace clockconfig
