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
#include <QSpacerItem>
#include <QSpinBox>
#include <QEvent>

namespace uikit {

namespace {

// A control a person types into or chooses in.
bool IsField(const QWidget* w)
{
    return qobject_cast<const QLineEdit*>(w) != nullptr || qobject_cast<const QAbstractSpinBox*>(w) != nullptr ||
           qobject_cast<const QComboBox*>(w) != nullptr;
}

// The labels that open the rows of one vertical layout, each followed by a field: the
// column a person reads them as. A space after each label shown makes up the difference to
// the widest, so that the fields after them start at one left edge; a hidden row does not
// widen the others. The space is settled again when a label is polished (before its window
// is first laid out, with its final text and font), shown or hidden, or given another font.
// The labels themselves keep the widths they have (one the dialog gives a label to line
// it up with others counts).
class FieldColumn : public QObject {
public:
    explicit FieldColumn(QLayout* column) : QObject(column) {}

    static void Join(QLayout* column, QBoxLayout* row, QWidget* label)
    {
        FieldColumn* labels = nullptr;
        for (QObject* child : column->children())
            if (auto* own = dynamic_cast<FieldColumn*>(child))
                labels = own;
        if (labels == nullptr)
            labels = new FieldColumn(column);
        // The label keeps its width whatever room the row has: the room goes to the field.
        label->setSizePolicy(QSizePolicy::Fixed, label->sizePolicy().verticalPolicy());
        auto* space = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        row->insertItem(1, space);
        // Its size known now as it will be shown (font and style), so that the window's first
        // layout already makes room for the column.
        label->ensurePolished();
        labels->m_rows.push_back({label, row, space});
        label->installEventFilter(labels);
        labels->Settle();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Polish || type == QEvent::ShowToParent || type == QEvent::HideToParent ||
            type == QEvent::FontChange)
            Settle();
        return QObject::eventFilter(watched, event);
    }

private:
    struct Row {
        QPointer<QWidget> label;
        QBoxLayout* layout;  // owned by the column's layout, as this is
        QSpacerItem* space;  // owned by the row
    };

    static int Width(const QWidget& label) { return std::max(label.sizeHint().width(), label.minimumWidth()); }

    void Settle()
    {
        int widest = 0;
        for (const Row& r : m_rows)
            if (r.label != nullptr && (r.label->parentWidget() == nullptr || r.label->isVisibleTo(r.label->parentWidget())))
                widest = std::max(widest, Width(*r.label));
        bool changed = false;
        for (const Row& r : m_rows) {
            if (r.label == nullptr)
                continue;
            const int space = std::max(0, widest - Width(*r.label));
            if (r.space->sizeHint().width() == space)
                continue;
            r.space->changeSize(space, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
            r.layout->invalidate();
            changed = true;
        }
        // Every layout the column stands in, and every widget around it up to its window,
        // forgets the sizes it knew, so that whoever asks them next (a tab control around a
        // page, the window's own layout) hears the new ones.
        if (!changed)
            return;
        for (QObject* l = parent(); qobject_cast<QLayout*>(l) != nullptr; l = l->parent())
            static_cast<QLayout*>(l)->invalidate();
        for (QWidget* w = static_cast<QLayout*>(parent())->parentWidget(); w != nullptr && !w->isWindow();
             w = w->parentWidget())
            w->updateGeometry();
    }

    std::vector<Row> m_rows;
};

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
    if (m_layout->count() == 2 && IsField(widget) && column != nullptr &&
        (column->direction() == QBoxLayout::TopToBottom || column->direction() == QBoxLayout::BottomToTop) &&
        m_layout->direction() == QBoxLayout::LeftToRight)
        if (auto* label = qobject_cast<QLabel*>(m_layout->itemAt(0)->widget()))
            FieldColumn::Join(column, m_layout, label);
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
