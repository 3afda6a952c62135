// "KQ1000 Tests": a technician resets a KQ1000 controller's keypad or lights one of its
// two channel displays with a test pattern (requests 120-122). Edits nothing.
#pragma once

#include <memory>

#include "uikit/dialog.h"

class CNetAppliance;

class KQ1000_Test_Dlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 276,
        IDC_RESET_KEYBOARD = 1228,
        IDC_TEST_CHANNEL_A = 1229,
        IDC_TEST_CHANNEL_B = 1230,
    };

    KQ1000_Test_Dlg(QWidget* parent, std::shared_ptr<CNetAppliance> device);

    // One of the three buttons.
    void OnTest(int id);

private:
    std::shared_ptr<CNetAppliance> m_device;
};
