// "Clock Face Settings" of the analog clocks (families 2054, 2055, 2066): the illumination
// level (CFG_0 byte 69) and the second hand's motion (byte 70), edited on a copy of CFG_0
// bytes 66-92. The dialog sends nothing: its opener copies the bytes into the working
// copy and the root dialog's Apply sends them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "uikit/dialog.h"
#include "uikit/writtenbytes.h"

class QRadioButton;
class QSlider;

namespace clockconfig {
struct LaunchContext;
}

class CAnalogDisplayPropertiesDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDC_LEVEL = 1316,
        IDC_LEVEL_GROUP = 1715,
        IDC_MOTION_GROUP = 1636,
        IDC_SMOOTH = 1711,
        IDC_THIRD = 1712,
        IDC_TWO_THIRDS = 1716,
    };
    static constexpr size_t kFirstByte = 66;  // the copy holds CFG_0 bytes 66-92
    static constexpr size_t kBytes = 27;
    static constexpr size_t kLevel = 69 - kFirstByte;
    static constexpr size_t kMotion = 70 - kFirstByte;
    enum : uint8_t { kSmooth = 2, kThirdDwell = 3, kTwoThirdsDwell = 4 };

    CAnalogDisplayPropertiesDlg(QWidget* parent, const std::array<uint8_t, kBytes>& bytes, uint32_t deviceId);

    const std::array<uint8_t, kBytes>& Bytes() const { return m_bytes; }
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    std::array<uint8_t, kBytes> m_bytes;
    uint32_t m_deviceId;
    bool m_levelSetUp = false;
    // What the controls showed on opening: a level or dwell the device holds that they
    // cannot show (a level of 0, an unknown dwell code) stays unless the person changes it.
    QSlider* m_level;
    std::array<QRadioButton*, 3> m_motion{};
};

// The root dialog's "Display Properties" on an analog clock: on OK bytes 66-92 of the
// working copy's CFG_0 take the dialog's.
int OpenAnalogDisplayProperties(const clockconfig::LaunchContext& context);
