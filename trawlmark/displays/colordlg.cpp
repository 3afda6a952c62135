/*
 * Builds two colour dialogs that work on objects owned by their callers, which must be non-null
 * and outlive the dialog. The naming dialog shows the candidate's channels as plain text and
 * writes back only the name, on OK. The colour dialog just lays out its controls and passes them
 * with the setting to a LedColorEditor, which does the work from then on.
 */
#include "trawlmark/displays/colordlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "trawlmark/displays/ledcoloreditor.h"
#include "uikit/form.h"

CSaveCustomColor::CSaveCustomColor(QWidget* parent, CustomColor* candidate)
    : uikit::Dialog(parent), m_candidate(candidate)
{
    setWindowTitle(QStringLiteral("Save Custom Color"));
    uikit::Form form(this);
    form.Field(QStringLiteral("Red:")).Label(QString(), IDC_RED);
    form.Field(QStringLiteral("Green:")).Label(QString(), IDC_GREEN);
    form.Field(QStringLiteral("Blue:")).Label(QString(), IDC_BLUE);
    // The edit limits characters while a stored name is limited in bytes, so a name with accented
    // letters can pass here and still be cut by SetName.
    m_name = form.Field(QStringLiteral("Name:")).Edit(IDC_NAME, static_cast<int>(kCustomColorNameMax));
    form.OkCancel();
}

void CSaveCustomColor::OnInitDialog()
{
    Control<QLabel>(IDC_RED)->setText(QString::number(m_candidate->red));
    Control<QLabel>(IDC_GREEN)->setText(QString::number(m_candidate->green));
    Control<QLabel>(IDC_BLUE)->setText(QString::number(m_candidate->blue));
    m_name->setText(QString::fromUtf8(m_candidate->name.c_str()));
}

bool CSaveCustomColor::OnOK()
{
    // Going through SetName keeps the byte limit. An empty name is accepted here and the dialog
    // closes.
    m_candidate->SetName(m_name->text().toUtf8().toStdString());
    return true;
}

namespace {

QSlider* ChannelSlider(uikit::Form& row, int id)
{
    return row.Add(new QSlider(Qt::Horizontal, row.Host()), id);
}

}  // namespace

CColor::CColor(QWidget* parent, LedColorSetting* setting) : uikit::Dialog(parent)
{
    setWindowTitle(QStringLiteral("LED Color"));
    uikit::Form form(this);
    displays::LedColorControls c;
    c.presets = form.Field(QStringLiteral("Color:")).Combo(IDC_PRESETS);
    c.customs = form.Field(QStringLiteral("Custom color:")).Combo(IDC_CUSTOMS);
    const char* names[3] = {"Red:", "Green:", "Blue:"};
    for (int i = 0; i < 3; ++i) {
        uikit::Form row = form.Field(QString::fromLatin1(names[i]));
        // Relies on the slider ids and the edit ids each being consecutive in red, green, blue
        // order; renumbering one breaks this loop.
        c.sliders[i] = ChannelSlider(row, IDC_RED_SLIDER + i);
        // Three characters are enough for the largest channel value, 400.
        c.edits[i] = row.Edit(IDC_RED + i, 3);
    }
    uikit::Form buttons = form.Row();
    c.save = buttons.Button(IDC_SAVE_CUSTOM, QStringLiteral("Save Custom Color"));
    c.remove = buttons.Button(IDC_DELETE_CUSTOM, QStringLiteral("Delete Custom Color"));
    form.OkCancel();
    // Created last, because it receives the finished set of controls, buttons included.
    m_editor = new displays::LedColorEditor(this, c, *setting);
}

void CColor::OnInitDialog()
{
    m_editor->Setup();
    m_editor->Show();
}
