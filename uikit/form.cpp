#include "uikit/form.h"

#include <algorithm>

#include "uikit/acted.h"
#include "uikit/controlid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QPointer>
#include <QSpinBox>

namespace uikit {

namespace {

// A control a person types into or chooses in.
bool IsEntryField(const QWidget* w)
{
    return qobject_cast<const QLineEdit*>(w) != nullptr || qobject_cast<const QAbstractSpinBox*>(w) != nullptr ||
           qobject_cast<const QComboBox*>(w) != nullptr;
}

// The width a layout gives a label of a row: what it asks for, within the least and the
// most the dialog allows it (a width the dialog gave it stands as given).
int LaidWidth(const QWidget& label)
{
    const int asked = std::max(label.sizeHint().width(), label.minimumSizeHint().width());
    return std::max(std::min(asked, label.maximumWidth()), label.minimumWidth());
}

bool Shown(const QWidget& w)
{
    return w.parentWidget() == nullptr ? !w.isHidden() : w.isVisibleTo(w.parentWidget());
}

// The labels that open the rows of one vertical layout, each followed by a field: the
// column a person reads them as.
class FieldColumn : public QObject {
public:
    explicit FieldColumn(QLayout* column) : QObject(column) {}

    static FieldColumn* Of(QLayout* column)
    {
        for (QObject* child : column->children())
            if (auto* own = dynamic_cast<FieldColumn*>(child))
                return own;
        return new FieldColumn(column);
    }

    void Add(QWidget* label) { m_labels.emplace_back(label); }

    // The widest label of a row shown.
    int Widest() const
    {
        int widest = 0;
        for (const QPointer<QWidget>& label : m_labels)
            if (label != nullptr && Shown(*label))
                widest = std::max(widest, LaidWidth(*label));
        return widest;
    }

private:
    std::vector<QPointer<QWidget>> m_labels;
};

// The room after a label that makes up the difference to the widest label shown in its
// column, so that the fields after them start at one left edge; a hidden row does not
// widen the others. Asked afresh each time a layout is worked out (every activation asks
// its items again), so a label's later text, font or visibility counts, and labels the
// dialog already made as wide as each other get no room at all: their fields stay where
// they are.
class ColumnGap : public QLayoutItem {
public:
    ColumnGap(FieldColumn* column, QWidget* label) : m_column(column), m_label(label) {}

    QSize sizeHint() const override
    {
        if (m_column == nullptr || m_label == nullptr || !Shown(*m_label))
            return {0, 0};
        return {std::max(0, m_column->Widest() - LaidWidth(*m_label)), 0};
    }
    QSize minimumSize() const override { return sizeHint(); }
    QSize maximumSize() const override { return sizeHint(); }
    Qt::Orientations expandingDirections() const override { return {}; }
    // As a spacer: no spacing of the layout's own around it.
    bool isEmpty() const override { return true; }
    void setGeometry(const QRect& rect) override { m_rect = rect; }
    QRect geometry() const override { return m_rect; }

private:
    QPointer<FieldColumn> m_column;
    QPointer<QWidget> m_label;
    QRect m_rect;
};

void JoinColumn(QLayout* column, QBoxLayout* row, QWidget* label)
{
    FieldColumn* labels = FieldColumn::Of(column);
    labels->Add(label);
    // The label keeps its width whatever room the row has: the room goes to the field.
    label->setSizePolicy(QSizePolicy::Fixed, label->sizePolicy().verticalPolicy());
    row->insertItem(1, new ColumnGap(labels, label));
}

}  // namespace

Form::Form(QWidget* host) : m_layout(new QVBoxLayout(host)), m_host(host) {}

Form::Form(QBoxLayout* layout, QWidget* host) : m_layout(layout), m_host(host) {}

void Form::Place(QWidget* widget, int id)
{
    SetControlId(widget, id);
    WatchActs(widget);
    m_layout->addWidget(widget);
    // A row that a label opens and a field follows belongs to the column of rows of the
    // vertical layout it stands in.
    auto* column = qobject_cast<QBoxLayout*>(m_layout->parent());
    if (m_layout->count() == 2 && IsEntryField(widget) && column != nullptr &&
        (column->direction() == QBoxLayout::TopToBottom || column->direction() == QBoxLayout::BottomToTop) &&
        m_layout->direction() == QBoxLayout::LeftToRight)
        if (auto* label = qobject_cast<QLabel*>(m_layout->itemAt(0)->widget()))
            JoinColumn(column, m_layout, label);
}

QLabel* Form::Label(const QString& text, int id)
{
    return Add(new QLabel(text, m_host), id);
}

QLineEdit* Form::Edit(int id, int maxLength)
{
    auto* edit = new QLineEdit(m_host);
    if (maxLength > 0) edit->setMaxLength(maxLength);
    return Add(edit, id);
}

QLineEdit* Form::Password(int id, int maxLength)
{
    QLineEdit* edit = Edit(id, maxLength);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QCheckBox* Form::Check(int id, const QString& text)
{
    return Add(new QCheckBox(text, m_host), id);
}

QRadioButton* Form::Radio(int id, const QString& text)
{
    return Add(new QRadioButton(text, m_host), id);
}

QComboBox* Form::Combo(int id)
{
    return Add(new QComboBox(m_host), id);
}

QSpinBox* Form::Spin(int id, int minimum, int maximum)
{
    auto* spin = new QSpinBox(m_host);
    spin->setRange(minimum, maximum);
    return Add(spin, id);
}

QPushButton* Form::Button(int id, const QString& text)
{
    auto* button = new QPushButton(text, m_host);
    button->setAutoDefault(false);
    return Add(button, id);
}

Form Form::Row()
{
    auto* row = new QHBoxLayout;
    m_layout->addLayout(row);
    return Form(row, m_host);
}

Form Form::Column()
{
    auto* column = new QVBoxLayout;
    m_layout->addLayout(column);
    return Form(column, m_host);
}

Form Form::Field(const QString& label, int labelId)
{
    Form row = Row();
    row.Label(label, labelId);
    return row;
}

Form Form::Group(const QString& title, int id)
{
    auto* box = Add(new QGroupBox(title, m_host), id);
    return Form(new QVBoxLayout(box), box);
}

Form Form::GroupRow(const QString& title, int id)
{
    auto* box = Add(new QGroupBox(title, m_host), id);
    return Form(new QHBoxLayout(box), box);
}

void Form::Stretch()
{
    m_layout->addStretch(1);
}

void Form::Spacing(int pixels)
{
    m_layout->addSpacing(pixels);
}

QDialogButtonBox* Form::OkCancel(const QString& okText, const QString& cancelText)
{
    auto* buttons = new QDialogButtonBox(m_host);
    QPushButton* ok = buttons->addButton(okText, QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(cancelText, QDialogButtonBox::RejectRole);
    SetControlId(ok, IDC_OK);
    SetControlId(cancel, IDC_CANCEL);
    ok->setDefault(true);
    m_layout->addWidget(buttons);
    QWidget* top = m_host->window();
    if (auto* dialog = qobject_cast<QDialog*>(top)) {
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    }
    return buttons;
}

void SameWidth(const std::vector<QWidget*>& widgets)
{
    int widest = 0;
    for (QWidget* w : widgets)
        if (w != nullptr)
            widest = std::max({widest, w->sizeHint().width(), w->minimumWidth()});
    for (QWidget* w : widgets)
        if (w != nullptr)
            w->setMinimumWidth(widest);
}

}  // namespace uikit
