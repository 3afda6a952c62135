// A small builder for dialog layouts in code. A Form appends to one box layout; Row() and
// Group() give nested Forms. Every method takes the control's id (-1 for none) and returns
// the widget, parented to the form's host, so the dialog can keep it.
//
//   uikit::Form form(this);
//   auto* name = form.Field("Name:").Edit(IDC_NAME, 31);
//   auto box = form.Group("Options");
//   box.Check(IDC_DHCP, "Use DHCP");
//   form.OkCancel();
#pragma once

#include <QBoxLayout>
#include <QString>
#include <vector>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QWidget;

namespace uikit {

// Ids of the standard buttons, as dialogs are designed with them.
enum : int { IDC_OK = 1, IDC_CANCEL = 2 };

class Form {
public:
    // Lays out host vertically (host must not have a layout yet).
    explicit Form(QWidget* host);
    // Appends to an existing layout whose widgets belong to host.
    Form(QBoxLayout* layout, QWidget* host);

    QLabel* Label(const QString& text, int id = -1);
    QLineEdit* Edit(int id, int maxLength = 0);
    QLineEdit* Password(int id, int maxLength = 0);
    QCheckBox* Check(int id, const QString& text);
    QRadioButton* Radio(int id, const QString& text);
    QComboBox* Combo(int id);
    QSpinBox* Spin(int id, int minimum, int maximum);
    QPushButton* Button(int id, const QString& text);
    // Adds any widget (made by the caller) with an id.
    template <class W>
    W* Add(W* widget, int id = -1);

    // A row that starts with a label; the control follows on the returned row.
    Form Field(const QString& label, int labelId = -1);

    Form Row();                                           // a horizontal run of controls
    Form Column();                                        // a vertical run (a column of a row)
    Form Group(const QString& title, int id = -1);        // a framed group, laid out vertically
    Form GroupRow(const QString& title, int id = -1);     // a framed group, laid out horizontally
    void Stretch();
    void Spacing(int pixels);

    // OK and Cancel (ids 1 and 2) at the right, wired to the host dialog's accept/reject;
    // OK is the default button.
    QDialogButtonBox* OkCancel(const QString& okText = QStringLiteral("OK"),
                               const QString& cancelText = QStringLiteral("Cancel"));

    QBoxLayout* Layout() const { return m_layout; }
    QWidget* Host() const { return m_host; }

private:
    void Place(QWidget* widget, int id);

    QBoxLayout* m_layout;
    QWidget* m_host;
};

// Gives the widgets (the labels in front of a column of fields) one width, the widest
// one's (a widget is as wide as its size hint or its minimum width, whichever is more), so
// that the fields after them line up. Called again with one more widget, it widens all.
void SameWidth(const std::vector<QWidget*>& widgets);

// Whether a typed text survives as Latin-1 bytes (how settings and devices keep it): a
// character outside that set would become '?', another text than the one typed.
inline bool IsLatin1(const QString& text)
{
    return QString::fromLatin1(text.toLatin1()) == text;
}

template <class W>
W* Form::Add(W* widget, int id)
{
    Place(widget, id);
    return widget;
}

}  // namespace uikit
