// "User Control of Digits on Display": six digits, two colons and a decimal point chosen
// by the operator, shown on one NTP clock (unicast) or on every clock the broadcast
// reaches, and the clock's switch that lets the operator control its digits at all.
//
// The digits go out as request 20 (CV_SendDisplayDigits); the switch is a byte of the
// working copy's sequence 3 (displays::kCfg3UserDigits), written with sequence 3 at once.
// A box holding more than one character is named in its own message, and then nothing
// is sent.
#pragma once

#include <array>
#include <string>

#include "corvalink/senders.h"
#include "trawlmark/displays/ntpclocklogic.h"
#include "uikit/dialog.h"

class CNtpDigClock;
class QCheckBox;
class QLineEdit;
class QPushButton;

class CUserDisplayDigitControl : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 165,
        IDC_DIGIT_1 = 1208,  // 1208-1213: digits 1 to 6
        IDC_DECIMAL_POINT = 1214,
        IDC_COLONS = 1215,
        IDC_UNICAST_DIGITS = 1219,
        IDC_UNICAST_NORMAL = 1220,
        IDC_BROADCAST_DIGITS = 1221,
        IDC_BROADCAST_NORMAL = 1222,
        IDC_SWITCH = 1223,
    };
    static constexpr size_t kPasswordMax = 63;
    static constexpr CV_Transport kUnicast = CV_TRANSPORT_UNICAST;
    static constexpr CV_Transport kBroadcast = CV_TRANSPORT_BROADCAST;

    // `password`: copied (at most 63 characters); `working`: the clock dialog's working copy.
    CUserDisplayDigitControl(QWidget* parent, CNtpDigClock& working, const char* password);
    ~CUserDisplayDigitControl() override;

    void OnDisplayDigits(CV_Transport transport);
    void OnNormalDisplay(CV_Transport transport);
    void OnSwitch();

protected:
    void OnInitDialog() override;

private:
    void Send(const displays::DisplayDigitRecord& record, CV_Transport transport);
    void ShowSwitchText();

    CNtpDigClock& m_working;
    std::array<char, kPasswordMax + 1> m_password{};
    std::array<QLineEdit*, 6> m_digits{};
    QCheckBox* m_colons = nullptr;
    QCheckBox* m_point = nullptr;
    QPushButton* m_switch = nullptr;
};
