// CDaysTimeEdit: a single-line edit that shows a time value through a fixed mask (see
// daystimemask.h). The user overtypes digits (from the start of the field clicked) and
// steps time fields with Up and Down; the control keeps the text inside the mask, refuses a
// typed digit that no value in the field's range can start with ("Invalid Entry", naming
// the range) and reports every change of its value with dateTimeEdited(). Insert and Delete do nothing; a paste, cut or drop is kept only when
// the text still follows the mask, and its value is then clamped like a typed one. What the
// person does counts as an act on the control (uikit/acted.h), field by field.
#pragma once

#include <QLineEdit>
#include <string>

#include "trawlmark/shell/controls/daystimemask.h"

namespace shellctl {

class CDaysTimeEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CDaysTimeEdit(QWidget* parent = nullptr);

    // The mask, "JJJ hh:mm:ss.xxx" until the owner sets another.
    const std::string& Mask() const { return m_mask.Mask(); }
    void SetMask(const std::string& mask) { m_mask.SetMask(mask); }

    // Whether the person acted on the mask field of this letter (typed a digit into it, even
    // the one it showed, stepped it, pasted over it) since the control's acts were last
    // forgotten (uikit::ForgetActs). A field nobody touched may show a value clamped from
    // one it cannot show; its owner keeps the stored value for it.
    bool FieldActed(char letter) const;
    // The letters of all fields acted on, in the order of the first act on each.
    std::string ActedFields() const;

    std::string FormatText(const DaysTimeValue* value) const { return m_mask.FormatText(value); }
    DaysTimeValue ParseText(const std::string& text) const;

    // Shows the value (clamped), keeps the caret where it was and reports the change.
    void SetValue(const DaysTimeValue& value);
    DaysTimeValue GetValue() const { return ParseText(text().toStdString()); }

signals:
    // The value changed (after typing, a step, a paste or SetValue).
    void dateTimeEdited();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Apply(const DaysTimeMask::Edit& edit);
    void PlaceCaret(int caret);
    void OnTextEdited();
    // Records the person's act on these fields and reports it as an edit of the text
    // (textEdited), which the typing, done through setText, would not give.
    void NoteActs(const std::string& fields);

    DaysTimeMask m_mask;
    std::string m_actedFields;
    bool m_reportingAct = false;
};

}  // namespace shellctl
