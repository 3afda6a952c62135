// The "LED Color" dialog, which edits one colour setting in place, and the "Save Custom
// Color" dialog, in which the operator names a new custom colour.
#pragma once

#include "trawlmark/displays/customcolors.h"
#include "uikit/dialog.h"

class QLineEdit;

namespace displays {
class LedColorEditor;
}

class CSaveCustomColor : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int { IDC_RED = 1864, IDC_GREEN = 1865, IDC_BLUE = 1866, IDC_NAME = 1424 };

    CSaveCustomColor(QWidget* parent, CustomColor* candidate);

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    CustomColor* m_candidate;
    QLineEdit* m_name;
};

class CColor : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDC_PRESETS = 1126,
        IDC_CUSTOMS = 1127,
        IDC_RED_SLIDER = 1128,
        IDC_GREEN_SLIDER = 1129,
        IDC_BLUE_SLIDER = 1130,
        IDC_RED = 1131,
        IDC_GREEN = 1132,
        IDC_BLUE = 1133,
        IDC_SAVE_CUSTOM = 1134,
        IDC_DELETE_CUSTOM = 1135,
    };

    // The dialog writes into setting while it runs: an owner that wants Cancel to undo
    // keeps a copy of its own.
    CColor(QWidget* parent, LedColorSetting* setting);

protected:
    void OnInitDialog() override;

private:
    displays::LedColorEditor* m_editor;
};
