// "Manual Clockhands Calibration": re-aligns an analog NTP clock's hands. The operator
// enters the time the hands show; "Forward" nudges the seconds hand at once; "Sweep" and
// "Step" choose the hand motion. On OK the opener's settings record holds the confirmed
// hand position. Every handler does nothing while no device is set.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "corvalink/builders.h"
#include "corvalink/netappliance.h"
#include "uikit/dialog.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The clock-face settings record (8 bytes): its fields.
enum : size_t {
    kFaceMotion = 0,        // 2 sweep, 3 step, 6 the one-off forward step
    kFaceForward1 = 1,
    kFaceForward2 = 2,
    kFaceCalibrating = 3,   // 1 while calibration is enabled
    kFaceHours = 4,
    kFaceMinutes = 5,
    kFaceSeconds = 6,
};
enum : uint8_t { kFaceSweep = 2, kFaceStep = 3, kFaceForwardStep = 6 };

class CSetClockFace : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 105,
        IDC_HOURS = 1185,
        IDC_MINUTES = 1186,
        IDC_SECONDS = 1187,
        IDC_FORWARD = 1194,
        IDC_SWEEP = 1196,
        IDC_STEP = 1197,
        IDC_CALIBRATE = 1201,
        IDC_FORWARD_LABEL = 1202,
        IDC_ALIGN_GROUP = 1203,
        IDC_TIME_GROUP = 1204,
    };
    using Settings = std::array<uint8_t, CV_CLOCK_FACE_SETTINGS_SIZE>;

    explicit CSetClockFace(QWidget* parent);
    ~CSetClockFace() override;

    // Filled by the opener before the dialog runs.
    std::array<char, CV_PASSWORD_FIELD_SIZE> password{};
    Settings* settings = nullptr;
    std::shared_ptr<CNetAppliance> device;

protected:
    void OnInitDialog() override;
    bool OnOK() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Ready() const { return device && settings; }
    void EnableEntry(bool enable);
    void OnCalibrate(bool checked);
    void OnFieldEdited(int index);
    void StoreField(int index);
    void OnForward();
    void OnMotion(uint8_t motion);

    QLineEdit* m_fields[3];
    QPushButton* m_forward;
    QLabel* m_forwardLabel;
    QGroupBox* m_timeGroup;
    QGroupBox* m_alignGroup;
    QCheckBox* m_calibrate;
    QPushButton* m_sweep;
    QPushButton* m_step;
};
