/*
 * Keeps one colour setting and its controls in step: what the user does is written to the setting,
 * and Show redraws the combos, boxes and sliders from it. Setup has to run before the first Show,
 * since it fills the combos that Show searches and sets the range of the sliders. Typing a new
 * number or releasing a dragged thumb turns the setting into a custom colour. Signal blockers and
 * m_filling keep a redraw from being taken for a user's move. Saving and deleting change the list
 * in memory first, then write it out, and go back to a copy if writing fails. The setting is held
 * by reference and must outlive the editor.
 */
#include "trawlmark/displays/ledcoloreditor.h"

#include <algorithm>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>

#include "trawlmark/displays/colordlg.h"
#include "trawlmark/displays/ntpclocklogic.h"
#include "trawlmark/passwords/passwords.h"
#include "uikit/dialog.h"
#include "uikit/acted.h"
#include "uikit/messagebox.h"

namespace displays {

namespace {

QString NameText(const std::string& name) { return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())); }

std::string NameOf(const QString& text) { return CustomColorName(text.toUtf8().toStdString()); }

// A channel box's number (digits only; an emptied box is 0), held to the channel's range.
uint16_t EnteredChannel(const QString& text)
{
    // The limit is applied before the cast: 70000 becomes 400, where a bare cast to 16 bits would
    // give 4464.
    return static_cast<uint16_t>(std::min(text.toUInt(), kColorChannelMax));
}

// Whether a box's text is a number the channel can take (an emptied box stands for 0).
bool InChannelRange(const QString& text)
{
    bool ok = true;
    // toUInt reports failure for an empty string, so the empty box is handled first. "400" passes
    // and "401" does not.
    const unsigned value = text.isEmpty() ? 0u : text.toUInt(&ok);
    return ok && value <= kColorChannelMax;
}

}  // namespace

LedColorEditor::LedColorEditor(QWidget* parent, const LedColorControls& controls, LedColorSetting& setting)
    : QObject(parent), m_parent(parent), m_c(controls), m_setting(setting)
{
    // activated comes only from a user's choice, so the setCurrentIndex calls in Show do not lead
    // back into these handlers.
    connect(m_c.presets, &QComboBox::activated, this, &LedColorEditor::OnPresetChosen);
    connect(m_c.customs, &QComboBox::activated, this, &LedColorEditor::OnCustomChosen);
    for (int i = 0; i < 3; ++i) {
        // Five digits hold any uint16_t, so a device's value above 400 can still be shown whole,
        // and toUInt cannot overflow.
        m_c.edits[i]->setMaxLength(5);
        // The pattern checks for digits only. An empty box or 999 is acceptable to it, so
        // editingFinished still fires and OnEditFinished can judge the range and tell the user.
        m_c.edits[i]->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_c.edits[i]));
        connect(m_c.edits[i], &QLineEdit::editingFinished, this, [this, i] { OnEditFinished(i); });
        connect(m_c.sliders[i], &QSlider::sliderReleased, this, [this, i] { OnThumbReleased(i); });
        // During a drag the slider is down and its changes are passed over until sliderReleased.
        // Moves by keyboard or wheel have no release, so they are taken here.
        connect(m_c.sliders[i], &QSlider::valueChanged, this, [this, i] {
            if (!m_filling && !m_c.sliders[i]->isSliderDown())
                OnSliderMovedElsewhere(i);
        });
    }
    connect(m_c.save, &QPushButton::clicked, this, &LedColorEditor::OnSave);
    connect(m_c.remove, &QPushButton::clicked, this, &LedColorEditor::OnDelete);
}

void LedColorEditor::Setup()
{
    // Filling the combo changes its current row; the blocker keeps that from reaching any
    // listener.
    const QSignalBlocker block(m_c.presets);
    m_c.presets->clear();
    for (size_t code = 0; code < ColorPresetTable.size(); ++code)
        m_c.presets->addItem(QString::fromLatin1(ColorPresetTable[code].name), static_cast<int>(code));
    // Each item carries its code as data, because Fade and Custom have codes of their own that
    // need not equal their row. Show therefore finds rows with findData.
    m_c.presets->addItem(QStringLiteral("Fade"), static_cast<int>(kColorFade));
    m_c.presets->addItem(QStringLiteral("Custom"), static_cast<int>(kColorCustom));
    // No choice until a known code is shown: a code the combo does not list is kept as the
    // device has it rather than read back as the first preset.
    m_c.presets->setCurrentIndex(-1);
    // Only the result -3 is reported here; any other result passes without a message.
    if (LoadCustomColors(m_customs) == -3)
        uikit::MessageBox(m_parent,
                          QStringLiteral("The custom colors file \"%1\" is not a regular file (a named pipe, a device "
                                         "or a folder stands in its place): it is not read, and no custom colors are "
                                         "offered.")
                              .arg(QString::fromStdString(CustomColorsPath())),
                          {}, uikit::MB_OK | uikit::MB_ICONERROR);
    RefillCustoms();
    // setRange may pull a slider's value into the new range and so emit valueChanged, which must
    // not count as a move.
    m_filling = true;
    for (QSlider* s : m_c.sliders)
        s->setRange(0, static_cast<int>(kColorChannelMax));
    m_filling = false;
}

// Leaves no row chosen. OnSave and OnDelete call Show afterwards to select the colour that matches
// the setting.
void LedColorEditor::RefillCustoms()
{
    const QSignalBlocker block(m_c.customs);
    m_c.customs->clear();
    for (const CustomColor& c : m_customs)
        m_c.customs->addItem(NameText(c.name));
    m_c.customs->setCurrentIndex(-1);
}

// Gives a reference into the setting, so assigning to the result changes it. 0 is red, 1 is green
// and any other index is blue.
uint16_t& LedColorEditor::Channel(int channel)
{
    return channel == 0 ? m_setting.red : channel == 1 ? m_setting.green : m_setting.blue;
}

void LedColorEditor::SetControlsEnabled(bool values, bool customs, bool save, bool remove)
{
    for (int i = 0; i < 3; ++i) {
        m_c.edits[i]->setEnabled(values);
        m_c.sliders[i]->setEnabled(values);
    }
    m_c.customs->setEnabled(customs);
    m_c.save->setEnabled(save);
    m_c.remove->setEnabled(remove);
}

// With empty set, the boxes are blank and the sliders stand at 0. Otherwise a box shows the full
// number while its slider stops at its range: 500 reads "500" beside a slider at 400.
void LedColorEditor::ShowValues(bool empty, const std::array<uint16_t, 3>& values)
{
    m_filling = true;
    for (int i = 0; i < 3; ++i) {
        const uint16_t v = empty ? 0 : values[i];
        m_shown[i] = empty ? QString() : QString::number(v);
        // setText also clears the box's modified flag, which is how OnEditFinished tells typed
        // text from text put there by a redraw.
        m_c.edits[i]->setText(m_shown[i]);
        m_c.sliders[i]->setValue(v);
    }
    m_filling = false;
}

void LedColorEditor::Show()
{
    const uint8_t code = m_setting.code;
    const QSignalBlocker b1(m_c.presets), b2(m_c.customs);
    if (code < ColorPresetTable.size()) {
        const ColorPreset& p = ColorPresetTable[code];
        m_c.presets->setCurrentIndex(m_c.presets->findData(static_cast<int>(code)));
        m_c.customs->setCurrentIndex(-1);
        ShowValues(false, {p.red, p.green, p.blue});
        // The channels stay open under a preset: changing one there is how a user gets from a
        // preset to a custom colour.
        SetControlsEnabled(true, false, false, false);
    } else if (code == kColorFade) {
        m_c.presets->setCurrentIndex(m_c.presets->findData(static_cast<int>(kColorFade)));
        m_c.customs->setCurrentIndex(-1);
        ShowValues(true, {});
        SetControlsEnabled(false, false, false, false);
    } else if (code == kColorCustom) {
        m_c.presets->setCurrentIndex(m_c.presets->findData(static_cast<int>(kColorCustom)));
        ShowValues(false, {m_setting.red, m_setting.green, m_setting.blue});
        // The file is read afresh: another dialog may have changed it.
        CustomColorList fresh;
        LoadCustomColors(fresh);
        // A custom colour is recognised by its three numbers, as the setting holds no name. The
        // name found is then looked up in the combo; if it is not listed there, no row is chosen
        // and Delete stays disabled.
        const CustomColor* match = FindCustomColorByValues(fresh, m_setting.red, m_setting.green, m_setting.blue);
        const int index = match ? m_c.customs->findText(NameText(match->name), Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
        m_c.customs->setCurrentIndex(index);
        SetControlsEnabled(true, true, true, index >= 0);
    }
}

void LedColorEditor::Collect()
{
    const QVariant data = m_c.presets->currentData();
    // No row is chosen when the device's code is not listed. Returning here leaves that code and
    // its channels untouched.
    if (!data.isValid())
        return;
    m_setting.code = static_cast<uint8_t>(data.toInt());
    if (m_setting.code == kColorFade) {
        m_setting.red = m_setting.green = m_setting.blue = 0;
    } else if (m_setting.code == kColorCustom) {
        // A channel whose box and slider nobody touched keeps its own number, even one the
        // box could not have taken (a device's value above 400); a touched one gives what
        // the box holds (a moved slider writes its position there).
        for (int i = 0; i < 3; ++i)
            if (uikit::Acted(m_c.edits[i]) || uikit::Acted(m_c.sliders[i]))
                Channel(i) = EnteredChannel(m_c.edits[i]->text());
    }
}

// Choosing Custom changes the code alone, so editing starts from the channel numbers the setting
// already holds.
void LedColorEditor::OnPresetChosen(int index)
{
    const int code = m_c.presets->itemData(index).toInt();
    m_setting.code = static_cast<uint8_t>(code);
    if (code >= 0 && static_cast<size_t>(code) < ColorPresetTable.size()) {
        const ColorPreset& p = ColorPresetTable[static_cast<size_t>(code)];
        m_setting.red = p.red;
        m_setting.green = p.green;
        m_setting.blue = p.blue;
    } else if (code == kColorFade) {
        m_setting.red = m_setting.green = m_setting.blue = 0;
    }
    Show();
    // Comes after Show, which may have enabled Delete because the numbers match a saved colour.
    // After a choice in the preset combo it is off in every case.
    m_c.remove->setEnabled(false);
}

void LedColorEditor::OnCustomChosen(int index)
{
    const std::string name = NameOf(m_c.customs->itemText(index));
    if (const CustomColor* c = FindCustomColorByName(m_customs, name)) {
        m_setting.code = kColorCustom;
        // The list holds wider numbers than the setting, so each is limited before the cast: a
        // stored 1000 is taken as 400.
        m_setting.red = static_cast<uint16_t>(std::min(c->red, kColorChannelMax));
        m_setting.green = static_cast<uint16_t>(std::min(c->green, kColorChannelMax));
        m_setting.blue = static_cast<uint16_t>(std::min(c->blue, kColorChannelMax));
        Show();
    }
}

void LedColorEditor::OnEditFinished(int channel)
{
    QLineEdit* edit = m_c.edits[channel];
    if (!edit->isModified())
        return;  // only passed through: nothing typed, nothing to take
    if (!InChannelRange(edit->text())) {
        // Refused, never cut to 400: the box shows what it showed before, for the user
        // to type again.
        uikit::MessageBox(m_parent, QString::fromStdString(RangeMessage(0, kColorChannelMax)),
                          QString::fromLatin1(trawlmark::kInvalidEntryTitle), uikit::MB_OK | uikit::MB_ICONERROR);
        // This clears the modified flag too, so leaving the box again without typing does not
        // repeat the message.
        edit->setText(m_shown[channel]);
        edit->setFocus();
        edit->selectAll();
        return;
    }
    const uint16_t value = EnteredChannel(edit->text());
    // An emptied box shows the 0 it stands for.
    if (edit->text() != QString::number(value))
        edit->setText(QString::number(value));
    // Text that needed no rewriting still has its modified flag set. Clearing it keeps the next
    // pass through the box from taking the same entry again.
    edit->setModified(false);
    m_shown[channel] = edit->text();
    // Retyping the number already held keeps the preset. If red is 400, entering 400 changes
    // nothing, while 399 makes the colour Custom with the other two channels as they were.
    if (value != Channel(channel)) {
        Channel(channel) = static_cast<uint16_t>(value);
        m_setting.code = kColorCustom;
        Show();
    }
}

std::array<uint32_t, 3> LedColorEditor::ShownValues() const
{
    std::array<uint32_t, 3> values{};
    for (int i = 0; i < 3; ++i) {
        const QString text = m_c.edits[i]->text();
        values[i] = text.isEmpty() ? static_cast<uint32_t>(m_c.sliders[i]->value()) : text.toUInt();
    }
    return values;
}

// A release makes the colour Custom even when the thumb ends where it began; Show then copies the
// position into the box.
void LedColorEditor::OnThumbReleased(int channel)
{
    m_setting.code = kColorCustom;
    Channel(channel) = static_cast<uint16_t>(m_c.sliders[channel]->value());
    Show();
}

void LedColorEditor::OnSliderMovedElsewhere(int channel)
{
    // With no preset chosen (a code the list cannot show) there is nothing to collect: the
    // move makes the colour the person's own, this channel at the slider's position.
    if (m_c.presets->currentIndex() < 0) {
        m_setting.code = kColorCustom;
        Channel(channel) = static_cast<uint16_t>(m_c.sliders[channel]->value());
        Show();
        return;
    }
    // The box is filled before Collect because Collect reads the boxes, not the sliders. m_shown
    // follows, so a number refused later gives way to this position.
    m_shown[channel] = QString::number(m_c.sliders[channel]->value());
    m_c.edits[channel]->setText(m_shown[channel]);
    Collect();
}

bool LedColorEditor::SaveOrRestore(const CustomColorList& before)
{
    if (SaveCustomColors(m_customs) == 0)
        return true;
    m_customs = before;
    uikit::MessageBox(m_parent,
                      QStringLiteral("The custom colors could not be saved to \"%1\".  The change was not kept.")
                          .arg(QString::fromStdString(CustomColorsPath())),
                      {}, uikit::MB_OK | uikit::MB_ICONERROR);
    return false;
}

void LedColorEditor::OnSave()
{
    // What the window shows is saved, never numbers it does not show (those of a code the
    // preset list cannot show).
    const std::array<uint32_t, 3> shown = ShownValues();
    // The dialog works on this candidate through a pointer, and the name and numbers used below
    // are read from it after OK.
    CustomColor candidate(NameOf(m_c.customs->currentText()), shown[0], shown[1], shown[2]);
    CSaveCustomColor dialog(m_parent, &candidate);
    if (uikit::RunModal(dialog) == uikit::IDOK) {
        // The copy has to be taken before the list is touched, as SaveOrRestore can only go back
        // to what it is given.
        const CustomColorList before = m_customs;
        // Names are compared without regard to case, so saving "RED" over "Red" replaces that
        // entry, its spelling included, instead of adding a second one.
        if (CustomColor* same = FindCustomColorNoCase(m_customs, candidate.name)) {
            const int answer = uikit::MessageBox(
                m_parent,
                QStringLiteral("There is already a custom color named '%1'.  OK to overwrite?").arg(NameText(same->name)),
                {}, uikit::MB_OKCANCEL | uikit::MB_ICONWARNING);
            if (answer == uikit::IDOK) {
                *same = candidate;
                SaveOrRestore(before);
            }
            return;
        }
        if (const CustomColor* twin = FindCustomColorByValues(m_customs, candidate.red, candidate.green, candidate.blue)) {
            const int answer = uikit::MessageBox(
                m_parent,
                QStringLiteral("Custom color '%1' already has the same RGB values.  Save anyway?").arg(NameText(twin->name)),
                {}, uikit::MB_OKCANCEL | uikit::MB_ICONWARNING);
            if (answer != uikit::IDOK)
                return;
        }
        AppendCustomColor(m_customs, candidate);
        SaveOrRestore(before);
    }
    // Also reached when the dialog was cancelled. RefillCustoms clears the choice, so Show must
    // follow it.
    RefillCustoms();
    Show();
}

void LedColorEditor::OnDelete()
{
    // Show enables Delete only while a custom row is selected, so the current text names a listed
    // colour.
    const QString name = m_c.customs->currentText();
    const int answer = uikit::MessageBox(
        m_parent, QStringLiteral("About to delete the custom color definition '%1'.  Are you sure?").arg(name), {},
        uikit::MB_OKCANCEL | uikit::MB_ICONERROR);
    if (answer != uikit::IDOK)
        return;
    const CustomColorList before = m_customs;
    RemoveCustomColor(m_customs, NameOf(name));
    SaveOrRestore(before);
    RefillCustoms();
    // The setting keeps its numbers after the deletion. Show selects another saved colour that has
    // the same ones, or leaves the combo without a choice and Delete disabled.
    Show();
}

}  // namespace displays
