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
#include <QSpinBox>

namespace uikit {

Form::Form(QWidget* host) : m_layout(new QVBoxLayout(host)), m_host(host) {}

Form::Form(QBoxLayout* layout, QWidget* host) : m_layout(layout), m_host(host) {}

void Form::Place(QWidget* widget, int id)
{
    SetControlId(widget, id);
    WatchActs(widget);
    m_layout->addWidget(widget);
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
