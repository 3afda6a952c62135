// The modeless status windows of the NTP clocks ("NTP Clock Status", families 1 and 8)
// and of the NTP servers (family 4: CNtpServerStats for the GPS model, device id 1;
// CNtpServerStatsTc for the time-code and oscillator models, ids 2 and 3).
//
// Each window polls its device every 250 ms, also while hidden: it shows the status record
// last stored, then asks for the next one. OK and Cancel only hide it; the Status command
// shows it again through the program's StatusWindowMap, in which the window enters itself
// when it opens and which it clears when it is destroyed.
//
// The window holds its device weakly and looks it up by MAC address in the device list at
// every tick: once a discovery run has dropped it (a device found again later is a new
// object, which would never update this window) or it is gone, the window closes and frees
// itself. Neither the list nor the device is waited for longer than 250 ms: a tick that
// cannot have them is skipped.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvalink/bytefields.h"
#include "uikit/dialog.h"

class CClockCtrl;
class CNetAppliance;
class QLabel;
class QLineEdit;
class QListWidget;
class QTimer;
class QTreeWidget;
namespace shellctl {
class CStaticCounter;
}
namespace uikit {
class Form;
}

// What the three windows share: the device, the tick, the error line, the map entry.
class NtpStatusWindow : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int { IDC_COUNTER = 1046, IDC_ERROR = 1173, IDC_ERROR_LABEL = 1174 };
    static constexpr int kTimerMs = 250;
    static constexpr int kWaitMs = 250;

    ~NtpStatusWindow() override;

    // One poll: the device's record shown, the next one asked for.
    void OnTimer();
    std::shared_ptr<CNetAppliance> Device() const { return m_device.lock(); }

protected:
    NtpStatusWindow(QWidget* parent, const std::shared_ptr<CNetAppliance>& device, int timerId);
    void OnInitDialog() override;
    // Shows the device's record; called with the device's mutex held.
    virtual void Fill(CNetAppliance& device) = 0;
    // The error line: shown and enabled only with a text; its label joins `labels`.
    void AddErrorLine(uikit::Form& form, std::vector<QWidget*>& labels);
    void SetErrorLine(const std::string& text);
    shellctl::CStaticCounter* AddCounter(uikit::Form& form);
    void SetText(int id, const std::string& text);
    const int m_timerId;

private:
    // The listed object of the window's MAC address is still the window's device. Nothing
    // when the list could not be had in time.
    std::optional<bool> StillListed(const std::shared_ptr<CNetAppliance>& device);
    void CloseForGood();

    std::weak_ptr<CNetAppliance> m_device;
    corva::MacAddress m_mac{};
    uint32_t m_shortId = 0;
    bool m_inTick = false;
    QTimer* m_timer = nullptr;
};

class CNtpDigClkStatus : public NtpStatusWindow {
    Q_OBJECT
public:
    enum : int {
        IDD = 138,
        IDC_ACTIVE_SERVER = 1049,
        IDC_LAST_ADJUSTMENT = 1050,
        IDC_AVERAGE = 1051,
        IDC_LARGEST = 1052,
        IDC_CEILING = 1053,
        IDC_NTP_STATUS = 1054,
        IDC_FACE_MODE = 1055,
        IDC_LOCAL_TIME = 1056,
        IDC_UTC_TIME = 1057,
        IDC_CLOCK = 1164,
        IDC_UTC_LABEL = 1175,
    };
    CNtpDigClkStatus(QWidget* parent, const std::shared_ptr<CNetAppliance>& device);

protected:
    void OnInitDialog() override;
    void Fill(CNetAppliance& device) override;

private:
    bool m_analog = false;
    shellctl::CStaticCounter* m_counter = nullptr;
    CClockCtrl* m_clock = nullptr;
};

class CNtpServerStats : public NtpStatusWindow {
    Q_OBJECT
public:
    enum : int {
        IDD = 144,
        IDC_REQUESTS = 1008,
        IDC_REFERENCE = 1009,
        IDC_LOSS = 1011,
        IDC_REGAIN = 1012,
        IDC_LINES = 1013,
        IDC_ALTITUDE = 1014,
        IDC_LONGITUDE = 1015,
        IDC_LATITUDE = 1016,
        IDC_SATELLITES = 1080,
    };
    CNtpServerStats(QWidget* parent, const std::shared_ptr<CNetAppliance>& device);

protected:
    void OnInitDialog() override;
    void Fill(CNetAppliance& device) override;

private:
    shellctl::CStaticCounter* m_counter = nullptr;
    QListWidget* m_lines = nullptr;
    QTreeWidget* m_satellites = nullptr;
};

class CNtpServerStatsTc : public NtpStatusWindow {
    Q_OBJECT
public:
    enum : int {
        IDD = 146,
        IDC_REQUESTS = 1134,
        IDC_REFERENCE = 1135,
        IDC_LOSS = 1136,
        IDC_REGAIN = 1137,
        IDC_NTP_STATUS = 1140,
        IDC_RAW_CODE = 1141,
        IDC_RAW_CODE_LABEL = 1183,
    };
    CNtpServerStatsTc(QWidget* parent, const std::shared_ptr<CNetAppliance>& device);

protected:
    void OnInitDialog() override;
    void Fill(CNetAppliance& device) override;

private:
    shellctl::CStaticCounter* m_counter = nullptr;
};

namespace displays {

// The Status command of an NTP clock or server: the window that fits the device, entered
// in the program's StatusWindowMap and shown; null (nothing opened) for another family or
// an NTP server of another device id.
NtpStatusWindow* OpenNtpStatusWindow(QWidget* parent, const std::shared_ptr<CNetAppliance>& device);

}  // namespace displays
