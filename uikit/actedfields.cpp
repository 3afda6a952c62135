#include "uikit/actedfields.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "uikit/acted.h"
#include "uikit/controlid.h"
#include "uikit/dialog.h"
#include "uikit/form.h"

namespace uikit {

struct ActedFields::Frame {
    ActedFields* recorder = nullptr;
    std::vector<ActedField> fields;  // what the window's inner windows handed on
    QDialog* dialog = nullptr;       // the window being run
};

namespace {

// The recorders alive and the windows being run, innermost last; the GUI thread's alone.
std::vector<ActedFields*> g_recorders;
std::vector<ActedFields::Frame*> g_frames;

QString Cleaned(QString text)
{
    text.remove(QLatin1Char('&'));
    text = text.simplified();
    while (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text;
}

// The layout, `layout` or one inside it, that holds `widget` itself; null when none does.
QLayout* HolderOf(QLayout* layout, const QWidget* widget)
{
    for (int i = 0; layout && i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget)
            return layout;
        if (QLayout* inner = HolderOf(item->layout(), widget))
            return inner;
    }
    return nullptr;
}

// The text of the last label that stands before `control` in the row that holds it (a
// form's label and field), empty when there is none.
QString RowLabel(QWidget* control)
{
    QWidget* host = control->parentWidget();
    QLayout* row = host ? HolderOf(host->layout(), control) : nullptr;
    QString label;
    for (int i = 0; row && i < row->count() && row->itemAt(i)->widget() != control; ++i)
        if (auto* l = qobject_cast<QLabel*>(row->itemAt(i)->widget()); l && !Cleaned(l->text()).isEmpty())
            label = Cleaned(l->text());
    return label;
}

// The window's title and the control's label: its buddy label, its own text, the label
// before it in its row, or the box it stands in. `control`: the control of that id the
// field is declared on; `host`, when given, the page it stands on, whose title (a tab's
// "Port 2") comes between.
std::string Where(const Dialog& dialog, QWidget* control, const QWidget* host)
{
    QString where = Cleaned(dialog.windowTitle());
    if (host && !Cleaned(host->windowTitle()).isEmpty())
        where += where.isEmpty() ? Cleaned(host->windowTitle()) : QStringLiteral(": ") + Cleaned(host->windowTitle());
    QString label;
    if (control) {
        for (QLabel* l : dialog.findChildren<QLabel*>())
            if (l->buddy() == control)
                label = Cleaned(l->text());
        if (label.isEmpty())
            if (auto* button = qobject_cast<QAbstractButton*>(control))
                label = Cleaned(button->text());
        if (label.isEmpty())
            label = RowLabel(control);
        for (QWidget* w = control->parentWidget(); label.isEmpty() && w && w != &dialog; w = w->parentWidget())
            if (auto* box = qobject_cast<QGroupBox*>(w))
                label = Cleaned(box->title());
    }
    if (!label.isEmpty())
        where += where.isEmpty() ? label : QStringLiteral(": ") + label;
    return where.toStdString();
}

// What `control` shows of its value, for a question about its field; `typed` when the
// person writes it as text, `secret` when it hides what is typed. A choice not taken (a
// radio button not checked) shows nothing: the group's checked one speaks for the field.
std::string ShownText(const QWidget* control, bool& typed, bool& secret)
{
    typed = secret = false;
    if (const auto* edit = qobject_cast<const QLineEdit*>(control)) {
        secret = edit->echoMode() != QLineEdit::Normal;
        typed = !secret;
        return typed ? edit->text().toStdString() : std::string();
    }
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(control)) {
        typed = true;
        return spin->text().toStdString();
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(control)) {
        typed = combo->isEditable();
        return combo->currentText().toStdString();
    }
    if (const auto* radio = qobject_cast<const QRadioButton*>(control))
        return radio->isChecked() ? Cleaned(radio->text()).toStdString() : std::string();
    if (const auto* box = qobject_cast<const QAbstractButton*>(control); box && box->isCheckable())
        return box->isChecked() ? "checked" : "not checked";
    return {};
}

// Whether the window offers Cancel (a button of that id or of a button box's reject role,
// not hidden). A window without it (a panel whose inner windows' OK is final) cannot take
// back what its inner windows wrote into the opener's copy, however it is closed.
bool OffersCancel(const QDialog& dialog)
{
    for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>(ControlName(IDC_CANCEL)))
        if (b->window() == &dialog && !b->isHidden())
            return true;
    for (QDialogButtonBox* box : dialog.findChildren<QDialogButtonBox*>())
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QDialogButtonBox::RejectRole && !b->isHidden())
                return true;
    return false;
}

// Whether what `dialog`'s inner windows accepted reaches its opener however it closes: a
// window that writes nothing itself, or that offers no Cancel (a panel of launchers, whose
// windows write into the opener's copy at their own OK), unless its inner windows write into
// a copy of its own (Dialog::KeepsInnerWindowsCopy) or it writes the device itself
// (Dialog::WritesTheDeviceItself). Any other window's Cancel drops them with its own copy.
bool PassesOnHoweverItCloses(const QDialog& dialog)
{
    const auto* own = qobject_cast<const Dialog*>(&dialog);
    if (own && (own->KeepsInnerWindowsCopy() || own->WritesTheDeviceItself()))
        return false;
    const std::optional<WrittenBytes> map = own ? own->BytesWritten() : std::nullopt;
    return (map && map->empty()) || !OffersCancel(dialog);
}

}  // namespace

ActedFields::ActedFields(const QDialog* owner) : m_owner(owner)
{
    g_recorders.push_back(this);
}

ActedFields::~ActedFields()
{
    g_recorders.erase(std::remove(g_recorders.begin(), g_recorders.end(), this), g_recorders.end());
    for (Frame* f : g_frames)
        if (f->recorder == this)
            f->recorder = nullptr;
}

std::vector<ActedField> ActedFields::FieldsNow() const
{
    std::vector<ActedField> out = m_fields;
    // The windows still open, outermost first: what one holds reaches the recorder only
    // through each window that opened it, and a window that may yet drop it (its Cancel)
    // keeps it, and all inside it, out until its OK.
    for (const Frame* f : g_frames) {
        if (f->recorder != this)
            continue;
        if (!f->dialog || !PassesOnHoweverItCloses(*f->dialog))
            break;
        out.insert(out.end(), f->fields.begin(), f->fields.end());
    }
    return out;
}

std::vector<ActedField> ActedFields::HandedOnTo(const QDialog& window)
{
    for (const Frame* f : g_frames)
        if (f->dialog == &window)
            return f->fields;
    return {};
}

void ActedFields::Forget(const std::string& record)
{
    const auto ofRecord = [&record](const ActedField& f) { return f.bytes.record == record; };
    m_fields.erase(std::remove_if(m_fields.begin(), m_fields.end(), ofRecord), m_fields.end());
    // The windows still open (one that wrote through its own Apply, those that opened it):
    // what they hold of the record was written too, so a later OK does not hand it on as
    // acts still to write. An act after this one counts again.
    for (Frame* f : g_frames) {
        if (f->recorder != this)
            continue;
        f->fields.erase(std::remove_if(f->fields.begin(), f->fields.end(), ofRecord), f->fields.end());
        const auto* own = qobject_cast<const Dialog*>(f->dialog);
        const std::optional<WrittenBytes> map = own ? own->BytesWritten() : std::nullopt;
        if (!map)
            continue;
        for (const ControlBytes& c : *map) {
            // A control that writes another record too keeps its act for that one.
            const bool onlyThis = !c.bytes.empty() && std::all_of(c.bytes.begin(), c.bytes.end(), [&record](const RecordBytes& b) {
                return b.record == record;
            });
            if (onlyThis)
                ForgetActs(c.host ? FindControl<QWidget>(c.host, c.control) : own->Control(c.control));
        }
    }
}

ActedFields::Frame* ActedFields::Begin(QDialog& dialog)
{
    if (g_recorders.empty() || g_recorders.back()->m_owner == &dialog)
        return nullptr;
    auto* frame = new Frame{g_recorders.back(), {}, &dialog};
    g_frames.push_back(frame);
    return frame;
}

void ActedFields::End(Frame* frame, QDialog& dialog, bool accepted)
{
    if (!frame)
        return;
    g_frames.erase(std::remove(g_frames.begin(), g_frames.end(), frame), g_frames.end());
    const auto* own = qobject_cast<const Dialog*>(&dialog);
    const std::optional<WrittenBytes> map = own ? own->BytesWritten() : std::nullopt;
    // A window that wrote the device itself at its OK leaves nothing of its own or of its
    // inner windows to write. (Its own fields go on only with its OK.)
    const bool itself = own && own->WritesTheDeviceItself();
    const bool passesOn = !itself && (accepted || PassesOnHoweverItCloses(dialog));
    if (accepted && map && !itself) {
        const std::vector<ActedField> declared = DeclaredFields(*own);
        frame->fields.insert(frame->fields.end(), declared.begin(), declared.end());
    }
    // The window that opened this one, or the recorder itself.
    Frame* parent = nullptr;
    for (Frame* f : g_frames)
        if (f->recorder == frame->recorder)
            parent = f;
    if (passesOn && frame->recorder) {
        std::vector<ActedField>& to = parent ? parent->fields : frame->recorder->m_fields;
        to.insert(to.end(), frame->fields.begin(), frame->fields.end());
    }
    delete frame;
}

}  // namespace uikit

namespace uikit {

std::vector<ActedField> DeclaredFields(const Dialog& dialog)
{
    std::vector<ActedField> out;
    const std::optional<WrittenBytes> map = dialog.BytesWritten();
    if (!map)
        return out;
    static unsigned long takes = 0;
    const unsigned long take = ++takes;
    for (const ControlBytes& c : *map) {
        QWidget* control = c.host ? FindControl<QWidget>(c.host, c.control) : dialog.Control(c.control);
        const bool acted = uikit::Acted(control);
        const auto* push = qobject_cast<const QPushButton*>(control);
        const bool button = push && !push->isCheckable();
        bool typed = false, secret = false;
        const std::string shown = ShownText(control, typed, secret);
        for (const RecordBytes& b : c.bytes)
            out.push_back({b, Where(dialog, control, c.host), acted, button, shown, typed, secret, c.bytes.size() == 1,
                           take, dialog.ValueText(b)});
    }
    return out;
}

std::vector<ActedField> OpenWindowFields(const Dialog& dialog)
{
    std::vector<ActedField> out = DeclaredFields(dialog);
    const std::vector<ActedField> handed = ActedFields::HandedOnTo(dialog);
    out.insert(out.end(), handed.begin(), handed.end());
    return out;
}

}  // namespace uikit
