// The colour controls that the "LED Color" dialog and the display-properties dialog share:
// a preset combo, a custom-colour combo, a slider and an edit per channel, and the "Save
// Custom Color" and "Delete Custom Color" buttons. The editor writes into the setting it is
// given while the user works, keeps the dialog's custom colour list and asks the save and
// delete questions.
#pragma once

#include <QObject>
#include <QString>
#include <array>

#include "trawlmark/displays/customcolors.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QWidget;

namespace displays {

struct LedColorControls {
    QComboBox* presets = nullptr;
    QComboBox* customs = nullptr;
    std::array<QSlider*, 3> sliders{};
    std::array<QLineEdit*, 3> edits{};
    QPushButton* save = nullptr;
    QPushButton* remove = nullptr;
};

class LedColorEditor : public QObject {
    Q_OBJECT
public:
    // parent: the dialog that owns the controls (and the boxes' parent).
    LedColorEditor(QWidget* parent, const LedColorControls& controls, LedColorSetting& setting);

    // Fills the combos (loading the custom colours) and gives the sliders their range.
    void Setup();
    // Shows the setting by its code; an unknown code leaves the controls as they are.
    void Show();
    // Takes the code from the preset combo and, for "Custom", the values from the edits.
    void Collect();

    const CustomColorList& Customs() const { return m_customs; }

private:
    void OnPresetChosen(int index);
    void OnCustomChosen(int index);
    void OnEditFinished(int channel);
    void OnThumbReleased(int channel);
    void OnSliderMovedElsewhere(int channel);
    void OnSave();
    void OnDelete();
    void RefillCustoms();
    // The channels as the window shows them: each box's number, or where a box is empty
    // (nothing shown yet) its slider's position.
    std::array<uint32_t, 3> ShownValues() const;
    // Saves the list; on failure tells the user and puts the list back as it was.
    bool SaveOrRestore(const CustomColorList& before);
    uint16_t& Channel(int channel);
    void SetControlsEnabled(bool values, bool customs, bool save, bool remove);
    void ShowValues(bool empty, const std::array<uint16_t, 3>& values);

    QWidget* m_parent;
    LedColorControls m_c;
    LedColorSetting& m_setting;
    CustomColorList m_customs;
    bool m_filling = false;
    // What each channel's box last showed as a value it holds (the setting's, the
    // slider's, an accepted number): a refused number gives way to it again.
    std::array<QString, 3> m_shown;
};

}  // namespace displays
