/*
 * Edits a private copy of a stretch of CFG_0 through one slider and three radio buttons. The
 * opener copies the bytes out, runs the dialog and copies them back only on OK. In between,
 * OnInitDialog shows the stored values and OnOK changes only the bytes whose controls were used.
 * Bytes of the stretch that have no control travel through unchanged.
 */
#include "trawlmark/displays/analogdisplaydlg.h"

#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <algorithm>

#include "corvalink/tzk1000.h"
#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/displays/brightnessslider.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

CAnalogDisplayPropertiesDlg::CAnalogDisplayPropertiesDlg(QWidget* parent, const std::array<uint8_t, kBytes>& bytes,
                                                         uint32_t deviceId)
    : uikit::Dialog(parent), m_bytes(bytes), m_deviceId(deviceId)
{
    setWindowTitle(QStringLiteral("Clock Face Settings"));
    uikit::Form form(this);
    uikit::Form level = form.GroupRow(QStringLiteral("Illumination Level"), IDC_LEVEL_GROUP);
    level.Label(QStringLiteral("Off"));
    m_level = level.Add(displays::NewBrightnessSlider(this), IDC_LEVEL);
    level.Label(QStringLiteral("Bright"));
    uikit::Form motion = form.Group(QStringLiteral("Second Hand Motion"), IDC_MOTION_GROUP);
    m_motion[0] = motion.Radio(IDC_SMOOTH, QStringLiteral("Dwell 0 (Smooth Motion)"));
    m_motion[1] = motion.Radio(IDC_THIRD, QStringLiteral("1/3 Second Dwell"));
    m_motion[2] = motion.Radio(IDC_TWO_THIRDS, QStringLiteral("2/3 Second Dwell"));
    auto* group = new QButtonGroup(this);  // each radio checks itself and unchecks the others
    for (QRadioButton* r : m_motion)
        group->addButton(r);
    form.OkCancel();
}

void CAnalogDisplayPropertiesDlg::OnInitDialog()
{
    // The level can be edited only when this bit of the device id is set or the id is exactly 1;
    // otherwise the slider is disabled and OnOK leaves the level byte alone.
    m_levelSetUp = (m_deviceId & 0x1000000u) != 0 || m_deviceId == 1;
    if (m_levelSetUp) {
        // The range comes before the value, because the slider clamps to the range in force. A
        // stored level of 0 therefore shows as 1, and 20 shows as 15.
        m_level->setRange(1, 15);
        m_level->setValue(m_bytes[kLevel]);
    } else {
        m_level->setEnabled(false);
    }
    const uint8_t motion = m_bytes[kMotion];
    // Any code other than kSmooth and kThirdDwell selects the third button, so a stored 7 looks
    // like a two-thirds dwell while the byte itself is still 7.
    m_motion[motion == kSmooth ? 0 : motion == kThirdDwell ? 1 : 2]->setChecked(true);
}

std::optional<uikit::WrittenBytes> CAnalogDisplayPropertiesDlg::BytesWritten() const
{
    // Positions are given in CFG_0, not in the copy: index 3 of the copy is reported as 66 + 3 =
    // 69.
    uikit::WrittenBytes map{{IDC_LEVEL, {{"CFG_0", kFirstByte + kLevel, 1}}}};
    // The three radio buttons write the same byte, so they share one entry.
    uikit::SameBytes(map, {IDC_SMOOTH, IDC_THIRD, IDC_TWO_THIRDS}, {{"CFG_0", kFirstByte + kMotion, 1}});
    return map;
}

bool CAnalogDisplayPropertiesDlg::OnOK()
{
    // What nobody touched stays as stored (a level or a motion code the controls cannot
    // show); a slider that was never set up holds no level the dialog loaded.
    if (m_levelSetUp && uikit::Acted(m_level))
        m_bytes[kLevel] = static_cast<uint8_t>(m_level->value());
    // Asks whether a button was used, not which one is checked, since an unknown code also leaves
    // a button checked.
    if (std::any_of(m_motion.begin(), m_motion.end(), [](const QRadioButton* r) { return uikit::Acted(r); })) {
        const int motion = m_motion[0]->isChecked() ? 0 : m_motion[1]->isChecked() ? 1 : 2;
        m_bytes[kMotion] = motion == 0 ? kSmooth : motion == 1 ? kThirdDwell : kTwoThirdsDwell;
    }
    return true;
}

int OpenAnalogDisplayProperties(const clockconfig::LaunchContext& context)
{
    auto& cfg0 = context.working.Cfg0;
    std::array<uint8_t, CAnalogDisplayPropertiesDlg::kBytes> bytes{};
    // The iterator points into the working copy itself, so the copy on OK writes there directly.
    const auto first = cfg0.begin() + CAnalogDisplayPropertiesDlg::kFirstByte;
    std::copy(first, first + bytes.size(), bytes.begin());
    CAnalogDisplayPropertiesDlg dialog(context.parent, bytes, context.working.DeviceId);
    const int result = uikit::RunModal(dialog);
    if (result == uikit::IDOK)
        std::copy(dialog.Bytes().begin(), dialog.Bytes().end(), first);
    return result;
}
