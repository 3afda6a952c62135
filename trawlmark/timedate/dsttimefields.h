// The hours-minutes-seconds entry of the daylight-saving and time-zone dialogs: three
// two-character edits laid over a background edit that shows the colons, with one spin
// control for the group.
//
// The field that last had the focus is the group's current field: the spin steps it
// (0-23 for hours, 0-59 for minutes and seconds) and a click on the background gives the
// focus back to it. A number beyond the field's range that the record holds (179 hours)
// shows whole, in the field and the spin, so the person can tell it is out of range; a
// step goes from it into the range (to 23), never from a cut number. Only digits are taken; a key that leaves no hour of 0-23 (minute or
// second of 0-59) to be typed is refused with a message naming the range, and the text
// before it comes back.
#pragma once

#include <array>

#include <QObject>
#include <QString>

class QLineEdit;
class QSpinBox;
class QWidget;

namespace uikit {
class Form;
}

namespace timedate {

class FieldSpin;

class DstTimeFields : public QObject {
    Q_OBJECT
public:
    struct Ids {
        int hours, minutes, seconds, spin, background;
    };
    enum Field { Hours = 0, Minutes = 1, Seconds = 2 };

    // Adds the group to `form`.
    DstTimeFields(uikit::Form& form, const Ids& ids);

    // Shows the three values as "%02u" (filling fires no handler).
    void SetTime(unsigned hours, unsigned minutes, unsigned seconds);
    // A field's number: decimal digits, anything else 0.
    unsigned Value(Field field) const;
    void SetEnabled(bool enabled);

    QLineEdit* Edit(Field field) const { return m_edits[field]; }
    QSpinBox* Spin() const;
    QLineEdit* Background() const { return m_background; }
    Field Current() const { return m_current; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MakeCurrent(Field field);
    void OnEdited(Field field);
    void OnSpinStep(int value);
    void ShowText(Field field, const QString& text);
    void ShowInSpin(Field field);

    std::array<QLineEdit*, 3> m_edits{};
    FieldSpin* m_spin = nullptr;
    QLineEdit* m_background = nullptr;
    Field m_current = Hours;
    // Each field's last text that was not refused.
    std::array<QString, 3> m_accepted;
};

}  // namespace timedate
